#pragma once
// The partial payments' lines of the day summary painted as one widget: on a
// day of thousands of sheets a label and a chip per line cost a long freeze,
// while only the few lines in view need drawing.
#include <vector>

#include <QWidget>

#include "embedding/json.h"
#include "app/finance/windows_daily_summary_state.h"

namespace windows_daily_summary {

// One line per partly paid sheet: the agent's name, two blanks and the
// sheet's chip, drawn like the other panels' chips; a click on a chip opens
// its sheet, hovering it shows its tooltip.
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

 private:
  int pitch() const;
  int chipHeight() const;
  QFont chipFont() const;

  std::vector<Row> rows_;
  int pressed_ = -1;
};

}  // namespace windows_daily_summary
