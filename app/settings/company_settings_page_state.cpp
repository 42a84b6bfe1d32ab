/*
 * Decides which settings tabs a company has, how they are labelled and whether the page may be
 * left. A tab keeps the same index for shops and clinics, and only the navigation order differs,
 * so visited, dirty and current can all be keyed by that index. Each accepted change emits
 * changed, which the page answers by drawing itself again. confirmLeave asks its question through
 * the screen host only while a form tab is dirty and no earlier confirmation was given.
 */
#include "app/settings/company_settings_page_state.h"

#include "app/core/receiver_guard.h"
#include "app/settings/settings_texts.h"

namespace company_settings_page {

namespace {

NavigationEntry entryOf(int index, bool clinic) {
  switch (index) {
    case 0: return {0, "building", clinic ? "Clinique" : "Paramètres", "Coordonnées"};
    case 1: return {1, "sliders", clinic ? "Paramètres" : "Fonctionnement", "Caisse et préférences"};
    case 2: return {2, "people", "Utilisateurs", "Accès et rôles"};
    case 3: return {3, "chat", "WhatsApp", "Documents et automatismes"};
    case 4: return {4, "modules", "Modules cliniques", "Organisation des soins"};
    // Index 5 and any index outside the range both end up here.
    default: return {5, "medical", "Praticiens", "Équipe et spécialités"};
  }
}

}  // namespace

int tabCount(bool clinic) { return clinic ? 6 : 4; }

std::vector<NavigationEntry> navigation(bool clinic) {
  // Positions are not indexes: in a clinic the second entry, at position 1, is tab 4, so callers
  // must select by the entry's index field.
  const std::vector<int> order = clinic ? std::vector<int>{0, 4, 1, 2, 5, 3} : std::vector<int>{0, 1, 2, 3};
  std::vector<NavigationEntry> entries;
  for (int index : order) entries.push_back(entryOf(index, clinic));
  return entries;
}

SectionHeader header(int index, bool clinic) {
  switch (index) {
    case 0:
      return {"IDENTITÉ", clinic ? "Informations de la clinique" : "Informations de l’entreprise",
              "Nom, adresse, téléphone et courriel affichés dans TavrinoShop."};
    case 1:
      return {"CONFIGURATION", "Paramètres de fonctionnement", "Monnaies, caisse, calendrier et préférences de vente."};
    case 2:
      return {"ADMINISTRATION", "Utilisateurs et autorisations",
              "Gérez les membres de l’équipe et leurs droits d’accès."};
    case 3:
      return {"COMMUNICATION", "WhatsApp Business", "Proformas, fiches payées ou à crédit et relevés de dettes."};
    case 4: return {"ORGANISATION", "Modules cliniques", "Activez les modules adaptés à votre clinique."};
    default: return {"ÉQUIPE", "Praticiens", "Gérez les praticiens et leurs spécialités."};
  }
}

TabBody body(int index) {
  if (index == 2) return TabBody::Users;
  if (index == 5) return TabBody::Practitioners;
  return TabBody::Form;
}

std::string section(int index) {
  static const char* const sections[] = {"company", "operation", "users", "whatsapp", "modules"};
  // Index 5 has no form section and gives an empty string, as does a negative index.
  return index >= 0 && index < 5 ? sections[index] : std::string();
}

}  // namespace company_settings_page

CompanySettingsPageState::CompanySettingsPageState(BusinessApi api, std::shared_ptr<ScreenHost> host, QObject* parent)
    : QObject(parent),
      api_(std::move(api)),
      host_(std::move(host)),
      clinic_(api_.company().type == BusinessType::Clinic) {}

void CompanySettingsPageState::select(int index) {
  if (index < 0 || index >= tabCount()) return;
  current_ = index;
  // Marking the tab as visited before the signal lets the page build its body during that same
  // draw.
  visited_.insert(index);
  emit changed();
}

void CompanySettingsPageState::setDirty(int index, bool dirty) {
  // Only the form tabs report; the users and practitioners tabs never do.
  if (company_settings_page::body(index) != company_settings_page::TabBody::Form) return;
  const bool was = dirty_.count(index) > 0;
  // A repeated report changes nothing and stays silent, so typing in a form that is already dirty
  // does not redraw the page.
  if (was == dirty) return;
  if (dirty)
    dirty_.insert(index);
  else
    dirty_.erase(index);
  emit changed();
}

QCoro::Task<bool> CompanySettingsPageState::confirmLeave() {
  if (mayLeave()) co_return true;
  std::shared_ptr<ScreenHost> host = host_;
  auto guard = receiverGuard(this);
  const bool yes = co_await host->confirm(settings_texts::question(company_settings_page::kLeaveQuestion));
  // The state may be destroyed while the question is open; the guard is tested before any member
  // is written.
  if (!guard || !yes) co_return false;
  // From now on mayLeave is true whatever dirty_ holds, so closing the page and then the window
  // does not ask twice.
  leaveConfirmed_ = true;
  emit changed();
  co_return true;
}
