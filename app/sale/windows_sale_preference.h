#pragma once
// The image and market layout switches of the sale screen, carried to the
// open sale screens as soon as the offline settings store writes its
// "operation" section, patched into the stored catalogue's settings, and
// read back from the local patch so that a download does not undo a change
// the service has not received yet.
#include <optional>
#include <string>

#include <QCoroTask>
#include <QObject>

#include "embedding/json.h"
#include "app/data/business_api.h"

// A true / false / none value whose listeners are told when it changes.
class SwitchNotifier : public QObject {
  Q_OBJECT
 public:
  std::optional<bool> value() const { return value_; }
  void set(std::optional<bool> value) {
    if (value == value_) return;
    value_ = value;
    emit changed();
  }

 Q_SIGNALS:
  void changed();

 private:
  std::optional<bool> value_;
};

class WindowsSalePreference {
 public:
  static SwitchNotifier* listenable(const BusinessApi& api);
  static SwitchNotifier* marketListenable(const BusinessApi& api);
  // Called after each write of a settings section entry.
  static QCoro::Task<void> settingsWritten(BusinessApi api, std::string section, Json entry);
  static QCoro::Task<std::optional<bool>> pending(BusinessApi api);
  static QCoro::Task<std::optional<bool>> pendingMarket(BusinessApi api);
  // Fills the settings store's hook with settingsWritten (once is enough).
  static void install();
};
