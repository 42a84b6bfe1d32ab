#pragma once
// Member reads of the shop-network records and answers.
#include "embedding/json.h"
#include "app/data/json_fields.h"

namespace shop_json {

// The member (null when absent or not an object) and the test for true.
using json_fields::isTrue;
using json_fields::member;

}  // namespace shop_json
