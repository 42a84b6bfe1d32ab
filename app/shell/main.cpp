#include "app/shell/main.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "app/data/cache_handoffs.h"
#include "app/data/local_network/local_shop_routing.h"
#include "app/shell/windows_login_view.h"
#include "app/ui/windows_theme_controller.h"
#include "app/shell/workspace_flow.h"
#include "app/shell/workspace_sync.h"

TavrinoShopApp::TavrinoShopApp(QWidget* parent) : QWidget(parent) {
  setObjectName("appRoot");
  setWindowTitle(QStringLiteral("TavrinoShop"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  home_ = new WorkspaceFlow(this);
  layout->addWidget(home_);
}

namespace {
// One line of text that asks for its whole width and, when given less, shows
// what fits followed by "…".
class ElidedName : public QLabel {
 public:
  ElidedName(QString text, QWidget* parent) : QLabel(parent), full_(std::move(text)) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setText(full_);
    setAccessibleName(full_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  }
  const QString& fullText() const { return full_; }
  QSize sizeHint() const override {
    ensurePolished();
    const QMargins m = contentsMargins();
    return QSize(fontMetrics().horizontalAdvance(full_) + m.left() + m.right() + 2,
                 fontMetrics().height() + m.top() + m.bottom());
  }
  QSize minimumSizeHint() const override {
    ensurePolished();
    const QMargins m = contentsMargins();
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("T…")) + m.left() + m.right(),
                 fontMetrics().height() + m.top() + m.bottom());
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    refit();
  }
  void changeEvent(QEvent* event) override {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
      updateGeometry();
      refit();
    }
  }

 private:
  void refit() {
    const QMargins m = contentsMargins();
    const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, width() - m.left() - m.right());
    if (shown != text()) setText(shown);
  }
  QString full_;
};
}  // namespace

TavrinoShopBrand::TavrinoShopBrand(QWidget* parent) : QWidget(parent) {
  setObjectName("tavrinoShopBrand");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  auto* logo = new QLabel(this);
  logo->setObjectName("tavrinoShopBrandLogo");
  logo->setPixmap(windows_login_view::productLogo(QSize(30, 38), devicePixelRatioF()));
  logo->setFixedSize(30, 38);
  // Decorative: screen readers read the name beside it.
  logo->setAccessibleName(QString());
  logo->setAccessibleDescription(QString());
  row->addWidget(logo);
  name_ = new ElidedName(QStringLiteral("TavrinoShop"), this);
  name_->setObjectName("tavrinoShopBrandName");
  row->addWidget(name_);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  followTheme();
  connect(&WindowsThemeController::instance(), &WindowsThemeController::modeChanged, this, [this] { followTheme(); });
}

void TavrinoShopBrand::followTheme() {
  const mobile_theme::Theme& theme = WindowsThemeController::instance().theme();
  // The product's own dark blue cannot be read on the dark bar: there the
  // name takes the bar's ink.
  QColor colour(0x101B35);
  if (theme.scheme.dark) colour = theme.appBarForeground.isValid() ? theme.appBarForeground : theme.scheme.onSurface;
  name_->setStyleSheet(
      QStringLiteral("color: %1; font-size: 21px; font-weight: 800;").arg(mobile_theme::css(colour)));
}

namespace app_main {
TavrinoShopApp* main() {
  // The gateway hands the image, history, cash and finance, and proforma
  // actions to their stores; the background synchronisation runs the local stores' passes.
  cache_handoffs::install();
  // A stored shop-network route takes every action before the rest.
  LocalShopRouting::install();
  workspace_sync::install();
  WindowsThemeController& theme = WindowsThemeController::instance();
  theme.attachApplication();
  // Not awaited: the first frame is light until the stored appearance is read.
  theme.load();
  return new TavrinoShopApp;
}
}  // namespace app_main
