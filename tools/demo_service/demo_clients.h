#pragma once
// The demo service's client directory and patient records: "clients_list",
// "clients_get", "clients_save", and, for the clinic, "clinic_get" and
// "clinic_save" with a few patients that have teeth, care, appointments and
// prescriptions.
#include <map>
#include <set>
#include <string>

#include "tools/demo_service/demo_service.h"

namespace demo {

class ClientBook {
 public:
  static bool handles(const std::string& action);
  // `clients` is the service's shared client list (changed by a save).
  Response answer(const std::string& action, const std::string& company, bool clinic, Json& clients,
                  const Json& params);

 private:
  Response list(const Json& clients, const Json& params) const;
  Response get(const Json& clients, const Json& params) const;
  Response save(Json& clients, const Json& params);
  Response clinicGet(const std::string& company, const Json& clients, const Json& params);
  Response clinicSave(const std::string& company, const Json& clients, const Json& params);
  Json& record(const std::string& company, const Json& clients, int patientId);

  std::map<std::string, Response> done_;                 // request key -> first answer
  std::map<std::string, std::map<int, Json>> records_;  // company -> patient id -> record
  int nextEvent_ = 900;
};

}  // namespace demo
