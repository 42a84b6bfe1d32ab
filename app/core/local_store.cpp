/*
 * Builds a small JSON request for each read, write or clear and sends it over the channel of the
 * chosen store, letting ChannelError pass to the caller.
 */
#include "app/core/local_store.h"

#include "app/core/channel.h"

namespace local_store {
namespace {
const char* channelOf(Store store) {
  return store == Store::Catalog ? embedding::kCatalogChannel : embedding::kPendingSaleChannel;
}
// The field that carries the key differs: "k" travels as {"key":"k"} for Catalog, but as
// {"company":"k"} for PendingSale.
const char* slotOf(Store store) { return store == Store::Catalog ? "key" : "company"; }
}  // namespace

QCoro::Task<std::optional<std::string>> read(std::string key, Store store) {
  Json args = Json::object();
  args[slotOf(store)] = key;
  Json value = co_await channel::invoke(channelOf(store), "read", std::move(args));
  // A reply that is not a string, such as null, means no record; an empty string still counts as
  // one.
  if (value.is_string()) co_return std::move(value.get_ref<std::string&>());
  co_return std::nullopt;
}

QCoro::Task<void> write(std::string key, std::string value, Store store) {
  Json args = Json::object();
  args[slotOf(store)] = key;
  args["value"] = std::move(value);
  co_await channel::invoke(channelOf(store), "write", std::move(args));
}

QCoro::Task<void> clear(std::string key, Store store) {
  Json args = Json::object();
  args[slotOf(store)] = key;
  co_await channel::invoke(channelOf(store), "clear", std::move(args));
}

}  // namespace local_store
