#pragma once
// What a label or a tooltip really shows a person: its text as is when Qt
// draws it as plain text, else the text of the markup it is read as.
#include <QLabel>
#include <QString>
#include <QTextDocument>

namespace test_support {

inline QString shownMarkup(const QString& text, bool rich) {
  if (!rich) return text;
  QTextDocument document;
  document.setHtml(text);
  return document.toPlainText();
}

inline QString shownText(const QLabel* label) {
  const Qt::TextFormat format = label->textFormat();
  return shownMarkup(label->text(),
                     format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(label->text())));
}

// Tooltips have no format of their own: Qt reads one as markup when it looks like it.
inline QString shownToolTip(const QString& tip) { return shownMarkup(tip, Qt::mightBeRichText(tip)); }

}  // namespace test_support
