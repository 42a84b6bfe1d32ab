#pragma once
// The proforma workspace's own small widgets: the number cell that keeps
// what is typed, the elided unit button and the one-line figure of the lines
// table, and the word wrapping of the catalogue's rows.
#include <QFont>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include "app/proforma/windows_proforma_workspace_state.h"

namespace proforma {
// The text broken at word ends into at most `count` lines of `width` pixels
// in `font`, the last one elided when the text goes on.
QStringList wrapped(const QFont& font, const QString& text, int width, int count);
}  // namespace proforma

// A button whose text is elided to its width inside its own padding, so a
// long name ends with "…" instead of being cut; text() keeps the whole name.
class ProformaElidedButton : public QPushButton {
  Q_OBJECT
 public:
  using QPushButton::QPushButton;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The text as drawn at the current width.
  QString shownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A one-line figure of the lines table. A new text only repaints it: its
// size does not follow the text, so a keystroke never lays the table out
// again.
class ProformaFigure : public QWidget {
  Q_OBJECT
 public:
  explicit ProformaFigure(QWidget* parent = nullptr);
  void setText(const QString& text);
  const QString& text() const { return text_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  // The least width last given to the layout.
  mutable int hinted_ = 0;
};

// A number cell of the document: keeps what is typed while it has the focus.
class ProformaCellEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit ProformaCellEdit(QWidget* parent = nullptr);
  // Shows the field; a new identity replaces the text, otherwise the text is
  // replaced only while the cell does not have the focus.
  void present(WindowsProformaWorkspaceState& state, const ProformaNumberField& field);
  const ProformaNumberField& field() const { return field_; }

 private:
  ProformaNumberField field_;
  QPointer<WindowsProformaWorkspaceState> state_;
};

// A field as wide as its whole hint needs under its style, never under its
// least width: the style (font, padding) may come after it is built.
class ProformaHintEdit : public QLineEdit {
  Q_OBJECT
 public:
  ProformaHintEdit(int least, QWidget* parent = nullptr);

 protected:
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void fit();
  int least_;
};

namespace proforma {
// The width a line edit needs to show its whole hint under its style (frame,
// padding and the edit's own margins), never under `least`.
int hintWidth(QLineEdit* edit, int least);
// The text width the edit leaves for its text and hint at its current width.
int textRoom(const QLineEdit* edit);
}  // namespace proforma
