#pragma once
// The view of one settings section: the fields the service describes, in
// cards of groups, the status line of kept changes, the logo block, the
// WhatsApp card, the embedded print form of the company section and the
// save button. The rules live in SettingsFormState.
#include <functional>
#include <memory>
#include <string>

#include <QPointer>
#include <QWidget>

#include "app/data/business_api.h"
#include "app/settings/settings_form_state.h"

class QLineEdit;
class QPushButton;
class QVBoxLayout;
class WidgetScreenHost;

class SettingsForm : public QWidget {
  Q_OBJECT
 public:
  SettingsForm(BusinessApi api, std::string section, bool embedded, std::function<void(bool)> dirty,
               QWidget* parent = nullptr);

  SettingsFormState& state() { return *state_; }
  // The embedded print form of the company section, once made.
  SettingsForm* printForm() const { return print_; }

 private:
  void render();
  void build();
  void refresh();
  QWidget* fieldWidget(const std::string& key, const Json& description);
  QWidget* logoBlock(const QString& kind);
  QWidget* whatsappCard();
  QWidget* statusLine();

  std::shared_ptr<WidgetScreenHost> host_;
  SettingsFormState* state_ = nullptr;
  QVBoxLayout* root_ = nullptr;
  QWidget* content_ = nullptr;
  QPointer<SettingsForm> print_;
  QPushButton* save_ = nullptr;
  int builtGeneration_ = -1;
  std::string builtKey_;
  bool built_ = false;
};

// The choice of the cycle's service: closes its dialog with the id chosen,
// or 0 for "Aucun service".
class SettingsProductPicker : public QWidget {
  Q_OBJECT
 public:
  explicit SettingsProductPicker(Json products, QWidget* parent = nullptr);
  // The products whose name holds the search text (any case).
  static Json filtered(const Json& products, const QString& search);

 private:
  void fill();
  Json products_;
  QLineEdit* search_ = nullptr;
  QVBoxLayout* list_ = nullptr;
};
