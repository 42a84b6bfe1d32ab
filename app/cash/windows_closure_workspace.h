#pragma once
// The closure view: the last "cash_status" reply as the day's control
// report. It owns no business state; the page gives it its inputs and the
// actions to call, and rebuilds it after every change of its state.
#include <functional>
#include <memory>
#include <optional>

#include <QDate>
#include <QScrollArea>
#include <QString>

#include "embedding/json.h"

class QVBoxLayout;

struct WindowsClosureWorkspaceInputs {
  std::shared_ptr<const Json> reply;  // shared with the page: no copy per render
  bool loading = false;
  QDate day;
  QString agent;
};

struct WindowsClosureWorkspaceActions {
  std::function<void()> period;
  std::function<void()> sendMail;
  std::function<void(QString agent)> chooseAgent;
  std::function<void(bool details)> print;
  std::function<void(Json row)> close;
  std::function<void(Json row)> chooseRegister;
  std::function<void(QString kind, QString title)> details;
};

namespace windows_closure_workspace {
// The detail kind a report row's first text opens, empty for none.
QString detailKind(const QString& firstText);
// Cells' shares of the width for a row of n texts.
std::vector<int> shares(int count);
}  // namespace windows_closure_workspace

// What the view keeps between rebuilds.
struct WindowsClosureWorkspaceState {
  bool printMenuOpen = false;
  // Measured after each frame (wide window only): the side column's top in
  // the scrolled content and the report column's height.
  double sideTop = 0;
  double contentHeight = 0;
};

class WindowsClosureWorkspace : public QScrollArea {
  Q_OBJECT
 public:
  WindowsClosureWorkspace(WindowsClosureWorkspaceActions actions, QWidget* parent = nullptr);
  void setInputs(WindowsClosureWorkspaceInputs inputs);
  const WindowsClosureWorkspaceState& state() const { return state_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void build();
  QWidget* toolbar();
  QWidget* registers();
  QWidget* content();
  QWidget* overview();
  QWidget* reportTable();
  QWidget* sideCards(bool column);
  int widthClass() const;
  // Keeps the side cards in sight while the report column scrolls past.
  void follow();
  void measure();

  WindowsClosureWorkspaceActions actions_;
  WindowsClosureWorkspaceInputs inputs_;
  WindowsClosureWorkspaceState state_;
  int builtClass_ = -1;
  QWidget* side_ = nullptr;     // the side column, wide window only
  QWidget* content_ = nullptr;  // the report column beside it
};
