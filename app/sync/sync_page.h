#pragma once
// The "Synchronisation" screen: every piece of work that this PC holds for
// the open company, filtered by status, with "Synchroniser" for all waiting
// and failed items, and "Réessayer" and "Consulter" per item.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QWidget>

#include "app/data/business_api.h"
#include "app/data/sync_overview.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;
class QVBoxLayout;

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
  // new read. `context` is a widget of the screen.
  QCoro::Task<void> open(SyncItem item, QWidget* context);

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

class SyncPage : public QWidget {
  Q_OBJECT
 public:
  explicit SyncPage(BusinessApi api, QWidget* parent = nullptr);
  SyncPageState* state() const { return state_; }

 private:
  void redraw();
  QWidget* card(const SyncItem& item);

  SyncPageState* state_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* syncAll_ = nullptr;
  QToolButton* reload_ = nullptr;
  QLabel* error_ = nullptr;
  std::vector<std::pair<QString, QPushButton*>> chips_;
  QWidget* list_ = nullptr;
  QVBoxLayout* listLayout_ = nullptr;
  std::vector<SyncItem> shownItems_;
  bool shownDark_ = false;
};
