#pragma once
// The rules of the classic sale workspace that stand apart from its widgets:
// the stored search preferences, the receipts list (local journal merged with
// the service's history), the print-once key, the catalogue row badges, the
// dollar rates dialog and the initial client and discount of a basket.
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QCoroTask>
#include <QString>

#include "embedding/json.h"
#include "app/data/business_api.h"

class QWidget;

namespace windows_classic_sale {

// ----- Search preferences -------------------------------------------------

struct SearchPreferences {
  bool visible = false;
  std::string mode = "simple";
  bool categories = true;
  bool operator==(const SearchPreferences&) const = default;
};

// "windows.sale.search.v1:" + the company id.
std::string searchPreferencesKey(const std::string& companyId);
// A stored record as read: "visible" only when true, a "mode" outside the
// three as "simple", "categories" unless false. Text that is not a JSON
// object gives none.
std::optional<SearchPreferences> decodePreferences(const std::string& text);
std::string encodePreferences(const SearchPreferences& preferences);
// The stored preferences of the company, none when nothing readable is
// stored or the store cannot be reached (never throws).
QCoro::Task<std::optional<SearchPreferences>> readSearchPreferences(std::string companyId);
// Stores them; a failure of the store is ignored.
QCoro::Task<void> saveSearchPreferences(std::string companyId, SearchPreferences preferences);

// ----- Receipts list ------------------------------------------------------

// The history's receipts preceded by the journal's receipts that the
// history lacks (matched by "request_key" where both carry one, else by
// "session"), oldest first. A synced entry shows the service's receipt.
Json mergeReceipts(const Json& journal, const Json& history);
// Reads the local sales journal and "sale_history" and merges them. A failed
// history request is silent while the journal holds entries (the local
// receipts alone); with an empty journal, and for a failed journal read, the
// failure is thrown.
QCoro::Task<Json> loadDesktopSales(BusinessApi api);

// ----- Print after payment ------------------------------------------------

// The text of the receipt's "request_key", else of its "session".
std::string printKey(const Json& receipt);
// True the first time a key is seen (and records it); false afterwards.
bool takePrintKey(std::set<std::string>& printed, const Json& receipt);

// ----- Catalogue rows -----------------------------------------------------

// "∞" for an untracked product, else its "quantity" as a quantity.
QString stockBadge(const Json& product);
// The units of this product already in the basket, over all its lines.
QString cartBadge(const std::vector<BasketLine>& lines, const Json& productId);

// ----- Conversion ---------------------------------------------------------

// The client a new basket starts with: the page's preset client for the
// first basket, else the conversion's client when its id is above 0.
std::optional<Json> initialClient(int generation, const std::optional<Json>& presetClient,
                                  const std::optional<Json>& converted);
// The conversion's discount less the discounts of its initial lines, never
// below 0; 0 without a conversion.
double initialDiscount(const std::optional<Json>& converted, const std::vector<BasketLine>& initialLines);

// ----- Dollar rates -------------------------------------------------------

// Both typed rates as numbers ("," read as "."), none unless both are
// finite numbers above 0.
std::optional<std::pair<double, double>> parseRates(const QString& buy, const QString& sell);
inline constexpr const char* kBadRates = "Saisissez deux taux supérieurs à zéro.";

// The rates dialog: reads the "operation" settings, lets the rates be
// edited and saved. Gives the sale settings with the saved "rate_buy" and
// "rate", or none when nothing was saved (cancelled, the parent gone, or the
// current rates unreadable: that failure is shown as a message).
QCoro::Task<std::optional<Json>> editDesktopRates(QWidget* parent, BusinessApi api, Json settings);

}  // namespace windows_classic_sale
