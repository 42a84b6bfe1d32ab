/*
 * Shows the API incidents recorded in this session, with the application version, and lets the
 * user copy or clear them. The page reads AppDiagnostics each time refresh() runs and rebuilds its
 * cards from it; it does not watch the log, so new incidents appear on the next refresh. The
 * version starts as "indisponible" and is replaced if loadVersion() gets an answer, which can come
 * after the page is on screen. restyle() applies the theme through object names set when the
 * widgets are built. DiagnosticsButton opens the page, either through a push callback or as a
 * window.
 */
#include "app/shell/diagnostics_page.h"

#include <QClipboard>
#include <QDateTime>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "app/data/diagnostics.h"
#include "app/shell/app_updates.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/mobile_theme.h"
#include "app/ui/windows_theme_controller.h"

namespace diagnostics_page {

// Gives milliseconds, and adds three more digits only when there are microseconds left: 1500 µs
// ends in ".001500" and 2000 µs in ".002". Qt's date type stops at milliseconds, hence the
// separate remainder.
QString localTimeText(std::int64_t utcMicros) {
  std::int64_t millis = utcMicros / 1000;
  int micros = static_cast<int>(utcMicros % 1000);
  // Division rounds towards zero, so a time before 1970 leaves a negative remainder. For −1 µs the
  // result is 0 ms and −1; the correction makes it −1 ms and 999, which prints as ".999999".
  if (micros < 0) {
    micros += 1000;
    millis -= 1;
  }
  QString text = QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC)
                     .toLocalTime()
                     .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
  // Padded to three digits, because 7 µs must read "007" after the milliseconds and not "7".
  if (micros != 0) text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
  return text;
}

}  // namespace diagnostics_page

namespace {

const QString kHelpSvg = QStringLiteral(
    "<circle cx='12' cy='12' r='9' fill='none' stroke='CUR' stroke-width='2'/>"
    "<path d='M9.5 9.3a2.6 2.6 0 0 1 5 .9c0 1.8-2.5 2.2-2.5 3.8' fill='none' stroke='CUR' stroke-width='2' "
    "stroke-linecap='round'/><circle cx='12' cy='17.2' r='1.2' fill='CUR'/>");
const QString kCopySvg = QStringLiteral(
    "<rect x='8' y='8' width='12' height='13' rx='2' fill='none' stroke='CUR' stroke-width='2'/>"
    "<path d='M5 16V5a2 2 0 0 1 2-2h9' fill='none' stroke='CUR' stroke-width='2'/>");
const QString kBackSvg = QStringLiteral(
    "<path d='M20 12H5M11 5l-7 7 7 7' fill='none' stroke='CUR' stroke-width='2' stroke-linecap='round' "
    "stroke-linejoin='round'/>");

// The button's colour until setIconColor() is called; the page takes its colours from the theme
// instead.
const QColor kPrimary(0x08, 0x7F, 0xBD);

// Plain text is forced because some of these strings come from incidents: markup in them is shown
// as typed and not interpreted. The name is what the selectors in restyle() match.
QLabel* wrapped(const QString& text, QWidget* parent, const char* name = nullptr) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  if (name) label->setObjectName(QString::fromLatin1(name));
  return label;
}

}  // namespace

// The order at the end matters: restyle() uses back_ and copy_, refresh() uses the version label
// and the incident layout, and loadVersion() may call refresh() again.
DiagnosticsPage::DiagnosticsPage(QWidget* parent) : QWidget(parent), version_(QStringLiteral("indisponible")) {
  setObjectName(QStringLiteral("diagnosticsPage"));
  // A QWidget subclass does not paint a style sheet background without this attribute.
  setAttribute(Qt::WA_StyledBackground);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("diagnosticsBar"));
  bar->setAttribute(Qt::WA_StyledBackground);
  bar->setFixedHeight(44);
  auto* barLayout = new QHBoxLayout(bar);
  barLayout->setContentsMargins(6, 0, 12, 0);
  auto* back = new QToolButton(bar);
  back->setObjectName(QStringLiteral("diagnosticsBack"));
  back->setAutoRaise(true);
  back_ = back;
  back->setToolTip(QStringLiteral("Retour"));
  // The page does not close itself; whoever shows it decides what going back means.
  connect(back, &QToolButton::clicked, this, &DiagnosticsPage::backRequested);
  barLayout->addWidget(back);
  auto* title = new QLabel(QStringLiteral("Assistance"), bar);
  title->setObjectName(QStringLiteral("diagnosticsTitle"));
  barLayout->addWidget(title, 1);
  root->addWidget(bar);

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  auto* body = new QWidget(scroll);
  body->setObjectName(QStringLiteral("diagnosticsBody"));
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);

  versionLabel_ = wrapped(QString(), body, "diagnosticsVersion");
  column->addWidget(versionLabel_);
  column->addWidget(wrapped(QStringLiteral("Les 20 derniers incidents API de cette session sont disponibles ici. "
                                           "Aucun mot de passe, jeton, nom de client ou contenu de dossier n’est "
                                           "inclus. Rien n’est envoyé automatiquement."),
                            body, "diagnosticsIntro"));

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  auto* copy = new QPushButton(QStringLiteral("Copier le diagnostic"), body);
  copy_ = copy;
  copy->setObjectName(QStringLiteral("diagnosticsCopy"));
  connect(copy, &QPushButton::clicked, this, &DiagnosticsPage::copyReport);
  auto* refreshButton = new QPushButton(QStringLiteral("Actualiser"), body);
  refreshButton->setObjectName(QStringLiteral("diagnosticsRefresh"));
  connect(refreshButton, &QPushButton::clicked, this, &DiagnosticsPage::refresh);
  auto* clear = new QPushButton(QStringLiteral("Effacer les diagnostics"), body);
  clear->setObjectName(QStringLiteral("diagnosticsClear"));
  connect(clear, &QPushButton::clicked, this, &DiagnosticsPage::clearLog);
  for (QPushButton* b : {copy, refreshButton, clear}) {
    b->setCursor(Qt::PointingHandCursor);
    // Inside a dialog, an auto-default button would react to Enter.
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  buttons->addStretch(1);
  column->addLayout(buttons);

  // The cards have a container and layout of their own, so refresh() can empty that layout without
  // touching the texts and buttons above it.
  incidents_ = new QWidget(body);
  incidentsLayout_ = new QVBoxLayout(incidents_);
  incidentsLayout_->setContentsMargins(0, 4, 0, 0);
  incidentsLayout_->setSpacing(10);
  column->addWidget(incidents_);
  column->addStretch(1);
  scroll->setWidget(body);
  root->addWidget(scroll, 1);

  // Outside the scroll area, so the confirmation stays visible wherever the list is scrolled.
  notice_ = new QLabel(this);
  notice_->setTextFormat(Qt::PlainText);
  notice_->setObjectName(QStringLiteral("diagnosticsNotice"));
  notice_->setWordWrap(true);
  notice_->setVisible(false);
  auto* noticeRow = new QHBoxLayout;
  noticeRow->setContentsMargins(16, 8, 16, 16);
  noticeRow->addWidget(notice_);
  root->addLayout(noticeRow);
  noticeTimer_ = new QTimer(this);
  noticeTimer_->setSingleShot(true);
  connect(noticeTimer_, &QTimer::timeout, notice_, &QLabel::hide);

  restyle();
  // The page follows the appearance while it is open (the connection ends with it).
  connect(&WindowsThemeController::instance(), &WindowsThemeController::modeChanged, this, [this] { restyle(); });
  // Fills the page at once with the version still unavailable, so nothing waits for the host's
  // answer.
  refresh();
  // The returned task is dropped on purpose: a QCoro task starts when called and runs on without
  // its handle.
  loadVersion();
}

// Rebuilds the whole style sheet from the current theme. It can run again at any time after
// construction and leaves texts and cards as they are; cards made later pick up the same rules by
// name.
void DiagnosticsPage::restyle() {
  const mobile_theme::Theme& theme = WindowsThemeController::instance().theme();
  const mobile_theme::ColorScheme& c = theme.scheme;
  // A theme may leave some colours unset. An invalid colour is replaced by a close relative, or by
  // a fixed one for the notice and the text on the primary colour.
  auto pick = [](const QColor& wanted, const QColor& fallback) { return wanted.isValid() ? wanted : fallback; };
  const QColor page = pick(theme.scaffoldBackground, c.background);
  const QColor bar = pick(theme.appBarBackground, c.surface);
  const QColor barInk = pick(theme.appBarForeground, c.onSurface);
  const QColor line = pick(c.outlineVariant, c.outline);
  const QColor ink = c.onSurface;
  const QColor muted = pick(c.onSurfaceVariant, c.onSurface);
  const QColor primary = c.primary;
  const QColor onPrimary = pick(c.onPrimary, QColor(Qt::white));
  // An amber that reads on either surface.
  const QColor local = c.dark ? QColor(0xFF, 0xB7, 0x4D) : QColor(0xB4, 0x6A, 0x00);
  const QColor noticeBack = pick(c.inverseSurface, QColor(0x1F, 0x2A, 0x40));
  const QColor noticeInk = pick(c.onInverseSurface, QColor(Qt::white));
  using mobile_theme::css;
  // The first arg() call fills %1 to %11 in order and the second fills %12, so a new colour must
  // keep the numbering and the argument order in step. Within a card, the rules that name
  // incidentAdvice and incidentLocal are more specific than the general label rule and win over
  // it.
  setStyleSheet(
      QStringLiteral("#diagnosticsPage, #diagnosticsBody { background: %1; }"
                     "#diagnosticsBar { background: %2; border-bottom: 1px solid %3; }"
                     "#diagnosticsTitle { font-size: 16px; font-weight: 700; color: %4; }"
                     "#diagnosticsVersion { font-size: 15px; font-weight: 600; color: %5; }"
                     "#diagnosticsIntro, #diagnosticsEmpty { color: %6; }"
                     "#diagnosticsCopy { background: %7; color: %8; border: none; border-radius: 6px;"
                     "  padding: 8px 16px; font-weight: 600; }"
                     "#diagnosticsRefresh { background: transparent; color: %7; border: 1px solid %7;"
                     "  border-radius: 6px; padding: 8px 16px; font-weight: 600; }"
                     "#diagnosticsClear { background: transparent; color: %7; border: none; padding: 8px 12px;"
                     "  font-weight: 600; }"
                     "QFrame#diagnosticsIncident { background: %9; border: 1px solid %3; border-radius: 6px; }"
                     "QFrame#diagnosticsIncident QLabel { background: transparent; color: %5; }"
                     "QFrame#diagnosticsIncident QLabel#incidentAdvice { color: %6; }"
                     "QFrame#diagnosticsIncident QLabel#incidentLocal { color: %10; }"
                     "#diagnosticsNotice { background: %11; color: %12; border-radius: 6px; padding: 10px 14px; }")
          .arg(css(page), css(bar), css(line), css(barInk), css(ink), css(muted), css(primary), css(onPrimary),
               css(pick(c.surface, page)), css(local), css(noticeBack))
          .arg(css(noticeInk)));
  // Icons are drawn in a given colour and do not follow the style sheet, so each theme change has
  // to make them again.
  back_->setIcon(desktop_ui::svgBodyIcon(kBackSvg, barInk));
  copy_->setIcon(desktop_ui::svgBodyIcon(kCopySvg, onPrimary));
}

// Ends in one of three ways: the version is shown, the version stays unavailable, or the page has
// gone and nothing happens. The catch takes in both the channel's errors and a malformed reply.
QCoro::Task<void> DiagnosticsPage::loadVersion() {
  // The page can be closed while the answer is awaited. Members may be used after the co_await
  // only once this pointer has been checked; release lives in the coroutine's own frame, so
  // storing into it is fine before that.
  QPointer<DiagnosticsPage> self(this);
  std::optional<AppRelease> release;
  try {
    AppRelease answer = co_await AppUpdates::installed();
    release = answer;
  } catch (...) {
    // This system's host does not answer: the version stays "indisponible".
  }
  if (!self) co_return;
  if (release) {
    version_ = QString::fromStdString(release->text());
    refresh();
  }
  // Sent on success and on failure alike, as the sign that the version text will not change any
  // more.
  emit versionSettled();
}

// Also the way to show a changed version_, as the label is set here. The "no incident" message
// sits in the same layout as the cards, so the next run removes it like one of them.
void DiagnosticsPage::refresh() {
  versionLabel_->setText(QStringLiteral("Version : ") + version_);
  // takeAt() hands over the layout item but not its widget, so both are deleted. Without the first
  // delete, the old cards would stay visible as children of incidents_.
  while (QLayoutItem* item = incidentsLayout_->takeAt(0)) {
    delete item->widget();  // cards hold no buttons, so nothing of theirs is on the stack
    delete item;
  }
  const std::vector<DiagnosticIncident> items = AppDiagnostics::instance().items();
  if (items.empty()) {
    incidentsLayout_->addWidget(
        wrapped(QStringLiteral("Aucun incident API enregistré dans cette session."), incidents_, "diagnosticsEmpty"));
    return;
  }
  for (const DiagnosticIncident& incident : items) {
    auto* card = new QFrame(incidents_);
    card->setObjectName(QStringLiteral("diagnosticsIncident"));
    auto* lines = new QVBoxLayout(card);
    lines->setContentsMargins(14, 12, 14, 12);
    lines->setSpacing(4);
    QLabel* reference =
        wrapped(QStringLiteral("Référence : ") + QString::fromStdString(incident.reference), card, "incidentReference");
    // Selectable so that one reference can be copied without the whole report.
    reference->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    reference->setStyleSheet(QStringLiteral("font-weight: 600;"));
    lines->addWidget(reference);
    lines->addWidget(wrapped(QString::fromStdString(incident.action) + QStringLiteral(" · ") +
                                 QString::fromStdString(incident.kind) + QStringLiteral(" · HTTP ") +
                                 QString::number(incident.status),
                             card, "incidentSummary"));
    lines->addWidget(wrapped(diagnostics_page::localTimeText(incident.timeMicros), card, "incidentTime"));
    lines->addWidget(wrapped(QString::fromStdString(incident.nextStep()), card, "incidentAdvice"));
    // The reference was then made on this PC, and the extra line says that no server reference
    // came back.
    if (!incident.fromServer)
      lines->addWidget(
          wrapped(QStringLiteral("Incident local : aucune référence serveur reçue."), card, "incidentLocal"));
    incidentsLayout_->addWidget(card);
  }
}

// The report is built from the log at the time of the click, so it can hold incidents newer than
// the cards on screen. It carries the version as currently shown, "indisponible" included.
void DiagnosticsPage::copyReport() {
  const QString report = QString::fromStdString(AppDiagnostics::instance().report(version_.toStdString()));
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return;
  clipboard->setText(report);
  // A clipboard that did not take the text gets no confirmation.
  if (clipboard->text() != report) return;
  showNotice(QStringLiteral("Diagnostic copié. Collez-le dans votre message au support."));
}

void DiagnosticsPage::clearLog() {
  AppDiagnostics::instance().clear();
  // Reads the emptied log back, which replaces the cards by the "no incident" message.
  refresh();
}

void DiagnosticsPage::showNotice(const QString& text) {
  notice_->setText(text);
  notice_->show();
  // Starting a running timer restarts it, so a second copy keeps the notice for a full 4 seconds
  // from then.
  noticeTimer_->start(4000);
}

// Replaces the icon, for a button placed on a background where the default blue does not suit.
void DiagnosticsButton::setIconColor(const QColor& colour) { setIcon(desktop_ui::svgBodyIcon(kHelpSvg, colour)); }

// push may be empty, and the choice between the two ways of opening is made at each click. Both
// create a new page, so a reopened page starts from the current log.
DiagnosticsButton::DiagnosticsButton(Push push, QWidget* parent) : QToolButton(parent), push_(std::move(push)) {
  setObjectName(QStringLiteral("diagnosticsButton"));
  setAutoRaise(true);
  setCursor(Qt::PointingHandCursor);
  setIcon(desktop_ui::svgBodyIcon(kHelpSvg, kPrimary));
  setIconSize(QSize(20, 20));
  setToolTip(QStringLiteral("Assistance et diagnostic"));
  connect(this, &QToolButton::clicked, this, [this] {
    if (push_) {
      // The page is handed over without a parent and with backRequested not connected, so the
      // receiver takes on its lifetime and the way back.
      push_(new DiagnosticsPage);
      return;
    }
    // The Window flag makes this child a window of its own while the button's window still owns
    // it: it goes when closed or, at the latest, with its owner.
    auto* page = new DiagnosticsPage(window());
    page->setWindowFlag(Qt::Window);
    page->setAttribute(Qt::WA_DeleteOnClose);
    page->setWindowTitle(QStringLiteral("Assistance"));
    page->resize(720, 640);
    // Closing also deletes the page, through WA_DeleteOnClose. The page is its own context here,
    // so the connection ends with it.
    connect(page, &DiagnosticsPage::backRequested, page, &QWidget::close);
    page->show();
  });
}
