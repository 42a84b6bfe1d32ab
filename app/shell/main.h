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

class QLabel;

// The logo and product name of the company-list header. The name is dark
// blue on the light bar and the bar's ink on the dark one (it follows every
// change of appearance), on one line, cut with "…" when space is short.
class TavrinoShopBrand : public QWidget {
  Q_OBJECT
 public:
  explicit TavrinoShopBrand(QWidget* parent = nullptr);
  // The label of the name (named "tavrinoShopBrandName").
  QLabel* nameLabel() const { return name_; }

 private:
  void followTheme();
  QLabel* name_ = nullptr;
};

namespace app_main {
// Starts the application: the stored appearance is loaded without waiting
// for it, and the root widget is returned for the host's window.
TavrinoShopApp* main();
}  // namespace app_main
