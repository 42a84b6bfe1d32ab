/*
 * Builds the services hub once in the constructor, then adapts it to width and theme without
 * creating a widget again. The tile table passes through the filter into ServiceTile buttons,
 * which the grid places by hand in its resize handler, and a click goes back out through the
 * router. Sizes flow from the width: it gives the columns, these give the tile width, the wrapped
 * texts give the row height, and the grid then fixes its own height. Colours come from ink(), read
 * afresh on each paint or theme change; labels get theirs as style sheets, tiles draw themselves.
 */
#include "app/services/windows_services.h"

#include <algorithm>

#include <QEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/services/services_page_state.h"
#include "app/ui/shell_icons.h"
#include "app/ui/windows_theme_controller.h"

namespace windows_services {

// The bounds are inclusive lower ones and must be tested from the widest down: 900 gives 4
// columns, 899 gives 3.
int columns(int width) {
  if (width >= 1150) return 5;
  if (width >= 900) return 4;
  if (width >= 680) return 3;
  if (width >= 430) return 2;
  return 1;
}

// Takes the n - 1 gaps off before dividing. At 900 px there are 4 columns, so (900 - 27) / 4 =
// 218; the division drops the remainder, which leaves 1 px free at the right edge. The lower bound
// of 0 matters only for a negative width.
int tileWidth(int width) {
  const int n = columns(width);
  return std::max(0, (width - kGap * (n - 1)) / n);
}

// Each channel covers 40 % of its distance to 255, with 0.5 added to round: 47 becomes 47 + 83 =
// 130, and 255 stays 255, so no channel overflows. The dark result is built from red, green and
// blue alone and is therefore opaque.
QColor glyphColour(const QColor& accent, bool dark) {
  if (!dark) return accent;
  auto toWhite = [](int c) { return c + static_cast<int>((255 - c) * 0.4 + 0.5); };
  return QColor(toWhite(accent.red()), toWhite(accent.green()), toWhite(accent.blue()));
}

}  // namespace windows_services

namespace {

constexpr int kPadding = 24;
constexpr int kPanelPadding = 18;
// Used three times across a tile: left of the square, between square and text, and right of the
// text. heightFor and paintEvent both count on this.
constexpr int kTilePadding = 12;
constexpr int kSquare = 42;
constexpr int kGlyph = 19;

// The hub's own colours in the light theme; the dark theme takes the theme's
// surface, text and outline colours.
struct Ink {
  bool dark = false;
  // Each colour is a role, not a place: banner also colours the badge's text and, with a low
  // alpha, its fill.
  QColor page, panel, line, text, muted, tile, banner;
};

// Returns a new value on each call, so a caller that keeps one across a theme change holds old
// colours.
Ink ink() {
  const WindowsThemeController& controller = WindowsThemeController::instance();
  Ink out;
  out.dark = controller.dark();
  if (!out.dark) {
    out.page = QColor(0xF3, 0xF6, 0xFA);
    out.panel = Qt::white;
    out.line = QColor(0xDC, 0xE5, 0xEE);
    out.text = QColor(0x14, 0x32, 0x4A);
    out.muted = QColor(0x5E, 0x73, 0x86);
    out.tile = QColor(0xFA, 0xFC, 0xFE);
    out.banner = QColor(0x2F, 0x7E, 0xB3);
    return out;
  }
  const mobile_theme::Theme& theme = controller.theme();
  const mobile_theme::ColorScheme& s = theme.scheme;
  // A theme may leave this colour unset, and an invalid QColor would not give the intended fill.
  // The outline and the muted text below fall back in the same way.
  out.page = theme.scaffoldBackground.isValid() ? theme.scaffoldBackground : s.background;
  out.panel = s.surface;
  out.line = s.outline.isValid() ? s.outline : s.onBackground;
  out.text = s.onSurface;
  out.muted = s.onSurfaceVariant.isValid() ? s.onSurfaceVariant : s.onSurface;
  out.tile = s.surface;
  out.banner = s.primary;
  return out;
}

// The #rrggbb form drops the alpha channel, which is why the badge's translucent fill is written
// with rgba() instead.
QString rgb(const QColor& c) { return c.name(QColor::HexRgb); }

// Linear blend per channel: amount 0 gives base, 1 gives over. With 0.07, a channel of 250 moves
// towards 47 by about 14, to 236. Alpha is not carried over, so the result is opaque.
QColor mixed(const QColor& base, const QColor& over, qreal amount) {
  return QColor::fromRgbF(base.redF() + (over.redF() - base.redF()) * amount,
                          base.greenF() + (over.greenF() - base.greenF()) * amount,
                          base.blueF() + (over.blueF() - base.blueF()) * amount);
}

// The tiles' glyphs, drawn by meaning on a 24 by 24 grid ("C" is the colour).
const QHash<QString, QString>& glyphs() {
  // Built on the first call and shared by the tiles after that. The keys must match the icon names
  // of the tile table; paintEvent looks them up with value(), which gives an empty string for an
  // unknown name rather than failing.
  static const QHash<QString, QString> map = {
      {"basket", R"(<path d="M3 9.5h18l-1.8 9.2a1.5 1.5 0 0 1-1.5 1.3H6.3a1.5 1.5 0 0 1-1.5-1.3z"/><path d="M8 9.5l3-5.5M16 9.5l-3-5.5M9 13.5v3M12 13.5v3M15 13.5v3"/>)"},
      {"document", R"(<path d="M6 3h8l4.5 4.5V21H6z"/><path d="M14 3v4.5h4.5M9 12h6M9 15.5h6"/>)"},
      {"lock", R"(<rect x="5" y="10.5" width="14" height="10" rx="1.5"/><path d="M8 10.5V7.5a4 4 0 0 1 8 0v3M12 14.5v2"/>)"},
      {"banknote", R"(<rect x="2.5" y="6" width="19" height="12" rx="1.5"/><circle cx="12" cy="12" r="2.8"/><path d="M6 9.5v5M18 9.5v5"/>)"},
      {"bank", R"(<path d="M3 9.5 12 4l9 5.5z"/><path d="M5.5 10v7.5M10 10v7.5M14 10v7.5M18.5 10v7.5M3 20.5h18"/>)"},
      {"check", R"(<circle cx="12" cy="12" r="8.5"/><path d="M8 12.3l2.7 2.7 5.3-5.5"/>)"},
      {"calculator", R"(<rect x="5" y="2.5" width="14" height="19" rx="2"/><rect x="8" y="5.5" width="8" height="4" rx=".5"/><path d="M8.5 13h.01M12 13h.01M15.5 13h.01M8.5 16.5h.01M12 16.5h.01M15.5 16.5h.01"/>)"},
      {"archive", R"(<rect x="3" y="4" width="18" height="5" rx="1"/><path d="M4.5 9v10.5h15V9M10 13h4"/>)"},
      {"card", R"(<rect x="2.5" y="5" width="19" height="14" rx="2"/><path d="M2.5 9.5h19M6 15h4"/>)"},
      {"calendar_cross", R"(<rect x="3.5" y="5" width="17" height="15.5" rx="1.5"/><path d="M3.5 10h17M8 3v4M16 3v4M9.5 13l5 5M14.5 13l-5 5"/>)"},
      {"warning", R"(<path d="M12 3.5 21.5 20h-19z"/><path d="M12 10v4.5M12 17.3h.01"/>)"},
      {"exchange", R"(<path d="M4 8h14M14.5 4.5 18 8l-3.5 3.5M20 16H6M9.5 12.5 6 16l3.5 3.5"/>)"},
      {"calendar", R"(<rect x="3.5" y="5" width="17" height="15.5" rx="1.5"/><path d="M3.5 10h17M8 3v4M16 3v4M7.5 13.5h1M11.5 13.5h1M15.5 13.5h1M7.5 17h1M11.5 17h1"/>)"},
      {"repeat", R"(<path d="M4.5 11a7.5 7.5 0 0 1 13.1-4.6L19.5 8.5M19.5 13a7.5 7.5 0 0 1-13.1 4.6L4.5 15.5"/><path d="M19.5 4v4.5H15M4.5 20v-4.5H9"/>)"},
      {"checklist", R"(<rect x="4" y="3.5" width="16" height="17" rx="1.5"/><path d="M7.5 8.5l1.3 1.3 2.2-2.3M13 9h4M7.5 14.5l1.3 1.3 2.2-2.3M13 15h4"/>)"},
      {"people", R"(<circle cx="9" cy="8" r="3.2"/><path d="M3 20c0-3.6 2.7-6 6-6s6 2.4 6 6"/><circle cx="16.5" cy="8.5" r="2.6"/><path d="M16.5 14c2.8 0 4.5 2.2 4.5 5.5"/>)"},
      {"cube", R"(<path d="M12 3 20.5 7.5v9L12 21l-8.5-4.5v-9z"/><path d="M3.5 7.5 12 12l8.5-4.5M12 12v9"/>)"},
      {"truck", R"(<path d="M2.5 6h11.5v10H2.5zM14 9.5h4l3.5 3.5v3H14"/><circle cx="6.5" cy="17.5" r="1.8"/><circle cx="17.5" cy="17.5" r="1.8"/>)"},
      {"chart", R"(<path d="M3.5 20.5h17"/><rect x="5" y="11" width="3.2" height="7.5" rx=".6"/><rect x="10.4" y="6" width="3.2" height="12.5" rx=".6"/><rect x="15.8" y="13.5" width="3.2" height="5" rx=".6"/>)"},
  };
  return map;
}

// Our own picture of the hub's heading: a rounded square holding four tiles.
QPixmap servicesPicture(qreal ratio) {
  // The pixmap holds 50 * ratio real pixels a side, 100 for a ratio of 2. Setting the ratio before
  // the painter opens lets the drawing below stay in 50 by 50 logical units.
  QPixmap pixmap(QSize(50, 50) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  // A new pixmap has undefined content, so the corners outside the rounded square need clearing.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient fill(0, 0, 50, 50);
  fill.setColorAt(0, QColor(0x27, 0x84, 0x68));
  fill.setColorAt(1, QColor(0x2F, 0x7E, 0xB3));
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(QRectF(0, 0, 50, 50), 13, 13);
  const QColor tiles[] = {QColor(255, 255, 255, 240), QColor(255, 255, 255, 170), QColor(255, 255, 255, 170),
                          QColor(255, 255, 255, 240)};
  // i % 2 is the column and i / 2 the row, 14 px apart for 12 px squares. The last one, i = 3,
  // runs from 26 to 38, which leaves the same 12 px margin as on the left and top. The stronger
  // alpha falls on the diagonal, i = 0 and 3.
  for (int i = 0; i < 4; ++i) {
    painter.setBrush(tiles[i]);
    painter.drawRoundedRect(QRectF(12 + (i % 2) * 14, 12 + (i / 2) * 14, 12, 12), 3.5, 3.5);
  }
  return pixmap;
}

// Sizes in pixels, not points, keep the texts in step with the pixel constants of the tile layout.
QFont pixelFont(const QFont& base, int px, bool bold) {
  QFont font = base;
  font.setPixelSize(px);
  font.setBold(bold);
  return font;
}

// The grid: tiles placed in rows of equal columns, 9 px apart; its height
// follows the rows its width gives.
class TileGrid : public QWidget {
 public:
  explicit TileGrid(QWidget* parent) : QWidget(parent) {
    setObjectName("servicesGrid");
    // The vertical policy is fixed because place() decides the height; the parent layout must not
    // stretch the grid.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  // Filled by WindowsServices after the tiles exist. The list does not own them; as children of
  // the grid they are deleted with it.
  QList<ServiceTile*> tiles;
  int columnsNow() const { return windows_services::columns(width()); }
  // Computes without moving anything, so it can answer for a width the grid does not have. Seven
  // tiles at 900 px make rows starting at 0 and 4; with both at the minimum the height is 72 + 9 +
  // 72 = 153. Without tiles it is 0.
  int heightAt(int width) const {
    const int n = windows_services::columns(width);
    const int w = windows_services::tileWidth(width);
    int total = 0;
    for (int start = 0; start < tiles.size(); start += n) {
      if (start > 0) total += windows_services::kGap;
      total += rowHeight(start, n, w);
    }
    return total;
  }
  QSize sizeHint() const override { return QSize(600, heightAt(600)); }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    place();
  }

 private:
  // The tallest tile sets the height of its row, so neighbours line up. The upper bound is cut to
  // the list's size because the last row may be incomplete.
  int rowHeight(int start, int n, int w) const {
    int h = windows_services::kTileMinHeight;
    for (int i = start; i < std::min<int>(start + n, tiles.size()); ++i) h = std::max(h, tiles[i]->heightFor(w));
    return h;
  }
  // Must use the same columns, tile width and row heights as heightAt, or the tiles would not fill
  // the height fixed at the end.
  void place() {
    const int n = columnsNow();
    const int w = windows_services::tileWidth(width());
    int y = 0;
    for (int start = 0; start < tiles.size(); start += n) {
      const int h = rowHeight(start, n, w);
      for (int i = start; i < std::min<int>(start + n, tiles.size()); ++i) {
        tiles[i]->setGeometry((i - start) * (w + windows_services::kGap), y, w, h);
      }
      y += h + windows_services::kGap;
    }
    // y can't serve here, as it ends with one gap too many after the last row.
    const int wanted = heightAt(width());
    // Changing the height brings another resize event and so another place(). The width is the
    // same then, the wanted height equals the current one, and the test ends the cycle.
    if (height() != wanted) setFixedHeight(wanted);
  }
};

// The panel around the grid: its badge shows only when it is wide enough.
class OperationsPanel : public QFrame {
 public:
  explicit OperationsPanel(QWidget* parent) : QFrame(parent) { setObjectName("servicesPanel"); }
  QLabel* badge = nullptr;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QFrame::resizeEvent(event);
    // The comparison is strict: hidden at 650 px, shown at 651. The pointer is null until the
    // constructor of WindowsServices sets it, hence the test.
    if (badge) badge->setVisible(width() > windows_services::kBadgeWidth);
  }
};

}  // namespace

// ----- ServiceTile --------------------------------------------------------

ServiceTile::ServiceTile(QString label, QString title, QString subtitle, QColor accent, QString icon, QWidget* parent)
    : QAbstractButton(parent),
      label_(std::move(label)),
      title_(std::move(title)),
      subtitle_(std::move(subtitle)),
      icon_(std::move(icon)),
      accent_(accent) {
  // Reads the members, since the parameters of the same meaning have been moved from by now.
  setObjectName("service-" + label_);
  setText(title_);
  setAccessibleName(title_);
  setAccessibleDescription(subtitle_);
  setToolTip(subtitle_);
  setCursor(Qt::PointingHandCursor);
  // Takes focus by Tab as well as by click; paintEvent marks it with a thicker, accented border.
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
}

// The text gets the width less three paddings and the square: 220 - 36 - 42 = 142 px, never under
// 20. The height is two paddings, both wrapped texts and 2 px between them; texts of 34 and 24 px
// give 24 + 34 + 2 + 24 = 84, above the minimum of 72. Fonts, text width and the 2 px must stay
// equal to those in paintEvent, or the texts would be cut or off centre.
int ServiceTile::heightFor(int width) const {
  const int textWidth = std::max(20, width - 3 * kTilePadding - kSquare);
  const QFontMetrics titleMetrics(pixelFont(font(), 14, true));
  const QFontMetrics subtitleMetrics(pixelFont(font(), 10, false));
  const int titleHeight = titleMetrics.boundingRect(0, 0, textWidth, 1000, Qt::TextWordWrap, title_).height();
  const int subtitleHeight = subtitleMetrics.boundingRect(0, 0, textWidth, 1000, Qt::TextWordWrap, subtitle_).height();
  return std::max(windows_services::kTileMinHeight, 2 * kTilePadding + titleHeight + 2 + subtitleHeight);
}

QSize ServiceTile::sizeHint() const { return QSize(220, heightFor(220)); }

// Keeps the accent and lowers only its alpha, so the tile's fill shows through, hover tint
// included. The dark theme takes a stronger share to stay visible.
QColor ServiceTile::squareColour() const {
  QColor c = accent_;
  c.setAlphaF(WindowsThemeController::instance().dark() ? 0.22 : 0.12);
  return c;
}

void ServiceTile::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  // The fill depends on underMouse(), so entering needs a repaint, and so does leaving.
  update();
}

void ServiceTile::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  update();
}

void ServiceTile::paintEvent(QPaintEvent*) {
  const Ink colours = ink();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // isDown() keeps the highlight while the button is pressed from the keyboard, when the pointer
  // may be elsewhere.
  const bool hover = underMouse() || isDown();
  // The half pixel inset centres a 1 px pen inside the widget; on the bare edge, half of the line
  // would be clipped.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QColor fill = hover ? mixed(colours.tile, accent_, colours.dark ? 0.16 : 0.07) : colours.tile;
  QColor border = hover || hasFocus() ? mixed(colours.line, accent_, 0.55) : colours.line;
  painter.setPen(QPen(border, hasFocus() ? 1.6 : 1.0));
  painter.setBrush(fill);
  painter.drawRoundedRect(box, 10, 10);

  // Centred on the real height, which can exceed heightFor when a neighbour makes the row taller.
  // At 72 px the square starts at (72 - 42) / 2 = 15.
  const QRectF square(kTilePadding, (height() - kSquare) / 2.0, kSquare, kSquare);
  painter.setPen(Qt::NoPen);
  painter.setBrush(squareColour());
  painter.drawRoundedRect(square, 10, 10);
  const QColor glyph = windows_services::glyphColour(accent_, colours.dark);
  // Rendered for the screen's pixel ratio at each paint, so the glyph stays sharp when the window
  // moves to another screen.
  const QPixmap picture =
      shell_icons::drawnIcon(glyphs().value(icon_), glyph, kGlyph).pixmap(QSize(kGlyph, kGlyph), devicePixelRatioF());
  painter.drawPixmap(QPointF(square.center().x() - kGlyph / 2.0, square.center().y() - kGlyph / 2.0), picture);

  // 24 + 42 = 66, and with the right padding the text loses 78 px in all, the same as in
  // heightFor.
  const int left = kTilePadding * 2 + kSquare;
  const int textWidth = std::max(20, width() - left - kTilePadding);
  const QFont titleFont = pixelFont(font(), 14, true);
  const QFont subtitleFont = pixelFont(font(), 10, false);
  const QRect titleRect =
      QFontMetrics(titleFont).boundingRect(0, 0, textWidth, 1000, Qt::TextWordWrap, title_);
  const QRect subtitleRect =
      QFontMetrics(subtitleFont).boundingRect(0, 0, textWidth, 1000, Qt::TextWordWrap, subtitle_);
  const int block = titleRect.height() + 2 + subtitleRect.height();
  // Title and subtitle are centred as one block, so spare row height is split above and below
  // them.
  int y = (height() - block) / 2;
  painter.setFont(titleFont);
  painter.setPen(colours.text);
  painter.drawText(QRect(left, y, textWidth, titleRect.height()), Qt::TextWordWrap | Qt::AlignLeft, title_);
  y += titleRect.height() + 2;
  painter.setFont(subtitleFont);
  painter.setPen(colours.muted);
  painter.drawText(QRect(left, y, textWidth, subtitleRect.height()), Qt::TextWordWrap | Qt::AlignLeft, subtitle_);
}

// ----- WindowsServices ----------------------------------------------------

WindowsServices::WindowsServices(Filter filter, Router router, QWidget* parent)
    : QWidget(parent), filter_(std::move(filter)), router_(std::move(router)) {
  setObjectName("windowsServices");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName("servicesScroll");
  // Makes the content follow the viewport's width, which is what drives the column count; with the
  // horizontal bar off, the page can only scroll vertically.
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(scroll_);

  // Has no parent until setWidget() at the end hands it to the scroll area, which then owns it.
  content_ = new QWidget;
  content_->setObjectName("servicesContent");
  auto* centring = new QHBoxLayout(content_);
  centring->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  centring->setSpacing(0);
  auto* column = new QWidget(content_);
  column->setObjectName("servicesColumn");
  column->setMaximumWidth(windows_services::kMaxWidth);
  column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // The column, with stretch 1, takes the width first, up to kMaxWidth; the two zero stretches
  // then share what remains and centre it. With 1940 px inside the margins, the column gets 1740
  // and each side 100.
  centring->addStretch(0);
  centring->addWidget(column, 1);
  centring->addStretch(0);
  auto* rows = new QVBoxLayout(column);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);

  // Makes a label and also enters it in texts_ with its role in the "ink" property. paintColours
  // finds labels only through that list, so a label created otherwise would not follow the theme.
  auto text = [this](const QString& value, const char* name, int px, bool bold, const char* role, QWidget* parent) {
    auto* label = new QLabel(value, parent);
    label->setObjectName(name);
    label->setFont(pixelFont(label->font(), px, bold));
    label->setProperty("ink", role);
    texts_ << label;
    return label;
  };

  QLabel* banner = text("TAVRINO SHOP · GESTION QUOTIDIENNE", "servicesBanner", 11, true, "banner", column);
  // Starts from the font that text() has just set, so adding the letter spacing keeps its size and
  // weight.
  QFont bannerFont = banner->font();
  bannerFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
  banner->setFont(bannerFont);
  rows->addWidget(banner);
  rows->addSpacing(10);

  auto* heading = new QHBoxLayout;
  heading->setSpacing(14);
  auto* picture = new QLabel(column);
  picture->setObjectName("servicesPicture");
  picture->setFixedSize(50, 50);
  picture->setPixmap(servicesPicture(2.0));
  heading->addWidget(picture);
  heading->addWidget(text("Services", "servicesHeading", 30, true, "text", column), 1);
  rows->addLayout(heading);
  rows->addSpacing(8);
  QLabel* intro = text("Encaissez vos ventes, gérez les caisses et retrouvez tous vos outils au même endroit.",
                       "servicesIntro", 14, false, "muted", column);
  intro->setWordWrap(true);
  rows->addWidget(intro);
  rows->addSpacing(20);

  // The typed pointer is kept locally because panel_ is a plain QFrame and has no badge member.
  auto* panel = new OperationsPanel(column);
  panel_ = panel;
  auto* inside = new QVBoxLayout(panel);
  inside->setContentsMargins(kPanelPadding, kPanelPadding, kPanelPadding, kPanelPadding);
  inside->setSpacing(0);
  auto* head = new QHBoxLayout;
  head->setSpacing(12);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(3);
  titles->addWidget(text("Opérations", "servicesPanelTitle", 17, true, "text", panel));
  QLabel* line = text("Sélectionnez un outil pour ouvrir votre espace de travail.", "servicesPanelLine", 13, false,
                      "muted", panel);
  line->setWordWrap(true);
  titles->addWidget(line);
  head->addLayout(titles, 1);
  badge_ = text("▦ TABLEAU DE BORD", "servicesBadge", 11, true, "badge", panel);
  badge_->setAlignment(Qt::AlignCenter);
  panel->badge = badge_;
  head->addWidget(badge_, 0, Qt::AlignTop);
  inside->addLayout(head);
  inside->addSpacing(14);
  auto* divider = new QFrame(panel);
  divider->setObjectName("servicesDivider");
  divider->setFixedHeight(1);
  inside->addWidget(divider);
  inside->addSpacing(14);

  auto* grid = new TileGrid(panel);
  grid_ = grid;
  for (const services_page::Tile& t : services_page::tiles()) {
    const QString label = QString::fromUtf8(t.label);
    // An empty filter shows the whole table. The filter is asked once for each tile, here, so a
    // later change in its answers does not alter a hub already built.
    if (filter_ && !filter_(label)) continue;
    auto* tile = new ServiceTile(label, QString::fromUtf8(t.title), QString::fromUtf8(t.subtitle),
                                 QColor(QString::fromLatin1(t.colour)), QString::fromLatin1(t.icon), grid);
    // The label is captured by value because the loop variable is gone when the click comes.
    // Without a router the click does nothing.
    connect(tile, &QAbstractButton::clicked, this, [this, label] {
      if (router_) router_(label);
    });
    tiles_ << tile;
  }
  // The grid gets its own copy of the list, so it has to be assigned after the loop has filled
  // tiles_.
  grid->tiles = tiles_;
  inside->addWidget(grid);
  rows->addWidget(panel);
  // Takes the spare height, which keeps the panel at the top of a tall window.
  rows->addStretch(1);
  // QScrollArea needs the content's layout to be in place before this call.
  scroll_->setWidget(content_);

  // Has to come after the widgets are built, as it uses the content, the scroll area and the panel
  // without testing them.
  paintColours();
  connect(&WindowsThemeController::instance(), &WindowsThemeController::modeChanged, this, [this] { paintColours(); });
}

// Returns null when the label is unknown or its tile was filtered out, so callers must test the
// result.
ServiceTile* WindowsServices::tile(const QString& label) const {
  for (ServiceTile* t : tiles_) {
    if (t->label() == label) return t;
  }
  return nullptr;
}

// The cast holds because the constructor stores nothing but a TileGrid in grid_.
int WindowsServices::columnCount() const { return static_cast<TileGrid*>(grid_)->columnsNow(); }

void WindowsServices::paintColours() {
  const Ink c = ink();
  content_->setStyleSheet(QString("QWidget#servicesContent{background:%1;}").arg(rgb(c.page)));
  // A rule without a selector also reaches the child widgets, which is why the labels and the grid
  // are given transparent backgrounds of their own.
  scroll_->viewport()->setStyleSheet(QString("background:%1;").arg(rgb(c.page)));
  // The selectors name single objects, so the panel's border and radius do not spread to the
  // labels, which are QFrames too.
  panel_->setStyleSheet(QString("QFrame#servicesPanel{background:%1;border:1px solid %2;border-radius:14px;}"
                                "QFrame#servicesDivider{background:%2;border:none;}"
                                "QWidget#servicesGrid{background:transparent;}")
                            .arg(rgb(c.panel), rgb(c.line)));
  // Works on a copy, so that c.banner stays opaque for the badge's text.
  QColor badgeFill = c.banner;
  badgeFill.setAlphaF(c.dark ? 0.22 : 0.10);
  for (QLabel* label : texts_) {
    const QString role = label->property("ink").toString();
    // Any role other than "muted" and "text" takes the banner colour, which covers both "banner"
    // and "badge".
    const QColor colour = role == "muted" ? c.muted : role == "text" ? c.text : c.banner;
    QString css = QString("color:%1;background:transparent;border:none;").arg(rgb(colour));
    if (role == "badge") {
      css = QString("color:%1;background:rgba(%2,%3,%4,%5);border-radius:10px;padding:4px 10px;")
                .arg(rgb(c.banner))
                .arg(badgeFill.red())
                .arg(badgeFill.green())
                .arg(badgeFill.blue())
                .arg(badgeFill.alphaF());
    }
    label->setStyleSheet(css);
  }
  // Tiles have no style sheet here; they read the palette while painting, so a repaint is enough.
  for (ServiceTile* t : tiles_) t->update();
}
