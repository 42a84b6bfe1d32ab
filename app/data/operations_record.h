#pragma once
// Read-only access to the cash and finance journal's stored record, as the
// gateway's register guard needs it. The journal itself owns the record and
// its writes; this reads it without the journal lock.
#include <string>

#include <QCoroTask>

#include "app/core/json.h"

class BusinessApi;

namespace operations_record {

// "operations-v1|" and the namespace key.
std::string key(const BusinessApi& api);
// The record as it reads when nothing is stored.
Json empty();
// The stored record decoded afresh; the empty record when none is stored or
// while the account identity is empty. A stored value that is not a JSON
// object throws std::runtime_error; store failures pass as ChannelError.
QCoro::Task<Json> read(BusinessApi api);
// A copy of the register named by "current", or null.
Json current(const Json& record);
// True when any event's status is not "synced".
bool pending(const Json& record);

}  // namespace operations_record
