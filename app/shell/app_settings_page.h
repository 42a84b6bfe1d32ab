#pragma once
// The page of the workspace's settings destination: the company's settings
// when it is given a gateway, else this PC's own settings list.
#include <optional>

#include <QWidget>

#include "app/data/business_api.h"

class QLabel;
class QToolButton;

class AppSettingsPage : public QWidget {
  Q_OBJECT
 public:
  explicit AppSettingsPage(std::optional<BusinessApi> api, QWidget* parent = nullptr);
  bool showsCompanySettings() const { return company_; }

 private:
  void openPrinterSettings();
  void paint();
  bool company_ = false;
  QToolButton* printer_ = nullptr;
  QLabel* printerIcon_ = nullptr;
  QLabel* printerName_ = nullptr;
  QLabel* printerSubtitle_ = nullptr;
  QLabel* chevron_ = nullptr;
};
