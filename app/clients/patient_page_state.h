#pragma once
// The state of a patient's record page (patient_page), without widgets.
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include <QCoroTask>
#include <QObject>
#include <QString>

#include "embedding/json.h"
#include "app/data/business_api.h"
#include "app/data/clinic_cache.h"

class QTimer;

class PatientPageState : public QObject {
  Q_OBJECT
 public:
  PatientPageState(BusinessApi api, std::int64_t patientId, QObject* parent = nullptr);

  // Follows the application's return to the foreground, loads, and reloads
  // every 30 s while a draft waits.
  void start();
  // Reloads the record (nothing while a load runs).
  QCoro::Task<void> load();
  // Queues the change as the record's draft, then reloads.
  QCoro::Task<void> save(Json change);
  // Drops the waiting draft, then reloads.
  QCoro::Task<void> discard();

  // The snapshot, or an empty map.
  Json data() const;
  // The data allows changes, no draft waits and no load runs.
  bool editable() const;
  // The waiting draft in words, one line per change.
  QString draftText() const;
  // The observations of a tooth, in the record's order.
  Json tooth(const QString& number) const;
  // The colour of a tooth's button: its first observation's colour, grey without one.
  QColor color(const QString& number) const;

  const std::optional<Json>& record() const { return record_; }
  bool loading() const { return loading_; }
  // The page's error, else the record's "error"; empty when none.
  QString errorLine() const;
  // The error line tells that the stored copy is shown because the service could not be reached.
  bool offlineError() const;
  bool hasDraft() const;
  // The service refused the waiting draft for good (it is not sent again).
  bool draftRefused() const;
  bool child() const { return child_; }
  void setChild(bool child);
  std::int64_t patientId() const { return patientId_; }
  const BusinessApi& api() const { return api_; }

  // The reload period while a draft waits; tests shorten it.
  static void setReloadInterval(std::chrono::milliseconds interval);

 Q_SIGNALS:
  void changed();
  // The record in memory was replaced or dropped.
  void recordChanged();

 private:
  ClinicCache& cache();
  void failed(std::exception_ptr failure);

  BusinessApi api_;
  std::int64_t patientId_;
  std::optional<ClinicCache> cache_;
  std::optional<Json> record_;
  QString error_;
  bool loading_ = false;
  bool child_ = false;
  QTimer* timer_ = nullptr;
};
