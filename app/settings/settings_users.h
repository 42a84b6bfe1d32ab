/*
 * Pairs each of two widgets with a state object that holds the data and the rules for loading,
 * editing and saving, while the widget keeps the layout pointers. state() dereferences a pointer
 * that starts null, so it must be set before the first call.
 */
#pragma once
// The users tab (the accounts in a grid of cards with a search) and the
// editor of one account shown in the settings dialog.
#include <memory>

#include <QCoroTask>
#include <QWidget>

#include "app/data/business_api.h"
#include "app/settings/settings_users_state.h"
#include "app/ui/page_navigator.h"

class QGridLayout;
class QLineEdit;
class QVBoxLayout;
class WidgetScreenHost;

class SettingsUsers : public QWidget {
  Q_OBJECT
 public:
  explicit SettingsUsers(BusinessApi api, QWidget* parent = nullptr);
  SettingsUsersState& state() { return *state_; }
  int columns() const { return columns_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void render();
  void fillGrid();
  QWidget* userCard(const Json& user);

  std::shared_ptr<WidgetScreenHost> host_;
  SettingsUsersState* state_ = nullptr;
  QVBoxLayout* root_ = nullptr;
  QWidget* content_ = nullptr;
  QWidget* gridHolder_ = nullptr;
  QGridLayout* grid_ = nullptr;
  QLineEdit* search_ = nullptr;
  int columns_ = 1;
  bool loaded_ = false;
};

class SettingsUserEditor : public QWidget, public PageCloseGuard {
  Q_OBJECT
 public:
  SettingsUserEditor(BusinessApi api, Json user, Json rights, QString actorId, QWidget* parent = nullptr);
  SettingsUserEditorState& state() { return *state_; }
  // The answer is a coroutine because it may have to wait for the user to confirm that changes are
  // dropped; the caller has to await it before closing.
  QCoro::Task<bool> mayClose() override;

 private:
  void render();
  QCoro::Task<void> saveAndClose();
  std::shared_ptr<WidgetScreenHost> host_;
  SettingsUserEditorState* state_ = nullptr;
  QVBoxLayout* root_ = nullptr;
  QWidget* content_ = nullptr;
};
