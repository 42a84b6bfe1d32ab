/*
 * Builds the debts page once, then redraws it from its state object whenever that object signals a
 * change. Clicks and typing go to state methods, and their outcome comes back through the changed
 * signal to render(). That method refreshes the fixed widgets on each call but rebuilds the month
 * panels just when applied() differs from drawn_, so a field being typed in outlives an ordinary
 * refresh. Each month's table reads a MonthModel that owns its rows, with entry fields laid over
 * the payment rows when a client is chosen. Hooks set in the constructor let the state open the
 * payment form, the print preview and the paid sheets' dialog, which has a widget and a state of
 * its own.
 */
#include "app/finance/windows_debts.h"

#include "app/finance/financial_transaction_dialog.h"
#include "app/finance/windows_financial_tools.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/data/json_fields.h"
#include "app/sale/sale_rules.h"
#include "app/ui/business_widgets.h"
#include "app/ui/modal_frame.h"
#include "app/ui/shell_icons.h"
#include "app/ui/shell_palette.h"
#include "app/ui/widget_screen_host.h"
#include "app/ui/windows_theme_controller.h"

using json_fields::member;

namespace windows_debts {

namespace {

// In pixels. The payment fields are 40 high and must fit inside a row, and monthPanel() multiplies
// this value by the number of lines to size the table.
constexpr int kRowHeight = 48;
constexpr int kPayWidth = 135;

// A null value becomes an empty text, a string comes without quotes, and a number such as 12 is
// written as 12.
QString qtext(const Json& value) { return QString::fromStdString(text(value)); }

QFrame* panel(const char* name) {
  auto* frame = new QFrame;
  frame->setObjectName(name);
  frame->setProperty("debtsPanel", true);
  frame->setFrameShape(QFrame::StyledPanel);
  return frame;
}

// An empty css leaves the label unstyled, but the pointer is read at once and so must not be null.
// The name, by contrast, may be null.
QLabel* label(const QString& value, const char* css = "", const char* name = nullptr) {
  auto* l = new QLabel(value);
  l->setWordWrap(true);
  if (*css) l->setStyleSheet(QString::fromLatin1(css));
  if (name) l->setObjectName(name);
  return l;
}

QPushButton* outlined(const QString& text, const char* name) {
  auto* b = new QPushButton(text);
  b->setObjectName(name);
  b->setProperty("outlined", true);
  return b;
}

}  // namespace

// The rows are taken by value and moved in, so the table does not depend on the state's reply once
// built. The model emits no change signals: new figures need a new model, which monthPanel()
// makes.
MonthModel::MonthModel(std::vector<Json> rows, bool paymentLines, QString currency, QObject* parent)
    : QAbstractTableModel(parent), rows_(std::move(rows)), paymentLines_(paymentLines), currency_(std::move(currency)) {}

int MonthModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return static_cast<int>(rows_.size()) * (paymentLines_ ? 2 : 1);
}

// Sheet number, client, balance in the local currency, balance in dollars, last payment, and the
// arrow that chooses the client.
int MonthModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 6; }

QVariant MonthModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const Json& row = sheet(index.row());
  // Payment rows leave here, before the tooltip and the link colour, so they do not look
  // clickable. Columns 2 to 4 stay empty because monthPanel() lays its fields and button over
  // them.
  if (isPaymentRow(index.row())) {
    if (role == Qt::DisplayRole && index.column() == 0) return QStringLiteral("→  Payer");
    return {};
  }
  if (role == Qt::ToolTipRole && index.column() == 5) return QStringLiteral("Choisir ce client");
  // Blue marks the client's name as clickable; the table's click handler answers to this column
  // and to the arrow's.
  if (role == Qt::ForegroundRole && index.column() == 1) return QColor(0x08, 0x7F, 0xBD);
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case 0:
      return QStringLiteral("#") + qtext(member(row, "session"));
    case 1:
      return qtext(member(row, "prenom")) + ' ' + qtext(member(row, "nom")) + '\n' + qtext(member(row, "telephone"));
    case 2:
      // A sheet is held in one currency, so balance() leaves one of these two columns blank on
      // each row.
      return balance(row, false);
    case 3:
      return balance(row, true);
    case 4:
      return lastPayment(row);
    case 5:
      return QStringLiteral("›");
  }
  return {};
}

// The arrow's column falls through to an empty heading. Vertical headers get nothing here, and the
// table hides them anyway.
QVariant MonthModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case 0:
      return QStringLiteral("#Fiche");
    case 1:
      return QStringLiteral("Client");
    case 2:
      return QStringLiteral("Balance ") + currency_;
    case 3:
      return QStringLiteral("Balance US");
    case 4:
      return QStringLiteral("Dernier paiement");
  }
  return QString();
}

}  // namespace windows_debts

using namespace windows_debts;

WindowsDebts::WindowsDebts(BusinessApi api, QString title, QWidget* parent) : QWidget(parent) {
  setObjectName("debtsPage");
  // The host gets a copy of the api, because the next statement moves the original into the state.
  // The state is a child of the page and is deleted with it.
  host_ = std::make_shared<WidgetScreenHost>(this, api);
  state_ = new WindowsDebtsState(std::move(api), std::move(title), host_, this);
  // The hooks are coroutines that may go on after the page is closed. This pointer turns null when
  // the page is destroyed, so each hook tests it before using the page.
  QPointer<WindowsDebts> self(this);
  state_->hooks.paymentForm = [self](PaymentForm form) -> QCoro::Task<std::optional<Json>> {
    if (!self) co_return std::nullopt;
    co_return co_await FinancialTransactionDialog::open(self.data(), form.currency, form.title, false, Json::array(),
                                                         form.initial, form.mode);
  };
  // The statement opens in the print preview, as the other finance prints.
  state_->hooks.printTable = [self](QString company, QString title, QStringList headers,
                                    std::vector<QStringList> rows) -> QCoro::Task<void> {
    // The title is copied while the other parts are moved, as the preview still needs it after the
    // table has been handed over.
    financial_tools::Table table{std::move(company), title, std::move(headers), std::move(rows)};
    const QByteArray pdf = co_await financial_tools::tablePdfAsync(std::move(table));
    auto show = WindowsFinancialTools::preview();
    // Making the PDF suspends this coroutine, so the page may have gone in the meantime and is
    // tested here rather than at the start.
    if (!self || !show) co_return;
    co_await show(self.data(), pdf, title);
  };
  state_->hooks.paidSheets = [self]() -> QCoro::Task<void> {
    if (self) co_await self->showPaid();
  };
  // The widgets must exist before the signal is connected, since render() uses them without
  // testing for null.
  build();
  connect(state_, &WindowsDebtsState::changed, this, &WindowsDebts::render);
  // The icons follow the appearance chosen while the screen is shown.
  connect(&WindowsThemeController::instance(), &WindowsThemeController::modeChanged, this, [this] {
    refresh_->setIcon(shell_icons::icon("refresh", shell_palette::onSurface(this)));
    clear_->setIcon(shell_icons::icon("close", shell_palette::onSurface(this)));
    // The print buttons in the month panels carry coloured icons too. No count of the state equals
    // -1 at this point, so the render() that follows rebuilds those panels.
    drawn_ = -1;
    render();
  });
  render();
  // Comes last, so that a change signalled while the saved state is restored finds the widgets and
  // hooks in place.
  state_->open();
}

// The state is a child and is destroyed by the base class, after this class's own members.
// Disconnecting first keeps a late changed signal from calling render() on a half destroyed page.
WindowsDebts::~WindowsDebts() { disconnect(state_, nullptr, this, nullptr); }

// Creates the permanent widgets and connects them; texts, visibility and enabled states are left
// to render().
void WindowsDebts::build() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  refresh_ = new QToolButton;
  refresh_->setObjectName("debtsRefresh");
  refresh_->setToolTip(QStringLiteral("Actualiser"));
  refresh_->setIcon(shell_icons::icon("refresh", shell_palette::onSurface(this)));
  // The returned task is dropped, not awaited: the load goes on by itself and reports through the
  // changed signal.
  connect(refresh_, &QToolButton::clicked, this, [this] { state_->load(); });
  outer->addWidget(business_widgets::businessBar(state_->title(), {refresh_}));

  auto* scroll = new QScrollArea;
  scroll->setObjectName("debtsScroll");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 12, 16, 16);
  column->setSpacing(12);
  scroll->setWidget(content);
  outer->addWidget(scroll, 1);

  progress_ = new QProgressBar;
  progress_->setObjectName("debtsProgress");
  // An equal minimum and maximum make Qt show a moving bar without a percentage, as the length of
  // a load is not known.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(4);
  column->addWidget(progress_);
  offline_ = label(QString(), "", "debtsOffline");
  column->addWidget(offline_);
  error_ = label(QString(), "", "debtsError");
  error_->setStyleSheet(QStringLiteral("color:%1;").arg(modal_frame::errorCss()));
  column->addWidget(error_);

  resume_ = panel("debtsResume");
  {
    auto* row = new QHBoxLayout(resume_);
    row->addWidget(label(QStringLiteral("Demande à confirmer. Reprenez la même opération pour éviter un doublon.")), 1);
    resumeButton_ = new QPushButton(QStringLiteral("Reprendre"));
    resumeButton_->setObjectName("debtsResumeButton");
    connect(resumeButton_, &QPushButton::clicked, this, [this] { state_->resume(); });
    row->addWidget(resumeButton_);
  }
  column->addWidget(resume_);

  // Holds what needs a reply to make sense, so render() can hide it as a whole. The progress bar,
  // the messages and the resume panel stay outside and can be seen before the first answer.
  view_ = new QWidget;
  auto* viewColumn = new QVBoxLayout(view_);
  viewColumn->setContentsMargins(0, 0, 0, 0);
  viewColumn->setSpacing(12);
  column->addWidget(view_);

  QFrame* head = panel("debtsHeading");
  {
    auto* row = new QHBoxLayout(head);
    auto* texts = new QVBoxLayout;
    texts->addWidget(label(QStringLiteral("Gestion des dettes"), "font-size:18px;font-weight:700;"));
    texts->addWidget(label(QStringLiteral("Suivez les soldes clients et enregistrez les versements."), "color:gray;"));
    row->addLayout(texts, 1);
    paid_ = outlined(QStringLiteral("Fiches payées"), "debtsPaid");
    connect(paid_, &QPushButton::clicked, this, [this] { state_->paidDialog(); });
    row->addWidget(paid_, 0, Qt::AlignTop);
  }
  viewColumn->addWidget(head);

  QFrame* tools = panel("debtsTools");
  {
    auto* row = new QHBoxLayout(tools);
    auto* searchBox = new QVBoxLayout;
    searchBox->addWidget(label(QStringLiteral("Rechercher un client")));
    auto* line = new QHBoxLayout;
    search_ = new QLineEdit;
    search_->setObjectName("debtsSearch");
    search_->setPlaceholderText(QStringLiteral("Nom, prénom ou téléphone"));
    search_->setMinimumHeight(40);
    // textEdited is raised by the user's typing and not by setText(), so render() can write the
    // search back into the field without starting another search.
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& t) { state_->typeSearch(t); });
    line->addWidget(search_, 1);
    clear_ = new QToolButton;
    clear_->setObjectName("debtsClear");
    clear_->setToolTip(QStringLiteral("Effacer la recherche"));
    clear_->setIcon(shell_icons::icon("close", shell_palette::onSurface(this)));
    connect(clear_, &QToolButton::clicked, this, [this] {
      // Emptying the field from code raises no textEdited, so the load comes from clearSearch()
      // alone.
      search_->clear();
      state_->clearSearch();
    });
    line->addWidget(clear_);
    searchBox->addLayout(line);
    row->addLayout(searchBox, 2);

    auto* summary = new QVBoxLayout;
    summary->addWidget(label(QStringLiteral("Solde total à recevoir"), "color:gray;"));
    total_ = label(QString(), "font-size:20px;font-weight:700;", "debtsTotal");
    summary->addWidget(total_);
    periods_ = label(QString(), "", "debtsPeriods");
    summary->addWidget(periods_);
    row->addLayout(summary, 1);

    left_ = new QToolButton;
    left_->setObjectName("debtsMonthsLeft");
    left_->setText(QStringLiteral("‹"));
    connect(left_, &QToolButton::clicked, this, [this] { state_->previousMonths(); });
    page_ = label(QString(), "", "debtsMonthPage");
    page_->setAlignment(Qt::AlignCenter);
    right_ = new QToolButton;
    right_->setObjectName("debtsMonthsRight");
    right_->setText(QStringLiteral("›"));
    connect(right_, &QToolButton::clicked, this, [this] { state_->nextMonths(); });
    row->addWidget(left_);
    row->addWidget(page_);
    row->addWidget(right_);
  }
  viewColumn->addWidget(tools);

  client_ = label(QString(), "font-weight:700;", "debtsClient");
  viewColumn->addWidget(client_);
  auto* monthsBox = new QWidget;
  // This layout is emptied and filled again by renderMonths(); the rest of the page is left in
  // place.
  months_ = new QVBoxLayout(monthsBox);
  months_->setContentsMargins(0, 0, 0, 0);
  months_->setSpacing(12);
  viewColumn->addWidget(monthsBox);
  // Takes up the spare height, so that a single short month stays at the top instead of being
  // stretched.
  viewColumn->addStretch(1);
  column->addStretch(1);
}

// Runs on each change of the state, so it sets values on existing widgets and leaves the costly
// part, the tables, behind the test on drawn_.
void WindowsDebts::render() {
  const WindowsDebtsState& s = *state_;
  const bool locked = s.locked();
  // This button and the resume button follow busy() alone, while the other controls follow
  // locked(). They can therefore stay usable when the page is locked without being busy.
  refresh_->setEnabled(!s.busy());
  progress_->setVisible(s.busy());
  offline_->setVisible(s.offline());
  offline_->setText(QStringLiteral("Données locales · ") + QString::number(s.localPending()) +
                    QStringLiteral(" opération(s) à synchroniser."));
  error_->setVisible(s.error().has_value() && !s.error()->isEmpty());
  error_->setText(s.error().value_or(QString()));
  resume_->setVisible(s.pending().has_value());
  resumeButton_->setEnabled(!s.busy());
  view_->setVisible(!s.reply().empty());

  paid_->setEnabled(!locked);
  search_->setEnabled(!locked);
  clear_->setEnabled(!locked);
  // setText() moves the cursor to the end, so the field is written just when it differs. Otherwise
  // a refresh while typing in the middle of a name would displace the cursor.
  if (search_->text() != s.search()) search_->setText(s.search());
  total_->setText(s.total());
  periods_->setText(QString::number(s.months().size()) + QStringLiteral(" période(s) avec dette"));
  page_->setText(QString::number(s.monthPage()));
  left_->setEnabled(s.canPreviousMonths());
  right_->setEnabled(s.canNextMonths());
  // An id of 0 means that no client is chosen; the name may then be left from an earlier choice,
  // so the line is hidden.
  client_->setVisible(s.clientId() >= 1);
  client_->setText(QStringLiteral("Client : ") + s.clientName());

  // Rebuilding destroys the entry fields together with their focus and cursor, so it waits for a
  // new count from the state.
  if (drawn_ != s.applied()) {
    drawn_ = s.applied();
    renderMonths();
  }
  // Placed after the rebuild so that fields and buttons just created take the lock too. An entry
  // whose widget has been deleted reads as null and is skipped.
  for (const QPointer<QWidget>& w : lockable_)
    if (w) w->setEnabled(!locked);
}

void WindowsDebts::renderMonths() {
  // The list refers to widgets inside the panels about to be removed; monthPanel() fills it again.
  lockable_.clear();
  while (QLayoutItem* item = months_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // Out of the screen at once; deleted later, since a click inside it may be under way.
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    // takeAt() hands the layout item to the caller, and deleting the item does not delete the
    // widget it held.
    delete item;
  }
  if (state_->months().empty()) {
    QFrame* none = panel("debtsEmpty");
    auto* l = new QVBoxLayout(none);
    l->addWidget(label(
        QStringLiteral("Aucune dette à afficher. Recherchez un autre client ou consultez les fiches payées.")));
    months_->addWidget(none);
    return;
  }
  // The chosen month alone, or up to two months of the current page.
  for (const std::string& month : state_->shownMonths()) months_->addWidget(monthPanel(month));
}

// Builds the panel of one month: title, balance, table and print button. The caller puts it in the
// layout, which gives it a parent.
QWidget* WindowsDebts::monthPanel(const std::string& month) {
  QFrame* box = panel("debtsMonth");
  box->setProperty("month", QString::fromStdString(month));
  auto* column = new QVBoxLayout(box);
  column->addWidget(label(QString::fromStdString(month), "font-size:16px;font-weight:700;"));
  column->addWidget(label(state_->monthBalance(month), "color:gray;"));

  // Choosing a client is what adds a payment row under each sheet; without one the table is a
  // plain list.
  const bool paying = state_->clientId() >= 1;
  // The model belongs to the panel, as the table will once it is laid out, so both go when
  // renderMonths() deletes the panel.
  auto* model = new MonthModel(ofMonth(state_->rows(), month), paying, state_->currency(), box);
  auto* table = new QTableView;
  table->setObjectName("debtsTable");
  table->setModel(model);
  table->setMinimumWidth(950);
  table->verticalHeader()->hide();
  table->verticalHeader()->setDefaultSectionSize(kRowHeight);
  table->setSelectionMode(QAbstractItemView::NoSelection);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setWordWrap(true);
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table->horizontalHeader()->setStyleSheet(
      QStringLiteral("QHeaderView::section{background:#0d2c54;color:white;font-weight:700;padding:6px;border:0;}"));
  const int lines = model->rowCount();
  // The table grows up to ten lines and scrolls inside itself beyond that. Three sheets with
  // payment rows give 6 * 48 + 36 = 324 pixels, and 20 lines give 10 * 48 + 36 = 516.
  const int tableHeight = std::min(lines, 10) * kRowHeight + 36;
  table->setFixedHeight(tableHeight);
  QPointer<WindowsDebts> self(this);
  connect(table, &QTableView::clicked, this, [self, model, month](const QModelIndex& index) {
    if (!self || model->isPaymentRow(index.row()) || (index.column() != 1 && index.column() != 5)) return;
    // The state takes the row by value. This matters because the load it starts ends in a rebuild
    // that deletes this model.
    self->state_->selectClient(model->sheet(index.row()), month);
  });
  lockable_ << table;
  if (paying) {
    // Visits the payment rows, which are the odd ones; row 3, for example, belongs to sheet 3 / 2
    // = 1.
    for (int r = 1; r < lines; r += 2) {
      // A copy, which the handlers below capture in turn, so that they do not refer to the model's
      // rows.
      const Json sheet = model->sheet(r);
      for (const char* which : {"base", "usd"}) {
        // Text typed earlier is read back from the state, so amounts not yet paid reappear after a
        // rebuild.
        auto* edit = new QLineEdit(state_->payField(sheet, which));
        edit->setObjectName(QString::fromLatin1("debtsPay_") + which);
        edit->setPlaceholderText(QStringLiteral("0.00"));
        edit->setToolTip(std::string(which) == "base" ? QStringLiteral("Payer ") + state_->currency()
                                                      : QStringLiteral("Payer USD"));
        edit->setFixedSize(kPayWidth, 40);
        // Digits and one decimal mark, a point or a comma whatever the PC's
        // language: a locale's validator would drop the other mark and turn
        // 12.50 into 1250.
        edit->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("[0-9]{0,12}([.,][0-9]{0,2})?")), edit));
        const std::string field = which;
        connect(edit, &QLineEdit::textEdited, this,
                [self, sheet, field](const QString& t) { if (self) self->state_->typePay(sheet, field, t); });
        // The field stands under the balance in the same currency, column 2 or 3, and the view
        // takes ownership of it. The model has to be set on the table beforehand, as the index
        // comes from it.
        table->setIndexWidget(model->index(r, std::string(which) == "base" ? 2 : 3), edit);
        lockable_ << edit;
      }
      QWidget* pay = nullptr;
      if (state_->modesEnabled()) {
        auto* button = new QToolButton;
        button->setText(QStringLiteral("Payer ▾"));
        button->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(button);
        const QStringList names = modeNames();
        // The position in the list is the payment mode sent to the service, so the order of the
        // names carries meaning.
        for (int mode = 0; mode < names.size(); ++mode)
          menu->addAction(names[mode], this, [self, sheet, mode] { if (self) self->state_->payDebt(sheet, mode); });
        button->setMenu(menu);
        pay = button;
      } else {
        auto* button = new QPushButton(QStringLiteral("✓ Payer"));
        // Without payment modes the amount is paid as mode 0, for which payDebt() opens no form.
        connect(button, &QPushButton::clicked, this, [self, sheet] { if (self) self->state_->payDebt(sheet, 0); });
        pay = button;
      }
      pay->setObjectName("debtsPayButton");
      table->setIndexWidget(model->index(r, 4), pay);
      lockable_ << pay;
    }
  }
  // The table keeps its minimum width in a strip of its own that scrolls
  // sideways, so that on a narrow window the panels above keep to the
  // screen's width.
  auto* strip = new QScrollArea;
  strip->setObjectName("debtsTableStrip");
  strip->setFrameShape(QFrame::NoFrame);
  strip->setWidgetResizable(true);
  strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  strip->setMinimumWidth(0);
  strip->setWidget(table);
  // The strip is taller than the table by the thickness of a scroll bar, so a sideways bar does
  // not cover the last row. The vertical bar is off and could not bring that row back.
  strip->setFixedHeight(tableHeight + strip->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, strip));
  column->addWidget(strip);
  QPushButton* print = outlined(QStringLiteral("Imprimer le relevé"), "debtsPrint");
  print->setIcon(shell_icons::icon("printer", shell_palette::primary(this)));
  connect(print, &QPushButton::clicked, this, [self, month] { if (self) self->state_->printDebts(month); });
  lockable_ << print;
  column->addWidget(print, 0, Qt::AlignLeft);
  return box;
}

// Shows the paid sheets in a modal dialog and finishes when it closes, so the state's paidDialog()
// waits for it.
QCoro::Task<void> WindowsDebts::showPaid() {
  // A window 1000 wide and 800 high gives a dialog 952 wide and 680 high.
  const int height = window() ? static_cast<int>(window()->height() * 0.85) : 600;
  // 1100 wide, or the window's width less a margin on a narrower window.
  const int width = window() ? std::min(1100, window()->width() - 48) : 1100;
  modal_frame::Frame f = modal_frame::frame(this, "paidDebtsDialog", QStringLiteral("Fiches payées"), width, height);
  auto* list = new WindowsPaidDebts(state_->api());
  f.body->addWidget(list);
  QPushButton* close = f.addButton(QStringLiteral("Fermer"));
  connect(close, &QPushButton::clicked, f.dialog, &QDialog::reject);
  // The whole dialog, its title and buttons included, takes 85 % of the
  // window's height: the list gets what the rest leaves.
  if (QWidget* holder = f.body->parentWidget()) {
    // The dialog's preferred height less the list's minimum is what the title and buttons take.
    // With 680 in all, a preferred height of 500 and a minimum of 380, that is 120 and the list
    // gets 560; it keeps at least 200 on a low window.
    const int chrome = f.dialog->sizeHint().height() - holder->minimumHeight();
    holder->setFixedHeight(std::max(200, height - chrome));
  }
  // Started without waiting, so the dialog opens at once and shows its progress bar while the
  // first page arrives.
  list->state().load();
  co_await ModalFrame::run(f.dialog);
}

// Builds the list and its pager but loads nothing; the owner starts the first load through
// state().
WindowsPaidDebts::WindowsPaidDebts(BusinessApi api, QWidget* parent) : QWidget(parent) {
  setObjectName("paidDebts");
  state_ = new WindowsPaidDebtsState(std::move(api), this);
  auto* column = new QVBoxLayout(this);
  progress_ = new QProgressBar;
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(4);
  column->addWidget(progress_);
  error_ = label(QString(), "", "paidDebtsError");
  error_->setStyleSheet(QStringLiteral("color:%1;").arg(modal_frame::errorCss()));
  column->addWidget(error_);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* inner = new QWidget;
  list_ = new QVBoxLayout(inner);
  list_->setSpacing(6);
  scroll->setWidget(inner);
  column->addWidget(scroll, 1);
  auto* pager = new QHBoxLayout;
  previous_ = new QPushButton(QStringLiteral("Précédent"));
  previous_->setObjectName("paidDebtsPrevious");
  next_ = new QPushButton(QStringLiteral("Suivant"));
  next_->setObjectName("paidDebtsNext");
  pager->addWidget(previous_);
  pager->addStretch(1);
  pager->addWidget(next_);
  column->addLayout(pager);
  connect(previous_, &QPushButton::clicked, this, [this] { state_->previous(); });
  connect(next_, &QPushButton::clicked, this, [this] { state_->next(); });
  connect(state_, &WindowsPaidDebtsState::changed, this, &WindowsPaidDebts::render);
  render();
}

// Rebuilds the whole list on each change, which is affordable as it holds one page. During a load
// the former page's rows stay in the state and so remain on screen.
void WindowsPaidDebts::render() {
  const WindowsPaidDebtsState& s = *state_;
  progress_->setVisible(s.loading());
  error_->setVisible(s.error().has_value());
  error_->setText(s.error().value_or(QString()));
  previous_->setEnabled(s.canPrevious());
  next_->setEnabled(s.canNext());
  // Also removes the stretch added at the end, which has no widget; without that, stretches would
  // pile up with each render.
  while (QLayoutItem* item = list_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // Out of the screen at once; deleted later, since a click inside it may be under way.
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    delete item;
  }
  // The message waits for the end of the load, so an unfinished request is not shown as an empty
  // result.
  if (s.rows().empty() && !s.loading()) list_->addWidget(label(QStringLiteral("Aucune fiche payée."), "", "paidDebtsNone"));
  for (const Json& row : s.rows()) {
    auto* line = new QWidget;
    line->setObjectName("paidDebtsLine");
    auto* h = new QHBoxLayout(line);
    auto* texts = new QVBoxLayout;
    texts->addWidget(label(QStringLiteral("Fiche #") + qtext(member(row, "session")) + QStringLiteral(" · ") +
                           qtext(member(row, "prenom")) + ' ' + qtext(member(row, "nom")),
                           "font-weight:600;"));
    texts->addWidget(label(qtext(member(row, "datefin")), "color:gray;"));
    h->addLayout(texts, 1);
    auto* check = new QLabel;
    check->setPixmap(shell_icons::pixmap("check_circle", QColor(0x2e, 0x7d, 0x32), 22));
    h->addWidget(check);
    list_->addWidget(line);
  }
  list_->addStretch(1);
}
