#include "app/data/search_fold.h"

#include <cstdint>
#include <vector>

#include <QChar>
#include <QRegularExpression>
#include <QString>
#include <QStringDecoder>

namespace search_fold {
namespace {

// The accented letters folded after lower case (all in one UTF-16 unit), or
// nullptr for a letter that stays.
const char* foldedLetter(char16_t c) {
  switch (c) {
    case u'à': case u'â': case u'ä': case u'á': case u'ã': case u'å': return "a";
    case u'ç': return "c";
    case u'é': case u'è': case u'ê': case u'ë': return "e";
    case u'î': case u'ï': case u'í': case u'ì': return "i";
    case u'ô': case u'ö': case u'ó': case u'ò': case u'õ': return "o";
    case u'ù': case u'û': case u'ü': case u'ú': return "u";
    case u'ÿ': return "y";
    case u'œ': return "oe";
    case u'æ': return "ae";
    default: return nullptr;
  }
}

bool isCombiningMark(char16_t c) { return c >= 0x0300 && c <= 0x036F; }

// The fold of a text already in UTF-16: lower case, letters folded, marks
// dropped. Lower case maps each code point on its own (no context), so the
// fold of a text is the folds of its code points one after the other.
std::string foldUtf16(const QString& text) {
  const QString lower = text.toLower();
  QString out;
  out.reserve(lower.size());
  for (QChar c : lower) {
    if (isCombiningMark(c.unicode())) continue;
    if (const char* folded = foldedLetter(c.unicode()))
      out.append(QLatin1String(folded));
    else
      out.append(c);
  }
  return out.toStdString();
}

// Every code point of the Basic Multilingual Plane folded once, in UTF-8,
// with Qt's own white space beside it. Made on the first text that is not
// ASCII.
struct Table {
  std::string bytes;
  std::vector<std::uint32_t> start;  // the fold of c is bytes[start[c], start[c + 1])
  std::vector<bool> space;      // Qt's white space, which trimming removes
  std::vector<bool> separator;  // the regular expressions' \s, which splits words

  Table() : start(0x10001), space(0x10000), separator(0x10000) {
    bytes.reserve(0x10000 * 2);
    for (std::uint32_t c = 0; c < 0x10000; ++c) {
      start[c] = static_cast<std::uint32_t>(bytes.size());
      const QChar ch(static_cast<char16_t>(c));
      space[c] = ch.isSpace();
      // Lone surrogates never come out of valid UTF-8.
      if (!ch.isSurrogate()) bytes += foldUtf16(QString(ch));
    }
    start[0x10000] = static_cast<std::uint32_t>(bytes.size());
    // The two sets differ by a character or so, depending on the Unicode
    // versions of Qt and of its regular expressions: ask the latter once.
    QString all;
    all.reserve(0x10000);
    for (std::uint32_t c = 1; c < 0x10000; ++c)
      if (!QChar::isSurrogate(c)) all.append(QChar(static_cast<char16_t>(c)));
    static const QRegularExpression blank(QStringLiteral("\\s"), QRegularExpression::UseUnicodePropertiesOption);
    for (auto it = blank.globalMatch(all); it.hasNext();) separator[it.next().captured(0).at(0).unicode()] = true;
  }
};

const Table& table() {
  static const Table built;
  return built;
}

bool isAsciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// One code point of well-formed UTF-8 at text[i]: its value and length, or a
// length of 0 when the bytes there are not well-formed (which Qt's decoder
// would replace: those texts take Qt's own path).
struct CodePoint {
  std::uint32_t value;
  std::size_t length;
};

CodePoint decode(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const unsigned char b0 = byte(0);
  const std::size_t left = text.size() - i;
  const auto tail = [&](std::size_t k) { return k < left && (byte(k) & 0xC0) == 0x80; };
  if (b0 < 0x80) return {b0, 1};
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!tail(1)) return {0, 0};
    return {(b0 & 0x1Fu) << 6 | (byte(1) & 0x3Fu), 2};
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!tail(1) || !tail(2)) return {0, 0};
    const std::uint32_t v = (b0 & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu);
    if (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF)) return {0, 0};
    return {v, 3};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!tail(1) || !tail(2) || !tail(3)) return {0, 0};
    const std::uint32_t v = (b0 & 0x07u) << 18 | (byte(1) & 0x3Fu) << 12 | (byte(2) & 0x3Fu) << 6 | (byte(3) & 0x3Fu);
    if (v < 0x10000 || v > 0x10FFFF) return {0, 0};
    return {v, 4};
  }
  return {0, 0};
}

bool isSpaceAt(const CodePoint& c) {
  return c.value < 0x80 ? isAsciiSpace(static_cast<unsigned char>(c.value))
                        : c.value < 0x10000 && table().space[c.value];
}

bool isSeparatorAt(const CodePoint& c) {
  return c.value < 0x80 ? isAsciiSpace(static_cast<unsigned char>(c.value))
                        : c.value < 0x10000 && table().separator[c.value];
}

// Appends the fold of every code point of the text; false (with nothing
// appended) when the text is not well-formed UTF-8.
bool appendCodePoints(std::string& out, std::string_view text) {
  const std::size_t mark = out.size();
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      // A run of ASCII, the bulk of most texts: only A to Z change.
      std::size_t end = i + 1;
      while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80) ++end;
      const std::size_t at = out.size();
      out.append(text, i, end - i);
      for (std::size_t k = at; k < out.size(); ++k)
        if (out[k] >= 'A' && out[k] <= 'Z') out[k] = static_cast<char>(out[k] + ('a' - 'A'));
      i = end;
      continue;
    }
    const CodePoint c = decode(text, i);
    if (c.length == 0) {
      out.resize(mark);
      return false;
    }
    if (c.value < 0x10000) {
      const Table& t = table();
      out.append(t.bytes, t.start[c.value], t.start[c.value + 1] - t.start[c.value]);
    } else {
      out += foldUtf16(QString::fromUtf8(text.data() + i, static_cast<qsizetype>(c.length)));
    }
    i += c.length;
  }
  return true;
}

// The form Qt itself gives: lower case, trimmed, then folded.
std::string qtKey(std::string_view text) {
  return foldUtf16(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().trimmed());
}

}  // namespace

std::string_view withoutByteOrderMark(std::string_view text) {
  return text.substr(0, 3) == "\xEF\xBB\xBF" ? text.substr(3) : text;
}

void appendFolded(std::string& out, std::string_view text) {
  if (appendCodePoints(out, text)) return;
  // Decoded as the piece of a longer text: a mark of byte order stays.
  QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
  out += foldUtf16(decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size()))));
}

std::string searchKey(std::string_view whole) {
  // Qt drops a leading mark of byte order when it decodes the text.
  const std::string_view text = withoutByteOrderMark(whole);
  // Trimmed before the marks go: a mark after a leading blank stays a blank.
  std::size_t begin = 0, end = text.size();
  while (begin < end) {
    const CodePoint c = decode(text, begin);
    if (c.length == 0 || !isSpaceAt(c)) break;
    begin += c.length;
  }
  while (end > begin) {
    std::size_t lead = end - 1;
    while (lead > begin && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    const CodePoint c = decode(text, lead);
    if (c.length != end - lead || !isSpaceAt(c)) break;
    end = lead;
  }
  std::string out;
  out.reserve(end - begin);
  if (!appendCodePoints(out, text.substr(begin, end - begin))) return qtKey(whole);
  return out;
}

std::vector<std::string> words(std::string_view text) {
  const std::string key = searchKey(text);
  std::vector<std::string> out;
  std::size_t wordStart = 0, i = 0;
  while (i < key.size()) {
    const CodePoint c = decode(key, i);
    if (c.length == 0) {
      // Not reached for a key made above; split by Qt's own rule then.
      static const QRegularExpression blanks(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
      out.clear();
      for (const QString& word : QString::fromStdString(key).split(blanks, Qt::SkipEmptyParts))
        out.push_back(word.toStdString());
      return out;
    }
    if (isSeparatorAt(c)) {
      if (i > wordStart) out.emplace_back(key, wordStart, i - wordStart);
      wordStart = i + c.length;
    }
    i += c.length;
  }
  if (i > wordStart) out.emplace_back(key, wordStart, i - wordStart);
  return out;
}

}  // namespace search_fold
