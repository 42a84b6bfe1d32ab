/*
 * Builds the planning page once, then refills the same widgets from each AgendaViewInput. The
 * constructor calls build(), which makes the controls and ties them to the callbacks in actions_;
 * setInput() then sets texts, visibility and enabled states and decides how the rows are drawn. At
 * most one of board_ and list_ exists at a time, and made_ records what it was made from, so new
 * rows on an unchanged grid go to the existing board instead of a new one. Controls report a click
 * through a callback, and the page follows when the next input arrives.
 */
#include "app/agenda/windows_agenda_view.h"

#include <algorithm>
#include <cmath>

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QVBoxLayout>

#include "app/agenda/agenda_flow_layout.h"
#include "app/data/business_api.h"
#include "app/data/catalog_cache.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/modal_frame.h"
#include "app/ui/shell_icons.h"
#include "app/ui/shell_palette.h"
#include "app/ui/windows_desktop_style.h"

namespace {

using windows_desktop_style::ButtonKind;
using windows_desktop_style::TextRole;

// Fixed accents for the statistic cards and the legend dots. They do not depend on the palette, so
// restyle() leaves them as they are.
const QColor kBlue(0x25, 0x63, 0xEB);
const QColor kOrange(0xE8, 0x8A, 0x0C);
const QColor kGreen(0x16, 0xA3, 0x4A);
const QColor kPurple(0x7C, 0x3A, 0xED);
const QColor kBlueGrey(0x64, 0x74, 0x8B);

// The index ties each key to its label below and to its button in views_. The same key is compared
// with input_.view and handed to onView, so both arrays must keep the same order.
const char* const kViewKeys[4] = {"day", "week", "month", "list"};
const char* const kViewLabels[4] = {"Jour", "Semaine", "Mois", "Liste"};

QFrame* separator(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  // A plain line frame is painted in the widget's foreground colour, which is why the style sheet
  // sets color and not background.
  line->setStyleSheet(QStringLiteral("color: %1;").arg(shell_palette::css(shell_palette::outline(parent))));
  return line;
}

// The icon's name and ink are kept on the button: a change of appearance
// draws it again in the new theme's colours (see WindowsAgendaView::restyle).
enum class Ink { OnSurface, Primary };
// The colours are read from `themed` (a palette change reaches a parent
// before its children).
void setThemedIcon(QPushButton* button, const QString& icon, Ink ink, int size, const QWidget* themed) {
  button->setProperty("agendaIcon", icon);
  // Kept as a plain int, which restyle() reads with toInt() and casts back to Ink.
  button->setProperty("agendaIconInk", static_cast<int>(ink));
  button->setProperty("agendaIconSize", size);
  button->setIcon(shell_icons::icon(icon, ink == Ink::Primary ? shell_palette::primary(themed)
                                                              : shell_palette::onSurface(themed), size));
}

// These buttons carry no text, so the tooltip is the one place where their purpose is worded.
QPushButton* iconButton(const QString& icon, const QString& tip, const char* name, QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setObjectName(name);
  button->setToolTip(tip);
  setThemedIcon(button, icon, Ink::OnSurface, 20, parent);
  windows_desktop_style::setButtonKind(button, ButtonKind::Icon);
  return button;
}

QWidget* legendEntry(const QString& label, const QColor& colour, QWidget* parent) {
  auto* entry = new QWidget(parent);
  auto* row = new QHBoxLayout(entry);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  auto* dot = new QLabel(entry);
  dot->setFixedSize(10, 10);
  // A radius of 5 on a 10 by 10 label turns the square into a round dot.
  dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 5px;").arg(colour.name()));
  row->addWidget(dot);
  auto* text = new QLabel(label, entry);
  windows_desktop_style::setTextRole(text, TextRole::BodySmall);
  row->addWidget(text);
  return entry;
}

}  // namespace

// Splits the text at its colons and reads the first two pieces. "8:30" gives 8 * 60 + 30 = 510,
// and so does "08:30:15". A text without a colon, such as "8" or an empty one, gives the fallback
// unchanged.
int WindowsAgendaView::parseMinutes(const Json& value, int fallback) {
  const QString text = QString::fromStdString(catalog_cache::textOf(value));
  const QStringList pieces = text.split(QLatin1Char(':'));
  if (pieces.size() < 2) return fallback;
  bool ok = false;
  int hours = pieces[0].toInt(&ok);
  // An unreadable hour takes the fallback's whole hours while the minutes are still read: "x:30"
  // with a fallback of 420 gives 7 * 60 + 30 = 450.
  if (!ok) hours = fallback / 60;
  int minutes = pieces[1].toInt(&ok);
  // Unreadable minutes count as none: "8:xx" gives 480.
  if (!ok) minutes = 0;
  return hours * 60 + minutes;
}

// Statuses 2 and 3 enter the total alone, so the last three counts need not add up to the first.
// Rows with statuses 0, 0, 1, 2 and 4 give {5, 2, 1, 1}. The order is the one in which build()
// lays out the cards.
std::array<int, 4> WindowsAgendaView::counts(const AgendaRows& rows) {
  std::array<int, 4> out{0, 0, 0, 0};
  out[0] = static_cast<int>(rows.size());
  // The statuses as read once with the rows (a missing one is 0).
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const double status = rows.fields(i).status;
    if (status == 0) ++out[1];
    else if (status == 1) ++out[2];
    else if (status == 4) ++out[3];
  }
  return out;
}

QString WindowsAgendaView::focusText(const QDateTime& focus) {
  // An invalid date has day, month and year 0, so an input without a focus reads "0/0/0"; 5 March
  // 2024 reads "5/3/2024".
  const QDate d = focus.date();
  return QStringLiteral("%1/%2/%3").arg(d.day()).arg(d.month()).arg(d.year());
}

// The count is written once here; later values reach the card through the label named "statCount",
// which setInput() looks up and uses without a null check. Keep that name, and keep it unique
// within the card.
QFrame* WindowsAgendaView::stat(const QString& label, int count, const QString& icon, const QColor& colour,
                                QWidget* parent) {
  auto* card = desktop_ui::desktopPanel(parent);
  card->setMinimumWidth(120);
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(14, 12, 14, 12);
  row->setSpacing(12);
  auto* badge = new QLabel(card);
  badge->setFixedSize(40, 40);
  badge->setAlignment(Qt::AlignCenter);
  QColor soft = colour;
  // An alpha of 36 out of 255, about 14 percent, leaves a pale tint of the accent behind the icon
  // drawn in its full colour.
  soft.setAlpha(36);
  badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;").arg(shell_palette::css(soft)));
  // The screen's pixel ratio is passed along so that the icon can be drawn for the density in use.
  badge->setPixmap(shell_icons::pixmap(icon, colour, 22, card->devicePixelRatioF()));
  row->addWidget(badge);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  auto* number = new QLabel(QString::number(count), card);
  number->setObjectName("statCount");
  QFont big = number->font();
  big.setPixelSize(24);
  big.setBold(true);
  number->setFont(big);
  auto* name = new QLabel(label, card);
  name->setObjectName("statLabel");
  windows_desktop_style::setTextRole(name, TextRole::Muted);
  texts->addWidget(number);
  texts->addWidget(name);
  row->addLayout(texts, 1);
  return card;
}

WindowsAgendaView::WindowsAgendaView(AgendaViewActions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
  setObjectName("agendaView");
  build();
}

// Runs once, from the constructor, before any input is known: labels such as the kicker and the
// focus date stay empty until setInput(). That method uses most of the pointers set here without
// checking them, so each control must be made even when it starts out hidden.
void WindowsAgendaView::build() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  page_ = new QScrollArea(this);
  page_->setObjectName("agendaPage");
  // The content follows the width of the viewport. With the horizontal bar off, anything that
  // cannot shrink to that width is cut at the side.
  page_->setWidgetResizable(true);
  page_->setFrameShape(QFrame::NoFrame);
  page_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(page_);
  auto* content = new QWidget(page_);
  content->setObjectName("agendaContent");
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 18, 20, 20);
  column->setSpacing(16);

  // Heading.
  auto* heading = new QHBoxLayout;
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  kicker_ = new QLabel(content);
  kicker_->setObjectName("agendaKicker");
  // The text holds a title given by the screen. A label left on automatic format would render a
  // title that looks like HTML as rich text.
  kicker_->setTextFormat(Qt::PlainText);
  windows_desktop_style::setTextRole(kicker_, TextRole::Muted);
  auto* title = new QLabel(QStringLiteral("Tâches et planning"), content);
  title->setObjectName("agendaTitle");
  QFont titleFont = title->font();
  titleFont.setPixelSize(24);
  titleFont.setBold(true);
  title->setFont(titleFont);
  auto* intro = new QLabel(
      QStringLiteral("Planifiez les activités et suivez l’activité de l’équipe en un coup d’œil."), content);
  intro->setWordWrap(true);
  windows_desktop_style::setTextRole(intro, TextRole::Muted);
  texts->addWidget(kicker_);
  texts->addWidget(title);
  texts->addWidget(intro);
  heading->addLayout(texts, 1);
  newTask_ = new QPushButton(QStringLiteral("Nouvelle tâche"), content);
  newTask_->setObjectName("agendaNew");
  // The ink is white in both themes, so the button gets its icon directly and carries none of the
  // properties that restyle() looks for.
  newTask_->setIcon(shell_icons::icon("event_available", Qt::white, 20));
  windows_desktop_style::setButtonKind(newTask_, ButtonKind::Filled);
  connect(newTask_, &QPushButton::clicked, this, [this] {
    // Any action may be left unset. Calling an empty std::function throws, hence the test before
    // the call, here and in the handlers below.
    if (actions_.onNew) actions_.onNew();
  });
  heading->addWidget(newTask_, 0, Qt::AlignTop);
  column->addLayout(heading);

  // Statistics.
  auto* stats = new QHBoxLayout;
  stats->setSpacing(12);
  const QString labels[4] = {"Activités", "À confirmer", "Confirmés", "Effectués"};
  const QString icons[4] = {"calendar_month", "help", "check_circle", "event_available"};
  const QColor colours[4] = {kBlue, kOrange, kGreen, kPurple};
  // Card i shows entry i of counts(): all rows, then statuses 0, 1 and 4. Labels, icons and
  // colours must follow that order.
  for (int i = 0; i < 4; ++i) {
    stats_[i] = stat(labels[i], 0, icons[i], colours[i], content);
    // Renames the card itself; the label "statCount" inside it keeps its name for setInput().
    stats_[i]->setObjectName(QStringLiteral("agendaStat%1").arg(i));
    stats->addWidget(stats_[i], 1);
  }
  column->addLayout(stats);

  // The panel.
  auto* panel = desktop_ui::desktopPanel(content);
  panel->setObjectName("agendaPanel");
  auto* inside = new QVBoxLayout(panel);
  inside->setContentsMargins(14, 12, 14, 14);
  inside->setSpacing(10);

  auto* navigation = new QWidget(panel);
  navigation->setObjectName("agendaNavigation");
  auto* nav = new AgendaFlowLayout(navigation);
  previous_ = iconButton("arrow_back", QStringLiteral("Période précédente"), "agendaPrevious", navigation);
  today_ = new QPushButton(QStringLiteral("Aujourd’hui"), navigation);
  today_->setObjectName("agendaToday");
  windows_desktop_style::setButtonKind(today_, ButtonKind::Text);
  next_ = iconButton("arrow_forward", QStringLiteral("Période suivante"), "agendaNext", navigation);
  auto* choose = iconButton("calendar_month", QStringLiteral("Choisir une date"), "agendaChooseDate", navigation);
  connect(previous_, &QPushButton::clicked, this, [this] {
    // The step is a direction, -1 back and 1 forward. How long a period lasts is left to the
    // callback.
    if (actions_.shiftPeriod) actions_.shiftPeriod(-1);
  });
  connect(today_, &QPushButton::clicked, this, [this] {
    if (actions_.onToday) actions_.onToday();
  });
  connect(next_, &QPushButton::clicked, this, [this] {
    if (actions_.shiftPeriod) actions_.shiftPeriod(1);
  });
  connect(choose, &QPushButton::clicked, this, [this] {
    if (actions_.chooseDate) actions_.chooseDate();
  });
  focus_ = new QLabel(navigation);
  focus_->setObjectName("agendaFocus");
  QFont focusFont = focus_->font();
  focusFont.setBold(true);
  focus_->setFont(focusFont);
  focus_->setContentsMargins(6, 0, 12, 0);
  // The element type is spelled out because the list mixes QPushButton and QLabel pointers, from
  // which no common type can be deduced. The order is the order in the bar.
  for (QWidget* w : std::initializer_list<QWidget*>{previous_, today_, next_, choose, focus_}) nav->addWidget(w);
  for (int i = 0; i < 4; ++i) {
    views_[i] = new QPushButton(QString::fromUtf8(kViewLabels[i]), navigation);
    views_[i]->setObjectName(QStringLiteral("agendaView-%1").arg(kViewKeys[i]));
    const QString key = QString::fromUtf8(kViewKeys[i]);
    // The key is captured by value, as the loop is long over when the click comes. The click does
    // not highlight the button: that waits for an input whose view is this key.
    connect(views_[i], &QPushButton::clicked, this, [this, key] {
      if (actions_.onView) actions_.onView(key);
    });
    nav->addWidget(views_[i]);
  }
  inside->addWidget(navigation);
  inside->addWidget(separator(panel));

  auto* filterBar = new QWidget(panel);
  filterBar->setObjectName("agendaFilters");
  auto* filters = new AgendaFlowLayout(filterBar);
  search_ = new QLineEdit(filterBar);
  search_->setObjectName("agendaSearch");
  search_->setFixedWidth(350);
  search_->setPlaceholderText(QStringLiteral("Client, téléphone, activité…"));
  // The action is kept because restyle() must give it a new icon; being no push button, it is
  // missed by the search for buttons there.
  searchIcon_ = search_->addAction(shell_icons::icon("search", desktop_ui::desktopMuted(this), 18),
                                   QLineEdit::LeadingPosition);
  // textEdited is emitted for the user's typing and not for setText(), so the text that setInput()
  // writes does not come back as a new search.
  connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) {
    // Stored before the callback runs, so that input() already holds the typed text if the screen
    // reads it from there.
    input_.search = text;
    if (actions_.onSearch) actions_.onSearch(text);
  });
  responsible_ = new QPushButton(filterBar);
  responsible_->setObjectName("agendaResponsible");
  setThemedIcon(responsible_, "people", Ink::OnSurface, 18, this);
  windows_desktop_style::setButtonKind(responsible_, ButtonKind::Outlined);
  connect(responsible_, &QPushButton::clicked, this, [this] {
    if (actions_.filters) actions_.filters();
  });
  status_ = new QComboBox(filterBar);
  status_->setObjectName("agendaStatus");
  status_->setFixedWidth(210);
  const QString statuses[6] = {"Tous les statuts", "À confirmer", "Confirmé", "Annulé", "Reporté", "Effectué"};
  // The item data is the status value, one less than the index: "Tous les statuts" carries -1, "À
  // confirmer" 0 and "Effectué" 4. This is the scale of statusFilter, and setInput() finds the
  // item by this value.
  for (int i = 0; i < 6; ++i) status_->addItem(statuses[i], i - 1);
  // activated answers to the user's choice alone, so setCurrentIndex() in setInput() does not call
  // onStatus. It is emitted even when the current item is chosen again.
  connect(status_, &QComboBox::activated, this, [this](int index) {
    const QVariant value = status_->itemData(index);
    if (actions_.onStatus) actions_.onStatus(value.isValid() ? value.toInt() : -1);
  });
  auto* reset = new QPushButton(QStringLiteral("Réinitialiser"), filterBar);
  reset->setObjectName("agendaReset");
  setThemedIcon(reset, "refresh", Ink::Primary, 18, this);
  windows_desktop_style::setButtonKind(reset, ButtonKind::Text);
  // Nothing is cleared here: the search text and the status change when the screen sends an input
  // with its filters reset.
  connect(reset, &QPushButton::clicked, this, [this] {
    if (actions_.onReset) actions_.onReset();
  });
  for (QWidget* w : std::initializer_list<QWidget*>{search_, responsible_, status_, reset}) filters->addWidget(w);
  inside->addWidget(filterBar);
  inside->addWidget(separator(panel));

  auto* legend = new QWidget(panel);
  legend->setObjectName("agendaLegend");
  auto* legendRow = new AgendaFlowLayout(legend, 16);
  legendRow->addWidget(legendEntry(QStringLiteral("À confirmer"), kOrange, legend));
  legendRow->addWidget(legendEntry(QStringLiteral("Confirmé"), kGreen, legend));
  legendRow->addWidget(legendEntry(QStringLiteral("Effectué"), kBlueGrey, legend));
  legendRow->addWidget(legendEntry(QStringLiteral("Reporté"), kPurple, legend));
  inside->addWidget(legend);

  progress_ = new QProgressBar(panel);
  progress_->setObjectName("agendaProgress");
  // Equal bounds of 0 make the bar a busy indicator without a percentage; setInput() shows it
  // while loading.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(4);
  inside->addWidget(progress_);
  warning_ = new QLabel(panel);
  warning_->setObjectName("agendaWarning");
  warning_->setTextFormat(Qt::PlainText);
  warning_->setWordWrap(true);
  warning_->setStyleSheet(QStringLiteral("color: %1;").arg(modal_frame::errorCss()));
  inside->addWidget(warning_);
  offline_ = new QWidget(panel);
  offline_->setObjectName("agendaOffline");
  auto* offlineRow = new QHBoxLayout(offline_);
  offlineRow->setContentsMargins(0, 0, 0, 0);
  cloud_ = new QLabel(offline_);
  cloud_->setPixmap(shell_icons::pixmap("cloud_off", desktop_ui::desktopMuted(this), 18, devicePixelRatioF()));
  offlineRow->addWidget(cloud_);
  auto* offlineText = new QLabel(QStringLiteral("Planning enregistré sur cet ordinateur"), offline_);
  windows_desktop_style::setTextRole(offlineText, TextRole::Muted);
  offlineRow->addWidget(offlineText, 1);
  inside->addWidget(offline_);
  // Holds the board or the list. It stays empty until the first setInput(), which calls
  // renderBoard() or renderList().
  content_ = new QVBoxLayout;
  content_->setSpacing(8);
  inside->addLayout(content_);
  column->addWidget(panel);

  pending_ = new QWidget(content);
  pending_->setObjectName("agendaPending");
  auto* pendingColumn = new QVBoxLayout(pending_);
  pendingColumn->setContentsMargins(0, 0, 0, 0);
  pendingToggle_ = new QPushButton(pending_);
  pendingToggle_->setObjectName("agendaPendingToggle");
  pendingToggle_->setCheckable(true);
  setThemedIcon(pendingToggle_, "sync", Ink::Primary, 18, this);
  windows_desktop_style::setButtonKind(pendingToggle_, ButtonKind::Text);
  pendingColumn->addWidget(pendingToggle_, 0, Qt::AlignLeft);
  pendingBody_ = new QWidget(pending_);
  pendingBody_->setObjectName("agendaPendingBody");
  // The layout installs itself on its parent. renderPending() fetches it again through layout()
  // and casts it to QVBoxLayout, so its type must not change here alone.
  new QVBoxLayout(pendingBody_);
  pendingBody_->hide();
  // The toggle alone opens and closes the body. setInput() does not touch its checked state, so an
  // open section stays open from one input to the next.
  connect(pendingToggle_, &QPushButton::toggled, pendingBody_, &QWidget::setVisible);
  pendingColumn->addWidget(pendingBody_);
  column->addWidget(pending_);
  column->addStretch(1);
  page_->setWidget(content);

  // The list view grows by batches as the page scrolls to its end.
  connect(page_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    // Starts 200 pixels before the end: with a maximum of 3000, from 2800 on. Each batch raises
    // the maximum, so the next one waits for further scrolling. On a board list_ is null and
    // scrolling adds nothing.
    if (list_ && value >= page_->verticalScrollBar()->maximum() - 200) growList();
  });
}

void WindowsAgendaView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) restyle();
}

// The icons drawn in the ink of the appearance in use: made in one theme,
// they would hardly show in the other.
void WindowsAgendaView::restyle() {
  // The search goes through all descendants, including buttons inside the board and the cards;
  // those that did not get their icon from setThemedIcon() lack the property and are skipped.
  for (QPushButton* button : findChildren<QPushButton*>()) {
    const QVariant icon = button->property("agendaIcon");
    if (!icon.isValid()) continue;
    const auto ink = static_cast<Ink>(button->property("agendaIconInk").toInt());
    setThemedIcon(button, icon.toString(), ink, button->property("agendaIconSize").toInt(), this);
  }
  // This action and the cloud label are not push buttons, so the loop above cannot reach them.
  // Both use the muted ink.
  if (searchIcon_) searchIcon_->setIcon(shell_icons::icon("search", desktop_ui::desktopMuted(this), 18));
  if (cloud_)
    cloud_->setPixmap(shell_icons::pixmap("cloud_off", desktop_ui::desktopMuted(this), 18, devicePixelRatioF()));
}

// Takes over the whole input first, since the render methods read input_ and not a parameter. The
// controls are set next, then the board or list is kept, refilled or made again, and the pending
// changes come last.
void WindowsAgendaView::setInput(AgendaViewInput input) {
  input_ = std::move(input);
  // Gives the value() lookups below an object to read when the screen passed null or another kind
  // of JSON.
  if (!input_.meta.is_object()) input_.meta = Json::object();
  const bool loading = input_.loading;

  kicker_->setText(input_.title + QStringLiteral(" · ORGANISATION"));
  // The button shows for a JSON true alone; a missing "can_write" becomes null and hides it.
  newTask_->setVisible(input_.meta.value("can_write", Json()) == Json(true));
  newTask_->setEnabled(!loading);
  const auto counted = counts(input_.rows);
  for (int i = 0; i < 4; ++i) stats_[i]->findChild<QLabel*>("statCount")->setText(QString::number(counted[static_cast<std::size_t>(i)]));
  previous_->setEnabled(!loading);
  today_->setEnabled(!loading);
  next_->setEnabled(!loading);
  focus_->setText(focusText(input_.focus));
  for (int i = 0; i < 4; ++i) {
    // Before the first input the property is not set, so all four buttons get a style. Later,
    // going from week to month restyles those two and skips the others.
    const bool current = input_.view == QLatin1String(kViewKeys[i]);
    // A style change costs a polish: only when the current view changes.
    if (views_[i]->property("current").isValid() && views_[i]->property("current").toBool() == current) continue;
    windows_desktop_style::setButtonKind(views_[i], current ? ButtonKind::Filled : ButtonKind::Text);
    views_[i]->setProperty("current", current);
    windows_desktop_style::repolish(views_[i]);
  }
  // The field keeps its cursor: its text changes only when the screen's differs.
  if (search_->text() != input_.search) search_->setText(input_.search);
  // Any filter from 0 up reads as a selection, including 0 for unassigned rows.
  responsible_->setText(input_.responsibleFilter < 0 ? QStringLiteral("Tous les responsables")
                                                     : QStringLiteral("Responsable sélectionné"));
  const int statusIndex = status_->findData(input_.statusFilter);
  // A status that is not among the items falls back to the first one, "Tous les statuts".
  status_->setCurrentIndex(statusIndex < 0 ? 0 : statusIndex);
  progress_->setVisible(loading);
  warning_->setVisible(input_.warning.has_value());
  warning_->setText(input_.warning.value_or(QString()));
  offline_->setVisible(input_.offline);

  // Without readable hours the day runs from 420 to 960, that is from 7:00 to 16:00.
  const int opening = parseMinutes(input_.meta.value("opening", Json()), 420);
  const int closing = parseMinutes(input_.meta.value("closing", Json()), 960);
  // The whole focus is compared, time included, so another time on the same day counts as another
  // grid. Rows are left out of this test on purpose: they decide below between refilling and doing
  // nothing.
  const bool sameGrid = made_ && made_->view == input_.view && made_->focus == input_.focus &&
                        made_->opening == opening && made_->closing == closing;
  if (sameGrid && board_) {
    // Other rows on the same grid (a keystroke in the search, a filter):
    // the board redraws them in place and keeps its scroll position.
    made_->rows = input_.rows;
    // Called even when the rows are the same, since the board returns early in that case.
    board_->setRows(input_.rows);
  } else if (!sameGrid || !(made_->rows == input_.rows)) {
    // Must be set before rendering, because renderBoard() reads the opening and closing minutes
    // from made_. The list has no refill in place: changed rows start it again from its first
    // batch.
    made_ = Made{input_.view, input_.focus, input_.rows, opening, closing};
    if (input_.view == QLatin1String("list")) {
      renderList();
    } else {
      renderBoard();
    }
  }
  renderPending();
}

void WindowsAgendaView::renderBoard() {
  if (list_) {
    delete list_;
    list_ = nullptr;
    // The layout belongs to list_ and was deleted with it; growList() tests both pointers.
    listColumn_ = nullptr;
  }
  // Deleting a widget also takes it out of its layout, so content_ never holds an old board beside
  // the new one.
  if (board_) delete board_;
  board_ = new WindowsCalendarBoard(input_.focus, input_.view, input_.rows, actions_.onDay, actions_.onOpen,
                                    actions_.onSlot, made_->opening, made_->closing, this);
  content_->addWidget(board_);
}

void WindowsAgendaView::renderList() {
  if (board_) {
    delete board_;
    board_ = nullptr;
  }
  if (list_) delete list_;
  list_ = new QWidget(this);
  list_->setObjectName("agendaList");
  listColumn_ = new QVBoxLayout(list_);
  listColumn_->setContentsMargins(0, 0, 0, 0);
  listColumn_->setSpacing(8);
  // listShown_ is both the number of cards made and the index of the next row in input_.rows, so a
  // new list must start again from 0.
  listShown_ = 0;
  if (input_.rows.empty()) {
    auto* none = new QLabel(QStringLiteral("Aucune activité pour cette période."), list_);
    none->setObjectName("agendaListEmpty");
    windows_desktop_style::setTextRole(none, TextRole::Muted);
    listColumn_->addWidget(none);
  }
  content_->addWidget(list_);
  // Makes the first batch at once, without waiting for a scroll. With 250 rows the list holds 100
  // cards, then 200, then 250.
  growList();
}

void WindowsAgendaView::growList() {
  if (!list_ || !listColumn_) return;
  const std::size_t until = std::min(input_.rows.size(), listShown_ + kListBatch);
  for (; listShown_ < until; ++listShown_) {
    const Json& row = input_.rows[listShown_];
    // The screen may supply the card. Without the callback, or when it returns null, the row
    // appears as a plain label with the text the board would use for it.
    QWidget* card = actions_.appointment ? actions_.appointment(row) : nullptr;
    if (!card) {
      const BoardChip chip = WindowsCalendarBoard::event(row);
      auto* label = new QLabel(chip.text);
      label->setTextFormat(Qt::PlainText);
      card = label;
    }
    // Makes the list the owner, so that deleting list_ deletes its cards too.
    card->setParent(list_);
    listColumn_->addWidget(card);
  }
}

// Visibility and wording follow pendingCount at each input, while the tiles are rebuilt only when
// their JSON differs from the last one rendered. Unchanged tiles thus keep their widgets.
void WindowsAgendaView::renderPending() {
  pending_->setVisible(input_.pendingCount > 0);
  pendingToggle_->setText(QStringLiteral("%1 modification(s) en attente").arg(input_.pendingCount));
  if (pendingMade_ && *pendingMade_ == input_.pendingTiles) return;
  pendingMade_ = input_.pendingTiles;
  auto* column = static_cast<QVBoxLayout*>(pendingBody_->layout());
  // takeAt(0) returns null once the layout is empty, which ends the loop. A layout item does not
  // own its widget, so both are deleted.
  while (QLayoutItem* item = column->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  // Anything but an array leaves the body empty. pendingMade_ is already set, so the same value is
  // not handled again at the next input.
  if (!input_.pendingTiles.is_array()) return;
  for (const Json& tile : input_.pendingTiles) {
    QWidget* shown = actions_.pendingTile ? actions_.pendingTile(tile) : nullptr;
    if (!shown) {
      auto* label = new QLabel(QString::fromStdString(catalog_cache::textOf(tile)));
      label->setTextFormat(Qt::PlainText);
      label->setWordWrap(true);
      shown = label;
    }
    shown->setParent(pendingBody_);
    column->addWidget(shown);
  }
}
