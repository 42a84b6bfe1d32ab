#pragma once
// The host of the tool screens that the services hub opens in its
// full-window dialog: it shows the screen of its tool kind, made once
// through that screen's factory, and nothing of its own (no bar, no request,
// no state). The screen lives exactly as long as the host.
#include <QString>
#include <QWidget>

#include "app/data/business_api.h"

namespace service_tools_page {
// The ten kinds that callers pass.
bool knownKind(const QString& kind);
}  // namespace service_tools_page

class ServiceToolsPage : public QWidget {
  Q_OBJECT
 public:
  ServiceToolsPage(BusinessApi api, QString kind, QString title, QWidget* parent = nullptr);

  const QString& kind() const { return kind_; }
  // The screen shown, or null when its factory gave none.
  QWidget* screen() const { return screen_; }

 private:
  QString kind_;
  QWidget* screen_ = nullptr;
};
