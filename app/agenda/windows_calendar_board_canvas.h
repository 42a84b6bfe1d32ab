#pragma once
// The painted grids of the planning board: the time grid of a day or a
// week, and the month. They draw the board's placed rows and hand clicks
// back to its callbacks.
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QStringList>
#include <QWidget>

#include "app/agenda/windows_calendar_board.h"


// A chip's cut text is kept per row, width (in quarter pixels) and lines:
// a keystroke that keeps a row on screen does not lay its text out again.
using CutKey = std::tuple<const Json*, int, int>;
class QTextLayout;
// A chip's text as laid out: its first `lines` lines drawn from the shaped
// layout, then `cut` (the last line ended with "…") when text was left.
struct ChipText {
  std::shared_ptr<QTextLayout> layout;
  int lines = 0;
  QString cut;
};

// The chips' pictures: a chip's rounded box and cut text painted once per
// row, size, place in the pixel grid, hover and screen scale, then copied
// at every paint (painting a rounded box and its text costs far more than
// copying it). A picture is made from its key alone, so a kept picture is
// the one a new board would make.
class ChipPictures {
 public:
  using Draw = std::function<void(QPainter&, const QRectF&)>;
  // Draws the chip of `box` from its picture, made first with `draw` (which
  // paints the chip into the given box) when missing.
  void paint(QPainter& painter, const QRectF& box, const Json* row, bool hovered, const Draw& draw);
  void clear();
  // At the start of a paint: past the bound, the pictures are made again.
  void bound();
  // At the end of a paint: the sheets' painter ends.
  void done();

 private:
  using Key = std::tuple<const Json*, std::int64_t, std::int64_t, int, int, bool, int>;
  // A picture's place: its sheet and its box there, in the sheet's pixels.
  struct Place {
    std::size_t sheet = 0;
    QRect box;
  };
  // The pictures are painted side by side on a few large sheets, in rows:
  // a painter on one sheet serves all of its pictures (a painter on a
  // picture of its own costs more than the picture).
  Place reserve(QSize size);
  std::map<Key, Place> pictures_;
  std::vector<QImage> sheets_;
  std::unique_ptr<QPainter> painter_;  // on the last sheet, during a paint
  QPoint next_;       // where the next picture goes on the last sheet
  int rowHeight_ = 0;  // of the last sheet's current row
  std::size_t bytes_ = 0;
};

class CalendarTimeCanvas : public QWidget {
 public:
  explicit CalendarTimeCanvas(WindowsCalendarBoard* board);

  double columnWidth() const;
  QRectF chipBox(const WindowsCalendarBoard::Chip& chip) const;
  QRectF slotBox(int day, int minute) const;
  // The topmost chip under the point (chips drawn later lie above).
  int chipAt(const QPointF& at) const;
  // New rows on the same grid; rows of the same source keep their cut texts.
  void refresh(bool sameSource);
  std::optional<std::pair<int, int>> slotAt(const QPointF& at) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* e) override;

 private:
  WindowsCalendarBoard* board_;
  int hovered_ = -1;
  std::map<CutKey, ChipText> lines_;
  ChipPictures pictures_;
};

class CalendarMonthCanvas : public QWidget {
 public:
  static constexpr double kNumberHeight = 24;
  static constexpr double kMargin = 2;

  explicit CalendarMonthCanvas(WindowsCalendarBoard* board);

  // Whole pixels: every chip of a list lies on the pixel grid alike, so a
  // row moved up or down a list keeps its picture.
  double chipHeight() const { return std::ceil(2 * QFontMetricsF(font()).lineSpacing() + 8); }
  QRectF cellBox(int cell) const;
  // The day index (from 0) of a cell, or -1 for a blank.
  int dayOf(int cell) const;
  QRectF listBox(int cell) const;
  QRectF chipBox(int cell, int position) const;
  int cellAt(const QPointF& at) const;
  // The row position under the point inside a day cell's list, or -1.
  int chipAt(int cell, const QPointF& at) const;
  // New rows in the same month: the lists start from their top again; rows
  // of the same source keep their cut texts.
  void refresh(bool sameSource);
  QRectF numberBox(int cell) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* e) override;

 private:
  WindowsCalendarBoard* board_;
  std::vector<double> scroll_;  // per cell: how far its list is scrolled
  std::pair<int, int> hovered_{-1, -1};
  std::map<CutKey, ChipText> lines_;
  ChipPictures pictures_;
};
