/*
 * Builds and paints the parts of the sign-in form and the picture beside it, drawing from QPainter
 * calls and SVG text. LoginField derives the trailing button's box and the text margins from one
 * icon size and one inset, so its setters and its resize handler end in place(). StoryPicture
 * measures from the shorter side of the widget both when it paints and when it places the cards,
 * which keeps the cards aligned with the tiles under them.
 */
#include "app/shell/windows_login_widgets.h"

#include <algorithm>

#include <QAction>
#include <QFrame>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSvgRenderer>
#include <QToolButton>

#include "app/ui/desktop_ui.h"
#include "app/shell/windows_login_view.h"
#include "app/ui/windows_theme_controller.h"

using desktop_ui::Icon;

namespace windows_login_widgets {

namespace {
const mobile_theme::Theme& theme() { return WindowsThemeController::instance().theme(); }
}  // namespace

// The ring has its centre at (12, 12) and radius 8; with a stroke of 4 it reaches from 2 to 22 in
// the 24-unit box, so nothing is cut at the edges. The path ends meet, so a changed end point must
// be changed in the neighbouring arc too.
QByteArray googleSvg() {
  // The four-colour "G": arcs of one ring and the blue bar.
  return QByteArrayLiteral(
      "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' fill='none' stroke-width='4'>"
      "<path d='M5.07 8A8 8 0 0 1 18.13 6.86' stroke='#EA4335'/>"
      "<path d='M5.07 16A8 8 0 0 1 5.07 8' stroke='#FBBC05'/>"
      "<path d='M17.66 17.66A8 8 0 0 1 5.07 16' stroke='#34A853'/>"
      "<path d='M20 12A8 8 0 0 1 17.66 17.66M12 12h8' stroke='#4285F4'/>"
      "</svg>");
}

// Paints the icon on a wider transparent canvas, once per pixel ratio and mode, so sharp and
// disabled variants both carry the gap. With side 18 and gap 8 the canvas is 26 x 18 pixels at
// ratio 1 and 52 x 36 at ratio 2.
QIcon withGap(const QIcon& icon, int side, int gap, bool gapBefore) {
  QIcon out;
  for (qreal ratio : {1.0, 2.0}) {
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
      QPixmap canvas(QSize(side + gap, side) * ratio);
      canvas.fill(Qt::transparent);
      // Set before the painter opens: from here on the painter counts in logical pixels, so the
      // same rectangle below fits both ratios.
      canvas.setDevicePixelRatio(ratio);
      QPainter painter(&canvas);
      icon.paint(&painter, QRect(gapBefore ? gap : 0, 0, side, side), Qt::AlignCenter, mode);
      painter.end();
      out.addPixmap(canvas, mode);
    }
  }
  return out;
}

QPushButton* linkButton(const QString& name, QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setObjectName(name);
  button->setProperty("loginLink", true);
  button->setCursor(Qt::PointingHandCursor);
  button->setFlat(true);
  return button;
}

// ---- Spinner ----------------------------------------------------------------

Spinner::Spinner(QWidget* parent) : QWidget(parent) {
  setFixedSize(22, 22);
  // Mouse events pass through to the widget underneath, so the spinner does not block it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  timer_.setInterval(16);
  connect(&timer_, &QTimer::timeout, this, [this] {
    // 8 degrees every 16 ms makes a full turn in 45 ticks, about 0.7 seconds.
    angle_ = (angle_ + 8) % 360;
    update();
  });
}

// The timer runs only between show and hide, so a hidden spinner costs no wake-ups.
void Spinner::showEvent(QShowEvent*) { timer_.start(); }

void Spinner::hideEvent(QHideEvent*) { timer_.stop(); }

void Spinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(Qt::white, 2.5);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  // Qt counts arc angles in sixteenths of a degree, anticlockwise. The negated start angle
  // therefore turns the arc clockwise, and the span of 270 degrees leaves a quarter open. The
  // inset of 2 leaves room for half of the 2.5 pen.
  p.drawArc(QRectF(2, 2, width() - 4, height() - 4), -angle_ * 16, 270 * 16);
}

// ---- LoginField -------------------------------------------------------------

void LoginField::setLeadingIcon(const QIcon& icon) {
  leading_ = icon;
  place();
  update();
}

void LoginField::setTrailingAction(QAction* action, const QString& name) {
  button_ = new QToolButton(this);
  button_->setObjectName(name);
  button_->setDefaultAction(action);
  button_->setAutoRaise(true);
  // Without focus the button stays out of the Tab order, and a click on it leaves the keyboard in
  // the text field.
  button_->setFocusPolicy(Qt::NoFocus);
  button_->setCursor(Qt::PointingHandCursor);
  place();
}

void LoginField::setIconMetrics(int icon, int inset) {
  icon_ = icon;
  inset_ = inset;
  place();
  update();
}

void LoginField::paintEvent(QPaintEvent* event) {
  // The base class paints the frame, background and text first; the icon goes on top, in the room
  // that place() has kept free with the left text margin.
  QLineEdit::paintEvent(event);
  if (leading_.isNull()) return;
  QPainter painter(this);
  leading_.paint(&painter, leadingIconRect(), Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

void LoginField::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  place();
}

// Recomputes the button's box and the text margins from the current size. With icon 18 and inset
// 12 and both parts present, the left margin is 18 + 9 = 27, the button is 30 square with its left
// edge at width - 36, and the right margin is 30 + 6 + 4 - 12 = 28.
void LoginField::place() {
  const int gapAfterIcon = std::max(6, icon_ / 2);
  int right = 0;
  if (button_) {
    const int side = icon_ + 12;
    button_->setIconSize(QSize(icon_, icon_));
    button_->setFixedSize(side, side);
    button_->move(width() - side - 6, (height() - side) / 2);
    // The text stops short of the button (the padding already keeps `inset_`).
    right = std::max(0, side + 6 + 4 - inset_);
  }
  setTextMargins(leading_.isNull() ? 0 : icon_ + gapAfterIcon, 0, right, 0);
}

// ---- StoryPicture -----------------------------------------------------------

void StoryPicture::paintEvent(QPaintEvent*) {
  const mobile_theme::Theme& t = theme();
  const bool dark = t.scheme.dark;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = std::min(width(), height());
  const QRectF square(0, 0, s, s);
  QPainterPath clip;
  clip.addRoundedRect(square, 32, 32);
  p.setClipPath(clip);
  QLinearGradient back(0, 0, s, s);
  back.setColorAt(0, dark ? QColor(0x1B3352) : QColor(0xDCEBFB));
  back.setColorAt(1, dark ? QColor(0x113B45) : QColor(0xCFEFEA));
  p.fillRect(square, back);

  // Four trade tiles: shop, clinic, lottery, stock.
  const qreal gap = s * 0.04, tile = (s - 3 * gap) / 2;
  const Icon icons[4] = {Icon::Building, Icon::Calendar, Icon::Ticket, Icon::Inventory};
  const QColor tints[4] = {QColor(0x0867B7), kTeal, QColor(0xE8891C), QColor(0x5B5BD6)};
  for (int i = 0; i < 4; ++i) {
    // The index runs row by row: i % 2 is the column and i / 2 the row.
    const QRectF r(gap + (i % 2) * (tile + gap), gap + (i / 2) * (tile + gap), tile, tile);
    QColor fill = dark ? QColor(0x202B3B) : QColor(Qt::white);
    fill.setAlphaF(dark ? 0.72f : 0.78f);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, 24, 24);
    QColor halo = tints[i];
    halo.setAlphaF(0.14f);
    p.setBrush(halo);
    const qreal d = tile * 0.5;
    p.drawEllipse(QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
    QColor ink = tints[i];
    if (dark) ink = ink.lighter(150);
    QSvgRenderer renderer(desktop_ui::iconSvg(icons[i], ink));
    const qreal is = tile * 0.3;
    renderer.render(&p, QRectF(r.center().x() - is / 2, r.center().y() - is / 2, is, is));
  }

  // The logo in its round badge at the centre.
  const qreal badge = s * 0.2;
  const QPointF c = square.center();
  p.setBrush(dark ? QColor(0x202B3B) : QColor(Qt::white));
  p.setPen(QPen(dark ? QColor(0x40556C) : QColor(0xCFE2F1), 2));
  p.drawEllipse(c, badge / 2, badge / 2);
  const QSize logo(int(badge * 0.42), int(badge * 0.52));
  p.drawPixmap(QPointF(c.x() - logo.width() / 2.0, c.y() - logo.height() / 2.0),
               windows_login_view::productLogo(logo, devicePixelRatioF()));
}

// A spot gives the card's top-left corner as a fraction of the square, or its top-right corner
// when x is above 0.5. For s = 400 the second spot puts the right edge at 380, so a card 120 wide
// starts at 260.
void StoryPicture::placeCards() {
  const qreal s = std::min(width(), height());
  // Top-left, right above the middle, bottom-left, bottom-right: clear of the
  // badge at the centre also when the square is small.
  const QPointF spots[4] = {{0.05, 0.07}, {0.95, 0.385}, {0.05, 0.60}, {0.95, 0.86}};
  for (int i = 0; i < cards.size() && i < 4; ++i) {
    QFrame* card = cards[i];
    // Must come first: the right alignment and the bottom limit below use the card's new width and
    // height.
    card->adjustSize();
    qreal x = spots[i].x() * s, y = spots[i].y() * s;
    if (spots[i].x() > 0.5) x -= card->width();
    // Keeps 8 pixels under the card. For s = 400 the last spot asks for y = 344, but a card 60
    // high is raised to 332.
    card->move(int(x), int(std::min(y, s - card->height() - 8)));
  }
}

}  // namespace windows_login_widgets
