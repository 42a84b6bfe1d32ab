#pragma once
// The article list of the market layout: a search field that a barcode or QR
// reader in keyboard mode types into (each code ends with Enter), the
// filtered catalogue that the arrow keys walk, and a status line. Products go
// into the basket only through the workspace's insert action.
//
// Scans are never lost: a code ended with Enter while an insertion runs is
// queued and inserted after it, in order, and a successful insertion takes
// only its own code out of the field, so text typed meanwhile stays.
#include <cstdint>
#include <deque>
#include <exception>
#include <optional>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QWidget>

#include "embedding/json.h"
#include "app/sale/market/market_catalogue_state.h"

class QAction;
class QLabel;
class QLineEdit;
class QProgressBar;
class QToolButton;
class MarketProductList;

class MarketCatalogue : public QWidget {
  Q_OBJECT
 public:
  explicit MarketCatalogue(QWidget* parent = nullptr);

  MarketCatalogueState& state() { return *state_; }
  QLineEdit* searchField() const { return search_; }
  MarketProductList* list() const { return list_; }
  // Shows the state again (the workspace calls it after changing arguments).
  void refresh();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // The status line in the colours of the appearance in use.
  void restyleStatus();
  // The refresh, search and clear icons in the appearance's icon colour.
  void restyleIcons();
  MarketCatalogueState* state_;
  QToolButton* reload_ = nullptr;
  QLineEdit* search_ = nullptr;
  QAction* searchIcon_ = nullptr;
  QAction* clearIcon_ = nullptr;
  QLabel* count_ = nullptr;
  QProgressBar* progress_ = nullptr;
  MarketProductList* list_ = nullptr;
  QLabel* empty_ = nullptr;
  QLabel* status_ = nullptr;
  bool focused_ = false;
  int shownSelected_ = -1;  // the highlighted row last shown
  // Where the text kept from a sheet's keys starts in the field.
  int scanStart_ = -1;
  bool keptScan(QObject* watched, QEvent* event);
};
