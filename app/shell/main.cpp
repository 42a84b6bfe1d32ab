#include "app/shell/main.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "app/shell/workspace_flow.h"

TavrinoShopApp::TavrinoShopApp(QWidget* parent) : QWidget(parent) {
  setObjectName("tavrinoShopApp");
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
  for (const QString& path : {QStringLiteral(":/assets/brand/tavrinoshop.png"),
                              QStringLiteral("assets/brand/tavrinoshop.png")}) {
    if (!QFile::exists(path)) continue;
    auto* logo = new QLabel(this);
    logo->setPixmap(QPixmap(path).scaled(30, 38, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    logo->setFixedSize(30, 38);
    logo->setAccessibleName(QString());
    row->addWidget(logo);
    break;
  }
  auto* name = new QLabel(QStringLiteral("TavrinoShop"), this);
  name->setStyleSheet(QStringLiteral("color: #101B35; font-size: 21px; font-weight: 800;"));
  name->setWordWrap(false);
  row->addWidget(name);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
}

namespace app_main {
TavrinoShopApp* main() { return new TavrinoShopApp; }
}  // namespace app_main
