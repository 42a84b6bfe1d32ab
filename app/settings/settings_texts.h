#pragma once
// What every settings state shares without widgets: the on/off reading of a
// setting value, the confirmation question, the text of a failure, and the
// read of one section.
#include <exception>
#include <optional>
#include <string>

#include <QCoroTask>
#include <QString>

#include "embedding/json.h"
#include "app/data/business_api.h"
#include "app/ui/screen_host.h"

namespace settings_texts {

inline constexpr const char* kConnection = "Connexion impossible. Réessayez sans quitter cet écran.";

// True for the boolean true, the number 1 and the text "1" only.
bool settingOn(const Json& value);
// A value as text: strings as they are, null as empty, numbers and booleans
// in their JSON form.
std::string text(const Json& value);
QString qtext(const Json& value);
// The question of the settings screens: "Confirmer", "Annuler", "Continuer".
ScreenQuestion question(const QString& text);
// The message of an ApiFailure, else the connection text.
QString failureText(const std::exception_ptr& failure);

// One "settings_get" of a section: its reply when it is an object, else the
// failure's text.
struct SectionRead {
  std::optional<Json> reply;
  std::optional<QString> error;
};
QCoro::Task<SectionRead> readSection(BusinessApi api, std::string section);

}  // namespace settings_texts
