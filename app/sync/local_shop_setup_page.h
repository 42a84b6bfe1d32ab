#pragma once
// The "Réseau du magasin" page: prepares this PC for a shop network (mode,
// role, server address), records the choice and checks the local work that
// must be settled first. It changes neither the mode of work nor the routing.
#include <vector>

#include <QFrame>
#include <QPointer>
#include <QWidget>

#include "app/data/business_api.h"
#include "app/sync/local_shop_setup_page_state.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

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
