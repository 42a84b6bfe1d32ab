#include "app/shell/main.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "app/data/cache_handoffs.h"
#include "app/shell/windows_login_view.h"
#include "app/shell/windows_theme_controller.h"
#include "app/shell/workspace_flow.h"

TavrinoShopApp::TavrinoShopApp(QWidget* parent) : QWidget(parent) {
  setObjectName("appRoot");
  setWindowTitle(QStringLiteral("TavrinoShop"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  home_ = new WorkspaceFlow(this);
  layout->addWidget(home_);
}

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
  auto* name = new QLabel(QStringLiteral("TavrinoShop"), this);
  name->setStyleSheet(QStringLiteral("color: #101B35; font-size: 21px; font-weight: 800;"));
  name->setWordWrap(false);
  name->setTextFormat(Qt::PlainText);
  name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  row->addWidget(name);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
}

namespace app_main {
TavrinoShopApp* main() {
  // The gateway hands the image and history actions to their caches.
  cache_handoffs::install();
  WindowsThemeController& theme = WindowsThemeController::instance();
  theme.attachApplication();
  // Not awaited: the first frame is light until the stored appearance is read.
  theme.load();
  return new TavrinoShopApp;
}
}  // namespace app_main
