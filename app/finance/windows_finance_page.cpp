/*
 * Builds and redraws the finance screen, which takes cash expenses when the kind is "expense" and
 * cash declarations otherwise. The widgets hold no business data: clicks and typing go to state_,
 * which answers with its updated signal, and render copies the whole state back into the widgets.
 * The constructor builds the widgets once, connects the signal, draws a first time and only then
 * opens the state. A single form serves for new entries and for corrections, so render moves it
 * between two containers. Resizing and palette changes rerun only the placing, the colours and the
 * table.
 */
#include "app/finance/windows_finance_page.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDialog>
#include <QDoubleValidator>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QScrollArea>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoroSignal>

#include "app/data/json_fields.h"
#include "app/finance/windows_finance_page_widgets.h"
#include "app/printing/print_bridge.h"
#include "app/printing/receipt_printer.h"
#include "app/printing/windows_receipt_printer.h"
#include "app/ui/flow_layout.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/business_widgets.h"
#include "app/ui/page_navigator.h"
#include "app/ui/shell_icons.h"
#include "app/ui/shell_palette.h"
#include "app/ui/widget_screen_host.h"

using json_fields::isTrue;
using json_fields::member;
using namespace windows_finance_page;

// The order matters: the host receives api before it is moved into the state, the hooks are set
// before anything can call them, and open() comes last so that an update it raises finds every
// widget built and render connected. The hooks may capture this because state_ is a child of the
// page and is deleted with it.
WindowsFinancePage::WindowsFinancePage(BusinessApi api, QString kind, QString title, QWidget* parent)
    : QWidget(parent) {
  setObjectName("financePage");
  host_ = std::make_shared<WidgetScreenHost>(this, api);
  state_ = new WindowsFinancePageState(std::move(api), std::move(kind), std::move(title), host_, this);
  state_->hooks.pickDay = [this](QDate current, QDate first, QDate last) { return pickDay(current, first, last); };
  state_->hooks.showReport = [this](Json document) { return showReport(std::move(document)); };
  // The hook is a coroutine, and a lambda's captures live in the hook object, not in the
  // coroutine's frame. self is therefore read only before the wait, while print, copied into a
  // local, stays alive through it. A page already gone or an unset print function ends the job
  // quietly.
  QPointer<WindowsFinancePage> self(this);
  state_->hooks.printPdf = [self](QByteArray pdf, QString job) -> QCoro::Task<void> {
    auto print = print_bridge::bridge().printWithDialog;
    if (!self || !print) co_return;
    co_await print(self.data(), std::move(pdf), QString::fromStdString(print_bridge::safeName(job.toStdString())),
                   page_formats::kA4);
  };
  build();
  connect(state_, &WindowsFinancePageState::updated, this, &WindowsFinancePage::render);
  render();
  state_->open();
}

// state_ is a child object, so the base class deletes it only after this class's own members are
// gone. A signal raised in between would run render on a half-destroyed page.
WindowsFinancePage::~WindowsFinancePage() {
  // The fields are released with the screen: a late reply changes nothing.
  disconnect(state_, nullptr, this, nullptr);
}

// textEdited fires for the user's typing but not for setText, so renderForm can write a value back
// without calling type() again. The numeric hint only advises input methods; the text reaches the
// state as typed. Numeric fields replace the given hint with "0.00", which is why their callers
// pass an empty one.
QLineEdit* WindowsFinancePage::makeEdit(Field field, const QString& hint, bool numeric, const QString& name) {
  auto* edit = new QLineEdit;
  edit->setObjectName(name);
  edit->setPlaceholderText(hint);
  if (numeric) {
    edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    edit->setPlaceholderText(QStringLiteral("0.00"));
  }
  connect(edit, &QLineEdit::textEdited, this, [this, field](const QString& value) { state_->type(field, value); });
  return edit;
}

// Runs once, from the constructor. Some widgets exist for one kind only, so the later methods test
// the kind or the pointer before using them. Texts left empty here are filled by the first render.
void WindowsFinancePage::build() {
  const bool expense = state_->kind() == "expense";
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  refresh_ = new QToolButton;
  refresh_->setObjectName("financeRefresh");
  refresh_->setToolTip(QStringLiteral("Actualiser"));
  refresh_->setIcon(shell_icons::icon("refresh", shell_palette::onSurface(this)));
  connect(refresh_, &QToolButton::clicked, this, [this] { state_->load(); });
  outer->addWidget(business_widgets::businessBar(state_->title(), {refresh_}));

  auto* scroll = new QScrollArea;
  scroll_ = scroll;
  scroll->setObjectName("financeScroll");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // The page never scrolls sideways: the form's fields wrap and the table has its own horizontal
  // scrolling. With the resizable setting above, the content follows the visible width, which
  // placeEntry measures.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  content->setObjectName("financeContent");
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 12, 16, 16);
  column->setSpacing(12);
  scroll->setWidget(content);
  outer->addWidget(scroll, 1);
  // The content can change width while the page keeps its size, for example when the vertical
  // scroll bar appears, so resizeEvent alone would miss it.
  content->installEventFilter(this);

  progress_ = new QProgressBar;
  progress_->setObjectName("financeProgress");
  // An empty range makes Qt draw a moving busy bar instead of a percentage.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(4);
  column->addWidget(progress_);

  message_ = new QLabel;
  message_->setObjectName("financeMessage");
  message_->setWordWrap(true);
  message_->setStyleSheet("color:#c62828;");
  message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(message_);

  offline_ = new QLabel;
  offline_->setObjectName("financeOffline");
  offline_->setWordWrap(true);
  column->addWidget(offline_);

  // applyAccent repeats this object name inside its style selector; renaming it here alone would
  // lose the panel's border and background.
  resume_ = panel("financeResumePanel");
  {
    auto* row = new QHBoxLayout(resume_);
    auto* icon = new QLabel;
    icon->setPixmap(shell_icons::pixmap("warning", QColor(0xe6, 0x8a, 0x00), 24));
    row->addWidget(icon);
    auto* label = new QLabel(
        QStringLiteral("Demande en attente de confirmation. La même demande sera reprise pour éviter un doublon."));
    label->setWordWrap(true);
    row->addWidget(label, 1);
    resumeButton_ = new QPushButton(QStringLiteral("Reprendre"));
    resumeButton_->setObjectName("financeResume");
    // Resuming takes the same save() as the form's button; the panel shows only while the state
    // has a pending request.
    connect(resumeButton_, &QPushButton::clicked, this, [this] { state_->save(); });
    row->addWidget(resumeButton_);
  }
  column->addWidget(resume_);

  if (expense) {
    auto* pair = new QHBoxLayout;
    pair->setSpacing(12);
    totalPanel_ = panel("financeTotalPanel");
    auto* t = new QVBoxLayout(totalPanel_);
    t->addWidget(heading(QStringLiteral("TOTAL DES SORTIES"), 12, true));
    totalValue_ = heading(QString(), 20, true);
    totalValue_->setObjectName("financeTotal");
    t->addWidget(totalValue_);
    dayPanel_ = panel("financeDayPanel");
    auto* d = new QVBoxLayout(dayPanel_);
    d->addWidget(heading(QStringLiteral("JOURNÉE CONSULTÉE"), 12, true));
    dayValue_ = heading(QString(), 20, true);
    dayValue_->setObjectName("financeShownDay");
    d->addWidget(dayValue_);
    pair->addWidget(totalPanel_, 1);
    pair->addWidget(dayPanel_, 1);
    column->addLayout(pair);
  } else {
    declaration_ = panel("financeDeclarationPanel");
    auto* row = new QHBoxLayout(declaration_);
    auto* icon = new QLabel;
    icon->setObjectName("financeWalletIcon");
    row->addWidget(icon);
    declarationText_ = heading(QString(), 15, true);
    declarationText_->setObjectName("financeDeclaration");
    row->addWidget(declarationText_, 1);
    column->addWidget(declaration_);
  }

  // The form: one row of fields that wraps.
  form_ = panel("financeForm");
  {
    auto* f = new QVBoxLayout(form_);
    f->setContentsMargins(16, 14, 16, 14);
    formTitle_ = heading(QString(), 16, true);
    formTitle_->setObjectName("financeFormTitle");
    formSubtitle_ = heading(expense ? QStringLiteral("Renseignez un montant en gourdes ou en dollars.")
                                    : QStringLiteral("Comptez les espèces avant de confirmer."),
                            13, false);
    f->addWidget(formTitle_);
    f->addWidget(formSubtitle_);
    auto* fields = new QWidget;
    auto* flow = new desktop_ui::FlowLayout(fields);
    // All five edits are created for both kinds because renderForm fills and enables each of them
    // without asking the kind.
    name_ = makeEdit(Field::Name, QStringLiteral("Motif de la sortie"), false, "financeName");
    base_ = makeEdit(Field::Base, QString(), true, "financeBase");
    usd_ = makeEdit(Field::Usd, QString(), true, "financeUsd");
    rate_ = makeEdit(Field::Rate, QString(), true, "financeRate");
    note_ = makeEdit(Field::Note, QStringLiteral("Note"), false, "financeNote");
    if (expense) {
      flow->addWidget(labelled(QStringLiteral("Motif de la sortie"), name_, 310));
    } else {
      formDay_ = new QPushButton;
      formDay_->setObjectName("financeFormDay");
      connect(formDay_, &QPushButton::clicked, this, [this] { state_->chooseDay(); });
      flow->addWidget(labelled(QStringLiteral("Journée"), formDay_, 165));
    }
    // The label is kept in baseLabel_ since its currency is provisional: renderForm replaces it
    // with the state's own currency.
    flow->addWidget(labelled(QStringLiteral("Montant GDES"), base_, expense ? 170 : 165, &baseLabel_));
    flow->addWidget(labelled(QStringLiteral("Montant USD"), usd_, 165));
    if (expense) {
      flow->addWidget(labelled(QStringLiteral("Taux US"), rate_, 140));
    } else {
      // Declarations send the rate field's hidden value.
      rate_->setParent(form_);
      rate_->hide();
    }
    flow->addWidget(labelled(QStringLiteral("Note"), note_, expense ? 310 : 220));
    saveButton_ = new QPushButton(QStringLiteral("Enregistrer"));
    saveButton_->setObjectName("financeSave");
    connect(saveButton_, &QPushButton::clicked, this, [this] { state_->save(); });
    // Under an empty label, level with the fields.
    flow->addWidget(labelled(QStringLiteral(" "), saveButton_, 150));
    f->addWidget(fields);
    // Beside a taller reasons panel the spare height goes below the fields.
    f->addStretch(1);
  }

  correction_ = panel("financeCorrection");
  {
    // The heading takes index 0 and the cancel button follows. render inserts the form at index 1,
    // between the two, so a widget added before the button means changing that index too.
    correctionBody_ = new QVBoxLayout(correction_);
    correctionBody_->setContentsMargins(0, 0, 0, 0);
    correctionBody_->addWidget(heading(QStringLiteral("Écriture en cours de modification"), 14, true));
    cancelCorrection_ = new QPushButton(QStringLiteral("Annuler la modification"));
    cancelCorrection_->setObjectName("financeCancelCorrection");
    connect(cancelCorrection_, &QPushButton::clicked, this, [this] { state_->cancelCorrection(); });
    correctionBody_->addWidget(cancelCorrection_, 0, Qt::AlignLeft);
  }
  column->addWidget(correction_);

  entry_ = new QWidget;
  entry_->setObjectName("financeEntry");
  entryLayout_ = new QBoxLayout(QBoxLayout::TopToBottom, entry_);
  entryLayout_->setContentsMargins(0, 0, 0, 0);
  entryLayout_->setSpacing(12);
  if (expense) {
    reasons_ = panel("financeReasons");
    auto* r = new QVBoxLayout(reasons_);
    r->addWidget(heading(QStringLiteral("Catégories récentes"), 15, true));
    r->addWidget(heading(QStringLiteral("Cliquez pour réutiliser un libellé."), 12, false));
    auto* list = new QScrollArea;
    list->setObjectName("financeReasonList");
    list->setWidgetResizable(true);
    list->setFrameShape(QFrame::NoFrame);
    // A fixed height lets a long list of reasons scroll inside its panel instead of lengthening
    // the page.
    list->setFixedHeight(190);
    reasonList_ = new QWidget;
    reasonItems_ = new QVBoxLayout(reasonList_);
    reasonItems_->setContentsMargins(0, 0, 0, 0);
    reasonItems_->setSpacing(2);
    list->setWidget(reasonList_);
    r->addWidget(list);
    entryLayout_->addWidget(reasons_);
  }
  // The stretch gives the form the width left beside the reasons panel. render passes the same
  // stretch when it brings the form back, and since it appends, the form lands after the reasons
  // again.
  entryLayout_->addWidget(form_, 1);
  column->addWidget(entry_);

  auto* dayBar = new QHBoxLayout;
  day_ = new QPushButton;
  day_->setObjectName("financeDay");
  connect(day_, &QPushButton::clicked, this, [this] { state_->chooseDay(); });
  allDates_ = new QPushButton(QStringLiteral("Tout l’historique"));
  allDates_->setObjectName("financeAllDates");
  allDates_->setCheckable(true);
  // Uses clicked rather than toggled: render calls setChecked, which emits toggled, and that would
  // send the state's own value back to it as a new choice.
  connect(allDates_, &QPushButton::clicked, this, [this](bool on) { state_->setAllDates(on); });
  dayBar->addWidget(day_);
  dayBar->addWidget(allDates_);
  dayBar->addStretch(1);
  column->addLayout(dayBar);

  history_ = panel("financeHistory");
  {
    auto* hv = new QVBoxLayout(history_);
    auto* head = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->addWidget(heading(QStringLiteral("Historique"), 16, true));
    titles->addWidget(heading(expense ? QStringLiteral("Les sorties de caisse enregistrées.")
                                      : QStringLiteral("Les trois dernières déclarations sont affichées."),
                              12, false));
    head->addLayout(titles, 1);
    if (expense) {
      printStandard_ = new QPushButton(QStringLiteral("Standard"));
      printStandard_->setObjectName("financePrintStandard");
      printStandard_->setIcon(shell_icons::icon("printer", shell_palette::onSurface(this)));
      connect(printStandard_, &QPushButton::clicked, this, [this] { state_->printReport(true); });
      printSmall_ = new QPushButton(QStringLiteral("Petit"));
      printSmall_->setObjectName("financePrintSmall");
      printSmall_->setIcon(shell_icons::drawnIcon(kReceipt, shell_palette::onSurface(this)));
      connect(printSmall_, &QPushButton::clicked, this, [this] { state_->printReport(false); });
      head->addWidget(printStandard_);
      head->addWidget(printSmall_);
    }
    hv->addLayout(head);
    tableScroll_ = new QScrollArea;
    tableScroll_->setObjectName("financeTableScroll");
    tableScroll_->setFrameShape(QFrame::NoFrame);
    tableScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The table keeps the size it is given instead of filling the area, which scrolls it sideways
    // when it is wider. Its own scroll bars are off, as is the area's vertical one, so it must be
    // made tall enough for all its rows.
    tableScroll_->setWidgetResizable(false);
    table_ = new QTableView;
    table_->setObjectName("financeTable");
    model_ = new JournalModel(state_, table_);
    table_->setModel(model_);
    table_->setItemDelegate(new PaddedCells(table_));
    table_->verticalHeader()->hide();
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setFocusPolicy(Qt::NoFocus);
    table_->setShowGrid(false);
    table_->setWordWrap(true);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The user cannot drag the columns; their widths come from code.
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->horizontalHeader()->setHighlightSections(false);
    tableScroll_->setWidget(table_);
    hv->addWidget(tableScroll_);
    empty_ = new QLabel(QStringLiteral("Aucune écriture."));
    empty_->setObjectName("financeEmpty");
    hv->addWidget(empty_);
    auto* pager = new QHBoxLayout;
    previous_ = new QPushButton(QStringLiteral("Précédent"));
    previous_->setObjectName("financePrevious");
    connect(previous_, &QPushButton::clicked, this, [this] { state_->previous(); });
    pagerLabel_ = new QLabel;
    pagerLabel_->setObjectName("financePager");
    pagerLabel_->setAlignment(Qt::AlignCenter);
    next_ = new QPushButton(QStringLiteral("Suivant"));
    next_->setObjectName("financeNext");
    connect(next_, &QPushButton::clicked, this, [this] { state_->next(); });
    pager->addWidget(previous_);
    pager->addWidget(pagerLabel_, 1);
    pager->addWidget(next_);
    hv->addLayout(pager);
  }
  column->addWidget(history_);
  column->addStretch(1);
  // Must stay last: it styles the save button, the dates switch and the table without testing that
  // they exist.
  applyAccent();
}

// Called at the end of build and again when the palette changes. The colours are written into
// style sheets and drawn icons, which do not follow a new palette by themselves, so each one has
// to be set again here.
void WindowsFinancePage::applyAccent() {
  const bool expense = state_->kind() == "expense";
  const bool dark = shell_palette::dark(this);
  accent_ = expense ? QColor(dark ? "#66bb6a" : "#2e7d32") : QColor(dark ? "#64b5f6" : "#1565c0");
  const QString border = QStringLiteral("border:1px solid %1;border-radius:6px;").arg(accent_.name());
  const QString surface = shell_palette::css(shell_palette::surface(this));
  for (QFrame* frame : {totalPanel_, dayPanel_, declaration_, form_, reasons_, history_}) {
    // The selector names the one panel because style sheets pass down to children and QLabel is
    // itself a QFrame: a plain QFrame rule would draw a border around every label inside. Panels
    // the kind does not have are skipped.
    if (frame) frame->setStyleSheet(QStringLiteral("QFrame#%1{%2background:%3;}").arg(frame->objectName(), border, surface));
  }
  resume_->setStyleSheet(
      QStringLiteral("QFrame#financeResumePanel{border:1px solid #e68a00;border-radius:6px;background:%1;}")
          .arg(dark ? "#3a2e12" : "#fff4e0"));
  // Unlike accent_, the button keeps the deep tone in the dark appearance too, so that its white
  // text and white check icon stay legible.
  saveButton_->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;border-radius:4px;padding:0 16px;"
                                            "min-height:44px;max-height:44px;}"
                                            "QPushButton:disabled{background:%2;color:%3;}")
                                 .arg(expense ? "#2e7d32" : "#1565c0", dark ? "#444" : "#c8c8c8", dark ? "#999" : "#f4f4f4"));
  refresh_->setIcon(shell_icons::icon("refresh", shell_palette::onSurface(this)));
  // The two print buttons are created together, so testing one answers for both.
  if (printStandard_) {
    printStandard_->setIcon(shell_icons::icon("printer", shell_palette::onSurface(this)));
    printSmall_->setIcon(shell_icons::drawnIcon(kReceipt, shell_palette::onSurface(this)));
  }
  saveButton_->setIcon(shell_icons::drawnIcon(kCheck, QColor(Qt::white)));
  // The all-dates switch shows its state in the accent, whose dark-appearance
  // tone is light: its text is then dark to stay readable.
  allDates_->setStyleSheet(QStringLiteral("QPushButton:checked{background:%1;color:%2;border-color:%1;}")
                               .arg(accent_.name(), dark ? "#0d1b2a" : "white"));
  if (formDay_) formDay_->setStyleSheet(QStringLiteral("QPushButton{min-height:42px;max-height:42px;padding:0 8px;}"));
  formTitle_->setStyleSheet(QStringLiteral("font-size:16px;font-weight:700;color:%1;").arg(accent_.name()));
  const QString header = expense ? QStringLiteral("background:#1b5e20;color:white;")
                                 : QStringLiteral("background:%1;color:%2;").arg(dark ? "#1e3a5a" : "#dbe9f8",
                                                                                 dark ? "#e3eefa" : "#0d2c4f");
  table_->horizontalHeader()->setStyleSheet(
      QStringLiteral("QHeaderView::section{%1font-weight:700;font-size:11px;border:none;padding:6px;}").arg(header));
  table_->setStyleSheet(QStringLiteral("QTableView{border:none;background:%1;}QTableView::item{border-bottom:1px solid %2;}")
                            .arg(surface, shell_palette::css(shell_palette::outline(this))));
  if (declaration_) {
    // The icon has no member of its own and is found by its object name, which must match the one
    // set in build.
    if (auto* icon = declaration_->findChild<QLabel*>("financeWalletIcon"))
      icon->setPixmap(shell_icons::drawnIcon(kWallet, accent_, 28).pixmap(28, 28));
  }
}

void WindowsFinancePage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // form_ tells whether the widgets are there. A palette change that comes before needs no work,
  // since build itself ends by applying the colours.
  if (event->type() == QEvent::PaletteChange && form_) {
    applyAccent();
    renderTable();
  }
}

// Covers changes of the page's own size; eventFilter covers those of the scrolled content. Both
// place the entry area before drawing the table.
void WindowsFinancePage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeEntry();
  renderTable();
}

bool WindowsFinancePage::eventFilter(QObject* watched, QEvent* event) {
  // The filter is installed before entry_ is created, hence the null test. The event is only
  // observed: it goes on to the base class, so the content still lays itself out.
  if (entry_ && event->type() == QEvent::Resize && watched == entry_->parentWidget()) {
    placeEntry();
    renderTable();
  }
  return QWidget::eventFilter(watched, event);
}

void WindowsFinancePage::placeEntry() {
  // Without a reasons panel the form is alone in the entry area and there is nothing to place.
  if (!reasons_) return;
  // The width the entry area has: the scrolling column less its margins.
  QWidget* content = entry_->parentWidget();
  const QMargins margins = content->layout()->contentsMargins();
  // With the margins of 16 on each side set in build, a content 1000 wide leaves 968, and that
  // figure is compared with kSideBySide.
  const int available = content->width() - margins.left() - margins.right();
  const bool beside = available >= kSideBySide;
  beside_ = beside;
  entryLayout_->setDirection(beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  if (beside)
    reasons_->setFixedWidth(250);
  else {
    // setFixedWidth set both the minimum and the maximum to 250, so both must be released for the
    // panel to take the full width again.
    reasons_->setMinimumWidth(0);
    reasons_->setMaximumWidth(QWIDGETSIZE_MAX);
  }
}

// Redraws everything from the state at each update and may run any number of times. The little it
// remembers, the last message and the key of the reasons, serves to avoid repeating work that
// would disturb the user.
void WindowsFinancePage::render() {
  const auto& s = *state_;
  const bool expense = s.kind() == "expense";
  const bool locked = s.locked();
  const bool editing = s.record().has_value();
  const int openRow = s.openRow();
  refresh_->setEnabled(!s.busy());
  progress_->setVisible(s.busy());
  message_->setVisible(s.message().has_value());
  message_->setText(s.message().value_or(QString()));
  // A new message stands above the form: a manager who pressed "Enregistrer"
  // far down the column would not see why nothing happened.
  const QString messageText = s.message().value_or(QString());
  // Only a changed text scrolls, so updates with another cause do not pull the user back up. The
  // empty text is remembered too: the same message scrolls again once it has been cleared in
  // between.
  if (messageText != messageShown_) {
    messageShown_ = messageText;
    // Waits for the next turn of the event loop, when the label just shown has its place in the
    // layout. With scroll_ as context, the call is dropped if the page closes first.
    if (!messageText.isEmpty()) QTimer::singleShot(0, scroll_, [this] { scroll_->ensureWidgetVisible(message_, 0, 0); });
  }
  offline_->setVisible(s.offline());
  if (s.offline()) {
    // One branch is a temporary, so the conditional gives a value rather than a reference into the
    // reply, and the const reference keeps that value alive. The same form is used for the other
    // parts of the reply below.
    const Json& pending = s.shown() ? member(*s.shown(), "local_pending") : Json();
    offline_->setText(QStringLiteral("Données locales · ") +
                      QString::number(static_cast<long long>(business_api::number(pending))) +
                      QStringLiteral(" opération(s) à synchroniser. Les nouvelles écritures sont conservées sur cet "
                                     "ordinateur."));
  }
  resume_->setVisible(s.pending().has_value());
  resumeButton_->setEnabled(!s.busy());

  const QString currency = s.currency();
  if (expense) {
    const Json& summary = s.shown() ? member(*s.shown(), "summary") : Json();
    totalValue_->setText(money(member(summary, "equivalent")) + " " + currency);
    dayValue_->setText(s.allDates() ? QStringLiteral("Toutes les dates") : s.day());
  } else {
    const Json& own = s.shown() ? member(*s.shown(), "own_declaration") : Json();
    if (own.is_object()) {
      declarationText_->setText(QStringLiteral("Votre déclaration du ") + s.day() + "\n" + money(member(own, "gourdes")) +
                                " " + currency + "   ·   " + money(member(own, "dollar")) + " USD");
    } else {
      declarationText_->setText(QStringLiteral("Aucune déclaration personnelle pour le ") + s.day());
    }
  }

  // The correction above the day bar when its row is not on the page; the
  // entry area while nothing is being corrected.
  const bool correctionShown = editing && openRow < 0;
  correction_->setVisible(correctionShown);
  entry_->setVisible(!editing);
  // The parent is compared first so that the form moves only when its place changes; moving it at
  // every update would disturb the field being typed in.
  if (correctionShown && form_->parentWidget() != correction_) {
    entryLayout_->removeWidget(form_);
    correctionBody_->insertWidget(1, form_);
  } else if (!editing && form_->parentWidget() != entry_) {
    correctionBody_->removeWidget(form_);
    entryLayout_->addWidget(form_, 1);
  }
  // Comes after the move because Qt hides a widget when its parent changes.
  form_->setVisible(!editing || correctionShown);
  cancelCorrection_->setEnabled(!locked);
  renderForm();

  const QString dayText = s.day();
  day_->setText(dayText);
  day_->setIcon(shell_icons::icon("calendar_month", accent_));
  // The day, the all-dates switch and the paging are all held during a correction, since another
  // list would change the rows under the open record.
  day_->setEnabled(!locked && !editing);
  allDates_->setChecked(s.allDates());
  allDates_->setEnabled(!locked && !editing);

  const Json& labels = s.shown() ? member(*s.shown(), "expense_labels") : Json();
  // The lock is part of the key because the buttons get their enabled state only when created.
  // Labels that stay the same while the state locks go from a key ending in 0 to one ending in 1,
  // and the list is rebuilt. The key is never empty, so the first render fills the list.
  const QString reasonsKey = QString::fromStdString(labels.dump()) + (locked ? "1" : "0");
  if (reasons_ && reasonsKey != reasonsKey_) {
    reasonsKey_ = reasonsKey;
    QLayoutItem* item;
    // takeAt hands over the layout item but not its widget, so both are deleted. The final stretch
    // has no widget, and deleting null does nothing.
    while ((item = reasonItems_->takeAt(0))) {
      delete item->widget();
      delete item;
    }
    if (labels.is_array() && !labels.empty()) {
      for (const Json& label : labels) {
        auto* button = new QPushButton(text(label));
        button->setObjectName("financeReason");
        button->setFlat(true);
        button->setIcon(shell_icons::icon("chevron_right", accent_, 16));
        // A button draws its icon before its text; the reversed direction puts the chevron at the
        // right end.
        button->setLayoutDirection(Qt::RightToLeft);
        button->setStyleSheet("text-align:left;padding:6px;");
        button->setEnabled(!locked);
        // Copied for the click, which comes long after labels has gone out of scope.
        const QString value = text(label);
        connect(button, &QPushButton::clicked, this, [this, value] { state_->takeReason(value); });
        reasonItems_->addWidget(button);
      }
    } else {
      auto* none = new QLabel(QStringLiteral("Aucun motif enregistré."));
      none->setObjectName("financeNoReason");
      reasonItems_->addWidget(none);
    }
    // Keeps a short list at the top instead of spreading it over the panel's height.
    reasonItems_->addStretch(1);
  }

  const bool noReply = !s.shown().has_value();
  if (printStandard_) {
    printStandard_->setEnabled(!s.busy() && !noReply);
    printSmall_->setEnabled(!s.busy() && !noReply);
  }
  const std::vector<Json> rows = s.rows();
  empty_->setVisible(rows.empty());
  const int count = static_cast<int>(rows.size());
  const Json& total = s.shown() ? member(*s.shown(), "total_count") : Json();
  // Without a total in the reply, the rows known so far stand for it: at offset 20 with 5 rows the
  // pager reads "21 à 25 sur 25", and with a total of 57 "21 à 25 sur 57". An empty first page
  // reads "0 à 0 sur 0".
  const long long totalCount =
      total.is_null() ? s.offset() + count : static_cast<long long>(business_api::number(total));
  pagerLabel_->setText(QString::number(count ? s.offset() + 1 : 0) + " à " + QString::number(s.offset() + count) +
                       " sur " + QString::number(totalCount));
  previous_->setEnabled(!locked && !editing && s.offset() != 0);
  next_->setEnabled(!locked && !editing && s.shown() && isTrue(*s.shown(), "more"));
  renderTable();
}

void WindowsFinancePage::renderForm() {
  const auto& s = *state_;
  const bool locked = s.locked();
  const bool editing = s.record().has_value();
  // The last title is the fallback for any kind other than "expense" and "fund".
  formTitle_->setText(editing ? QStringLiteral("Modifier l’écriture")
                      : s.kind() == "expense" ? QStringLiteral("Nouvelle sortie de caisse")
                      : s.kind() == "fund"    ? QStringLiteral("Déclarer le fond de caisse")
                                              : QStringLiteral("Déclarer la fin de caisse"));
  baseLabel_->setText(QStringLiteral("Montant ") + s.currency());
  const std::pair<QLineEdit*, Field> fields[] = {
      {base_, Field::Base}, {usd_, Field::Usd}, {name_, Field::Name}, {note_, Field::Note}, {rate_, Field::Rate}};
  for (const auto& [edit, field] : fields) {
    const QString value = s.field(field);
    // setText moves the cursor to the end and clears the undo history, so a field that already
    // shows the state's value is left alone while the user types.
    if (edit->text() != value) edit->setText(value);
    edit->setEnabled(!locked);
  }
  if (formDay_) {
    formDay_->setText(s.day());
    formDay_->setIcon(shell_icons::icon("calendar_month", accent_));
    formDay_->setEnabled(!locked && !editing);
  }
  // Saving waits for a first reply, even when nothing is locked.
  saveButton_->setEnabled(!locked && s.shown().has_value());
}

// Hands on the picker's task without a coroutine of its own. The calendar's locale is fixed here,
// not taken from the computer's settings.
QCoro::Task<std::optional<QDate>> WindowsFinancePage::pickDay(QDate current, QDate first, QDate last) {
  return desktop_ui::pickDay(this, "financeDayPicker", "financeCalendar", current, first, last,
                             QLocale(QLocale::English, QLocale::UnitedStates));
}

QCoro::Task<void> WindowsFinancePage::showReport(Json document) {
  const QWidget* frame = window();
  const int frameWidth = frame ? frame->width() : 1000;
  // The height is 88 % of the window's with the fraction dropped: a window 855 high gives 752.
  const int frameHeight = frame ? frame->height() : 800;
  // 1000 wide, narrower in a narrower window so that it stays whole on it.
  const QSize size(std::min(1000, frameWidth - 2 * kDialogMargin), static_cast<int>(frameHeight * 0.88));
  // The document is moved along and the title is read before the wait; nothing of the page is
  // touched after it.
  co_await windows_receipt_printer::previewDialog(this, std::move(document), "financeReportDialog", size,
                                                  QStringLiteral("Imprimer · ") + state_->title());
}
