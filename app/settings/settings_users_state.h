#pragma once
// The company's user accounts without widgets: the list ("settings_get"
// section "users") with its search, and the editor of one account that sends
// only what changed ("settings_user_save"). The initial password of a new
// account goes to the service alone and is never kept.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QObject>
#include <QString>

#include "app/data/business_api.h"
#include "app/ui/screen_host.h"

namespace settings_users {
inline constexpr const char* kRequired = "Champ obligatoire";
inline constexpr const char* kPasswordShort = "10 caractères minimum";
inline constexpr int kPasswordLength = 10;
// Columns of the user cards for an available width.
int columns(int width);
// Whether a user matches the search text (no trimming).
bool matches(const Json& user, const QString& search);
}  // namespace settings_users

class SettingsUsersState : public QObject {
  Q_OBJECT
 public:
  struct Hooks {
    // Opens the editor (record null for a new account); true after a save.
    std::function<QCoro::Task<bool>(Json user, Json rights, QString actorId)> edit;
  };

  SettingsUsersState(BusinessApi api, std::shared_ptr<ScreenHost> host, QObject* parent = nullptr);

  Hooks hooks;
  const std::optional<Json>& reply() const { return reply_; }
  bool busy() const { return busy_; }
  const std::optional<QString>& error() const { return error_; }
  QString search;
  void setSearch(QString text);
  // The users shown for the search, in the service's order.
  std::vector<Json> shown() const;
  QString actorId() const;

  QCoro::Task<void> load();
  QCoro::Task<void> edit(Json user);

 signals:
  void changed();

 private:
  BusinessApi api_;
  std::shared_ptr<ScreenHost> host_;
  std::optional<Json> reply_;
  bool busy_ = true;
  std::optional<QString> error_;
};

class SettingsUserEditorState : public QObject {
  Q_OBJECT
 public:
  SettingsUserEditorState(BusinessApi api, Json user, Json rights, QString actorId, std::shared_ptr<ScreenHost> host,
                          QObject* parent = nullptr);

  bool isNew() const { return user_.is_null(); }
  // The signed-in user's own account.
  bool self() const;
  // Whether a control is locked on this account ("email", "effacer",
  // "enligne", "parametre" on the own account).
  bool locked(const std::string& key) const;
  const Json& values() const { return values_; }
  const Json& rights() const { return rights_; }
  const QString& password() const { return password_; }
  bool busy() const { return busy_; }
  bool isChanged() const { return changed_; }
  bool leave() const { return leave_; }
  const std::optional<QString>& error() const { return error_; }
  const std::map<std::string, QString>& fieldErrors() const { return fieldErrors_; }

  void change(const std::string& key, Json value);
  void setPassword(QString password);
  bool validate();
  // The values that a save sends.
  Json changedValues() const;
  // True when saved (the editor then closes with true).
  QCoro::Task<bool> save();
  // Whether the editor may close now; asks when it holds changes.
  QCoro::Task<bool> mayClose();

 signals:
  void changed();

 private:
  BusinessApi api_;
  Json user_;
  Json rights_;
  QString actorId_;
  std::shared_ptr<ScreenHost> host_;
  Json values_;
  QString password_;
  bool busy_ = false;
  bool changed_ = false;
  bool leave_ = false;
  std::optional<QString> error_;
  std::map<std::string, QString> fieldErrors_;
};
