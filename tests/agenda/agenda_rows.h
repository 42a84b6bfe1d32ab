#pragma once
// Agenda rows as the service lists them, for the agenda tests.
#include <string>

#include "embedding/json.h"

namespace agenda_test {

inline Json row(int id, const std::string& start, const std::string& end, const Json& status = 0,
                const std::string& title = "Rendez-vous") {
  Json values = {{"date_heure", start}, {"statut", status}, {"type", 1}};
  if (!end.empty()) values["adateheure"] = end;
  return {{"id", id}, {"title", title}, {"responsible_name", "Dr Paul"}, {"values", values}};
}

}  // namespace agenda_test
