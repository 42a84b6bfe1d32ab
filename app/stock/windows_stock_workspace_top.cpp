// The parts of the stock table above and below its rows: the header band,
// the counters, the kind tabs, the toolbar, the status lines, the column
// heads and the paging.
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/sale/sale_icons.h"
#include "app/stock/windows_stock_workspace.h"
#include "app/stock/windows_stock_workspace_widgets.h"
#include "app/ui/flow_layout.h"
#include "app/ui/shell_icons.h"
#include "app/ui/shell_palette.h"

using namespace stock_table;

// Builds the upper part as one column of widgets, top to bottom in the order of the code. The
// controls do not alter the table themselves: each passes its value to state_, which updates its
// own fields and emits changed(). Labels whose content depends on the data start empty or at zero
// and are kept in members.
QWidget* WindowsStockWorkspace::buildTop() {
  auto* top = new QWidget(viewport());
  top->setObjectName("stockTop");
  auto* column = new QVBoxLayout(top);
  column->setContentsMargins(0, 20, 0, 8);
  column->setSpacing(14);
  // These colours are read once and written into style sheets and icons as fixed values, so a
  // later palette change does not reach them by itself.
  const QColor muted = shell_palette::muted(this);
  const QColor primary = shell_palette::primary(this);

  // Header band.
  QFrame* header = card(top, "catalogueHeader");
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(22, 18, 22, 18);
  auto* headings = new QVBoxLayout;
  headings->setSpacing(4);
  auto* overline = text("GESTION DU CATALOGUE", 11, 700, header);
  overline->setStyleSheet(QString("color: %1; letter-spacing: 1px;").arg(colour(primary)));
  headings->addWidget(overline);
  headings->addWidget(text("Stock et articles", 24, 800, header));
  auto* hint = text("Retrouvez vos produits et vos quantités. Cliquez sur la vignette d’un article pour ajouter ses images.",
                    13, 400, header);
  hint->setWordWrap(true);
  hint->setStyleSheet(QString("color: %1;").arg(colour(muted)));
  headings->addWidget(hint);
  // The stretch gives the headings all spare width, which pushes the trash button to the right
  // edge.
  headerRow->addLayout(headings, 1);
  auto* trash = new BadgeButton("Corbeille", header);
  trash->setObjectName("stockTrash");
  trash->setCursor(Qt::PointingHandCursor);
  trash->setIcon(drawn("delete", kDanger));
  trash->setMinimumHeight(38);
  trashBadge_ = trash->badge();
  trashBadge_->setObjectName("stockTrashBadge");
  trashBadge_->setStyleSheet("color: white; background: #C62828; border-radius: 9px;");
  // Starts with no value, which is also what trashBadge() returns while the settings hold no trash
  // count.
  trash->setBadge(std::nullopt);
  // The returned task is dropped on purpose of the call form: a QCoro coroutine keeps running
  // after its task object is destroyed. No product is passed, so the handler receives nullopt.
  connect(trash, &QPushButton::clicked, this, [this] { state_->action("trash"); });
  headerRow->addWidget(trash, 0, Qt::AlignTop);
  column->addWidget(header);

  // Statistics.
  auto* stats = new QHBoxLayout;
  stats->setSpacing(14);
  // Builds one counter box and returns its number label for later updates. The label's object name
  // is derived from the box: "stockStatLow" gives "stockStatLowCount". Capturing by reference
  // works because the lambda is used only while this method runs.
  auto addStat = [&](const QString& icon, const QColor& tint, const QString& label, const QString& name) {
    QFrame* box = card(top, name);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(12);
    auto* badge = new QLabel(box);
    badge->setFixedSize(40, 40);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(drawn(icon, tint, 22).pixmap(22, 22));
    // The radius is half the 40 pixel side, which makes the badge a circle. An alpha of 38 out of
    // 255 tints it with about 15 % of the icon's colour.
    badge->setStyleSheet(QString("background: %1; border-radius: 20px;")
                             .arg(colour(QColor(tint.red(), tint.green(), tint.blue(), 38))));
    row->addWidget(badge);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* count = text("0", 22, 800, box);
    count->setObjectName(name + "Count");
    texts->addWidget(count);
    auto* caption = text(label, 12, 500, box);
    caption->setStyleSheet(QString("color: %1;").arg(colour(shell_palette::muted(this))));
    texts->addWidget(caption);
    row->addLayout(texts, 1);
    stats->addWidget(box, 1);
    return count;
  };
  statProducts_ = addStat("product", kBlue, "Produits", "stockStatProducts");
  statLow_ = addStat("warning", kLow, "Stocks faibles", "stockStatLow");
  statExpiry_ = addStat("event", kExpiry, "Expirations proches", "stockStatExpiry");
  // Has the same stretch factor as each counter box, so while it is visible the three boxes share
  // about three quarters of the row.
  statSpacer_ = new QWidget(top);
  statSpacer_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  stats->addWidget(statSpacer_, 1);
  column->addLayout(stats);

  // Kind tabs.
  auto* tabs = new QHBoxLayout;
  tabs->setSpacing(4);
  // The key must be one of the values that selectedKind() returns and filtered() compares,
  // "products" or "services". The click handler copies it, since the parameter is gone once this
  // lambda returns.
  auto addTab = [&](const QString& label, const QString& key) {
    auto* tab = new BadgeButton(label, top);
    tab->setObjectName("stockTab-" + key);
    tab->setCursor(Qt::PointingHandCursor);
    tab->setMinimumHeight(40);
    tab->badge()->setObjectName("stockTabBadge");
    tab->badge()->setStyleSheet("color: white; background: #0877BC; border-radius: 9px;");
    tab->setBadge(QStringLiteral("0"));
    connect(tab, &QPushButton::clicked, this, [this, key] { state_->chooseKind(key); });
    tabs->addWidget(tab);
    return tab;
  };
  tabProducts_ = addTab("Produits", "products");
  tabServices_ = addTab("Services", "services");
  tabs->addStretch(1);
  column->addLayout(tabs);

  // Panel title.
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  panelTitle_ = text(QString(), 17, 700, top);
  panelTitle_->setObjectName("stockPanelTitle");
  panelHint_ = text(QString(), 12, 400, top);
  panelHint_->setStyleSheet(QString("color: %1;").arg(colour(muted)));
  titles->addWidget(panelTitle_);
  titles->addWidget(panelHint_);
  column->addLayout(titles);

  // Toolbar.
  auto* toolbar = new QWidget(top);
  toolbar->setObjectName("stockToolbar");
  auto* flow = new desktop_ui::FlowLayout(toolbar, 10);
  search_ = new QLineEdit(toolbar);
  search_->setObjectName("stockSearch");
  search_->setPlaceholderText("Rechercher par nom ou catégorie...");
  search_->addAction(shell_icons::icon("search", muted, 18), QLineEdit::LeadingPosition);
  search_->setClearButtonEnabled(true);
  search_->setFixedSize(300, 38);
  // textChanged also fires when code sets the text, so such a change reaches setSearch() too and
  // returns the list to its first page.
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& t) { state_->setSearch(t); });
  flow->addWidget(search_);
  category_ = new QComboBox(toolbar);
  category_->setObjectName("stockCategory");
  category_->setMinimumHeight(38);
  category_->setMinimumWidth(200);
  // With this policy the width follows the minimum length of 18 characters, so a long category
  // name does not stretch the toolbar.
  category_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  category_->setMinimumContentsLength(18);
  // The empty data of this entry means no category filter, because filtered() skips the comparison
  // for an empty text.
  category_->addItem("Toutes les catégories", QString());
  // activated fires for a user's choice and not for setCurrentIndex(), so refilling or selecting
  // from code does not call back into the state.
  connect(category_, qOverload<int>(&QComboBox::activated), this,
          [this](int i) { state_->chooseCategory(category_->itemData(i).toString()); });
  flow->addWidget(category_);
  alert_ = new QComboBox(toolbar);
  alert_->setObjectName("stockAlert");
  alert_->setMinimumHeight(38);
  alert_->addItem("Toutes les alertes", QString());
  // The data strings are the ones filtered() compares with, so they must change together with it;
  // the labels are display text only.
  alert_->addItem("Stock faible", QString("low"));
  alert_->addItem("Expiration proche", QString("expiry"));
  connect(alert_, qOverload<int>(&QComboBox::activated), this,
          [this](int i) { state_->chooseAlert(alert_->itemData(i).toString()); });
  flow->addWidget(alert_);
  auto* sortBox = new QWidget(toolbar);
  auto* sortRow = new QHBoxLayout(sortBox);
  sortRow->setContentsMargins(0, 0, 0, 0);
  sortRow->setSpacing(6);
  auto* sortLabel = text("Trier par", 13, 500, sortBox);
  sortRow->addWidget(sortLabel);
  sort_ = new QComboBox(sortBox);
  sort_->setObjectName("stockSort");
  sort_->setMinimumHeight(38);
  // This entry comes first and matches the state's initial sort, so a new box and a new state
  // agree. The data strings are the keys handed to the sort orders.
  sort_->addItem("Plus récents", QString("newest"));
  sort_->addItem("Nom A–Z", QString("name_asc"));
  sort_->addItem("Nom Z–A", QString("name_desc"));
  connect(sort_, qOverload<int>(&QComboBox::activated), this,
          [this](int i) { state_->chooseSort(sort_->itemData(i).toString().toStdString()); });
  sortRow->addWidget(sort_);
  flow->addWidget(sortBox);
  refresh_ = new QToolButton(toolbar);
  refresh_->setObjectName("stockRefresh");
  refresh_->setToolTip("Actualiser");
  refresh_->setIcon(shell_icons::icon("refresh", primary, 20));
  refresh_->setFixedSize(38, 38);
  connect(refresh_, &QToolButton::clicked, this, [this] {
    // Tested at each click, so the callback may be set after the widgets are built. Calling an
    // empty std::function would throw.
    if (state_->onRefresh) state_->onRefresh();
  });
  flow->addWidget(refresh_);
  add_ = new QPushButton(toolbar);
  add_->setObjectName("stockAdd");
  add_->setProperty("primary", true);
  add_->setIcon(sale_icons::icon("add", Qt::white, 18));
  add_->setFixedHeight(38);
  add_->setStyleSheet("QPushButton { background: #0877BC; color: white; border: none; border-radius: 6px; "
                      "padding: 0 16px; min-height: 38px; font-weight: 600; }");
  connect(add_, &QPushButton::clicked, this, [this] {
    // The mode is chosen at the click, not when the button is built, so it follows the current
    // tab, including the one selectedKind() picks by default.
    state_->action(state_->selectedKind() == "products" ? "add" : "add_service");
  });
  flow->addWidget(add_);
  showAll_ = new QPushButton(toolbar);
  showAll_->setObjectName("stockShowAll");
  showAll_->setMinimumHeight(38);
  // Toggling leaves the page index alone, so switching back to pages returns to the earlier page
  // if no filter has reset it meanwhile.
  connect(showAll_, &QPushButton::clicked, this, [this] { state_->toggleShowAll(); });
  flow->addWidget(showAll_);
  column->addWidget(toolbar);

  // Second button row.
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(10);
  // The mode names the button, selects the icon source and is what action() receives. For "print"
  // the icon argument is not used. The handler gets the filtered rows of all pages, not just those
  // on screen.
  auto addButton = [&](const QString& label, const QString& mode, const QString& icon) {
    auto* b = new QPushButton(label, top);
    b->setObjectName("stockButton-" + mode);
    b->setIcon(mode == "print" ? shell_icons::icon("printer", primary, 18) : drawn(icon, primary));
    b->setMinimumHeight(36);
    connect(b, &QPushButton::clicked, this, [this, mode] { state_->action(mode); });
    buttons->addWidget(b);
  };
  addButton("Imprimer la liste", "print", "printer");
  addButton("Exporter Excel", "export", "export");
  addButton("Exporter PDF", "pdf", "pdf");
  buttons->addStretch(1);
  column->addLayout(buttons);

  progress_ = new QProgressBar(top);
  progress_->setObjectName("stockProgress");
  // An equal minimum and maximum of 0 turn the bar into a busy indicator without a percentage.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(4);
  column->addWidget(progress_);
  error_ = text(QString(), 13, 500, top);
  error_->setObjectName("stockError");
  error_->setWordWrap(true);
  error_->setStyleSheet("color: #C62828;");
  column->addWidget(error_);
  status_ = text(QString(), 12, 400, top);
  status_->setObjectName("stockStatus");
  status_->setWordWrap(true);
  status_->setStyleSheet(QString("color: %1;").arg(colour(muted)));
  column->addWidget(status_);
  count_ = text(QString(), 13, 600, top);
  count_->setObjectName("stockCount");
  column->addWidget(count_);

  // Column headers of the wide layout.
  columns_ = new QWidget(top);
  columns_->setObjectName("stockColumns");
  auto* heads = new QHBoxLayout(columns_);
  heads->setContentsMargins(kPad, 0, kPad, 0);
  heads->setSpacing(0);
  // A width of 0 marks the flexible column: it gets the stretch and no fixed width. The others,
  // with the spacer, take 78 + 90 + 115 + 8 + 232 = 523 pixels plus kPad on both sides, and
  // ARTICLE gets what is left.
  auto head = [&](const QString& label, int width, Qt::Alignment align) {
    auto* l = text(label, 11, 700, columns_);
    l->setStyleSheet(QString("color: %1; letter-spacing: 1px;").arg(colour(muted)));
    l->setAlignment(align | Qt::AlignVCenter);
    if (width > 0) l->setFixedWidth(width);
    heads->addWidget(l, width > 0 ? 0 : 1);
  };
  head(QString(), 78, Qt::AlignLeft);
  head("ARTICLE", 0, Qt::AlignLeft);
  head("STOCK", 90, Qt::AlignHCenter);
  head("PRIX", 115, Qt::AlignRight);
  // Separates the right-aligned price heading from the left-aligned actions heading, which would
  // otherwise touch.
  auto* spacer = new QWidget(columns_);
  spacer->setFixedWidth(8);
  heads->addWidget(spacer);
  head("ACTIONS", 232, Qt::AlignLeft);
  columns_->setFixedHeight(28);
  column->addWidget(columns_);
  return top;
}

// Builds the part below the rows: the notice for an empty list and the paging row. Both are
// created here whatever the list holds.
QWidget* WindowsStockWorkspace::buildBottom() {
  auto* bottom = new QWidget(viewport());
  bottom->setObjectName("stockBottom");
  auto* column = new QVBoxLayout(bottom);
  column->setContentsMargins(0, 12, 0, 24);
  column->setSpacing(12);
  empty_ = text("Aucun article trouvé.", 14, 500, bottom);
  empty_->setObjectName("stockEmpty");
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setMinimumHeight(60);
  column->addWidget(empty_);
  // A widget of its own lets the buttons and the page text be shown or hidden together; the
  // stretches at both ends of its row centre them.
  paging_ = new QWidget(bottom);
  auto* row = new QHBoxLayout(paging_);
  row->setContentsMargins(0, 0, 0, 0);
  row->addStretch(1);
  previous_ = new QPushButton("Précédent", paging_);
  previous_->setObjectName("stockPrevious");
  previous_->setMinimumHeight(34);
  // No test for the first page is needed: stepping back from page 0 passes -1, which
  // setPageIndex() raises to 0.
  connect(previous_, &QPushButton::clicked, this, [this] { state_->previousPage(); });
  row->addWidget(previous_);
  pageText_ = text(QString(), 13, 600, paging_);
  pageText_->setObjectName("stockPageText");
  pageText_->setContentsMargins(12, 0, 12, 0);
  row->addWidget(pageText_);
  next_ = new QPushButton("Suivant", paging_);
  next_->setObjectName("stockNext");
  next_->setMinimumHeight(34);
  // On the last of three pages this stores index 3, and shownPage() still gives 2. Because
  // previousPage() starts from the shown page, one click back then leads to page 1.
  connect(next_, &QPushButton::clicked, this, [this] { state_->nextPage(); });
  row->addWidget(next_);
  row->addStretch(1);
  column->addWidget(paging_);
  return bottom;
}
