/*
 * Builds a page with a title, a muted note and a back button that starts hidden. Whenever the page
 * is shown it asks the enclosing PageNavigator for its place there and shows the button only above
 * the first page; a click asks the same navigator to pop.
 */
#include "app/shell/placeholder_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/page_navigator.h"
#include "app/ui/shell_icons.h"
#include "app/ui/shell_palette.h"
#include "app/ui/windows_desktop_style.h"

namespace {
QLabel* titleLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName("page-title");
  QFont font = label->font();
  font.setPixelSize(22);
  font.setBold(true);
  label->setFont(font);
  return label;
}
// Says plainly why the page is empty.
QLabel* notYetLabel(QWidget* parent) {
  auto* label = new QLabel(placeholder_page::kNotYetAvailable, parent);
  label->setObjectName("placeholder-note");
  label->setWordWrap(true);
  windows_desktop_style::setTextRole(label, windows_desktop_style::TextRole::Muted);
  return label;
}
}  // namespace

PlaceholderPage::PlaceholderPage(QString title, QWidget* parent) : QWidget(parent), title_(std::move(title)) {
  setObjectName("placeholder-page");
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 20);
  auto* row = new QHBoxLayout;
  back_ = new QToolButton(this);
  back_->setObjectName("page-back");
  back_->setText("Retour");
  back_->setToolTip("Retour");
  back_->setIcon(shell_icons::icon("arrow_back", shell_palette::onSurface(this), 18));
  back_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  back_->setAutoRaise(true);
  // Stays hidden until showEvent has looked up the page's place, since a page under construction
  // is not in a navigator's list yet.
  back_->hide();
  connect(back_, &QToolButton::clicked, this, [this]() {
    if (auto* navigator = PageNavigator::of(this)) navigator->maybePop();
  });
  row->addWidget(back_);
  row->addWidget(titleLabel(title_, this), 1);
  column->addLayout(row);
  column->addWidget(notYetLabel(this));
  column->addStretch(1);
}

void PlaceholderPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  auto* navigator = PageNavigator::of(this);
  // indexOf gives 0 for the bottom page and -1 for one that is not in the list, so both hide the
  // button; a page at index 1 shows it.
  back_->setVisible(navigator && navigator->pages().indexOf(this) > 0);
}
