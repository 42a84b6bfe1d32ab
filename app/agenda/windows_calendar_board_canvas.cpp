#include "app/agenda/windows_calendar_board_canvas.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include <QElapsedTimer>
#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QGlyphRun>
#include <QTextBoundaryFinder>
#include <QTextLine>
#include <QVector>
#include <QTextLayout>
#include <QToolTip>
#include <QWheelEvent>

#include "app/ui/desktop_ui.h"

namespace {

const QColor kChipText(0x15, 0x2C, 0x55);
const QColor kChipBorder(0xB4, 0xC2, 0xD3);
const QColor kGridLine(0xDD, 0xE3, 0xEA);
const QColor kBlank(0xF4, 0xF7, 0xFA);

// The grid's own colours: white cells and light lines, or in a dark theme
// the theme's surface and outline (a white grid would glare in a dark
// page; the chips keep their light status colours and dark text).
struct GridColours {
  QColor cell, blank, line, number;
};
GridColours gridColours(const QWidget* widget) {
  const QPalette& palette = widget->palette();
  if (palette.color(QPalette::Base).lightness() >= 128) return {QColor(Qt::white), kBlank, kGridLine, kChipText};
  return {palette.color(QPalette::Base), palette.color(QPalette::Window), palette.color(QPalette::Mid),
          palette.color(QPalette::WindowText)};
}

// The lines that fit in a chip of that height (at least one).
int linesFitting(double height, double lineHeight, int maxLines) {
  return std::clamp(static_cast<int>((height - 5) / lineHeight), 1, maxLines);
}

// A chip's text lies this far inside its box, and its lines are cut this
// much narrower than the box.
constexpr double kTextLeft = 6, kTextTop = 3, kTextMargins = 10;
// The lines a chip shows at most.
constexpr int kMostLines = 4;

void paintChip(QPainter& p, const QRectF& box, const QColor& fill, const ChipText& text, const ChipText& ellipsis,
               int lines, double lineHeight, double ascent, bool hovered, ChipBoxes& boxes) {
  boxes.draw(p, box, fill, hovered ? kChipText : kChipBorder);
  p.setPen(kChipText);
  // The lines are cut to the width and counted to the height beforehand:
  // no clip, which costs the raster engine a mask on fractional boxes.
  const QRectF inner = box.adjusted(kTextLeft, kTextTop, kTextLeft - kTextMargins, -2);
  text.draw(p, inner.topLeft(), box.width() - kTextMargins, lines, lineHeight, ascent, ellipsis);
}

// One chip of `row` in `box`: its status colour, its text cut to the box
// (up to four lines, two when compact), shaped once per row in `texts`.
void drawChip(QPainter& p, const QRectF& box, const Json& row, bool compact, bool hovered, ChipTexts& texts,
              ChipBoxes& boxes) {
  const QFontMetricsF fm(p.font());
  const int fitting = linesFitting(box.height(), fm.lineSpacing(), compact ? 2 : kMostLines);
  paintChip(p, box, WindowsCalendarBoard::eventColor(row), texts.of(row, p.font()), texts.ellipsis(p.font()), fitting,
            fm.lineSpacing(), fm.ascent(), hovered, boxes);
}

// Shaping ahead starts once the rows shown have stayed a moment (keystrokes
// in a row do not pay for it), then goes on a slice at a time: a keystroke
// arriving meanwhile waits for one slice at most.
constexpr std::chrono::milliseconds kShapingPause{50};
constexpr std::chrono::milliseconds kShapingSlice{2};

// Past this many bytes of pictures, they are made again (a week at full
// screen keeps a few megabytes).
constexpr std::size_t kPictureBytes = 48u << 20;
// The side of the sheet the pictures are painted on, in pixels: small
// enough to stay in the processor's cache, as its pictures are copied out
// at once.
constexpr int kSheetSide = 1024;
// The pictures' pixels are kept in blocks of this many bytes, and the
// room made ahead of the next paints: more than a keystroke's new pictures
// take (a full week's chips take about 8 MB).
constexpr std::size_t kBlockBytes = 2u << 20;
constexpr std::size_t kRoomAhead = 4u << 20;

}  // namespace

// ----- The chips' texts ---------------------------------------------------------

ChipText::ChipText(const QString& text, const QFont& font) {
  // One paragraph: breaks and tabs read as spaces.
  text_ = text.trimmed();
  for (QChar& c : text_)
    if (c.isSpace()) c = QLatin1Char(' ');
  layout_ = std::make_unique<QTextLayout>(text_, font);
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  layout_->setTextOption(option);
  layout_->setCacheEnabled(true);
  layout_->beginLayout();
  QTextLine line = layout_->createLine();
  line.setPosition(QPointF(0, 0));
  layout_->endLayout();
  const int n = static_cast<int>(text_.size());
  for (const QChar c : text_) {
    const QChar::Direction d = c.direction();
    bidi_ = bidi_ || d == QChar::DirR || d == QChar::DirAL || d == QChar::DirRLE || d == QChar::DirRLO ||
            d == QChar::DirRLI;
  }
  x_.resize(static_cast<std::size_t>(n) + 1);
  for (int i = 0; i <= n; ++i) x_[static_cast<std::size_t>(i)] = line.cursorToX(i);
  grapheme_.assign(static_cast<std::size_t>(n) + 1, false);
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text_);
  for (qsizetype at = graphemes.position(); at >= 0; at = graphemes.toNextBoundary())
    grapheme_[static_cast<std::size_t>(at)] = true;
  QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text_);
  for (qsizetype at = lines.toNextBoundary(); at > 0; at = lines.toNextBoundary()) breaks_.push_back(static_cast<int>(at));
  if (breaks_.empty() || breaks_.back() != n) breaks_.push_back(n);
}

ChipText::~ChipText() = default;

void ChipText::drawPart(QPainter& painter, int from, int to, double left, double baseline) const {
  if (to <= from) return;
  const QTextLine line = layout_->lineAt(0);
  // The runs keep their places on the one shaped line.
  const QPointF origin(left - x_[static_cast<std::size_t>(from)], baseline - line.ascent());
  for (const QGlyphRun& run : line.glyphRuns(from, to - from)) painter.drawGlyphRun(origin, run);
}

void ChipText::draw(QPainter& painter, QPointF topLeft, double width, int maxLines, double lineHeight, double ascent,
                    const ChipText& ellipsis) const {
  if (width <= 1 || maxLines <= 0) return;
  if (bidi_) return drawLaidOut(painter, topLeft, width, maxLines, lineHeight, ascent);
  const int n = static_cast<int>(text_.size());
  auto at = [this](int i) { return x_[static_cast<std::size_t>(i)]; };
  auto trimmedEnd = [this](int from, int to) {
    while (to > from && text_[to - 1] == QLatin1Char(' ')) --to;
    return to;
  };
  int from = 0;
  for (int line = 0; line < maxLines && from < n; ++line) {
    const double baseline = topLeft.y() + ascent + line * lineHeight;
    // The farthest break whose words fit; else inside the first word, at
    // least one character.
    int next = -1;
    for (int b : breaks_) {
      if (b <= from) continue;
      if (at(trimmedEnd(from, b)) - at(from) > width) break;
      next = b;
    }
    if (next < 0) {
      for (int g = from + 1; g <= n; ++g) {
        if (!grapheme_[static_cast<std::size_t>(g)]) continue;
        if (next >= 0 && at(g) - at(from) > width) break;
        next = g;
      }
    }
    if (line == maxLines - 1 && next < n) {
      // The last line: what is left, cut to the width with the ellipsis.
      const int end = trimmedEnd(from, n);
      if (at(end) - at(from) <= width) {
        drawPart(painter, from, end, topLeft.x(), baseline);
        return;
      }
      int cut = from;
      for (int g = from + 1; g <= n; ++g)
        if (grapheme_[static_cast<std::size_t>(g)] && at(g) - at(from) + ellipsis.width() < width) cut = g;
      drawPart(painter, from, cut, topLeft.x(), baseline);
      ellipsis.drawPart(painter, 0, static_cast<int>(ellipsis.text_.size()), topLeft.x() + at(cut) - at(from), baseline);
      return;
    }
    drawPart(painter, from, trimmedEnd(from, next), topLeft.x(), baseline);
    from = next;
    while (from < n && text_[from] == QLatin1Char(' ')) ++from;
  }
}

void ChipText::drawLaidOut(QPainter& painter, QPointF topLeft, double width, int maxLines, double lineHeight,
                           double ascent) const {
  QTextLayout layout(text_, layout_->font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  const QFontMetricsF metrics(layout_->font());
  QString cut;
  int lines = 0;
  layout.beginLayout();
  while (lines < maxLines) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    line.setPosition(QPointF(0, lines * lineHeight));
    if (lines == maxLines - 1 && line.textStart() + line.textLength() < text_.size()) {
      cut = metrics.elidedText(text_.mid(line.textStart()).trimmed(), Qt::ElideRight, width);
      break;
    }
    ++lines;
  }
  layout.endLayout();
  for (int i = 0; i < lines; ++i) {
    const QTextLine line = layout.lineAt(i);
    line.draw(&painter, QPointF(topLeft.x(), topLeft.y() + ascent - line.ascent()));
  }
  if (!cut.isEmpty()) painter.drawText(QPointF(topLeft.x(), topLeft.y() + ascent + lines * lineHeight), cut);
}

const ChipText& ChipTexts::of(const Json& row, const QFont& font) {
  std::unique_ptr<ChipText>& text = rows_[&row];
  if (!text) {
    const QString shown = WindowsCalendarBoard::event(row).text;
    note(shown);
    text = std::make_unique<ChipText>(shown, font);
  }
  return *text;
}

const ChipText& ChipTexts::ellipsis(const QFont& font) {
  if (!ellipsis_) {
    const QString shown(QChar(0x2026));
    note(shown);
    ellipsis_ = std::make_unique<ChipText>(shown, font);
  }
  return *ellipsis_;
}

void ChipTexts::note(const QString& text) {
  for (const char32_t c : QStringView(text).toUcs4())
    if (!QChar::isSpace(c) && seen_.insert(c).second) unwarmed_.append(QString::fromUcs4(&c, 1));
}

void ChipTexts::clear() {
  rows_.clear();
  ellipsis_.reset();
  shapedAhead_ = 0;
  // A new font: its glyphs are new.
  seen_.clear();
  unwarmed_.clear();
  warming_.clear();
  warmed_ = 0;
}

bool ChipTexts::warmGlyphs(const QFont& font, qreal scale, std::chrono::nanoseconds budget) {
  // A quarter of a device pixel: the raster engine keeps a glyph once per
  // such place across (and down, where the font library places it so).
  constexpr int kPlaces = 4;
  QElapsedTimer spent;
  spent.start();
  auto left = [&] { return std::chrono::nanoseconds(spent.nsecsElapsed()) < budget; };
  // At least one place per call, whatever the budget.
  for (bool first = true; first || left(); first = false) {
    if (warming_.isEmpty()) {
      if (unwarmed_.isEmpty()) return false;
      warming_.swap(unwarmed_);
      warmed_ = 0;
    }
    // The characters side by side, with a space between: each glyph as a
    // chip's run shapes it.
    QString spaced;
    for (const char32_t c : QStringView(warming_).toUcs4()) spaced += QString::fromUcs4(&c, 1) + QLatin1Char(' ');
    QTextLayout layout(spaced, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    const QFontMetricsF fm(font);
    const QSize size(static_cast<int>(std::ceil((line.naturalTextWidth() + kTextLeft + 2) * scale)),
                     static_cast<int>(std::ceil((kTextTop + kMostLines * fm.lineSpacing() + 2) * scale)));
    QImage scratch(size, QImage::Format_ARGB32_Premultiplied);
    scratch.fill(Qt::transparent);
    QPainter p(&scratch);
    // As the chips' pictures are painted.
    p.setFont(font);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.scale(scale, scale);
    p.setPen(kChipText);
    const QList<QGlyphRun> runs = line.glyphRuns();
    do {
      const int across = warmed_ % kPlaces, down = warmed_ / kPlaces;
      const QPointF origin(kTextLeft + across / (kPlaces * scale),
                           kTextTop + fm.ascent() + down * fm.lineSpacing() - line.ascent());
      for (const QGlyphRun& run : runs) p.drawGlyphRun(origin, run);
    } while (++warmed_ < kPlaces * kMostLines && left());
    if (warmed_ == kPlaces * kMostLines) warming_.clear();
  }
  return !warming_.isEmpty() || !unwarmed_.isEmpty();
}

void ChipTexts::ahead(std::vector<const Json*> rows) {
  ahead_ = std::move(rows);
  shapedAhead_ = 0;
}

bool ChipTexts::shapeAhead(const QFont& font, std::chrono::nanoseconds budget) {
  QElapsedTimer spent;
  spent.start();
  while (shapedAhead_ < ahead_.size()) {
    of(*ahead_[shapedAhead_++], font);
    if (std::chrono::nanoseconds(spent.nsecsElapsed()) >= budget) break;
  }
  return shapedAhead_ < ahead_.size();
}

// ----- The chips' boxes ---------------------------------------------------------

void ChipBoxes::paintWhole(QPainter& p, const QRectF& box, const QColor& fill, const QColor& border) {
  p.setPen(QPen(border, 1));
  p.setBrush(fill);
  p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

namespace {

// The side of a box's corner piece, in device pixels.
int cornerSide(qreal scale) { return static_cast<int>(std::ceil((ChipBoxes::kRadius + 1) * scale)); }

}  // namespace

const ChipBoxes::Piece& ChipBoxes::piece(const QColor& fill, const QColor& border, qreal scale, int narrowWidth) {
  Piece& piece = pieces_[{fill.rgba(), border.rgba(), static_cast<int>(std::lround(scale * 100)), narrowWidth}];
  if (piece.image.isNull()) {
    const int corner = cornerSide(scale), side = 2 * corner + 1;
    const int width = narrowWidth > 0 ? narrowWidth : side;
    piece.corner = corner;
    piece.image = QImage(width, side, QImage::Format_ARGB32_Premultiplied);
    piece.image.fill(Qt::transparent);
    QPainter p(&piece.image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.scale(scale, scale);
    paintWhole(p, QRectF(0, 0, width / scale, side / scale), fill, border);
  }
  return piece;
}

void ChipBoxes::prepare(qreal scale) {
  for (const QColor& fill : WindowsCalendarBoard::eventColors())
    for (const QColor& border : {kChipBorder, kChipText}) piece(fill, border, scale, 0);
}

void ChipBoxes::draw(QPainter& p, const QRectF& box, const QColor& fill, const QColor& border) {
  const QTransform& to = p.deviceTransform();
  const qreal scale = to.m11();
  const int w = static_cast<int>(std::lround(box.width() * scale)), h = static_cast<int>(std::lround(box.height() * scale));
  const int c = cornerSide(scale);
  const QPointF at = to.map(box.topLeft());
  const QRect device(static_cast<int>(std::lround(at.x())), static_cast<int>(std::lround(at.y())), w, h);
  // The pixels are written where the painter draws: on an image of the
  // pictures' format, unturned.
  auto* image = p.device() && p.device()->devType() == QInternal::Image ? static_cast<QImage*>(p.device()) : nullptr;
  if (!image || image->format() != QImage::Format_ARGB32_Premultiplied || to.type() > QTransform::TxScale || w < 1 ||
      h < 2 * c + 1 || !image->rect().contains(device)) {
    // Too short for the pieces (or no image to write to): the box itself,
    // on a clear ground.
    const QPainter::CompositionMode mode = p.compositionMode();
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(box, Qt::transparent);
    p.setCompositionMode(mode);
    paintWhole(p, box, fill, border);
    return;
  }
  const bool narrow = w < 2 * c + 1;
  const Piece& piece = this->piece(fill, border, scale, narrow ? w : 0);
  const int end = 2 * c + 1;
  // A line of the box from a line of the piece: its corners' pixels, its
  // middle pixel repeated between them (a narrow piece's line is whole).
  uchar* bits = image->bits();
  const uchar* from = piece.image.constBits();
  for (int y = 0; y < h; ++y) {
    const int source = y < c ? y : (y >= h - c ? end - (h - y) : c);
    const QRgb* in = reinterpret_cast<const QRgb*>(from + source * piece.image.bytesPerLine());
    QRgb* out = reinterpret_cast<QRgb*>(bits + (device.top() + y) * image->bytesPerLine()) + device.left();
    if (narrow) {
      std::memcpy(out, in, static_cast<std::size_t>(w) * sizeof(QRgb));
      continue;
    }
    std::memcpy(out, in, static_cast<std::size_t>(c) * sizeof(QRgb));
    std::fill(out + c, out + w - c, in[c]);
    std::memcpy(out + w - c, in + end - c, static_cast<std::size_t>(c) * sizeof(QRgb));
  }
}

void ChipBoxes::clear() { pieces_.clear(); }

// ----- The chips' pictures ------------------------------------------------------

QRect ChipPictures::reserve(QSize size) {
  if (sheet_.isNull() || next_.x() + size.width() > sheet_.width()) {
    next_ = QPoint(0, next_.y() + rowHeight_);
    rowHeight_ = 0;
  }
  if (sheet_.isNull() || next_.y() + size.height() > sheet_.height() || size.width() > sheet_.width()) {
    // The pictures on the sheet are copied out already: it starts again
    // from its top. The painter ends first: it holds the sheet it was
    // begun on.
    done();
    if (sheet_.isNull() || size.width() > sheet_.width() || size.height() > sheet_.height()) {
      sheet_ = QImage(std::max(size.width(), kSheetSide), std::max(size.height(), kSheetSide),
                      QImage::Format_ARGB32_Premultiplied);
      // Its memory taken at once: a picture on untouched pages waits for
      // the system to give one page per line.
      sheet_.fill(Qt::transparent);
    }
    next_ = QPoint(0, 0);
    rowHeight_ = 0;
  }
  const QRect place(next_, size);
  next_.rx() += size.width();
  rowHeight_ = std::max(rowHeight_, size.height());
  bytes_ += static_cast<std::size_t>(size.width()) * static_cast<std::size_t>(size.height()) * 4;
  return place;
}

void ChipPictures::paint(QPainter& painter, qreal scale, const QRectF& box, const Json* row, bool hovered,
                         const Draw& draw) {
  // The box on whole device pixels: its picture then serves it wherever it
  // lies, its sides are sharp and its text lies on whole pixels.
  const QRect device(QPoint(static_cast<int>(std::lround(box.left() * scale)), static_cast<int>(std::lround(box.top() * scale))),
                     QPoint(static_cast<int>(std::lround(box.right() * scale)) - 1,
                            static_cast<int>(std::lround(box.bottom() * scale)) - 1));
  if (device.width() <= 0 || device.height() <= 0) return;
  const Key key{row, device.width(), device.height(), hovered, static_cast<int>(std::lround(scale * 100))};
  auto found = pictures_.find(key);
  if (found == pictures_.end()) {
    const QRect place = reserve(device.size());
    // One painter serves every picture made on the sheet during a paint.
    if (!painter_) {
      painter_ = std::make_unique<QPainter>(&sheet_);
      // A paint draws in one font: set once (a font set costs a lookup).
      painter_->setFont(painter.font());
      painter_->setRenderHint(QPainter::Antialiasing, true);
    }
    QPainter& picture = *painter_;
    picture.save();
    // The box's own pixels only: the pictures lie side by side. Each
    // replaces every pixel of its box.
    picture.setClipRect(place);
    picture.translate(place.topLeft());
    picture.scale(scale, scale);
    draw(picture, QRectF(QPointF(0, 0), QSizeF(device.size()) / scale));
    picture.restore();
    // The raster engine has drawn already: the pixels are copied out as
    // they are, the painter going on.
    const std::size_t line = static_cast<std::size_t>(place.width()) * sizeof(QRgb);
    QImage own;
    if (uchar* at = room(line * static_cast<std::size_t>(place.height()))) {
      for (int y = 0; y < place.height(); ++y)
        std::memcpy(at + static_cast<std::size_t>(y) * line,
                    sheet_.constScanLine(place.top() + y) + static_cast<std::size_t>(place.left()) * sizeof(QRgb), line);
      own = QImage(at, place.width(), place.height(), static_cast<qsizetype>(line), QImage::Format_ARGB32_Premultiplied);
    } else {
      own = sheet_.copy(place);
    }
    own.setDevicePixelRatio(scale);
    found = pictures_.emplace(key, std::move(own)).first;
  }
  painter.drawImage(QPointF(device.topLeft()) / scale, found->second);
}

void ChipPictures::done() { painter_.reset(); }

void ChipPictures::clear() {
  done();
  pictures_.clear();
  // The sheet starts again from its top; the blocks serve again from the first.
  next_ = QPoint();
  rowHeight_ = 0;
  block_ = 0;
  used_ = 0;
  bytes_ = 0;
}

uchar* ChipPictures::room(std::size_t bytes) {
  // Whole cache lines: no two pictures share one.
  bytes = (bytes + 63) & ~std::size_t(63);
  if (bytes > kBlockBytes) return nullptr;
  while (block_ < blocks_.size() && used_ + bytes > kBlockBytes) {
    ++block_;
    used_ = 0;
  }
  if (block_ == blocks_.size()) {
    blocks_.emplace_back(new uchar[kBlockBytes]);
    // Touched at once: the system gives all its pages now, not one per line.
    std::memset(blocks_.back().get(), 0, kBlockBytes);
  }
  uchar* at = blocks_[block_].get() + used_;
  used_ += bytes;
  return at;
}

std::size_t ChipPictures::roomLeft() const {
  return block_ >= blocks_.size() ? 0 : (blocks_.size() - block_) * kBlockBytes - used_;
}

bool ChipPictures::wantsRoom() const { return sheet_.isNull() || roomLeft() < kRoomAhead; }

void ChipPictures::prepare() {
  if (sheet_.isNull()) reserve(QSize(0, 0));  // makes the sheet
  while (roomLeft() < kRoomAhead) {
    blocks_.emplace_back(new uchar[kBlockBytes]);
    std::memset(blocks_.back().get(), 0, kBlockBytes);
  }
}

void ChipPictures::bound() {
  if (bytes_ > kPictureBytes) clear();
}

// ----- The grids' pictures -------------------------------------------------------

void GridPicture::draw(QPainter& painter, const QRect& due, QSize size, qreal scale,
                       const std::function<void(QPainter&)>& paint) {
  const QSize device = (QSizeF(size) * scale).toSize();
  if (image_.size() != device || image_.devicePixelRatio() != scale) {
    // On a clear ground: where the theme's colours are clear, what lies
    // under the canvas shows through, as when the grid was painted there.
    image_ = QImage(device, QImage::Format_ARGB32_Premultiplied);
    image_.fill(Qt::transparent);
    image_.setDevicePixelRatio(scale);
    {
      QPainter p(&image_);
      paint(p);
    }
    // A wholly opaque grid is drawn as a plain copy.
    bool opaque = true;
    for (int y = 0; y < image_.height() && opaque; ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(image_.constScanLine(y));
      for (int x = 0; x < image_.width(); ++x)
        if (qAlpha(line[x]) != 255) {
          opaque = false;
          break;
        }
    }
    if (opaque) image_.convertTo(QImage::Format_RGB32);
  }
  const QRect part = due & QRect(QPoint(0, 0), size);
  if (part.isEmpty()) return;
  painter.drawImage(QRectF(part), image_, QRectF(QPointF(part.topLeft()) * scale, QSizeF(part.size()) * scale));
}

// ----- The time grid ------------------------------------------------------------

namespace {

// A canvas's work ahead, one slice per turn of the event loop once its
// timer's pause has passed: the boxes' pieces first, then the texts.
void slicesAhead(QWidget* canvas, QTimer& shaping, ChipTexts& texts, ChipBoxes& boxes, ChipPictures& pictures) {
  QObject::connect(&shaping, &QTimer::timeout, canvas, [canvas, &shaping, &texts, &boxes, &pictures] {
    if (shaping.interval() != 0) {
      boxes.prepare(canvas->devicePixelRatioF());
      pictures.prepare();
      shaping.setInterval(0);
    }
    if (texts.shapeAhead(canvas->font(), kShapingSlice)) return;
    if (!texts.warmGlyphs(canvas->font(), canvas->devicePixelRatioF(), kShapingSlice)) shaping.stop();
  });
}

// A font change shapes the texts again; a font or theme change paints the
// pictures and the grid again.
void followChange(QEvent* event, ChipTexts& texts, ChipPictures& pictures, GridPicture& grid,
                  const std::function<void()>& shapeAhead) {
  if (event->type() == QEvent::FontChange) {
    texts.clear();
    shapeAhead();
  }
  if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
    pictures.clear();
    grid.clear();
  }
}

// After a paint: the work ahead again where the paint used it up.
void workAgain(QTimer& shaping, const ChipTexts& texts, const ChipPictures& pictures) {
  if (!shaping.isActive() && (pictures.wantsRoom() || texts.wantsWarming())) shaping.start(kShapingPause);
}

}  // namespace

CalendarTimeCanvas::CalendarTimeCanvas(WindowsCalendarBoard* board) : QWidget(board), board_(board) {
  setObjectName("agendaTimeGrid");
  setMouseTracking(true);
  followOpacity();
  const BoardHours h = board->hours_;
  setFixedHeight((h.closing - h.opening) * WindowsCalendarBoard::kPixelsPerMinute);
  QFont f = font();
  f.setPixelSize(12);
  setFont(f);
  slicesAhead(this, shaping_, texts_, boxes_, pictures_);
  shapeAhead();
}

// Every placed row's text, those out of view included, shaped while the
// program waits.
void CalendarTimeCanvas::shapeAhead() {
  std::vector<const Json*> rows;
  rows.reserve(board_->chips_.size());
  for (const WindowsCalendarBoard::Chip& chip : board_->chips_)
    rows.push_back(board_->items_[static_cast<std::size_t>(chip.item)].row);
  texts_.ahead(std::move(rows));
  shaping_.start(kShapingPause);
}

double CalendarTimeCanvas::columnWidth() const {
  return (width() - WindowsCalendarBoard::kFirstColumn) / double(std::max<std::size_t>(1, board_->days_.size()));
}

QRectF CalendarTimeCanvas::chipBox(const WindowsCalendarBoard::Chip& chip) const {
  const double w = columnWidth();
  QRectF box = WindowsCalendarBoard::chipRect(chip.startMinute, chip.endMinute, chip.column, chip.columns,
                                              board_->hours_, w);
  box.translate(WindowsCalendarBoard::kFirstColumn + chip.day * w, 0);
  return box;
}

QRectF CalendarTimeCanvas::slotBox(int day, int minute) const {
  const BoardHours h = board_->hours_;
  const double w = columnWidth();
  const double height = std::max(std::min(h.closing - minute, 30) * WindowsCalendarBoard::kPixelsPerMinute, 2);
  return QRectF(WindowsCalendarBoard::kFirstColumn + day * w, (minute - h.opening) * 2.0, w, height);
}

// The topmost chip under the point (chips drawn later lie above).
int CalendarTimeCanvas::chipAt(const QPointF& at) const {
  const auto& chips = board_->chips_;
  for (int i = static_cast<int>(chips.size()) - 1; i >= 0; --i)
    if (chipBox(chips[static_cast<std::size_t>(i)]).contains(at)) return i;
  return -1;
}

// New rows on the same grid; rows of the same source keep their shaped texts.
void CalendarTimeCanvas::refresh(bool sameSource) {
  if (!sameSource) {
    texts_.clear();
    pictures_.clear();
  }
  hovered_ = -1;
  shapeAhead();
  update();
}

std::optional<std::pair<int, int>> CalendarTimeCanvas::slotAt(const QPointF& at) const {
  if (at.x() < WindowsCalendarBoard::kFirstColumn) return std::nullopt;
  const BoardHours h = board_->hours_;
  const int day = static_cast<int>((at.x() - WindowsCalendarBoard::kFirstColumn) / columnWidth());
  if (day < 0 || day >= static_cast<int>(board_->days_.size())) return std::nullopt;
  const int minute = h.opening + static_cast<int>(at.y() / WindowsCalendarBoard::kPixelsPerMinute);
  if (minute < h.opening || minute >= h.closing) return std::nullopt;
  return std::pair{day, h.opening + (minute - h.opening) / 30 * 30};
}

void CalendarTimeCanvas::resizeEvent(QResizeEvent* event) {
  pictures_.clear();
  QWidget::resizeEvent(event);
}

// The shaped texts follow the font; the pictures the font and the theme.
void CalendarTimeCanvas::changeEvent(QEvent* event) {
  followChange(event, texts_, pictures_, grid_, [this] { shapeAhead(); });
  if (event->type() == QEvent::PaletteChange) followOpacity();
  QWidget::changeEvent(event);
}

// Every pixel is painted here (the hours' column, then the slots) when the
// theme's colours are opaque: no background fill under a grid that covers
// it anyway. Clear ones show the ground under the canvas.
void CalendarTimeCanvas::followOpacity() {
  const GridColours colours = gridColours(this);
  setAttribute(Qt::WA_OpaquePaintEvent,
               colours.cell.alpha() == 255 && palette().brush(backgroundRole()).isOpaque());
}

void CalendarTimeCanvas::paintEvent(QPaintEvent* event) {
  pictures_.bound();
  QPainter p(this);
  const QRectF dirty = event->rect();
  // Asked once per paint: a widget's scale costs a walk to its window.
  const qreal scale = p.device()->devicePixelRatioF();
  grid_.draw(p, event->rect(), size(), scale, [this](QPainter& g) {
    const GridColours colours = gridColours(this);
    const BoardHours h = board_->hours_;
    const double w = columnWidth();
    g.fillRect(QRectF(0, 0, WindowsCalendarBoard::kFirstColumn, height()), palette().brush(backgroundRole()));
    // Hour labels, right-aligned by their width: plain text runs, no layout.
    g.setFont(font());
    g.setPen(desktop_ui::desktopMuted(this));
    const QFontMetricsF fm(font());
    for (int m = h.opening; m < h.closing; m += 30) {
      const QString label = WindowsCalendarBoard::minuteLabel(m);
      g.drawText(QPointF(WindowsCalendarBoard::kFirstColumn - 8 - fm.horizontalAdvance(label),
                         (m - h.opening) * 2.0 + fm.ascent()),
                 label);
    }
    // Slots: the cells tile the grid, so one fill under all of them, then
    // each half hour's line across the days and each day's line down the
    // hours in one batch.
    const double left = WindowsCalendarBoard::kFirstColumn;
    const QRectF grid(left, 0, width() - left, height());
    g.fillRect(grid, colours.cell);
    QVector<QLineF> lines;
    for (int m = h.opening; m < h.closing; m += 30) {
      const double y = (m - h.opening) * 2.0;
      lines.append(QLineF(left, y, grid.right(), y));
    }
    for (std::size_t d = 0; d < board_->days_.size(); ++d) {
      const double x = left + static_cast<double>(d) * w;
      lines.append(QLineF(x, 0, x, height()));
    }
    g.setPen(colours.line);
    g.drawLines(lines);
  });
  p.setRenderHint(QPainter::Antialiasing, true);
  const auto& chips = board_->chips_;
  for (std::size_t i = 0; i < chips.size(); ++i) {
    const QRectF box = chipBox(chips[i]);
    if (!box.intersects(dirty)) continue;
    const WindowsCalendarBoard::Item& item = board_->items_[static_cast<std::size_t>(chips[i].item)];
    const bool hovered = hovered_ == static_cast<int>(i);
    pictures_.paint(p, scale, box, item.row, hovered, [&](QPainter& into, const QRectF& inside) {
      drawChip(into, inside, *item.row, false, hovered, texts_, boxes_);
    });
  }
  pictures_.done();
  workAgain(shaping_, texts_, pictures_);
}

void CalendarTimeCanvas::mouseMoveEvent(QMouseEvent* event) {
  const int now = chipAt(event->position());
  if (now != hovered_) {
    const auto& chips = board_->chips_;
    if (hovered_ >= 0) update(chipBox(chips[static_cast<std::size_t>(hovered_)]).toAlignedRect().adjusted(-1, -1, 1, 1));
    hovered_ = now;
    if (hovered_ >= 0) update(chipBox(chips[static_cast<std::size_t>(hovered_)]).toAlignedRect().adjusted(-1, -1, 1, 1));
  }
  const bool reacts = now >= 0 || (board_->onSlot_ && slotAt(event->position()));
  setCursor(reacts ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void CalendarTimeCanvas::leaveEvent(QEvent* event) {
  if (hovered_ >= 0) update();
  hovered_ = -1;
  QWidget::leaveEvent(event);
}

void CalendarTimeCanvas::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int chip = chipAt(event->position());
  if (chip >= 0) {
    const Json row = *board_->items_[static_cast<std::size_t>(board_->chips_[static_cast<std::size_t>(chip)].item)].row;
    if (board_->onOpen_) board_->onOpen_(row);
    return;
  }
  if (!board_->onSlot_) return;
  if (const auto slot = slotAt(event->position())) {
    const QDate day = board_->days_[static_cast<std::size_t>(slot->first)];
    board_->onSlot_(WindowsCalendarBoard::midnight(day).addSecs(slot->second * 60));
  }
}

bool CalendarTimeCanvas::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(e);
    const int chip = chipAt(help->pos());
    if (chip >= 0) {
      const auto& item = board_->items_[static_cast<std::size_t>(board_->chips_[static_cast<std::size_t>(chip)].item)];
      QToolTip::showText(help->globalPos(), WindowsCalendarBoard::event(*item.row).tooltip, this,
                         chipBox(board_->chips_[static_cast<std::size_t>(chip)]).toAlignedRect());
    } else {
      QToolTip::hideText();
    }
    return true;
  }
  return QWidget::event(e);
}

CalendarMonthCanvas::CalendarMonthCanvas(WindowsCalendarBoard* board) : QWidget(board), board_(board) {
  setObjectName("agendaMonthGrid");
  setMouseTracking(true);
  QFont f = font();
  f.setPixelSize(12);
  setFont(f);
  const int weeks = board->shape_.cells / 7;
  setFixedHeight(weeks * WindowsCalendarBoard::kMonthCellHeight + 1);
  scroll_.assign(static_cast<std::size_t>(board->shape_.cells), 0.0);
  slicesAhead(this, shaping_, texts_, boxes_, pictures_);
  shapeAhead();
}

QRectF CalendarMonthCanvas::cellBox(int cell) const {
  const double w = (width() - 1) / 7.0;
  return QRectF((cell % 7) * w, (cell / 7) * double(WindowsCalendarBoard::kMonthCellHeight), w,
                WindowsCalendarBoard::kMonthCellHeight);
}

// The day index (from 0) of a cell, or -1 for a blank.
int CalendarMonthCanvas::dayOf(int cell) const {
  const auto& s = board_->shape_;
  return cell < s.blanks || cell >= s.blanks + s.days ? -1 : cell - s.blanks;
}

QRectF CalendarMonthCanvas::listBox(int cell) const {
  const QRectF c = cellBox(cell);
  return QRectF(c.left() + 1, c.top() + kNumberHeight, c.width() - 1, c.height() - kNumberHeight - 1);
}

QRectF CalendarMonthCanvas::chipBox(int cell, int position) const {
  const QRectF list = listBox(cell);
  const double top = list.top() + kMargin + position * (chipHeight() + kMargin) - scroll_[static_cast<std::size_t>(cell)];
  return QRectF(list.left() + kMargin, top, list.width() - 2 * kMargin, chipHeight());
}

int CalendarMonthCanvas::cellAt(const QPointF& at) const {
  if (at.x() < 0 || at.y() < 0) return -1;
  const int col = static_cast<int>(at.x() / ((width() - 1) / 7.0));
  const int rowIndex = static_cast<int>(at.y() / WindowsCalendarBoard::kMonthCellHeight);
  const int cell = rowIndex * 7 + std::min(col, 6);
  return cell < board_->shape_.cells ? cell : -1;
}

// The row position under the point inside a day cell's list, or -1.
int CalendarMonthCanvas::chipAt(int cell, const QPointF& at) const {
  const int day = dayOf(cell);
  if (day < 0 || !listBox(cell).contains(at)) return -1;
  const auto& list = board_->byDay_[static_cast<std::size_t>(day)];
  for (std::size_t i = 0; i < list.size(); ++i)
    if (chipBox(cell, static_cast<int>(i)).contains(at)) return static_cast<int>(i);
  return -1;
}

// New rows in the same month: the lists start from their top again; rows
// of the same source keep their shaped texts.
void CalendarMonthCanvas::refresh(bool sameSource) {
  if (!sameSource) {
    texts_.clear();
    pictures_.clear();
  }
  hovered_ = {-1, -1};
  std::fill(scroll_.begin(), scroll_.end(), 0.0);
  shapeAhead();
  update();
}

// Every row's text, those below a list's fold included, shaped while the
// program waits.
void CalendarMonthCanvas::shapeAhead() {
  std::vector<const Json*> rows;
  rows.reserve(board_->items_.size());
  for (const auto& list : board_->byDay_)
    for (int index : list) rows.push_back(board_->items_[static_cast<std::size_t>(index)].row);
  texts_.ahead(std::move(rows));
  shaping_.start(kShapingPause);
}

QRectF CalendarMonthCanvas::numberBox(int cell) const {
  const QRectF c = cellBox(cell);
  return QRectF(c.left() + 6, c.top() + 3, 28, kNumberHeight - 4);
}

void CalendarMonthCanvas::resizeEvent(QResizeEvent* event) {
  pictures_.clear();
  QWidget::resizeEvent(event);
}

void CalendarMonthCanvas::changeEvent(QEvent* event) {
  followChange(event, texts_, pictures_, grid_, [this] { shapeAhead(); });
  QWidget::changeEvent(event);
}

void CalendarMonthCanvas::paintEvent(QPaintEvent* event) {
  pictures_.bound();
  QPainter p(this);
  const QRectF dirty = event->rect();
  // Asked once per paint: a widget's scale costs a walk to its window.
  const qreal scale = p.device()->devicePixelRatioF();
  grid_.draw(p, event->rect(), size(), scale, [this](QPainter& g) {
    const GridColours colours = gridColours(this);
    // What no cell covers shows the canvas's own ground.
    g.fillRect(rect(), palette().brush(backgroundRole()));
    QFont bold = font();
    bold.setBold(true);
    g.setFont(bold);
    for (int cell = 0; cell < board_->shape_.cells; ++cell) {
      const QRectF box = cellBox(cell);
      const int day = dayOf(cell);
      g.fillRect(box, day < 0 ? colours.blank : colours.cell);
      g.setPen(colours.line);
      g.drawRect(box);
      if (day < 0) continue;
      g.setPen(colours.number);
      g.drawText(numberBox(cell), Qt::AlignLeft | Qt::AlignVCenter, QString::number(day + 1));
    }
  });
  for (int cell = 0; cell < board_->shape_.cells; ++cell) {
    const QRectF box = cellBox(cell);
    if (!box.intersects(dirty)) continue;
    const int day = dayOf(cell);
    if (day < 0) continue;
    const QRectF list = listBox(cell);
    p.save();
    // Whole pixels: the raster engine's fast clip.
    p.setClipRect(list.toAlignedRect().adjusted(0, 0, -1, -1));
    p.setRenderHint(QPainter::Antialiasing, true);
    const auto& rows = board_->byDay_[static_cast<std::size_t>(day)];
    const double step = chipHeight() + kMargin;
    const int first = std::max(0, static_cast<int>((scroll_[static_cast<std::size_t>(cell)]) / step));
    for (int i = first; i < static_cast<int>(rows.size()); ++i) {
      const QRectF chipBoxed = chipBox(cell, i);
      if (chipBoxed.top() > list.bottom()) break;
      const auto& item = board_->items_[static_cast<std::size_t>(rows[static_cast<std::size_t>(i)])];
      const bool hovered = hovered_ == std::pair{cell, i};
      pictures_.paint(p, scale, chipBoxed, item.row, hovered, [&](QPainter& into, const QRectF& inside) {
        drawChip(into, inside, *item.row, true, hovered, texts_, boxes_);
      });
    }
    p.restore();
  }
  pictures_.done();
  workAgain(shaping_, texts_, pictures_);
}

void CalendarMonthCanvas::wheelEvent(QWheelEvent* event) {
  const int cell = cellAt(event->position());
  const int day = cell >= 0 ? dayOf(cell) : -1;
  if (day < 0) return QWidget::wheelEvent(event);
  const double content =
      board_->byDay_[static_cast<std::size_t>(day)].size() * (chipHeight() + kMargin) + kMargin;
  const double room = listBox(cell).height();
  double& offset = scroll_[static_cast<std::size_t>(cell)];
  const double limit = std::max(0.0, content - room);
  const double next = std::clamp(offset - event->angleDelta().y() / 120.0 * (chipHeight() + kMargin), 0.0, limit);
  // A cell whose list cannot move lets the page scroll.
  if (next == offset) return QWidget::wheelEvent(event);
  offset = next;
  update(listBox(cell).toAlignedRect());
  event->accept();
}

void CalendarMonthCanvas::mouseMoveEvent(QMouseEvent* event) {
  const int cell = cellAt(event->position());
  const int chip = cell >= 0 ? chipAt(cell, event->position()) : -1;
  const std::pair<int, int> now = chip >= 0 ? std::pair{cell, chip} : std::pair{-1, -1};
  if (now != hovered_) {
    if (hovered_.first >= 0) update(listBox(hovered_.first).toAlignedRect());
    hovered_ = now;
    if (hovered_.first >= 0) update(listBox(hovered_.first).toAlignedRect());
  }
  const bool onNumber = cell >= 0 && dayOf(cell) >= 0 && numberBox(cell).contains(event->position());
  setCursor(chip >= 0 || onNumber ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void CalendarMonthCanvas::leaveEvent(QEvent* event) {
  if (hovered_.first >= 0) update(listBox(hovered_.first).toAlignedRect());
  hovered_ = {-1, -1};
  QWidget::leaveEvent(event);
}

void CalendarMonthCanvas::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int cell = cellAt(event->position());
  const int day = cell >= 0 ? dayOf(cell) : -1;
  if (day < 0) return;
  const int chip = chipAt(cell, event->position());
  if (chip >= 0) {
    const auto& rows = board_->byDay_[static_cast<std::size_t>(day)];
    const Json row = *board_->items_[static_cast<std::size_t>(rows[static_cast<std::size_t>(chip)])].row;
    if (board_->onOpen_) board_->onOpen_(row);
    return;
  }
  if (numberBox(cell).contains(event->position()) && board_->onDay_)
    board_->onDay_(WindowsCalendarBoard::midnight(board_->shape_.first.addDays(day)));
}

bool CalendarMonthCanvas::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(e);
    const int cell = cellAt(help->pos());
    const int chip = cell >= 0 ? chipAt(cell, help->pos()) : -1;
    if (chip >= 0) {
      const auto& rows = board_->byDay_[static_cast<std::size_t>(dayOf(cell))];
      const auto& item = board_->items_[static_cast<std::size_t>(rows[static_cast<std::size_t>(chip)])];
      QToolTip::showText(help->globalPos(), WindowsCalendarBoard::event(*item.row, true).tooltip, this,
                         chipBox(cell, chip).toAlignedRect());
    } else {
      QToolTip::hideText();
    }
    return true;
  }
  return QWidget::event(e);
}
