#pragma once
// The closure screens' text lines: a word-wrapped label at a pixel size.
#include <QFont>
#include <QLabel>
#include <QString>

namespace cash_labels {

inline QLabel* line(const QString& text, int size, bool bold = false, QWidget* parent = nullptr) {
  auto* l = new QLabel(text, parent);
  QFont f = l->font();
  f.setPixelSize(size);
  f.setBold(bold);
  l->setFont(f);
  l->setWordWrap(true);
  return l;
}

}  // namespace cash_labels
