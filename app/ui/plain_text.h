#pragma once
// Outside texts (names, notes, service messages) shown as typed, never read
// as markup. Labels take Qt::PlainText; tooltips have no such setting.
#include <QString>
#include <QTextDocument>

namespace plain_text {

// `text` as a tooltip that shows it as typed, even when it looks like markup
// (a client named "<b>…"): such a text is escaped into a rich text of its own.
inline QString toolTip(const QString& text) {
  return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpacePre) : text;
}

}  // namespace plain_text
