#pragma once
// The partial payments' lines of the day summary painted as one widget: on a
// day of thousands of sheets a label and a chip per line cost a long freeze,
// while only the few lines in view need drawing.
#include <vector>

#include <QWidget>

class QToolButton;

#include "embedding/json.h"
#include "app/finance/windows_daily_summary_state.h"

namespace windows_daily_summary {

// One line per partly paid sheet: the agent's name, two blanks and the
// sheet's chip, drawn in the box of the other panels' chip buttons; a click on
// a chip opens its sheet, hovering it shows its tooltip. The keyboard reaches
// the chips as it reaches buttons: Tab enters on the first (Shift+Tab on the
// last), the arrows and Tab move between them, Space or Return opens one.
class PartialRows : public QWidget {
  Q_OBJECT
 public:
  struct Row {
    QString text;     // the agent's name and two blanks
    QString session;  // the chip's text
    bool full = false;
    Json sheet;
  };
  explicit PartialRows(const std::vector<PanelLine>& lines, QWidget* parent = nullptr);

  const std::vector<Row>& rows() const { return rows_; }
  // The chip of line `index`, in this widget's coordinates.
  QRect chipRect(int index) const;
  // The line whose chip is under `point`, or -1.
  int chipAt(QPoint point) const;
  // The line whose chip the keyboard is on (marked while the widget has focus), or -1.
  int currentChip() const { return current_; }
  // Puts the keyboard's mark on line `index` (kept within the lines).
  void setCurrentChip(int index);
  static QString tooltip(bool full);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 signals:
  void sheetClicked(const Json& sheet);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int pitch() const;
  int chipHeight() const;
  void forgetSizes();
  void setCurrent(int index);

  std::vector<Row> rows_;
  int pressed_ = -1;
  int current_ = -1;
  // A chip button never shown, styled as the panels' chips are: it gives
  // each painted chip the box and the font that button would have.
  QToolButton* gauge_ = nullptr;
  mutable std::vector<int> widths_;
  mutable int height_ = -1;
};

}  // namespace windows_daily_summary
