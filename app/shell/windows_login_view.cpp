/*
 * Builds the sign-in screen and keeps it in step with its state, the theme and the room it has.
 * User actions go to the state object; its `changed` signal brings them back through refresh(),
 * which copies the state into the widgets. restyle() writes the colours and the outer sheet,
 * applyMetrics() the card's scaled sizes, and relayout() picks the breakpoints, sets the widths
 * and lets fitCard() shrink the card to the height. These call one another, so layingOut_ stops
 * re-entry, and styled_ holds back styling and layout until the view is polished.
 */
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
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

#include "app/shell/windows_login_metrics.h"
#include "app/shell/windows_login_widgets.h"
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

// Draws the logo in logical units on a pixmap of device pixels: 32 x 40 at a ratio of 1.5 makes a
// pixmap of 48 x 60. The ratio has to be set before the painter opens, or the drawing would cover
// just part of the pixmap. Shapes are fractions of the size, so another size keeps the
// proportions.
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
  // Qt counts arc angles in sixteenths of a degree, so 180 * 16 is the upper half of the ellipse.
  // Its ends lie at 0.21 of the height, just above the body's top edge at 0.22, and the body
  // painted next covers what reaches below.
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
  // The stem starts at the same height as the crossbar and is centred by taking off half its
  // width; at a width of 32 both strokes are about 4.5 thick.
  p.drawRoundedRect(QRectF(w * 0.5 - bar / 2, h * 0.38, bar, h * 0.44), bar / 2, bar / 2);
  return pixmap;
}

}  // namespace windows_login_view

namespace {

using windows_login_metrics::kShadowRoom;
using windows_login_widgets::googleSvg;
using windows_login_widgets::kTeal;
using windows_login_widgets::linkButton;
using windows_login_widgets::LoginField;
using windows_login_widgets::Spinner;
using windows_login_widgets::StoryPicture;
using windows_login_widgets::withGap;

const QColor kError(0xB3261E);

// Asked from the controller at each use rather than stored, so that a restyle after a mode change
// reads the colours of the new mode.
const mobile_theme::Theme& theme() { return WindowsThemeController::instance().theme(); }

QIcon svgIcon(const QByteArray& svg, int size) { return desktop_ui::svgIcon(svg, size); }

}  // namespace

// The order matters: build() makes the widgets that the connected slots write to. The restyle()
// and relayout() calls return at once while styled_ is false, so at this point the texts and the
// state are applied, and the sizes follow at polish and first show.
WindowsLoginView::WindowsLoginView(QWidget* parent) : QWidget(parent), state_(new WindowsLoginState(this)) {
  setObjectName(QStringLiteral("loginView"));
  build();
  connect(state_, &WindowsLoginState::changed, this, &WindowsLoginView::refresh);
  connect(state_, &WindowsLoginState::languageChanged, this, &WindowsLoginView::retranslate);
  // restyle() renews the sheets and icons; update() is needed as well because paintEvent() takes
  // the background's colours from the theme.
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

// The returned task is dropped, not awaited. QCoro starts a task at once and lets it run on
// without its handle, so the store work and the sign-in request still follow.
void WindowsLoginView::submit() { state_->submit(); }

// Creates the widgets once, with object names that the style sheets select by, and connects them
// to the state. Texts come later from retranslate(), and the sizes that depend on the window come
// from applyMetrics() and relayout(). The numbers given here for margins and spacing are partly
// starting values that those methods replace.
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
  // The button's text is the language code in capitals; refresh() lowers it again to find the
  // current language, so the text must stay the code. The languageButton property is what the
  // outer sheet selects.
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
  // The view watches the scroll area itself because relayout() measures that area, not the whole
  // view.
  scroll_->installEventFilter(this);
  // The viewport narrows when the vertical bar shows: the widths follow it.
  scroll_->viewport()->installEventFilter(this);
  // Created without a parent; setWidget() at the end of the build hands it to the scroll area,
  // which then owns it.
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
  // The cards are children of the picture and stand in no layout: placeCards() positions them from
  // the picture's list. The second card gets its own object name, which gives it the teal sheet
  // rules and a white icon. The icon's kind is kept as a property so that restyle() can draw it
  // again in another colour.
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
  // Rich text lets one label hold two colours; restyle() escapes both parts before it joins them.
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
  // No spacing between the rows: the distances are spacers made by gap(), which can be scaled one
  // by one with the card.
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
  // Kept as a member because its spacing is scaled in applyMetrics().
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
  // textEdited fires for typing but not for setText(), so the text that refresh() writes into the
  // field is not reported as an edit.
  connect(email_, &QLineEdit::textEdited, state_, &WindowsLoginState::editEmail);
  // Return in the e-mail field moves on to the password; Return there submits.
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
  // toggled also fires when the box is set from code, so refresh() blocks the signal while it
  // copies the flag.
  connect(rememberBox_, &QCheckBox::toggled, state_, [this](bool on) { state_->changeRemember(on); });
  rememberRow->addWidget(rememberBox_);
  rememberRow->addStretch(1);
  forgotten_ = linkButton(QStringLiteral("forgotPasswordLink"), card_);
  connect(forgotten_, &QPushButton::clicked, state_, &WindowsLoginState::requestForgottenPassword);
  rememberRow->addWidget(forgotten_);
  form->addLayout(rememberRow);
  gap(form, 12, 6);

  error_ = new QLabel(card_);
  // Plain text, so characters such as < in a message are shown as they are and not read as markup.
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
  // A layout inside the button centres the progress indicator over the place of the label, so the
  // button keeps its size while refresh() swaps one for the other.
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

  // Done once the content has its layout and children, so that the scroll area sizes it from a
  // complete page.
  scroll_->setWidget(content_);
  page->addWidget(scroll_, 1);

  // The eye at the end of the password field (its icons are set by restyle and refresh).
  eye_ = new QAction(password_);
  eye_->setObjectName(QStringLiteral("passwordToggle"));
  connect(eye_, &QAction::triggered, state_, &WindowsLoginState::requestTogglePassword);
  static_cast<LoginField*>(password_)->setTrailingAction(eye_, QStringLiteral("passwordToggleButton"));
}

// Adds a fixed vertical space and remembers it with its two sizes, so that applyMetrics() can
// resize it later. The layout owns the spacer and gaps_ just points to it, so a spacer must not be
// removed from its layout while the list is in use.
void WindowsLoginView::gap(QBoxLayout* layout, int normal, int compactSize) {
  auto* item = new QSpacerItem(0, normal, QSizePolicy::Minimum, QSizePolicy::Fixed);
  layout->addItem(item);
  gaps_.push_back({item, normal, compactSize});
}

// Applies the present compactness and scale: px(54, 44) gives 54 in the normal form at full scale,
// 49 at a scale of 0.9, and 40 at 0.9 in the compact form.
int WindowsLoginView::px(int normal, int compactSize) const {
  return windows_login_metrics::px(normal, compactSize, compact_, scale_);
}

// Renews what depends on the theme or on compactness, then passes on to applyMetrics() and
// refresh(). Sizes here have a normal and a compact value but no scale, because the scale belongs
// to the form card. Before polish it does nothing; event() makes the first effective call.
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
  // The transparent bottom border holds the place of the underline, so the text does not move when
  // a language becomes the current one and the border takes the accent colour.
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
  // Setting a sheet makes Qt style the whole subtree again, which is costly, so an identical text
  // is not set twice.
  if (s != viewSheet_) {
    viewSheet_ = s;
    setStyleSheet(s);
  }

  // The three values go into one arg() call, which replaces them in a single pass: a percent
  // marker inside a translated text is not filled by the next value.
  headline_->setText(QStringLiteral("%1<span style=\"color:%2\">%3</span>")
                         .arg(headline_->property("lead").toString().toHtmlEscaped(), css(accent),
                              headline_->property("accent").toString().toHtmlEscaped()));
  static_cast<QVBoxLayout*>(story_->layout())->setSpacing(c ? 8 : 14);
  // Comes after the sheet, since the font sizes and padding it sets decide how large the cards
  // are.
  static_cast<StoryPicture*>(storyPicture_)->placeCards();
  for (QFrame* cardFrame : static_cast<StoryPicture*>(storyPicture_)->cards) {
    auto* icon = cardFrame->findChild<QLabel*>(QStringLiteral("storyCardIcon"));
    const bool teal = cardFrame->objectName() == QLatin1String("storyCardTeal");
    icon->setPixmap(desktop_ui::icon(static_cast<Icon>(icon->property("iconKind").toInt()), teal ? Qt::white : accent, 20)
                        .pixmap(20, 20));
  }
  // Run even when the outer sheet is unchanged: the card's colours also come from the theme.
  // refresh() follows because it draws the eye icon in a theme colour.
  applyMetrics();
  refresh();
}

QIcon WindowsLoginView::signInArrow() const {
  // The arrow stands after the text (right to left), so its room is before it.
  return withGap(desktop_ui::icon(Icon::ArrowForward, Qt::white, 20), px(20), px(8), true);
}

// Writes the form card's sheet, margins, spacers and icons for the present compactness and scale.
// It is called by restyle() and again by fitCard() at each change of scale, so it must give the
// same result when repeated. The sheet goes on the card's column, not on the view, so that a
// fitting round styles just that part again.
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
  // Chained arg() calls fill the lowest number still left, so the values must follow the order of
  // the numbers. A number used twice, such as the height in #googleButton, gets one value in both
  // places.
  s += QStringLiteral("#loginCard { background-color: %1; border: 1px solid %2; border-radius: %3px; }\n")
           .arg(css(surface), css(line))
           .arg(px(30));
  s += QStringLiteral("#loginTitle { font-size: %1px; font-weight: 800; }\n").arg(font(29, 25));
  s += QStringLiteral("#loginSubtitle { font-size: %1px; color: %2; }\n").arg(font(16)).arg(css(muted));
  // The 2 taken off is the border's 1 px at the top and at the bottom: 52 of content gives a
  // button 54 high.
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
  // The focused border is 1 px thicker on each side, so the padding and the height give that back.
  // With a 56 px field, 54 + 2 becomes 52 + 4, and the padding goes from 12 to 11: the outer size
  // and the text stay where they were.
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
  // This button has no border, so its height is used whole, unlike the heights of the bordered
  // buttons.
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
  // The accent serves as both border and text colour, which is why the fourth marker stands twice.
  s += QStringLiteral("#signUpButton { min-height: %1px; max-height: %1px; padding: 0px %2px; border-radius: %3px; "
                      "border: 1px solid %4; background-color: %5; color: %4; font-size: %6px; font-weight: 700; }\n")
           .arg(px(44, 36) - 2)
           .arg(px(16))
           .arg(px(12))
           .arg(css(accent), css(k.surface))
           .arg(font(14));
  s += QStringLiteral("#signUpButton:disabled { color: #778493; border-color: %1; }\n").arg(css(k.outlineVariant));
  s += QStringLiteral("#partnerText { font-size: %1px; color: %2; }\n").arg(font(13)).arg(css(muted));
  // fitCard() may ask for sizes that round to the same pixels, and a theme change may leave the
  // text equal; the costly restyling is then skipped.
  if (s != cardSheet_) {
    cardSheet_ = s;
    cardColumn_->setStyleSheet(s);
  }

  const int margin = px(32, 22);
  card_->layout()->setContentsMargins(margin, margin, margin, margin);
  separatorRow_->setSpacing(px(12));
  discoverRow_->setContentsMargins(px(16), px(10, 7), px(10, 7), px(10, 7));
  // changeSize() does not tell the layout, so the two invalidate() calls at the end are needed
  // before the new distances count.
  for (const Gap& g : gaps_) g.item->changeSize(0, px(g.normal, g.compact), QSizePolicy::Minimum, QSizePolicy::Fixed);
  const int iconGap = px(8);
  // The icon's box is widened by the gap, because withGap() draws the space between icon and text
  // into the image itself. At full scale the box is 30 x 22 for an icon of 22.
  google_->setIconSize(QSize(px(22) + iconGap, px(22)));
  google_->setIcon(withGap(svgIcon(googleSvg(), 22), px(22), iconGap, false));
  signIn_->setIconSize(QSize(px(20) + iconGap, px(20)));
  // While busy the progress indicator holds the button's centre, and a restyle must not bring the
  // arrow back beside it.
  if (!state_->busy()) signIn_->setIcon(signInArrow());
  offline_->setIconSize(QSize(px(18) + px(6), px(18)));
  offline_->setIcon(withGap(desktop_ui::icon(Icon::CloudOff, accent, 18), px(18), px(6), false));
  const int icon = px(18);
  // The casts hold because build() creates both fields as LoginField. The icon inset is the same
  // fieldPad as the sheet's padding, which keeps icons and text on one measure.
  for (LoginField* field : {static_cast<LoginField*>(email_), static_cast<LoginField*>(password_)}) {
    field->setIconMetrics(icon, fieldPad);
  }
  static_cast<LoginField*>(email_)->setLeadingIcon(desktop_ui::icon(Icon::Mail, muted, 18));
  static_cast<LoginField*>(password_)->setLeadingIcon(desktop_ui::icon(Icon::Lock, muted, 18));
  // Cached size hints still describe the old scale; without this, fitCard() would measure the card
  // as it was before.
  card_->layout()->invalidate();
  cardColumn_->layout()->invalidate();
}

// Copies the state into the widgets and can run at any time with the same result. It is called at
// every `changed` signal, so it writes a text or style only where a needless write would have a
// cost or a side effect.
void WindowsLoginView::refresh() {
  const bool busy = state_->busy();
  // While a sign-in runs, these controls are disabled together, as are the language buttons and
  // the eye below; the theme button stays usable.
  for (QWidget* w : std::initializer_list<QWidget*>{email_, password_, google_, rememberBox_, forgotten_, signIn_,
                                                    offline_, signUp_, partner_, about_, android_}) {
    w->setEnabled(!busy);
  }
  for (QPushButton* b : languageButtons_) {
    b->setEnabled(!busy);
    const bool current = b->text().toLower() == state_->language();
    // A sheet rule that selects by property is not applied again when the property changes, hence
    // the repolish, made just for the buttons whose state differs.
    if (b->property("current").toBool() != current) {
      b->setProperty("current", current);
      windows_desktop_style::repolish(b);
    }
  }
  eye_->setEnabled(!busy);
  eye_->setIcon(desktop_ui::icon(state_->passwordHidden() ? Icon::Eye : Icon::EyeOff, theme().scheme.onSurfaceVariant, 18));
  // Compared first because setText() moves the cursor to the end: during typing in the middle of
  // the address the field already holds the state's text and must be left alone.
  if (email_->text() != state_->email()) email_->setText(state_->email());
  if (password_->text() != state_->password()) password_->setText(state_->password());
  password_->setEchoMode(state_->passwordHidden() ? QLineEdit::Password : QLineEdit::Normal);
  {
    // Without the blocker, setChecked() would call changeRemember() again, and an unticked box
    // would start another clearing of the stored address.
    const QSignalBlocker block(rememberBox_);
    rememberBox_->setChecked(state_->remember());
  }
  // While busy a small progress indicator stands in place of the text.
  const QString label = state_->t(QStringLiteral("Se connecter"), QStringLiteral("Sign in"), QStringLiteral("Iniciar sesión"));
  signIn_->setText(busy ? QString() : label);
  // The visible text is blank while busy, so the accessible name keeps the label for screen
  // readers.
  signIn_->setAccessibleName(label);
  signIn_->setIcon(busy ? QIcon() : signInArrow());
  progress_->setVisible(busy);

  const QString error = state_->errorText().value_or(QString());
  error_->setText(error);
  error_->setVisible(!error.isEmpty());
  // Acts on a change of the message, so a repeated refresh neither announces it twice nor fits the
  // card again. shownError_ is updated before relayout(), which uses it in the fit key and may
  // come back here through restyle(). A cleared error passes here too, so the card can grow back.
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

// Measures the column for a width that includes the shadow's room; the result includes the
// column's own top and bottom margins. Word-wrapped labels make the height depend on the width,
// hence the height-for-width path. Both layouts are invalidated first so that no cached height is
// returned.
int WindowsLoginView::cardColumnHeight(int width) const {
  QLayout* column = cardColumn_->layout();
  column->invalidate();
  card_->layout()->invalidate();
  return column->hasHeightForWidth() ? column->totalHeightForWidth(width) : column->totalSizeHint().height();
}

// Finds the scale at which the card's column fits the height, between kMinScale and 1. If it still
// does not fit at the smallest scale, or after the eight rounds, the scroll area lets the user
// reach the rest. The column's margins must already be set, because they count in the measured
// height.
void WindowsLoginView::fitCard(int width, int height) {
  const double before = scale_;
  // An unchanged scale is skipped, so a card that already stands at full size and fits costs one
  // measurement and no restyling.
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
    // Shrinks in proportion and rounds down to hundredths: at scale 1 with 700 px needed and 600
    // available, 0.857 becomes 0.85. If 610 px are then still needed, the next round gives 0.83.
    // The line after it forces a step of at least 0.01 down, so that a round cannot stand still.
    double next = std::floor(scale_ * height / needed * 100.0) / 100.0;
    if (next >= scale_) next = scale_ - 0.01;
    applyScale(std::max(kMinScale, next));
    needed = cardColumnHeight(width);
  }
  // The enclosing layouts are told once, at the end, and just when the scale differs from the one
  // before the call.
  if (scale_ != before) cardColumn_->updateGeometry();
}

// Fits the whole screen to its present size in a fixed order: compactness and its style first,
// then margins and widths, then the card's scale, which is measured from both. It is called on
// resize, show, a language change and an error change.
void WindowsLoginView::relayout() {
  if (!scroll_ || layingOut_ || !styled_) return;
  // The changes below resize widgets and call refresh(), which can lead back here; the flag turns
  // those calls away and is restored on leaving.
  const QScopedValueRollback<bool> guard(layingOut_, true);
  // The scroll area's outer size is used, not the viewport's, so the choice of columns does not
  // flip when the vertical bar appears.
  const QSize area = scroll_->size();
  const bool compact = compactFor(window()->height());
  const bool compactChanged = compact != compact_;
  compact_ = compact;
  twoColumn_ = twoColumnFor(area.width());
  if (compactChanged) restyle();

  // The new style may have shown or hidden the vertical bar, which the widths leave out.
  const QScrollBar* vertical = scroll_->verticalScrollBar();
  // For an area of 1400 x 800 without a bar: the side margin is 48, the room 28, the card 600 wide
  // and its column 656, the story square 600, and the row 1360.
  const windows_login_metrics::Metrics m =
      windows_login_metrics::forArea(area, vertical->isVisible() ? vertical->width() : 0, window()->height());

  // The card's column reaches 12 px above and below into what would be the
  // content's margins.
  const int room = m.room;
  // The room is taken from the margin because the column already brings it: with a side of 48 and
  // a room of 28, the margins are 20, and 20 + 1360 + 20 fills the 1400 px. In one column the side
  // is 24, the room is cut to 24, and the margin becomes 0.
  content_->layout()->setContentsMargins(m.side - room, 0, m.side - room, 0);
  static_cast<QVBoxLayout*>(cardColumn_->layout())->setContentsMargins(room, 12, room, 12);
  auto* row = static_cast<QHBoxLayout*>(row_->layout());
  // Likewise 28 px of spacing plus the column's 28 px of room leave 56 px between the story and
  // the visible card.
  row->setSpacing(56 - room);
  story_->setVisible(m.twoColumn);
  if (m.twoColumn) storyPicture_->setFixedSize(m.storySide, m.storySide);
  row_->setFixedWidth(m.rowWidth);
  const int cardWidth = m.cardWidth;
  card_->setFixedWidth(cardWidth);
  cardColumn_->setFixedWidth(m.columnWidth);
  row->setAlignment(cardColumn_, Qt::AlignVCenter | (m.twoColumn ? Qt::AlignRight : Qt::AlignHCenter));
  // The header takes the same side margin as the content, so the logo lines up with the content's
  // edge.
  static_cast<QHBoxLayout*>(brand_->parentWidget()->layout())->setContentsMargins(m.side, 14, m.side, 6);

  // The card's column (its 12 px above and below included) fits the area's height.
  const QString key = QStringLiteral("%1x%2 %3 %4 %5")
                          .arg(cardWidth)
                          .arg(area.height())
                          .arg(compact)
                          .arg(state_->language())
                          .arg(shownError_);
  if (key != fitKey_) {
    fitKey_ = key;
    fitCard(m.columnWidth, area.height());
  }
}

// Paints the background behind the transparent header and centre. Sizes follow the longer side, so
// the rings keep their weight in a wide or a tall window: at 1400 x 860 the first ring has a
// radius of 462 and a line of 35 px. Their centres lie near the upper right corner and on the
// bottom edge at the left, so parts fall outside the view and are clipped.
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
  // The second ring is smaller and fainter than the first; the dark theme uses a little more
  // opacity for both.
  ring.setAlphaF(dark ? 0.07f : 0.05f);
  p.setPen(QPen(ring, big * 0.02));
  p.drawEllipse(QPointF(width() * 0.02, height() * 1.0), big * 0.27, big * 0.27);
}

void WindowsLoginView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

// The first show is where the card is first fitted: polishing has set styled_ by then, but kept
// relayout() from running.
void WindowsLoginView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  relayout();
}

// Applies the first style when Qt polishes the view, before it is shown. The styled_ test keeps a
// later Polish event from doing it again; theme changes go through restyle() directly.
bool WindowsLoginView::event(QEvent* event) {
  if (event->type() == QEvent::Polish && !styled_) {
    styled_ = true;
    // The first style is that of the window's real height; the card is
    // fitted at the first show, once the sheets are in place.
    compact_ = compactFor(window()->height());
    // restyle() calls refresh(), which would start a layout if an error text is already waiting.
    // The flag prevents that, and its scope ends before the base class handles the event.
    const QScopedValueRollback<bool> styling(layingOut_, true);
    restyle();
  }
  return QWidget::event(event);
}

// Answers size changes of the scroll area and of its viewport. A viewport resize caused by
// relayout() itself, when the vertical bar comes or goes, is turned away by layingOut_ if it
// arrives during that call. The event is passed on to the base class, so the scroll area still
// handles it.
bool WindowsLoginView::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == scroll_ || watched == scroll_->viewport()) && event->type() == QEvent::Resize) relayout();
  return QWidget::eventFilter(watched, event);
}
