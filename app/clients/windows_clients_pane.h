#pragma once
// The client directory of the open company: a paged table fetched from the
// service 50 rows at a time, a search and four column inputs that are also
// the create and edit form, a save kept with its request key until the
// service settles it, and a read-only fallback to the local client list.
// The same pane is the client picker: a row's pick button hands its map back.
#include <array>
#include <optional>
#include <string>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/clients/windows_clients_pane_state.h"
#include "embedding/json.h"
#include "app/core/receiver_guard.h"
#include "app/data/business_api.h"
#include "app/data/clients_cache.h"

class QTimer;

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QToolButton;
class QVBoxLayout;

class WindowsClientsPane : public QWidget {
  Q_OBJECT
 public:
  WindowsClientsPane(BusinessApi api, bool select, bool closable, QString pickLabel, QWidget* parent = nullptr);
  ~WindowsClientsPane() override;

  WindowsClientsPaneState* state() const { return state_; }
  bool select() const { return select_; }

 Q_SIGNALS:
  // A row's pick button: the row's map exactly as the rows hold it.
  void picked(const Json& row);
  // "Fermer": closed with no result.
  void closeRequested();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  void fillTable();
  void fitColumns();
  // The width the widest phone of the table needs, never under its usual width.
  int phoneWidth() const;
  QWidget* actionsCell(int row);

  WindowsClientsPaneState* state_ = nullptr;
  bool select_ = false;
  QString pickLabel_;
  QToolButton* refreshButton_ = nullptr;
  QLabel* heading_ = nullptr;
  QPushButton* retryStore_ = nullptr;
  QWidget* inputRow_ = nullptr;
  std::array<QLineEdit*, 4> inputs_{};
  QToolButton* send_ = nullptr;
  QToolButton* cancel_ = nullptr;
  QLineEdit* search_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* message_ = nullptr;
  QWidget* pendingRow_ = nullptr;
  QPushButton* resume_ = nullptr;
  QTableWidget* table_ = nullptr;
  int phoneWidth_ = 0;
  QLabel* empty_ = nullptr;
  QLabel* count_ = nullptr;
  QPushButton* previous_ = nullptr;
  QPushButton* next_ = nullptr;
};
