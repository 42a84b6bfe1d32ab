#pragma once
// The search form of a text (lower case, trimmed, accents folded), made in
// one pass over its UTF-8 with a table of every folded code point, so that a
// catalogue of a hundred thousand products folds in milliseconds.
#include <string>
#include <string_view>
#include <vector>

namespace search_fold {

// Lower case, trimmed of white space, the French accented letters folded
// (à â ä á ã å to a, ç to c, é è ê ë to e, î ï í ì to i, ô ö ó ò õ to o,
// ù û ü ú to u, ÿ to y, œ to oe, æ to ae) and combining marks dropped.
std::string searchKey(std::string_view text);

// The fold of the text without the trimming, appended to out. Words never
// hold white space, so a haystack made of such pieces finds the same words.
void appendFolded(std::string& out, std::string_view text);

// The text without a leading mark of byte order (U+FEFF), which decoding the
// whole text drops.
std::string_view withoutByteOrderMark(std::string_view text);

// The search form split at every run of white space, empty words dropped.
std::vector<std::string> words(std::string_view text);

}  // namespace search_fold
