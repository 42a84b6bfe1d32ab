#pragma once
// The goods receipts without widgets: the list of documents, the document in
// the editor with its lines, and every save or validation sent through the
// journal file, so that a request the service has not settled is sent again
// unchanged (same key) rather than twice.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QCoroTask>
#include <QDate>
#include <QObject>
#include <QString>

#include "app/data/business_api.h"
#include "app/ui/screen_host.h"
#include "embedding/json.h"

// The folded name, code and category of each catalogue product, made once
// per load, scanned in catalogue order at every keystroke until enough
// products are offered.
class ReceiptProductIndex {
 public:
  ReceiptProductIndex() = default;
  explicit ReceiptProductIndex(const Json& products);
  std::size_t size() const { return ends_.size(); }
  // Calls accept(position) for each product that holds every word of the
  // text, in order, while it answers true.
  void scan(const std::string& text, const std::function<bool(std::size_t)>& accept) const;

 private:
  std::string folded_;
  std::vector<std::size_t> ends_;
};

struct ReceiptUnitChoice {
  long long value = 0;
  QString label;
};

class StockReceiptsState : public QObject {
  Q_OBJECT
 public:
  // The six header fields, in the order of the save's parameters.
  static const std::vector<const char*>& headerKeys();
  static constexpr const char* kPendingNotice =
      "Une opération attend sa confirmation. Réessayez pour retrouver son résultat sans la dupliquer.";
  static constexpr const char* kKept = "La demande est conservée. Réessayez sans la modifier.";

  StockReceiptsState(BusinessApi api, std::optional<Json> product, QString currency, Json catalogue,
                     QObject* parent = nullptr);

  std::shared_ptr<ScreenHost> host;
  // The system's date picker: the date first shown, the earliest and the
  // latest; none when dismissed. Empty: no picker.
  std::function<QCoro::Task<std::optional<QDate>>(QDate shown, QDate earliest, QDate latest)> pickDate;
  // Closes the window with this result (none: no result).
  std::function<void(std::optional<Json> result)> finish;

  Json rows = Json::array();
  bool more = false;
  QString listSearch;
  Json catalogue = Json::array();
  Json document = Json::object();
  Json lines = Json::array();
  // "fournisseur", "lot", "order", "location", "date", "comment".
  std::vector<QString> headers = std::vector<QString>(6);
  QString productSearch;
  bool loading = true;
  bool busy = false;
  bool unsaved = false;
  bool changedFlag = false;
  bool pending = false;
  std::optional<QString> message;
  std::optional<Json> journal;
  int generation = 0;

  const QString& currency() const { return currency_; }
  bool validated() const;
  bool locked() const { return busy || pending || validated(); }
  double recordId() const;
  bool closed() const { return closed_; }

  QString pendingFile() const;
  std::optional<Json> readPending() const;
  void writePending(const Json& entry) const;

  QCoro::Task<void> initialize();
  QCoro::Task<void> loadList(bool next);
  QCoro::Task<void> refreshList(bool next);
  QCoro::Task<void> open(std::optional<Json> row);
  void adopt(Json receipt);
  void add(const Json& product);
  std::vector<ReceiptUnitChoice> unitOptions(std::size_t line) const;
  long long shownUnit(std::size_t line) const;
  void chooseUnit(std::size_t line, long long value);
  void setLineField(std::size_t line, const char* key, const QString& text);
  void removeLine(std::size_t line);
  void setHeader(std::size_t index, const QString& text);
  void setProductSearch(const QString& text);
  // The products offered for the product search's text.
  Json matches() const;
  void pickProduct(const Json& product);
  QCoro::Task<void> chooseDate();
  QCoro::Task<bool> save();
  Json body() const;
  QCoro::Task<void> validateReceipt();
  QCoro::Task<bool> mutate(QString action, Json params);
  QCoro::Task<void> close();
  QCoro::Task<bool> leaveDraft();
  // A back request from outside the window: true when it closed the window.
  bool backRequest();

  static Json newDocument();
  static QString today();

 signals:
  void changed();

 private:
  BusinessApi api_;
  std::optional<Json> product_;
  QString currency_;
  Json opener_;
  ReceiptProductIndex search_;
  bool closed_ = false;
};
