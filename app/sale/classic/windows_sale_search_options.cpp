/*
 * Builds the search panel and passes each click or text change on through a callback instead of
 * acting on it. The choice it shows changes only through setMode and setIncludeCategories, which
 * both end in render; that repaints the buttons and shows or hides the three fields. Two grids
 * hold the buttons, and arrange moves them between one row and two as the width, font or style
 * changes. The chips keep their whole label apart from the text on show, so that both they and
 * arrange can measure it even while it is cut.
 */
#include "app/sale/classic/windows_sale_search_options.h"

#include <algorithm>

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include "app/sale/sale_icons.h"
#include "app/ui/business_widgets.h"
#include "app/ui/shell_palette.h"
#include "app/ui/windows_desktop_style.h"

namespace {

constexpr int kOneRowWidth = 330;

// An option button whose label is cut with an ellipsis only when the button is
// too narrow for the whole of it, at each change of its width or look.
class OptionChip : public QPushButton {
 public:
  OptionChip(const QString& label, QWidget* parent) : QPushButton(label, parent) {}

  // The width the style asks for to show the whole label beside the icon,
  // reckoned as the button's own size hint is, whatever text it shows now.
  int wholeWidth() {
    // The style sheet's font and padding count only once the widget is polished; measured earlier,
    // the width could come out wrong.
    ensurePolished();
    QStyleOptionButton option;
    initStyleOption(&option);
    int w = 0, h = 0;
    if (!icon().isNull()) {
      w = option.iconSize.width() + 4;
      h = option.iconSize.height();
    }
    // Measures label() and not text(): the text may already be cut, and a chip measured by its cut
    // text would never go back to the whole label when it gets room again.
    const QSize text = fontMetrics().size(Qt::TextShowMnemonic, label());
    w += text.width();
    h = std::max(h, text.height());
    option.rect.setSize(QSize(w, h));
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, QSize(w, h), this).width();
  }
  // Set by optionButton as a dynamic property; a chip made without it would measure and show an
  // empty label.
  QString label() const { return property("label").toString(); }

  void fit() {
    const QString label = this->label();
    if (width() >= wholeWidth()) {
      if (text() != label) setText(label);
      return;
    }
    // The 28 px are set aside for the icon gap and the padding. With an icon size of 16, a chip
    // 100 px wide leaves 100 - 16 - 28 = 56 px for the text. When nothing is left, the whole label
    // is set and the button clips it.
    const int room = width() - iconSize().width() - 28;
    setText(room > 0 ? fontMetrics().elidedText(label, Qt::ElideRight, room) : label);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QPushButton::resizeEvent(event);
    fit();
  }
  void changeEvent(QEvent* event) override {
    QPushButton::changeEvent(event);
    // A new font or style changes the width the label needs without any resize, so the cut is
    // worked out again here.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fit();
  }
};

OptionChip* optionButton(QWidget* parent, const char* name, const QString& label, bool small) {
  auto* b = new OptionChip(label, parent);
  b->setObjectName(name);
  b->setProperty("label", label);
  b->setMinimumWidth(40);
  // With the Ignored policy the layout shares out the width without asking for the text's size, so
  // a label cut or restored by fit does not shift the columns. The 40 px minimum still holds.
  b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  if (small) b->setStyleSheet(QStringLiteral("QPushButton { font-size: 12px; }"));
  return b;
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
  // wide_ starts true, so the buttons begin on one row until the first resize calls arrange. The
  // toggles below start the same way.
  placeMethods();

  toggles_ = new QGridLayout;
  toggles_->setHorizontalSpacing(6);
  toggles_->setVerticalSpacing(6);
  categories_ = optionButton(this, "saleSearchCategories", QStringLiteral("Inclure les catégories"), true);
  quick_ = optionButton(this, "saleQuickSearch", QStringLiteral("Recherche rapide"), true);
  column->addLayout(toggles_);
  placeToggles();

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
    // textChanged also fires when code sets the text, so filling or clearing a field from outside
    // calls onSearch as well.
    connect(edit, &QLineEdit::textChanged, this, [this] {
      if (onSearch) onSearch();
    });
  }
  column->addWidget(fields_);

  // The callbacks are public members set after construction, so each is tested at the click. The
  // click does not touch mode_: the button looks selected only once setMode is called.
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
    // Passes the value wished for, the opposite of the present one; includeCategories_ itself
    // waits for setIncludeCategories.
    if (onCategories) onCategories(!includeCategories_);
  });
  connect(quick_, &QPushButton::clicked, this, [this] {
    if (onQuickSearch) onQuickSearch();
  });
  render();
}

void WindowsSaleSearchOptions::setMode(const QString& mode) {
  // "advanced" is the only mode that shows the fields. A mode other than the three known names
  // leaves all three method buttons outlined.
  mode_ = mode;
  render();
}

void WindowsSaleSearchOptions::setIncludeCategories(bool include) {
  includeCategories_ = include;
  render();
}

void WindowsSaleSearchOptions::placeMethods() {
  // Taking a widget out of a layout neither deletes nor hides it, so the same buttons are simply
  // put back in other cells.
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
  // A grid column keeps its stretch even when empty. On two rows the third column is set back to
  // 0, so the first two share the whole width.
  for (int c = 0; c < 3; ++c) methods_->setColumnStretch(c, wide_ || c < 2 ? 1 : 0);
}

// Side by side in halves when both whole labels fit, else one above the other
// across the panel: the panel is narrow and the labels are long.
void WindowsSaleSearchOptions::placeToggles() {
  toggles_->removeWidget(categories_);
  toggles_->removeWidget(quick_);
  if (togglesOneRow_) {
    toggles_->addWidget(categories_, 0, 0);
    toggles_->addWidget(quick_, 0, 1);
  } else {
    toggles_->addWidget(categories_, 0, 0, 1, 2);
    toggles_->addWidget(quick_, 1, 0, 1, 2);
  }
  for (int c = 0; c < 2; ++c) toggles_->setColumnStretch(c, 1);
}

void WindowsSaleSearchOptions::arrange(int width) {
  const bool wide = width >= kOneRowWidth;
  if (wide != wide_) {
    wide_ = wide;
    placeMethods();
  }
  // At a width of 320 the scanner button drops to a second row, as 320 is under 330, and each half
  // is (320 - 6) / 2 = 157 px. The toggles then share a row only if the wider of them needs at
  // most 157 px. The grids are touched only when an answer differs from the last one.
  const int half = (width - toggles_->horizontalSpacing()) / 2;
  // The casts hold because optionButton makes both buttons, and it makes nothing but OptionChip.
  const bool oneRow = half >= std::max(static_cast<OptionChip*>(categories_)->wholeWidth(),
                                       static_cast<OptionChip*>(quick_)->wholeWidth());
  if (oneRow != togglesOneRow_) {
    togglesOneRow_ = oneRow;
    placeToggles();
  }
}

void WindowsSaleSearchOptions::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrange(event->size().width());
}

void WindowsSaleSearchOptions::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Another look or font may need another arrangement; the chips take theirs first.
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
    QMetaObject::invokeMethod(this, [this] { arrange(width()); }, Qt::QueuedConnection);
}

void WindowsSaleSearchOptions::render() {
  const QColor blue = shell_palette::primary(this);
  const QColor onBlue = shell_palette::dark(this) ? QColor(0x00, 0x1E, 0x33) : QColor(Qt::white);
  // renderedCategories_ starts at -1, which neither 0 nor 1 equals, so the first call always
  // paints.
  if (renderedCategories_ == int(includeCategories_) && renderedMode_ == mode_ && renderedInk_ == blue.rgba() &&
      renderedOnInk_ == onBlue.rgba())
    return;
  // Must be worked out before the rendered colours are overwritten below. When a colour has
  // changed it is false, and every button is painted again, since its icon was drawn in the old
  // colour.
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
  // Quick search is an action and not a choice, so it is never shown as selected.
  paint(quick_, false, "bolt");
  fields_->setVisible(mode_ == "advanced");
  // A chip filled or outlined anew may need a few pixels more or less; a
  // hidden panel is arranged when its size comes, as it is shown.
  if (isVisible()) arrange(width());
}
