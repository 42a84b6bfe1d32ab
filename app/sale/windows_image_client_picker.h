#pragma once
// The client choice of the image layout: the counter client, a client of the
// list kept on this PC, or one created on the spot. A creation is written to
// the "image-client-create" draft with its request key before it is sent, and
// only that same request is offered again until the service confirms it or
// definitively refuses it.
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QDialog>
#include <QObject>
#include <QString>

#include "embedding/json.h"
#include "app/data/business_api.h"
#include "app/data/clients_cache.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;

class ImageClientPickerState : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kDraftScreen = "image-client-create";

  explicit ImageClientPickerState(BusinessApi api, QObject* parent = nullptr);

  // The list load (at opening and from "Actualiser les clients").
  QCoro::Task<void> load();
  // "Créer et sélectionner" / "Réessayer": the created client, or nothing
  // when nothing was sent or the creation failed (then `formError` tells why).
  QCoro::Task<std::optional<Json>> create();

  // The clients matching the search, in order (the counter row aside).
  Json shown() const;
  bool mayCreate() const { return !saving && online && canAdd; }

  QString search;
  QString nom, prenom, telephone, email;
  Json clients = Json::array();
  std::optional<Json> stored;
  std::optional<Json> pending;
  bool loading = true;
  bool saving = false;
  bool creating = false;
  bool canAdd = false;
  bool online = false;
  QString status = QStringLiteral("Chargement des clients…");
  QString formError;

 Q_SIGNALS:
  void changed();

 private:
  void fillForm(const Json& request);
  BusinessApi api_;
  ClientsCache cache_;
};

class WindowsImageClientPicker : public QDialog {
  Q_OBJECT
 public:
  WindowsImageClientPicker(BusinessApi api, std::optional<Json> currentClient, QWidget* parent = nullptr);

  // Opens the picker modally: {"id": 0} for the counter client, a client
  // map, or nothing when it was closed without a choice.
  static std::optional<Json> choose(QWidget* parent, BusinessApi api, std::optional<Json> currentClient);

  ImageClientPickerState& state() { return *state_; }
  const std::optional<Json>& result() const { return result_; }

  // Closes with a row's result (nothing while saving).
  void pick(const Json& client);
  void showForm();
  void showList();
  QCoro::Task<void> submit();

  void reject() override;

 private:
  void refresh();
  void refreshRows();
  void takeFields();
  bool isCurrent(const Json& client) const;

  std::optional<Json> current_;
  std::optional<Json> result_;
  ImageClientPickerState* state_;
  QLabel* title_ = nullptr;
  QToolButton* close_ = nullptr;
  QStackedWidget* views_ = nullptr;
  QLineEdit* search_ = nullptr;
  QPushButton* newClient_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QListWidget* rows_ = nullptr;
  QLabel* statusIcon_ = nullptr;
  QLabel* status_ = nullptr;
  QToolButton* reload_ = nullptr;
  QLabel* pendingNote_ = nullptr;
  QLineEdit* nom_ = nullptr;
  QLineEdit* prenom_ = nullptr;
  QLineEdit* telephone_ = nullptr;
  QLineEdit* email_ = nullptr;
  QLabel* formError_ = nullptr;
  QPushButton* back_ = nullptr;
  QPushButton* save_ = nullptr;
  QString shownRowsFor_;
  bool rowsDirty_ = true;
};
