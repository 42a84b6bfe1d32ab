#pragma once
// The layout of the services hub, without state of its own: the banner, the
// heading and the "Opérations" panel holding the grid of the tiles that the
// filter shows, in table order. A click on a tile hands its label to the
// router. It follows the appearance: a fixed palette in the light theme, the
// theme's colours in the dark one.
#include <functional>

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

class QFrame;
class QLabel;
class QScrollArea;

namespace windows_services {
inline constexpr int kGap = 9;
inline constexpr int kTileMinHeight = 72;
inline constexpr int kMaxWidth = 1740;
// The panel shows its "▦ TABLEAU DE BORD" badge when wider than this.
inline constexpr int kBadgeWidth = 650;
// Columns of the grid for its inner width: 5 from 1150, 4 from 900, 3 from
// 680, 2 from 430, else 1.
int columns(int width);
// The width of one tile at that grid width.
int tileWidth(int width);
// The accent of the glyph: in the dark theme, 40 % of the way to white.
QColor glyphColour(const QColor& accent, bool dark);
}  // namespace windows_services

// One tile: its coloured square with the glyph, the title over the subtitle.
class ServiceTile : public QAbstractButton {
  Q_OBJECT
 public:
  ServiceTile(QString label, QString title, QString subtitle, QColor accent, QString icon, QWidget* parent = nullptr);

  const QString& label() const { return label_; }
  const QString& title() const { return title_; }
  const QString& subtitle() const { return subtitle_; }
  const QColor& accent() const { return accent_; }
  // The tile's height at a width: at least 72 px, more when its texts wrap.
  int heightFor(int width) const;
  QSize sizeHint() const override;
  // The colour of the square behind the glyph.
  QColor squareColour() const;

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QString label_, title_, subtitle_, icon_;
  QColor accent_;
};

class WindowsServices : public QWidget {
  Q_OBJECT
 public:
  using Filter = std::function<bool(const QString& label)>;
  using Router = std::function<void(const QString& label)>;
  WindowsServices(Filter filter, Router router, QWidget* parent = nullptr);

  // The tiles shown, in order.
  const QList<ServiceTile*>& tiles() const { return tiles_; }
  ServiceTile* tile(const QString& label) const;
  // The grid's columns as laid out now.
  int columnCount() const;
  QWidget* grid() const { return grid_; }
  QFrame* panel() const { return panel_; }
  QLabel* badge() const { return badge_; }

 private:
  void paintColours();

  Filter filter_;
  Router router_;
  QScrollArea* scroll_ = nullptr;
  QWidget* content_ = nullptr;
  QFrame* panel_ = nullptr;
  QWidget* grid_ = nullptr;
  QLabel* badge_ = nullptr;
  QList<QLabel*> texts_;
  QList<ServiceTile*> tiles_;
};
