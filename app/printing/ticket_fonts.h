#pragma once
// The ticket fonts. The layouts were measured with a Windows monospace and a
// Windows sans-serif font; Liberation Mono and Liberation Sans share their
// metrics, so the widths and cuts hold where they stand in.
#include <QFont>
#include <QStringList>

namespace ticket_fonts {

// Families tried in order: the named font, its metric twin, a common
// fallback; the style hint picks any font of that kind after them.
QStringList monospaceFamilies();
QStringList sansFamilies();
// A font of the given family list at a point size (fractional) and weight.
QFont ticketFont(const QStringList& families, QFont::StyleHint hint, double pointSize, bool bold, bool italic);

}  // namespace ticket_fonts
