// One row of the stock table: its picture, texts and action buttons, in the
// one-line layout of a wide view or the two-line layout below it.
#include <algorithm>

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include "app/core/app_clock.h"
#include "app/sale/sale_icons.h"
#include "app/stock/windows_stock_workspace.h"
#include "app/stock/windows_stock_workspace_widgets.h"
#include "app/ui/shell_palette.h"

using namespace stock_table;

namespace {

// The row's picture, drawn whole at its size.
class Thumbnail : public QAbstractButton {
 public:
  using QAbstractButton::QAbstractButton;
  // The picture arrives ready drawn from showThumbnail(), so a repaint only copies it.
  void setFace(QPixmap face) {
    face_ = std::move(face);
    update();
  }
  QSize sizeHint() const override { return QSize(60, 60); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawPixmap(rect(), face_);
  }

 private:
  QPixmap face_;
};

}  // namespace

// Creates the parts that every product needs, once and still empty. bind() fills them for each
// product the row takes in turn and adds further text lines when required.
StockRowWidget::StockRowWidget(WindowsStockWorkspaceState* state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName("stockRow");
  thumbnail_ = new Thumbnail(this);
  thumbnail_->setObjectName("stockRowThumbnail");
  thumbnail_->setCursor(Qt::PointingHandCursor);
  // The product is read at the moment of the click, so a reused row acts on the product it shows
  // now. The action buttons below do the same.
  connect(thumbnail_, &QAbstractButton::clicked, this, [this] {
    if (product_) state_->action(QStringLiteral("images"), *product_);
  });
  name_ = text(QString(), 14, 700, this);
  name_->setObjectName("stockRowName");
  stock_ = text(QString(), 15, 700, this);
  stock_->setObjectName("stockRowStock");
  stock_->setAlignment(Qt::AlignCenter);
  stockNote_ = text(QString(), 12, 500, this);
  stockNote_->setObjectName("stockRowStockNote");
  stockNote_->setAlignment(Qt::AlignCenter);
  price_ = text(QString(), 14, 700, this);
  price_->setObjectName("stockRowPrice");
  usd_ = text(QString(), 12, 500, this);
  usd_->setObjectName("stockRowUsd");
  // This order is the order of the buttons from left to right. The "mode" property links a button
  // to its entry in the product's actions and is also the name sent to the state when it is
  // clicked.
  for (const char* mode : {"entry", "move", "edit", "history", "sales", "delete"}) {
    auto* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("stockRowAction-") + mode);
    button->setProperty("mode", mode);
    button->setFixedSize(kButton, kButton);
    button->setIconSize(QSize(18, 18));
    button->setCursor(Qt::PointingHandCursor);
    const bool danger = QString(mode) == "delete";
    const QColor ink = danger ? kDanger : shell_palette::primary(parent);
    button->setStyleSheet(
        danger ? "QToolButton { color: #C62828; background: #FDECEF; border: 1px solid #C62828; border-radius: 6px; }"
               : QString("QToolButton { border: 1px solid %1; border-radius: 6px; background: transparent; }")
                     .arg(colour(shell_palette::outline(parent))));
    const QString icon = QString(mode) == "edit" ? "edit" : QString(mode) == "history" ? "history" : QString(mode);
    button->setIcon(drawn(icon, ink));
    connect(button, &QToolButton::clicked, this, [this, button] {
      if (product_) state_->action(button->property("mode").toString(), *product_);
    });
    actions_.push_back(button);
  }
}

// Fills the row for one product. The visibility of lines and buttons is decided before place(),
// which gives positions only to the buttons that are not hidden, and the row must already have its
// final width.
void StockRowWidget::bind(std::size_t at, const Json& product, bool wide, int height) {
  at_ = at;
  // Only the address is kept, for later clicks and thumbnails. The product must therefore stay in
  // place in the state's list until the row is bound again.
  product_ = &product;
  facts_ = WindowsStockWorkspaceState::product(product, state_->currency(), app_clock::nowLocal());
  key_ = WindowsStockWorkspaceState::thumbnailKey(product);
  // One line for the category, one per detail and one for the expiration if there is any. Two
  // details and an expiration make 4: the category at 0, the details at 1 and 2, the expiration at
  // 3.
  const int needed = 1 + static_cast<int>(facts_.details.size()) + (facts_.expiration.isEmpty() ? 0 : 1);
  // Labels are added when a product needs more than the row has so far, and never removed.
  while (static_cast<int>(lines_.size()) < needed) {
    auto* line = text(QString(), 12, 400, this);
    line->setObjectName("stockRowLine");
    lines_.push_back(line);
  }
  thumbnail_->setToolTip(QStringLiteral("Images de ") + facts_.name);
  const QColor muted = shell_palette::muted(this);
  const QColor tone = facts_.low ? kLow : kBlue;
  setColour(stock_, tone);
  setColour(stockNote_, tone);
  setColour(usd_, muted);
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    // The expiration is the last line in use; only that line can take the warning colour.
    const bool expiration = !facts_.expiration.isEmpty() && static_cast<int>(i) == needed - 1;
    setColour(lines_[i], expiration && facts_.expiryNear ? kExpiry : muted);
    // Hides what an earlier product with more lines left behind. It also shows the labels just
    // created, since a child added to a visible parent starts hidden.
    lines_[i]->setVisible(static_cast<int>(i) < needed);
  }
  for (QToolButton* button : actions_) {
    const QString mode = button->property("mode").toString();
    auto it = std::find_if(facts_.actions.begin(), facts_.actions.end(), [&](const auto& a) { return a.first == mode; });
    // A product offers only some of the actions. A button without an entry is hidden, and the
    // others take their tooltip from their entry.
    button->setVisible(it != facts_.actions.end());
    if (it != facts_.actions.end()) button->setToolTip(it->second);
  }
  wide_ = wide;
  place(wide, height);
  setLine(name_, facts_.name);
  setLine(lines_[0], facts_.category);
  for (int i = 0; i < static_cast<int>(facts_.details.size()); ++i) setLine(lines_[i + 1], facts_.details[i]);
  if (!facts_.expiration.isEmpty()) setLine(lines_[needed - 1], facts_.expiration);
  stock_->setText(facts_.stock);
  stockNote_->setText(facts_.stockNote);
  setLine(price_, facts_.price);
  usd_->setText(facts_.usd);
  usd_->setVisible(!facts_.usd.isEmpty());
  showThumbnail();
}

// Positions the parts by hand. The number of lines is counted as in bind(), so the text block is
// centred on the lines in use and not on all the labels the row owns.
void StockRowWidget::place(bool wide, int height) {
  const int w = width();
  const int lines = 1 + static_cast<int>(facts_.details.size()) + (facts_.expiration.isEmpty() ? 0 : 1);
  const int info = kNameHeight + kLineHeight * lines;
  std::vector<QToolButton*> shown;
  for (QToolButton* b : actions_)
    if (!b->isHidden()) shown.push_back(b);
  if (wide) {
    const int actionsWidth = 240, priceWidth = 115, stockWidth = 90;
    thumbnail_->setGeometry(kPad, (height - kThumb) / 2, kThumb, kThumb);
    const int infoX = kPad + 78;
    // The text takes what the three fixed columns leave, 90 + 115 + 240 = 445 px plus the margins,
    // but never less than 40 px.
    const int infoWidth = std::max(40, w - infoX - stockWidth - priceWidth - actionsWidth - kPad);
    const int infoY = (height - info) / 2;
    name_->setGeometry(infoX, infoY, infoWidth, kNameHeight);
    for (int i = 0; i < static_cast<int>(lines_.size()); ++i)
      lines_[i]->setGeometry(infoX, infoY + kNameHeight + i * kLineHeight, infoWidth, kLineHeight);
    const int stockX = infoX + infoWidth;
    // The quantity ends at the middle of the row and its note starts there, so the pair sits
    // around the centre. The two prices are placed the same way.
    stock_->setGeometry(stockX, height / 2 - 20, stockWidth, 20);
    stockNote_->setGeometry(stockX, height / 2, stockWidth, 18);
    const int priceX = stockX + stockWidth;
    price_->setGeometry(priceX, height / 2 - 20, priceWidth - 8, 20);
    price_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    usd_->setGeometry(priceX, height / 2, priceWidth - 8, 18);
    usd_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    int x = priceX + priceWidth + 8;
    // Only visible buttons move x forward, so a missing action leaves no hole.
    for (QToolButton* b : shown) {
      b->move(x, (height - kButton) / 2);
      x += kButton + kButtonGap;
    }
  } else {
    const int stockWidth = 90;
    // The first line is as high as the taller of the picture and the text, and each is centred in
    // it. rowHeight() uses the same maximum.
    const int first = std::max(kThumb, info);
    thumbnail_->setGeometry(kPad, kPad + (first - kThumb) / 2, kThumb, kThumb);
    const int infoX = kPad + kThumb + 12;
    const int infoWidth = std::max(40, w - infoX - stockWidth - kPad);
    const int infoY = kPad + (first - info) / 2;
    name_->setGeometry(infoX, infoY, infoWidth, kNameHeight);
    for (int i = 0; i < static_cast<int>(lines_.size()); ++i)
      lines_[i]->setGeometry(infoX, infoY + kNameHeight + i * kLineHeight, infoWidth, kLineHeight);
    const int stockX = w - kPad - stockWidth;
    stock_->setGeometry(stockX, kPad + first / 2 - 20, stockWidth, 20);
    stockNote_->setGeometry(stockX, kPad + first / 2, stockWidth, 18);
    // The second line starts 8 px below the first and holds the prices, 20 + 16 px high, with the
    // buttons to their right. These are the 8 and 36 that rowHeight() adds.
    const int second = kPad + first + 8;
    const int priceWidth = 170;
    price_->setGeometry(infoX, second, priceWidth, 20);
    price_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    usd_->setGeometry(infoX, second + 20, priceWidth, 16);
    usd_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    int x = infoX + priceWidth + 8;
    for (QToolButton* b : shown) {
      b->move(x, second + 1);
      x += kButton + kButtonGap;
    }
  }
}

// Draws the whole face again each time: background, picture or icon, then badge. bind() calls it
// for a new product, and the workspace calls it when a picture becomes ready.
void StockRowWidget::showThumbnail() {
  if (!product_) return;
  auto picture = state_->thumbnail(*product_);
  using Look = WindowsStockWorkspaceState::Thumbnail::Look;
  const qreal dpr = devicePixelRatioF();
  // The pixmap is sized in device pixels and then given the ratio, so the drawing below uses plain
  // kThumb coordinates and stays sharp on a scaled screen.
  QPixmap face(QSize(kThumb, kThumb) * dpr);
  face.setDevicePixelRatio(dpr);
  face.fill(Qt::transparent);
  QPainter p(&face);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(0, 0, kThumb, kThumb), 8, 8);
  p.fillPath(clip, shell_palette::dark(this) ? QColor(0x2A, 0x33, 0x3D) : QColor(0xEE, 0xF4, 0xFA));
  if (picture->look == Look::Image) {
    // The clip gives the picture the rounded corners of the background. It is lifted afterwards so
    // that it does not affect the badge.
    p.setClipPath(clip);
    p.drawImage(QRectF(0, 0, kThumb, kThumb), picture->image);
    p.setClipping(false);
  } else {
    // Any state other than a usable picture ends here; only a broken one gets its own icon.
    const QString icon = picture->look == Look::Broken ? "broken_image" : "image";
    p.drawPixmap(18, 18, sale_icons::icon(icon, shell_palette::muted(this), 24).pixmap(QSize(24, 24), dpr));
  }
  // The camera badge at the bottom right.
  p.setPen(Qt::NoPen);
  p.setBrush(kBlue);
  // The circle is 18 px wide and ends 2 px from the edges. The 14 px camera starts 2 px inside it,
  // which centres it: 2 + 14 + 2 = 18.
  p.drawEllipse(QRectF(kThumb - 20, kThumb - 20, 18, 18));
  p.drawPixmap(kThumb - 18, kThumb - 18, drawn("camera", Qt::white, 14).pixmap(QSize(14, 14), dpr));
  // The painter must release the pixmap before the pixmap is handed to the button.
  p.end();
  static_cast<Thumbnail*>(thumbnail_)->setFace(face);
}

void StockRowWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(shell_palette::outline(this));
  // The separator uses the last pixel line inside the row, so the rows can touch without covering
  // it.
  p.drawLine(0, height() - 1, width(), height() - 1);
}
