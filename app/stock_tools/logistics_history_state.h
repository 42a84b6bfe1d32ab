#pragma once
// The usage history of one piece of equipment without widgets: pages of six
// "tools_history" entries, and "Nouvelle utilisation", which opens the editor
// in usage mode and is refused while a change of the page waits.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include "app/data/business_api.h"
#include "app/stock_tools/logistics_send.h"
#include "embedding/json.h"

class LogisticsHistoryState : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPageSize = 6;
  static constexpr std::int64_t kMaxOffset = 100000;
  static constexpr std::int64_t kLastOffset = 99996;

  LogisticsHistoryState(BusinessApi api, Json row, LogisticsSend send, bool mayUse, QObject* parent = nullptr);

  // The editor in usage mode for a record; true when it saved.
  std::function<QCoro::Task<bool>(Json record, LogisticsSend send)> openEditor;

  QCoro::Task<void> load();
  QCoro::Task<void> next();
  QCoro::Task<void> previous();
  QCoro::Task<void> newUse();
  void close() { closed_ = true; }
  // Where the next load starts (held between 0 and the ceiling).
  void setOffset(std::int64_t offset) { offset_ = std::clamp<std::int64_t>(offset, 0, kMaxOffset); }

  // The reply's record when there is one, else the row.
  Json current() const;
  QString title() const;
  QStringList columns() const;
  QStringList cells(const Json& entry) const;

  bool busy() const { return busy_; }
  bool more() const { return more_; }
  std::int64_t offset() const { return offset_; }
  const Json& rows() const { return rows_; }
  const std::optional<QString>& error() const { return error_; }
  bool showsNewUse() const { return mayUse_ && !error_; }
  bool canNewUse() const;
  bool canPrevious() const { return !busy_ && offset_ != 0; }
  bool canNext() const { return !busy_ && more_ && offset_ < kLastOffset; }

 signals:
  void changed();

 private:
  BusinessApi api_;
  Json row_;
  LogisticsSend send_;
  bool mayUse_;
  bool busy_ = false;
  bool more_ = false;
  bool closed_ = false;
  std::int64_t offset_ = 0;
  Json rows_ = Json::array();
  std::optional<Json> record_;
  std::optional<QString> error_;
};
