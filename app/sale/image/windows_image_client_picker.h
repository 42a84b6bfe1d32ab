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
#include "app/sale/image/image_client_picker_state.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;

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
