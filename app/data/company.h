#pragma once
// One company that the account may open. Lives in the data layer because the
// gateway holds it; the company list screen shows it.
#include <string>

#include "embedding/json.h"

enum class BusinessType { Shop, Clinic, Tavrinoshop, Borlette };

struct Company {
  std::string id;  // always text
  std::string name;
  BusinessType type = BusinessType::Shop;
  bool passwordRequired = false;
  std::string logo;  // empty when absent

  static Company fromJson(const Json& json);
  Json toJson() const;
  bool opensInside() const { return type == BusinessType::Shop || type == BusinessType::Clinic; }
};

namespace company {
BusinessType businessTypeFromJson(const Json& value);
std::string businessTypeToJson(BusinessType type);
// The label the screens show: "Shop", "Clinique", "TavrinoShop", "Borlette".
std::string businessTypeLabel(BusinessType type);
// The member's text form, e.g. "BusinessType.clinic".
std::string businessTypeName(BusinessType type);
}  // namespace company
