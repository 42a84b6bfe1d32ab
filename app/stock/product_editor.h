/*
 * Declares the widget half of the product form. ProductEditorState keeps the values, builds the
 * request and runs the save, while this class holds pointers to the widgets and the render methods
 * that bring them in line with that state. The two meet at the state's changed signal and at its
 * close callback, which the state calls with true after a successful save.
 */
#pragma once
// The product editor's form (shown in the stock window, 980 by 740): the
// fields of ProductEditorState, its units and similar products; it closes
// its window with true once saved.
#include <memory>
#include <optional>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "app/stock/product_editor_state.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

class ProductEditor : public QWidget {
  Q_OBJECT
 public:
  ProductEditor(BusinessApi api, std::optional<Json> product, QString currency, bool service,
                std::shared_ptr<const Json> catalogue, QWidget* parent = nullptr);
  // Dereferences without a check, so state_ must be set before a caller gets here.
  ProductEditorState& state() { return *state_; }

 private:
  // bound points at a QString, which suits the state's text fields; unit cells live in a Json
  // array and go through setUnitValue instead.
  QLineEdit* field(QWidget* owner, QVBoxLayout* into, QString* bound, const QString& label, const char* name,
                   bool numeric = false);
  QWidget* pair(QWidget* a, QWidget* b);
  QWidget* dateField(QString* bound, const QString& label, const char* name);
  void render();
  void renderUnits();
  void renderSimilar();
  void openImages();

  ProductEditorState* state_ = nullptr;
  BusinessApi api_;
  QLabel* error_ = nullptr;
  QLabel* pendingNote_ = nullptr;
  QWidget* title_ = nullptr;
  QPushButton* close_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* save_ = nullptr;
  QLabel* nameLabel_ = nullptr;
  QLabel* detailsLabel_ = nullptr;
  QLabel* baseLine_ = nullptr;
  QLineEdit* price_ = nullptr;
  QWidget* stockFields_ = nullptr;
  QVBoxLayout* units_ = nullptr;
  QVBoxLayout* similar_ = nullptr;
  QWidget* body_ = nullptr;
  QCheckBox* serviceSwitch_ = nullptr;
  QPushButton* images_ = nullptr;
  std::vector<QWidget*> lockable_;
  int shownUnits_ = -1;
  QString shownSimilar_;
};
