/*
 * Builds the frame around the settings sections: a banner, a navigation and a panel that takes in
 * the content widget it is given. The navigation exists twice, as side tiles and as chips, both
 * made from the same entries and carrying the same index; the width of the area below the banner
 * decides which one shows. A click only reports the index through a callback, and setCurrent() is
 * what moves the marking and the panel's header. All colours are applied in paint(), which runs
 * again after a section change or a theme change.
 */
#include "app/settings/windows_settings_workspace.h"

#include <map>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/settings/company_settings_page_state.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/windows_desktop_style.h"
#include "app/ui/windows_theme_controller.h"

namespace {

// Wraps the named path in an SVG element whose fill is the literal CUR; the real colour is handed
// to svgBodyIcon() separately, so one entry serves both themes. An unknown name gives a path with
// empty data instead of an error.
QString iconBody(const QString& name) {
  static const std::map<QString, QString> paths = {
      {"building", "M12 7V3H2v18h20V7H12zM6 19H4v-2h2v2zm0-4H4v-2h2v2zm0-4H4V9h2v2zm0-4H4V5h2v2zm4 12H8v-2h2v2zm0-4H8v-2h2v2zm0-4H8V9h2v2zm0-4H8V5h2v2zm10 12h-8v-2h2v-2h-2v-2h2v-2h-2V9h8v10zm-2-8h-2v2h2v-2zm0 4h-2v2h2v-2z"},
      {"sliders", "M3 17v2h6v-2H3zM3 5v2h10V5H3zm10 16v-2h8v-2h-8v-2h-2v6h2zM7 9v2H3v2h4v2h2V9H7zm14 4v-2H11v2h10zm-6-4h2V7h4V5h-4V3h-2v6z"},
      {"people", "M16 11c1.66 0 3-1.34 3-3s-1.34-3-3-3-3 1.34-3 3 1.34 3 3 3zm-8 0c1.66 0 3-1.34 3-3S9.66 5 8 5 5 6.34 5 8s1.34 3 3 3zm0 2c-2.33 0-7 1.17-7 3.5V19h14v-2.5c0-2.33-4.67-3.5-7-3.5zm8 0c-.29 0-.62.02-.97.05 1.16.84 1.97 1.97 1.97 3.45V19h6v-2.5c0-2.33-4.67-3.5-7-3.5z"},
      {"chat", "M20 2H4c-1.1 0-2 .9-2 2v18l4-4h14c1.1 0 2-.9 2-2V4c0-1.1-.9-2-2-2z"},
      {"modules", "M4 8h4V4H4v4zm6 12h4v-4h-4v4zm-6 0h4v-4H4v4zm0-6h4v-4H4v4zm6 0h4v-4h-4v4zm6-10v4h4V4h-4zm-6 4h4V4h-4v4zm6 6h4v-4h-4v4zm0 6h4v-4h-4v4z"},
      {"medical", "M20 6h-4V4c0-1.1-.9-2-2-2h-4c-1.1 0-2 .9-2 2v2H4c-1.1 0-2 .9-2 2v12c0 1.1.9 2 2 2h16c1.1 0 2-.9 2-2V8c0-1.1-.9-2-2-2zM10 4h4v2h-4V4zm6 11h-3v3h-2v-3H8v-2h3v-3h2v3h3v2z"},
      {"printer", "M19 8H5c-1.66 0-3 1.34-3 3v6h4v4h12v-4h4v-6c0-1.66-1.34-3-3-3zm-3 11H8v-5h8v5zm3-7c-.55 0-1-.45-1-1s.45-1 1-1 1 .45 1 1-.45 1-1 1zm-1-9H6v4h12V3z"},
      {"network", "M13 22h8v-7h-3v-4h-5V9h3V2H8v7h3v2H6v4H3v7h8v-7H8v-2h8v2h-3z"},
  };
  auto found = paths.find(name);
  return QStringLiteral("<path fill=\"CUR\" d=\"%1\"/>").arg(found == paths.end() ? QString() : found->second);
}

// Asks the theme controller on each call, so a repaint after a mode change gets the new palette.
windows_desktop_style::DesktopPalette colours() {
  return windows_desktop_style::desktopPalette(WindowsThemeController::instance().dark());
}

}  // namespace

// The content pointer must not be null, as it is dereferenced below to move it into the panel.
// Each callback may be left empty; the click handlers test it first, since calling an empty
// std::function throws.
WindowsSettingsWorkspace::WindowsSettingsWorkspace(QString companyName, bool clinic, Callbacks callbacks,
                                                   QWidget* content, QWidget* parent)
    : QWidget(parent), clinic_(clinic), callbacks_(std::move(callbacks)) {
  setObjectName("settingsWorkspace");
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* frame = new QWidget(this);
  frame->setObjectName("settingsFrame");
  frame->setMaximumWidth(kMaxWidth);
  outer->addWidget(frame, 1);
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(16);

  // The banner.
  auto* banner = new QFrame(frame);
  banner->setObjectName("settingsBanner");
  banner->setMinimumHeight(110);
  auto* bannerRow = new QHBoxLayout(banner);
  bannerRow->setContentsMargins(20, 16, 20, 16);
  bannerRow->setSpacing(16);
  auto* badge = new QLabel(banner);
  badge->setObjectName("settingsBadge");
  badge->setFixedSize(64, 64);
  badge->setAlignment(Qt::AlignCenter);
  badge->setPixmap(desktop_ui::icon(desktop_ui::Icon::Settings, Qt::white, 32).pixmap(32, 32));
  bannerRow->addWidget(badge);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(4);
  auto* kicker = new QLabel(QStringLiteral("CONFIGURATION · ") + companyName, banner);
  kicker->setObjectName("settingsBannerKicker");
  // Plain text keeps a company name that contains markup characters from being read as rich text.
  kicker->setTextFormat(Qt::PlainText);
  auto* title = new QLabel(clinic ? "Paramètres de la clinique" : "Paramètres de l’entreprise", banner);
  title->setObjectName("settingsBannerTitle");
  windows_desktop_style::setTextRole(title, windows_desktop_style::TextRole::Title);
  titles->addWidget(kicker);
  titles->addWidget(title);
  bannerRow->addLayout(titles, 1);
  auto* network = new QPushButton("Réseau", banner);
  network->setObjectName("settingsNetwork");
  auto* printer = new QPushButton("Imprimante", banner);
  printer->setObjectName("settingsPrinter");
  for (QPushButton* b : {network, printer}) {
    windows_desktop_style::setButtonKind(b, windows_desktop_style::ButtonKind::Outlined);
    bannerRow->addWidget(b, 0, Qt::AlignVCenter);
  }
  // paint() finds the icon by this property, so it has to be set before the first paint at the end
  // of the constructor.
  network->setProperty("settingsIcon", "network");
  printer->setProperty("settingsIcon", "printer");
  connect(network, &QPushButton::clicked, this, [this]() {
    if (callbacks_.network) callbacks_.network();
  });
  connect(printer, &QPushButton::clicked, this, [this]() {
    if (callbacks_.printer) callbacks_.printer();
  });
  column->addWidget(banner);

  // The area below: chips above, or the side column beside, the panel.
  area_ = new QWidget(frame);
  area_->setObjectName("settingsArea");
  // The area is watched rather than the whole widget because its width is what counts: the frame
  // has a maximum width and its margins take another 32 px.
  area_->installEventFilter(this);
  auto* areaColumn = new QVBoxLayout(area_);
  areaColumn->setContentsMargins(0, 0, 0, 0);
  areaColumn->setSpacing(12);
  chips_ = new QScrollArea(area_);
  chips_->setObjectName("settingsChips");
  chips_->setFixedHeight(90);
  chips_->setWidgetResizable(true);
  chips_->setFrameShape(QFrame::NoFrame);
  chips_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Created without a parent; setWidget() below hands it to the scroll area, which then owns it.
  auto* chipRowHolder = new QWidget;
  auto* chipRow = new QHBoxLayout(chipRowHolder);
  chipRow->setContentsMargins(0, 0, 0, 0);
  chipRow->setSpacing(8);
  chips_->setWidget(chipRowHolder);
  areaColumn->addWidget(chips_);
  auto* row = new QHBoxLayout;
  row->setSpacing(16);
  side_ = new QScrollArea(area_);
  side_->setObjectName("settingsSide");
  // 24 px wider than the 214 px tiles, which leaves room beside them for a vertical scroll bar
  // while the horizontal one is switched off.
  side_->setFixedWidth(238);
  side_->setWidgetResizable(true);
  side_->setFrameShape(QFrame::NoFrame);
  side_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* tileHolder = new QWidget;
  auto* tileColumn = new QVBoxLayout(tileHolder);
  tileColumn->setContentsMargins(0, 0, 0, 0);
  tileColumn->setSpacing(10);
  side_->setWidget(tileHolder);
  row->addWidget(side_);

  for (const company_settings_page::NavigationEntry& entry : company_settings_page::navigation(clinic)) {
    // The handlers capture this copy by value, as the loop's entry is gone by the time a click
    // arrives.
    const int index = entry.index;
    auto* tile = new QPushButton(tileHolder);
    tile->setObjectName(QStringLiteral("settingsNav%1").arg(index));
    tile->setFixedSize(214, 76);
    tile->setProperty("settingsIcon", entry.icon);
    auto* tileRow = new QHBoxLayout(tile);
    tileRow->setContentsMargins(12, 8, 12, 8);
    tileRow->setSpacing(10);
    auto* icon = new QLabel(tile);
    icon->setObjectName("settingsNavIcon");
    icon->setFixedSize(24, 24);
    // The labels lie on top of the button and would otherwise take the mouse events themselves;
    // the title and the subtitle get the same attribute.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    tileRow->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new QLabel(entry.title, tile);
    name->setObjectName("settingsNavTitle");
    name->setWordWrap(true);
    // The tile has 60 px of height inside its margins; 36 for the title and 2 of spacing leave 22
    // for the subtitle.
    name->setMaximumHeight(36);
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* subtitle = new QLabel(tile);
    subtitle->setObjectName("settingsNavSubtitle");
    subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The text column is 156 px wide: 214 less 24 for the margins, 24 for the icon and 10 for the
    // spacing. Cutting at 150 keeps the subtitle within it on one line.
    subtitle->setText(subtitle->fontMetrics().elidedText(entry.subtitle, Qt::ElideRight, 150));
    texts->addWidget(name);
    texts->addWidget(subtitle);
    tileRow->addLayout(texts, 1);
    tileColumn->addWidget(tile);
    connect(tile, &QPushButton::clicked, this, [this, index]() {
      if (callbacks_.select) callbacks_.select(index);
    });
    tiles_.push_back({index, tile});

    auto* chip = new QPushButton(entry.title, chipRowHolder);
    chip->setObjectName(QStringLiteral("settingsChip%1").arg(index));
    // A checkable button flips its own state on a click, before the handler below runs.
    chip->setCheckable(true);
    windows_desktop_style::setButtonKind(chip, windows_desktop_style::ButtonKind::Chip);
    chipRow->addWidget(chip);
    connect(chip, &QPushButton::clicked, this, [this, index]() {
      if (callbacks_.select) callbacks_.select(index);
      // Puts the checks back in line with current_. With section 0 current, a click on chip 3
      // checks it; if the callback did not move the section, this unchecks it again. It also keeps
      // the current chip checked when it is clicked a second time.
      setCurrent(current_);
    });
    chipButtons_.push_back({index, chip});
  }
  // The stretches take up the spare room, so tiles stay at the top and chips at the left.
  tileColumn->addStretch(1);
  chipRow->addStretch(1);

  auto* panel = new QFrame(area_);
  panel->setObjectName("settingsPanel");
  auto* panelColumn = new QVBoxLayout(panel);
  panelColumn->setContentsMargins(20, 16, 20, 16);
  panelColumn->setSpacing(4);
  kicker_ = new QLabel(panel);
  kicker_->setObjectName("settingsKicker");
  heading_ = new QLabel(panel);
  heading_->setObjectName("settingsHeading");
  windows_desktop_style::setTextRole(heading_, windows_desktop_style::TextRole::Title);
  description_ = new QLabel(panel);
  description_->setObjectName("settingsDescription");
  description_->setWordWrap(true);
  windows_desktop_style::setTextRole(description_, windows_desktop_style::TextRole::Muted);
  panelColumn->addWidget(kicker_);
  panelColumn->addWidget(heading_);
  panelColumn->addWidget(description_);
  auto* divider = new QFrame(panel);
  divider->setObjectName("settingsDivider");
  divider->setFixedHeight(1);
  panelColumn->addSpacing(8);
  panelColumn->addWidget(divider);
  panelColumn->addSpacing(8);
  // The panel becomes the parent and from then on deletes the content along with itself.
  content->setParent(panel);
  panelColumn->addWidget(content, 1);
  row->addWidget(panel, 1);
  areaColumn->addLayout(row, 1);
  column->addWidget(area_, 1);

  // Picks a starting layout from the width before the first real layout; later resize events
  // correct it. It needs both side_ and chips_ to exist.
  place(area_->width());
  connect(&WindowsThemeController::instance(), &WindowsThemeController::modeChanged, this,
          &WindowsSettingsWorkspace::paint);
  paint();
  // Fills the header and marks section 0 without calling the select callback.
  setCurrent(0);
}

// Read from the chips, which hold the full section titles in navigation order, whether or not they
// are visible.
QStringList WindowsSettingsWorkspace::titles() const {
  QStringList out;
  for (const auto& [index, chip] : chipButtons_) out << chip->text();
  return out;
}

// Never calls the select callback, so that callback can call this method without looping.
void WindowsSettingsWorkspace::setCurrent(int index) {
  current_ = index;
  const company_settings_page::SectionHeader header = company_settings_page::header(index, clinic_);
  kicker_->setText(header.kicker);
  heading_->setText(header.heading);
  description_->setText(header.description);
  // The chips are not in an exclusive group, so each one is set explicitly. setChecked() emits no
  // clicked signal, so the handlers stay quiet.
  for (const auto& [i, chip] : chipButtons_) chip->setChecked(i == index);
  paint();
}

bool WindowsSettingsWorkspace::eventFilter(QObject* watched, QEvent* event) {
  // Uses the size carried by the event. The event is then passed on unconsumed, so the area still
  // handles its own resize.
  if (watched == area_ && event->type() == QEvent::Resize) place(static_cast<QResizeEvent*>(event)->size().width());
  return QWidget::eventFilter(watched, event);
}

void WindowsSettingsWorkspace::place(int width) {
  // A width equal to kWideFrom already counts as wide. Exactly one of the two navigations is made
  // visible.
  wide_ = width >= kWideFrom;
  side_->setVisible(wide_);
  chips_->setVisible(!wide_);
}

void WindowsSettingsWorkspace::paint() {
  const auto p = colours();
  const QString accent = p.accent.name();
  // The rules match by object name or property and reach all descendants, so cards inside the
  // content widget take their colours from here too. Renaming such a widget drops its styling. The
  // sheet is replaced as a whole, which leaves no colours from the previous theme.
  setStyleSheet(QStringLiteral(
                    "#settingsBanner, #settingsPanel { background:%1; border:1px solid %2; border-radius:12px; }"
                    "#settingsBadge { background:%3; border-radius:14px; }"
                    "#settingsBannerKicker, #settingsKicker { color:%3; font-size:12px; font-weight:700; "
                    "letter-spacing:1px; }"
                    "#settingsDivider { background:%2; }"
                    "QFrame[settingsCard=\"true\"], #settingsUserCard, #settingsPersonCard, #settingsAccountLine "
                    "{ background:%1; border:1px solid %2; border-radius:8px; }")
                    .arg(p.surface.name(), p.softLine.name(), accent));
  for (auto* b : findChildren<QPushButton*>()) {
    // The search also returns tiles, chips and buttons within the content, so the two banner
    // buttons are picked out by name.
    if (b->objectName() == "settingsNetwork" || b->objectName() == "settingsPrinter")
      b->setIcon(desktop_ui::svgBodyIcon(iconBody(b->property("settingsIcon").toString()), p.accent, 18));
  }
  for (const auto& [index, tile] : tiles_) {
    // Tiles are not checkable; their marking comes purely from this comparison, which is why
    // setCurrent() has to repaint.
    const bool on = index == current_;
    const QColor ink = on ? p.onPrimary : p.ink;
    tile->setStyleSheet(on ? QStringLiteral("QPushButton { background:%1; border:1px solid %1; border-radius:10px; "
                                            "text-align:left; }")
                                 .arg(accent)
                           : QStringLiteral("QPushButton { background:%1; border:1px solid %2; border-radius:10px; "
                                            "text-align:left; } QPushButton:hover { border-color:%3; }")
                                 .arg(p.surface.name(), p.softLine.name(), accent));
    // The lookup starts at the tile, so the label names may repeat from tile to tile. The icon is
    // drawn in the accent colour on an ordinary tile and in onPrimary on the current one, whose
    // background is the accent itself.
    if (auto* icon = tile->findChild<QLabel*>("settingsNavIcon"))
      icon->setPixmap(desktop_ui::svgBodyIcon(iconBody(tile->property("settingsIcon").toString()), on ? ink : p.accent, 24)
                          .pixmap(24, 24));
    if (auto* name = tile->findChild<QLabel*>("settingsNavTitle"))
      name->setStyleSheet(QStringLiteral("color:%1; font-weight:600; font-size:14px; background:transparent;")
                              .arg(ink.name()));
    if (auto* sub = tile->findChild<QLabel*>("settingsNavSubtitle"))
      sub->setStyleSheet(QStringLiteral("color:%1; font-size:12px; background:transparent;")
                             .arg(on ? p.onPrimary.name() : p.muted.name()));
  }
}
