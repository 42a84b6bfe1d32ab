#pragma once
// The painted grids of the planning board: the time grid of a day or a
// week, and the month. They draw the board's placed rows and hand clicks
// back to its callbacks.
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include <QFontMetricsF>
#include <QRectF>
#include <QStringList>
#include <QWidget>

#include "app/agenda/windows_calendar_board.h"

// A chip's cut text is kept per row, width (in quarter pixels) and lines:
// a keystroke that keeps a row on screen does not lay its text out again.
using CutKey = std::tuple<const Json*, int, int>;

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
  bool event(QEvent* e) override;

 private:
  WindowsCalendarBoard* board_;
  int hovered_ = -1;
  std::map<CutKey, QStringList> lines_;
};

class CalendarMonthCanvas : public QWidget {
 public:
  static constexpr double kNumberHeight = 24;
  static constexpr double kMargin = 2;

  explicit CalendarMonthCanvas(WindowsCalendarBoard* board);

  double chipHeight() const { return 2 * QFontMetricsF(font()).lineSpacing() + 8; }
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
  bool event(QEvent* e) override;

 private:
  WindowsCalendarBoard* board_;
  std::vector<double> scroll_;  // per cell: how far its list is scrolled
  std::pair<int, int> hovered_{-1, -1};
  std::map<CutKey, QStringList> lines_;
};
