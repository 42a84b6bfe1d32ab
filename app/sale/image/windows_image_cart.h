#pragma once
// The compact basket of the image layout, on the same basket state as the
// classic table: 64-px rows that highlight the line just added or changed,
// the payment mode and basket rebate in a folding panel, the total and the
// three large actions. Also the folding panel itself.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QIcon>
#include <QString>
#include <QWidget>

#include "app/data/business_api.h"

class CartPageState;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVariantAnimation;
class QVBoxLayout;
class WindowsQuantityField;

// A titled header that opens and closes a block; closed at first. The block
// stays built while closed, so the views inside keep their state and work.
class ImageFold : public QWidget {
  Q_OBJECT
 public:
  ImageFold(const QString& title, const QIcon& icon, QWidget* content, QWidget* parent = nullptr);
  bool isOpen() const { return open_; }
  void setOpen(bool open);
  QWidget* body() const { return body_; }
  // The chevron's turn in degrees: 0 pointing down, 180 up.
  double chevronAngle() const { return chevronAngle_; }

 private:
  void paintChevron(double angle);

  bool open_ = false;
  double chevronAngle_ = 0;
  QVariantAnimation* turn_ = nullptr;
  QPushButton* header_ = nullptr;
  QLabel* chevron_ = nullptr;
  QWidget* body_ = nullptr;
};

namespace windows_image_cart {

// A line's identity in the basket: its product and unit.
std::string lineKey(const BasketLine& line);
// Quantity | unit price | line rebate, each in plain decimal form.
std::string lineSignature(const BasketLine& line, const std::string& currency, double rate);

// Which line to highlight after a change of the basket.
struct ChangeTracker {
  std::map<std::string, std::string> signatures;
  bool taken = false;
  std::optional<std::string> changedLine;  // its key
  QString label;                           // "Ajouté" or "Modifié"
  // Compares with the last build; true when a line was marked now.
  bool update(const std::vector<BasketLine>& lines, const std::string& currency, double rate);
};

}  // namespace windows_image_cart

class WindowsImageCart : public QWidget {
  Q_OBJECT
 public:
  WindowsImageCart(CartPageState* state, QWidget* parent = nullptr);

  std::function<void()> onNew;
  std::function<void()> onHistory;
  // The client picker (the image layout's own by default).
  std::function<std::optional<Json>(QWidget* parent, BusinessApi api, std::optional<Json> current)> pickClient;

  CartPageState* state() const { return state_; }
  const windows_image_cart::ChangeTracker& tracker() const { return tracker_; }
  // The smallest quantity a line may take: 1, or 0.001 for a line that came
  // with a fraction (a converted proforma, lines of the classic layout).
  double minimumFor(const BasketLine& line) const;
  ImageFold* paymentFold() const { return fold_; }
  QCoro::Task<void> chooseClient();

 private:
  struct Row {
    std::string key;
    QWidget* widget = nullptr;
    QLabel* unitLabel = nullptr;
    QLabel* change = nullptr;
    WindowsQuantityField* quantity = nullptr;
    QLabel* price = nullptr;
    QLabel* total = nullptr;
    QLabel* rebate = nullptr;
    // What the row was made with: a row is kept only for the same.
    QString name, unit;
    bool rebates = false, busy = false;
  };
  void refresh();
  void rebuildRows();
  Row makeRow(const BasketLine& line, bool busy, bool lineRebates);
  void updateRows();
  // The row's style sheets for the appearance in use, lit or not.
  void styleRow(Row& row, bool lit);
  void scrollToChanged();

  CartPageState* state_;
  windows_image_cart::ChangeTracker tracker_;
  std::set<std::string> lenient_;
  std::vector<std::string> shownKeys_;
  bool shownBusy_ = false;
  std::vector<Row> rows_;
  QToolButton* history_ = nullptr;
  QPushButton* client_ = nullptr;
  QToolButton* notes_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* rowsLayout_ = nullptr;
  QLabel* invalid_ = nullptr;
  QLabel* error_ = nullptr;
  ImageFold* fold_ = nullptr;
  QPushButton* mode_ = nullptr;
  QWidget* rebateBox_ = nullptr;
  QComboBox* rebateType_ = nullptr;
  QLineEdit* rebate_ = nullptr;
  QLabel* rebateSuffix_ = nullptr;
  QLabel* toPay_ = nullptr;
  QPushButton* create_ = nullptr;
  QPushButton* print_ = nullptr;
  QPushButton* pay_ = nullptr;
};
