#pragma once
// The pieces the stock table's files share: its colours, its drawn icons, the
// text labels, the themed panels and the button with a count badge.
#include <optional>

#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QString>

class QResizeEvent;

namespace stock_table {

inline const QColor kBlue(0x08, 0x77, 0xBC);
inline const QColor kLow(0xAE, 0x64, 0x16);
inline const QColor kExpiry(0xEF, 0x6C, 0x00);
inline const QColor kDanger(0xC6, 0x28, 0x28);

constexpr int kThumb = 60;
constexpr int kButton = 34;
constexpr int kButtonGap = 6;
constexpr int kNameHeight = 20;
constexpr int kLineHeight = 18;
constexpr int kPad = 12;

// Drawings of the stock's own icons; "C" stands for the colour.
QIcon drawn(const QString& name, const QColor& color, int size = 18);

// A push button with a small count badge after its label.
class BadgeButton : public QPushButton {
 public:
  BadgeButton(const QString& label, QWidget* parent);
  QLabel* badge() const { return badge_; }
  void setBadge(const std::optional<QString>& value);
  // The button's own rules; the room for the badge is added to them.
  void setBase(const QString& css);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void restyle();
  void place();
  QString base_;
  QLabel* badge_;
};

QLabel* text(const QString& value, int px, int weight, QWidget* parent = nullptr);
QString colour(const QColor& c);
// A panel of the page; its colours follow the theme (restyleCards).
QFrame* card(QWidget* parent, const QString& name);
// A label's colour, set only when it changes (a style sheet costs a restyle).
void setColour(QLabel* label, const QColor& c);
// A row's label, elided on one line to its width.
void setLine(QLabel* label, const QString& value);

}  // namespace stock_table
