/*
 * Declares a modal form whose data and rules live in a separate LogisticsEditorState, while the
 * dialog itself keeps widget pointers and layout figures. Callers enter through run(), which takes
 * the record, the send callbacks and the usage flag and is awaited for the outcome.
 */
#pragma once
// The equipment editor dialog: the view of LogisticsEditorState.
#include <optional>

#include <QCoroTask>
#include <QPointer>

#include "app/stock_tools/logistics_send.h"
#include "app/ui/modal_frame.h"
#include "embedding/json.h"

class LogisticsEditorState;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

class LogisticsEditor : public ModalFrame {
  Q_OBJECT
 public:
  LogisticsEditor(QWidget* context, std::optional<Json> record, LogisticsSend send, bool use);

  // Shows the editor over `context`; true once a save was accepted.
  static QCoro::Task<bool> run(QWidget* context, std::optional<Json> record, LogisticsSend send, bool use);

  LogisticsEditorState* state() const { return state_; }

 protected:
  bool mayDismiss() const override;

 private:
  void build();
  void render();
  // QPointer turns null when the line edit is destroyed, so the coroutine can test it after a
  // suspension.
  QCoro::Task<void> pickExpiry(QPointer<QLineEdit> target);

  LogisticsEditorState* state_ = nullptr;
  QWidget* form_ = nullptr;
  QGridLayout* grid_ = nullptr;
  QLabel* error_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* close_ = nullptr;
  int columns_ = 1;
  int width_ = 520;
  int builtType_ = -1;
  bool builtLocked_ = false;
};
