#pragma once
// The "Réseau du magasin" page: prepares this PC for a shop network (mode,
// role, server address), records the choice and checks the local work that
// must be settled first. It changes neither the mode of work nor the routing.
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "app/data/business_api.h"
#include "app/data/local_network/local_shop_preflight.h"
#include "app/data/local_network/local_shop_setup.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

class LocalShopSetupPageState : public QObject {
  Q_OBJECT
 public:
  explicit LocalShopSetupPageState(BusinessApi api, QObject* parent = nullptr);

  ShopWorkMode mode() const { return mode_; }
  ShopComputerRole role() const { return role_; }
  const std::string& address() const { return address_; }
  bool busy() const { return busy_; }
  const std::string& errorText() const { return error_; }
  const std::string& notice() const { return notice_; }
  const std::vector<LocalShopCheck>& checks() const { return checks_; }
  const BusinessApi& api() const { return api_; }

  // Loads the stored choice; busy until it ends.
  QCoro::Task<void> load();
  // Only while not busy; clears the notice.
  void chooseMode(ShopWorkMode mode);
  void chooseRole(ShopComputerRole role);
  // The address as typed; clears the checks.
  void setAddress(std::string text);
  // "Vérifier ce poste" and "Enregistrer la préparation".
  QCoro::Task<void> verify();
  QCoro::Task<void> save();

 Q_SIGNALS:
  void changed();

 private:
  LocalShopSetup current() const;
  LocalShopSetupStore& store();
  void fail(std::exception_ptr error);

  BusinessApi api_;
  ShopWorkMode mode_ = ShopWorkMode::mixed;
  ShopComputerRole role_ = ShopComputerRole::host;
  std::string address_;
  bool busy_ = true;
  std::string error_;
  std::string notice_;
  std::vector<LocalShopCheck> checks_;
  std::optional<LocalShopSetupStore> store_;
};

// A selectable card: icon, title, text, and a check mark while selected.
class LocalShopChoiceCard : public QFrame {
  Q_OBJECT
 public:
  LocalShopChoiceCard(const QString& icon, const QString& title, const QString& text, QWidget* parent = nullptr);
  void setSelected(bool selected);
  bool selected() const { return selected_; }

 Q_SIGNALS:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QLabel* mark_ = nullptr;
  bool selected_ = false;
};

class LocalShopSetupPage : public QWidget {
  Q_OBJECT
 public:
  explicit LocalShopSetupPage(BusinessApi api, QWidget* parent = nullptr);
  LocalShopSetupPageState* state() const { return state_; }

 Q_SIGNALS:
  // The close button: the opener takes the page away.
  void closeRequested();

 private:
  void refresh();
  void showChecks();

  LocalShopSetupPageState* state_ = nullptr;
  QToolButton* close_ = nullptr;
  std::vector<std::pair<ShopWorkMode, LocalShopChoiceCard*>> modeCards_;
  std::vector<std::pair<ShopComputerRole, LocalShopChoiceCard*>> roleCards_;
  QWidget* roleSection_ = nullptr;
  QWidget* addressSection_ = nullptr;
  QLineEdit* address_ = nullptr;
  QWidget* checksSection_ = nullptr;
  QVBoxLayout* checkRows_ = nullptr;
  QLabel* error_ = nullptr;
  QLabel* notice_ = nullptr;
  QProgressBar* spinner_ = nullptr;
  QPushButton* verify_ = nullptr;
  QPushButton* save_ = nullptr;
  std::vector<LocalShopCheck> shownChecks_;
};
