/*
 * Lays one widget over the whole area and floats a column of five round buttons above its lower
 * right corner. The constructor takes the content as a child and builds the buttons once;
 * setCallbacks later fills in what they do. Whether a button is enabled, and what its tooltip
 * says, follows only from whether its callback is set. No layout holds the content or the column,
 * so each resize places both by hand.
 */
#include "app/sale/classic/windows_sale_actions.h"

#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/sale/sale_icons.h"
#include "app/ui/shell_palette.h"

namespace {

constexpr int kButton = 44;
constexpr int kGap = 7;
constexpr int kRight = 10;
constexpr int kBottom = 22;

}  // namespace

WindowsSaleActions::WindowsSaleActions(QWidget* content, QWidget* parent) : QWidget(parent), content_(content) {
  setObjectName("saleActions");
  content_->setParent(this);
  column_ = new QWidget(this);
  column_->setObjectName("saleActionsColumn");
  auto* layout = new QVBoxLayout(column_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kGap);
  const struct {
    const char* name;
    const char* label;
    const char* icon;
    const char* fill;
  } kinds[] = {{"saleActionPrint", "Imprimer", "printer", "#0D2E5C"},
               {"saleActionDetails", "Détails", "info", "#087FBD"},
               {"saleActionProforma", "Proforma", "description", "#5C6BC0"},
               {"saleActionEdit", "Modifier", "edit", "#78909C"},
               {"saleActionWhatsApp", "WhatsApp", "message", "#25A244"}};
  for (int i = 0; i < 5; ++i) {
    auto* b = new QToolButton(column_);
    b->setObjectName(kinds[i].name);
    b->setFixedSize(kButton, kButton);
    b->setIconSize(QSize(18, 18));
    b->setIcon(sale_icons::icon(kinds[i].icon, Qt::white, 18));
    b->setStyleSheet(QStringLiteral("QToolButton { background-color: %1; border: none; border-radius: %2px; }"
                                    "QToolButton:disabled { background-color: rgba(120,130,140,0.55); }")
                         .arg(kinds[i].fill)
                         .arg(kButton / 2));
    actions_[i].button = b;
    actions_[i].label = QString::fromUtf8(kinds[i].label);
    // The slot is read by index at the click, so new callbacks need no new connection. The call
    // runs on a copy: a callback that leads back to setCallbacks does not destroy the function
    // being run.
    connect(b, &QToolButton::clicked, this, [this, i] {
      if (auto callback = actions_[i].callback) callback();
    });
    layout->addWidget(b);
  }
  render();
}

void WindowsSaleActions::setCallbacks(std::function<void()> onPrint, std::function<void()> onDetails,
                                      std::function<void()> onProforma) {
  // Slots 3 and 4 are not filled here, so their buttons stay disabled.
  actions_[0].callback = std::move(onPrint);
  actions_[1].callback = std::move(onDetails);
  actions_[2].callback = std::move(onProforma);
  render();
}

void WindowsSaleActions::render() {
  for (Action& a : actions_) {
    a.button->setEnabled(static_cast<bool>(a.callback));
    a.button->setToolTip(a.callback ? a.label : a.label + QStringLiteral(" — indisponible pour cette fiche"));
  }
}

void WindowsSaleActions::place() {
  content_->setGeometry(rect());
  // The column is 44 px wide and 5 × 44 + 4 × 7 = 248 px high. In an area of 800 by 600 it lands
  // at x = 800 - 10 - 44 = 746 and y = 600 - 22 - 248 = 330.
  const QSize size = column_->sizeHint();
  column_->setGeometry(width() - kRight - size.width(), height() - kBottom - size.height(), size.width(),
                       size.height());
  column_->raise();
}

void WindowsSaleActions::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}
