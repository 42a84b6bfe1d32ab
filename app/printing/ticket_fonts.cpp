/*
 * Builds ticket fonts from lists of substitute families, so text still gets a font of the right
 * kind where the first is missing.
 */
#include "app/printing/ticket_fonts.h"

namespace ticket_fonts {

QStringList monospaceFamilies() { return {"Courier New", "Liberation Mono", "DejaVu Sans Mono", "monospace"}; }

QStringList sansFamilies() { return {"Arial", "Liberation Sans", "DejaVu Sans", "sans-serif"}; }

QFont ticketFont(const QStringList& families, QFont::StyleHint hint, double pointSize, bool bold, bool italic) {
  QFont font;
  font.setFamilies(families);
  font.setStyleHint(hint);
  // Qt rejects a point size of zero or less, so such a size becomes 1 point.
  font.setPointSizeF(pointSize > 0 ? pointSize : 1.0);
  font.setWeight(bold ? QFont::Bold : QFont::Normal);
  font.setItalic(italic);
  font.setKerning(false);
  return font;
}

}  // namespace ticket_fonts
