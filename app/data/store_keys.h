#pragma once
// The one place that spells the key of a company's record in the local store.
// Every store that belongs to an account and a company takes its key from
// here, so a reader elsewhere (the shop-network preflight, the sale's
// preference check) can never drift from the writer. The texts are what
// existing stores already hold: changing one makes the records on every PC
// unreadable.
#include <string>
#include <string_view>

class BusinessApi;

namespace store_keys {

// The stores' names, the first field of their keys.
inline constexpr std::string_view kCatalog = "";  // the catalogue's record is the bare namespace key
inline constexpr std::string_view kPendingSale = "";  // so is the pending sale's (a store channel of its own)
inline constexpr std::string_view kClients = "clients";
inline constexpr std::string_view kClinic = "clinic-v1";
inline constexpr std::string_view kClinicIndex = "clinic-index";
inline constexpr std::string_view kOfflineSales = "offline-sales";
inline constexpr std::string_view kOperations = "operations-v1";
inline constexpr std::string_view kProformas = "proformas-v1";
inline constexpr std::string_view kSettings = "settings-v1";
inline constexpr std::string_view kCalendar = "calendar-v1";
inline constexpr std::string_view kFinanceWindows = "finance-windows-v1";
inline constexpr std::string_view kProductImages = "product-images-v1";
inline constexpr std::string_view kLocalRoute = "local-route-v1";

// The account identity, "|" and the company id: what every company store is
// keyed under (and the key of the locks that guard them).
std::string namespaceKey(std::string_view identity, std::string_view companyId);
std::string namespaceKey(const BusinessApi& api);

// The store's name, "|" and the namespace key (the bare namespace key for an
// empty name), then "|" and the part when the store keeps one record per part
// (a settings section, a patient, a product, a screen).
std::string of(std::string_view name, std::string_view identity, std::string_view companyId);
std::string of(std::string_view name, std::string_view identity, std::string_view companyId, std::string_view part);
std::string of(std::string_view name, const BusinessApi& api);
std::string of(std::string_view name, const BusinessApi& api, std::string_view part);

}  // namespace store_keys
