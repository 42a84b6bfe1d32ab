#pragma once
// The state of the "Synchronisation" screen: every piece of work that this PC
// holds for the open company, filtered by status, read again every few
// seconds, with the retry of all waiting and failed items or of one, and the
// screen behind each item.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QCoroTask>
#include <QObject>
#include <QString>

#include "app/data/business_api.h"
#include "app/data/sync_overview.h"
#include "app/ui/screen_host.h"

class QTimer;

namespace sync_page {
// The filters in the order of their chips, with their labels.
const std::vector<std::pair<QString, QString>>& filters();
// The refresh period of the screen.
inline constexpr int kRefreshMs = 5000;
}  // namespace sync_page

class SyncPageState : public QObject {
  Q_OBJECT
 public:
  explicit SyncPageState(BusinessApi api, QObject* parent = nullptr);

  const std::vector<SyncItem>& items() const { return items_; }
  bool busy() const { return busy_; }
  const QString& errorText() const { return error_; }
  const QString& filter() const { return filter_; }
  void setFilter(const QString& filter);
  // The items that a filter ("all" or a status) selects, in order.
  std::vector<SyncItem> selected(const QString& filter) const;
  const BusinessApi& api() const { return api_; }

  // Starts the first read and the periodic one (skipped while busy).
  void start();
  QCoro::Task<void> refresh();
  // One item, or every pending and failed item in order (conflicts are not
  // sent); the first failure ends the run.
  QCoro::Task<void> retry(std::optional<SyncItem> item = std::nullopt);
  // Details for operations and proformas; else the item's screen, then a
  // new read.
  QCoro::Task<void> open(SyncItem item);

  // Where the screens behind "Consulter" open.
  std::shared_ptr<ScreenHost> host;
  // The details of an operation or proforma; completes when they close.
  std::function<QCoro::Task<void>(SyncItem item)> details;

  // "d/M/yyyy HH:mm" in the PC's local time; empty when it does not parse.
  static QString date(const std::string& text);

 Q_SIGNALS:
  void changed();

 private:
  SyncOverview& overview();
  void setBusy(bool busy);
  void fail(std::exception_ptr failure);

  BusinessApi api_;
  std::optional<SyncOverview> overview_;
  std::vector<SyncItem> items_;
  bool busy_ = false;
  QString error_;
  QString filter_ = QStringLiteral("all");
  QTimer* timer_ = nullptr;
};
