#pragma once
// The practitioners tab of a clinic (the clinical team's cards, the accounts
// that can be tied to it) and the editor of one record.
#include <memory>

#include <QCoroTask>
#include <QWidget>

#include "app/data/business_api.h"
#include "app/settings/settings_practitioners_state.h"
#include "app/ui/page_navigator.h"

class QVBoxLayout;
class WidgetScreenHost;

class SettingsPractitioners : public QWidget {
  Q_OBJECT
 public:
  explicit SettingsPractitioners(BusinessApi api, QWidget* parent = nullptr);
  SettingsPractitionersState& state() { return *state_; }
  // The card of one record.
  QWidget* personCard(const Json& record);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void render();
  std::shared_ptr<WidgetScreenHost> host_;
  SettingsPractitionersState* state_ = nullptr;
  QVBoxLayout* root_ = nullptr;
  QWidget* content_ = nullptr;
  bool loaded_ = false;
};

class SettingsPractitionerEditor : public QWidget, public PageCloseGuard {
  Q_OBJECT
 public:
  SettingsPractitionerEditor(BusinessApi api, Json record, QString revision, QWidget* parent = nullptr);
  SettingsPractitionerEditorState& state() { return *state_; }
  QCoro::Task<bool> mayClose() override;

 private:
  void render();
  QCoro::Task<void> saveAndClose();
  std::shared_ptr<WidgetScreenHost> host_;
  SettingsPractitionerEditorState* state_ = nullptr;
  QWidget* content_ = nullptr;
};
