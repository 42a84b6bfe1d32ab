#pragma once
// The state of the image layout's client choice (windows_image_client_picker),
// without widgets.
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QObject>
#include <QString>

#include "embedding/json.h"
#include "app/data/business_api.h"
#include "app/data/clients_cache.h"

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
