#pragma once
// The small pieces the finance journal screen's files share: its drawn
// icons, the panels and captions of its column and the table's cell painter.
#include <QColor>
#include <QString>
#include <QStyledItemDelegate>

#include "embedding/json.h"

class QFrame;
class QLabel;
class QWidget;

namespace windows_finance_page {

inline constexpr const char* kComputer = R"(<rect x="3.5" y="4.5" width="17" height="11" rx="1.2"/><path d="M9 19.5h6M12 15.5v4"/>)";
inline constexpr const char* kCloud = R"(<path d="M7 18.5h10.5a4 4 0 0 0 .4-8 6 6 0 0 0-11.5 1.5A3.3 3.3 0 0 0 7 18.5z"/>)";
inline constexpr const char* kWallet = R"(<rect x="3.5" y="6.5" width="17" height="13" rx="2"/><path d="M3.5 10h17M15.5 14.5h2"/>)";
inline constexpr const char* kPen = R"(<path d="M4.5 19.5l1-4L16 5a1.8 1.8 0 0 1 2.6 2.6L8 18z"/><path d="M14 7l3 3"/>)";
inline constexpr const char* kBin = R"(<path d="M5 7h14M10 7V4.5h4V7M7 7l1 13h8l1-13"/>)";
inline constexpr const char* kReceipt = R"(<path d="M6 3.5h12v17l-2-1.5-2 1.5-2-1.5-2 1.5-2-1.5-2 1.5z"/><path d="M9 8h6M9 11.5h6M9 15h4"/>)";
inline constexpr const char* kCheck = R"(<path d="M5 12.5l4.5 4.5L19 7.5"/>)";

QString text(const Json& value);
QString money(const Json& value);
// The origin icon of a row, readable on the light and the dark surface.
QColor rowIconColour();

// The cells' texts keep a margin from their neighbours; the cell itself (and
// the open row's widgets) still fill the whole column.
class PaddedCells : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

QFrame* panel(const QString& name);
QLabel* heading(const QString& value, int px, bool bold);
QWidget* labelled(const QString& label, QWidget* input, int width, QLabel** labelOut = nullptr);

}  // namespace windows_finance_page
