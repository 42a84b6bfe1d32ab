#pragma once
// The shared pieces of business screens: the compact header bar, the
// message bar, the text field, the total row and the error block.
//
// Each call builds a new widget from its arguments; the look comes from the
// application style sheet of the current theme (windows_desktop_style.h), so
// the pieces follow a change of appearance by themselves. None holds state.
#include <chrono>
#include <exception>
#include <functional>
#include <string>

#include <QLabel>
#include <QList>
#include <QString>

#include "embedding/json.h"

class QFrame;
class QLineEdit;
class QWidget;

namespace business_widgets {

// A label that shows its text on one line, cut with "…" when too narrow.
class ElidedLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ElidedLabel(const QString& text = QString(), QWidget* parent = nullptr);
  void setFullText(const QString& text);
  QString fullText() const { return full_; }
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void refit();
  QString full_;
};

// A compact header bar 44 px high in the theme's bar colours: the title in
// 16 px bold on one line (cut with "…"), then `actions` at its end, in order.
// The bar takes ownership of the actions. The title label is named
// "businessBarTitle".
QFrame* businessBar(const QString& title, const QList<QWidget*>& actions = {});

// Shows a message bar at the bottom of the window of `context` with `text`,
// first removing (at once, not queued) the bar shown there, if any. The bar
// disappears by itself after `duration`. Returns the bar (named
// "businessMessageBar"), or null when `context` is in no window.
QWidget* businessMessage(QWidget* context, const QString& text,
                         std::chrono::milliseconds duration = std::chrono::seconds(4));
// The same with the text form of a value: a text as it is, a failure by its
// message (what()), any other JSON value as written.
QWidget* businessMessage(QWidget* context, const std::string& text,
                         std::chrono::milliseconds duration = std::chrono::seconds(4));
QWidget* businessMessage(QWidget* context, const char* text,
                         std::chrono::milliseconds duration = std::chrono::seconds(4));
QWidget* businessMessage(QWidget* context, const Json& value,
                         std::chrono::milliseconds duration = std::chrono::seconds(4));
QWidget* businessMessage(QWidget* context, const std::exception& failure,
                         std::chrono::milliseconds duration = std::chrono::seconds(4));

struct FieldOptions {
  bool enabled = true;
  // Unsigned decimals only: digits and one decimal separator ("." or ",";
  // screens turn a comma into a point before reading). No sign.
  bool numeric = false;
};

// A dense outlined text field with its label above it, bound to `edit` (the
// field's text controller, which the caller keeps; a new one is made when
// null) and 14 px of space below. Return moves the focus to the next field;
// a click outside a business field takes the keyboard focus away from it.
// The label is named "businessFieldLabel".
QWidget* businessField(QLineEdit* edit, const QString& label, FieldOptions options = {});
// The line edit inside a widget made by businessField.
QLineEdit* fieldEdit(QWidget* field);

// A row with 8 px above and below: `label` taking the free width and, at
// the end, business_api::amount of `amount`, a blank and `currency`, in
// weight 700 when `bold`, else 500. The amount label is named "totalRowAmount".
QWidget* totalRow(const QString& label, double amount, const QString& currency, bool bold = false);

// A centred block that scrolls when space is short (16 px padding): a
// cloud-off icon (32 px), `message` centred, and an outlined "Réessayer"
// button with a refresh icon (named "errorPanelRetry") that runs `retry`;
// 12 px between the three.
QWidget* errorPanel(const QString& message, std::function<void()> retry);

}  // namespace business_widgets
