#pragma once
// The inventory of a day without widgets: "tools_list" of kind "movements".
// The first load sends no date and takes the service's; from the first
// success (or a date picked) on, every load asks for the date shown. Only the
// latest load (by number) changes what is shown.
#include <cstdint>
#include <functional>
#include <optional>

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include "app/core/app_timer.h"
#include "app/data/business_api.h"
#include "embedding/json.h"

class WindowsInventoryMovementsState : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPauseMs = 250;
  enum class Content { Unavailable, Table, Empty };

  explicit WindowsInventoryMovementsState(BusinessApi api, QObject* parent = nullptr);

  // The date picker (2000-01-01 to 2100-01-01) opened on a date: the day
  // chosen, none when closed. Filled by the view.
  std::function<QCoro::Task<std::optional<QDate>>(QDate start)> pickDate;

  QCoro::Task<void> load();
  QCoro::Task<void> pick();
  void setSearch(const QString& text);
  QCoro::Task<void> clearSearch();
  void close();

  // The parameters of a load, in the service's order.
  Json request() const;

  // Display.
  static QString qty(const Json& value);
  static QString qtyOf(const Json& map, const char* key);
  // "+4" / "-2" for a value above 0, else "—".
  static QString movement(const Json& value, char sign);
  // The difference: its quantity text when further than 0.0001 from 0, else "OK".
  static QString difference(const Json& value);
  static bool differs(const Json& value);
  static QString monthName(int month);

  bool isToday() const;
  const Json& summary() const;
  QStringList columns() const;
  // The texts of a product row's numeric cells (after "Produit").
  QStringList rowCells(const Json& row) const;
  QStringList totalCells() const;
  bool tinted(const Json& row) const;
  static QString reference(const Json& row);
  QString dateLine() const;
  QString dateButton() const;
  QString articles() const;
  QString differences() const;
  QString emptyText() const;
  Content content() const;

  const QDateTime& date() const { return date_; }
  bool settled() const { return answered_ || picked_; }
  bool busy() const { return busy_; }
  bool answered() const { return answered_; }
  bool picked() const { return picked_; }
  const QString& search() const { return search_; }
  const Json& lastReply() const { return lastReply_; }
  const Json& rows() const { return rows_; }
  const std::optional<QString>& error() const { return error_; }
  std::int64_t generation() const { return generation_; }
  // Raised when the rows change, so a view resets its model only then.
  int rowsRevision() const { return rowsRevision_; }
  bool pausing() const { return pause_.pending(); }

 signals:
  void changed();

 private:
  BusinessApi api_;
  QString search_;
  QDateTime date_;
  Json lastReply_ = Json::object();
  Json rows_ = Json::array();
  bool busy_ = false;
  bool answered_ = false;
  bool picked_ = false;
  bool closed_ = false;
  std::optional<QString> error_;
  std::int64_t generation_ = 0;
  int rowsRevision_ = 0;
  app_timer::Delay pause_;
};
