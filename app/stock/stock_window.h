#pragma once
// The stock page's dialog window: a modal window over the main window that a
// click beside it does not close, 24 px inside the main window's edges,
// rounded (radius 14) with a thin light-blue border on white, holding one
// form at the size asked. The form closes it with a value (closeWith).
#include <optional>

#include <QCoroTask>
#include <QDialog>

#include "embedding/json.h"

class StockWindow : public QDialog {
  Q_OBJECT
 public:
  StockWindow(QWidget* context, QWidget* form, int width, int height);
  void finishWith(std::optional<Json> value);
  const std::optional<Json>& value() const { return value_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<Json> value_;
};

namespace stock_window {

inline constexpr int kWidth = 980;
inline constexpr int kHeight = 740;

// Shows `form` (owned from now on) over the window of `context` and
// completes with the value it closed with; none when closed without one.
QCoro::Task<std::optional<Json>> show(QWidget* context, QWidget* form, int width = kWidth, int height = kHeight);
// Closes the stock window that holds `inside` with this value.
void closeWith(QWidget* inside, std::optional<Json> value);

}  // namespace stock_window
