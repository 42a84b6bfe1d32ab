#pragma once
// The lookup picker without widgets: pages of "tools_lookup" for one tool
// kind and entity, a search sent 250 ms after the last change of its text,
// and a load number so that only the latest load changes the rows, the
// "more" flag and the busy state (a failure is shown whatever its number).
#include <cstdint>
#include <optional>

#include <QCoroTask>
#include <QObject>
#include <QString>

#include "embedding/json.h"
#include "app/core/app_timer.h"
#include "app/data/business_api.h"

class StockToolLookupState : public QObject {
  Q_OBJECT
 public:
  static constexpr int kStep = 50;
  static constexpr int kMaxOffset = 100000;
  static constexpr int kPauseMs = 250;

  StockToolLookupState(BusinessApi api, QString kind, QString entity, QObject* parent = nullptr);

  // The parameters of one page, in the order the service expects them.
  static Json request(const QString& kind, const QString& entity, const QString& search, std::int64_t offset);

  // The search text changed: (re)starts the pause; when it runs out the
  // first page of that text loads.
  void setSearch(const QString& text);
  void next();
  void previous();
  QCoro::Task<void> load();
  // The dialog is going away: the pause stops and loads in flight end
  // without touching the state's fields.
  void close();

  const QString& search() const { return search_; }
  const Json& rows() const { return rows_; }
  bool loading() const { return loading_; }
  bool more() const { return more_; }
  const std::optional<QString>& error() const { return error_; }
  std::int64_t offset() const { return offset_; }
  std::int64_t generation() const { return generation_; }
  bool canGoNext() const { return !loading_ && more_; }
  bool canGoPrevious() const { return !loading_ && offset_ != 0; }
  // True while the pause after a change of the search text runs.
  bool pausing() const { return pause_.pending(); }
  // Raised when the rows change (a view rebuilds its list only then).
  int rowsRevision() const { return rowsRevision_; }

 signals:
  void changed();

 private:
  BusinessApi api_;
  QString kind_, entity_;
  QString search_;
  Json rows_ = Json::array();
  bool loading_ = false;
  bool more_ = false;
  bool closed_ = false;
  std::optional<QString> error_;
  std::int64_t offset_ = 0;
  std::int64_t generation_ = 0;
  int rowsRevision_ = 0;
  app_timer::Delay pause_;
};
