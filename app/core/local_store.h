#pragma once
// The application's access to the host's encrypted key-value store. Every
// local record goes through these calls; nothing is kept in memory here.
#include <optional>
#include <string>

#include <QCoroTask>

namespace local_store {

enum class Store { Catalog, PendingSale };

// The stored text, or nothing when no record exists. Store failures throw
// ChannelError with the host's French text.
QCoro::Task<std::optional<std::string>> read(std::string key, Store store = Store::Catalog);
QCoro::Task<void> write(std::string key, std::string value, Store store = Store::Catalog);
QCoro::Task<void> clear(std::string key, Store store = Store::Catalog);

}  // namespace local_store
