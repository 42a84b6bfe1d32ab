#pragma once
// The stock movement form without widgets: the kind, the quantity and the
// reason, and the save, which freezes its request with the key made when the
// form opened; only a 422 releases it.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QCoroTask>
#include <QObject>
#include <QString>

#include "app/data/business_api.h"
#include "embedding/json.h"

class StockMovementPageState : public QObject {
  Q_OBJECT
 public:
  StockMovementPageState(BusinessApi api, Json product, QString kind, QObject* parent = nullptr);

  // The kinds and their labels, in the order of the choice.
  static const std::vector<std::pair<QString, QString>>& kinds();
  // True when the text reads as a decimal number with a point ("1,5" does not).
  static bool decimal(const QString& text);

  QString kind;
  QString quantity;
  QString reason;
  bool busy = false;
  std::optional<QString> error;
  std::optional<Json> pending;

  const Json& product() const { return product_; }
  const std::string& requestKey() const { return requestKey_; }
  bool locked() const { return pending.has_value(); }
  QString productName() const;
  QString stockLine() const;
  QString mainButton() const;

  QCoro::Task<void> save();
  std::function<void(Json)> close;

 Q_SIGNALS:
  void changed();

 private:
  BusinessApi api_;
  Json product_;
  std::string requestKey_;
};
