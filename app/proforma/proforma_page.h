#pragma once
// The proforma screen that the home, the sale screen and the services page
// push above themselves: the proforma workspace. Leaving it (back, "Tous les
// outils", closing the window) first stores the last change.
#include <QCoroTask>
#include <QWidget>

#include "app/data/business_api.h"
#include "app/ui/page_navigator.h"

class WindowsProformaWorkspace;

class ProformaPage : public QWidget, public PageCloseGuard {
  Q_OBJECT
 public:
  explicit ProformaPage(BusinessApi api, QWidget* parent = nullptr);
  WindowsProformaWorkspace* workspace() const { return workspace_; }
  // Runs the leave path of the document: true once it is stored.
  QCoro::Task<bool> mayClose() override;

 private:
  QCoro::Task<void> back();

  WindowsProformaWorkspace* workspace_ = nullptr;
};
