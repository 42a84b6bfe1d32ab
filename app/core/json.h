#pragma once
// The one JSON value type of the application: keeps member order and keeps
// integers and reals apart, which the wire formats need.
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;
