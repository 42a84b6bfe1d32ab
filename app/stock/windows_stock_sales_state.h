#pragma once
// The sales of one product without widgets: the detailed "stock_sales" reply
// of one page of three months (answered by the history cache, fresh or from
// the copy on this PC), its page list and the formats of its cards and
// month tables.
#include <optional>
#include <utility>
#include <vector>

#include <QCoroTask>
#include <QObject>
#include <QString>

#include "app/data/business_api.h"
#include "embedding/json.h"

class WindowsStockSalesState : public QObject {
  Q_OBJECT
 public:
  WindowsStockSalesState(BusinessApi api, Json product, QObject* parent = nullptr);

  // "2025-03" as "Mars 2025"; any other text unchanged.
  static QString month(const QString& text);
  // Two decimals, a blank before each group of three digits, a comma.
  static QString money(const Json& value);
  // Three decimals at most, no ending zeros, a comma.
  static QString qty(const Json& value);
  // The month table's width for a screen of this width.
  static int tableWidth(int screenWidth);

  struct Card {
    QString title, value, caption;
    bool accent = false;
  };
  struct Page {
    int value = 0;
    QString label;
  };

  bool loading = true;
  std::optional<QString> error;
  std::optional<Json> reply;
  int monthOffset = 0;

  QString currency() const;
  QString productName() const;
  QString productLine() const;
  std::vector<Card> cards() const;
  std::vector<Page> pages() const;
  Json groups() const;
  // The eleven cells of one sale line.
  QStringList cells(const Json& line) const;
  // "Fiche #… · Stock avant : … → Stock après : …" for each line with a movement.
  QStringList stockLines(const Json& group) const;
  QString monthTotal(const Json& group) const;
  static QString linesHeader(const Json& group);

  QCoro::Task<void> load(bool refresh = false);
  // A page of the page list.
  QCoro::Task<void> choosePage(int value);

 Q_SIGNALS:
  void changed();

 private:
  BusinessApi api_;
  Json product_;
};
