/*
 * Builds the financial tools screen and its print preview, drawing whatever the state object
 * holds. The frame, with its bar, progress line, messages and resume panel, is built once; the
 * view for the current kind is made anew whenever a signature of the state differs from the one
 * last drawn. Input goes the other way: fields and buttons call the state, which signals a change
 * and so brings render() back. Typed text is kept in the state, so fields can be destroyed and
 * recreated without losing it. Pickers, dialogs and the preview are reached through hooks that the
 * constructor sets before the state is opened.
 */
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
#include "app/finance/windows_financial_tools_widgets.h"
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
using namespace financial_tools_widgets;

// ----- The screen ---------------------------------------------------------

WindowsFinancialTools::Preview& WindowsFinancialTools::preview() {
  // One replaceable function for the whole program, starting as the real preview. The caller gets
  // a reference, so assigning to it changes what later previews use.
  static Preview show = &windows_financial_tools::showPreview;
  return show;
}

// The order matters: the host exists before the state that takes it, the hooks are set and the
// widgets built before the first render(), and open() comes last so that its changes find a screen
// ready to show them.
WindowsFinancialTools::WindowsFinancialTools(BusinessApi api, QString kind, QString title, QWidget* parent)
    : QWidget(parent) {
  setObjectName("financialTools");
  host_ = std::make_shared<WidgetScreenHost>(this, api);
  state_ = new WindowsFinancialToolsState(std::move(api), std::move(kind), std::move(title), host_, this);
  // The hooks are kept by the state and can be called when the screen is already going away; the
  // guarded pointer turns null then and each hook ends without a result.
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
    // Read at each call, so a replacement made after construction still counts. With no function
    // set the preview is skipped.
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

// The state is a child and is destroyed only by the base class, after this class's own members.
// Cutting the connection here keeps a late signal from calling render() on them.
WindowsFinancialTools::~WindowsFinancialTools() { disconnect(state_, nullptr, this, nullptr); }

// Creates the parts that last as long as the screen. Their texts and visibility are left to
// render(), which must run once before the screen is shown.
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
  // Minimum and maximum both 0 make Qt show a moving busy bar instead of a percentage.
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
  // The stretch must stay the last item: render() inserts the view just before it, and the content
  // is pushed to the top.
  column_->addStretch(1);
}

// Joins what the drawn view depends on into one text: locks, layout, theme, paging, day, record,
// selection and both replies. The typed field values are left out, so a keystroke does not rebuild
// the view. Anything new that a view draws from the state has to be added here, or it will show
// only after some other change.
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

// Runs on each state change, on a theme change and when the layout crosses its width limit. The
// frame is updated each time, the view only when the signature differs, and the fields at the end
// in both cases.
void WindowsFinancialTools::render() {
  const WindowsFinancialToolsState& s = *state_;
  refresh_->setEnabled(!s.busy());
  progress_->setVisible(s.busy());
  const QString offline = s.offlineLine();
  offline_->setText(offline);
  offline_->setVisible(!offline.isEmpty());
  // Set again at each run because the colour has to follow a change of theme.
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
    // The field's meaning is remembered, not its widget, because the widget is about to be
    // deleted.
    for (const auto& [edit, which] : edits_)
      if (edit && edit->hasFocus()) focused = which;
    edits_.clear();
    if (view_) delete view_.data();
    // Before a first reply there is nothing to draw, and the column shows only its fixed parts.
    view_ = s.reply().empty() ? nullptr : kindView();
    if (view_) column_->insertWidget(column_->count() - 1, view_);
    if (focused)
      for (const auto& [edit, which] : edits_)
        if (edit && which == *focused && edit->isEnabled()) edit->setFocus();
  }
  // Also needed without a new drawing, for instance when the state changes a value that the
  // signature does not hold.
  syncFields();
}

void WindowsFinancialTools::syncFields() {
  for (const auto& [edit, which] : edits_) {
    if (!edit) continue;
    const QString value = state_->field(which);
    // Equal texts are skipped so that the cursor stays in place while someone types.
    if (edit->text() != value) edit->setText(value);
  }
}

void WindowsFinancialTools::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The 32 pixels are the column's margins, 16 on each side: a screen 1000 wide has 968 for its
  // content. The view is redrawn only when this crosses the limit, not at each step of a resize.
  const bool beside = width() - 32 > windows_financial_tools::kSideBySide;
  if (beside != beside_) {
    beside_ = beside;
    render();
  }
}

// Each kind other than "petty" and "vault" gets the expiry view, so a new kind needs its own case
// here.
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
    // Added to the label's own style, since setting the colour alone would drop the font size.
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

// Makes a filled button. An empty action gives a disabled button, so callers switch one off by
// passing none; an empty icon body gives the check mark.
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

// Makes an input bound to one value of the state. With inlineLabel the bare edit is returned and
// the label becomes its tooltip; otherwise it comes in a box under a caption.
QWidget* WindowsFinancialTools::field(Field which, const QString& text, bool enabled, bool inlineLabel, bool numeric,
                                      int width) {
  // Indexed by the number of the Field, so the order here must follow the enum. Value 3 drawn
  // inline gets the object name "toolsUsdInline".
  static const char* const kNames[] = {"Search", "Category", "Base", "Usd", "Rate", "Note"};
  auto* edit = new QLineEdit(state_->field(which));
  edit->setObjectName(QStringLiteral("tools%1%2").arg(kNames[static_cast<int>(which)], inlineLabel ? "Inline" : ""));
  edit->setFixedSize(width, 40);
  edit->setPlaceholderText(numeric ? QStringLiteral("0.00") : text);
  if (numeric) edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  edit->setEnabled(enabled && !state_->locked());
  edit->setCursorPosition(0);
  // textEdited fires for the user's typing but not for setText, so syncFields() does not send
  // values back to the state.
  connect(edit, &QLineEdit::textEdited, this, [this, which](const QString& value) { state_->type(which, value); });
  // Registers the edit for syncFields() and for restoring the focus; an edit missing here would
  // keep an old text.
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

// Builds a table of ready-made cell widgets at its full height inside a scroller that moves only
// sideways. A null cell stays empty, and cells beyond the last heading are not placed.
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
  // Rows grow with their content but are at least 44 pixels high. This must precede the sum below,
  // which fixes the grid's height.
  for (int r = 0; r < grid->rowCount(); ++r) grid->setRowHeight(r, std::max(44, grid->rowHeight(r)));
  int height = grid->horizontalHeader()->sizeHint().height() + 2;
  for (int r = 0; r < grid->rowCount(); ++r) height += grid->rowHeight(r);
  // With the scroll bars off, the grid has to be as tall as its content. A heading of 30 and three
  // rows of 44 give 30 + 2 + 132 = 164, and the scroller around it gets 180, leaving room for its
  // sideways bar.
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

// Builds the two paging buttons around a label. The caller passes an empty function where there is
// no further page, which disables that button; an empty text takes the state's own page label.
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

// ----- The print preview --------------------------------------------------

namespace windows_financial_tools {

// Shows the PDF in a modal dialog and completes when it closes. The window keeps handling events
// meanwhile, as the coroutine waits for the dialog's signal instead of running a nested loop.
QCoro::Task<void> showPreview(QWidget* context, QByteArray pdf, QString title) {
  QWidget* window = context ? context->window() : nullptr;
  // The dialog belongs to the window and can be destroyed with it during the wait, so it is held
  // by a guarded pointer and tested again afterwards.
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
  // QBuffer works on an array it does not own, so the bytes live on the heap and are released with
  // the dialog.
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
    // Looked up at the click, not when the dialog opens. Without a print function the button does
    // nothing.
    auto printWith = print_bridge::bridge().printWithDialog;
    if (!printWith) return;
    // The values are passed as parameters, not captured: parameters are kept in the coroutine's
    // own frame, while captures would vanish with this temporary lambda at the first suspension.
    [](QPointer<QDialog> where, QByteArray bytes, QString name,
       decltype(printWith) run) -> QCoro::Task<void> {
      try {
        co_await run(where.data(), std::move(bytes), QString::fromStdString(print_bridge::safeName(name.toStdString())),
                     page_formats::kA4);
      } catch (const std::exception& failure) {
        // Printing can outlast the dialog, so the failure is shown only while there is still one
        // to show it on.
        if (where) business_widgets::businessMessage(where.data(), QString::fromUtf8(failure.what()));
      }
    }(QPointer<QDialog>(d), pdf, title, printWith);
  });
  // Takes 88 percent of the window's height, 880 for a window of 1000, or 640 when there is no
  // window.
  const int height = window ? window->height() * 88 / 100 : 640;
  dialog->resize(900, height);
  dialog->open();
  co_await qCoro(dialog.data(), &QDialog::finished);
  if (dialog) dialog->deleteLater();
}

}  // namespace windows_financial_tools
