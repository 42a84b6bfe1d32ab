#pragma once
// What the counter sale does after every write of an offline settings record:
// the image and market sale layout switches of the "operation" section reach
// the sale screens and the cached catalogue's settings. The data layer runs
// the hook; the sale screens fill it at start (WindowsSalePreference::
// settingsWritten). Until then it keeps the catalogue's settings in step and
// publishes nothing.
#include <functional>
#include <string>

#include <QCoroTask>

#include "embedding/json.h"
#include "app/data/business_api.h"

namespace sale_preference {

// Given the gateway, the section name and the section's record as written.
// Expected never to fail.
using SettingsWritten = std::function<QCoro::Task<void>(BusinessApi api, std::string section, Json record)>;

// The hook that OfflineSettings::write awaits; storeSwitches by default.
SettingsWritten& settingsWritten();

// For "operation" and a record not refused to the account (no "error_code"
// 401 or 403): the record's patch laid over its snapshot's values; each of
// "formeventemarket" and "formeventeimage" present there is stored as
// "market_sale_enabled" or "image_sale_enabled" in the "settings" of the
// cached catalogue record. Other sections change nothing. A failure of the
// catalogue update is ignored.
QCoro::Task<void> storeSwitches(BusinessApi api, std::string section, Json record);

// The switches that a record sets: {"market_sale_enabled": bool,
// "image_sale_enabled": bool}, each only when its field is present; empty for
// another section or a refused record.
Json switches(const std::string& section, const Json& record);
// A switch value: true for true, 1 and "1".
bool switchOn(const Json& value);

}  // namespace sale_preference
