/*
 * Shows a proforma beside a searchable product catalogue and lets the user edit it. The workspace
 * state holds the document: handlers pass clicks and typing to it, and its rebuilt signal brings
 * render(), which redraws the bar, client, lines and totals from it. build() makes the widgets
 * once and ends with restyle(), which sets the colours and is run again when the palette or style
 * changes. place() arranges the working area by width on every resize. Table rows remember what
 * they last drew, so a keystroke touches few widgets.
 */
#include "app/proforma/windows_proforma_workspace.h"

#include <algorithm>
#include <cmath>

#include <QAbstractListModel>
#include <QCoroSignal>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QHash>
#include <QHeaderView>
#include <QStyleOptionButton>
#include <QStaticText>
#include <QStylePainter>
#include <QTableView>
#include <QTextLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "app/clients/clients_page.h"
#include "app/core/receiver_guard.h"
#include "app/data/json_fields.h"
#include "app/printing/receipt_printer.h"
#include "app/printing/windows_receipt_printer.h"
#include "app/proforma/proforma_flow_layout.h"
#include "app/proforma/windows_proforma_catalogue.h"
#include "app/proforma/windows_proforma_look.h"
#include "app/proforma/windows_proforma_mail.h"
#include "app/sale/classic/classic_sale_page.h"
#include "app/sale/sale_icons.h"
#include "app/sale/sale_pages.h"
#include "app/sale/windows_product_dialog.h"
#include "app/ui/modal_frame.h"
#include "app/ui/page_navigator.h"
#include "app/ui/shell_icons.h"
#include "app/ui/shell_palette.h"
#include "app/ui/widget_screen_host.h"
#include "app/ui/desktop_ui.h"

using json_fields::member;
using proforma::LinePtr;
using proforma::money;
using proforma::text;
using namespace proforma_look;

// ---- a row of the lines table --------------------------------------------------

struct WindowsProformaWorkspace::Row {
  // Compared by identity in renderLines() to decide whether the rows still match the document.
  LinePtr line;
  QToolButton* remove = nullptr;
  QLabel* name = nullptr;
  ProformaElidedButton* unit = nullptr;
  ProformaCellEdit* quantity = nullptr;
  ProformaFigure* price = nullptr;
  ProformaFigure* total = nullptr;
  ProformaCellEdit* percent = nullptr;
  ProformaCellEdit* discount = nullptr;
  // The line's values as last drawn: an unchanged row is not drawn again.
  bool drawn = false;
  Json shownName, shownUnit, shownUnitId;
  double shownQuantity = 0, shownPrice = 0, shownDiscount = 0;
  // The order is that of the table's columns, since renderLines() numbers the columns while going
  // through this list. It must match the headers in build().
  std::vector<QWidget*> widgets() const { return {remove, name, unit, quantity, price, total, percent, discount}; }
};

// ---- the workspace ---------------------------------------------------------------

WindowsProformaWorkspace::WindowsProformaWorkspace(BusinessApi api, QWidget* parent)
    : QWidget(parent), api_(api), host_(std::make_shared<WidgetScreenHost>(this, api)) {
  setObjectName("proformaWorkspace");
  // The state is a child of the workspace and needs the host already made by the initializer list.
  state_ = new WindowsProformaWorkspaceState(api_, host_, false, this);
  fillDialogs();
  build();
  // The widgets must exist before the first signal can draw them, and the signal must be connected
  // before loading starts. The direct render() between the two shows the initial state without
  // waiting for the load.
  connect(state_, &WindowsProformaWorkspaceState::rebuilt, this, &WindowsProformaWorkspace::render);
  render();
  state_->load();
}

WindowsProformaWorkspace::~WindowsProformaWorkspace() {
  // The rows go before the state they show.
  rows_.clear();
}

// Runs once, from the constructor. Values that depend on the document are left to render(),
// positions that depend on the width to place(), and colours that follow the appearance to
// restyle(). The handlers read the state at the moment of the click, so they need no update when
// another proforma is opened.
void WindowsProformaWorkspace::build() {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(10, 8, 10, 8);
  column->setSpacing(6);

  // The bar, its items wrapping onto further lines when narrow.
  QFrame* bar = box(this, "proformaBar");
  auto* flow = new ProformaFlowLayout(bar, 8, 6, 6);
  const QColor ink = shell_palette::onSurface(this);
  back_ = new QPushButton(shell_icons::icon("arrow_back", ink, 18), "Tous les outils", bar);
  back_->setObjectName("proformaBack");
  back_->setFlat(true);
  // The callback is looked up at each click, so it may be set after construction or left empty.
  connect(back_, &QPushButton::clicked, this, [this] {
    if (onBack) onBack();
  });
  flow->addWidget(back_);
  auto* title = new QLabel("Proforma", bar);
  title->setObjectName("proformaTitle");
  QFont tf = scaled(title->font(), 1.25);
  tf.setBold(true);
  title->setFont(tf);
  flow->addWidget(title);
  older_ = new QToolButton(bar);
  older_->setObjectName("proformaOlder");
  older_->setText("‹");
  connect(older_, &QToolButton::clicked, this, [this] {
    // A higher index is an older proforma. The bounds are tested again here, as the list may have
    // changed since the button was last enabled. In a list of five, index 4 has no older
    // neighbour.
    const auto at = state_->currentIndex();
    if (at && *at + 1 < state_->proformaList().size()) state_->select(state_->proformaList()[*at + 1]);
  });
  flow->addWidget(older_);
  for (int i = 0; i < 6; ++i) {
    auto* number = new QPushButton(bar);
    number->setObjectName(QString("proformaNumber%1").arg(i));
    number->setCheckable(true);
    number->setMinimumWidth(44);
    setSheet(number, numberSheet(this));
    // The button keeps its position, not a record, and looks the record up when clicked. The same
    // six buttons therefore serve whatever numbers the state offers, and a position past the end
    // does nothing.
    connect(number, &QPushButton::clicked, this, [this, i] {
      const auto rows = state_->numberRows();
      if (i < static_cast<int>(rows.size())) state_->select(rows[i]);
    });
    numbers_.push_back(number);
    flow->addWidget(number);
  }
  newer_ = new QToolButton(bar);
  newer_->setObjectName("proformaNewer");
  newer_->setText("›");
  connect(newer_, &QToolButton::clicked, this, [this] {
    const auto at = state_->currentIndex();
    // The test for more than 0 comes before the subtraction because the index is unsigned; 0 - 1
    // would wrap round to a huge one.
    if (at && *at > 0) state_->select(state_->proformaList()[*at - 1]);
  });
  flow->addWidget(newer_);
  add_ = new QToolButton(bar);
  add_->setObjectName("proformaNew");
  add_->setText("+");
  add_->setToolTip("Nouveau proforma");
  setSheet(add_, addSheet(this));
  // No record means a new proforma.
  connect(add_, &QToolButton::clicked, this, [this] { state_->select(std::nullopt); });
  flow->addWidget(add_);
  numberField_ = new ProformaHintEdit(kNumberFieldWidth, bar);
  numberField_->setObjectName("proformaNumberField");
  numberField_->setPlaceholderText("Numéro du devis");
  // Raised by typing only, so the text that renderBar() puts in the field does not come back here.
  connect(numberField_, &QLineEdit::textEdited, this, [this](const QString& t) { state_->numberText = t; });
  connect(numberField_, &QLineEdit::returnPressed, this, [this] { state_->find(); });
  flow->addWidget(numberField_);
  find_ = new QToolButton(bar);
  find_->setObjectName("proformaFind");
  find_->setIcon(shell_icons::icon("search", ink, 18));
  find_->setToolTip("Rechercher");
  connect(find_, &QToolButton::clicked, this, [this] { state_->find(); });
  flow->addWidget(find_);
  syncLabel_ = new QLabel(bar);
  syncLabel_->setObjectName("proformaSyncLabel");
  flow->addWidget(syncLabel_);
  savingLabel_ = new QLabel("Enregistrement…", bar);
  savingLabel_->setObjectName("proformaSaving");
  flow->addWidget(savingLabel_);
  retry_ = new QPushButton("Réessayer", bar);
  retry_->setObjectName("proformaRetry");
  connect(retry_, &QPushButton::clicked, this, [this] { state_->flush(); });
  flow->addWidget(retry_);
  sale_ = new QPushButton(sale_icons::icon("point_of_sale", ink, 18), "Vente", bar);
  sale_->setObjectName("proformaSale");
  connect(sale_, &QPushButton::clicked, this, [this] { state_->sale(); });
  flow->addWidget(sale_);
  flow->setLastAtEnd(true);
  column->addWidget(bar);

  progress_ = new QProgressBar(this);
  progress_->setObjectName("proformaProgress");
  // A range of 0 to 0 makes Qt show a moving busy bar instead of a percentage.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(3);
  column->addWidget(progress_);
  status_ = new QLabel(this);
  status_->setObjectName("proformaStatus");
  status_->setWordWrap(true);
  status_->setTextFormat(Qt::PlainText);
  status_->setStyleSheet(QString("color: %1;").arg(modal_frame::errorCss()));
  column->addWidget(status_);

  // The working area: catalogue and document side by side, or stacked.
  area_ = new QWidget(this);
  area_->setObjectName("proformaArea");
  areaLayout_ = new QBoxLayout(QBoxLayout::LeftToRight, area_);
  areaLayout_->setContentsMargins(0, 0, 0, 0);
  areaLayout_->setSpacing(10);
  column->addWidget(area_, 1);
  // The area can change size while the workspace does not, for instance when the status text
  // appears above it. Its own resize events are therefore watched as well.
  area_->installEventFilter(this);

  catalogue_ = box(area_, "proformaCatalogue");
  auto* catalogueColumn = new QVBoxLayout(catalogue_);
  catalogueColumn->setContentsMargins(6, 6, 6, 6);
  search_ = new QLineEdit(catalogue_);
  search_->setObjectName("proformaSearch");
  search_->setPlaceholderText("Rechercher un produit…");
  search_->setClearButtonEnabled(true);
  // textChanged also covers changes made by code, so the list follows the field however its text
  // was set.
  connect(search_, &QLineEdit::textChanged, this, &WindowsProformaWorkspace::filter);
  catalogueColumn->addWidget(search_);
  list_ = new QTableView(catalogue_);
  list_->setObjectName("proformaCatalogueList");
  list_->horizontalHeader()->setVisible(false);
  list_->horizontalHeader()->setStretchLastSection(true);
  list_->verticalHeader()->setVisible(false);
  // One height for every row: the view places the rows by arithmetic, so a
  // search over 100,000 products lays none of them out.
  list_->verticalHeader()->setMinimumSectionSize(kRowHeight);
  list_->verticalHeader()->setDefaultSectionSize(kRowHeight);
  list_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  list_->setShowGrid(false);
  list_->setWordWrap(false);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Without tracking, the view would hear of mouse moves only while a button is held.
  list_->setMouseTracking(true);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  model_ = new ProformaCatalogueModel(state_, list_);
  auto* delegate = new ProformaCatalogueDelegate(state_, model_, list_);
  delegate_ = delegate;
  // The delegate reports which part of the row was hit. The name and the cart add the product in
  // the same way, the unit passes an extra true to add(), and the last two open one dialog with a
  // different flag. The product is moved in just one branch, so it is not used after the move.
  delegate->clicked = [this](Json product, ProformaCatalogueDelegate::Zone zone) {
    switch (zone) {
      case ProformaCatalogueDelegate::Unit: state_->add(std::move(product), true); break;
      case ProformaCatalogueDelegate::Name:
      case ProformaCatalogueDelegate::Cart: state_->add(std::move(product)); break;
      case ProformaCatalogueDelegate::History: state_->productDialog(std::move(product), false); break;
      case ProformaCatalogueDelegate::Images: state_->productDialog(std::move(product), true); break;
      default: break;
    }
  };
  list_->setModel(model_);
  list_->setItemDelegate(delegate);
  list_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  catalogueColumn->addWidget(list_, 1);
  areaLayout_->addWidget(catalogue_);

  // The document pane.
  documentScroll_ = new QScrollArea(area_);
  documentScroll_->setObjectName("proformaDocument");
  documentScroll_->setWidgetResizable(true);
  documentScroll_->setFrameShape(QFrame::NoFrame);
  // Made without a parent: setWidget() below hands it to the scroll area, which then owns it.
  auto* document = new QWidget;
  auto* pane = new QVBoxLayout(document);
  // The right margin keeps the content clear of the round buttons that float above it. They are 46
  // wide and stand 4 from the edge, which takes 50 of the 56 pixels and leaves a gap of 6.
  pane->setContentsMargins(0, 0, 56, 0);
  pane->setSpacing(8);

  QFrame* clientBox = box(document, "proformaClient");
  auto* clientRow = new QHBoxLayout(clientBox);
  avatar_ = new QLabel(clientBox);
  avatar_->setObjectName("proformaAvatar");
  clientRow->addWidget(avatar_);
  auto* clientText = new QVBoxLayout;
  clientName_ = new QLabel(clientBox);
  clientName_->setObjectName("proformaClientName");
  QFont cf = clientName_->font();
  cf.setBold(true);
  clientName_->setFont(cf);
  clientPhone_ = new QLabel(clientBox);
  clientPhone_->setObjectName("proformaClientPhone");
  clientPhone_->setWordWrap(true);
  clientText->addWidget(clientName_);
  clientText->addWidget(clientPhone_);
  clientRow->addLayout(clientText, 1);
  clientButton_ = new QPushButton(clientBox);
  clientButton_->setObjectName("proformaClientButton");
  connect(clientButton_, &QPushButton::clicked, this, [this] { state_->chooseClient(); });
  clientRow->addWidget(clientButton_);
  pane->addWidget(clientBox);

  QFrame* linesBox = box(document, "proformaLines");
  auto* linesColumn = new QVBoxLayout(linesBox);
  noLines_ = new QLabel("Aucun article dans ce devis. Recherchez un produit pour commencer.", linesBox);
  noLines_->setObjectName("proformaNoLines");
  noLines_->setWordWrap(true);
  noLines_->setAlignment(Qt::AlignCenter);
  linesColumn->addWidget(noLines_);
  linesScroll_ = new QScrollArea(linesBox);
  linesScroll_->setObjectName("proformaLinesScroll");
  linesScroll_->setWidgetResizable(true);
  linesScroll_->setFrameShape(QFrame::NoFrame);
  // renderLines() gives this area the full height of its rows, so vertical scrolling is left to
  // the document around it.
  linesScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  linesScroll_->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
  linesTable_ = new QWidget;
  linesTable_->setObjectName("proformaLinesTable");
  // 650 pixels at least, wider when a figure needs it: a minimum width set on
  // the table itself would override its columns' and elide the figures.
  auto* tableColumn = new QVBoxLayout(linesTable_);
  tableColumn->setContentsMargins(0, 0, 0, 0);
  tableColumn->setSpacing(0);
  tableColumn->addSpacerItem(new QSpacerItem(650, 0, QSizePolicy::Fixed, QSizePolicy::Fixed));
  linesGrid_ = new QGridLayout;
  tableColumn->addLayout(linesGrid_);
  linesGrid_->setContentsMargins(0, 0, 0, 0);
  linesGrid_->setVerticalSpacing(6);
  linesGrid_->setHorizontalSpacing(6);
  // One header for each widget of a row, in the order of Row::widgets(). The first is empty, above
  // the remove buttons.
  const QStringList headers = {"", "Produits", "Mesure", "Qt", "Prix", "Total", "Rabais (%)", "Rabais"};
  for (int c = 0; c < headers.size(); ++c) {
    auto* h = new QLabel(headers[c], linesTable_);
    QFont hf = h->font();
    hf.setBold(true);
    h->setFont(hf);
    linesGrid_->addWidget(h, 0, c);
  }
  linesGrid_->setColumnMinimumWidth(0, 34);
  linesGrid_->setColumnStretch(1, 3);
  linesGrid_->setColumnStretch(2, 1);
  // The minimums of 78 and 88 equal the fixed widths renderLines() gives to the cells of these
  // columns, so a change to one needs the same change to the other.
  linesGrid_->setColumnMinimumWidth(3, 78);
  linesGrid_->setColumnStretch(4, 1);
  linesGrid_->setColumnStretch(5, 1);
  linesGrid_->setColumnMinimumWidth(6, 88);
  linesGrid_->setColumnMinimumWidth(7, 88);
  linesScroll_->setWidget(linesTable_);
  linesColumn->addWidget(linesScroll_);
  pane->addWidget(linesBox);

  auto* totals = new QWidget(document);
  totalsGrid_ = new QGridLayout(totals);
  totalsGrid_->setContentsMargins(0, 0, 0, 0);
  // Makes one captioned box and returns the label for its value. The box is only put on the
  // totalBoxes_ list here; place() adds it to the grid, since its position depends on the window's
  // width.
  auto figure = [&](const QString& caption, const char* name, bool strong) {
    QFrame* f = box(totals, name);
    auto* c = new QVBoxLayout(f);
    auto* cap = new QLabel(caption, f);
    cap->setProperty("proformaCaption", true);
    auto* value = new QLabel(f);
    value->setObjectName(QString(name) + "Value");
    QFont vf = value->font();
    vf.setBold(true);
    if (strong) vf = scaled(vf, 1.3);
    value->setFont(vf);
    // restyle() finds the label by this property and gives it the primary colour, as it finds the
    // captions by theirs.
    if (strong) value->setProperty("proformaStrong", true);
    c->addWidget(cap);
    c->addWidget(value);
    totalBoxes_.push_back(f);
    return value;
  };
  articles_ = figure("ARTICLES", "proformaArticles", false);
  subtotal_ = figure("SOUS-TOTAL", "proformaSubtotal", false);
  discount_ = figure("RABAIS", "proformaDiscount", false);
  total_ = figure("À PAYER", "proformaTotal", true);
  pane->addWidget(totals);

  globalRow_ = new QWidget(document);
  globalRow_->setObjectName("proformaGlobalDiscount");
  auto* globalLayout = new QHBoxLayout(globalRow_);
  globalLayout->setContentsMargins(0, 0, 0, 0);
  globalLayout->addStretch(1);
  globalLayout->addWidget(new QLabel("RABAIS %", globalRow_));
  globalPercent_ = new ProformaCellEdit(globalRow_);
  globalPercent_->setFixedWidth(88);
  globalLayout->addWidget(globalPercent_);
  globalAmountLabel_ = new QLabel(globalRow_);
  globalLayout->addWidget(globalAmountLabel_);
  globalAmount_ = new ProformaCellEdit(globalRow_);
  globalAmount_->setFixedWidth(110);
  globalLayout->addWidget(globalAmount_);
  pane->addWidget(globalRow_);

  QFrame* strip = box(document, "proformaConversion");
  auto* stripRow = new QHBoxLayout(strip);
  auto* stripText = new QLabel("Créer une fiche de vente à partir de ce devis.", strip);
  stripText->setWordWrap(true);
  stripRow->addWidget(stripText, 1);
  convert_ = new QPushButton("Convertir en fiche", strip);
  convert_->setObjectName("proformaConvert");
  // The action is named by a string, and the print and mail buttons below use the same entry point
  // with their own names.
  connect(convert_, &QPushButton::clicked, this, [this] { state_->actions("convert"); });
  stripRow->addWidget(convert_);
  pane->addWidget(strip);
  pane->addStretch(1);
  documentScroll_->setWidget(document);
  areaLayout_->addWidget(documentScroll_, 1);

  // The round buttons over the bottom right of the working area.
  round_ = new QWidget(area_);
  round_->setObjectName("proformaRound");
  auto* roundColumn = new QVBoxLayout(round_);
  roundColumn->setContentsMargins(0, 0, 0, 0);
  roundColumn->setSpacing(8);
  // White is only a starting colour: restyle() at the end of build() draws these icons again in
  // the page colour.
  printRound_ = roundButton(round_, "proformaPrint", shell_icons::icon("printer", Qt::white, 22), "Imprimer");
  mailRound_ = roundButton(round_, "proformaMail", mailIcon(Qt::white), "Mail");
  saleRound_ = roundButton(round_, "proformaSaleRound", sale_icons::icon("point_of_sale", Qt::white, 22), "Vente");
  connect(printRound_, &QToolButton::clicked, this, [this] { state_->actions("print"); });
  connect(mailRound_, &QToolButton::clicked, this, [this] { state_->actions("mail"); });
  connect(saleRound_, &QToolButton::clicked, this, [this] { state_->sale(); });
  roundColumn->addWidget(printRound_);
  roundColumn->addWidget(mailRound_);
  roundColumn->addWidget(saleRound_);
  round_->adjustSize();
  round_->raise();
  // Comes last, as it looks up the boxes and captions made above. It also gives the avatar its
  // first picture.
  restyle();
}

void WindowsProformaWorkspace::filter() {
  // Also called by render() when the catalogue's version changes, so a search already typed is
  // applied to the new products.
  model_->setFound(state_->search().find(search_->text().toStdString()));
}

// Draws everything from the state and may be called at any time after build(). Widgets hold no
// data of their own except text being typed in a focused field, which is left alone.
void WindowsProformaWorkspace::render() {
  // A new catalogue is filtered again; otherwise the rows only repaint.
  if (shownCatalogue_ != state_->catalogueVersion()) {
    shownCatalogue_ = state_->catalogueVersion();
    filter();
  }
  // The rows repaint when what they show of the document changes: the
  // quantities held or whether they can add.
  QHash<QString, double> held;
  // Quantities are added per product, as several lines may hold the same one: lines of 2 and 3
  // give the catalogue row 5.
  for (const LinePtr& line : state_->lines()) {
    held[text(member(line->data, "product_id"))] += business_api::number(member(line->data, "quantity"));
  }
  const bool adding = !state_->loading() && !state_->busy();
  const QString label = state_->currencyLabel();
  // The comparison comes before the map is moved into the delegate. Typing a price reduction
  // changes none of these three values, so the list is not repainted for it.
  if (held != delegate_->inDocument || adding != listAdding_ || label != listLabel_) {
    delegate_->inDocument = std::move(held);
    listAdding_ = adding;
    listLabel_ = label;
    list_->viewport()->update();
  }
  renderBar();
  const bool idle = !state_->loading() && !state_->busy();
  // The busy bar is shown exactly while the buttons below are disabled.
  progress_->setVisible(!idle);
  status_->setVisible(state_->statusMessage().has_value());
  status_->setText(state_->statusMessage().value_or(QString()));
  // Client
  if (const auto& client = state_->client()) {
    const QString name = (text(member(*client, "prenom")) + " " + text(member(*client, "nom"))).trimmed();
    clientName_->setText(name);
    const QString phone = text(member(*client, "telephone"));
    clientPhone_->setText(phone.isEmpty() ? QStringLiteral("Choisissez le client concerné par ce devis.") : phone);
    clientButton_->setText("Changer");
  } else {
    clientName_->setText("Aucun client sélectionné");
    clientPhone_->setText("Choisissez le client concerné par ce devis.");
    clientButton_->setText("Choisir le client");
  }
  clientButton_->setEnabled(idle);
  renderLines();
  renderTotals();
  convert_->setEnabled(idle);
  for (QToolButton* b : {printRound_, mailRound_, saleRound_}) b->setEnabled(idle);
}

void WindowsProformaWorkspace::renderBar() {
  const bool idle = !state_->loading() && !state_->busy();
  const auto rows = state_->numberRows();
  const auto at = state_->currentIndex();
  const std::size_t count = state_->proformaList().size();
  back_->setEnabled(idle);
  // Index 0 is the newest. With three proformas, index 2 cannot go older because 2 + 1 is not
  // below 3, and index 0 cannot go newer. When the current document is not in the list, both
  // arrows are off.
  older_->setEnabled(idle && at && *at + 1 < count);
  newer_->setEnabled(idle && at && *at > 0);
  for (std::size_t i = 0; i < numbers_.size(); ++i) {
    QPushButton* b = numbers_[i];
    // Buttons without a number are hidden rather than removed, and come back when the state has
    // more rows.
    b->setVisible(i < rows.size());
    if (i >= rows.size()) continue;
    b->setText(proforma::number(member(rows[i], "session")));
    // A click toggles a checkable button by itself, so the mark is set again from the state.
    // setChecked() does not raise clicked, so this selects nothing.
    b->setChecked(state_->isCurrent(rows[i]));
    b->setEnabled(idle);
  }
  add_->setEnabled(idle);
  numberField_->setEnabled(idle);
  // Text under the cursor is not replaced while the user types, and equal text is not set again.
  if (!numberField_->hasFocus() && numberField_->text() != state_->numberText) numberField_->setText(state_->numberText);
  find_->setEnabled(idle);
  const QString label = state_->syncLabel();
  syncLabel_->setVisible(!label.isEmpty());
  syncLabel_->setText(label);
  const QString look = label == proforma::kConflictLabel ? QString("color: %1;").arg(modal_frame::errorCss())
                                                          : QString("color: #b45309;");
  // A style sheet set again polishes the label again, even when the same.
  desktop_ui::setSheet(syncLabel_, look);
  savingLabel_->setVisible(state_->saving());
  // Offered when changes are waiting and no save is running.
  retry_->setVisible(state_->dirty() && !state_->saving());
  sale_->setEnabled(idle);
}

void WindowsProformaWorkspace::renderLines() {
  const auto& lines = state_->lines();
  const bool idle = !state_->loading() && !state_->busy();
  noLines_->setVisible(lines.empty());
  linesScroll_->setVisible(!lines.empty());
  // Rows are kept per line: only added or removed lines change widgets.
  bool same = rows_.size() == lines.size();
  // Lines are compared as pointers, not by content: an edited quantity keeps the rows, while a
  // line added, removed, moved or replaced does not. The size is compared first, so the index
  // stays valid in both lists.
  for (std::size_t i = 0; same && i < lines.size(); ++i) same = rows_[i]->line == lines[i];
  // On any difference the whole set of rows is made again, which also drops the focus and any
  // half-typed text in the old cells.
  if (!same) {
    for (auto& row : rows_) {
      for (QWidget* w : row->widgets()) {
        linesGrid_->removeWidget(w);
        // Later: a row's own button may be the one whose click got here.
        w->hide();
        w->deleteLater();
      }
    }
    // A Row only points at its widgets and deletes none of them. They belong to the table, and the
    // deferred deletion above takes care of them.
    rows_.clear();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      auto row = std::make_unique<Row>();
      row->line = lines[i];
      const int r = static_cast<int>(i) + 1;
      row->remove = new QToolButton(linesTable_);
      row->remove->setObjectName("proformaRemoveLine");
      row->remove->setIcon(shell_icons::icon("close", modal_frame::errorCss(), 16));
      row->remove->setToolTip("Retirer");
      // The handlers keep the line itself rather than its index, so they still mean the same line
      // if the order changes before the click.
      LinePtr line = lines[i];
      connect(row->remove, &QToolButton::clicked, this, [this, line] { state_->remove(line); });
      row->name = new QLabel(linesTable_);
      row->name->setWordWrap(true);
      row->unit = new ProformaElidedButton(linesTable_);
      row->unit->setObjectName("proformaLineUnit");
      row->unit->setFlat(true);
      connect(row->unit, &QPushButton::clicked, this, [this, line] { state_->changeUnit(line); });
      row->quantity = new ProformaCellEdit(linesTable_);
      row->quantity->setFixedWidth(78);
      row->price = new ProformaFigure(linesTable_);
      row->price->setObjectName("proformaLinePrice");
      row->total = new ProformaFigure(linesTable_);
      row->total->setObjectName("proformaLineTotal");
      row->percent = new ProformaCellEdit(linesTable_);
      row->percent->setFixedWidth(88);
      row->discount = new ProformaCellEdit(linesTable_);
      row->discount->setFixedWidth(88);
      int c = 0;
      for (QWidget* w : row->widgets()) {
        linesGrid_->addWidget(w, r, c++);
        // A widget added to a parent that is already visible stays hidden until it is shown.
        w->show();
      }
      rows_.push_back(std::move(row));
    }
    // The table grows with its lines; only its width scrolls.
    linesTable_->adjustSize();
    const int bar = linesScroll_->horizontalScrollBar()->isVisible() ? linesScroll_->horizontalScrollBar()->height() : 0;
    // Without the scroll bar's height added, the bar would cover the last line. Rows needing 120
    // pixels with a bar of 14 give 120 + 14 + 2 = 136; with no bar, 122.
    linesScroll_->setFixedHeight(linesGrid_->sizeHint().height() + bar + 2);
  }
  // What every row shows besides its own line: when it changes, all rows are
  // drawn again; otherwise only the rows whose line or cells changed.
  const QString record = text(member(state_->record(), "record_id"));
  const bool discountAllowed = state_->lineDiscountAllowed();
  // New rows have drawn nothing yet, and the other three values affect cells whose line did not
  // change: another record, buttons enabled or not, and whether a line discount may be typed.
  const bool all = !same || record != rowsRecord_ || idle != rowsIdle_ || discountAllowed != rowsDiscountAllowed_;
  rowsRecord_ = record;
  rowsIdle_ = idle;
  rowsDiscountAllowed_ = discountAllowed;
  for (auto& row : rows_) renderRow(*row, idle, all);
}

// Leaves the row untouched when its values and cells are already right. Otherwise it records the
// new values first and then updates every widget of the row, so a later call compares with what is
// really shown.
void WindowsProformaWorkspace::renderRow(Row& row, bool idle, bool fresh) {
  const Json& data = row.line->data;
  const Json& name = member(data, "name");
  const Json& unit = member(data, "unit");
  const Json& unitId = member(data, "unit_id");
  const double quantity = business_api::number(member(data, "quantity"));
  const double price = business_api::number(member(data, "price"));
  const double discount = business_api::number(member(data, "discount"));
  const auto& invalid = state_->invalidCells();
  // A cell is behind when its mark is not the state's, or when it shows
  // another text than its value without the focus that keeps it.
  auto behind = [&](const ProformaCellEdit* cell) {
    const ProformaNumberField& field = cell->field();
    // A focused cell may differ from its stored value without counting as behind; once the focus
    // has left, the next render puts the stored text back. The invalid mark is compared in either
    // case, as it can change while typing.
    return (invalid.count(field.key) > 0) != field.invalid || (!cell->hasFocus() && cell->text() != field.valueText);
  };
  const bool same = row.drawn && !fresh && name == row.shownName && unit == row.shownUnit && unitId == row.shownUnitId &&
                    quantity == row.shownQuantity && price == row.shownPrice && discount == row.shownDiscount &&
                    !behind(row.quantity) && !behind(row.percent) && !behind(row.discount);
  if (same) return;
  row.drawn = true;
  row.shownName = name;
  row.shownUnit = unit;
  row.shownUnitId = unitId;
  row.shownQuantity = quantity;
  row.shownPrice = price;
  row.shownDiscount = discount;
  row.remove->setEnabled(idle);
  row.name->setText(text(name));
  const QString unitName = text(unit);
  row.unit->setText(unitName);
  row.unit->setToolTip(unitName);
  row.unit->setEnabled(idle);
  row.quantity->present(*state_, state_->quantityCell(row.line));
  row.price->setText(money(price));
  // Price by quantity, with the line's discount not taken off: 12.5 by 4 shows 50 whatever the
  // discount cells hold.
  row.total->setText(money(price * quantity));
  // A price or a total is never elided: its column only grows to the widest
  // one shown (the table scrolls across when narrow).
  for (auto [figure, column] : {std::pair{row.price, 4}, std::pair{row.total, 5}}) {
    // Measured from the text just set, so this must follow the two setText() calls. Two spare
    // pixels are added to the measured width.
    const int needed = figure->fontMetrics().horizontalAdvance(figure->text()) + 2;
    if (needed > linesGrid_->columnMinimumWidth(column)) linesGrid_->setColumnMinimumWidth(column, needed);
  }
  // Percent and amount are two views of one discount, so both are presented together and typing in
  // one refreshes the other.
  row.percent->present(*state_, state_->percentCell(row.line));
  row.discount->present(*state_, state_->discountCell(row.line));
}

void WindowsProformaWorkspace::renderTotals() {
  double articles = 0;
  // The sum of the quantities, not the number of lines: lines of 2 and 0.5 show 2.5.
  for (const LinePtr& line : state_->lines()) articles += business_api::number(member(line->data, "quantity"));
  const QString label = state_->currencyLabel() + " ";
  articles_->setText(quantityText(articles));
  subtotal_->setText(label + money(state_->subtotal()));
  discount_->setText(label + money(state_->documentDiscount()));
  total_->setText(label + money(state_->total()));
  // The whole row disappears when no document discount is allowed, but its cells are still
  // presented so that they are current when it returns.
  globalRow_->setVisible(state_->discountAllowed());
  globalAmountLabel_->setText("RABAIS " + state_->currencyLabel());
  globalPercent_->present(*state_, state_->globalPercentCell());
  globalAmount_->present(*state_, state_->globalAmountCell());
  // present() names a cell after its key on each call, so these fixed names have to be set after
  // it.
  globalPercent_->setObjectName("globalPercentCell");
  globalAmount_->setObjectName("globalAmountCell");
}

void WindowsProformaWorkspace::place() {
  const QWidget* frame = window();
  // The totals follow the window's width and the panels below follow the area's, so the two can
  // switch at different moments. Here exactly 900 still counts as narrow, while an area of exactly
  // 900 counts as wide.
  const bool wideTotals = (frame ? frame->width() : width()) > kBreakpoint;
  // The boxes are laid out again only when the arrangement changes, or the first time, when the
  // grid is still empty.
  if (wideTotals != wideTotals_ || totalsGrid_->count() == 0 || totalsGrid_->itemAtPosition(0, 0) == nullptr) {
    wideTotals_ = wideTotals;
    for (QWidget* f : totalBoxes_) totalsGrid_->removeWidget(f);
    for (int i = 0; i < static_cast<int>(totalBoxes_.size()); ++i) {
      // Wide puts the four boxes in one row. Narrow makes two columns: index 3 goes to row 3 / 2 =
      // 1, column 3 % 2 = 1.
      totalsGrid_->addWidget(totalBoxes_[i], wideTotals ? 0 : i / 2, wideTotals ? i : i % 2);
    }
  }
  const int w = area_->width();
  const bool wide = w >= kBreakpoint;
  wide_ = wide;
  areaLayout_->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  if (wide) {
    // A fixed size sets both the minimum and the maximum, so the height fixed by the stacked
    // arrangement must be released before the width is fixed, or the catalogue would stay 180
    // high.
    catalogue_->setMinimumHeight(0);
    catalogue_->setMaximumHeight(QWIDGETSIZE_MAX);
    // About a quarter of the area, but never under the minimum: at 1000 pixels 26 percent is 260,
    // so 330 is used; at 1500 it is 390.
    catalogue_->setFixedWidth(std::max(kCatalogueWidth, static_cast<int>(std::lround(w * 0.26))));
  } else {
    catalogue_->setMinimumWidth(0);
    catalogue_->setMaximumWidth(QWIDGETSIZE_MAX);
    // Stacked, the catalogue gets the full width and a fixed strip, and the document takes the
    // height that is left.
    catalogue_->setFixedHeight(180);
  }
  round_->adjustSize();
  // Four pixels from the right and bottom edges. The size is adjusted first, as the position is
  // worked out from it.
  round_->move(area_->width() - round_->width() - 4, area_->height() - round_->height() - 4);
  round_->raise();
}

void WindowsProformaWorkspace::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Needed besides the area's own event, because the totals depend on the window's width.
  place();
}

bool WindowsProformaWorkspace::eventFilter(QObject* watched, QEvent* event) {
  // The bar may wrap onto a second line: the round buttons follow the area.
  if (watched == area_ && event->type() == QEvent::Resize) place();
  return QWidget::eventFilter(watched, event);
}

void WindowsProformaWorkspace::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The base class goes first. The sheets set by restyle() go on child widgets, whose own change
  // events do not come back to this handler.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) restyle();
}

void WindowsProformaWorkspace::restyle() {
  // Icons drawn in the ink of the appearance in use.
  const QColor ink = shell_palette::onSurface(this);
  // The pointers are tested so that a widget not yet made is skipped.
  if (back_) back_->setIcon(shell_icons::icon("arrow_back", ink, 18));
  if (find_) find_->setIcon(shell_icons::icon("search", ink, 18));
  if (sale_) sale_->setIcon(sale_icons::icon("point_of_sale", ink, 18));
  if (avatar_) avatar_->setPixmap(sale_icons::icon("person", shell_palette::primary(this), 32).pixmap(32, 32));
  // Every sheet holding a colour of the appearance is made again, so a
  // screen opened in one appearance stays readable in the other.
  for (QFrame* frame : findChildren<QFrame*>()) {
    // The search returns every frame at any depth, including labels and scroll areas, which derive
    // from QFrame. The property set by box() picks out the ones that carry the border.
    if (frame->property("proformaBox").toBool()) setSheet(frame, boxSheet(frame, this));
  }
  // Colours from this widget: the children take the new palette after it.
  for (QToolButton* b : {printRound_, mailRound_, saleRound_}) {
    if (b) setSheet(b, roundSheet(this));
  }
  // The round buttons' icons in the colour that reads on the primary fill
  // (white on the light appearance's blue, dark on the dark one's).
  const QColor onPrimary = shell_palette::page(this);
  if (printRound_) printRound_->setIcon(shell_icons::icon("printer", onPrimary, 22));
  if (mailRound_) mailRound_->setIcon(mailIcon(onPrimary));
  if (saleRound_) saleRound_->setIcon(sale_icons::icon("point_of_sale", onPrimary, 22));
  for (QPushButton* number : numbers_) setSheet(number, numberSheet(this));
  if (add_) setSheet(add_, addSheet(this));
  // The error colour depends on the appearance too, so the sheet given in build() is replaced
  // here.
  if (status_) setSheet(status_, QString("color: %1;").arg(modal_frame::errorCss()));
  for (QLabel* label : findChildren<QLabel*>()) {
    // Only labels marked in build() are given a sheet; the others keep the colour they inherit.
    if (label->property("proformaCaption").toBool()) {
      setSheet(label, QString("color: %1;").arg(shell_palette::css(shell_palette::muted(this))));
    } else if (label->property("proformaStrong").toBool()) {
      setSheet(label, QString("color: %1;").arg(shell_palette::css(shell_palette::primary(this))));
    }
  }
  // Rows already on screen need the new icon here, as renderRow() does not set it; rows made later
  // take the current colour when they are built.
  for (auto& row : rows_) row->remove->setIcon(shell_icons::icon("close", modal_frame::errorCss(), 16));
}
