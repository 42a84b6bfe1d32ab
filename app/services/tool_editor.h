#pragma once
// The agenda record editor shown over the planning: the form of one
// appointment or task ("save"), or the confirmation of its completion or
// deletion. It closes itself with true once the change is queued (see
// ToolEditorState); any other close gives false.
#include <map>
#include <string>

#include <QCoroTask>

#include "app/data/business_api.h"
#include "app/services/tool_editor_state.h"
#include "app/ui/modal_frame.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

class ToolEditor : public ModalFrame {
  Q_OBJECT
 public:
  static constexpr int kWidth = 520;

  ToolEditor(QWidget* context, BusinessApi api, QString kind, QString title, Json meta, Json record,
             QString operation);

  // Shows the editor over `context`; true when the change was queued.
  static QCoro::Task<bool> open(QWidget* context, BusinessApi api, QString kind, QString title, Json meta,
                                Json record, QString operation);
  // The time picker of the date fields; none when cancelled.
  static QCoro::Task<std::optional<QTime>> pickTime(QWidget* parent, QTime current);

  ToolEditorState& state() { return state_; }

 protected:
  bool mayDismiss() const override { return !state_.busy(); }
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void render();
  QWidget* lookupRow(const std::string& key, const QString& label, const QString& entity);
  QWidget* dateField(const std::string& key, const QString& label);

  ToolEditorState state_;
  std::map<std::string, QPushButton*> lookups_;
  std::map<std::string, QLabel*> subtitles_;
  std::map<std::string, QLineEdit*> dates_;
  std::map<QObject*, std::string> dateOf_;
  std::vector<QWidget*> inputs_;
  QComboBox* status_ = nullptr;
  QPlainTextEdit* note_ = nullptr;
  QLabel* error_ = nullptr;
  QPushButton* save_ = nullptr;
};
