#pragma once
// One section of the company's settings as the service describes it, without
// widgets: the values loaded through the offline settings store, the change
// set of what the user really changed, the check before saving, the logos,
// the time and cycle-service choices and the WhatsApp card's site link.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include "app/data/business_api.h"
#include "app/ui/screen_host.h"

namespace settings_form {

inline constexpr qint64 kLogoLimit = 2097152;
inline constexpr const char* kLogoFilter = "Images|*.jpg;*.jpeg;*.png;*.webp";
inline constexpr const char* kNumberRequired = "Nombre requis";
inline constexpr const char* kNameRequired = "Nom obligatoire";

// The field descriptions shown: the reply's "fields" when it is a map, else
// the section's own list (whatsapp, print), else none.
Json fieldsOf(const std::string& section, const std::optional<Json>& reply);
Json localFields(const std::string& section);
// The group of a key in a section ("Informations" outside "operation").
QString groupOf(const std::string& section, const std::string& key);
// The fields gathered in groups in the order of their first field.
std::vector<std::pair<QString, std::vector<std::string>>> groups(const std::string& section, const Json& fields);
// The kind of a field: "select", "bool", "design", "password", "number",
// "time", "cycle" (key "produitcycle" of no other kind) or "text".
std::string kindOf(const std::string& key, const Json& description);
// The hour and minute at which the time picker opens for a value.
std::pair<int, int> timeOf(const Json& value);
// "HH:MM:00".
std::string timeValue(int hour, int minute);
// The line of the cycle service for a value.
QString cycleLabel(const std::optional<Json>& reply, const Json& value);
// Columns of a card's fields for its inner width.
int columnsFor(int width);
// The service's settings page of the WhatsApp association.
QUrl whatsappPage(const QUrl& endpoint);

}  // namespace settings_form

class SettingsFormState : public QObject {
  Q_OBJECT
 public:
  struct Hooks {
    // The file chosen for a logo, none when cancelled; may throw.
    std::function<std::optional<QString>(QString filter)> chooseFile;
    // The time picker opened at a time; none when cancelled.
    std::function<QCoro::Task<std::optional<std::pair<int, int>>>(int hour, int minute)> pickTime;
    // The cycle service picker over the products; the id chosen (0 for
    // "Aucun service"), none when closed.
    std::function<QCoro::Task<std::optional<Json>>(Json products)> pickProduct;
    // Opens an address in the browser; false when it cannot.
    std::function<bool(QUrl)> openUrl;
  };

  SettingsFormState(BusinessApi api, std::string section, bool embedded, std::function<void(bool)> dirty,
                    std::shared_ptr<ScreenHost> host, QObject* parent = nullptr);

  Hooks hooks;

  const std::string& section() const { return section_; }
  bool embedded() const { return embedded_; }
  bool clinic() const { return api_.company().type == BusinessType::Clinic; }
  const BusinessApi& api() const { return api_; }
  const std::optional<Json>& reply() const { return reply_; }
  const Json& values() const { return values_; }
  const Json& changes() const { return changes_; }
  bool busy() const { return busy_; }
  const std::optional<QString>& error() const { return error_; }
  int generation() const { return generation_; }
  const std::map<std::string, QString>& fieldErrors() const { return fieldErrors_; }
  Json fields() const { return settings_form::fieldsOf(section_, reply_); }
  // Whether the form holds unsaved changes (its own or the embedded form's).
  bool dirty() const { return !changes_.empty() || embeddedDirty_; }

  // The WhatsApp card.
  bool opening() const { return opening_; }
  const std::optional<QString>& cardError() const { return cardError_; }
  bool cardEnabled() const { return !busy_ && changes_.empty() && !opening_; }

  QCoro::Task<void> load();
  // Records a value typed or chosen for a key.
  void change(const std::string& key, Json value);
  // The checks of "Enregistrer"; fills fieldErrors.
  bool validate();
  QCoro::Task<void> save();
  // "Recharger les paramètres".
  QCoro::Task<void> reload();
  // "Recharger les valeurs en ligne".
  QCoro::Task<void> discardLocal();
  // "Choisir un logo" (remove false) or "Retirer" (true); kind "company" or "receipt".
  QCoro::Task<void> logo(QString kind, bool remove);
  QCoro::Task<void> chooseTime(std::string key);
  QCoro::Task<void> chooseCycleService();
  void openWhatsappSite();
  // The embedded print form's report.
  void setEmbeddedDirty(bool dirty);

 signals:
  void changed();

 private:
  void report();

  BusinessApi api_;
  std::string section_;
  bool embedded_ = false;
  std::function<void(bool)> dirtyCallback_;
  std::shared_ptr<ScreenHost> host_;
  std::optional<Json> reply_;
  Json values_ = Json::object();
  Json changes_ = Json::object();
  bool embeddedDirty_ = false;
  bool busy_ = true;
  std::optional<QString> error_;
  int generation_ = 0;
  std::map<std::string, QString> fieldErrors_;
  bool opening_ = false;
  std::optional<QString> cardError_;
};
