#include "app/finance/windows_financial_tools.h"

#include <QBuffer>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPdfView>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoroSignal>

#include "app/data/json_fields.h"
#include "app/finance/financial_transaction_dialog.h"
#include "app/printing/page_formats.h"
#include "app/printing/print_bridge.h"
#include "app/ui/business_widgets.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/shell_icons.h"
#include "app/ui/shell_palette.h"
#include "app/ui/widget_screen_host.h"
#include "app/ui/windows_desktop_style.h"
#include "app/ui/windows_theme_controller.h"

using json_fields::isTrue;
using json_fields::member;
using Field = WindowsFinancialToolsState::Field;
using namespace financial_tools;

namespace {

const char* const kCheck = R"(<path d="M5 12.5l4.5 4.5L19 7.5"/>)";
const char* const kPlus = R"(<path d="M12 5v14M5 12h14"/>)";
const char* const kCross = R"(<path d="M6 6l12 12M18 6L6 18"/>)";
const char* const kPen = R"(<path d="M4.5 19.5l1-4L16 5a1.8 1.8 0 0 1 2.6 2.6L8 18z"/><path d="M14 7l3 3"/>)";
const char* const kBin = R"(<path d="M5 7h14M10 7V4.5h4V7M7 7l1 13h8l1-13"/>)";
const char* const kPrint = R"(<path d="M7 9V4h10v5M7 17H5v-7h14v7h-2"/><rect x="7" y="14" width="10" height="6"/>)";
const char* const kCalendar = R"(<rect x="4" y="5.5" width="16" height="14" rx="1.5"/><path d="M4 10h16M8 3.5v4M16 3.5v4"/>)";
const char* const kSafe = R"(<rect x="4" y="4" width="16" height="16" rx="2"/><circle cx="12" cy="12" r="3.5"/><path d="M12 8.5v1M12 14.5v1"/>)";
const char* const kFolder = R"(<path d="M3.5 18.5v-12h6l2 2h9v2"/><path d="M3.5 18.5l3-8h15l-3 8z"/>)";
const char* const kWallet = R"(<rect x="3.5" y="6.5" width="17" height="13" rx="2"/><path d="M3.5 10h17M15.5 14.5h2"/>)";
const char* const kClock = R"(<circle cx="12" cy="12" r="8.5"/><path d="M12 7.5V12l3 2"/>)";

const QColor kBlue(0x15, 0x65, 0xc0);
// The status colours, lighter over the dark theme's surfaces.
bool darkTheme() { return WindowsThemeController::instance().dark(); }
QColor green() { return darkTheme() ? QColor(0x66, 0xbb, 0x6a) : QColor(0x2e, 0x7d, 0x32); }
QColor red() { return darkTheme() ? QColor(0xef, 0x53, 0x50) : QColor(0xc6, 0x28, 0x28); }
QColor orange() { return darkTheme() ? QColor(0xff, 0xa7, 0x26) : QColor(0xe6, 0x6a, 0x00); }

QLabel* label(const QString& text, int px = 14, bool bold = false, const QColor& colour = QColor()) {
  auto* l = new QLabel(text);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  QString css = QStringLiteral("font-size:%1px;").arg(px);
  if (bold) css += QStringLiteral("font-weight:700;");
  if (colour.isValid()) css += QStringLiteral("color:%1;").arg(colour.name());
  l->setStyleSheet(css);
  return l;
}

// Children left to right, wrapping when the width runs out.
class Flow : public QLayout {
 public:
  explicit Flow(QWidget* parent, int gap = 12) : QLayout(parent), gap_(gap) { setContentsMargins(0, 0, 0, 0); }
  ~Flow() override {
    while (QLayoutItem* item = takeAt(0)) delete item;
  }
  void addItem(QLayoutItem* item) override { items_.append(item); }
  int count() const override { return items_.size(); }
  QLayoutItem* itemAt(int index) const override { return items_.value(index); }
  QLayoutItem* takeAt(int index) override { return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr; }
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
  void setGeometry(const QRect& rect) override {
    QLayout::setGeometry(rect);
    arrange(rect, true);
  }
  QSize sizeHint() const override { return minimumSize(); }
  QSize minimumSize() const override {
    QSize size;
    for (QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
    return size;
  }

 private:
  int arrange(const QRect& rect, bool apply) const {
    int x = rect.x();
    int y = rect.y();
    int line = 0;
    for (QLayoutItem* item : items_) {
      const QSize hint = item->sizeHint().expandedTo(item->minimumSize()).boundedTo(item->maximumSize());
      if (x > rect.x() && x + hint.width() > rect.right() + 1) {
        x = rect.x();
        y += line + gap_;
        line = 0;
      }
      if (apply) item->setGeometry(QRect(QPoint(x, y), hint));
      x += hint.width() + gap_;
      line = std::max(line, hint.height());
    }
    return y + line - rect.y();
  }
  int gap_;
  QList<QLayoutItem*> items_;
};

QToolButton* iconButton(const char* body, const QString& tip, const QString& name, const QColor& colour) {
  auto* b = new QToolButton;
  b->setObjectName(name);
  b->setToolTip(tip);
  b->setIcon(shell_icons::drawnIcon(QString::fromUtf8(body), colour, 20));
  b->setAutoRaise(true);
  return b;
}

}  // namespace

// ----- The screen ---------------------------------------------------------

WindowsFinancialTools::Preview& WindowsFinancialTools::preview() {
  static Preview show = &windows_financial_tools::showPreview;
  return show;
}

WindowsFinancialTools::WindowsFinancialTools(BusinessApi api, QString kind, QString title, QWidget* parent)
    : QWidget(parent) {
  setObjectName("financialTools");
  host_ = std::make_shared<WidgetScreenHost>(this, api);
  state_ = new WindowsFinancialToolsState(std::move(api), std::move(kind), std::move(title), host_, this);
  QPointer<WindowsFinancialTools> self(this);
  state_->hooks.pickDay = [self](QDate current, QDate first, QDate last) -> QCoro::Task<std::optional<QDate>> {
    if (!self) co_return std::nullopt;
    co_return co_await desktop_ui::pickDay(self.data(), "financialToolsDayPicker", "financialToolsCalendar", current,
                                           first, last, QLocale(QLocale::English, QLocale::UnitedStates));
  };
  state_->hooks.transaction = [self](QString currency, QString title, Json registers) -> QCoro::Task<std::optional<Json>> {
    if (!self) co_return std::nullopt;
    co_return co_await FinancialTransactionDialog::open(self.data(), std::move(currency), std::move(title), true,
                                                        std::move(registers));
  };
  state_->hooks.preview = [self](QByteArray pdf, QString title) -> QCoro::Task<void> {
    auto show = preview();
    if (!self || !show) co_return;
    co_await show(self.data(), std::move(pdf), std::move(title));
  };
  build();
  connect(state_, &WindowsFinancialToolsState::changed, this, &WindowsFinancialTools::render);
  connect(&WindowsThemeController::instance(), &WindowsThemeController::modeChanged, this,
          &WindowsFinancialTools::render);
  render();
  state_->open();
}

WindowsFinancialTools::~WindowsFinancialTools() { disconnect(state_, nullptr, this, nullptr); }

void WindowsFinancialTools::build() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  refresh_ = new QToolButton;
  refresh_->setObjectName("toolsRefresh");
  refresh_->setToolTip(QStringLiteral("Actualiser"));
  refresh_->setIcon(shell_icons::icon("refresh", shell_palette::onSurface(this)));
  connect(refresh_, &QToolButton::clicked, this, [this] { state_->load(); });
  outer->addWidget(business_widgets::businessBar(state_->title(), {refresh_}));

  auto* scroll = new QScrollArea;
  scroll->setObjectName("toolsScroll");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  content->setObjectName("toolsContent");
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(16, 12, 16, 16);
  column_->setSpacing(12);
  scroll->setWidget(content);
  outer->addWidget(scroll, 1);

  progress_ = new QProgressBar;
  progress_->setObjectName("toolsProgress");
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(4);
  column_->addWidget(progress_);
  offline_ = label(QString(), 13);
  offline_->setObjectName("toolsOffline");
  column_->addWidget(offline_);
  error_ = label(QString(), 14, false, red());
  error_->setObjectName("toolsError");
  error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column_->addWidget(error_);

  auto* resumeBody = new QWidget;
  auto* row = new QHBoxLayout(resumeBody);
  row->setContentsMargins(0, 0, 0, 0);
  auto* warning = new QLabel;
  warning->setPixmap(shell_icons::pixmap("warning", orange(), 24));
  row->addWidget(warning);
  row->addWidget(label(QString::fromUtf8(kResumeText)), 1);
  resumeButton_ = new QPushButton(QStringLiteral("Reprendre"));
  resumeButton_->setObjectName("toolsResume");
  windows_desktop_style::setButtonKind(resumeButton_, windows_desktop_style::ButtonKind::Filled);
  connect(resumeButton_, &QPushButton::clicked, this, [this] { state_->resume(); });
  row->addWidget(resumeButton_);
  resume_ = panel(resumeBody);
  resume_->setObjectName("toolsResumePanel");
  column_->addWidget(resume_);
  column_->addStretch(1);
}

QString WindowsFinancialTools::signature() const {
  const WindowsFinancialToolsState& s = *state_;
  QString sig = QString::number(s.locked()) + QString::number(s.busy()) + QString::number(beside_) +
                QString::number(darkTheme()) + "|" +
                QString::number(s.offset()) + "|" + QString::number(s.historyOffset()) + "|" + s.day() + "|" +
                (s.record() ? QString::fromStdString(member(*s.record(), "id").dump()) : QString()) + "|" +
                (s.selected() ? QString::fromStdString(s.selected()->dump()) : QString()) + "|" +
                QString::number(s.reply().size()) + QString::number(s.rows().size());
  // The replies themselves: a new reply is a new object, so its dump differs.
  sig += QString::fromStdString(s.reply().dump()) + QString::fromStdString(s.historyReply().dump());
  return sig;
}

void WindowsFinancialTools::render() {
  const WindowsFinancialToolsState& s = *state_;
  refresh_->setEnabled(!s.busy());
  progress_->setVisible(s.busy());
  const QString offline = s.offlineLine();
  offline_->setText(offline);
  offline_->setVisible(!offline.isEmpty());
  error_->setStyleSheet(QStringLiteral("font-size:14px;color:%1;").arg(red().name()));
  error_->setText(s.error().value_or(QString()));
  error_->setVisible(s.error().has_value() && !s.error()->isEmpty());
  resume_->setVisible(s.pending().has_value());
  resumeButton_->setEnabled(!s.busy());

  const QString sig = signature();
  if (sig != drawn_) {
    drawn_ = sig;
    // The input that had the keyboard gets it back in the new drawing.
    std::optional<Field> focused;
    for (const auto& [edit, which] : edits_)
      if (edit && edit->hasFocus()) focused = which;
    edits_.clear();
    if (view_) delete view_.data();
    view_ = s.reply().empty() ? nullptr : kindView();
    if (view_) column_->insertWidget(column_->count() - 1, view_);
    if (focused)
      for (const auto& [edit, which] : edits_)
        if (edit && which == *focused && edit->isEnabled()) edit->setFocus();
  }
  syncFields();
}

void WindowsFinancialTools::syncFields() {
  for (const auto& [edit, which] : edits_) {
    if (!edit) continue;
    const QString value = state_->field(which);
    if (edit->text() != value) edit->setText(value);
  }
}

void WindowsFinancialTools::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const bool beside = width() - 32 > windows_financial_tools::kSideBySide;
  if (beside != beside_) {
    beside_ = beside;
    render();
  }
}

QWidget* WindowsFinancialTools::kindView() {
  const std::string& kind = state_->kind();
  if (kind == "petty") return pettyView();
  if (kind == "vault") return vaultView();
  return expiryView();
}

// ----- Shared controls ----------------------------------------------------

QWidget* WindowsFinancialTools::title(const QString& text, const QString& subtitle, const QString& icon) {
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  auto* glyph = new QLabel;
  glyph->setPixmap(shell_icons::drawnIcon(icon, kBlue, 24).pixmap(24, 24));
  row->addWidget(glyph, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(label(text, 16, true));
  if (!subtitle.isEmpty()) {
    QLabel* sub = label(subtitle, 12);
    sub->setStyleSheet(sub->styleSheet() + QStringLiteral("color:%1;").arg(desktop_ui::desktopMuted(this).name()));
    texts->addWidget(sub);
  }
  row->addLayout(texts, 1);
  return box;
}

QFrame* WindowsFinancialTools::panel(QWidget* content) {
  auto* frame = new QFrame;
  frame->setObjectName("toolsPanel");
  frame->setStyleSheet(desktop_ui::desktopPanelShape(this).css("QFrame#toolsPanel"));
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(14, 12, 14, 12);
  layout->addWidget(content);
  return frame;
}

QPushButton* WindowsFinancialTools::button(const QString& text, std::function<void()> action, const QString& iconBody) {
  auto* b = new QPushButton(text);
  windows_desktop_style::setButtonKind(b, windows_desktop_style::ButtonKind::Filled);
  // Drawn in the filled button's own text colour, light or dark with the theme.
  const QColor ink = WindowsThemeController::instance().theme().scheme.onPrimary;
  b->setIcon(shell_icons::drawnIcon(iconBody.isEmpty() ? QString::fromUtf8(kCheck) : iconBody, ink, 18));
  b->setEnabled(static_cast<bool>(action));
  if (action) connect(b, &QPushButton::clicked, this, [action] { action(); });
  return b;
}

QWidget* WindowsFinancialTools::field(Field which, const QString& text, bool enabled, bool inlineLabel, bool numeric,
                                      int width) {
  static const char* const kNames[] = {"Search", "Category", "Base", "Usd", "Rate", "Note"};
  auto* edit = new QLineEdit(state_->field(which));
  edit->setObjectName(QStringLiteral("tools%1%2").arg(kNames[static_cast<int>(which)], inlineLabel ? "Inline" : ""));
  edit->setFixedSize(width, 40);
  edit->setPlaceholderText(numeric ? QStringLiteral("0.00") : text);
  if (numeric) edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  edit->setEnabled(enabled && !state_->locked());
  edit->setCursorPosition(0);
  connect(edit, &QLineEdit::textEdited, this, [this, which](const QString& value) { state_->type(which, value); });
  edits_.emplace_back(edit, which);
  if (inlineLabel) {
    edit->setToolTip(text);
    return edit;
  }
  auto* box = new QWidget;
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(4);
  col->addWidget(label(text, 12));
  col->addWidget(edit);
  box->setFixedWidth(width);
  return box;
}

QWidget* WindowsFinancialTools::table(const QStringList& headers, const std::vector<std::vector<QWidget*>>& rows,
                                      const QColor& header, int minimum) {
  auto* grid = new QTableWidget(static_cast<int>(rows.size()), static_cast<int>(headers.size()));
  grid->setObjectName("toolsTable");
  grid->setHorizontalHeaderLabels(headers);
  grid->verticalHeader()->hide();
  grid->setSelectionMode(QAbstractItemView::NoSelection);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setFocusPolicy(Qt::NoFocus);
  grid->setShowGrid(false);
  grid->setStyleSheet(QStringLiteral("QHeaderView::section{background:%1;color:white;font-weight:700;border:none;"
                                     "padding:6px;} QTableWidget::item{border-bottom:1px solid rgba(0,0,0,0.12);}")
                          .arg(header.name()));
  grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    for (int c = 0; c < static_cast<int>(rows[r].size()) && c < headers.size(); ++c) {
      if (QWidget* cell = rows[r][c]) grid->setCellWidget(r, c, cell);
    }
  }
  grid->resizeRowsToContents();
  for (int r = 0; r < grid->rowCount(); ++r) grid->setRowHeight(r, std::max(44, grid->rowHeight(r)));
  int height = grid->horizontalHeader()->sizeHint().height() + 2;
  for (int r = 0; r < grid->rowCount(); ++r) height += grid->rowHeight(r);
  grid->setFixedHeight(height);
  grid->setMinimumWidth(minimum);
  // Sideways scrolling when the view is narrower than the table's minimum.
  auto* scroller = new QScrollArea;
  scroller->setObjectName("toolsTableScroll");
  scroller->setWidgetResizable(true);
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroller->setWidget(grid);
  scroller->setFixedHeight(height + 16);
  return scroller;
}

QWidget* WindowsFinancialTools::pager(std::function<void()> next, std::function<void()> previous, const QString& text) {
  auto* box = new QWidget;
  box->setObjectName("toolsPager");
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  auto* back = new QPushButton(QStringLiteral("Précédent"));
  back->setObjectName("pagerPrevious");
  back->setEnabled(static_cast<bool>(previous));
  if (previous) connect(back, &QPushButton::clicked, this, [previous] { previous(); });
  auto* forward = new QPushButton(QStringLiteral("Suivant"));
  forward->setObjectName("pagerNext");
  forward->setEnabled(static_cast<bool>(next));
  if (next) connect(forward, &QPushButton::clicked, this, [next] { next(); });
  for (QPushButton* b : {back, forward}) windows_desktop_style::setButtonKind(b, windows_desktop_style::ButtonKind::Outlined);
  QLabel* where = label(text.isEmpty() ? state_->pagerLabel() : text);
  where->setObjectName("pagerLabel");
  where->setAlignment(Qt::AlignCenter);
  row->addWidget(back);
  row->addWidget(where, 1);
  row->addWidget(forward);
  return box;
}

QWidget* WindowsFinancialTools::cellText(const QString& value, const QColor& colour, bool bold) {
  QLabel* l = label(value, 13, bold, colour);
  l->setContentsMargins(6, 4, 6, 4);
  l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return l;
}

// ----- Petty cash ---------------------------------------------------------

QWidget* WindowsFinancialTools::pettyView() {
  WindowsFinancialToolsState* s = state_;
  const Json& reply = s->reply();
  const bool locked = s->locked();
  const bool editing = s->record().has_value();
  const bool canWrite = s->canWrite();
  const QString cur = s->currency();
  auto* view = new QWidget;
  view->setObjectName("pettyView");
  auto* col = new QVBoxLayout(view);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(12);

  // Statistics.
  {
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(title(QStringLiteral("Petite caisse"), QStringLiteral("Situation du ") + s->day(), kWallet), 2);
    auto stat = [&](const QString& name, const char* key, const char* object) {
      auto* box = new QWidget;
      auto* c = new QVBoxLayout(box);
      c->setContentsMargins(0, 0, 0, 0);
      c->setSpacing(2);
      QLabel* caption = label(name, 12);
      caption->setStyleSheet(caption->styleSheet() +
                             QStringLiteral("color:%1;").arg(desktop_ui::desktopMuted(this).name()));
      c->addWidget(caption);
      QLabel* value = label(money(member(reply, key)) + " " + cur, 20, true);
      value->setObjectName(object);
      c->addWidget(value);
      row->addWidget(box, 1);
    };
    stat(QStringLiteral("Disponible"), "balance", "pettyBalance");
    stat(QStringLiteral("Plafond"), "target", "pettyTarget");
    stat(QStringLiteral("Dépenses du jour"), "summaryspent", "pettySpent");
    col->addWidget(panel(body));
  }

  // Categories and the entry form.
  {
    auto* cats = new QWidget;
    auto* c = new QVBoxLayout(cats);
    c->setContentsMargins(0, 0, 0, 0);
    c->addWidget(title(QStringLiteral("Catégories utilisées"), QStringLiteral("Cliquez pour reprendre une catégorie."),
                       kFolder));
    auto* list = new QScrollArea;
    list->setObjectName("pettyCategories");
    list->setFixedHeight(144);
    list->setWidgetResizable(true);
    list->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget;
    auto* flow = new Flow(inner, 6);
    const Json& labels = member(reply, "expense_labels");
    if (labels.is_array()) {
      for (const Json& entry : labels) {
        const QString name = text(entry);
        auto* b = new QPushButton(name);
        b->setObjectName("pettyCategory");
        windows_desktop_style::setButtonKind(b, windows_desktop_style::ButtonKind::Text);
        b->setEnabled(!locked);
        connect(b, &QPushButton::clicked, this, [s, name] { s->takeCategory(name); });
        flow->addWidget(b);
      }
    }
    list->setWidget(inner);
    c->addWidget(list);
    QFrame* catPanel = panel(cats);
    catPanel->setObjectName("pettyCategoriesPanel");
    catPanel->setStyleSheet(desktop_ui::desktopPanelShape(this).css("QFrame#pettyCategoriesPanel"));

    auto* form = new QWidget;
    auto* f = new QVBoxLayout(form);
    f->setContentsMargins(0, 0, 0, 0);
    if (editing) {
      f->addWidget(label(QStringLiteral("Modification dans la ligne sélectionnée ci-dessous.")));
    } else {
      f->addWidget(title(QStringLiteral("Enregistrer une dépense"), QStringLiteral("Utilisez une seule devise par mouvement."),
                         kWallet));
      auto* fields = new QWidget;
      auto* flow2 = new Flow(fields);
      flow2->addWidget(field(Field::Category, QStringLiteral("Catégorie"), canWrite, false, false, 210));
      flow2->addWidget(field(Field::Base, QStringLiteral("Montant ") + cur, canWrite, false, true));
      flow2->addWidget(field(Field::Usd, QStringLiteral("Montant USD"), canWrite, false, true));
      flow2->addWidget(field(Field::Rate, QStringLiteral("Taux USD"), canWrite, false, true, 120));
      flow2->addWidget(field(Field::Note, QStringLiteral("Note"), canWrite, false, false, 240));
      f->addWidget(fields);
      QPushButton* save = button(QStringLiteral("Enregistrer"),
                                 !locked && canWrite ? std::function<void()>([s] { s->savePetty(); }) : nullptr);
      save->setObjectName("pettySave");
      f->addWidget(save, 0, Qt::AlignLeft);
    }
    QFrame* formPanel = panel(form);
    formPanel->setObjectName("pettyFormPanel");
    formPanel->setStyleSheet(desktop_ui::desktopPanelShape(this).css("QFrame#pettyFormPanel"));
    if (beside_) {
      auto* pair = new QHBoxLayout;
      pair->setSpacing(12);
      catPanel->setFixedWidth(260);
      pair->addWidget(catPanel, 0, Qt::AlignTop);
      pair->addWidget(formPanel, 1);
      col->addLayout(pair);
    } else {
      col->addWidget(catPanel);
      col->addWidget(formPanel);
    }
  }

  // The day shown.
  {
    auto* day = new QPushButton(QStringLiteral("Journée affichée · ") + s->day());
    day->setObjectName("pettyDay");
    day->setIcon(shell_icons::drawnIcon(kCalendar, kBlue, 18));
    windows_desktop_style::setButtonKind(day, windows_desktop_style::ButtonKind::Outlined);
    day->setEnabled(!locked && !editing && s->canManage());
    connect(day, &QPushButton::clicked, this, [s] { s->chooseDay(); });
    col->addWidget(day, 0, Qt::AlignRight);
  }

  // Movements.
  {
    auto* body = new QWidget;
    auto* c = new QVBoxLayout(body);
    c->setContentsMargins(0, 0, 0, 0);
    auto* head = new QHBoxLayout;
    head->addWidget(title(QStringLiteral("Mouvements de la journée"), QStringLiteral("Retraits et dépôts enregistrés."),
                          kClock),
                    1);
    QPushButton* print = button(QStringLiteral("Imprimer"), !locked ? std::function<void()>([s] { s->printPetty(); }) : nullptr,
                                QString::fromUtf8(kPrint));
    print->setObjectName("pettyPrint");
    head->addWidget(print);
    c->addLayout(head);
    std::vector<std::vector<QWidget*>> cells;
    const int edited = s->editedRow();
    const auto& rows = s->rows();
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
      const Json& row = rows[i];
      const Json& v = member(row, "values");
      const bool deposit = pettyDeposit(row);
      QWidget* movement = cellText(deposit ? QStringLiteral("Dépôt") : QStringLiteral("Retrait"), deposit ? green() : orange(), true);
      if (i == edited) {
        auto* actions = new QWidget;
        auto* a = new QHBoxLayout(actions);
        a->setContentsMargins(2, 0, 2, 0);
        QToolButton* ok = iconButton(kCheck, QStringLiteral("Enregistrer la modification"), "pettyEditSave", green());
        ok->setEnabled(!locked);
        connect(ok, &QToolButton::clicked, this, [s] { s->savePetty(); });
        QToolButton* no = iconButton(kCross, QStringLiteral("Annuler la modification"), "pettyEditCancel", red());
        no->setEnabled(!locked);
        connect(no, &QToolButton::clicked, this, [s] { s->cancelEdit(); });
        a->addWidget(ok);
        a->addWidget(no);
        cells.push_back({field(Field::Category, QStringLiteral("Catégorie"), true, true, false, 140), movement,
                         field(Field::Base, cur, true, true, true, 120), field(Field::Usd, QStringLiteral("USD"), true, true, true, 120),
                         field(Field::Rate, QStringLiteral("Taux"), true, true, true, 110),
                         field(Field::Note, QStringLiteral("Note"), true, true, false, 140), actions});
        continue;
      }
      const Json& actionsList = member(row, "actions");
      auto allows = [&](const char* what) {
        if (!actionsList.is_array()) return false;
        for (const Json& a : actionsList)
          if (a.is_string() && a.get<std::string>() == what) return true;
        return false;
      };
      auto* actions = new QWidget;
      auto* a = new QHBoxLayout(actions);
      a->setContentsMargins(2, 0, 2, 0);
      QToolButton* edit = iconButton(kPen, QStringLiteral("Modifier"), "pettyEdit", kBlue);
      edit->setEnabled(!locked && allows("edit"));
      connect(edit, &QToolButton::clicked, this, [s, row] { s->edit(row); });
      QToolButton* remove = iconButton(kBin, QStringLiteral("Supprimer"), "pettyDelete", red());
      remove->setEnabled(!locked && allows("delete"));
      connect(remove, &QToolButton::clicked, this, [s, row] { s->removeRow(row); });
      a->addWidget(edit);
      a->addWidget(remove);
      a->addStretch(1);
      cells.push_back({cellText(pettyCategory(row)), movement,
                       cellText(QString::fromStdString(business_api::amount(pettyLocal(row)))),
                       cellText(money(member(v, "dollar"))), cellText(money(member(v, "taux"))),
                       cellText(text(member(v, "note"))), actions});
    }
    c->addWidget(table({QStringLiteral("Catégorie"), QStringLiteral("Mouvement"), QStringLiteral("Montant ") + cur,
                        QStringLiteral("Montant USD"), QStringLiteral("Taux USD"), QStringLiteral("Note"),
                        QStringLiteral("Actions")},
                       cells, kBlue));
    if (rows.empty()) c->addWidget(label(QStringLiteral("Aucun mouvement.")));
    c->addWidget(pager(s->more() && !editing ? std::function<void()>([s] { s->nextPage(); }) : nullptr,
                       s->offset() > 0 && !editing ? std::function<void()>([s] { s->previousPage(); }) : nullptr));
    col->addWidget(panel(body));
  }

  // Balance and top-up.
  {
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    QLabel* balance = label(QStringLiteral("Solde disponible : ") + money(member(reply, "balance")) + " " + cur, 15, true);
    balance->setObjectName("pettyBalanceLine");
    row->addWidget(balance, 1);
    QPushButton* fill = button(QStringLiteral("Remplir la petite caisse"),
                               s->topUpEnabled() ? std::function<void()>([s] { s->topUp(); }) : nullptr,
                               QString::fromUtf8(kPlus));
    fill->setObjectName("pettyTopUp");
    row->addWidget(fill);
    col->addWidget(panel(body));
  }
  return view;
}

// ----- Safes --------------------------------------------------------------

QWidget* WindowsFinancialTools::vaultView() {
  WindowsFinancialToolsState* s = state_;
  const bool locked = s->locked();
  const QString cur = s->currency();
  auto* view = new QWidget;
  view->setObjectName("vaultView");
  auto* col = new QVBoxLayout(view);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(12);
  const auto& rows = s->rows();
  {
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(title(QStringLiteral("Mes coffres"), QStringLiteral("Sélectionnez un coffre pour consulter ses mouvements."),
                         kSafe),
                   1);
    QLabel* count = label(QString::number(rows.size()) + QStringLiteral(" coffre(s)"), 14, true);
    count->setObjectName("vaultCount");
    row->addWidget(count);
    col->addWidget(panel(body));
  }
  {
    auto* tiles = new QWidget;
    tiles->setObjectName("vaultTiles");
    auto* flow = new Flow(tiles);
    const Json selectedId = s->selected() ? member(*s->selected(), "id") : Json();
    auto tile = [&](const QString& name, const QString& top, const QString& middle, const QString& bottom, bool marked) {
      auto* b = new QPushButton;
      b->setObjectName(name);
      b->setFixedSize(190, 124);
      b->setEnabled(!locked);
      const QColor edge = marked ? kBlue : desktop_ui::desktopPanelShape(this).border;
      // The size goes in the rule too: the global sheet's minimums would win over setFixedSize.
      b->setStyleSheet(QStringLiteral("QPushButton#%1{border:%2px solid %3;border-radius:8px;background:%4;text-align:left;"
                                      "padding:0px;min-width:190px;max-width:190px;min-height:124px;max-height:124px;}")
                           .arg(name)
                           .arg(marked ? 3 : 1)
                           .arg(edge.name())
                           .arg(marked ? QStringLiteral("rgba(21,101,192,0.10)") : desktop_ui::desktopSurface(this).name()));
      auto* c = new QVBoxLayout(b);
      c->setContentsMargins(12, 10, 12, 10);
      auto* head = new QHBoxLayout;
      if (top.isEmpty()) {
        auto* plus = new QLabel;
        plus->setPixmap(shell_icons::drawnIcon(kPlus, kBlue, 22).pixmap(22, 22));
        head->addWidget(plus, 1);
      } else {
        head->addWidget(label(top, 13, true), 1);
      }
      if (marked) {
        auto* folder = new QLabel;
        folder->setPixmap(shell_icons::drawnIcon(kFolder, kBlue, 20).pixmap(20, 20));
        head->addWidget(folder);
      }
      c->addLayout(head);
      c->addWidget(label(middle, 17, true));
      c->addWidget(label(bottom, 12));
      for (QLabel* l : b->findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
      flow->addWidget(b);
      return b;
    };
    for (const Json& row : rows) {
      const bool marked = !selectedId.is_null() && member(row, "id") == selectedId;
      QPushButton* b = tile("vaultTile", QStringLiteral("Coffre #") + text(member(row, "id")),
                            money(member(row, "montantgdes")) + " " + cur, money(member(row, "montantus")) + " USD", marked);
      connect(b, &QPushButton::clicked, this, [s, row] { s->tapSafe(row); });
    }
    if (rows.size() < 10) {
      QPushButton* b = tile("vaultNew", QString(), QStringLiteral("Nouveau coffre"), QStringLiteral("Créer un espace"), false);
      connect(b, &QPushButton::clicked, this, [s] { s->newSafe(); });
    }
    col->addWidget(tiles);
  }
  if (s->more()) {
    col->addWidget(pager([s] { s->nextPage(); },
                         s->offset() >= 1 ? std::function<void()>([s] { s->previousPage(); }) : nullptr));
  }
  if (s->selected()) {
    const Json& history = s->historyReply();
    auto* body = new QWidget;
    body->setObjectName("vaultHistory");
    auto* c = new QVBoxLayout(body);
    c->setContentsMargins(0, 0, 0, 0);
    auto* head = new QHBoxLayout;
    const Json& total = member(history, "total_count");
    head->addWidget(title(QStringLiteral("Historique · Coffre #") + text(member(*s->selected(), "id")),
                          (total.is_null() ? QStringLiteral("0") : text(total)) + QStringLiteral(" transaction(s)"), kClock),
                    1);
    QPushButton* add = button(QStringLiteral("Ajouter une transaction"),
                              !locked ? std::function<void()>([s] { s->transaction(); }) : nullptr, QString::fromUtf8(kPlus));
    add->setObjectName("vaultAdd");
    head->addWidget(add);
    c->addLayout(head);
    std::vector<std::vector<QWidget*>> cells;
    const std::vector<Json> moves = s->historyRows();
    for (const Json& m : moves) {
      const bool deposit = business_api::number(member(m, "transaction")) == 1;
      const Json& agent = member(m, "agent_name").is_null() ? member(m, "agent") : member(m, "agent_name");
      const Json& registerName = member(m, "cash_register_name");
      cells.push_back({cellText(money(member(m, "montantgdes"))), cellText(money(member(m, "montantus"))),
                       cellText(deposit ? QStringLiteral("Dépôt") : QStringLiteral("Retrait"), deposit ? green() : orange(), true),
                       cellText(registerName.is_null() ? QStringLiteral("Aucune caisse") : text(registerName)),
                       cellText(text(agent)), cellText(text(member(m, "details"))), cellText(text(member(m, "datemodi")))});
    }
    c->addWidget(table({QStringLiteral("Montant ") + cur, QStringLiteral("Montant US"), QStringLiteral("Transaction"),
                        QStringLiteral("Caisse"), QStringLiteral("Agent"), QStringLiteral("Notes"), QStringLiteral("Date")},
                       cells));
    if (moves.empty()) c->addWidget(label(QStringLiteral("Aucune transaction. Ajoutez un dépôt ou un retrait dans ce coffre.")));
    c->addWidget(pager(isTrue(history, "more") ? std::function<void()>([s] { s->historyNext(); }) : nullptr,
                       s->historyOffset() != 0 ? std::function<void()>([s] { s->historyPrevious(); }) : nullptr,
                       s->historyLabel()));
    col->addWidget(panel(body));
  }
  return view;
}

// ----- Expiries -----------------------------------------------------------

QWidget* WindowsFinancialTools::expiryView() {
  WindowsFinancialToolsState* s = state_;
  auto* view = new QWidget;
  view->setObjectName("expiryView");
  auto* col = new QVBoxLayout(view);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(12);
  for (const ExpirySection& section : expirySections(s->reply(), s->offset())) {
    auto* body = new QWidget;
    body->setObjectName(QString::fromStdString("expiry_" + section.key));
    auto* c = new QVBoxLayout(body);
    c->setContentsMargins(0, 0, 0, 0);
    c->addWidget(title(section.heading, QString(), kClock));
    std::vector<std::vector<QWidget*>> cells;
    for (const ExpirySection::Line& line : section.lines) {
      QLabel* badge = label(line.badge, 12, true, line.good ? green() : red());
      badge->setObjectName("expiryBadge");
      badge->setContentsMargins(6, 4, 6, 4);
      cells.push_back({cellText(line.position), cellText(line.name), cellText(line.acquired), cellText(line.fourth), badge});
    }
    c->addWidget(table({QStringLiteral("#"), QStringLiteral("Produit"), QStringLiteral("Date d’acquisition"), section.fourth,
                        section.fifth},
                       cells, QColor(0x1b, 0x5e, 0x20), 800));
    if (section.lines.empty()) c->addWidget(label(QStringLiteral("Aucun élément en alerte sur cette page.")));
    QLabel* counts = label(section.counts, 13);
    counts->setObjectName("expiryCounts");
    c->addWidget(counts);
    col->addWidget(panel(body));
  }
  col->addWidget(pager(s->more() ? std::function<void()>([s] { s->nextPage(); }) : nullptr,
                       s->offset() != 0 ? std::function<void()>([s] { s->previousPage(); }) : nullptr));
  return view;
}

// ----- The print preview --------------------------------------------------

namespace windows_financial_tools {

QCoro::Task<void> showPreview(QWidget* context, QByteArray pdf, QString title) {
  QWidget* window = context ? context->window() : nullptr;
  QPointer<QDialog> dialog = new QDialog(window);
  dialog->setObjectName("toolsPrintPreview");
  dialog->setWindowTitle(title);
  dialog->setModal(true);
  auto* layout = new QVBoxLayout(dialog);
  auto* bar = new QHBoxLayout;
  bar->addWidget(label(title, 15, true), 1);
  auto* print = new QPushButton(QStringLiteral("Imprimer"));
  print->setObjectName("toolsPreviewPrint");
  windows_desktop_style::setButtonKind(print, windows_desktop_style::ButtonKind::Filled);
  auto* close = new QPushButton(QStringLiteral("Fermer"));
  close->setObjectName("toolsPreviewClose");
  windows_desktop_style::setButtonKind(close, windows_desktop_style::ButtonKind::Text);
  bar->addWidget(print);
  bar->addWidget(close);
  layout->addLayout(bar);
  auto* bytes = new QByteArray(pdf);
  auto* buffer = new QBuffer(bytes, dialog);
  QObject::connect(dialog.data(), &QObject::destroyed, [bytes] { delete bytes; });
  buffer->open(QIODevice::ReadOnly);
  auto* document = new QPdfDocument(dialog);
  document->load(buffer);
  auto* view = new QPdfView(dialog);
  view->setObjectName("toolsPreviewView");
  view->setPageMode(QPdfView::PageMode::MultiPage);
  view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
  view->setDocument(document);
  layout->addWidget(view, 1);
  QObject::connect(close, &QPushButton::clicked, dialog.data(), &QDialog::reject);
  QObject::connect(print, &QPushButton::clicked, dialog.data(), [d = dialog.data(), pdf, title]() -> void {
    auto printWith = print_bridge::bridge().printWithDialog;
    if (!printWith) return;
    [](QPointer<QDialog> where, QByteArray bytes, QString name,
       decltype(printWith) run) -> QCoro::Task<void> {
      try {
        co_await run(where.data(), std::move(bytes), QString::fromStdString(print_bridge::safeName(name.toStdString())),
                     page_formats::kA4);
      } catch (const std::exception& failure) {
        if (where) business_widgets::businessMessage(where.data(), QString::fromUtf8(failure.what()));
      }
    }(QPointer<QDialog>(d), pdf, title, printWith);
  });
  const int height = window ? window->height() * 88 / 100 : 640;
  dialog->resize(900, height);
  dialog->open();
  co_await qCoro(dialog.data(), &QDialog::finished);
  if (dialog) dialog->deleteLater();
}

}  // namespace windows_financial_tools
