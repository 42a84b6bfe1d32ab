#include "app/sale/classic/windows_sale_search_options.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "app/sale/sale_icons.h"
#include "app/ui/business_widgets.h"
#include "app/ui/shell_palette.h"
#include "app/ui/windows_desktop_style.h"

namespace {

constexpr int kOneRowWidth = 330;

QPushButton* optionButton(QWidget* parent, const char* name, const QString& label, bool small) {
  auto* b = new QPushButton(label, parent);
  b->setObjectName(name);
  b->setProperty("label", label);
  b->setMinimumWidth(40);
  b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  if (small) b->setStyleSheet(QStringLiteral("QPushButton { font-size: 12px; }"));
  return b;
}

// The label on one line, cut with an ellipsis when the button is narrow.
void elide(QPushButton* b) {
  const QString label = b->property("label").toString();
  const int room = b->width() - b->iconSize().width() - 28;
  b->setText(room > 0 ? b->fontMetrics().elidedText(label, Qt::ElideRight, room) : label);
}

}  // namespace

WindowsSaleSearchOptions::WindowsSaleSearchOptions(QLineEdit* name, QLineEdit* code, QLineEdit* category,
                                                   QWidget* parent)
    : QWidget(parent) {
  setObjectName("saleSearchOptions");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 8, 0, 4);
  column->setSpacing(8);
  auto* heading = new QLabel(QStringLiteral("Rechercher un article"), this);
  heading->setObjectName("saleSearchOptionsHeading");
  heading->setStyleSheet(QStringLiteral("QLabel#saleSearchOptionsHeading { font-size: 18px; font-weight: 700; }"));
  auto* help = new QLabel(QStringLiteral("Choisissez une méthode, puis sélectionnez la pièce à vendre."), this);
  help->setWordWrap(true);
  windows_desktop_style::setTextRole(help, windows_desktop_style::TextRole::Muted);
  column->addWidget(heading);
  column->addWidget(help);

  methods_ = new QGridLayout;
  methods_->setHorizontalSpacing(6);
  methods_->setVerticalSpacing(6);
  simple_ = optionButton(this, "saleSearchSimple", QStringLiteral("Simple"), false);
  advanced_ = optionButton(this, "saleSearchAdvanced", QStringLiteral("Avancée"), false);
  scanner_ = optionButton(this, "saleSearchScanner", QStringLiteral("Scanner"), false);
  column->addLayout(methods_);
  placeMethods();

  auto* toggles = new QHBoxLayout;
  toggles->setSpacing(6);
  categories_ = optionButton(this, "saleSearchCategories", QStringLiteral("Inclure les catégories"), true);
  quick_ = optionButton(this, "saleQuickSearch", QStringLiteral("Recherche rapide"), true);
  toggles->addWidget(categories_);
  toggles->addWidget(quick_);
  column->addLayout(toggles);

  fields_ = new QWidget(this);
  fields_->setObjectName("saleSearchFields");
  auto* fieldColumn = new QVBoxLayout(fields_);
  fieldColumn->setContentsMargins(0, 4, 0, 0);
  fieldColumn->setSpacing(0);
  const std::pair<QLineEdit*, QString> fields[] = {{name, QStringLiteral("Nom du produit")},
                                                   {code, QStringLiteral("Code / référence")},
                                                   {category, QStringLiteral("Catégorie")}};
  for (const auto& [edit, label] : fields) {
    fieldColumn->addWidget(business_widgets::businessField(edit, label));
    connect(edit, &QLineEdit::textChanged, this, [this] {
      if (onSearch) onSearch();
    });
  }
  column->addWidget(fields_);

  connect(simple_, &QPushButton::clicked, this, [this] {
    if (onMode) onMode(QStringLiteral("simple"));
  });
  connect(advanced_, &QPushButton::clicked, this, [this] {
    if (onMode) onMode(QStringLiteral("advanced"));
  });
  connect(scanner_, &QPushButton::clicked, this, [this] {
    if (onScanner) onScanner();
  });
  connect(categories_, &QPushButton::clicked, this, [this] {
    if (onCategories) onCategories(!includeCategories_);
  });
  connect(quick_, &QPushButton::clicked, this, [this] {
    if (onQuickSearch) onQuickSearch();
  });
  render();
}

void WindowsSaleSearchOptions::setMode(const QString& mode) {
  mode_ = mode;
  render();
}

void WindowsSaleSearchOptions::setIncludeCategories(bool include) {
  includeCategories_ = include;
  render();
}

void WindowsSaleSearchOptions::placeMethods() {
  methods_->removeWidget(simple_);
  methods_->removeWidget(advanced_);
  methods_->removeWidget(scanner_);
  methods_->addWidget(simple_, 0, 0);
  methods_->addWidget(advanced_, 0, 1);
  if (wide_) {
    methods_->addWidget(scanner_, 0, 2);
  } else {
    methods_->addWidget(scanner_, 1, 0);
  }
  for (int c = 0; c < 3; ++c) methods_->setColumnStretch(c, wide_ || c < 2 ? 1 : 0);
}

void WindowsSaleSearchOptions::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const bool wide = event->size().width() >= kOneRowWidth;
  if (wide != wide_) {
    wide_ = wide;
    placeMethods();
  }
  for (QPushButton* b : {simple_, advanced_, scanner_, categories_, quick_}) elide(b);
}

void WindowsSaleSearchOptions::render() {
  const QColor blue = shell_palette::primary(this);
  const QColor onBlue = shell_palette::dark(this) ? QColor(0x00, 0x1E, 0x33) : QColor(Qt::white);
  if (renderedCategories_ == int(includeCategories_) && renderedMode_ == mode_ && renderedInk_ == blue.rgba() &&
      renderedOnInk_ == onBlue.rgba())
    return;
  const bool inked = renderedInk_ == blue.rgba() && renderedOnInk_ == onBlue.rgba();
  renderedMode_ = mode_;
  renderedCategories_ = int(includeCategories_);
  renderedInk_ = blue.rgba();
  renderedOnInk_ = onBlue.rgba();
  auto paint = [&](QPushButton* b, bool selected, const char* icon) {
    // Only a button whose choice changed is styled again.
    const QVariant shown = b->property("selected");
    if (inked && shown.isValid() && shown.toBool() == selected) return;
    b->setProperty("selected", selected);
    windows_desktop_style::setButtonKind(
        b, selected ? windows_desktop_style::ButtonKind::Filled : windows_desktop_style::ButtonKind::Outlined);
    b->setIcon(sale_icons::icon(icon, selected ? onBlue : blue, 16));
    windows_desktop_style::repolish(b);
  };
  paint(simple_, mode_ == "simple", "search");
  paint(advanced_, mode_ == "advanced", "tune");
  paint(scanner_, mode_ == "scanner", "scanner");
  paint(categories_, includeCategories_, "label");
  paint(quick_, false, "bolt");
  fields_->setVisible(mode_ == "advanced");
}
