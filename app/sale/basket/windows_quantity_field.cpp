/*
 * Builds a quantity editor whose owner holds the real value: typing and the arrows only report
 * through the callback. The number that stepping starts from changes when the owner answers with
 * setValue or reset. Each path ends in refresh, which derives the enabled states, tooltip and red
 * border from the stored fields.
 */
#include "app/sale/basket/windows_quantity_field.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/sale/sale_rules.h"

WindowsQuantityField::WindowsQuantityField(double value, double minimum, bool enabled,
                                           std::function<void(std::optional<double>)> onChanged, QWidget* parent)
    : QWidget(parent), value_(value), minimum_(minimum), enabled_(enabled), onChanged_(std::move(onChanged)) {
  setObjectName("quantityField");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  edit_ = new QLineEdit(format(value), this);
  edit_->setObjectName("quantityEdit");
  edit_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  row->addWidget(edit_, 1);
  auto* steppers = new QVBoxLayout;
  steppers->setSpacing(0);
  up_ = new QToolButton(this);
  up_->setObjectName("quantityUp");
  up_->setArrowType(Qt::UpArrow);
  up_->setToolTip("Augmenter");
  up_->setFixedSize(18, 14);
  down_ = new QToolButton(this);
  down_->setObjectName("quantityDown");
  down_->setArrowType(Qt::DownArrow);
  down_->setToolTip("Diminuer");
  down_->setFixedSize(18, 14);
  steppers->addWidget(up_);
  steppers->addWidget(down_);
  row->addLayout(steppers);
  connect(edit_, &QLineEdit::textEdited, this, &WindowsQuantityField::typed);
  connect(up_, &QToolButton::clicked, this, [this]() { step(1); });
  connect(down_, &QToolButton::clicked, this, [this]() { step(-1); });
  refresh();
}

QString WindowsQuantityField::format(double value) { return QString::fromStdString(sale_page::wholeOrShortest(value)); }

// textEdited fires for user input only, so setText elsewhere does not come back here. Refused text
// is reported as an empty optional and value_ keeps the last number given.
void WindowsQuantityField::typed(const QString& text) {
  std::optional<double> q = sale_page::quantity_field::accept(text, minimum_);
  invalid_ = !q;
  refresh();
  if (onChanged_) onChanged_(q);
}

void WindowsQuantityField::step(int by) {
  const double a = value_ + by;
  if (a > sale_page::quantity_field::kMaximum || a < minimum_) return;
  edit_->setText(format(a));
  invalid_ = false;
  refresh();
  if (onChanged_) onChanged_(a);
}

void WindowsQuantityField::setValue(double value) {
  if (value == value_) return;
  value_ = value;
  // While the user is typing, the text and its refusal mark stay; only the base for the next step
  // moves.
  if (!edit_->hasFocus()) {
    edit_->setText(format(value));
    invalid_ = false;
  }
  refresh();
}

void WindowsQuantityField::reset(double value) {
  value_ = value;
  edit_->setText(format(value));
  invalid_ = false;
  refresh();
}

void WindowsQuantityField::setFieldEnabled(bool enabled) {
  enabled_ = enabled;
  refresh();
}

void WindowsQuantityField::refresh() {
  edit_->setEnabled(enabled_);
  up_->setEnabled(enabled_);
  // Stepping down is offered only above 1, even when the minimum is a smaller fraction.
  down_->setEnabled(enabled_ && value_ > 1);
  setToolTip(sale_page::quantity_field::tooltip(!invalid_, minimum_));
  // A new style sheet polishes the field again: only when its state changes.
  if (invalid_ != styledInvalid_) {
    styledInvalid_ = invalid_;
    edit_->setStyleSheet(invalid_ ? "QLineEdit { border: 1px solid #d32f2f; }" : QString());
  }
}
