#pragma once
// The start of the application: the root widget and the company-list brand row.
#include <QWidget>

class WorkspaceFlow;

// The root of the application: titled "TavrinoShop", its home is the
// workspace flow, whose first screen is always the sign-in screen.
class TavrinoShopApp : public QWidget {
  Q_OBJECT
 public:
  explicit TavrinoShopApp(QWidget* parent = nullptr);
  WorkspaceFlow* home() const { return home_; }

 private:
  WorkspaceFlow* home_;
};

// The logo and product name of the company-list header.
class TavrinoShopBrand : public QWidget {
  Q_OBJECT
 public:
  explicit TavrinoShopBrand(QWidget* parent = nullptr);
};

namespace app_main {
// Starts the application: the stored appearance is loaded without waiting
// for it, and the root widget is returned for the host's window.
TavrinoShopApp* main();
}  // namespace app_main
