/*
 * Builds the main workspace window from a session: which destinations the rights open, the blue
 * header with its tabs and account menu, the notice lines, and a stack holding one navigator per
 * destination. The constructor checks the session first; an incomplete one gets a plain message
 * with two ways out, and the frame, cover and navigators stay unbuilt. Otherwise header clicks,
 * menu choices and navigation from the home page end in a change of the selected destination,
 * whose page is built the first time it is shown. Callbacks that leave the company are queued on
 * the event loop, because they may destroy the shell that triggered them.
 */
#include "app/shell/windows_workspace_shell.h"

#include "app/ui/window_close_guard.h"

#include <algorithm>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/shell/app_settings_page.h"
#include "app/ui/widget_screen_host.h"
#include "app/ui/page_navigator.h"
#include "app/ui/shell_icons.h"
#include "app/ui/shell_palette.h"
#include "app/ui/windows_theme_controller.h"
#include "app/shell/workspace_pages.h"

namespace windows_workspace_shell {

// A right counts only when it is the JSON boolean true. An absent key, null, 1 or the text "true"
// all refuse, and the type is tested before get so that a value of another kind is turned down
// rather than converted.
bool allowed(const Json& rights, const char* right) {
  if (!rights.is_object()) return false;
  auto it = rights.find(right);
  return it != rights.end() && it->is_boolean() && it->get<bool>();
}

// The order here is the order of the account menu and of the stacked area, and the first entry is
// the fallback selection, so "Accueil" must stay first and unconditional. With only "services"
// true in a clinic the result is Accueil, Services, Patients, Paramètres, Synchronisation, Données
// hors ligne. The pages are left empty and filled in by the shell's constructor, which matches on
// these exact ids: an id renamed here must be renamed there too.
std::vector<DesktopDestination> destinationsFor(const Json& rights, bool clinic) {
  std::vector<DesktopDestination> out;
  out.push_back({"Accueil", "Accueil", "home", {}});
  if (allowed(rights, "services")) {
    out.push_back({"Services", "Services", "point_of_sale", {}});
    out.push_back({clinic ? "Patients" : "Clients", clinic ? "Patients et dossiers" : "Clients", "people", {}});
  }
  if (allowed(rights, "stock")) out.push_back({"Stock", "Stock", "inventory", {}});
  if (allowed(rights, "voircalendrier")) {
    out.push_back({"Tâches et planning", "Tâches et planning", "calendar_month", {}});
  }
  out.push_back({"Paramètres", "Paramètres", "settings", {}});
  out.push_back({"Synchronisation", "Synchronisation", "sync", {}});
  out.push_back({"Données hors ligne", "Données hors ligne", "offline_pin", {}});
  return out;
}

}  // namespace windows_workspace_shell

using windows_workspace_shell::allowed;

namespace {

const QColor kHeaderStart(0x0A, 0x3D, 0x6E);
const QColor kHeaderEnd(0x16, 0x7F, 0xC2);

// The round avatar of the account menu.
class Avatar : public QWidget {
 public:
  Avatar(QString letter, QWidget* parent) : QWidget(parent), letter_(std::move(letter)) {
    setFixedSize(32, 32);
    // Clicks fall through to the account button underneath; without this the avatar would swallow
    // them and the menu would not open from that spot.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName("desktop-avatar");
    setProperty("letter", letter_);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 60));
    painter.drawEllipse(rect());
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(15);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, letter_);
  }

 private:
  QString letter_;
};

// The account menu's button: avatar, name and arrow side by side. Its size
// comes from its own row, not from the application's icon-button rule.
class AccountButton : public QToolButton {
 public:
  using QToolButton::QToolButton;
  // QToolButton computes its hint from its own text and icon, which are not set here, so the row
  // of avatar, name and arrow would be cut off. The layout is asked instead once it is installed
  // on the button.
  QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QToolButton::sizeHint(); }
  QSize minimumSizeHint() const override { return sizeHint(); }
};

// The destination tabs keep their whole names while the header has room for
// them, and show only their icons (the name in a tooltip) when it has not: a
// squeezed tab would read "S…S". Its own width never follows its content, so
// switching between the two cannot feed back into the header's layout.
class TabsStrip : public QScrollArea {
 public:
  explicit TabsStrip(QWidget* parent) : QScrollArea(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  }
  void add(QToolButton* tab) { tabs_.push_back(tab); }
  // Decides between names and icons for all tabs together. Changing a tab's style can send events
  // that lead back here, so fitting_ turns nested calls away until the outer one has finished.
  void fit() {
    if (fitting_) return;
    fitting_ = true;
    int needed = 0;
    for (QToolButton* tab : tabs_) {
      // The names are put back before measuring: a hint taken from a tab showing only its icon
      // would be too small, and the strip would flip back to names it has no room for.
      tab->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
      needed += tab->sizeHint().width();
    }
    // Spacing lies between tabs, so four tabs at 4 px add 12. If their hints sum to 450, needed is
    // 462: a viewport of 462 keeps the names and one of 461 shows icons. The max keeps an empty
    // strip from subtracting a gap.
    if (widget() && widget()->layout()) needed += widget()->layout()->spacing() * std::max(0, int(tabs_.size()) - 1);
    const bool iconsOnly = needed > viewport()->width();
    for (QToolButton* tab : tabs_) tab->setToolButtonStyle(iconsOnly ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    fitting_ = false;
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QScrollArea::resizeEvent(event);
    fit();
  }
  bool event(QEvent* event) override {
    const bool out = QScrollArea::event(event);
    // A new font or style changes what the names need.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) fit();
    return out;
  }

 private:
  std::vector<QToolButton*> tabs_;
  bool fitting_ = false;
};

// The flow usually removes the shell in answer to these callbacks, so they run
// on the next turn of the event loop, outside the shell's own handlers.
void later(const std::function<void()>& callback) {
  // An unset callback is skipped here, so callers can pass optional ones directly. The queued call
  // holds its own copy of the function and is tied to the application object, so it still runs if
  // the shell is deleted in the meantime.
  if (!callback) return;
  QMetaObject::invokeMethod(QCoreApplication::instance(), callback, Qt::QueuedConnection);
}

QString firstLetter(const QString& text) {
  if (text.isEmpty()) return {};
  // A character outside the basic plane takes two QChars, and cutting between them would leave
  // half a character. "élodie" gives "É", while a name starting with an emoji keeps both units.
  // The size test covers a text that ends on a lone first half.
  int length = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
  return text.left(length).toUpper();
}

}  // namespace

WindowsWorkspaceShell::WindowsWorkspaceShell(WorkspaceShellSetup setup, QWidget* parent)
    : QWidget(parent), setup_(std::move(setup)) {
  setObjectName("desktop-workspace");
  const Json& session = setup_.session;
  // The tests run left to right, so a nested value is read only once its key is known to exist.
  // Both "user" and "permissions" must be objects; an empty permissions object is still valid and
  // gives the destinations that need no right.
  valid_ = session.is_object() && session.contains("user") && session["user"].is_object() &&
           session.contains("permissions") && session["permissions"].is_object();
  clinic_ = setup_.api.company().type == BusinessType::Clinic;
  if (valid_) {
    rights_ = session["permissions"];
    const Json& user = session["user"];
    // A user without a text name still gets a workspace, greeted without a name.
    if (user.contains("name") && user["name"].is_string()) {
      userName_ = QString::fromStdString(user["name"].get<std::string>());
    }
    // A lock that is absent, null or not an object is left out without making the session invalid.
    // What is kept goes to the PIN guard when the frame is assembled below.
    if (session.contains("lock") && session["lock"].is_object()) {
      Json copy = Json::object();
      for (auto it = session["lock"].begin(); it != session["lock"].end(); ++it) copy[it.key()] = it.value();
      lock_ = copy;
    }
    destinations_ = windows_workspace_shell::destinationsFor(rights_, clinic_);
    WorkspacePages& pages = workspace_pages::registry();
    // The page builders run long after this constructor, on the first visit to their destination,
    // so they capture local copies of the api, rights and name rather than reading the shell's
    // members through this.
    const BusinessApi api = setup_.api;
    const Json rights = rights_;
    const bool clinic = clinic_;
    const QString userName = userName_;
    QPointer<WindowsWorkspaceShell> self(this);
    for (DesktopDestination& d : destinations_) {
      if (d.id == "Accueil") {
        d.page = [&pages, api, rights, clinic, userName, self]() {
          // The home page may still hold this callback when the shell is gone, so it goes through
          // a QPointer. It then gets a task that is already finished, and awaiting it does
          // nothing.
          HomeArguments arguments{userName, clinic, rights, api, [self](QString label) -> QCoro::Task<void> {
                                    if (!self) return []() -> QCoro::Task<void> { co_return; }();
                                    return self->navigate(std::move(label));
                                  }};
          return pages.home(std::move(arguments));
        };
      } else if (d.id == "Services") {
        std::function<void()> logout = setup_.logout;
        d.page = [&pages, rights, logout, api]() { return pages.services(rights, logout, api); };
      } else if (d.id == "Patients" || d.id == "Clients") {
        QString title = d.id;
        d.page = [&pages, api, title]() { return pages.clients(api, false, false, title); };
      } else if (d.id == "Stock") {
        d.page = [&pages, api]() { return pages.stock(api); };
      } else if (d.id == "Tâches et planning") {
        d.page = [&pages, api]() { return pages.calendar(api, "tasks", "Planning"); };
      } else if (d.id == "Paramètres") {
        // The settings page opens for everyone, but receives the api only with the "parametre"
        // right; without it the page is built with nullopt.
        bool settings = allowed(rights_, "parametre");
        d.page = [api, settings]() -> QWidget* {
          return new AppSettingsPage(settings ? std::optional<BusinessApi>(api) : std::nullopt);
        };
      } else if (d.id == "Synchronisation") {
        d.page = [&pages, api]() { return pages.sync(api); };
      } else if (d.id == "Données hors ligne") {
        d.page = [&pages, api]() { return pages.offlineAccess(api); };
      }
    }
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Returning here leaves the cover, notices and navigators unbuilt, which is why the methods
  // further down test those pointers before using them.
  if (!valid_) {
    layout->addWidget(buildIncomplete());
    return;
  }
  // Pages that cover the whole workspace (the assistance page) stack over the
  // frame, inside the lock, so that locking still hides them.
  cover_ = new CoverStack(this);
  cover_->setObjectName("desktop-cover");
  frame_ = buildFrame();
  cover_->addWidget(frame_);
  // The guard wraps the cover stack and takes its place in the layout. When the factory gives no
  // guard, the cover stack is added directly and the workspace runs without a lock.
  QWidget* guarded = workspace_pages::registry().pinGuard(cover_, lock_, this);
  layout->addWidget(guarded ? guarded : cover_);
  showSelected();
}

QWidget* WindowsWorkspaceShell::buildIncomplete() {
  auto* box = new QWidget(this);
  box->setObjectName("desktop-incomplete");
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(32, 32, 32, 32);
  // One stretch above and two below put the text over the middle: with 300 px to spare, 100 go
  // above it and 200 below the buttons.
  column->addStretch(1);
  auto* text = new QLabel(windows_workspace_shell::kIncompleteSession, box);
  text->setObjectName("desktop-incomplete-text");
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignCenter);
  text->setMaximumWidth(560);
  column->addWidget(text, 0, Qt::AlignHCenter);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* change = new QPushButton("Changer d’entreprise", box);
  change->setObjectName("desktop-incomplete-company");
  auto* logout = new QPushButton("Se déconnecter", box);
  logout->setObjectName("desktop-incomplete-logout");
  // These buttons skip the question about unsaved work that the account menu asks, since an
  // incomplete session has built no destination that could hold any.
  connect(change, &QPushButton::clicked, this, [this]() { later(setup_.changeCompany); });
  connect(logout, &QPushButton::clicked, this, [this]() { later(setup_.logout); });
  row->addWidget(change);
  row->addWidget(logout);
  row->addStretch(1);
  column->addLayout(row);
  column->addStretch(2);
  return box;
}

QWidget* WindowsWorkspaceShell::buildFrame() {
  auto* frame = new QWidget(this);
  frame->setObjectName("desktop-frame");
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The header comes first because it creates the account menu, whose icons are repainted by the
  // appearance handler connected below.
  column->addWidget(buildHeader());
  notices_ = new QWidget(frame);
  notices_->setObjectName("desktop-notices");
  noticesLayout_ = new QVBoxLayout(notices_);
  noticesLayout_->setContentsMargins(0, 0, 0, 0);
  noticesLayout_->setSpacing(0);
  column->addWidget(notices_);
  buildNotices();
  // The notice colours are written into style sheets and the menu icons are drawn pixmaps, so
  // neither follows a change of appearance alone: the lines are rebuilt and the icons redrawn.
  connect(&WindowsThemeController::instance(), &WindowsThemeController::modeChanged, this, [this]() {
    buildNotices();
    paintMenuIcons();
  });
  area_ = new QStackedWidget(frame);
  area_->setObjectName("desktop-destinations");
  // Every destination starts as an empty placeholder, which fixes its position in the stack and
  // puts off the cost of building its page until someone opens it.
  for (const DesktopDestination& d : destinations_) {
    auto* empty = new QWidget(area_);
    slots_[d.id] = empty;
    area_->addWidget(empty);
  }
  column->addWidget(area_, 1);
  return frame;
}

QWidget* WindowsWorkspaceShell::buildHeader() {
  auto* header = new QFrame(this);
  header->setObjectName("desktop-header");
  header->setFixedHeight(70);
  // The header is blue in both appearances: its text and buttons stay white
  // whatever the application's own rules say.
  header->setStyleSheet(
      QString("QFrame#desktop-header{background:qlineargradient(x1:0,y1:0,x2:1,y2:0,stop:0 %1,stop:1 %2);}"
              "QFrame#desktop-header QLabel{color:white;background:transparent;}"
              "QFrame#desktop-header QToolButton{color:white;background:transparent;border:none;border-radius:8px;"
              "min-width:0px;min-height:0px;padding:6px;}"
              "QFrame#desktop-header QToolButton:hover{background:rgba(255,255,255,0.14);}"
              "QFrame#desktop-header QToolButton:pressed{background:rgba(255,255,255,0.22);}"
              "QFrame#desktop-header QToolButton::menu-indicator{image:none;width:0px;}")
          .arg(kHeaderStart.name(), kHeaderEnd.name()));
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(20, 0, 16, 0);
  row->setSpacing(12);

  auto* brand = new QLabel("TavrinoShop", header);
  brand->setObjectName("desktop-brand");
  QFont brandFont = brand->font();
  brandFont.setPixelSize(22);
  brandFont.setWeight(QFont::ExtraBold);
  brand->setFont(brandFont);
  row->addWidget(brand);
  row->addSpacing(12);

  auto* tabsScroll = new TabsStrip(header);
  tabsScroll->setObjectName("desktop-tabs");
  tabsScroll->setFrameShape(QFrame::NoFrame);
  tabsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tabsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tabsScroll->setWidgetResizable(true);
  tabsScroll->setStyleSheet("QScrollArea,QScrollArea>QWidget>QWidget{background:transparent;}");
  auto* tabs = new QWidget;
  tabs->setObjectName("desktop-tabs-row");
  auto* tabsRow = new QHBoxLayout(tabs);
  tabsRow->setContentsMargins(0, 0, 0, 0);
  tabsRow->setSpacing(4);
  // Only these four get a tab, and only when the rights gave them a destination; without "stock",
  // for instance, the Stock tab is simply missing. The other destinations are reached through the
  // account menu.
  for (const char* id : {"Accueil", "Services", "Stock", "Paramètres"}) {
    const QString tabId = QString::fromUtf8(id);
    auto it = std::find_if(destinations_.begin(), destinations_.end(),
                           [&](const DesktopDestination& d) { return d.id == tabId; });
    if (it == destinations_.end()) continue;
    auto* tab = new QToolButton(tabs);
    tab->setObjectName("desktop-nav-" + tabId);
    tab->setText(tabId.toUpper());
    tab->setToolTip(it->title);
    tab->setIcon(shell_icons::icon(it->icon, Qt::white, 18));
    tab->setIconSize(QSize(18, 18));
    tab->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tab->setCheckable(true);
    tab->setCursor(Qt::PointingHandCursor);
    tab->setFixedHeight(40);
    tab->setStyleSheet(
        "QToolButton{color:white;border:none;border-radius:6px;padding:0 12px;font-weight:600;background:transparent;}"
        "QToolButton:hover{background:rgba(255,255,255,0.10);}"
        "QToolButton:checked{background:rgba(255,255,255,0.22);}");
    connect(tab, &QToolButton::clicked, this, [this, tabId]() { select(tabId); });
    tabsRow->addWidget(tab);
    tabsScroll->add(tab);
    tabs_[tabId] = tab;
  }
  tabsRow->addStretch(1);
  tabsScroll->setWidget(tabs);
  tabsScroll->setFixedHeight(44);
  row->addWidget(tabsScroll, 1);

  WorkspacePages& pages = workspace_pages::registry();
  // These three buttons come from the registry and are optional twice over: the factory may be
  // unset, and a set one may return null. The array holds pointers so that the std::function
  // objects are not copied.
  for (auto* factory : {&pages.pinCountdown, &pages.themeButton, &pages.diagnosticsButton}) {
    if (!*factory) continue;
    if (QWidget* button = (*factory)(header)) row->addWidget(button);
  }

  account_ = new AccountButton(header);
  account_->setObjectName("desktop-account");
  account_->setToolTip("Compte et autres modules");
  account_->setPopupMode(QToolButton::InstantPopup);
  account_->setCursor(Qt::PointingHandCursor);
  account_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* accountRow = new QHBoxLayout(account_);
  accountRow->setContentsMargins(6, 4, 4, 4);
  accountRow->setSpacing(8);
  QString letter = firstLetter(userName_);
  accountRow->addWidget(new Avatar(letter.isEmpty() ? QString("T") : letter, account_));
  auto* name = new QLabel(account_);
  // The name is data from the session, so it is shown as plain text: a name containing tags would
  // otherwise be rendered as rich text.
  name->setTextFormat(Qt::PlainText);
  name->setObjectName("desktop-account-name");
  QFont nameFont = name->font();
  nameFont.setPixelSize(14);
  nameFont.setWeight(QFont::DemiBold);
  name->setFont(nameFont);
  // Cut to 100 px with the same font the label uses, so a long name ends in an ellipsis instead of
  // taking width from the tabs.
  name->setText(QFontMetrics(nameFont).elidedText(userName_, Qt::ElideRight, 100));
  name->setAttribute(Qt::WA_TransparentForMouseEvents);
  name->setVisible(!userName_.isEmpty());
  accountRow->addWidget(name);
  auto* arrow = new QLabel(account_);
  arrow->setObjectName("desktop-account-arrow");
  arrow->setPixmap(shell_icons::pixmap("arrow_drop_down", Qt::white, 20, devicePixelRatioF()));
  arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
  accountRow->addWidget(arrow);

  menu_ = new QMenu(account_);
  menu_->setObjectName("desktop-account-menu");
  for (const DesktopDestination& d : destinations_) {
    QAction* action = menu_->addAction(d.title);
    // The action carries the destination's id, not its title, because the two can differ: in a
    // clinic "Patients" is listed as "Patients et dossiers". The two leaving entries below use
    // values starting with an underscore, which no destination id does.
    action->setData(d.id);
    action->setProperty("iconName", d.icon);
  }
  menu_->addSeparator();
  QAction* company = menu_->addAction("Changer d’entreprise");
  company->setData(QString("_company"));
  company->setProperty("iconName", QString("swap"));
  QAction* logout = menu_->addAction("Se déconnecter");
  logout->setData(QString("_logout"));
  logout->setProperty("iconName", QString("logout"));
  paintMenuIcons();
  connect(menu_, &QMenu::triggered, this, [this](QAction* action) { menuChosen(action->data().toString()); });
  account_->setMenu(menu_);
  row->addWidget(account_);
  return header;
}

// Throws away the current lines and rebuilds them from setup_, so it can be called again after any
// change of text or appearance. Needs noticesLayout_ to exist.
void WindowsWorkspaceShell::buildNotices() {
  while (QLayoutItem* item = noticesLayout_->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  // Tinted lines: light ones in the light appearance, deep ones in the dark.
  const bool dark = WindowsThemeController::instance().dark();
  // Offline, the preparation notice is held back even when it has a text, so at most one of the
  // two lines is shown.
  if (!setup_.offline && !setup_.preparationNotice.isEmpty()) {
    QFrame* line = noticeLine("desktop-preparation-notice", dark ? "#15324D" : "#E3F2FD", dark ? "#CFE6FA" : "#0D3C61", "offline_bolt",
                               dark ? QColor(0x8E, 0xC9, 0xFF) : QColor(0x0D, 0x5A, 0x9E), 18);
    auto* row = static_cast<QHBoxLayout*>(line->layout());
    auto* text = new QLabel(setup_.preparationNotice, line);
    text->setTextFormat(Qt::PlainText);
    text->setObjectName("desktop-preparation-text");
    text->setWordWrap(true);
    row->addWidget(text, 1);
    noticesLayout_->addWidget(line);
  }
  if (setup_.offline) {
    QFrame* line = noticeLine("desktop-offline-notice", dark ? "#3D2C0E" : "#FFF4E0", dark ? "#FFE2B0" : "#5C3B00", "cloud_off",
                               dark ? QColor(0xFF, 0xC2, 0x47) : QColor(0x8A, 0x5A, 0x00), 20);
    auto* row = static_cast<QHBoxLayout*>(line->layout());
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* title = new QLabel("Session hors ligne — données de ce PC", line);
    title->setObjectName("desktop-offline-title");
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* subtitle =
        new QLabel("Les opérations restent locales. Reconnectez-vous en ligne pour les synchroniser.", line);
    subtitle->setObjectName("desktop-offline-subtitle");
    subtitle->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    auto* reconnect = new QToolButton(line);
    reconnect->setObjectName("desktop-reconnect");
    reconnect->setText("Se reconnecter");
    reconnect->setCursor(Qt::PointingHandCursor);
    reconnect->setStyleSheet(QString("QToolButton{border:none;background:transparent;color:%1;font-weight:700;padding:4px 8px;}"
                                     "QToolButton:hover{background:rgba(13,90,158,0.12);border-radius:4px;}")
                                 .arg(dark ? "#8EC9FF" : "#0D5A9E"));
    connect(reconnect, &QToolButton::clicked, this,
            [this]() { later(setup_.reconnect ? setup_.reconnect : setup_.logout); });
    row->addLayout(texts, 1);
    row->addWidget(reconnect);
    noticesLayout_->addWidget(line);
  }
  // With no line to show the container is hidden, so it takes no part in the frame's layout.
  notices_->setVisible(noticesLayout_->count() > 0);
}

// The background rule names the line by its object name so that it does not spread to child
// widgets, while the QLabel rule is open and also colours labels the caller adds later. The row
// must stay a QHBoxLayout, since buildNotices casts the layout to that type.
QFrame* WindowsWorkspaceShell::noticeLine(const char* name, const char* background, const char* ink,
                                          const char* iconName, const QColor& iconColour, int iconSize) {
  // One tinted line under the header, its icon first; the caller adds the
  // rest to the line's row layout.
  auto* line = new QFrame(notices_);
  line->setObjectName(name);
  line->setStyleSheet(QString("QFrame#%1{background:%2;} QLabel{color:%3;background:transparent;}")
                          .arg(name, background, ink));
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(16, 6, 16, 6);
  row->setSpacing(10);
  auto* icon = new QLabel(line);
  icon->setPixmap(shell_icons::pixmap(iconName, iconColour, iconSize, devicePixelRatioF()));
  row->addWidget(icon);
  return line;
}

void WindowsWorkspaceShell::paintMenuIcons() {
  if (!menu_) return;
  // The menu follows the appearance: its icons are drawn in the theme's ink.
  const QColor ink = WindowsThemeController::instance().theme().scheme.onSurface;
  for (QAction* action : menu_->actions()) {
    const QString name = action->property("iconName").toString();
    // The separator has no iconName property, so its name is empty and it is passed over.
    if (!name.isEmpty()) action->setIcon(shell_icons::icon(name, ink, 18));
  }
}

// An unchanged text returns early and spares a rebuild. The text is stored even when the notice
// area does not exist.
void WindowsWorkspaceShell::setPreparationNotice(const QString& text) {
  if (setup_.preparationNotice == text) return;
  setup_.preparationNotice = text;
  if (noticesLayout_) buildNotices();
}

bool WindowsWorkspaceShell::permits(const QString& id) const {
  return std::any_of(destinations_.begin(), destinations_.end(),
                     [&](const DesktopDestination& d) { return d.id == id; });
}

// Null until the destination has been shown for the first time, and for an id that is not a
// destination.
PageNavigator* WindowsWorkspaceShell::navigator(const QString& id) const {
  auto it = navigators_.find(id);
  return it == navigators_.end() ? nullptr : it->second.data();
}

// Replaces a destination's placeholder with a navigator holding its root page. A later call finds
// the navigator and returns, so the page and its state survive switching between destinations.
void WindowsWorkspaceShell::ensureNavigator(const QString& id) {
  if (navigator(id)) return;
  auto dest = std::find_if(destinations_.begin(), destinations_.end(),
                           [&](const DesktopDestination& d) { return d.id == id; });
  if (dest == destinations_.end() || !area_) return;
  auto* navigator = new PageNavigator(area_);
  navigator->setObjectName("desktop-navigator-" + id);
  if (dest->page) {
    if (QWidget* root = dest->page()) navigator->push(root);
  }
  QWidget* slot = slots_[id];
  int index = area_->indexOf(slot);
  // The navigator goes in at the placeholder's index, which moves the placeholder one further, and
  // only then is the placeholder removed: the other destinations keep their positions. Removing a
  // widget from the stack does not delete it, hence the deleteLater.
  area_->insertWidget(index, navigator);
  area_->removeWidget(slot);
  slot->deleteLater();
  slots_[id] = navigator;
  navigators_[id] = navigator;
}

void WindowsWorkspaceShell::showSelected() {
  // A selection the rights do not allow falls back to the first destination, "Accueil". The
  // navigator must exist before setCurrentWidget, as creating it swaps the widget stored in
  // slots_.
  if (!permits(selected_) && !destinations_.empty()) selected_ = destinations_.front().id;
  shown_.insert(selected_);
  ensureNavigator(selected_);
  if (area_ && slots_.count(selected_)) area_->setCurrentWidget(slots_[selected_]);
  updateTabs();
}

void WindowsWorkspaceShell::updateTabs() {
  // Clicking a checkable tab toggles it, so a click on the tab already selected would uncheck it;
  // setting every tab again repairs that. For a destination without a tab, such as "Stock" without
  // its right or "Synchronisation", no tab stays checked.
  for (auto& [id, tab] : tabs_) tab->setChecked(id == selected_);
}

// An id outside the destinations is ignored, with no signal. Choosing "Services" again goes back
// to its first page unless showRoot is false; selectionChanged is emitted even when the same
// destination is chosen twice.
void WindowsWorkspaceShell::select(const QString& id, bool showRoot) {
  if (!permits(id)) return;
  selected_ = id;
  showSelected();
  Q_EMIT selectionChanged(id);
  if (id == "Services" && showRoot) showToolsRoot();
}

// Closes the pages above the Services root one at a time. With a root and two pages it pops twice,
// then canGoBack ends the loop. Each pop may wait for an answer, during which the shell or
// navigator can disappear, so both are checked again after every wait.
QCoro::Task<void> WindowsWorkspaceShell::showToolsRoot() {
  QPointer<WindowsWorkspaceShell> self(this);
  QPointer<PageNavigator> services = navigator("Services");
  while (self && services && services->canGoBack()) {
    QPointer<QWidget> top = services->top();
    co_await services->maybePop();
    if (!self || !services) break;
    // Without this stop, a page that stays open would be asked to close again and again.
    if (top && services->holds(top)) break;  // the page refused to close
  }
}

// Takes ownership of the page: it is either handed to the Services navigator or deleted here, so
// the caller must not use it after a refusal.
QCoro::Task<void> WindowsWorkspaceShell::openPage(QWidget* page) {
  if (!page) co_return;
  if (!permits("Services")) {
    delete page;
    co_return;
  }
  // False keeps the pages already open in Services: going back to the root here would start
  // closing them while the new page is being pushed on top.
  select("Services", false);
  QPointer<PageNavigator> services = navigator("Services");
  if (!services) {
    delete page;
    co_return;
  }
  co_await services->pushAndWait(page);
}

// "Proforma", "Fermeture" and "Statistiques" are pages opened inside Services, not destinations.
// Any other label is treated as a destination id. "Fermeture" without the "fermeture" or
// "parametre" right also reaches select, which does nothing because no destination has that id.
QCoro::Task<void> WindowsWorkspaceShell::navigate(QString label) {
  if (allowed(rights_, "services")) {
    WorkspacePages& pages = workspace_pages::registry();
    QWidget* page = nullptr;
    if (label == "Proforma") {
      page = pages.proforma(setup_.api);
    } else if ((label == "Fermeture" || label == "Statistiques") &&
               (allowed(rights_, "fermeture") || allowed(rights_, "parametre"))) {
      page = pages.cash(setup_.api);
    }
    if (page) {
      co_await openPage(page);
      co_return;
    }
  }
  select(label);
}

void WindowsWorkspaceShell::menuChosen(const QString& value) {
  if (value == "_company") {
    leaveThen(setup_.changeCompany);
    return;
  }
  if (value == "_logout") {
    leaveThen(setup_.logout);
    return;
  }
  select(value);
}

// Leaving the company drops every screen: those holding unsaved work (a
// proforma within its autosave pause, a basket) are asked first, as when
// the window closes.
QCoro::Task<void> WindowsWorkspaceShell::leaveThen(std::function<void()> next) {
  QPointer<WindowsWorkspaceShell> self(this);
  const bool may = co_await window_close_guard::mayClose();
  // The shell may have been destroyed while the question was open; then, or when the answer is no,
  // nothing further happens.
  if (!self || !may) co_return;
  later(next);
}

// Takes the page in every case: with no cover stack, as in an incomplete session, it is deleted at
// once.
void WindowsWorkspaceShell::cover(QWidget* page) {
  if (!cover_) {
    delete page;
    return;
  }
  cover_->cover(page);
}

void WindowsWorkspaceShell::uncover(QWidget* page) {
  if (cover_) cover_->uncover(page);
}

QWidget* WindowsWorkspaceShell::covering() const { return cover_ ? cover_->covering() : nullptr; }

// The search starts at the parent, so passing a shell gives the one around it or null, not itself.
// A null widget gives null.
WindowsWorkspaceShell* WindowsWorkspaceShell::of(const QWidget* widget) {
  for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
    if (auto* shell = qobject_cast<WindowsWorkspaceShell*>(w)) return shell;
  }
  return nullptr;
}

void WindowsWorkspaceShell::showMessage(const QString& text) {
  // The kit's message bar, as every screen's short message.
  WidgetScreenHost(this).say(text);
}

// Looks for the bar among the window's direct children only, and returns an empty text when the
// bar is absent or hidden, so a message that has already disappeared is not reported.
QString WindowsWorkspaceShell::message() const {
  QWidget* bar = window() ? window()->findChild<QWidget*>(QStringLiteral("businessMessageBar"), Qt::FindDirectChildrenOnly)
                          : nullptr;
  auto* label = bar && bar->isVisible() ? bar->findChild<QLabel*>(QStringLiteral("businessMessageText")) : nullptr;
  return label ? label->text() : QString();
}
