#pragma once
// The demo service's company settings: "settings_get" for every section with
// its field descriptions, "settings_save" (values, and the practitioners'
// operations), "settings_user_save" and "settings_logo" (the logo returned by
// the next "settings_get"). Secrets sent to it (a token, a password) are
// neither kept nor written anywhere: only the fact that a token was given.
#include <map>
#include <string>

#include "tools/demo_service/demo_service.h"

namespace demo {

class SettingsBook {
 public:
  static bool handles(const std::string& action);
  // `company`: the open company's entry ({"id", "name", "type"}).
  Response answer(const std::string& action, const Json& company, const Json& params);

 private:
  struct Company {
    std::map<std::string, Json> sections;  // section -> {"revision", "values"}
    std::string companyLogo;               // Base64, empty when none
    std::string receiptLogo;
    bool hasToken = false;
    Json users;
    Json people;
    Json available;
    int revision = 1;
    int nextId = 100;
  };
  Company& book(const Json& company);
  Json section(Company& book, const Json& company, const std::string& name) const;
  Response save(Company& book, const Json& company, const Json& params);
  Response practitioners(Company& book, const Json& params);
  Response userSave(Company& book, const Json& params);

  std::map<std::string, Company> books_;
};

}  // namespace demo
