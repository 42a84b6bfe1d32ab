#pragma once
// A clinic's practitioners without widgets: the list ("settings_get" section
// "practitioners"), its operations (tie, untie, agenda presence) and the
// editor of one record; every change answers the whole list again.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QCoroTask>
#include <QObject>
#include <QString>

#include "app/data/business_api.h"
#include "app/ui/screen_host.h"

namespace settings_practitioners {
inline constexpr const char* kWrongColour = "Couleur incorrecte";
// "#" and six hexadecimal digits.
bool validColour(const QString& colour);
// The seven edited keys, in the editor's order.
const std::vector<std::string>& editedKeys();
}  // namespace settings_practitioners

class SettingsPractitionersState : public QObject {
  Q_OBJECT
 public:
  struct Hooks {
    // Opens the editor (record null for a new one) with the revision as
    // text; the list the service answered after a save, none otherwise.
    std::function<QCoro::Task<std::optional<Json>>(Json record, QString revision)> edit;
  };

  SettingsPractitionersState(BusinessApi api, std::shared_ptr<ScreenHost> host, QObject* parent = nullptr);

  Hooks hooks;
  const std::optional<Json>& list() const { return list_; }
  bool busy() const { return busy_; }
  const std::optional<QString>& error() const { return error_; }

  QCoro::Task<void> load();
  // Sends one list operation: {"op", ...its fields}.
  QCoro::Task<void> mutate(Json operation);
  QCoro::Task<void> setAgenda(Json record, bool enabled);
  QCoro::Task<void> unlink(Json record);
  QCoro::Task<void> associate(Json account);
  QCoro::Task<void> edit(Json record);

 signals:
  void changed();

 private:
  BusinessApi api_;
  std::shared_ptr<ScreenHost> host_;
  std::optional<Json> list_;
  bool busy_ = true;
  std::optional<QString> error_;
};

class SettingsPractitionerEditorState : public QObject {
  Q_OBJECT
 public:
  SettingsPractitionerEditorState(BusinessApi api, Json record, QString revision, std::shared_ptr<ScreenHost> host,
                                  QObject* parent = nullptr);

  bool isNew() const { return record_.is_null(); }
  const Json& values() const { return values_; }
  bool busy() const { return busy_; }
  bool isChanged() const { return changed_; }
  bool leave() const { return leave_; }
  const std::optional<QString>& error() const { return error_; }
  const std::optional<QString>& colourError() const { return colourError_; }

  void change(const std::string& key, QString text);
  // The list answered, none when nothing was saved.
  QCoro::Task<std::optional<Json>> save();
  QCoro::Task<bool> mayClose();

 signals:
  void changed();

 private:
  BusinessApi api_;
  Json record_;
  QString revision_;
  std::shared_ptr<ScreenHost> host_;
  Json values_ = Json::object();
  bool busy_ = false;
  bool changed_ = false;
  bool leave_ = false;
  std::optional<QString> error_;
  std::optional<QString> colourError_;
};
