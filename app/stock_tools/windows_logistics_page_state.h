#pragma once
// The equipment page without widgets: pages of "tools_list" of kind
// "logistics" (100 rows, a search sent 250 ms after the last key or, for a
// scanner, on Enter), grouped by category, and the one change that may wait
// for the service, kept in the store record "logistics-web" from before it
// is sent until the service accepts or definitively refuses it.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QCoroTask>
#include <QObject>
#include <QString>

#include "app/core/app_timer.h"
#include "app/data/business_api.h"
#include "app/stock_tools/logistics_send.h"
#include "embedding/json.h"

class WindowsLogisticsPageState : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPageSize = 100;
  static constexpr std::int64_t kMaxOffset = 100000;
  static constexpr int kPauseMs = 250;
  static constexpr const char* kStore = "logistics-web";

  struct Group {
    QString heading;           // the category, or "Aucune catégorie"
    std::vector<int> rows;     // indices into rows(), in reply order
  };

  explicit WindowsLogisticsPageState(BusinessApi api, QObject* parent = nullptr);
  ~WindowsLogisticsPageState() override;

  // Dialogs of the page, filled by the view (tests fill them with states).
  // The editor completes once it has closed; the history likewise.
  std::function<QCoro::Task<void>(std::optional<Json> row, LogisticsSend send)> openEditor;
  std::function<QCoro::Task<void>(Json row, LogisticsSend send, bool mayUse)> openHistory;

  QCoro::Task<void> restore();
  QCoro::Task<void> load();
  QCoro::Task<void> send(Json request);
  QCoro::Task<void> resume();
  QCoro::Task<void> editor(std::optional<Json> row);
  QCoro::Task<void> history(Json row);
  // The callback handed to the dialogs; it does nothing useful once the page
  // has gone (the request fails with a message).
  LogisticsSend sender();

  // The search field changed: in search mode, the pause (re)starts.
  void setSearch(const QString& text);
  // Enter in the search field, in either mode.
  QCoro::Task<void> submit();
  void setScan(bool scan);
  QCoro::Task<void> next();
  QCoro::Task<void> previous();
  // The page is going away: the pause stops, later answers change nothing.
  void close();
  // Where the next load starts (held between 0 and the ceiling).
  void setOffset(std::int64_t offset) { offset_ = std::clamp<std::int64_t>(offset, 0, kMaxOffset); }

  // The parameters of a page, in the order the service gets them.
  static Json listRequest(const QString& search, bool scan, std::int64_t offset);
  // Display of a row.
  static Json values(const Json& row);
  static QString category(const Json& row);
  static QString name(const Json& row);
  static QString location(const Json& row);
  // The italic line under the location: remaining days, else the expiry.
  static QString lifespan(const Json& row);
  static bool canEdit(const Json& row);
  static bool mayUse(const Json& row);
  static std::vector<Group> groups(const Json& rows);

  const QString& search() const { return search_; }
  bool scan() const { return scan_; }
  bool busy() const { return busy_; }
  bool restored() const { return restored_; }
  const std::optional<Json>& pending() const { return pending_; }
  const Json& lastReply() const { return lastReply_; }
  const Json& rows() const { return rows_; }
  bool more() const { return more_; }
  std::int64_t offset() const { return offset_; }
  std::int64_t generation() const { return generation_; }
  const std::optional<QString>& error() const { return error_; }

  bool locked() const { return busy_ || !restored_ || pending_.has_value(); }
  bool showsAdd() const;
  bool canAdd() const { return showsAdd() && !locked(); }
  bool canRefresh() const { return !busy_; }
  bool canResume() const { return pending_.has_value() && !busy_; }
  bool canPrevious() const { return !locked() && offset_ != 0; }
  bool canNext() const { return !locked() && more_ && offset_ < kMaxOffset; }
  bool showsEmpty() const { return rows_.empty() && !busy_; }
  // A pause is running (tests move the timer seam on instead of waiting).
  bool pausing() const { return pause_.pending(); }

 signals:
  void changed();

 private:
  BusinessApi api_;
  QString search_;
  bool scan_ = false;
  bool busy_ = false;
  bool restored_ = false;
  bool closed_ = false;
  std::optional<Json> pending_;
  Json lastReply_ = Json::object();
  Json rows_ = Json::array();
  bool more_ = false;
  std::int64_t offset_ = 0;
  std::int64_t generation_ = 0;
  std::optional<QString> error_;
  app_timer::Delay pause_;
};
