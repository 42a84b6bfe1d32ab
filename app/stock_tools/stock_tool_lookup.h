#pragma once
// The shared lookup picker: a 600 by 500 dialog over the opener's window
// that lists the "tools_lookup" rows of one tool kind and entity by their
// "name", with a search field and pages of 50. A click on a row closes it
// with that row; any other close gives nothing.
#include <optional>

#include <QCoroTask>
#include <QString>

#include "embedding/json.h"
#include "app/data/business_api.h"
#include "app/stock_tools/stock_tool_lookup_state.h"
#include "app/ui/modal_frame.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

class StockToolLookup : public ModalFrame {
  Q_OBJECT
 public:
  // The first page is asked for at once, before the dialog shows.
  StockToolLookup(QWidget* context, BusinessApi api, QString kind, QString entity);
  ~StockToolLookup() override;

  // Shows the picker over `context` and completes with the chosen row.
  static QCoro::Task<std::optional<Json>> pick(QWidget* context, BusinessApi api, QString kind, QString entity);

  StockToolLookupState& state() { return state_; }
  const std::optional<Json>& chosen() const { return chosen_; }

 private:
  void render();
  void choose(int index);

  StockToolLookupState state_;
  std::optional<Json> chosen_;
  int shownRevision_ = -1;
  QLineEdit* search_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* error_ = nullptr;
  QListWidget* list_ = nullptr;
  QPushButton* previous_ = nullptr;
  QPushButton* next_ = nullptr;
};
