/*
 * Converts a company between the service's JSON and the Company struct, and gives its type as a
 * JSON word, a screen label and a member name. Reading is strict and throws std::invalid_argument
 * on an unknown type or a missing id or name. Writing uses the same member names and type words,
 * so a company written by toJson reads back unchanged.
 */
#include "app/data/company.h"

#include <stdexcept>

namespace {

const char* const kUnsupportedType = "Type d’entreprise non pris en charge";

// Nothing is converted: a numeric id of 7 is refused rather than read as "7", and the message
// names the member.
std::string requireText(const Json& json, const char* key) {
  auto it = json.find(key);
  if (it == json.end() || !it->is_string()) {
    throw std::invalid_argument(std::string("Champ d’entreprise invalide : ") + key);
  }
  return it->get<std::string>();
}

}  // namespace

namespace company {

// The comparison is exact, so "Shop" with a capital is refused.
BusinessType businessTypeFromJson(const Json& value) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (text == "shop") return BusinessType::Shop;
    if (text == "clinique") return BusinessType::Clinic;
    if (text == "tavrinoshop") return BusinessType::Tavrinoshop;
    if (text == "borlette") return BusinessType::Borlette;
  }
  throw std::invalid_argument(kUnsupportedType);
}

std::string businessTypeToJson(BusinessType type) {
  // Without a default case, compilers can warn when a new type is not handled. A new type needs an
  // entry here, in the reader above and in the two switches below.
  switch (type) {
    case BusinessType::Shop: return "shop";
    case BusinessType::Clinic: return "clinique";
    case BusinessType::Tavrinoshop: return "tavrinoshop";
    case BusinessType::Borlette: return "borlette";
  }
  return "shop";
}

std::string businessTypeLabel(BusinessType type) {
  switch (type) {
    case BusinessType::Shop: return "Shop";
    case BusinessType::Clinic: return "Clinique";
    case BusinessType::Tavrinoshop: return "TavrinoShop";
    case BusinessType::Borlette: return "Borlette";
  }
  return "Shop";
}

std::string businessTypeName(BusinessType type) {
  switch (type) {
    case BusinessType::Shop: return "BusinessType.shop";
    case BusinessType::Clinic: return "BusinessType.clinic";
    case BusinessType::Tavrinoshop: return "BusinessType.tavrinoshop";
    case BusinessType::Borlette: return "BusinessType.borlette";
  }
  return "BusinessType.shop";
}

}  // namespace company

Company Company::fromJson(const Json& json) {
  if (!json.is_object()) throw std::invalid_argument(kUnsupportedType);
  Company out;
  // The kind is read first: an unknown kind is the failure the user sees.
  auto type = json.find("type");
  // A missing type is passed on as null and fails just like an unknown word.
  out.type = company::businessTypeFromJson(type == json.end() ? Json() : *type);
  out.id = requireText(json, "id");
  out.name = requireText(json, "name");
  auto password = json.find("password_required");
  // Only a JSON true sets the flag; an absent member, 1 or "true" leaves it false.
  out.passwordRequired = password != json.end() && password->is_boolean() && password->get<bool>();
  auto logo = json.find("logo_url");
  // A null logo is the service's way of saying "none", like an absent one.
  if (logo != json.end() && !logo->is_null()) {
    if (!logo->is_string()) throw std::invalid_argument("Champ d’entreprise invalide : logo_url");
    out.logo = logo->get<std::string>();
  }
  return out;
}

Json Company::toJson() const {
  Json out = Json::object();
  out["id"] = id;
  out["name"] = name;
  out["type"] = company::businessTypeToJson(type);
  out["password_required"] = passwordRequired;
  out["logo_url"] = logo;
  return out;
}
