#pragma once
// The quantity input of a basket line: a text field with up and down
// steppers, accepting quantities from a minimum up to 1,000,000.
#include <functional>
#include <optional>

#include <QWidget>

class QLineEdit;
class QToolButton;

class WindowsQuantityField : public QWidget {
  Q_OBJECT
 public:
  WindowsQuantityField(double value, double minimum, bool enabled, std::function<void(std::optional<double>)> onChanged,
                       QWidget* parent = nullptr);

  // The line's quantity changed elsewhere: the text follows unless typing.
  void setValue(double value);
  // The field shows another line: its quantity, whatever was typed.
  void reset(double value);
  void setFieldEnabled(bool enabled);
  bool invalid() const { return invalid_; }
  QLineEdit* edit() const { return edit_; }
  QToolButton* up() const { return up_; }
  QToolButton* down() const { return down_; }

  static QString format(double value);

 private:
  void typed(const QString& text);
  void step(int by);
  void refresh();

  double value_;
  double minimum_;
  bool enabled_;
  bool invalid_ = false;
  bool styledInvalid_ = false;
  std::function<void(std::optional<double>)> onChanged_;
  QLineEdit* edit_;
  QToolButton* up_;
  QToolButton* down_;
};
