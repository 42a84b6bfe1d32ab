/*
 * Builds the stock movement form and ties its fields to a StockMovementPageState, which holds the
 * values and does the saving. Typing and choosing write straight into the state without a redraw;
 * the state's changed signal runs render, which updates only the locks, the error and the save
 * button. The window closes through the state's close callback after a recorded movement, or
 * through the back button with no value.
 */
#include "app/stock/stock_movement_page.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/stock/stock_window.h"
#include "app/ui/business_widgets.h"
#include "app/ui/modal_frame.h"
#include "app/ui/windows_desktop_style.h"

StockMovementPage::StockMovementPage(BusinessApi api, Json product, QString kind, QWidget* parent) : QWidget(parent) {
  setObjectName("stockMovementPage");
  state_ = new StockMovementPageState(std::move(api), std::move(product), std::move(kind), this);
  // The callback holds a guarded pointer because a save ends later, when the page may already be
  // gone; the pointer then reads null and nothing is closed.
  QPointer<StockMovementPage> self(this);
  state_->close = [self](Json value) {
    if (self) stock_window::closeWith(self, std::move(value));
  };
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  auto* back = new QToolButton;
  back->setObjectName("stockMovementBack");
  back->setText(QStringLiteral("←"));
  back->setToolTip(QStringLiteral("Retour"));
  // Leaving is refused while a save runs. Otherwise the window closes with nullopt, which the
  // stock page takes as no change.
  connect(back, &QToolButton::clicked, this, [this] {
    if (!state_->busy) stock_window::closeWith(this, std::nullopt);
  });
  QFrame* bar = business_widgets::businessBar(QStringLiteral("Mouvement de stock"));
  // The button goes in front of the title when the bar has a horizontal layout. If not, the bar
  // still becomes its parent, so it has an owner that deletes it.
  if (auto* row = qobject_cast<QHBoxLayout*>(bar->layout())) row->insertWidget(0, back);
  else back->setParent(bar);
  root->addWidget(bar);
  auto* column = new QVBoxLayout;
  column->setContentsMargins(24, 16, 24, 16);
  column->setSpacing(8);
  root->addLayout(column, 1);
  auto* name = new QLabel(state_->productName());
  name->setObjectName("stockMovementProduct");
  name->setStyleSheet("font-weight: 700; font-size: 16px;");
  column->addWidget(name);
  auto* stock = new QLabel(state_->stockLine());
  stock->setObjectName("stockMovementStock");
  column->addWidget(stock);
  auto* kindLabel = new QLabel(QStringLiteral("Opération"));
  windows_desktop_style::setTextRole(kindLabel, windows_desktop_style::TextRole::Muted);
  column->addWidget(kindLabel);
  kind_ = new QComboBox;
  kind_->setObjectName("stockMovementKind");
  for (const auto& [value, label] : StockMovementPageState::kinds()) kind_->addItem(label, value);
  // findData gives the row of the state's kind, 1 for "out"; the -1 of a kind not found becomes
  // row 0.
  kind_->setCurrentIndex(std::max(0, kind_->findData(state_->kind)));
  connect(kind_, &QComboBox::activated, this, [this](int i) { state_->kind = kind_->itemData(i).toString(); });
  column->addWidget(kind_);
  quantity_ = new QLineEdit;
  quantity_->setObjectName("stockMovementQuantity");
  // The text is stored as typed and checked only in save, so a half-typed number raises no error.
  connect(quantity_, &QLineEdit::textEdited, this, [this](const QString& t) { state_->quantity = t; });
  business_widgets::FieldOptions numeric;
  numeric.numeric = true;
  column->addWidget(business_widgets::businessField(quantity_, QStringLiteral("Quantité en unités de base"), numeric));
  reason_ = new QLineEdit;
  reason_->setObjectName("stockMovementReason");
  connect(reason_, &QLineEdit::textEdited, this, [this](const QString& t) { state_->reason = t; });
  column->addWidget(business_widgets::businessField(reason_, QStringLiteral("Motif / provenance")));
  error_ = new QLabel;
  error_->setObjectName("stockMovementError");
  error_->setWordWrap(true);
  error_->setStyleSheet("color: " + modal_frame::errorCss() + ";");
  column->addWidget(error_);
  column->addStretch(1);
  save_ = new QPushButton;
  save_->setObjectName("stockMovementSave");
  windows_desktop_style::setButtonKind(save_, windows_desktop_style::ButtonKind::Filled);
  // A QCoro task starts at once and runs on when the returned object is dropped; the outcome comes
  // back through changed and close.
  connect(save_, &QPushButton::clicked, this, [this] { state_->save(); });
  column->addWidget(save_);
  connect(state_, &StockMovementPageState::changed, this, &StockMovementPage::render);
  render();
}

void StockMovementPage::render() {
  const StockMovementPageState& s = *state_;
  // The fields follow locked(), not busy: after a failure that keeps the request they stay frozen,
  // because a retry sends the stored request and would ignore edits. The save button follows busy
  // alone, so that retry remains possible.
  kind_->setEnabled(!s.locked());
  quantity_->setEnabled(!s.locked());
  reason_->setEnabled(!s.locked());
  error_->setVisible(s.error.has_value());
  error_->setText(s.error.value_or(QString()));
  save_->setText(s.mainButton());
  save_->setEnabled(!s.busy);
}
