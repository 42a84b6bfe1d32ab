#pragma once
// Small pieces shared by the image layout's panels: the currency label, the
// change-or-balance row and the receipts-list button.
#include <functional>
#include <optional>
#include <string>

#include <QString>

class QWidget;
class QToolButton;
class QFrame;
class QPushButton;

namespace sale_page {

// The currency label to show: HTML entities decoded twice, tags removed,
// trimmed; "GDES" for none or an empty result.
std::string imageCurrency(const std::optional<std::string>& currency);

struct BalanceText {
  QString label;   // "Monnaie" or "Balance"
  QString figure;  // amount of the rounded absolute value, a blank, the label
};
// The value rounded to cents first, so 0.004 reads as a zero balance.
BalanceText imageBalanceText(const std::string& currency, double value);
// The row: label, then the figure in bold (17 px compact, else 20 px).
QWidget* imageBalance(const std::string& currency, double value, bool compact = false);

// A panel in the surface colour with a 1-px border and 12-px rounded corners.
QFrame* imagePanel(QWidget* child);
// A 38-px bar with a bottom rule: the title (16 pt, semi-bold), then `trailing`.
QWidget* imageTitle(const QString& title, QWidget* trailing = nullptr);
// A 44-px action at least 110 px wide: variant 0 create (amber), 1 print
// (red), 2 pay (blue); without an action it is disabled and grey.
QPushButton* imageGlassAction(const QString& text, std::function<void()> action, int variant);

// A 32 by 32 list button "Liste des fiches" running the action.
QToolButton* imageHistoryButton(std::function<void()> action);

}  // namespace sale_page
