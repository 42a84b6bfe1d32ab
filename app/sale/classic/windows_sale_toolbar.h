#pragma once
// The bar across the top of the classic sale workspace: back to the tools,
// the title, the dollar rates, the receipt tabs with their paging and search,
// a new receipt and the switch to proformas.
#include <functional>
#include <optional>
#include <vector>

#include <QColor>
#include <QCoroTask>
#include <QWidget>

#include "embedding/json.h"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;

class WindowsSaleToolbar : public QWidget {
  Q_OBJECT
 public:
  explicit WindowsSaleToolbar(QWidget* parent = nullptr);

  // The workspace's receipts in its order, the shown one, the sale settings
  // ("rate_buy", "rate") and its payment step (every control disabled).
  void setReceipts(Json receipts);
  void setShownReceipt(std::optional<Json> receipt);
  void setSettings(Json settings);
  void setBusy(bool busy);

  std::function<void(Json receipt)> onSelectReceipt;
  std::function<void()> onNewReceipt;
  std::function<void()> onAllTools;
  std::function<void()> onSwitchToProforma;
  std::function<void()> onEditRates;

  // The paging position, clamped to the receipts held.
  int clampedOffset() const;
  // The tabs' buttons shown now, in order.
  std::vector<QPushButton*> tabs() const { return tabs_; }
  void showNewer();
  void showOlder();
  // The receipt search dialog; completes when it closes.
  QCoro::Task<void> searchReceipts();

  // The receipts whose "session" + " " + "client_name", in lower case,
  // contain the query (already in lower case), in order.
  static Json matchingReceipts(const Json& receipts, const QString& query);
  // The rates button's text without its markup: " A  buy  V  sell".
  static QString ratesText(const Json& settings);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void render();

  // What the bar last showed: the workspace passes its state at every change
  // (each keystroke), and restyling and rebuilding the tabs costs a frame.
  struct Shown {
    Json receipts;
    std::optional<Json> shown;
    Json settings;
    bool busy = false;
    int offset = 0;
    bool dark = false;
    QRgb ink = 0;
    bool operator==(const Shown&) const = default;
  };
  std::optional<Shown> rendered_;

  Json receipts_ = Json::array();
  std::optional<Json> shown_;
  Json settings_ = Json::object();
  bool busy_ = false;
  int offset_ = 0;

  QPushButton* allTools_ = nullptr;
  QPushButton* rates_ = nullptr;
  QLabel* ratesLabel_ = nullptr;
  QLabel* ratesIcon_ = nullptr;
  QToolButton* newer_ = nullptr;
  QToolButton* older_ = nullptr;
  QToolButton* search_ = nullptr;
  QHBoxLayout* tabRow_ = nullptr;
  std::vector<QPushButton*> tabs_;
  QPushButton* newReceipt_ = nullptr;
  QPushButton* proforma_ = nullptr;
};
