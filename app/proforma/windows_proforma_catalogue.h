#pragma once
// The catalogue list of the proforma workspace: the products found by the
// search, read from the state on demand, and the one painted row per product
// with its click zones. Only the workspace includes it.
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include <QAbstractListModel>
#include <QHash>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QToolTip>

#include "app/data/json_fields.h"
#include "app/proforma/windows_proforma_look.h"
#include "app/proforma/windows_proforma_widgets.h"
#include "app/proforma/windows_proforma_workspace_state.h"
#include "app/sale/sale_icons.h"
#include "app/ui/shell_icons.h"
#include "app/ui/shell_palette.h"

// The products found by the search, read from the state on demand.
class ProformaCatalogueModel : public QAbstractListModel {
 public:
  ProformaCatalogueModel(WindowsProformaWorkspaceState* state, QObject* parent)
      : QAbstractListModel(parent), state_(state) {}

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(found_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DisplayRole && index.isValid()) return proforma::text(json_fields::member(product(index.row()), "name"));
    return {};
  }
  // The product's position in the catalogue.
  std::size_t position(int row) const { return found_[static_cast<std::size_t>(row)]; }
  const Json& product(int row) const {
    static const Json none = Json::object();
    if (row < 0 || row >= static_cast<int>(found_.size())) return none;
    const Json& products = state_->products();
    return found_[row] < products.size() ? products[found_[row]] : none;
  }
  // The positions found: only the rows that come or go are signalled, the
  // others as changed; the same positions signal nothing.
  void setFound(std::vector<std::size_t> found) {
    if (found == found_) return;
    const int before = static_cast<int>(found_.size());
    const int after = static_cast<int>(found.size());
    if (after < before) {
      beginRemoveRows(QModelIndex(), after, before - 1);
      found_ = std::move(found);
      endRemoveRows();
    } else if (after > before) {
      beginInsertRows(QModelIndex(), before, after - 1);
      found_ = std::move(found);
      endInsertRows();
    } else {
      found_ = std::move(found);
    }
    const int common = std::min(before, after);
    if (common > 0) emit dataChanged(index(0), index(common - 1));
  }

 private:
  WindowsProformaWorkspaceState* state_;
  std::vector<std::size_t> found_;
};

// One painted row per product: the name (adds) over two lines at most; under
// it the first unit's name (adds with the unit dialog), also on two lines at
// most, the stock badge, the cart over the quantity in the document (adds),
// the price, then the history and images buttons.
class ProformaCatalogueDelegate : public QStyledItemDelegate {
 public:
  enum Zone { None, Unit, Name, Cart, History, Images };
  ProformaCatalogueDelegate(WindowsProformaWorkspaceState* state, ProformaCatalogueModel* model, QObject* parent)
      : QStyledItemDelegate(parent), state_(state), model_(model) {}

  std::function<void(Json product, Zone zone)> clicked;
  // The quantity of each product in the document, by product id text; the
  // view fills it at each rebuild, so a paint does not scan the lines.
  QHash<QString, double> inDocument;

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return QSize(200, proforma_look::kRowHeight); }

  static QRect zoneRect(const QRect& r, Zone zone) {
    const int right = r.right();
    switch (zone) {
      case History: return QRect(right - 54, r.top() + 21, 26, 28);
      case Images: return QRect(right - 27, r.top() + 21, 26, 28);
      case Name: return QRect(r.left() + 8, r.top() + 3, std::max(20, r.width() - 66), 36);
      case Unit: return QRect(r.left() + 8, r.top() + 40, 62, 28);
      case Cart: return QRect(r.left() + 112, r.top() + 40, 38, 28);
      default: return {};
    }
  }
  static QRect badgeRect(const QRect& r) { return QRect(r.left() + 73, r.top() + 44, 36, 20); }
  static QRect priceRect(const QRect& r) {
    return QRect(r.left() + 152, r.top() + 40, std::max(10, r.width() - 152 - 58), 28);
  }
  static Zone zoneAt(const QRect& r, const QPoint& p) {
    for (Zone z : {History, Images, Name, Unit, Cart}) {
      if (zoneRect(r, z).contains(p)) return z;
    }
    return None;
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const Json& p = model_->product(index.row());
    const QRect r = option.rect;
    const QWidget* w = option.widget;
    const Fonts& fonts = fontsFor(option.font);
    const Shown& shown = shownFor(index.row(), p, r.width(), fonts);
    const Icons& icons = iconsFor(w);
    painter->save();
    painter->fillRect(r, index.row() % 2 ? option.palette.alternateBase() : option.palette.base());
    const QColor ink = shell_palette::onSurface(w);
    const QColor muted = shell_palette::muted(w);
    const QColor primary = shell_palette::primary(w);
    const bool enabled = !state_->loading() && !state_->busy();
    // Name
    painter->setFont(fonts.bold);
    painter->setPen(enabled ? ink : muted);
    drawLines(painter, zoneRect(r, Name), shown.name, fonts.boldHeight);
    // Unit
    painter->setFont(fonts.small);
    painter->setPen(enabled ? primary : muted);
    drawLines(painter, zoneRect(r, Unit), shown.unit, fonts.smallHeight);
    // Stock badge
    const QRect badge = badgeRect(r);
    painter->setPen(Qt::NoPen);
    painter->setBrush(shell_palette::outline(w));
    painter->drawRoundedRect(badge, 9, 9);
    painter->setPen(ink);
    drawAt(painter, badge, shown.stock, fonts.smallHeight, Qt::AlignHCenter);
    // Cart over the quantity already in the document
    const QRect cart = zoneRect(r, Cart);
    (enabled ? icons.cart : icons.cartMuted).paint(painter, QRect(cart.left() + 12, cart.top(), 14, 14));
    const auto held = inDocument.constFind(shown.id);
    painter->drawText(QRect(cart.left(), cart.top() + 13, cart.width(), fonts.smallHeight), Qt::AlignCenter,
                      proforma_look::quantityText(held == inDocument.constEnd() ? 0.0 : *held));
    // Price: the currency label in small type, then the value.
    const QRect price = priceRect(r);
    painter->setFont(fonts.bold);
    drawAt(painter, price, shown.price, fonts.boldHeight, Qt::AlignRight);
    painter->setFont(fonts.small);
    painter->setPen(muted);
    const int valueWidth = static_cast<int>(std::ceil(shown.price.size().width()));
    drawAt(painter, price.adjusted(0, 0, -valueWidth - 4, 0), shown.label, fonts.smallHeight, Qt::AlignRight);
    // The two dialog buttons
    icons.history.paint(painter, zoneRect(r, History).adjusted(3, 4, -3, -4));
    icons.images.paint(painter, zoneRect(r, Images).adjusted(3, 4, -3, -4));
    painter->restore();
  }

  bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    if (event->type() != QEvent::MouseButtonRelease) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const Zone zone = zoneAt(option.rect, mouse->position().toPoint());
    if (zone == None || !clicked) return false;
    const bool adding = zone == Unit || zone == Name || zone == Cart;
    if (adding && (state_->loading() || state_->busy())) return true;
    clicked(model_->product(index.row()), zone);
    return true;
  }

  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    const Zone zone = zoneAt(option.rect, event->pos());
    if (zone == History || zone == Images) {
      QToolTip::showText(event->globalPos(), zone == History ? QStringLiteral("Historique des ventes")
                                                             : QStringLiteral("Images du produit"), view);
      return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }

 private:
  struct Fonts {
    QString key;
    QFont bold, small;
    int boldHeight = 0, smallHeight = 0;
  };
  // The texts of one product as drawn at one width, made once: a keystroke
  // or a scroll repaints rows without wrapping or eliding them again.
  struct Shown {
    int width = -1;
    QString id;
    std::vector<QStaticText> name, unit;
    QStaticText stock, price, label;
  };
  struct Icons {
    QRgb primary = 0, muted = 0;
    bool made = false;
    QIcon cart, cartMuted, history, images;
  };

  const Fonts& fontsFor(const QFont& base) const {
    const QString key = base.key();
    if (fonts_.key != key) {
      fonts_.key = key;
      fonts_.bold = base;
      fonts_.bold.setBold(true);
      fonts_.small = proforma_look::scaled(base, 0.9);
      fonts_.boldHeight = QFontMetrics(fonts_.bold).height();
      fonts_.smallHeight = QFontMetrics(fonts_.small).height();
      shown_.clear();
    }
    return fonts_;
  }

  const Shown& shownFor(int row, const Json& p, int width, const Fonts& fonts) const {
    // Another catalogue, currency or label prices and names the rows anew.
    if (version_ != state_->catalogueVersion() || currency_ != state_->currency() ||
        label_ != state_->currencyLabel() || shown_.size() > 4096) {
      version_ = state_->catalogueVersion();
      currency_ = state_->currency();
      label_ = state_->currencyLabel();
      shown_.clear();
    }
    Shown& s = shown_[model_->position(row)];
    if (s.width == width) return s;
    s.width = width;
    s.id = proforma::text(json_fields::member(p, "id"));
    const Json& units = json_fields::member(p, "units");
    const Json first = units.is_array() && !units.empty() ? units.front() : Json::object();
    const QRect r(0, 0, width, proforma_look::kRowHeight);
    s.name = staticLines(fonts.bold, proforma::wrapped(fonts.bold, proforma::text(json_fields::member(p, "name")), zoneRect(r, Name).width(), 2));
    s.unit = staticLines(fonts.small,
                         proforma::wrapped(fonts.small, proforma::text(json_fields::member(first, "name")), zoneRect(r, Unit).width(), 2));
    const QFontMetrics small(fonts.small);
    const bool tracked = json_fields::member(p, "tracked") != Json(false);
    const QString stock = tracked ? QString::fromStdString(business_api::quantity(json_fields::member(p, "quantity"))) : QStringLiteral("∞");
    s.stock = staticText(fonts.small, small.elidedText(stock, Qt::ElideRight, badgeRect(r).width() - 4));
    const QFontMetrics bold(fonts.bold);
    const QString value = QString::fromStdString(business_api::quantity(Json(state_->price(first))));
    s.price = staticText(fonts.bold, bold.elidedText(value, Qt::ElideLeft, priceRect(r).width()));
    s.label = staticText(fonts.small, label_);
    return s;
  }

  const Icons& iconsFor(const QWidget* w) const {
    const QColor primary = shell_palette::primary(w);
    const QColor muted = shell_palette::muted(w);
    if (!icons_.made || icons_.primary != primary.rgba() || icons_.muted != muted.rgba()) {
      icons_.made = true;
      icons_.primary = primary.rgba();
      icons_.muted = muted.rgba();
      icons_.cart = sale_icons::icon("cart", primary, 16);
      icons_.cartMuted = sale_icons::icon("cart", muted, 16);
      icons_.history = shell_icons::icon("bar_chart", primary, 20);
      icons_.images = shell_icons::icon("inventory", primary, 20);
    }
    return icons_;
  }

  static QStaticText staticText(const QFont& font, const QString& line) {
    QStaticText out(line);
    out.setTextFormat(Qt::PlainText);
    out.prepare(QTransform(), font);
    return out;
  }
  static std::vector<QStaticText> staticLines(const QFont& font, const QStringList& lines) {
    std::vector<QStaticText> out;
    for (const QString& line : lines) out.push_back(staticText(font, line));
    return out;
  }
  // One line of text in the zone, centred upright, aligned across as asked.
  static void drawAt(QPainter* painter, const QRect& zone, const QStaticText& line, int height, Qt::Alignment across) {
    const int width = static_cast<int>(std::ceil(line.size().width()));
    int left = zone.left();
    if (across & Qt::AlignRight) left = zone.right() + 1 - width;
    if (across & Qt::AlignHCenter) left = zone.left() + (zone.width() - width) / 2;
    painter->drawStaticText(QPoint(left, zone.top() + (zone.height() - height) / 2), line);
  }
  // Lines of text one under the other, the block centred in the zone.
  static void drawLines(QPainter* painter, const QRect& zone, const std::vector<QStaticText>& lines, int height) {
    int top = zone.top() + std::max(0, (zone.height() - height * static_cast<int>(lines.size())) / 2);
    for (const QStaticText& line : lines) {
      painter->drawStaticText(QPoint(zone.left(), top), line);
      top += height;
    }
  }

  WindowsProformaWorkspaceState* state_;
  ProformaCatalogueModel* model_;
  mutable Fonts fonts_;
  mutable Icons icons_;
  mutable QHash<std::size_t, Shown> shown_;
  mutable std::uint64_t version_ = 0;
  mutable std::string currency_;
  mutable QString label_;
};
