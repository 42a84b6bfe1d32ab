#include "app/shell/windows_login_view.h"

#include <algorithm>
#include <cmath>

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSpacerItem>
#include <QSvgRenderer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/desktop_ui.h"
#include "app/ui/windows_desktop_style.h"
#include "app/ui/windows_theme_controller.h"

using desktop_ui::Icon;
using mobile_theme::css;

namespace windows_login_view {

QUrl servicePageUrl(const QUrl& endpoint, const QString& path) {
  QString page = path;
  while (page.startsWith(QLatin1Char('/'))) page.remove(0, 1);
  QUrl url;
  url.setScheme(endpoint.scheme());
  url.setHost(endpoint.host());
  url.setPort(endpoint.port());
  url.setPath(QLatin1Char('/') + page);
  return url;
}

QPixmap productLogo(QSize size, qreal ratio) {
  QPixmap pixmap(size * ratio);
  pixmap.fill(Qt::transparent);
  pixmap.setDevicePixelRatio(ratio);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal w = size.width(), h = size.height();
  // A shopping bag: handle, rounded body in the brand blues, a white "T".
  QPen handle(QColor(0x0866FF), std::max(1.5, w * 0.09));
  handle.setCapStyle(Qt::RoundCap);
  p.setPen(handle);
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(w * 0.28, h * 0.04, w * 0.44, h * 0.34), 0, 180 * 16);
  QLinearGradient body(0, h * 0.2, w, h);
  body.setColorAt(0, QColor(0x009FFF));
  body.setColorAt(1, QColor(0x0866FF));
  p.setPen(Qt::NoPen);
  p.setBrush(body);
  p.drawRoundedRect(QRectF(w * 0.06, h * 0.22, w * 0.88, h * 0.74), w * 0.2, w * 0.2);
  p.setBrush(Qt::white);
  const qreal bar = w * 0.14;
  p.drawRoundedRect(QRectF(w * 0.26, h * 0.38, w * 0.48, bar), bar / 2, bar / 2);
  p.drawRoundedRect(QRectF(w * 0.5 - bar / 2, h * 0.38, bar, h * 0.44), bar / 2, bar / 2);
  return pixmap;
}

}  // namespace windows_login_view

namespace {

const QColor kTeal(0x00AD9C);
constexpr int kShadowRoom = 28;
const QColor kError(0xB3261E);

const mobile_theme::Theme& theme() { return WindowsThemeController::instance().theme(); }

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

QIcon svgIcon(const QByteArray& svg, int size) { return desktop_ui::svgIcon(svg, size); }

// `icon` at `side` px with `gap` px of empty room before or after it: the
// room that a push button leaves between its icon and its text is too tight.
QIcon withGap(const QIcon& icon, int side, int gap, bool gapBefore) {
  QIcon out;
  for (qreal ratio : {1.0, 2.0}) {
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
      QPixmap canvas(QSize(side + gap, side) * ratio);
      canvas.fill(Qt::transparent);
      canvas.setDevicePixelRatio(ratio);
      QPainter painter(&canvas);
      icon.paint(&painter, QRect(gapBefore ? gap : 0, 0, side, side), Qt::AlignCenter, mode);
      painter.end();
      out.addPixmap(canvas, mode);
    }
  }
  return out;
}

// The small turning arc that stands for the sign-in text while busy.
class Spinner : public QWidget {
 public:
  explicit Spinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(22, 22);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_.setInterval(16);
    connect(&timer_, &QTimer::timeout, this, [this] {
      angle_ = (angle_ + 8) % 360;
      update();
    });
  }

 protected:
  void showEvent(QShowEvent*) override { timer_.start(); }
  void hideEvent(QHideEvent*) override { timer_.stop(); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(Qt::white, 2.5);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.drawArc(QRectF(2, 2, width() - 4, height() - 4), -angle_ * 16, 270 * 16);
  }

 private:
  QTimer timer_;
  int angle_ = 0;
};

// A text field with its icon painted before the text and an optional button
// at its end, both centred on the field's height whatever the height becomes
// (the card's height changes with compactness and scale).
class LoginField : public QLineEdit {
 public:
  explicit LoginField(QWidget* parent) : QLineEdit(parent) {}

  void setLeadingIcon(const QIcon& icon) {
    leading_ = icon;
    place();
    update();
  }
  // The button at the end runs `action` and follows its icon, tooltip and state.
  void setTrailingAction(QAction* action, const QString& name) {
    button_ = new QToolButton(this);
    button_->setObjectName(name);
    button_->setDefaultAction(action);
    button_->setAutoRaise(true);
    button_->setFocusPolicy(Qt::NoFocus);
    button_->setCursor(Qt::PointingHandCursor);
    place();
  }
  // `icon`: the icons' side; `inset`: the distance of the leading icon from the
  // left edge (the field's horizontal padding).
  void setIconMetrics(int icon, int inset) {
    icon_ = icon;
    inset_ = inset;
    place();
    update();
  }
  QRect leadingIconRect() const { return QRect(inset_, (height() - icon_) / 2, icon_, icon_); }
  QToolButton* trailingButton() const { return button_; }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QLineEdit::paintEvent(event);
    if (leading_.isNull()) return;
    QPainter painter(this);
    leading_.paint(&painter, leadingIconRect(), Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
  }
  void resizeEvent(QResizeEvent* event) override {
    QLineEdit::resizeEvent(event);
    place();
  }

 private:
  void place() {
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

  QIcon leading_;
  QToolButton* button_ = nullptr;
  int icon_ = 18;
  int inset_ = 12;
};

// The square picture of the story panel: the trades collage, the logo in a
// round badge and the four small cards over it.
class StoryPicture : public QWidget {
 public:
  explicit StoryPicture(QWidget* parent) : QWidget(parent) {}
  QList<QFrame*> cards;

 protected:
  void resizeEvent(QResizeEvent*) override { placeCards(); }
  void paintEvent(QPaintEvent*) override {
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

 public:
  // Sizes the cards to their texts and spreads them over the square; run
  // again whenever their texts or their type change.
  void placeCards() {
    const qreal s = std::min(width(), height());
    // Top-left, right above the middle, bottom-left, bottom-right: clear of the
    // badge at the centre also when the square is small.
    const QPointF spots[4] = {{0.05, 0.07}, {0.95, 0.385}, {0.05, 0.60}, {0.95, 0.86}};
    for (int i = 0; i < cards.size() && i < 4; ++i) {
      QFrame* card = cards[i];
      card->adjustSize();
      qreal x = spots[i].x() * s, y = spots[i].y() * s;
      if (spots[i].x() > 0.5) x -= card->width();
      card->move(int(x), int(std::min(y, s - card->height() - 8)));
    }
  }
};

QPushButton* linkButton(const QString& name, QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setObjectName(name);
  button->setProperty("loginLink", true);
  button->setCursor(Qt::PointingHandCursor);
  button->setFlat(true);
  return button;
}

}  // namespace

WindowsLoginView::WindowsLoginView(QWidget* parent) : QWidget(parent), state_(new WindowsLoginState(this)) {
  setObjectName(QStringLiteral("loginView"));
  build();
  connect(state_, &WindowsLoginState::changed, this, &WindowsLoginView::refresh);
  connect(state_, &WindowsLoginState::languageChanged, this, &WindowsLoginView::retranslate);
  connect(&WindowsThemeController::instance(), &WindowsThemeController::modeChanged, this, [this] {
    restyle();
    update();
  });
  retranslate();
  restyle();
  refresh();
  relayout();
  // The store may answer at once; on the next turn the owner has given the
  // screen its fields and listens to emailEdited, so the address reaches it.
  QTimer::singleShot(0, this, [this] { loadEmail(); });
}

WindowsLoginView::~WindowsLoginView() = default;

void WindowsLoginView::loadEmail() { state_->loadEmail(); }

void WindowsLoginView::submit() { state_->submit(); }

void WindowsLoginView::build() {
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);

  // ----- Header row.
  auto* header = new QWidget(this);
  header->setObjectName(QStringLiteral("loginHeader"));
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(32, 14, 32, 6);
  headerRow->setSpacing(10);
  logo_ = new QLabel(header);
  logo_->setObjectName(QStringLiteral("loginLogo"));
  logo_->setFixedSize(32, 40);
  logo_->setPixmap(windows_login_view::productLogo(QSize(32, 40), devicePixelRatioF()));
  headerRow->addWidget(logo_);
  brand_ = new QLabel(QStringLiteral("TavrinoShop"), header);
  brand_->setObjectName(QStringLiteral("loginBrand"));
  headerRow->addWidget(brand_);
  headerRow->addStretch(1);
  themeButton_ = new WindowsThemeButton(header);
  headerRow->addWidget(themeButton_);
  const char* codes[3] = {"fr", "en", "es"};
  for (int i = 0; i < 3; ++i) {
    const QString code = QString::fromLatin1(codes[i]);
    auto* button = new QPushButton(code.toUpper(), header);
    button->setObjectName(QStringLiteral("language") + code.toUpper());
    button->setProperty("languageButton", true);
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &QPushButton::clicked, this, [this, code] { state_->setLanguage(code); });
    headerRow->addWidget(button);
    languageButtons_[i] = button;
  }
  page->addWidget(header);

  // ----- Centre, scrollable.
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("loginScroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->viewport()->setAutoFillBackground(false);
  scroll_->installEventFilter(this);
  // The viewport narrows when the vertical bar shows: the widths follow it.
  scroll_->viewport()->installEventFilter(this);
  content_ = new QWidget;
  content_->setObjectName(QStringLiteral("loginContent"));
  content_->setAutoFillBackground(false);
  auto* contentColumn = new QVBoxLayout(content_);
  contentColumn->setContentsMargins(24, 12, 24, 12);
  contentColumn->addStretch(1);
  row_ = new QWidget(content_);
  row_->setObjectName(QStringLiteral("loginRow"));
  row_->setMaximumWidth(1740);
  auto* row = new QHBoxLayout(row_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(56);
  contentColumn->addWidget(row_, 0, Qt::AlignHCenter);
  contentColumn->addStretch(1);

  // Story panel.
  story_ = new QWidget(row_);
  story_->setObjectName(QStringLiteral("storyPanel"));
  auto* storyColumn = new QVBoxLayout(story_);
  storyColumn->setContentsMargins(0, 0, 0, 0);
  storyColumn->setSpacing(14);
  auto* picture = new StoryPicture(story_);
  picture->setObjectName(QStringLiteral("storyPicture"));
  storyPicture_ = picture;
  const char* cardNames[4] = {"storyStock", "storyAppointment", "storyTicket", "storyGrowth"};
  const Icon cardIcons[4] = {Icon::Inventory, Icon::Calendar, Icon::Ticket, Icon::Building};
  for (int i = 0; i < 4; ++i) {
    auto* card = new QFrame(picture);
    card->setObjectName(i == 1 ? QStringLiteral("storyCardTeal") : QStringLiteral("storyCard"));
    auto* cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(12, 9, 14, 9);
    cardRow->setSpacing(9);
    auto* icon = new QLabel(card);
    icon->setObjectName(QStringLiteral("storyCardIcon"));
    icon->setProperty("iconKind", static_cast<int>(cardIcons[i]));
    icon->setFixedSize(20, 20);
    cardRow->addWidget(icon);
    auto* text = new QLabel(card);
    text->setObjectName(QString::fromLatin1(cardNames[i]));
    cardRow->addWidget(text);
    storyCards_[i] = text;
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(8, 40, 80, 40));
    card->setGraphicsEffect(shadow);
    picture->cards.append(card);
  }
  storyColumn->addWidget(picture, 0, Qt::AlignHCenter);
  headline_ = new QLabel(story_);
  headline_->setObjectName(QStringLiteral("storyHeadline"));
  headline_->setTextFormat(Qt::RichText);
  headline_->setAlignment(Qt::AlignHCenter);
  storyColumn->addWidget(headline_);
  trades_ = new QLabel(story_);
  trades_->setObjectName(QStringLiteral("storyTrades"));
  trades_->setAlignment(Qt::AlignHCenter);
  storyColumn->addWidget(trades_);
  row->addWidget(story_, 1, Qt::AlignVCenter);

  // Form card and what stands under it.
  cardColumn_ = new QWidget(row_);
  cardColumn_->setObjectName(QStringLiteral("loginCardColumn"));
  auto* cardColumn = new QVBoxLayout(cardColumn_);
  // Room for the card's shadow, which its column would otherwise cut (see relayout).
  cardColumn->setContentsMargins(kShadowRoom, 0, kShadowRoom, kShadowRoom);
  cardColumn->setSpacing(0);
  card_ = new QFrame(cardColumn_);
  card_->setObjectName(QStringLiteral("loginCard"));
  auto* shadow = new QGraphicsDropShadowEffect(card_);
  shadow->setBlurRadius(40);
  shadow->setOffset(0, 10);
  shadow->setColor(QColor(8, 40, 80, 30));
  card_->setGraphicsEffect(shadow);
  auto* form = new QVBoxLayout(card_);
  form->setSpacing(0);

  title_ = new QLabel(card_);
  title_->setObjectName(QStringLiteral("loginTitle"));
  title_->setAlignment(Qt::AlignHCenter);
  title_->setWordWrap(true);
  form->addWidget(title_);
  gap(form, 6, 4);
  subtitle_ = new QLabel(card_);
  subtitle_->setObjectName(QStringLiteral("loginSubtitle"));
  subtitle_->setAlignment(Qt::AlignHCenter);
  subtitle_->setWordWrap(true);
  form->addWidget(subtitle_);
  gap(form, 22, 14);

  google_ = new QPushButton(card_);
  google_->setObjectName(QStringLiteral("googleButton"));
  google_->setCursor(Qt::PointingHandCursor);
  connect(google_, &QPushButton::clicked, state_, &WindowsLoginState::requestGoogle);
  form->addWidget(google_);
  gap(form, 6, 4);
  googleNote_ = new QLabel(card_);
  googleNote_->setObjectName(QStringLiteral("googleNote"));
  googleNote_->setAlignment(Qt::AlignHCenter);
  form->addWidget(googleNote_);
  gap(form, 16, 10);

  auto* separatorRow = new QHBoxLayout;
  separatorRow_ = separatorRow;
  auto line = [this] {
    auto* l = new QFrame(card_);
    l->setObjectName(QStringLiteral("separatorLine"));
    l->setFixedHeight(1);
    l->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return l;
  };
  separatorRow->addWidget(line(), 1, Qt::AlignVCenter);
  separator_ = new QLabel(card_);
  separator_->setObjectName(QStringLiteral("separatorText"));
  separatorRow->addWidget(separator_);
  separatorRow->addWidget(line(), 1, Qt::AlignVCenter);
  form->addLayout(separatorRow);
  gap(form, 16, 10);

  emailLabel_ = new QLabel(card_);
  emailLabel_->setObjectName(QStringLiteral("emailLabel"));
  emailLabel_->setProperty("loginLabel", true);
  form->addWidget(emailLabel_);
  gap(form, 6, 4);
  email_ = new LoginField(card_);
  email_->setObjectName(QStringLiteral("emailField"));
  email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
  email_->setProperty("autofillHint", QStringLiteral("username"));
  emailLabel_->setBuddy(email_);
  connect(email_, &QLineEdit::textEdited, state_, &WindowsLoginState::editEmail);
  connect(email_, &QLineEdit::returnPressed, this, [this] { password_->setFocus(Qt::TabFocusReason); });
  form->addWidget(email_);
  gap(form, 14, 10);

  passwordLabel_ = new QLabel(card_);
  passwordLabel_->setObjectName(QStringLiteral("passwordLabel"));
  passwordLabel_->setProperty("loginLabel", true);
  form->addWidget(passwordLabel_);
  gap(form, 6, 4);
  password_ = new LoginField(card_);
  password_->setObjectName(QStringLiteral("passwordField"));
  password_->setPlaceholderText(QStringLiteral("••••••••"));
  password_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
  password_->setProperty("autofillHint", QStringLiteral("password"));
  passwordLabel_->setBuddy(password_);
  connect(password_, &QLineEdit::textEdited, state_, &WindowsLoginState::editPassword);
  connect(password_, &QLineEdit::returnPressed, this, &WindowsLoginView::submit);
  form->addWidget(password_);
  gap(form, 12, 8);

  auto* rememberRow = new QHBoxLayout;
  rememberBox_ = new QCheckBox(card_);
  rememberBox_->setObjectName(QStringLiteral("rememberBox"));
  rememberBox_->setCursor(Qt::PointingHandCursor);
  connect(rememberBox_, &QCheckBox::toggled, state_, [this](bool on) { state_->changeRemember(on); });
  rememberRow->addWidget(rememberBox_);
  rememberRow->addStretch(1);
  forgotten_ = linkButton(QStringLiteral("forgotPasswordLink"), card_);
  connect(forgotten_, &QPushButton::clicked, state_, &WindowsLoginState::requestForgottenPassword);
  rememberRow->addWidget(forgotten_);
  form->addLayout(rememberRow);
  gap(form, 12, 6);

  error_ = new QLabel(card_);
  error_->setTextFormat(Qt::PlainText);
  error_->setObjectName(QStringLiteral("loginError"));
  error_->setWordWrap(true);
  error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  error_->hide();
  form->addWidget(error_);
  gap(form, 4, 4);

  signIn_ = new QPushButton(card_);
  signIn_->setObjectName(QStringLiteral("signInButton"));
  signIn_->setCursor(Qt::PointingHandCursor);
  signIn_->setLayoutDirection(Qt::RightToLeft);  // the arrow after the text
  connect(signIn_, &QPushButton::clicked, this, &WindowsLoginView::submit);
  auto* spinnerBox = new QHBoxLayout(signIn_);
  spinnerBox->setContentsMargins(0, 0, 0, 0);
  progress_ = new Spinner(signIn_);
  progress_->setObjectName(QStringLiteral("signInProgress"));
  progress_->hide();
  spinnerBox->addWidget(progress_, 0, Qt::AlignCenter);
  gap(form, 6, 4);
  form->addWidget(signIn_);
  gap(form, 8, 4);

  offline_ = new QPushButton(QStringLiteral("Se connecter hors ligne sur ce PC"), card_);
  offline_->setObjectName(QStringLiteral("offlineButton"));
  offline_->setCursor(Qt::PointingHandCursor);
  connect(offline_, &QPushButton::clicked, state_, &WindowsLoginState::requestOffline);
  form->addWidget(offline_, 0, Qt::AlignHCenter);
  gap(form, 10, 6);

  discover_ = new QFrame(card_);
  discover_->setObjectName(QStringLiteral("discoverBox"));
  auto* discoverRow = new QHBoxLayout(discover_);
  discoverRow_ = discoverRow;
  discoverText_ = new QLabel(discover_);
  discoverText_->setObjectName(QStringLiteral("discoverText"));
  discoverText_->setWordWrap(true);
  discoverRow->addWidget(discoverText_, 1);
  signUp_ = new QPushButton(discover_);
  signUp_->setObjectName(QStringLiteral("signUpButton"));
  signUp_->setCursor(Qt::PointingHandCursor);
  connect(signUp_, &QPushButton::clicked, state_, &WindowsLoginState::requestSignUp);
  discoverRow->addWidget(signUp_);
  form->addWidget(discover_);
  cardColumn->addWidget(card_);
  gap(cardColumn, 16, 10);

  // Under the card.
  auto* partnerRow = new QHBoxLayout;
  partnerRow->setSpacing(6);
  partnerRow->addStretch(1);
  partnerText_ = new QLabel(cardColumn_);
  partnerText_->setObjectName(QStringLiteral("partnerText"));
  partnerRow->addWidget(partnerText_);
  partner_ = linkButton(QStringLiteral("partnerLink"), cardColumn_);
  connect(partner_, &QPushButton::clicked, state_, [this] { state_->requestPage(QStringLiteral("inscription_partenaire.php")); });
  partnerRow->addWidget(partner_);
  partnerRow->addStretch(1);
  cardColumn->addLayout(partnerRow);
  gap(cardColumn, 4, 2);
  auto* linksRow = new QHBoxLayout;
  linksRow->setSpacing(18);
  linksRow->addStretch(1);
  about_ = linkButton(QStringLiteral("aboutLink"), cardColumn_);
  connect(about_, &QPushButton::clicked, state_, [this] { state_->requestPage(QStringLiteral("accueil.php")); });
  linksRow->addWidget(about_);
  android_ = linkButton(QStringLiteral("androidLink"), cardColumn_);
  connect(android_, &QPushButton::clicked, state_,
          [this] { state_->requestPage(QStringLiteral("telecharger-tavrinoshop.php")); });
  linksRow->addWidget(android_);
  linksRow->addStretch(1);
  cardColumn->addLayout(linksRow);
  row->addWidget(cardColumn_, 0, Qt::AlignVCenter);

  scroll_->setWidget(content_);
  page->addWidget(scroll_, 1);

  // The eye at the end of the password field (its icons are set by restyle and refresh).
  eye_ = new QAction(password_);
  eye_->setObjectName(QStringLiteral("passwordToggle"));
  connect(eye_, &QAction::triggered, state_, &WindowsLoginState::requestTogglePassword);
  static_cast<LoginField*>(password_)->setTrailingAction(eye_, QStringLiteral("passwordToggleButton"));
}

void WindowsLoginView::retranslate() {
  auto T = [this](const char* fr, const char* en, const char* es) {
    return state_->t(QString::fromUtf8(fr), QString::fromUtf8(en), QString::fromUtf8(es));
  };
  title_->setText(T("Bienvenue sur TavrinoShop", "Welcome to TavrinoShop", "Bienvenido a TavrinoShop"));
  subtitle_->setText(T("Connectez-vous à votre espace de travail.", "Sign in to your workspace.",
                       "Accede a tu espacio de trabajo."));
  google_->setText(T("Continuer avec Google", "Continue with Google", "Continuar con Google"));
  google_->setToolTip(T("Choisissez votre compte Google dans le navigateur.",
                        "Choose your Google account in your browser.", "Elige tu cuenta de Google en el navegador."));
  googleNote_->setText(T("Connexion sécurisée dans votre navigateur", "Secure sign-in in your browser",
                         "Inicio seguro en el navegador"));
  separator_->setText(T("ou avec votre e-mail", "or with your email", "o con tu correo"));
  emailLabel_->setText(T("Adresse e-mail", "Email address", "Correo electrónico"));
  email_->setPlaceholderText(T("nom@entreprise.fr", "name@company.com", "nombre@empresa.com"));
  passwordLabel_->setText(T("Mot de passe", "Password", "Contraseña"));
  eye_->setToolTip(T("Afficher / masquer le mot de passe", "Show / hide password", "Mostrar / ocultar contraseña"));
  eye_->setText(eye_->toolTip());
  rememberBox_->setText(T("Mémoriser mon e-mail", "Remember my email", "Recordar mi correo"));
  rememberBox_->setToolTip(T("Seule l’adresse e-mail est mémorisée sur cet ordinateur.",
                             "Only your email is saved on this computer.", "Solo se guarda tu correo en este equipo."));
  forgotten_->setText(T("Mot de passe oublié ?", "Forgot your password?", "¿Olvidaste tu contraseña?"));
  discoverText_->setText(T("Vous découvrez TavrinoShop ?", "New to TavrinoShop?", "¿Nuevo en TavrinoShop?"));
  signUp_->setText(T("Essayer gratuitement", "Try for free", "Probar gratis"));
  partnerText_->setText(T("Vous accompagnez des entreprises ?", "Do you support businesses?", "¿Apoyas a empresas?"));
  partner_->setText(T("Devenir partenaire", "Become a partner", "Ser socio"));
  about_->setText(T("Qui sommes-nous ?", "About us", "Quiénes somos"));
  android_->setText(T("Application Android", "Android app", "App Android"));
  storyCards_[0]->setText(T("Stock\nArticles disponibles", "Inventory\nItems available", "Inventario\nArtículos disponibles"));
  storyCards_[1]->setText(T("Rendez-vous · 14:30", "Appointment · 14:30", "Cita · 14:30"));
  storyCards_[2]->setText(T("Ticket imprimé  ✓", "Ticket printed  ✓", "Recibo impreso  ✓"));
  storyCards_[3]->setText(T("Mon entreprise\nse développe", "My growing\nbusiness", "Mi empresa\ncrece"));
  headline_->setProperty("lead", T("Votre métier ", "Your business ", "Tu negocio "));
  headline_->setProperty("accent", T("prend vie.", "comes to life.", "cobra vida."));
  trades_->setText(T("Commerce · Clinique · Borlette", "Retail · Clinic · Lottery", "Comercio · Clínica · Lotería"));
  static_cast<StoryPicture*>(storyPicture_)->placeCards();
  restyle();  // the headline's accent part and the language underline
  refresh();
  relayout();
}

void WindowsLoginView::gap(QBoxLayout* layout, int normal, int compactSize) {
  auto* item = new QSpacerItem(0, normal, QSizePolicy::Minimum, QSizePolicy::Fixed);
  layout->addItem(item);
  gaps_.push_back({item, normal, compactSize});
}

int WindowsLoginView::px(int normal, int compactSize) const {
  return std::max(1, static_cast<int>(std::lround((compact_ ? compactSize : normal) * scale_)));
}

void WindowsLoginView::restyle() {
  if (!styled_) return;
  const mobile_theme::Theme& t = theme();
  const auto& k = t.scheme;
  const QColor accent = k.primary, ink = k.onSurface, muted = k.onSurfaceVariant;
  const bool c = compact_;
  const QString family = windows_desktop_style::desktopFontFamily();

  // What stands outside the form card; the card's own sheet is applyMetrics'.
  QString s;
  s += QStringLiteral("#loginView, #loginView QWidget { font-family: \"%1\"; }\n").arg(family);
  s += QStringLiteral("QLabel { color: %1; background: transparent; }\n").arg(css(ink));
  s += QStringLiteral("#loginScroll, #loginContent, #loginRow, #storyPanel, #loginCardColumn, #loginHeader "
                      "{ background: transparent; border: none; }\n");
  s += QStringLiteral("#loginBrand { font-size: %1px; font-weight: 900; color: %2; }\n").arg(c ? 25 : 29).arg(css(ink));
  s += QStringLiteral("QPushButton[languageButton=\"true\"] { background: transparent; border: none; border-radius: 0px; "
                      "border-bottom: 2px solid transparent; padding: 4px 6px; min-width: 0px; min-height: 0px; "
                      "font-size: 13px; font-weight: 700; color: %1; }\n")
           .arg(css(muted));
  s += QStringLiteral("QPushButton[languageButton=\"true\"][current=\"true\"] { color: %1; border-bottom-color: %1; }\n")
           .arg(css(accent));
  s += QStringLiteral("QPushButton[languageButton=\"true\"]:disabled { color: #778493; }\n");
  s += QStringLiteral("#storyCard { background-color: %1; border: 1px solid %2; border-radius: 14px; }\n")
           .arg(css(k.surface), css(k.outline));
  s += QStringLiteral("#storyCard QLabel { font-size: 12px; font-weight: 600; color: %1; }\n").arg(css(ink));
  s += QStringLiteral("#storyCardTeal { background-color: %1; border: none; border-radius: 14px; }\n").arg(css(kTeal));
  s += QStringLiteral("#storyCardTeal QLabel { font-size: 12px; font-weight: 600; color: white; }\n");
  s += QStringLiteral("#storyHeadline { font-size: %1px; font-weight: 800; }\n").arg(c ? 26 : 32);
  s += QStringLiteral("#storyTrades { font-size: %1px; color: %2; }\n").arg(c ? 14 : 15).arg(css(muted));
  if (s != viewSheet_) {
    viewSheet_ = s;
    setStyleSheet(s);
  }

  headline_->setText(QStringLiteral("%1<span style=\"color:%2\">%3</span>")
                         .arg(headline_->property("lead").toString().toHtmlEscaped(), css(accent),
                              headline_->property("accent").toString().toHtmlEscaped()));
  static_cast<QVBoxLayout*>(story_->layout())->setSpacing(c ? 8 : 14);
  static_cast<StoryPicture*>(storyPicture_)->placeCards();
  for (QFrame* cardFrame : static_cast<StoryPicture*>(storyPicture_)->cards) {
    auto* icon = cardFrame->findChild<QLabel*>(QStringLiteral("storyCardIcon"));
    const bool teal = cardFrame->objectName() == QLatin1String("storyCardTeal");
    icon->setPixmap(desktop_ui::icon(static_cast<Icon>(icon->property("iconKind").toInt()), teal ? Qt::white : accent, 20)
                        .pixmap(20, 20));
  }
  applyMetrics();
  refresh();
}

QIcon WindowsLoginView::signInArrow() const {
  // The arrow stands after the text (right to left), so its room is before it.
  return withGap(desktop_ui::icon(Icon::ArrowForward, Qt::white, 20), px(20), px(8), true);
}

void WindowsLoginView::applyMetrics() {
  const auto& k = theme().scheme;
  const bool dark = k.dark;
  const QColor accent = k.primary, ink = k.onSurface, muted = k.onSurfaceVariant, line = k.outline;
  QColor surface = k.surface;
  surface.setAlphaF(0.98f);
  QColor tint = accent;
  tint.setAlphaF(dark ? 0.14f : 0.07f);
  // Type never shrinks below what stays readable.
  auto font = [this](int normal, int compactSize = -1) {
    return std::max(9, px(normal, compactSize < 0 ? normal : compactSize));
  };
  // Heights given for the whole control; the sheet's min/max-height leave out the 1 px border.
  const int fieldHeight = 2 * px(18, 12) + px(20);
  const int fieldPad = px(12);

  QString s;
  s += QStringLiteral("#loginCard { background-color: %1; border: 1px solid %2; border-radius: %3px; }\n")
           .arg(css(surface), css(line))
           .arg(px(30));
  s += QStringLiteral("#loginTitle { font-size: %1px; font-weight: 800; }\n").arg(font(29, 25));
  s += QStringLiteral("#loginSubtitle { font-size: %1px; color: %2; }\n").arg(font(16)).arg(css(muted));
  s += QStringLiteral("#googleButton { min-height: %1px; max-height: %1px; padding: 0px %2px; border-radius: %3px; "
                      "border: 1px solid %4; background-color: %5; color: %6; font-size: %7px; font-weight: 600; }\n")
           .arg(px(54, 44) - 2)
           .arg(px(16))
           .arg(px(16))
           .arg(css(line), css(k.surface), css(ink))
           .arg(font(15));
  s += QStringLiteral("#googleButton:hover { border-color: %1; }\n").arg(css(accent));
  s += QStringLiteral("#googleButton:disabled { color: #778493; }\n");
  s += QStringLiteral("#googleNote { font-size: %1px; color: %2; }\n").arg(font(11)).arg(css(muted));
  s += QStringLiteral("#separatorText { font-size: %1px; color: %2; }\n").arg(font(13)).arg(css(muted));
  s += QStringLiteral("#separatorLine { background-color: %1; border: none; }\n").arg(css(line));
  s += QStringLiteral("QLabel[loginLabel=\"true\"] { font-size: %1px; font-weight: 600; }\n").arg(font(13));
  // No vertical padding: the text is centred on the field's height like its icons.
  s += QStringLiteral("#emailField, #passwordField { padding: 0px %1px; min-height: %2px; max-height: %2px; "
                      "border-radius: %3px; font-size: %4px; background-color: %5; border: 1px solid %6; color: %7; "
                      "lineedit-password-character: 8226; }\n")
           .arg(fieldPad)
           .arg(fieldHeight - 2)
           .arg(px(12))
           .arg(font(15))
           .arg(css(k.surface), css(line), css(ink));
  s += QStringLiteral("#emailField:focus, #passwordField:focus { border: 2px solid %1; padding: 0px %2px; "
                      "min-height: %3px; max-height: %3px; }\n")
           .arg(css(accent))
           .arg(fieldPad - 1)
           .arg(fieldHeight - 4);
  s += QStringLiteral("#emailField:disabled, #passwordField:disabled { color: #778493; border-color: %1; }\n")
           .arg(css(k.outlineVariant));
  s += QStringLiteral("#passwordToggleButton { background: transparent; border: none; border-radius: %1px; "
                      "padding: 0px; }\n")
           .arg(px(8));
  s += QStringLiteral("#passwordToggleButton:hover { background-color: %1; }\n").arg(css(tint));
  s += QStringLiteral("#rememberBox { font-size: %1px; color: %2; }\n").arg(font(13)).arg(css(ink));
  s += QStringLiteral("QPushButton[loginLink=\"true\"] { background: transparent; border: none; padding: 2px 0px; "
                      "min-width: 0px; min-height: 0px; font-size: %1px; font-weight: 600; color: %2; }\n")
           .arg(font(13))
           .arg(css(accent));
  s += QStringLiteral("QPushButton[loginLink=\"true\"]:hover { text-decoration: underline; }\n");
  s += QStringLiteral("QPushButton[loginLink=\"true\"]:disabled { color: #778493; }\n");
  // The red text on a pale red box, readable on the light and the dark card alike.
  s += QStringLiteral("#loginError { color: %1; background-color: #FBE9E7; border-radius: %2px; padding: %3px %4px; "
                      "font-size: %5px; font-weight: 600; }\n")
           .arg(css(kError))
           .arg(px(10))
           .arg(px(8, 6))
           .arg(px(12))
           .arg(font(13));
  s += QStringLiteral("#signInButton { min-height: %1px; max-height: %1px; border: none; border-radius: %2px; "
                      "color: white; font-size: %3px; font-weight: 700; padding: 0px 16px; background: "
                      "qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #009FFF, stop:1 #0866FF); }\n")
           .arg(px(56, 44))
           .arg(px(17))
           .arg(font(16));
  s += QStringLiteral("#signInButton:hover { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #0092EB, "
                      "stop:1 #075CE6); }\n");
  s += QStringLiteral("#signInButton:disabled { color: white; background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
                      "stop:0 #5CC0FF, stop:1 #5A97FF); }\n");
  s += QStringLiteral("#offlineButton { background: transparent; border: none; color: %1; font-size: %2px; "
                      "font-weight: 600; padding: %3px %4px; min-height: 0px; border-radius: 8px; }\n")
           .arg(css(accent))
           .arg(font(14))
           .arg(px(6, 4))
           .arg(px(10));
  s += QStringLiteral("#offlineButton:hover { background-color: %1; }\n").arg(css(tint));
  s += QStringLiteral("#offlineButton:disabled { color: #778493; }\n");
  s += QStringLiteral("#discoverBox { background-color: %1; border: none; border-radius: %2px; }\n")
           .arg(css(tint))
           .arg(px(16));
  s += QStringLiteral("#discoverText { font-size: %1px; font-weight: 600; }\n").arg(font(14));
  s += QStringLiteral("#signUpButton { min-height: %1px; max-height: %1px; padding: 0px %2px; border-radius: %3px; "
                      "border: 1px solid %4; background-color: %5; color: %4; font-size: %6px; font-weight: 700; }\n")
           .arg(px(44, 36) - 2)
           .arg(px(16))
           .arg(px(12))
           .arg(css(accent), css(k.surface))
           .arg(font(14));
  s += QStringLiteral("#signUpButton:disabled { color: #778493; border-color: %1; }\n").arg(css(k.outlineVariant));
  s += QStringLiteral("#partnerText { font-size: %1px; color: %2; }\n").arg(font(13)).arg(css(muted));
  if (s != cardSheet_) {
    cardSheet_ = s;
    cardColumn_->setStyleSheet(s);
  }

  const int margin = px(32, 22);
  card_->layout()->setContentsMargins(margin, margin, margin, margin);
  separatorRow_->setSpacing(px(12));
  discoverRow_->setContentsMargins(px(16), px(10, 7), px(10, 7), px(10, 7));
  for (const Gap& g : gaps_) g.item->changeSize(0, px(g.normal, g.compact), QSizePolicy::Minimum, QSizePolicy::Fixed);
  const int iconGap = px(8);
  google_->setIconSize(QSize(px(22) + iconGap, px(22)));
  google_->setIcon(withGap(svgIcon(googleSvg(), 22), px(22), iconGap, false));
  signIn_->setIconSize(QSize(px(20) + iconGap, px(20)));
  if (!state_->busy()) signIn_->setIcon(signInArrow());
  offline_->setIconSize(QSize(px(18) + px(6), px(18)));
  offline_->setIcon(withGap(desktop_ui::icon(Icon::CloudOff, accent, 18), px(18), px(6), false));
  const int icon = px(18);
  for (LoginField* field : {static_cast<LoginField*>(email_), static_cast<LoginField*>(password_)}) {
    field->setIconMetrics(icon, fieldPad);
  }
  static_cast<LoginField*>(email_)->setLeadingIcon(desktop_ui::icon(Icon::Mail, muted, 18));
  static_cast<LoginField*>(password_)->setLeadingIcon(desktop_ui::icon(Icon::Lock, muted, 18));
  card_->layout()->invalidate();
  cardColumn_->layout()->invalidate();
}

void WindowsLoginView::refresh() {
  const bool busy = state_->busy();
  for (QWidget* w : std::initializer_list<QWidget*>{email_, password_, google_, rememberBox_, forgotten_, signIn_,
                                                    offline_, signUp_, partner_, about_, android_}) {
    w->setEnabled(!busy);
  }
  for (QPushButton* b : languageButtons_) {
    b->setEnabled(!busy);
    const bool current = b->text().toLower() == state_->language();
    if (b->property("current").toBool() != current) {
      b->setProperty("current", current);
      windows_desktop_style::repolish(b);
    }
  }
  eye_->setEnabled(!busy);
  eye_->setIcon(desktop_ui::icon(state_->passwordHidden() ? Icon::Eye : Icon::EyeOff, theme().scheme.onSurfaceVariant, 18));
  if (email_->text() != state_->email()) email_->setText(state_->email());
  if (password_->text() != state_->password()) password_->setText(state_->password());
  password_->setEchoMode(state_->passwordHidden() ? QLineEdit::Password : QLineEdit::Normal);
  {
    const QSignalBlocker block(rememberBox_);
    rememberBox_->setChecked(state_->remember());
  }
  // While busy a small progress indicator stands in place of the text.
  const QString label = state_->t(QStringLiteral("Se connecter"), QStringLiteral("Sign in"), QStringLiteral("Iniciar sesión"));
  signIn_->setText(busy ? QString() : label);
  signIn_->setAccessibleName(label);
  signIn_->setIcon(busy ? QIcon() : signInArrow());
  progress_->setVisible(busy);

  const QString error = state_->errorText().value_or(QString());
  error_->setText(error);
  error_->setVisible(!error.isEmpty());
  if (error != shownError_) {
    shownError_ = error;
    if (!error.isEmpty()) {
      // Announced to screen readers as soon as it changes.
      error_->setAccessibleName(error);
      QAccessibleEvent alert(error_, QAccessible::Alert);
      QAccessible::updateAccessibility(&alert);
    }
    relayout();  // the card grew or shrank: fit it again
  }
}

int WindowsLoginView::cardColumnHeight(int width) const {
  QLayout* column = cardColumn_->layout();
  column->invalidate();
  card_->layout()->invalidate();
  return column->hasHeightForWidth() ? column->totalHeightForWidth(width) : column->totalSizeHint().height();
}

void WindowsLoginView::fitCard(int width, int height) {
  const double before = scale_;
  auto applyScale = [this](double f) {
    if (f == scale_) return;
    scale_ = f;
    applyMetrics();
  };
  // Start from the full size: the card grows back as soon as the area allows.
  applyScale(1.0);
  int needed = cardColumnHeight(width);
  // Borders and the shadow's room do not shrink, so a few rounds may be needed.
  for (int round = 0; round < 8 && needed > height && scale_ > kMinScale; ++round) {
    double next = std::floor(scale_ * height / needed * 100.0) / 100.0;
    if (next >= scale_) next = scale_ - 0.01;
    applyScale(std::max(kMinScale, next));
    needed = cardColumnHeight(width);
  }
  if (scale_ != before) cardColumn_->updateGeometry();
}

void WindowsLoginView::relayout() {
  if (!scroll_ || layingOut_ || !styled_) return;
  const QScopedValueRollback<bool> guard(layingOut_, true);
  const QSize area = scroll_->size();
  const bool compact = compactFor(window()->height());
  const bool two = twoColumnFor(area.width());
  const bool compactChanged = compact != compact_;
  compact_ = compact;
  twoColumn_ = two;
  if (compactChanged) restyle();

  // Widths come from what the viewport really offers (less the vertical bar
  // when it shows), so that nothing ever needs a horizontal bar.
  const QScrollBar* vertical = scroll_->verticalScrollBar();
  const int usable = area.width() - (vertical->isVisible() ? vertical->width() : 0);
  const int side = two ? 48 : 24;
  // The card's column reaches into the side margin by the shadow's room, and
  // 12 px above and below into what would be the content's margins.
  const int room = std::min(kShadowRoom, side);
  content_->layout()->setContentsMargins(side - room, 0, side - room, 0);
  static_cast<QVBoxLayout*>(cardColumn_->layout())->setContentsMargins(room, 12, room, 12);
  auto* row = static_cast<QHBoxLayout*>(row_->layout());
  row->setSpacing(56 - room);
  story_->setVisible(two);
  const int inner = std::min(1740, usable - 2 * side);
  int cardWidth;
  if (two) {
    cardWidth = std::clamp((area.width() - 152) / 2, 280, 600);
    // The square follows the area's height; it yields to the card when the
    // width is short, rather than push the card out of sight.
    const int storySide =
        std::max(0, std::min(std::clamp(area.height() - 120, 240, 600), inner - cardWidth - 56));
    storyPicture_->setFixedSize(storySide, storySide);
    row_->setFixedWidth(inner + 2 * room);
  } else {
    cardWidth = std::clamp(inner, 280, 600);
    row_->setFixedWidth(cardWidth + 2 * room);
  }
  card_->setFixedWidth(cardWidth);
  cardColumn_->setFixedWidth(cardWidth + 2 * room);
  row->setAlignment(cardColumn_, Qt::AlignVCenter | (two ? Qt::AlignRight : Qt::AlignHCenter));
  static_cast<QHBoxLayout*>(brand_->parentWidget()->layout())->setContentsMargins(side, 14, side, 6);

  // The card's column (its 12 px above and below included) fits the area's height.
  const QString key = QStringLiteral("%1x%2 %3 %4 %5")
                          .arg(cardWidth)
                          .arg(area.height())
                          .arg(compact)
                          .arg(state_->language())
                          .arg(shownError_);
  if (key != fitKey_) {
    fitKey_ = key;
    fitCard(cardWidth + 2 * room, area.height());
  }
}

void WindowsLoginView::paintEvent(QPaintEvent*) {
  // A soft diagonal gradient with two large faint rings in the accent colour.
  const mobile_theme::Theme& t = theme();
  const bool dark = t.scheme.dark;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient back(0, 0, width(), height());
  back.setColorAt(0, dark ? QColor(0x18222F) : QColor(0xF5F9FD));
  back.setColorAt(0.55, dark ? QColor(0x151C26) : QColor(0xEAF1F8));
  back.setColorAt(1, dark ? QColor(0x13202A) : QColor(0xE3EEF6));
  p.fillRect(rect(), back);
  QColor ring = t.scheme.primary;
  const qreal big = std::max(width(), height());
  ring.setAlphaF(dark ? 0.09f : 0.07f);
  p.setPen(QPen(ring, big * 0.025));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(width() * 0.95, height() * 0.05), big * 0.33, big * 0.33);
  ring.setAlphaF(dark ? 0.07f : 0.05f);
  p.setPen(QPen(ring, big * 0.02));
  p.drawEllipse(QPointF(width() * 0.02, height() * 1.0), big * 0.27, big * 0.27);
}

void WindowsLoginView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

void WindowsLoginView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  relayout();
}

bool WindowsLoginView::event(QEvent* event) {
  if (event->type() == QEvent::Polish && !styled_) {
    styled_ = true;
    // The first style is that of the window's real height; the card is
    // fitted at the first show, once the sheets are in place.
    compact_ = compactFor(window()->height());
    const QScopedValueRollback<bool> styling(layingOut_, true);
    restyle();
  }
  return QWidget::event(event);
}

bool WindowsLoginView::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == scroll_ || watched == scroll_->viewport()) && event->type() == QEvent::Resize) relayout();
  return QWidget::eventFilter(watched, event);
}
