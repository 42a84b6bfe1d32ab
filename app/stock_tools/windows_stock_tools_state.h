#pragma once
// The stock tools page without widgets: the low-stock report, product losses
// and surplus, and cash losses and surplus. One list page at a time of
// "tools_list" (a load number keeps only the latest answer), the forms of the
// product and cash views, and one pending "tools_save" kept with its request
// key in the page's local record ("stock-tools-" + the opening kind) from
// before it is sent until the service settles it.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QDate>
#include <QObject>
#include <QString>

#include "embedding/json.h"
#include "app/data/business_api.h"
#include "app/ui/screen_host.h"

namespace windows_stock_tools {

inline constexpr const char* kBadAmount = "Montant incorrect.";
inline constexpr const char* kNoAdjustment = "Choisissez Perte ou Surplus et saisissez un montant.";
inline constexpr const char* kPendingText = "Une opération attend confirmation.";
inline constexpr int kMaxOffset = 100000;

// The text form of a value: a text as it is, none as empty, else its JSON.
QString text(const Json& value);
// An amount field: trimmed, "," as ".", empty as 0; a finite value of 0 or
// more, else fails with "Montant incorrect.".
double parse(const QString& field);
// The quantity field as the product payload sends it: "," as ".", 0 when it
// does not read as a number.
double quantity(const QString& field);
// A real with at least one decimal: 3 as "3.0", 2.5 as "2.5".
QString realText(double value);
// The text of a failure: an ApiFailure's message, any other error's own text.
QString failureText(const std::exception_ptr& failure);

// One choice of a product's units: its id and its label.
struct UnitChoice {
  std::int64_t id = 0;
  QString label;
};
// The units of a "tools_lookup" answer that can be chosen: an id that reads
// as a number other than 0, labelled by "name", "label", "unit" or "unite".
std::vector<UnitChoice> unitChoices(const Json& units);

// One category band of a low-stock group, its rows in reply order.
struct LowBand {
  QString title;  // in capitals, "SANS CATÉGORIE" for none
  std::vector<Json> rows;
};
struct LowGroup {
  QString name;  // "product" or "material"
  QString title;
  QString empty;
  std::vector<LowBand> bands;
};
// The groups of a low-stock answer in the order product, material (products
// left out when "logistics_only"), bands in the order categories first occur.
std::vector<LowGroup> lowGroups(const Json& answer, const Json& rows);
// The three cells of a low-stock row: name, quantity, limit and unit.
std::vector<QString> lowCells(const Json& row);

}  // namespace windows_stock_tools

class WindowsStockToolsState : public QObject {
  Q_OBJECT
 public:
  struct Hooks {
    // The lookup picker for a kind and entity; none when closed without a row.
    std::function<QCoro::Task<std::optional<Json>>(BusinessApi api, QString kind, QString entity)> lookup;
    // The date picker over [first, last] starting on `current`; none when cancelled.
    std::function<QCoro::Task<std::optional<QDate>>(QDate current, QDate first, QDate last)> pickDate;
  };

  WindowsStockToolsState(BusinessApi api, QString kind, QString title, std::shared_ptr<ScreenHost> host,
                         QObject* parent = nullptr);

  // Starts restore without waiting for it (the page's opening).
  void open();
  // The page goes away: loads in flight change nothing any more, a change in
  // flight only settles its record.
  void close();

  const BusinessApi& api() const { return api_; }
  const QString& openingKind() const { return openingKind_; }
  const QString& title() const { return title_; }
  // The record's name in the per-screen store.
  std::string recordName() const;

  const QString& kind() const { return kind_; }
  const QString& quantityField() const { return quantity_; }
  const QString& searchText() const { return search_; }
  const QString& baseField() const { return base_; }
  const QString& usdField() const { return usd_; }
  const QString& noteField() const { return note_; }
  const Json& units() const { return units_; }
  const std::optional<Json>& product() const { return product_; }
  std::int64_t unitId() const { return unitId_; }
  bool history() const { return history_; }
  const std::optional<QString>& direction() const { return direction_; }
  const std::optional<QString>& error() const { return error_; }
  const std::optional<QString>& dateFilter() const { return date_; }
  std::int64_t offset() const { return offset_; }
  std::int64_t generation() const { return generation_; }
  bool busy() const { return busy_; }
  bool more() const { return more_; }
  const Json& answer() const { return answer_; }
  const Json& stored() const { return stored_; }
  const std::optional<Json>& edited() const { return edited_; }
  const std::optional<Json>& pending() const { return pending_; }
  const Json& rows() const { return rows_; }
  bool restored() const { return restored_; }

  bool locked() const { return busy_ || !restored_ || pending_.has_value(); }
  bool canWrite() const;
  QString currency() const;
  // 100 rows a page for the low-stock report, 10 for the other views.
  int step() const { return kind_ == QLatin1String("low") ? 100 : 10; }
  QString pageLabel() const;
  bool canPageBack() const { return !locked() && !edited_ && offset_ != 0; }
  bool canPageOn() const { return !locked() && !edited_ && more_; }
  // True when the row is the one being edited.
  bool isEdited(const Json& row) const;

  // The "tools_list" parameters of the current page, in order.
  Json listRequest() const;
  // The payloads of a product and of a cash change from the current fields.
  Json lossPayload(const QString& operation, const std::optional<Json>& row) const;
  Json cashPayload(const QString& operation, const std::optional<Json>& row) const;

  // The fields as typed (no change signal: the field already shows it).
  void setQuantity(QString value) { quantity_ = std::move(value); }
  void setBase(QString value) { base_ = std::move(value); }
  void setUsd(QString value) { usd_ = std::move(value); }
  void setNote(QString value) { note_ = std::move(value); }
  void setUnitId(std::int64_t id);
  void setDirection(std::optional<QString> direction);

  QCoro::Task<void> restore();
  QCoro::Task<void> load();
  // Sends one change through the journal; true when the service took it.
  QCoro::Task<bool> save(Json payload);
  // "Reprendre": the pending request again, unchanged.
  QCoro::Task<bool> resume() { return save(Json::object()); }

  QCoro::Task<void> showView(QString kind);
  QCoro::Task<void> previousPage();
  QCoro::Task<void> nextPage();
  QCoro::Task<void> toggleHistory();

  // Product view.
  QCoro::Task<std::optional<Json>> lookup();
  QCoro::Task<void> selectProduct();
  QCoro::Task<void> editLoss(Json row);
  void cancelLossEdit();
  QCoro::Task<bool> lossSave(QString operation, std::optional<Json> row = std::nullopt);
  // The row buttons that ask first ("reopen", "confirm", "delete").
  QCoro::Task<bool> lossAction(QString operation, Json row);

  // Cash view.
  void editCash(Json row);
  void cancelCashEdit();
  QCoro::Task<bool> cashSave(QString operation = QStringLiteral("save"), std::optional<Json> row = std::nullopt);
  QCoro::Task<bool> cashDelete(Json row);
  QCoro::Task<void> pickDate();
  QCoro::Task<void> clearDate();

  // A modal question with "Annuler" and "Confirmer".
  QCoro::Task<bool> confirm(QString question);

  Hooks hooks;

 signals:
  void changed();

 private:
  void notify() { emit changed(); }

  BusinessApi api_;
  QString openingKind_;
  QString title_;
  std::shared_ptr<ScreenHost> host_;
  bool closed_ = false;

  QString kind_;
  QString quantity_ = QStringLiteral("1");
  Json units_ = Json::array();
  std::optional<Json> product_;
  std::int64_t unitId_ = 0;
  bool history_ = false;
  QString search_;
  QString base_, usd_, note_;
  std::optional<QString> direction_;
  std::optional<QString> error_;
  std::optional<QString> date_;
  std::int64_t offset_ = 0;
  std::int64_t generation_ = 0;
  bool busy_ = false;
  bool more_ = false;
  Json answer_ = Json::object();
  Json stored_ = Json::object();
  std::optional<Json> edited_;
  std::optional<Json> pending_;
  Json rows_ = Json::array();
  bool restored_ = false;
};
