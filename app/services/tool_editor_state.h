#pragma once
// The agenda record editor without widgets: fourteen texts and seven choices
// read from the record, the names of the looked-up ids, and one "tools_save"
// change queued in the agenda store and sent at once. The request key made at
// opening is kept while the payload stays as it was at the last attempt, so a
// retry is recognised by the store; any change gives a new key.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTime>

#include "embedding/json.h"
#include "app/data/business_api.h"

class ToolEditorState : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kFooter =
      "Heures d’Haïti. Hors ligne : enregistré sur cet ordinateur, puis vérifié par le serveur à la reconnexion.";

  // The editor's dialogs: the lookup picker of an entity, the day picker
  // over [first, last] and the time picker; none when cancelled.
  struct Hooks {
    std::function<QCoro::Task<std::optional<Json>>(QString entity)> pickLookup;
    std::function<QCoro::Task<std::optional<QDate>>(QDate current, QDate first, QDate last)> pickDate;
    std::function<QCoro::Task<std::optional<QTime>>(QTime current)> pickTime;
  };

  ToolEditorState(BusinessApi api, QString kind, QString title, Json meta, Json record, QString operation,
                  QObject* parent = nullptr);

  // The keys in the payload's order.
  static const std::vector<std::string>& textKeys();
  static const std::vector<std::string>& choiceKeys();
  // The sentence of a confirmation ("complete", "delete"); empty for the form.
  static QString confirmation(const QString& kind, const QString& operation);
  // The status choices of the form, by value.
  static const std::vector<QString>& statusLabels();

  const QString& kind() const { return kind_; }
  const QString& title() const { return title_; }
  const QString& operation() const { return operation_; }
  bool form() const { return operation_ == "save"; }
  QString text(const std::string& key) const;
  void setText(const std::string& key, const QString& value);
  const Json& choice(const std::string& key) const;
  void setChoice(const std::string& key, Json value);
  const Json& labels() const { return labels_; }
  bool busy() const { return busy_; }
  const std::optional<QString>& error() const { return error_; }
  const std::string& requestKey() const { return requestKey_; }
  // True once the change is queued: the editor closes with true.
  bool done() const { return done_; }
  QString buttonText() const;

  // The subtitle of a lookup row: the name held, else "Sélection #id", else
  // "Facultatif".
  QString lookupSubtitle(const std::string& key) const;
  // Opens the picker of `entity` for the choice `key`.
  QCoro::Task<void> lookup(std::string key, QString entity);
  // The date, then the time of the text `key`; a cancel keeps the text.
  QCoro::Task<void> pickDateTime(std::string key);

  Json payload() const;
  // Queues the change and sends it; true when queued (the editor closes).
  QCoro::Task<bool> save();

  Hooks hooks;

 signals:
  void changed();
  void finished();

 private:
  BusinessApi api_;
  QString kind_;
  QString title_;
  Json meta_;
  Json record_;
  QString operation_;
  Json texts_ = Json::object();
  Json choices_ = Json::object();
  Json labels_ = Json::object();
  bool busy_ = false;
  bool done_ = false;
  std::optional<QString> error_;
  std::optional<std::string> previousPayload_;
  std::string requestKey_;
};
