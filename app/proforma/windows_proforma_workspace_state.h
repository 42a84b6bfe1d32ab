#pragma once
// The proforma workspace without widgets: the open document (record, lines,
// client, currency, global discount), its validated number cells, the
// autosave through the local proforma journal, the start-up load of the
// catalogue and of the proforma list, the search by number, the lines'
// editing and the three document actions (print, mail, conversion into a
// sale). It reaches the user through its ScreenHost and the typed dialogs of
// `Dialogs`, which the view fills and tests script.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QObject>
#include <QString>

#include "app/core/app_timer.h"
#include "app/data/business_api.h"
#include "app/data/catalog_cache.h"
#include "embedding/json.h"

class ScreenHost;
class WindowsProformaWorkspaceState;

namespace proforma {

inline constexpr const char* kFixCells = "Corrigez les quantités ou les rabais avant de continuer.";
inline constexpr const char* kNotFound = "Proforma introuvable.";
inline constexpr const char* kAddFirst = "Ajoutez au moins un article.";
inline constexpr const char* kNeedsSync =
    "Cette action nécessite la synchronisation du proforma. Votre copie locale est conservée.";
inline constexpr const char* kIncomplete = "Catalogue incomplet.";
inline constexpr const char* kMailed = "Le proforma a été remis au service d’envoi.";
inline constexpr const char* kLocalLabel = "Enregistré localement · À synchroniser";
inline constexpr const char* kConflictLabel = "Conflit de synchronisation";
inline constexpr int kAutosaveMs = 450;

// A proforma number as the bar shows it: I-n from 500,000,000,000 on, else
// the session padded to two characters ("LOCAL-…" unchanged).
QString number(const Json& session);
// Two decimals, a point, a comma every three digits before it.
QString money(double value);
// A value's text: text as it is, a whole number without decimals, null empty.
QString text(const Json& value);
// Whether the address is "x@y.z" (no blank, one at sign).
bool validAddress(const QString& address);

// One line of the document. Held by pointer: a save's snapshot and the
// document share the same lines, so edits during a save reach both and the
// copy-back finds the very line it took.
struct Line {
  Json data = Json::object();
  // This line's own number on this screen: its cells are keyed by it, so two
  // lines of one product and unit never share a cell.
  std::uint64_t serial = 0;
};
using LinePtr = std::shared_ptr<Line>;

}  // namespace proforma

// A numeric cell of the document: what the view shows and where a typed text
// goes. Built afresh by WindowsProformaWorkspaceState::input at each rebuild.
struct ProformaNumberField {
  std::string key;       // "qty:<product>:<unit>:<line>", "globalPercent", ...
  QString identity;      // record id text (or "new"), ":" and the key
  QString valueText;     // the shown value's text
  bool percent = false;
  bool enabled = true;
  bool invalid = false;  // the key is among the invalid cells
  std::function<void(double)> apply;

  // Validates the text (keystroke by keystroke) and applies a valid value.
  // Gives whether it was valid.
  bool edit(WindowsProformaWorkspaceState& state, const QString& typed) const;
};

class WindowsProformaWorkspaceState : public QObject {
  Q_OBJECT
 public:
  // The screen's own dialogs; each completes when its dialog is closed.
  struct Dialogs {
    // The unit dialog of a product: a copy of the unit chosen, or none.
    std::function<QCoro::Task<std::optional<Json>>(Json product)> unit;
    // The client directory as a picker: the client chosen, or none.
    std::function<QCoro::Task<std::optional<Json>>()> client;
    // The product information: its images (true) or its sales history.
    std::function<QCoro::Task<void>(Json product, bool images)> product;
    // The print page of a document map.
    std::function<QCoro::Task<void>(Json document)> print;
    // The mail dialog of a record: true when the proforma was handed over.
    std::function<QCoro::Task<bool>(Json record)> mail;
    // A sale screen over the workspace; completes when it has closed.
    // Empty lines and no converted record: a new empty sale.
    std::function<QCoro::Task<void>(std::vector<BasketLine> lines, Json settings, std::optional<Json> converted)>
        sale;
  };

  // start: run the load at once (the view does; a test may load later).
  WindowsProformaWorkspaceState(BusinessApi api, std::shared_ptr<ScreenHost> host, bool start = true,
                                QObject* parent = nullptr);
  ~WindowsProformaWorkspaceState() override;

  Dialogs dialogs;

  // ---- the document -------------------------------------------------------
  const Json& record() const { return record_; }
  const std::vector<proforma::LinePtr>& lines() const { return lines_; }
  const std::optional<Json>& client() const { return client_; }
  double globalDiscount() const { return globalDiscount_; }
  const std::string& currency() const { return currency_; }
  const Json& settings() const { return settings_; }
  const Json& products() const { return products_; }
  const catalog_cache::CatalogSearch& search() const { return search_; }
  // Moves on each time another catalogue is shown.
  std::uint64_t catalogueVersion() const { return catalogueVersion_; }
  const std::vector<Json>& proformaList() const { return list_; }
  bool loading() const { return loading_; }
  bool busy() const { return busy_; }
  // An action (print, mail, conversion) still runs; another click is ignored.
  bool acting() const { return acting_; }
  bool saving() const { return saving_; }
  bool dirty() const { return dirty_; }
  bool autosavePending() const { return timer_.pending(); }
  const std::optional<QString>& statusMessage() const { return status_; }
  const std::set<std::string>& invalidCells() const { return invalid_; }
  const std::optional<std::string>& requestKey() const { return requestKey_; }
  // The text of the proforma number field.
  QString numberText;

  double subtotal() const;
  double lineDiscount() const;
  double total() const;
  double documentDiscount() const { return lineDiscount() + globalDiscount_; }
  QString currencyLabel() const;
  double price(const Json& unit) const;
  // The sum of the quantities of a product's lines (every unit).
  double inDocument(const Json& productId) const;
  // The record's flags: "Conflit de synchronisation", "Enregistré localement · …", or empty.
  QString syncLabel() const;
  // The cells of the document.
  ProformaNumberField input(std::string key, std::function<void(double)> setter, double value, bool percent = false,
                            bool enabled = true) const;
  ProformaNumberField quantityCell(const proforma::LinePtr& line) const;
  ProformaNumberField percentCell(const proforma::LinePtr& line) const;
  ProformaNumberField discountCell(const proforma::LinePtr& line) const;
  ProformaNumberField globalPercentCell() const;
  ProformaNumberField globalAmountCell() const;
  // Whether the settings allow it.
  bool lineDiscountAllowed() const;
  bool discountAllowed() const;
  bool usdEnabled() const;

  // The rows that the bar's number buttons show (up to six) and the
  // position of the current record in the list (none when absent).
  std::vector<Json> numberRows() const;
  std::optional<std::size_t> currentIndex() const;
  bool isCurrent(const Json& row) const;

  Json payload() const;
  // Takes a record as the open document; false (and nothing changes) for a
  // record without a "lines" list.
  bool adopt(Json record);
  void changed();
  QCoro::Task<bool> flush();
  // The leave path: flushes until the document is clean; true when the
  // screen may close.
  QCoro::Task<bool> leave();
  // Whether the screen may close without asking (clean and not saving).
  bool mayCloseNow() const { return !dirty_ && !saving_; }

  // Cells: a typed text of the cell with that key (see ProformaNumberField).
  void markInvalid(const std::string& key);
  void markValid(const std::string& key);

  // ---- the screen -----------------------------------------------------------
  QCoro::Task<void> load();
  // Shows this catalogue and its settings (the load's last step; benchmarks).
  void showCatalogue(Json products, Json settings);
  QCoro::Task<void> select(std::optional<Json> row);
  QCoro::Task<void> find();
  QCoro::Task<void> add(Json product, bool chooseUnit = false);
  QCoro::Task<std::optional<Json>> unit(Json product);
  QCoro::Task<void> changeUnit(proforma::LinePtr line);
  void remove(const proforma::LinePtr& line);
  QCoro::Task<void> chooseClient();
  QCoro::Task<void> productDialog(Json product, bool images);
  // The bar's and round "Vente": flush, then a new empty sale.
  QCoro::Task<void> sale();
  // "print", "mail" or "convert".
  QCoro::Task<void> actions(QString code);

  // The basket lines of a "proforma_convert" reply (over this catalogue).
  std::vector<BasketLine> basketLines(const Json& reply) const;

 signals:
  // Once per rebuild of the screen (every change of what it shows).
  void rebuilt();

 private:
  class Outcome;
  void rebuild() { emit rebuilt(); }
  void arm();
  void setFailure(const std::exception& failure);
  QCoro::Task<bool> save();
  void startNew();
  QCoro::Task<void> selectRow(Json row);
  void copyBack(const std::vector<proforma::LinePtr>& snapshot, const Json& reply);
  Json localReceipt(const std::vector<proforma::LinePtr>& snapshot) const;
  const Json* product(const Json& id) const;
  proforma::LinePtr makeLine(Json data);
  void setCatalogue(Json products, Json settings);

  BusinessApi api_;
  std::shared_ptr<ScreenHost> host_;
  Json record_ = Json::object();
  std::vector<proforma::LinePtr> lines_;
  std::optional<Json> client_;
  double globalDiscount_ = 0;
  std::string currency_ = "base";
  Json settings_ = Json::object();
  Json products_ = Json::array();
  catalog_cache::CatalogSearch search_;
  std::vector<Json> list_;
  bool loading_ = true;
  bool busy_ = false;
  bool acting_ = false;
  bool saving_ = false;
  bool dirty_ = false;
  std::optional<QString> status_;
  app_timer::Delay timer_;
  std::shared_ptr<Outcome> running_;
  std::optional<std::string> lastPayload_;
  std::optional<std::string> requestKey_;
  std::set<std::string> invalid_;
  std::uint64_t serial_ = 0;
  std::uint64_t catalogueVersion_ = 0;
};
