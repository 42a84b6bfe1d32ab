/*
 * Shows a modal dialog about one product, holding either its pictures or its sales history as
 * chosen at construction. The first show event starts a request, and its answer is turned into a
 * widget by imagesView or historyView, or into an error panel whose button calls reload.
 * setContent swaps that widget into the fixed-size area, so the area holds one content widget at a
 * time. The request is a coroutine that may outlive the dialog or be overtaken by a newer one, so
 * load checks a guard and a generation number before it touches the dialog again.
 */
#include "app/sale/windows_product_dialog.h"

#include <cmath>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QShowEvent>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core/receiver_guard.h"
#include "app/data/api_failure.h"
#include "app/data/catalog_cache.h"
#include "app/data/store_record.h"
#include "app/sale/image/image_tile.h"
#include "app/sale/sale_icons.h"
#include "app/ui/business_widgets.h"
#include "app/ui/shell_icons.h"

namespace {
// An upper limit for the tile width, not the width used: imagesView adds columns until the tiles
// are no wider than this.
constexpr int kTileWidth = 240;
constexpr int kTileGap = 12;
constexpr int kAreaWidth = 780;
constexpr int kAreaHeight = 460;

// The label is made without a parent; setContent hands it to the content area, which then owns it.
QLabel* centred(const QString& text, const char* name) {
  auto* label = new QLabel(text);
  label->setObjectName(QString::fromUtf8(name));
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  return label;
}

using store_record::member;
}  // namespace

WindowsProductDialog::WindowsProductDialog(BusinessApi api, Json product, bool images, QWidget* parent)
    : QDialog(parent), api_(std::move(api)), product_(std::move(product)), images_(images) {
  setObjectName(QStringLiteral("windows-product-dialog"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 16, 20, 20);
  layout->setSpacing(12);

  auto* title = new QHBoxLayout;
  const QColor ink(0x1f, 0x29, 0x37);
  auto* icon = new QLabel;
  icon->setPixmap(sale_icons::icon(images_ ? QStringLiteral("image") : QStringLiteral("bar_chart"), ink, 22).pixmap(22, 22));
  title->addWidget(icon);
  auto* text = new QLabel(QString::fromUtf8(images_ ? "Images" : "Historique des ventes") + QStringLiteral(" — ") +
                          QString::fromStdString(catalog_cache::textOf(member(product_, "name"))));
  // Plain text keeps Qt from reading a product name that contains markup as rich text.
  text->setTextFormat(Qt::PlainText);
  text->setObjectName(QStringLiteral("product-dialog-title"));
  text->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600;"));
  title->addWidget(text, 1);
  auto* close = new QToolButton;
  close->setObjectName(QStringLiteral("product-dialog-close"));
  close->setToolTip(QStringLiteral("Fermer"));
  close->setAutoRaise(true);
  close->setIcon(shell_icons::icon(QStringLiteral("close"), ink, 20));
  connect(close, &QToolButton::clicked, this, &QDialog::reject);
  title->addWidget(close);
  layout->addLayout(title);

  area_ = new QWidget;
  area_->setObjectName(QStringLiteral("product-dialog-content"));
  // The fixed size keeps the dialog from jumping when the progress bar gives way to an answer or
  // an error. imagesView also derives its tile sizes from the same width.
  area_->setFixedSize(kAreaWidth, kAreaHeight);
  areaLayout_ = new QVBoxLayout(area_);
  areaLayout_->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(area_);
}

// The dialog lives on the stack while exec runs its own event loop. It is destroyed on return,
// even if its request is still waiting, which is why load holds a guard.
void WindowsProductDialog::open(QWidget* parent, BusinessApi api, Json product, bool images) {
  WindowsProductDialog dialog(std::move(api), std::move(product), images, parent);
  dialog.exec();
}

void WindowsProductDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A dialog can be shown more than once, so the flag limits the automatic request to the first
  // time. A reload made before the first show counts too.
  if (!requested_) reload();
}

void WindowsProductDialog::reload() {
  requested_ = true;
  load();
}

// Empties the area before adding the new widget, which the layout places under area_. takeAt hands
// over the layout item, so it is deleted here, while the widget goes through deleteLater because
// the retry button inside it may still be running its click handler.
void WindowsProductDialog::setContent(QWidget* content) {
  while (QLayoutItem* item = areaLayout_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  areaLayout_->addWidget(content);
}

QCoro::Task<void> WindowsProductDialog::load() {
  // Numbers this request. If reload runs again while request 1 is waiting, generation_ becomes 2,
  // and the answer to request 1 is dropped on arrival, whichever comes back first.
  const int generation = ++generation_;
  // A failure stays on screen until the new answer replaces it.
  if (areaLayout_->count() == 0) {
    auto* busy = new QWidget;
    busy->setObjectName(QStringLiteral("product-dialog-progress"));
    auto* column = new QVBoxLayout(busy);
    auto* bar = new QProgressBar;
    // An equal minimum and maximum puts the bar in Qt's busy state, since the request reports no
    // progress.
    bar->setRange(0, 0);
    bar->setFixedWidth(160);
    column->addStretch(1);
    column->addWidget(bar, 0, Qt::AlignCenter);
    column->addStretch(1);
    setContent(busy);
  }
  auto guard = receiverGuard(this);
  // This copy lives in the coroutine frame, so the call does not depend on a member of a dialog
  // that may be closed during the wait.
  const BusinessApi api = api_;
  Json params = Json::object();
  params["product_id"] = member(product_, "id");
  const std::string action = images_ ? "sale_product_images" : "sale_product_history";
  Json reply;
  QString failure;
  bool failed = false;
  // Failures are only recorded here, so that an outdated or orphaned failure passes the same check
  // below as an answer does.
  try {
    reply = co_await api.call(action, params);
  } catch (const ApiFailure& e) {
    failed = true;
    failure = QString::fromStdString(e.message);
  } catch (const std::exception& e) {
    failed = true;
    failure = QString::fromUtf8(e.what());
  }
  // The guard must be tested first: once the dialog is gone, reading generation_ would touch freed
  // memory.
  if (!guard || guard->generation_ != generation) co_return;
  if (failed) {
    setContent(business_widgets::errorPanel(failure, [this] { reload(); }));
  } else {
    setContent(images_ ? imagesView(reply) : historyView(reply));
  }
}

// Builds a scrolling grid of square tiles. A reply whose "images" is missing, not an array or
// empty gives the centred message instead.
QWidget* WindowsProductDialog::imagesView(const Json& reply) {
  const Json list = member(reply, "images");
  if (!list.is_array() || list.empty())
    return centred(QStringLiteral("Aucune photo disponible pour ce produit."), "product-dialog-empty");
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("product-dialog-images"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget;
  auto* grid = new QGridLayout(body);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(kTileGap);
  grid->setVerticalSpacing(kTileGap);
  // Tiles at most 240 px wide: as many columns as fit the area.
  const int columns = std::max(1, static_cast<int>(std::ceil((kAreaWidth + kTileGap) / double(kTileWidth + kTileGap))));
  // With the constants above, 792 / 252 is 3.14, rounded up to 4 columns. Three gaps take 36 px
  // and 16 px stay free, so a side is (780 - 16 - 36) / 4 = 182 px. Rounding down to 3 columns
  // would give tiles of 246 px, over the limit.
  const int side = (kAreaWidth - 16 - (columns - 1) * kTileGap) / columns;
  int index = 0;
  for (const Json& image : list) {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("product-image-tile"));
    card->setStyleSheet(QStringLiteral("#product-image-tile { border: 1px solid #e2e8f0; border-radius: 10px; background: #ffffff; }"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(8, 8, 8, 8);
    auto* picture = new QLabel;
    picture->setAlignment(Qt::AlignCenter);
    // The card's margins take 8 px on both sides, so a 182 px tile leaves 166 px for the picture.
    const int inner = side - 16;
    const bool primary = member(image, "primary") == Json(true);
    // The main picture gives up 22 px of height, here 166 to 144, to make room for the note under
    // it in a card of the same size.
    const int pictureHeight = primary ? inner - 22 : inner;
    const QImage decoded = image_tile::decode(member(image, "data"));
    // One picture that cannot be decoded gets an icon in its own tile, and the rest of the grid is
    // still shown.
    if (decoded.isNull()) {
      picture->setObjectName(QStringLiteral("product-image-broken"));
      picture->setPixmap(sale_icons::icon(QStringLiteral("broken_image"), QColor(0x94, 0xa3, 0xb8), 48).pixmap(48, 48));
    } else {
      picture->setObjectName(QStringLiteral("product-image-picture"));
      picture->setPixmap(QPixmap::fromImage(decoded.scaled(inner, pictureHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    // The label keeps this size whatever the picture's proportions: a 400 x 200 picture is scaled
    // to 166 x 83 and centred in it.
    picture->setFixedSize(inner, pictureHeight);
    column->addWidget(picture);
    if (primary) {
      auto* note = new QLabel(QStringLiteral("Image principale"));
      note->setObjectName(QStringLiteral("product-image-primary"));
      note->setAlignment(Qt::AlignCenter);
      column->addWidget(note);
    }
    card->setFixedSize(side, side);
    grid->addWidget(card, index / columns, index % columns, Qt::AlignTop | Qt::AlignLeft);
    ++index;
  }
  // The empty row and column after the last tiles take up the spare space, so a few tiles stay
  // packed at the top left.
  grid->setRowStretch(grid->rowCount(), 1);
  grid->setColumnStretch(columns, 1);
  scroll->setWidget(body);
  return scroll;
}

// The measured quantity wins when it is above zero: "qtmesure" 2.5 with "quantite" 1 shows 2.5,
// while "qtmesure" 0 shows 1. In the same way a "dollar" above zero replaces "prix" and is marked
// USD. The total stays in the reply's currency even then, so one row can show two currencies.
QStringList WindowsProductDialog::historyCells(const Json& sale, const std::string& currency) {
  const Json measured = member(sale, "qtmesure");
  const Json quantity = business_api::number(measured) > 0 ? measured : member(sale, "quantite");
  const double dollar = business_api::number(member(sale, "dollar"));
  const std::string price = dollar > 0 ? business_api::amount(Json(dollar)) + " USD"
                                       : business_api::amount(member(sale, "prix")) + " " + currency;
  return {QString::fromStdString(catalog_cache::textOf(member(sale, "date"))),
          QString::fromStdString(catalog_cache::textOf(member(sale, "session"))),
          QString::fromStdString(business_api::quantity(quantity)), QString::fromStdString(price),
          QString::fromStdString(business_api::amount(member(sale, "total")) + " " + currency)};
}

QWidget* WindowsProductDialog::historyView(const Json& reply) {
  const Json sales = member(reply, "sales");
  if (!sales.is_array() || sales.empty())
    return centred(QStringLiteral("Aucune vente enregistrée pour ce produit."), "product-dialog-empty");
  const std::string currency = catalog_cache::textOf(member(reply, "currency"));
  auto* table = new QTableWidget(static_cast<int>(sales.size()), 5);
  table->setObjectName(QStringLiteral("product-dialog-history"));
  table->setHorizontalHeaderLabels({QStringLiteral("Date"), QStringLiteral("Fiche"), QStringLiteral("Quantité"),
                                    QStringLiteral("Prix"), QStringLiteral("Total")});
  table->verticalHeader()->hide();
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionMode(QAbstractItemView::NoSelection);
  table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  int row = 0;
  for (const Json& sale : sales) {
    const QStringList cells = historyCells(sale, currency);
    for (int c = 0; c < cells.size(); ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      // Columns 2 to 4 hold the quantity, price and total; right alignment lines up their digits.
      if (c >= 2) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      table->setItem(row, c, item);
    }
    ++row;
  }
  // Must follow the filling loop, because the widths are measured from the cells. The last column
  // then stretches over what is left.
  table->resizeColumnsToContents();
  table->horizontalHeader()->setStretchLastSection(true);
  return table;
}
