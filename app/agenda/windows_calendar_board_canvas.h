#pragma once
// The painted grids of the planning board: the time grid of a day or a
// week, and the month. They draw the board's placed rows and hand clicks
// back to its callbacks.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "app/agenda/windows_calendar_board.h"


class QTextLayout;
// A chip's text shaped once as a single run, whatever the chip's width: its
// lines at a width are cut from that run (shaping costs far more than
// cutting), so a row moved to a column of another width shapes nothing.
class ChipText {
 public:
  ChipText(const QString& text, const QFont& font);
  ~ChipText();
  ChipText(const ChipText&) = delete;
  ChipText& operator=(const ChipText&) = delete;

  // The width of the whole text.
  double width() const { return x_.back(); }
  // Draws the text cut into at most `maxLines` lines of `width`, at word
  // boundaries where a word fits (a narrow chip breaks inside a long word
  // rather than hiding it); the last line ends with `ellipsis` when text is
  // left. `topLeft` is the first line's top left; lines are `lineHeight`
  // apart, with their baseline `ascent` below their top.
  void draw(QPainter& painter, QPointF topLeft, double width, int maxLines, double lineHeight, double ascent,
            const ChipText& ellipsis) const;

 private:
  // The text from `from` to `to` with its left edge at `left` and its
  // baseline at `baseline`.
  void drawPart(QPainter& painter, int from, int to, double left, double baseline) const;
  // Text running right to left is laid out at each width: its parts are
  // not in the run's order.
  void drawLaidOut(QPainter& painter, QPointF topLeft, double width, int maxLines, double lineHeight,
                   double ascent) const;
  QString text_;
  bool bidi_ = false;
  std::unique_ptr<QTextLayout> layout_;
  std::vector<double> x_;      // the left edge of each position, and the end
  std::vector<int> breaks_;    // positions where a line may break, in order
  std::vector<bool> grapheme_;  // per position: a character starts there
};
// A canvas's shaped chip texts: one per row (in the canvas's one font),
// and the ellipsis that ends a cut last line.
class ChipTexts {
 public:
  const ChipText& of(const Json& row, const QFont& font);
  const ChipText& ellipsis(const QFont& font);
  void clear();
  // The rows whose texts are shaped ahead, while the program waits: a
  // keystroke that brings rows into view then finds their texts ready.
  void ahead(std::vector<const Json*> rows);
  // Shapes rows given ahead until `budget` has passed; false once none is left.
  bool shapeAhead(const QFont& font, std::chrono::nanoseconds budget);
  // Draws the characters of the texts shaped so far, once each, at every
  // place a chip's line puts a character (each quarter of a device pixel
  // across, each line's baseline) on a scratch picture at `scale`, until
  // `budget` has passed: their glyphs are then in the raster engine's cache
  // when chips first show them (a glyph new at a place is drawn by the font
  // library first). False once every character is drawn.
  bool warmGlyphs(const QFont& font, qreal scale, std::chrono::nanoseconds budget);
  bool wantsWarming() const { return !unwarmed_.isEmpty() || !warming_.isEmpty(); }

 private:
  void note(const QString& text);
  std::map<const Json*, std::unique_ptr<ChipText>> rows_;
  std::unique_ptr<ChipText> ellipsis_;
  std::set<char32_t> seen_;  // the characters of the texts shaped
  QString unwarmed_;         // those not yet drawn
  QString warming_;          // those being drawn, at the place `warmed_`
  int warmed_ = 0;
  std::vector<const Json*> ahead_;
  std::size_t shapedAhead_ = 0;
};

// The chips' rounded boxes, drawn from one small picture of a box per
// colour and scale (a rounded outline costs the raster engine a path and a
// stroke each time): its corners' pixels copied, its sides and middle
// repeating those of its middle lines. On a box of whole device pixels this
// gives the pixels of the box itself.
class ChipBoxes {
 public:
  static constexpr double kRadius = 7;
  // The box filling `box` (whole device pixels under the painter's scale),
  // replacing what lies there.
  void draw(QPainter& painter, const QRectF& box, const QColor& fill, const QColor& border);
  // Makes the pieces of every status colour, plain and hovered, at a
  // scale, ahead of the first boxes.
  void prepare(qreal scale);
  // The box itself, drawn over what lies there.
  static void paintWhole(QPainter& painter, const QRectF& box, const QColor& fill, const QColor& border);
  void clear();

 private:
  // The box at its least size (two corners and a middle line each way), or
  // for a box narrower than that (a crowded hour's columns) at its own
  // width and the least height.
  struct Piece {
    QImage image;
    int corner = 0;  // the corners' side, in device pixels
  };
  const Piece& piece(const QColor& fill, const QColor& border, qreal scale, int narrowWidth);
  std::map<std::tuple<QRgb, QRgb, int, int>, Piece> pieces_;
};

// The chips' pictures: a chip's rounded box and cut text painted once per
// row, size in whole device pixels, hover and screen scale, then copied
// at every paint (painting a rounded box and its text costs far more than
// copying it). A picture is made from its key alone, so a kept picture is
// the one a new board would make.
class ChipPictures {
 public:
  using Draw = std::function<void(QPainter&, const QRectF&)>;
  // Draws the chip of `box` from its picture at `scale` (the painter's
  // device pixels per pixel), made first with `draw` (which paints the chip
  // into the given box) when missing.
  void paint(QPainter& painter, qreal scale, const QRectF& box, const Json* row, bool hovered, const Draw& draw);
  // Drops the pictures; the sheet and the room stay for the next ones.
  void clear();
  // At the start of a paint: past the bound, the pictures are made again.
  void bound();
  // At the end of a paint: the sheet's painter ends.
  void done();
  // While the program waits: the sheet made and room for the next
  // pictures taken from the system, so a paint making many pictures
  // (the first keystroke after a load) waits for no fresh memory.
  void prepare();
  // The room made ahead runs low.
  bool wantsRoom() const;

 private:
  using Key = std::tuple<const Json*, int, int, bool, int>;
  // Where the next picture is painted on the sheet.
  QRect reserve(QSize size);
  // Room for a picture's pixels in the blocks, or null for a picture
  // larger than a block (it gets an image of its own).
  uchar* room(std::size_t bytes);
  std::size_t roomLeft() const;
  // The pictures' pixels, in blocks touched when made (a picture on memory
  // never touched waits for the system to give one page per line). Before
  // the pictures: they go first.
  std::vector<std::unique_ptr<uchar[]>> blocks_;
  std::size_t block_ = 0;  // the block the next picture goes to
  std::size_t used_ = 0;   // of that block
  // Each picture is kept in an image of its own, its lines one after
  // another: copying a part of a large sheet reads a far page per line.
  std::map<Key, QImage> pictures_;
  // The pictures are painted side by side on one large sheet, in rows,
  // then copied out: a painter on the sheet serves all of a paint's new
  // pictures (a painter on a picture of its own costs more than the
  // picture).
  QImage sheet_;
  std::unique_ptr<QPainter> painter_;  // on the sheet, during a paint
  QPoint next_;       // where the next picture goes on the sheet
  int rowHeight_ = 0;  // of the sheet's current row
  std::size_t bytes_ = 0;
};

// A canvas's grid under its chips (cells, lines, hours or day numbers),
// painted once per size, screen scale and theme, then drawn where a paint
// is due: one image costs the raster engine less than the grid's fills,
// lines and texts.
class GridPicture {
 public:
  // Draws the grid's part `due` (the widget's pixels), painted first with
  // `paint` onto the whole widget's `size` at `scale` when missing.
  void draw(QPainter& painter, const QRect& due, QSize size, qreal scale, const std::function<void(QPainter&)>& paint);
  // Painted again at the next paint (a theme or font change).
  void clear() { image_ = QImage(); }

 private:
  QImage image_;
};

class CalendarTimeCanvas : public QWidget {
 public:
  explicit CalendarTimeCanvas(WindowsCalendarBoard* board);

  double columnWidth() const;
  QRectF chipBox(const WindowsCalendarBoard::Chip& chip) const;
  QRectF slotBox(int day, int minute) const;
  // The topmost chip under the point (chips drawn later lie above).
  int chipAt(const QPointF& at) const;
  // New rows on the same grid; rows of the same source keep their shaped texts.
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
  void shapeAhead();
  void followOpacity();
  WindowsCalendarBoard* board_;
  int hovered_ = -1;
  ChipTexts texts_;
  ChipBoxes boxes_;
  ChipPictures pictures_;
  GridPicture grid_;
  QTimer shaping_;  // shapes the rows' texts ahead, a slice at a time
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
  // of the same source keep their shaped texts.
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
  void shapeAhead();
  WindowsCalendarBoard* board_;
  std::vector<double> scroll_;  // per cell: how far its list is scrolled
  std::pair<int, int> hovered_{-1, -1};
  ChipTexts texts_;
  ChipBoxes boxes_;
  ChipPictures pictures_;
  GridPicture grid_;
  QTimer shaping_;  // shapes the rows' texts ahead, a slice at a time
};
