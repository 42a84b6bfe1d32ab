/*
 * Builds the image layout's small parts: the balance line, framed panels, title bars and buttons.
 * For the balance, imageCurrency cleans the currency text, imageBalanceText joins it to the
 * rounded amount and imageBalance shows both in a row. The widget builders return objects without
 * a parent, so the caller holds them until a layout or parent takes them. Of these parts, only the
 * panel restyles itself when the palette changes.
 */
#include "app/sale/image/sale_page_image_helpers.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QFrame>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/data/business_api.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/windows_theme_controller.h"

namespace sale_page {

namespace {
// The ampersand goes first, so an entity escaped twice is resolved within a single call.
QString decodeEntities(QString text) {
  text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
  text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
  text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
  text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
  text.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
  text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
  return text;
}

QString withoutTags(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'<') {
      // An opening bracket with no closing one after it is ordinary text and is kept; otherwise
      // everything up to the closing bracket is dropped.
      const qsizetype close = text.indexOf(u'>', i + 1);
      if (close >= 0) {
        i = close;
        continue;
      }
    }
    out.append(text[i]);
  }
  return out;
}

// The three strokes of length .01 show as round bullets, thanks to their round caps and greater
// width.
const char* kListSvg =
    R"(<g fill="none" stroke="CUR" stroke-width="1.8" stroke-linecap="round"><path d="M9 6.5h11M9 12h11M9 17.5h11"/><path d="M4.5 6.5h.01M4.5 12h.01M4.5 17.5h.01" stroke-width="2.6"/></g>)";
}  // namespace

std::string imageCurrency(const std::optional<std::string>& currency) {
  QString text = QString::fromStdString(currency.value_or("GDES"));
  // Decoding comes before the tags are removed, so that tags which arrive escaped are removed too.
  // The second call resolves one more level of escaping.
  text = decodeEntities(decodeEntities(text));
  text = withoutTags(text).trimmed();
  // A text that held nothing but tags or spaces gets the same default as an absent currency.
  return text.isEmpty() ? std::string("GDES") : text.toStdString();
}

BalanceText imageBalanceText(const std::string& currency, double value) {
  const double cents = std::round(value * 100.0) / 100.0;  // std::round: halves away from zero
  BalanceText out;
  // The sign is read after rounding: 0.004 becomes 0 and reads "Balance", 0.006 becomes 0.01 and
  // reads "Monnaie". The figure itself carries no sign, so -12.5 is shown as 12.5 under "Balance".
  out.label = cents > 0 ? QStringLiteral("Monnaie") : QStringLiteral("Balance");
  out.figure = QString::fromStdString(business_api::amount(Json(std::fabs(cents))) + " " + imageCurrency(currency));
  return out;
}

QWidget* imageBalance(const std::string& currency, double value, bool compact) {
  const BalanceText text = imageBalanceText(currency, value);
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("image-balance"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel(text.label);
  label->setObjectName(QStringLiteral("image-balance-label"));
  auto* figure = new QLabel(text.figure);
  figure->setObjectName(QStringLiteral("image-balance-figure"));
  figure->setStyleSheet(QStringLiteral("font-weight: 700; font-size: %1px;").arg(compact ? 17 : 20));
  figure->setWordWrap(false);
  layout->addWidget(label);
  layout->addStretch(1);
  layout->addWidget(figure);
  return row;
}

namespace {

// The panels outlive a change of appearance: they take the new colours then,
// or a dark page would keep white panels under its light titles.
class ImagePanel : public QFrame {
 public:
  ImagePanel() { restyle(); }

 protected:
  void changeEvent(QEvent* event) override {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) restyle();
  }

 private:
  void restyle() {
    const auto& scheme = WindowsThemeController::instance().theme().scheme;
    const QString border = scheme.dark ? scheme.outlineVariant.name() : QStringLiteral("#dbe3ee");
    // The selector names image-panel, the object name given in imagePanel, so the border and
    // background do not spread to the widgets inside. Renaming one without the other loses the
    // frame.
    const QString css = QStringLiteral("#image-panel { background: %1; border: 1px solid %2; border-radius: 12px; }")
                            .arg(desktop_ui::desktopSurface(this).name(), border);
    // Setting a style sheet can itself raise a palette change and lead back here; the comparison
    // ends that round and spares a needless restyle.
    if (css != styleSheet()) setStyleSheet(css);
  }
};

}  // namespace

QFrame* imagePanel(QWidget* child) {
  auto* panel = new ImagePanel;
  panel->setObjectName(QStringLiteral("image-panel"));
  auto* layout = new QVBoxLayout(panel);
  // One pixel on each side keeps the child from covering the border.
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);
  if (child) layout->addWidget(child);
  return panel;
}

QWidget* imageTitle(const QString& title, QWidget* trailing) {
  auto* bar = new QFrame;
  bar->setObjectName(QStringLiteral("image-title"));
  bar->setFixedHeight(38);
  bar->setStyleSheet(QStringLiteral("#image-title { border: none; border-bottom: 1px solid #e2e8f0; background: transparent; }"));
  auto* layout = new QHBoxLayout(bar);
  layout->setContentsMargins(12, 0, 8, 0);
  auto* text = new QLabel(title);
  text->setObjectName(QStringLiteral("image-title-text"));
  QFont font = text->font();
  font.setPointSize(16);
  font.setWeight(QFont::DemiBold);
  text->setFont(font);
  // The stretch gives the title all spare width, which holds the trailing widget at the right
  // edge.
  layout->addWidget(text, 1);
  if (trailing) layout->addWidget(trailing);
  return bar;
}

QPushButton* imageGlassAction(const QString& text, std::function<void()> action, int variant) {
  static const char* tints[][3] = {{"#d97706", "#fffbeb", "#fde68a"}, {"#dc2626", "#fef2f2", "#fecaca"},
                                   {"#2563eb", "#eff6ff", "#bfdbfe"}};
  // Each row holds the text and border colour, then the gradient's top and bottom. A variant out
  // of range takes the nearest row: -1 gives the first, 7 the last.
  const auto& t = tints[std::clamp(variant, 0, 2)];
  auto* button = new QPushButton(text);
  button->setObjectName(QStringLiteral("image-glass-action"));
  button->setMinimumSize(110, 44);
  button->setFixedHeight(44);
  // An empty action leaves the button visible but disabled. This must be read before the action is
  // moved into the connection below.
  button->setEnabled(static_cast<bool>(action));
  button->setStyleSheet(QStringLiteral(
      "QPushButton { color: %1; border: 1px solid %1; border-radius: 10px; font-size: 14pt; font-weight: 600;"
      " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %2, stop:1 %3); padding: 0 14px; }"
      "QPushButton:pressed { background: #dbeafe; }"
      "QPushButton:focus { outline: none; border: 2px solid #2563eb; }"
      "QPushButton:disabled { color: #94a3b8; border-color: #cbd5e1;"
      " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f8fafc, stop:1 #e2e8f0); }")
                            .arg(QString::fromUtf8(t[0]), QString::fromUtf8(t[1]), QString::fromUtf8(t[2])));
  // The connection owns the action and has the button as its context, so both end together;
  // whatever the action captures by reference must live at least as long.
  if (action) QObject::connect(button, &QPushButton::clicked, button, [action = std::move(action)] { action(); });
  return button;
}

QToolButton* imageHistoryButton(std::function<void()> action) {
  auto* button = new QToolButton;
  button->setObjectName(QStringLiteral("image-history-button"));
  button->setFixedSize(32, 32);
  button->setToolTip(QStringLiteral("Liste des fiches"));
  button->setIcon(desktop_ui::svgBodyIcon(QString::fromUtf8(kListSvg), QColor(0x33, 0x41, 0x55), 20));
  button->setAutoRaise(true);
  QObject::connect(button, &QToolButton::clicked, button, [action = std::move(action)] {
    // Unlike imageGlassAction, this button stays enabled without an action, so the click itself
    // has to check; calling an empty std::function would throw.
    if (action) action();
  });
  return button;
}

}  // namespace sale_page
