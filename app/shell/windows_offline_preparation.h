#pragma once
// Downloads what an offline session of a company needs: the catalogue when
// none is stored, the clients when none are stored, and the register status.
#include <functional>
#include <optional>
#include <string>

#include <QCoroTask>

#include "embedding/json.h"
#include "app/data/business_api.h"

namespace windows_offline_preparation {

inline constexpr int kPageSize = 250;
inline constexpr std::size_t kMaxProducts = 100000;

// The catalogue and client caches that the preparation uses; replaceable so the
// preparation can be driven without the real caches.
struct Caches {
  std::function<QCoro::Task<std::optional<Json>>(BusinessApi)> readCatalog;
  std::function<QCoro::Task<void>(BusinessApi, Json)> writeCatalog;
  std::function<QCoro::Task<std::optional<Json>>(BusinessApi)> readClients;
  // A full download of the clients, stored; returns the new record.
  std::function<QCoro::Task<Json>(BusinessApi)> syncClients;
};

// The caches in use (the real ones unless replaced).
Caches& caches();
void setCaches(Caches caches);

// Returns "<n> articles et <m> clients disponibles sur ce PC"; throws the
// failure of the step that failed.
QCoro::Task<std::string> prepareWindowsOffline(BusinessApi api);

}  // namespace windows_offline_preparation
