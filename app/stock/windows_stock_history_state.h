#pragma once
// The quantity history of one product without widgets: the movements of
// "stock_movements" page after page, the last answer (whose snapshot says
// whether it is fresh or the copy kept on this PC), and a refresh that asks
// the service again.
#include <optional>
#include <vector>

#include <QCoroTask>
#include <QObject>
#include <QString>

#include "app/data/business_api.h"
#include "embedding/json.h"

class WindowsStockHistoryState : public QObject {
  Q_OBJECT
 public:
  WindowsStockHistoryState(BusinessApi api, Json product, QObject* parent = nullptr);

  // One row of the list.
  struct Movement {
    QString headline;  // type · quantity
    bool entry = false;  // drawn in the entry blue
    QString note;
    QString dateLine;
    QString identity;
  };
  static Movement movement(const Json& row);
  // The texts trimmed, the empty ones dropped, the others joined with " · ".
  static QString joined(const std::vector<Json>& values);

  Json rows = Json::array();
  bool busy = true;
  bool more = false;
  std::optional<QString> error;
  std::optional<Json> last;
  QString productName;
  // Successful answers so far.
  int answers = 0;

  bool showsEmpty() const { return rows.empty() && !busy && !error; }
  bool showsMore() const { return more && !busy && !error; }

  QCoro::Task<void> load(bool next = false, bool refresh = false);
  // "Réessayer": the page that failed.
  QCoro::Task<void> retry() { return load(!rows.empty(), false); }

 Q_SIGNALS:
  void changed();

 private:
  BusinessApi api_;
  Json product_;
};
