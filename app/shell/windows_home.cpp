/*
 * Shows the home page of the management application: a greeting, one card for each permitted
 * module, the local synchronisation state, today's date and quick links. build() makes the whole
 * widget tree anew from arguments_ and the current theme, then arrange() sizes it and
 * showSummary() fills its status label. refresh() reads the local operations in a coroutine and
 * stores the outcome in reading_, failed_, pending_ and refusal_, which outlive a rebuild. Buttons
 * and links go through go(), which awaits the navigation, then rebuilds and reads again. The
 * widget pointers belong to the latest build, so build() has to run before anything is arranged or
 * shown.
 */
#include "app/shell/windows_home.h"

#include <QDate>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core/app_clock.h"
#include "app/core/receiver_guard.h"
#include "app/data/sync_overview.h"
#include "app/sync/sync_page.h"
#include "app/ui/offline_notice.h"
#include "app/ui/shell_icons.h"
#include "app/ui/windows_desktop_style.h"
#include "app/ui/windows_theme_controller.h"
#include "app/shell/windows_workspace_shell.h"

namespace {

constexpr int kPadding = 24;
// The content stops growing here and is then centred: a page 1800 wide has 1752 inside its
// padding, but the content takes 1600.
constexpr int kMaxWidth = 1600;

// The home's own colours in the light theme; the dark theme takes the theme's.
struct Ink {
  // A snapshot of the theme. Widgets keep the colours they were built with, so a theme change is
  // followed by a full build().
  bool dark = false;
  QColor text, muted, line, background, panel, primary, heroFrom, heroTo;
};

Ink ink() {
  const mobile_theme::Theme& theme = WindowsThemeController::instance().theme();
  const mobile_theme::ColorScheme& s = theme.scheme;
  Ink out;
  out.dark = WindowsThemeController::instance().dark();
  out.primary = s.primary;
  if (!out.dark) {
    out.text = QColor(0x15, 0x32, 0x4B);
    out.muted = QColor(0x5B, 0x71, 0x86);
    out.line = QColor(0xD6, 0xE4, 0xF2);
    out.background = QColor(0xF1, 0xF6, 0xFC);
    out.panel = Qt::white;
    out.heroFrom = QColor(0xE6, 0xF2, 0xFD);
    out.heroTo = QColor(0xFF, 0xFF, 0xFF);
  } else {
    out.text = s.onSurface;
    // An unset QColor is invalid and would be written into a style sheet as black, hence the
    // fallback to a colour next to it in the scheme.
    out.muted = s.onSurfaceVariant.isValid() ? s.onSurfaceVariant : s.onSurface;
    out.line = s.outline.isValid() ? s.outline : s.onBackground;
    out.background = theme.scaffoldBackground.isValid() ? theme.scaffoldBackground : s.background;
    out.panel = s.surface;
    out.heroFrom = QColor(0x16, 0x2B, 0x40);
    out.heroTo = QColor(0x1E, 0x24, 0x2C);
  }
  return out;
}

const QColor kBlue(0x1E, 0x88, 0xE5);
const QColor kOrange(0xF5, 0x7C, 0x00);
const QColor kViolet(0x7E, 0x57, 0xC2);
const QColor kGreen(0x2E, 0x7D, 0x32);
const QColor kAmberBrown(0x8D, 0x5A, 0x00);

// The title is more than a caption: it is also the label handed to go() and the tail of the card's
// object name, so changing it changes where the card leads.
struct Module {
  QString title, subtitle, icon;
  QColor accent;
  QString description;
};

// The label is both the text shown and the destination given to go().
struct QuickLink {
  QString label, icon;
};

// Gives #rrggbb, so any transparency of the colour is lost; tints with an alpha are painted
// instead.
QString rgb(const QColor& c) { return c.name(QColor::HexRgb); }

QLabel* label(const QString& text, QWidget* parent, int px, int weight, const QColor& colour, bool wrap = true) {
  auto* out = new QLabel(text, parent);
  // User and company texts pass through here, and plain text keeps characters such as < from being
  // read as markup.
  out->setTextFormat(Qt::PlainText);
  out->setWordWrap(wrap);
  out->setStyleSheet(QStringLiteral("font-size: %1px; font-weight: %2; color: %3; background: transparent;")
                         .arg(px)
                         .arg(weight)
                         .arg(rgb(colour)));
  return out;
}

// A bordered box with rounded corners holding a column (its layout).
QFrame* panel(QWidget* parent, const Ink& colours, const QString& name, QMargins margins, int spacing) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(name);
  // By a property: object names may hold accents and blanks, which selectors do not take.
  frame->setProperty("homePanel", true);
  frame->setStyleSheet(
      QStringLiteral("QFrame[homePanel=\"true\"] { background: %1; border: 1px solid %2; border-radius: 10px; }")
          .arg(rgb(colours.panel), rgb(colours.line)));
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(margins);
  column->setSpacing(spacing);
  return frame;
}

// The cast holds for frames made by panel(), which gives each of them a QVBoxLayout; do not pass
// other frames.
QVBoxLayout* columnOf(QFrame* frame) { return static_cast<QVBoxLayout*>(frame->layout()); }

// An icon in a circle tinted with its colour.
QLabel* badge(const QString& icon, const QColor& colour, int diameter, int iconSize, QWidget* parent) {
  // Drawn at twice the size for sharp edges on dense screens. With the ratio set to 2 the painter
  // still works in logical units: a 64 badge has 128 pixels a side, and its 30 icon starts at (64
  // - 30) / 2 = 17.
  QPixmap picture(diameter * 2, diameter * 2);
  picture.setDevicePixelRatio(2.0);
  picture.fill(Qt::transparent);
  {
    // The painter lives in its own block so that it has finished with the pixmap before the label
    // takes it.
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor tint = colour;
    tint.setAlphaF(0.14);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawEllipse(QRectF(0, 0, diameter, diameter));
    const QPixmap glyph = shell_icons::pixmap(icon, colour, iconSize, 2.0);
    const qreal at = (diameter - iconSize) / 2.0;
    painter.drawPixmap(QRectF(at, at, iconSize, iconSize), glyph, glyph.rect());
  }
  auto* out = new QLabel(parent);
  out->setPixmap(picture);
  out->setFixedSize(diameter, diameter);
  out->setStyleSheet("background: transparent; border: none;");
  return out;
}

// The ink of a filled button in the current theme.
QColor onFilled() {
  const mobile_theme::Theme& theme = WindowsThemeController::instance().theme();
  return theme.filledForeground.isValid() ? theme.filledForeground : theme.scheme.onPrimary;
}

QPushButton* filledButton(const QString& text, const QString& icon, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  windows_desktop_style::setButtonKind(button, windows_desktop_style::ButtonKind::Filled);
  if (!icon.isEmpty()) button->setIcon(shell_icons::icon(icon, onFilled(), 18));
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

QPushButton* textButton(const QString& text, const QString& icon, const QColor& colour, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  windows_desktop_style::setButtonKind(button, windows_desktop_style::ButtonKind::Text);
  if (!icon.isEmpty()) button->setIcon(shell_icons::icon(icon, colour, 18));
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// The greeting box: its decoration, picture and right part follow its width.
class Hero : public QFrame {
 public:
  Hero(const Ink& colours, bool clinic, QWidget* parent) : QFrame(parent), colours_(colours) {
    setObjectName("homeHero");
    setStyleSheet(QStringLiteral("QFrame#homeHero { border: 1px solid %1; border-radius: 14px; background: "
                                 "qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %2, stop:1 %3); }")
                      .arg(rgb(colours.line), rgb(colours.heroFrom), rgb(colours.heroTo)));
    setMinimumHeight(210);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(32, 28, 32, 28);
    row->setSpacing(28);
    left_ = new QVBoxLayout;
    left_->setSpacing(8);
    // The left and right parts share the width 3 to 2 while both are visible; with the right part
    // hidden, the left takes it all.
    row->addLayout(left_, 3);
    divider_ = new QFrame(this);
    divider_->setFixedWidth(1);
    divider_->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(rgb(colours.line)));
    row->addWidget(divider_);
    right_ = new QWidget(this);
    right_->setObjectName("homeHeroRight");
    right_->setStyleSheet("background: transparent;");
    auto* rightColumn = new QVBoxLayout(right_);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    rightColumn->addStretch(1);
    auto* pitch = label(clinic ? "Gérez vos patients, vos soins et votre activité en toute simplicité avec TavrinoShop."
                               : "Gérez vos ventes, votre stock et votre activité en toute simplicité avec TavrinoShop.",
                        right_, 15, 500, colours.text);
    pitch->setObjectName("homeHeroPitch");
    rightColumn->addWidget(pitch);
    auto* bar = new QFrame(right_);
    bar->setFixedSize(56, 4);
    bar->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px; border: none;").arg(rgb(colours.primary)));
    rightColumn->addWidget(bar);
    rightColumn->addStretch(1);
    row->addWidget(right_, 2);
    // The picture is a child outside the row layout, so resizeEvent() has to place it and keep the
    // text away from it.
    picture_ = new QLabel(this);
    picture_->setObjectName("homeHeroPicture");
    picture_->setProperty("icon", clinic ? "local_hospital" : "storefront");
    picture_->setPixmap(shell_icons::pixmap(clinic ? "local_hospital" : "storefront", colours.primary, 96, 2.0));
    picture_->setFixedSize(96, 96);
    picture_->setStyleSheet("background: transparent; border: none;");
    row_ = row;
  }
  QVBoxLayout* left() const { return left_; }
  // Two steps by width: from 650 the divider, the pitch and the painted circle appear, and from
  // 850 the picture too. A box 700 wide therefore has the circle but no picture.
  bool decorated() const { return width() >= 650; }
  bool pictured() const { return width() >= 850; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QFrame::resizeEvent(event);
    divider_->setVisible(decorated());
    right_->setVisible(decorated());
    picture_->setVisible(pictured());
    // The wider margin reserves the picture's place. At a width of 1000 the text ends at 1000 -
    // 162 = 838 and the picture starts at 1000 - 32 - 96 = 872, which leaves 34 between them.
    row_->setContentsMargins(32, 28, pictured() ? 32 + 130 : 32, 28);
    picture_->move(width() - 32 - picture_->width(), (height() - picture_->height()) / 2);
  }
  void paintEvent(QPaintEvent* event) override {
    QFrame::paintEvent(event);
    if (!decorated()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    // Inset by one pixel so that the circle does not paint over the border, with the same radius
    // as the style sheet's corners.
    clip.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 14, 14);
    painter.setClipPath(clip);
    QColor faint = colours_.primary;
    faint.setAlphaF(colours_.dark ? 0.12 : 0.07);
    painter.setPen(Qt::NoPen);
    painter.setBrush(faint);
    // The centre lies below the bottom edge, so just an arc shows in the corner. At a height of
    // 210, r is 189 and the centre is at y = 210 + 18.9 = 228.9, which puts the top of the arc
    // near y = 40.
    const qreal r = height() * 0.9;
    painter.drawEllipse(QPointF(width() - r * 0.35, height() + r * 0.1), r, r);
  }

 private:
  Ink colours_;
  QHBoxLayout* row_ = nullptr;
  QVBoxLayout* left_ = nullptr;
  QFrame* divider_ = nullptr;
  QWidget* right_ = nullptr;
  QLabel* picture_ = nullptr;
};

// A clickable row of the quick links panel.
class LinkRow : public QFrame {
 public:
  LinkRow(const QuickLink& link, const Ink& colours, std::function<void()> click, QWidget* parent)
      : QFrame(parent), click_(std::move(click)) {
    // quickLinks() finds the rows by this prefix and cuts its 9 characters off to get the label
    // back, so both places must change together.
    setObjectName("homeLink-" + link.label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setProperty("homeLink", true);
    setStyleSheet(QStringLiteral("QFrame[homeLink=\"true\"] { border: none; border-radius: 8px; background: transparent; } "
                                 "QFrame[homeLink=\"true\"]:hover { background: %1; }")
                      .arg(rgb(colours.line)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(10);
    row->addWidget(badge(link.icon, colours.primary, 32, 18, this));
    row->addWidget(label(link.label, this, 14, 500, colours.text, false), 1);
    auto* chevron = new QLabel(this);
    chevron->setPixmap(shell_icons::pixmap("chevron_right", colours.muted, 18, 2.0));
    chevron->setStyleSheet("background: transparent;");
    row->addWidget(chevron);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    QFrame::mouseReleaseEvent(event);
    // Releasing outside the row cancels the click, as with a normal button. The callback comes
    // last because it can lead to a rebuild that discards this row.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && click_) click_();
  }
  void keyPressEvent(QKeyEvent* event) override {
    // Gives keyboard users the same action as a click; a key that is not handled goes on to the
    // base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Space) && click_) return click_();
    QFrame::keyPressEvent(event);
  }

 private:
  std::function<void()> click_;
};

}  // namespace

namespace windows_home {

// Returns a reference so that a caller can change the period. showEvent() reads it, so a new value
// counts from the next time the page is shown.
int& followMs() {
  static int ms = sync_page::kRefreshMs;
  return ms;
}

// Takes the width of the main column, not of the window: 849 still gives two columns, and 429
// gives one.
int cardColumns(int mainWidth) {
  if (mainWidth >= 850) return 4;
  if (mainWidth >= 430) return 2;
  return 1;
}

int cardWidth(int mainWidth) {
  const int columns = cardColumns(mainWidth);
  // The gaps lie between the cards, so four columns have three of them. The division rounds down,
  // which can leave up to three pixels free on the right.
  return (mainWidth - kCardGap * (columns - 1)) / columns;
}

QString frenchDate(const QDate& date) {
  static const char* const months[] = {"janvier", "février", "mars",      "avril",   "mai",      "juin",
                                       "juillet", "août",    "septembre", "octobre", "novembre", "décembre"};
  // Months count from 1 and the table from 0, so August reads index 7 and gives "1 août 2024". The
  // date must be valid, since an invalid one has month 0.
  return QString::number(date.day()) + " " + QString::fromUtf8(months[date.month() - 1]) + " " +
         QString::number(date.year());
}

QString summaryText(int pending) {
  if (pending == 0) return QStringLiteral("Aucune opération locale en attente.");
  return QString::number(pending) + QStringLiteral(" opération(s) locale(s) à synchroniser ou à vérifier.");
}

}  // namespace windows_home

WindowsHome::WindowsHome(HomeArguments arguments, QWidget* parent)
    : QWidget(parent), arguments_(std::move(arguments)) {
  setObjectName("windowsHome");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName("homeScroll");
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  column->addWidget(scroll_);
  // Comes before refresh(), which writes its progress into the label created here.
  build();
  refresh();
  // A theme change needs new widgets but no new reading: build() shows the stored result again in
  // the new colours.
  connect(&WindowsThemeController::instance(), &WindowsThemeController::modeChanged, this, [this] { build(); });
  // The card follows the journals while shown: a sale recorded offline
  // elsewhere appears without pressing the refresh button. A tick while a
  // read runs is skipped, never queued.
  follow_ = new QTimer(this);
  connect(follow_, &QTimer::timeout, this, [this] {
    if (reading_) return;
    // The last count stays on screen while it is read again.
    quiet_ = true;
    refresh();
    // Reset at once, because refresh() looks at the flag before its coroutine starts and the rest
    // of the reading does not use it.
    quiet_ = false;
  });
}

void WindowsHome::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The timer runs just while the page is visible, so a hidden page does not keep reading the
  // journals.
  follow_->start(windows_home::followMs());
}

void WindowsHome::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  follow_->stop();
}

bool WindowsHome::allowed(const char* right) const { return windows_workspace_shell::allowed(arguments_.rights, right); }

QStringList WindowsHome::modules() const {
  QStringList out;
  // Follows the order in which moduleCards() appended the cards, which is also their order on
  // screen.
  for (QWidget* card : cardWidgets_) out << card->property("title").toString();
  return out;
}

QStringList WindowsHome::quickLinks() const {
  QStringList out;
  if (!side_) return out;
  for (auto* row : side_->findChildren<QFrame*>()) {
    if (row->objectName().startsWith("homeLink-")) out << row->objectName().mid(9);
  }
  return out;
}

QString WindowsHome::summary() const { return summary_ ? summary_->text() : QString(); }

void WindowsHome::refresh() {
  // Numbers the readings so that the newest wins. If reading 5 is still running when 6 starts, 5
  // finds generation_ at 6 when it ends and leaves the state alone, so reading_ stays true until 6
  // is done.
  const int generation = ++generation_;
  reading_ = true;
  if (!quiet_) {
    failed_ = false;
    showSummary();
  }
  auto guard = receiverGuard(this);
  // Handed to the coroutine by value, so the reader lives in the coroutine's frame and not in this
  // function, which returns at the first suspension.
  const SyncOverview overview(arguments_.api);
  // Everything comes in as parameters and nothing is captured: the lambda object is gone after
  // this statement, and captures would go with it, while parameters are kept in the coroutine's
  // frame.
  [](SyncOverview reader, ReceiverGuard<WindowsHome> self, int generation) -> QCoro::Task<void> {
    int pending = 0;
    bool failed = false;
    QString refusal;
    try {
      for (const SyncItem& item : co_await reader.all()) {
        // Whatever is not marked "synced" counts, so failed or blocked operations are included
        // along with waiting ones.
        if (item.status != "synced") ++pending;
        // The message of the "store" item is kept apart to be shown below the count. With several
        // such items the last one decides, even if its error is empty.
        if (item.kind == "store") refusal = QString::fromStdString(item.error);
      }
    } catch (...) {
      // A failed reading becomes a state to show, and no exception leaves the coroutine, whose
      // task is not awaited. The partial count is stored too, but showSummary() tests failed_
      // first.
      failed = true;
    }
    // The page may have been destroyed or a newer reading started during the await, so nothing of
    // self is touched before this test.
    if (!self || self->generation_ != generation) co_return;
    self->reading_ = false;
    self->failed_ = failed;
    self->pending_ = pending;
    self->refusal_ = refusal;
    self->showSummary();
    Q_EMIT self->summaryChanged();
  }(overview, guard, generation);
}

// Takes the label by value because the coroutine can outlive the button or link that supplied it.
QCoro::Task<void> WindowsHome::go(QString label) {
  auto guard = receiverGuard(this);
  // Without a navigate callback the call amounts to a rebuild and a new reading.
  if (arguments_.navigate) co_await arguments_.navigate(std::move(label));
  // The page may have been closed while the other one was open.
  if (!guard) co_return;
  // Work done on the other page can have changed what is shown here, so the widgets and the count
  // are both renewed.
  build();
  refresh();
}

void WindowsHome::showSummary() {
  if (!summary_) return;
  const Ink colours = ink();
  QColor colour = colours.muted;
  QString text;
  // A running reading takes precedence over an earlier failure, and a failure over the count, so a
  // stale number is not presented as current.
  if (reading_) {
    text = QStringLiteral("Lecture des opérations locales…");
  } else if (failed_) {
    text = QStringLiteral("Bilan local indisponible. Consultez le détail pour réessayer.");
  } else {
    text = windows_home::summaryText(pending_);
    if (!refusal_.isEmpty()) text += "\n" + refusal_;
    colour = pending_ == 0 ? kGreen : kAmberBrown;
    // Lighter green and amber replace the dark shades, which would be hard to read on a dark
    // panel.
    if (colours.dark) colour = pending_ == 0 ? QColor(0x81, 0xC7, 0x84) : QColor(0xFF, 0xB7, 0x4D);
  }
  summary_->setText(text);
  summary_->setStyleSheet(QStringLiteral("font-size: 13px; color: %1; background: transparent;").arg(rgb(colour)));
}

void WindowsHome::build() {
  const Ink colours = ink();
  // Names the two containers by id so that the background does not spread to the cards and panels
  // inside them.
  setStyleSheet(QStringLiteral("QWidget#homeContent, QWidget#homeViewport { background: %1; }")
                    .arg(rgb(colours.background)));
  auto* viewport = new QWidget;
  viewport->setObjectName("homeViewport");
  auto* outer = new QHBoxLayout(viewport);
  outer->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  content_ = new QWidget(viewport);
  content_->setObjectName("homeContent");
  content_->setMaximumWidth(kMaxWidth);
  // Aligned to the top so that a short page keeps its natural height, and centred for windows
  // wider than the limit.
  outer->addWidget(content_, 1, Qt::AlignTop | Qt::AlignHCenter);
  columnsLayout_ = new QGridLayout(content_);
  columnsLayout_->setContentsMargins(0, 0, 0, 0);
  columnsLayout_->setHorizontalSpacing(24);
  columnsLayout_->setVerticalSpacing(24);

  main_ = new QWidget(content_);
  auto* mainColumn = new QVBoxLayout(main_);
  mainColumn->setContentsMargins(0, 0, 0, 0);
  mainColumn->setSpacing(20);
  mainColumn->addWidget(hero());
  // moduleCards() appends to this list, and the old entries belong to the content about to be
  // discarded, so it has to be emptied first.
  cardWidgets_.clear();
  cards_ = moduleCards();
  mainColumn->addWidget(cards_);
  // An account without any of the module rights gets a sentence in place of an empty grid.
  if (cardWidgets_.isEmpty()) {
    cards_->hide();
    QFrame* none = panel(main_, colours, "homeNoModule", QMargins(20, 18, 20, 18), 6);
    auto* row = columnOf(none);
    row->addWidget(label("Aucun module de gestion n’est autorisé pour ce compte.", none, 14, 500, colours.muted));
    mainColumn->addWidget(none);
  }
  mainColumn->addWidget(syncPanel());
  mainColumn->addStretch(1);

  side_ = new QWidget(content_);
  auto* sideColumn = new QVBoxLayout(side_);
  sideColumn->setContentsMargins(0, 0, 0, 0);
  sideColumn->setSpacing(20);
  sideColumn->addWidget(todayPanel());
  sideColumn->addWidget(linksPanel());
  sideColumn->addStretch(1);

  beside_ = false;
  // No layout has zero columns, so arrange() is sure to place the new cards even if the width has
  // not changed.
  columns_ = 0;
  // The old content goes later: a button of it may be running this build.
  if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
  scroll_->setWidget(viewport);
  // Needed here because replacing the content brings no resize of the page itself, and the new
  // widgets have no widths yet.
  arrange();
  showSummary();
}

void WindowsHome::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrange();
}

void WindowsHome::arrange() {
  // A resize can arrive before the first build, when there is nothing to arrange.
  if (!columnsLayout_) return;
  // Takes 24 off each side and keeps the result between 0 and the limit, so a page narrower than
  // its padding gives 0 and not a negative width.
  const int available = std::min(kMaxWidth, std::max(0, width() - 2 * kPadding));
  const bool beside = available >= windows_home::kSideBeside;
  // The two parts move just when the limit is crossed. The test for an empty grid covers a fresh
  // build, where beside_ is false and may already match.
  if (beside != beside_ || columnsLayout_->count() == 0) {
    columnsLayout_->removeWidget(main_);
    columnsLayout_->removeWidget(side_);
    columnsLayout_->setColumnStretch(0, 0);
    columnsLayout_->setColumnStretch(1, 0);
    if (beside) {
      columnsLayout_->addWidget(main_, 0, 0);
      columnsLayout_->addWidget(side_, 0, 1);
    } else {
      columnsLayout_->addWidget(main_, 0, 0);
      columnsLayout_->addWidget(side_, 1, 0);
    }
    beside_ = beside;
  }
  // The side column takes 23.5 % of the width after the gap.
  const int sideWidth = beside ? static_cast<int>((available - 24) * 0.235) : available;
  // With 1500 available and both parts side by side, the side gets 1476 * 0.235 = 346 after
  // rounding down, and the main part keeps 1500 - 24 - 346 = 1130, enough for four cards in a row.
  const int mainWidth = beside ? available - 24 - sideWidth : available;
  side_->setFixedWidth(sideWidth);
  main_->setFixedWidth(mainWidth);
  content_->setFixedWidth(available);
  const int columns = windows_home::cardColumns(mainWidth);
  const int cardWidth = windows_home::cardWidth(mainWidth);
  if (columns != columns_) {
    // Each card leaves its old cell before any is placed again, so that none is left in two cells
    // of the grid.
    for (QWidget* card : cardWidgets_) cardsLayout_->removeWidget(card);
    // Fills row by row: with two columns, card 3 goes to row 3 / 2 = 1 and column 3 % 2 = 1.
    for (int i = 0; i < cardWidgets_.size(); ++i) cardsLayout_->addWidget(cardWidgets_[i], i / columns, i % columns);
    columns_ = columns;
  }
  // Done on each call and not just when the columns change, because the card width follows the
  // window pixel by pixel.
  for (QWidget* card : cardWidgets_) card->setFixedSize(cardWidth, windows_home::kCardHeight);
}

QWidget* WindowsHome::hero() {
  const Ink colours = ink();
  auto* box = new Hero(colours, arguments_.clinic, main_);
  QVBoxLayout* left = box->left();
  left->addStretch(1);
  auto* kicker = label("ESPACE DE GESTION", box, 12, 700, colours.primary);
  // Added to the sheet that label() wrote, since setting a new one alone would drop the size,
  // weight and colour.
  kicker->setStyleSheet(kicker->styleSheet() + " letter-spacing: 2px;");
  left->addWidget(kicker);
  auto* hello = label("Bonjour, " + arguments_.userName, box, 34, 800, colours.text);
  hello->setObjectName("homeGreeting");
  left->addWidget(hello);
  left->addWidget(label("Votre activité en un coup d’œil", box, 15, 400, colours.muted));
  if (allowed("services")) {
    auto* open = filledButton("Ouvrir les services", "apps", box);
    open->setObjectName("homeOpenServices");
    // The returned task is dropped and the coroutine runs on by itself, which is why go() guards
    // against the page having gone.
    connect(open, &QPushButton::clicked, this, [this] { go("Services"); });
    left->addSpacing(6);
    left->addWidget(open, 0, Qt::AlignLeft);
  }
  left->addStretch(1);
  return box;
}

QWidget* WindowsHome::moduleCards() {
  const Ink colours = ink();
  const bool clinic = arguments_.clinic;
  std::vector<Module> entries;
  if (allowed("services")) {
    entries.push_back({"Services", clinic ? "Soins, facturation et paiements" : "Ventes, proformas et paiements",
                       "point_of_sale", kBlue,
                       clinic ? "Accédez aux soins, préparez les factures et enregistrez les paiements de vos patients."
                              : "Accédez au point de vente, créez des proformas et enregistrez les paiements rapidement."});
  }
  if (allowed("stock")) {
    entries.push_back({"Stock", "Articles, niveaux et mouvements", "inventory", kOrange,
                       "Consultez vos articles, suivez les niveaux de stock et visualisez les mouvements en temps réel."});
  }
  // Needs "services" and one of the two other rights. An account with "services" and "parametre"
  // but no "stock" sees Services, Statistiques and Paramètres.
  if (allowed("services") && (allowed("fermeture") || allowed("parametre"))) {
    entries.push_back({"Statistiques", "Performances et rapports", "bar_chart", kViolet,
                       "Retrouvez le bilan de la journée et le détail des recettes de votre activité."});
  }
  if (allowed("parametre")) {
    entries.push_back({"Paramètres", "Entreprise et communications", "settings", kBlue,
                       "Configurez votre entreprise, vos préférences et vos communications."});
  }
  auto* box = new QWidget(main_);
  box->setObjectName("homeModules");
  cardsLayout_ = new QGridLayout(box);
  cardsLayout_->setContentsMargins(0, 0, 0, 0);
  cardsLayout_->setHorizontalSpacing(windows_home::kCardGap);
  cardsLayout_->setVerticalSpacing(windows_home::kCardGap);
  // The cards have fixed sizes; without this alignment the grid would spread them over any spare
  // room.
  cardsLayout_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  for (const Module& module : entries) {
    QFrame* card = panel(box, colours, "homeModule-" + module.title, QMargins(18, 22, 18, 20), 8);
    // Kept as a property for modules(), which reads it without searching the card's labels.
    card->setProperty("title", module.title);
    auto* column = columnOf(card);
    column->addWidget(badge(module.icon, module.accent, 64, 30, card), 0, Qt::AlignHCenter);
    column->addSpacing(4);
    auto* title = label(module.title, card, 18, 700, colours.text);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* subtitle = label(module.subtitle, card, 13, 600, module.accent);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setObjectName("homeModuleSubtitle");
    column->addWidget(subtitle);
    auto* description = label(module.description, card, 13, 400, colours.muted);
    description->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    description->setObjectName("homeModuleDescription");
    column->addWidget(description, 1);
    auto* open = filledButton("Ouvrir", QString(), card);
    open->setObjectName("homeModuleOpen-" + module.title);
    open->setIcon(shell_icons::icon("chevron_right", onFilled(), 18));
    open->setLayoutDirection(Qt::RightToLeft);  // the chevron after the label
    // A copy for the click handler, because entries is gone by the time the button is pressed.
    const QString target = module.title;
    connect(open, &QPushButton::clicked, this, [this, target] { go(target); });
    column->addWidget(open, 0, Qt::AlignHCenter);
    // The list order is the grid order, as arrange() computes each cell from the index.
    cardWidgets_.append(card);
  }
  return box;
}

QWidget* WindowsHome::todayPanel() {
  const Ink colours = ink();
  QFrame* box = panel(side_, colours, "homeToday", QMargins(18, 16, 18, 16), 10);
  auto* column = columnOf(box);
  auto* head = new QHBoxLayout;
  head->setSpacing(10);
  head->addWidget(badge("calendar_month", colours.primary, 36, 20, box));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  texts->addWidget(label("Aujourd’hui", box, 12, 500, colours.muted));
  // The date is read while the panel is built, so a new day appears with the next build().
  auto* date = label(windows_home::frenchDate(app_clock::nowLocal().date()), box, 17, 700, colours.text);
  date->setObjectName("homeTodayDate");
  texts->addWidget(date);
  head->addLayout(texts, 1);
  column->addLayout(head);
  auto* divider = new QFrame(box);
  divider->setFixedHeight(1);
  divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(rgb(colours.line)));
  column->addWidget(divider);
  // The panel stays in place without the right, with a sentence explaining why there is no
  // planning button.
  if (allowed("voircalendrier")) {
    auto* text = label("Retrouvez vos rendez-vous, tâches et responsables dans le planning.", box, 13, 400, colours.muted);
    text->setObjectName("homeTodayText");
    column->addWidget(text);
    auto* open = textButton("Voir le planning", "arrow_forward", colours.primary, box);
    open->setObjectName("homeTodayPlanning");
    open->setLayoutDirection(Qt::RightToLeft);
    connect(open, &QPushButton::clicked, this, [this] { go("Tâches et planning"); });
    column->addWidget(open, 0, Qt::AlignLeft);
  } else {
    auto* text = label("Votre planning n’est pas accessible avec les droits de ce compte.", box, 13, 400, colours.muted);
    text->setObjectName("homeTodayText");
    column->addWidget(text);
  }
  return box;
}

QWidget* WindowsHome::linksPanel() {
  const Ink colours = ink();
  std::vector<QuickLink> links;
  if (allowed("voircalendrier")) links.push_back({"Tâches et planning", "event_available"});
  if (allowed("services")) {
    links.push_back({arguments_.clinic ? "Patients" : "Clients", "people"});
    links.push_back({"Proforma", "description"});
  }
  // The same condition as for the Statistiques card, so the two appear and disappear together.
  if (allowed("services") && (allowed("fermeture") || allowed("parametre"))) links.push_back({"Fermeture", "lock"});
  // Added without any condition, so the panel has at least one row.
  links.push_back({"Données hors ligne", "offline_pin"});
  QFrame* box = panel(side_, colours, "homeLinks", QMargins(12, 14, 12, 12), 2);
  auto* column = columnOf(box);
  auto* title = label("Accès rapides", box, 15, 700, colours.text);
  title->setContentsMargins(6, 0, 0, 6);
  column->addWidget(title);
  for (const QuickLink& link : links) {
    const QString target = link.label;
    column->addWidget(new LinkRow(link, colours, [this, target] { go(target); }, box));
  }
  return box;
}

QWidget* WindowsHome::syncPanel() {
  const Ink colours = ink();
  QFrame* box = panel(main_, colours, "homeSync", QMargins(20, 14, 16, 14), 6);
  auto* column = columnOf(box);
  auto* head = new QHBoxLayout;
  head->addWidget(label("Synchronisation", box, 16, 700, colours.text), 1);
  auto* reload = new QToolButton(box);
  reload->setObjectName("homeSyncRefresh");
  reload->setToolTip("Actualiser le bilan local");
  reload->setIcon(shell_icons::icon("refresh", colours.muted, 20));
  reload->setAutoRaise(true);
  connect(reload, &QToolButton::clicked, this, [this] {
    // This discards the button being clicked, which is possible because the old content is deleted
    // later. Reading comes second so that its progress shows in the new label.
    build();
    refresh();
  });
  head->addWidget(reload);
  column->addLayout(head);
  column->addWidget(new OfflineNotice(arguments_.api, std::nullopt, box));
  // From here on showSummary() writes to this label; build() calls it once the content is in
  // place, so the label does not stay empty.
  summary_ = new QLabel(box);
  // The text can include an error message taken from a stored record, which must not be read as
  // markup.
  summary_->setTextFormat(Qt::PlainText);
  summary_->setObjectName("homeSyncSummary");
  summary_->setWordWrap(true);
  column->addWidget(summary_);
  auto* details = textButton("Consulter le détail", QString(), colours.primary, box);
  details->setObjectName("homeSyncDetails");
  connect(details, &QPushButton::clicked, this, [this] { go("Synchronisation"); });
  column->addWidget(details, 0, Qt::AlignLeft);
  return box;
}
