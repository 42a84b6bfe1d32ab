#include "app/stock/windows_stock_workspace.h"

#include <algorithm>

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core/app_clock.h"
#include "app/sale/sale_icons.h"
#include "app/ui/flow_layout.h"
#include "app/ui/shell_icons.h"
#include "app/ui/shell_palette.h"

namespace {

const QColor kBlue(0x08, 0x77, 0xBC);
const QColor kLow(0xAE, 0x64, 0x16);
const QColor kExpiry(0xEF, 0x6C, 0x00);
const QColor kDanger(0xC6, 0x28, 0x28);

// Drawings of the stock's own icons; "C" stands for the colour.
QIcon drawn(const QString& name, const QColor& color, int size = 18) {
  static const QHash<QString, QString> bodies = {
      {"delete", R"(<path d="M5 7h14M10 7V4.5h4V7M7 7l1 13h8l1-13M10.5 10.5v6M13.5 10.5v6"/>)"},
      {"camera", R"(<path d="M4 8h3.5L9 5.5h6L16.5 8H20v11H4z"/><circle cx="12" cy="13.5" r="3.3"/>)"},
      {"entry", R"(<path d="M12 4v11M7.5 10.5 12 15l4.5-4.5"/><path d="M4.5 15.5v4h15v-4"/>)"},
      {"move", R"(<path d="M12 15V4M7.5 8.5 12 4l4.5 4.5"/><path d="M4.5 15.5v4h15v-4"/>)"},
      {"sales", R"(<path d="M4 19.5h16"/><path d="M6.5 16V11M11 16V6M15.5 16v-4M20 16V8.5"/>)"},
      {"export", R"(<path d="M6 3.5h8l4 4v13H6z"/><path d="M14 3.5v4h4M9 12l6 5M15 12l-6 5"/>)"},
      {"pdf", R"(<path d="M6 3.5h8l4 4v13H6z"/><path d="M14 3.5v4h4M9 13h6M9 16.5h6"/>)"},
      {"warning", R"(<path d="M12 4 3 20h18z"/><path d="M12 10v4.5M12 17.5h.01"/>)"},
      {"event", R"(<rect x="4" y="5.5" width="16" height="14" rx="1.5"/><path d="M4 10h16M8.5 3.5v4M15.5 3.5v4"/>)"},
  };
  auto found = bodies.constFind(name);
  if (found != bodies.constEnd()) return shell_icons::drawnIcon(*found, color, size);
  return sale_icons::icon(name, color, size);
}

// A push button with a small count badge after its label.
class BadgeButton : public QPushButton {
 public:
  BadgeButton(const QString& label, QWidget* parent) : QPushButton(label, parent) {
    badge_ = new QLabel(this);
    badge_->setObjectName("badge");
    badge_->setAlignment(Qt::AlignCenter);
    badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont f = badge_->font();
    f.setPixelSize(11);
    f.setBold(true);
    badge_->setFont(f);
  }
  QLabel* badge() const { return badge_; }
  void setBadge(const std::optional<QString>& value) {
    badge_->setVisible(value.has_value());
    badge_->setText(value.value_or(QString()));
    badge_->adjustSize();
    badge_->resize(std::max(18, badge_->width() + 10), 18);
    restyle();
    place();
  }
  // The button's own rules; the room for the badge is added to them.
  void setBase(const QString& css) {
    if (css == base_) return;
    base_ = css;
    restyle();
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QPushButton::resizeEvent(event);
    place();
  }

 private:
  void restyle() {
    const int room = badge_->isHidden() ? 16 : badge_->width() + 18;
    const QString css = base_ + QString("QPushButton { padding-left: 16px; padding-right: %1px; }").arg(room);
    if (css != styleSheet()) setStyleSheet(css);
  }
  void place() { badge_->move(width() - badge_->width() - 10, (height() - badge_->height()) / 2); }
  QString base_;
  QLabel* badge_;
};

// The row's picture, drawn whole at its size.
class Thumbnail : public QAbstractButton {
 public:
  using QAbstractButton::QAbstractButton;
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

QLabel* text(const QString& value, int px, int weight, QWidget* parent = nullptr) {
  auto* label = new QLabel(value, parent);
  label->setTextFormat(Qt::PlainText);
  QFont font = label->font();
  font.setPixelSize(px);
  font.setWeight(static_cast<QFont::Weight>(weight));
  label->setFont(font);
  return label;
}

QString colour(const QColor& c) { return shell_palette::css(c); }

// A panel of the page; its colours follow the theme (restyleCards).
QFrame* card(QWidget* parent, const QString& name) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(name);
  frame->setProperty("stockCard", true);
  return frame;
}

// A label's colour, set only when it changes (a style sheet costs a restyle).
void setColour(QLabel* label, const QColor& c) {
  const QString css = QString("color: %1;").arg(colour(c));
  if (label->property("css").toString() == css) return;
  label->setProperty("css", css);
  label->setStyleSheet(css);
}

// A row's label, elided on one line to its width.
void setLine(QLabel* label, const QString& value) {
  label->setProperty("full", value);
  label->setToolTip(QString());
  const QString shown = label->fontMetrics().elidedText(value, Qt::ElideRight, std::max(0, label->width()));
  label->setText(shown);
  if (shown != value) label->setToolTip(value);
}

constexpr int kThumb = 60;
constexpr int kButton = 34;
constexpr int kButtonGap = 6;
constexpr int kNameHeight = 20;
constexpr int kLineHeight = 18;
constexpr int kPad = 12;

}  // namespace

// ----- Row ---------------------------------------------------------------

StockRowWidget::StockRowWidget(WindowsStockWorkspaceState* state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName("stockRow");
  thumbnail_ = new Thumbnail(this);
  thumbnail_->setObjectName("stockRowThumbnail");
  thumbnail_->setCursor(Qt::PointingHandCursor);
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

void StockRowWidget::bind(std::size_t at, const Json& product, bool wide, int height) {
  at_ = at;
  product_ = &product;
  facts_ = WindowsStockWorkspaceState::product(product, state_->currency(), app_clock::nowLocal());
  key_ = WindowsStockWorkspaceState::thumbnailKey(product);
  const int needed = 1 + static_cast<int>(facts_.details.size()) + (facts_.expiration.isEmpty() ? 0 : 1);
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
    const bool expiration = !facts_.expiration.isEmpty() && static_cast<int>(i) == needed - 1;
    setColour(lines_[i], expiration && facts_.expiryNear ? kExpiry : muted);
    lines_[i]->setVisible(static_cast<int>(i) < needed);
  }
  for (QToolButton* button : actions_) {
    const QString mode = button->property("mode").toString();
    auto it = std::find_if(facts_.actions.begin(), facts_.actions.end(), [&](const auto& a) { return a.first == mode; });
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
    const int infoWidth = std::max(40, w - infoX - stockWidth - priceWidth - actionsWidth - kPad);
    const int infoY = (height - info) / 2;
    name_->setGeometry(infoX, infoY, infoWidth, kNameHeight);
    for (int i = 0; i < static_cast<int>(lines_.size()); ++i)
      lines_[i]->setGeometry(infoX, infoY + kNameHeight + i * kLineHeight, infoWidth, kLineHeight);
    const int stockX = infoX + infoWidth;
    stock_->setGeometry(stockX, height / 2 - 20, stockWidth, 20);
    stockNote_->setGeometry(stockX, height / 2, stockWidth, 18);
    const int priceX = stockX + stockWidth;
    price_->setGeometry(priceX, height / 2 - 20, priceWidth - 8, 20);
    price_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    usd_->setGeometry(priceX, height / 2, priceWidth - 8, 18);
    usd_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    int x = priceX + priceWidth + 8;
    for (QToolButton* b : shown) {
      b->move(x, (height - kButton) / 2);
      x += kButton + kButtonGap;
    }
  } else {
    const int stockWidth = 90;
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

void StockRowWidget::showThumbnail() {
  if (!product_) return;
  auto picture = state_->thumbnail(*product_);
  using Look = WindowsStockWorkspaceState::Thumbnail::Look;
  const qreal dpr = devicePixelRatioF();
  QPixmap face(QSize(kThumb, kThumb) * dpr);
  face.setDevicePixelRatio(dpr);
  face.fill(Qt::transparent);
  QPainter p(&face);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(0, 0, kThumb, kThumb), 8, 8);
  p.fillPath(clip, shell_palette::dark(this) ? QColor(0x2A, 0x33, 0x3D) : QColor(0xEE, 0xF4, 0xFA));
  if (picture->look == Look::Image) {
    p.setClipPath(clip);
    p.drawImage(QRectF(0, 0, kThumb, kThumb), picture->image);
    p.setClipping(false);
  } else {
    const QString icon = picture->look == Look::Broken ? "broken_image" : "image";
    p.drawPixmap(18, 18, sale_icons::icon(icon, shell_palette::muted(this), 24).pixmap(QSize(24, 24), dpr));
  }
  // The camera badge at the bottom right.
  p.setPen(Qt::NoPen);
  p.setBrush(kBlue);
  p.drawEllipse(QRectF(kThumb - 20, kThumb - 20, 18, 18));
  p.drawPixmap(kThumb - 18, kThumb - 18, drawn("camera", Qt::white, 14).pixmap(QSize(14, 14), dpr));
  p.end();
  static_cast<Thumbnail*>(thumbnail_)->setFace(face);
}

void StockRowWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(shell_palette::outline(this));
  p.drawLine(0, height() - 1, width(), height() - 1);
}

// ----- Table -------------------------------------------------------------

WindowsStockWorkspace::WindowsStockWorkspace(QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName("windowsStockWorkspace");
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  verticalScrollBar()->setSingleStep(40);
  state_ = new WindowsStockWorkspaceState(this);
  state_->scrollOffset = [this] { return verticalScrollBar()->value(); };
  QPointer<WindowsStockWorkspace> self(this);
  state_->restoreScroll = [self](int offset) {
    // After the next frame, within the range as it is then.
    QTimer::singleShot(0, self, [self, offset] {
      if (self) self->verticalScrollBar()->setValue(std::clamp(offset, 0, self->verticalScrollBar()->maximum()));
    });
  };
  top_ = buildTop();
  bottom_ = buildBottom();
  connect(state_, &WindowsStockWorkspaceState::changed, this, &WindowsStockWorkspace::rebuild);
  connect(state_, &WindowsStockWorkspaceState::thumbnailReady, this, &WindowsStockWorkspace::thumbnailReady);
  rebuild();
}

WindowsStockWorkspace::~WindowsStockWorkspace() = default;

// The whole view's width decides, its scroll bar included.
bool WindowsStockWorkspace::wide() const { return width() >= kWideFrom; }

QWidget* WindowsStockWorkspace::buildTop() {
  auto* top = new QWidget(viewport());
  top->setObjectName("stockTop");
  auto* column = new QVBoxLayout(top);
  column->setContentsMargins(0, 20, 0, 8);
  column->setSpacing(14);
  const QColor muted = shell_palette::muted(this);
  const QColor primary = shell_palette::primary(this);

  // Header band.
  QFrame* header = card(top, "catalogueHeader");
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(22, 18, 22, 18);
  auto* headings = new QVBoxLayout;
  headings->setSpacing(4);
  auto* overline = text("GESTION DU CATALOGUE", 11, 700, header);
  overline->setStyleSheet(QString("color: %1; letter-spacing: 1px;").arg(colour(primary)));
  headings->addWidget(overline);
  headings->addWidget(text("Stock et articles", 24, 800, header));
  auto* hint = text("Retrouvez vos produits et vos quantités. Cliquez sur la vignette d’un article pour ajouter ses images.",
                    13, 400, header);
  hint->setWordWrap(true);
  hint->setStyleSheet(QString("color: %1;").arg(colour(muted)));
  headings->addWidget(hint);
  headerRow->addLayout(headings, 1);
  auto* trash = new BadgeButton("Corbeille", header);
  trash->setObjectName("stockTrash");
  trash->setCursor(Qt::PointingHandCursor);
  trash->setIcon(drawn("delete", kDanger));
  trash->setMinimumHeight(38);
  trashBadge_ = trash->badge();
  trashBadge_->setObjectName("stockTrashBadge");
  trashBadge_->setStyleSheet("color: white; background: #C62828; border-radius: 9px;");
  trash->setBadge(std::nullopt);
  connect(trash, &QPushButton::clicked, this, [this] { state_->action("trash"); });
  headerRow->addWidget(trash, 0, Qt::AlignTop);
  column->addWidget(header);

  // Statistics.
  auto* stats = new QHBoxLayout;
  stats->setSpacing(14);
  auto addStat = [&](const QString& icon, const QColor& tint, const QString& label, const QString& name) {
    QFrame* box = card(top, name);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(12);
    auto* badge = new QLabel(box);
    badge->setFixedSize(40, 40);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(drawn(icon, tint, 22).pixmap(22, 22));
    badge->setStyleSheet(QString("background: %1; border-radius: 20px;")
                             .arg(colour(QColor(tint.red(), tint.green(), tint.blue(), 38))));
    row->addWidget(badge);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* count = text("0", 22, 800, box);
    count->setObjectName(name + "Count");
    texts->addWidget(count);
    auto* caption = text(label, 12, 500, box);
    caption->setStyleSheet(QString("color: %1;").arg(colour(shell_palette::muted(this))));
    texts->addWidget(caption);
    row->addLayout(texts, 1);
    stats->addWidget(box, 1);
    return count;
  };
  statProducts_ = addStat("product", kBlue, "Produits", "stockStatProducts");
  statLow_ = addStat("warning", kLow, "Stocks faibles", "stockStatLow");
  statExpiry_ = addStat("event", kExpiry, "Expirations proches", "stockStatExpiry");
  statSpacer_ = new QWidget(top);
  statSpacer_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  stats->addWidget(statSpacer_, 1);
  column->addLayout(stats);

  // Kind tabs.
  auto* tabs = new QHBoxLayout;
  tabs->setSpacing(4);
  auto addTab = [&](const QString& label, const QString& key) {
    auto* tab = new BadgeButton(label, top);
    tab->setObjectName("stockTab-" + key);
    tab->setCursor(Qt::PointingHandCursor);
    tab->setMinimumHeight(40);
    tab->badge()->setObjectName("stockTabBadge");
    tab->badge()->setStyleSheet("color: white; background: #0877BC; border-radius: 9px;");
    tab->setBadge(QStringLiteral("0"));
    connect(tab, &QPushButton::clicked, this, [this, key] { state_->chooseKind(key); });
    tabs->addWidget(tab);
    return tab;
  };
  tabProducts_ = addTab("Produits", "products");
  tabServices_ = addTab("Services", "services");
  tabs->addStretch(1);
  column->addLayout(tabs);

  // Panel title.
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  panelTitle_ = text(QString(), 17, 700, top);
  panelTitle_->setObjectName("stockPanelTitle");
  panelHint_ = text(QString(), 12, 400, top);
  panelHint_->setStyleSheet(QString("color: %1;").arg(colour(muted)));
  titles->addWidget(panelTitle_);
  titles->addWidget(panelHint_);
  column->addLayout(titles);

  // Toolbar.
  auto* toolbar = new QWidget(top);
  toolbar->setObjectName("stockToolbar");
  auto* flow = new desktop_ui::FlowLayout(toolbar, 10);
  search_ = new QLineEdit(toolbar);
  search_->setObjectName("stockSearch");
  search_->setPlaceholderText("Rechercher par nom ou catégorie...");
  search_->addAction(shell_icons::icon("search", muted, 18), QLineEdit::LeadingPosition);
  search_->setClearButtonEnabled(true);
  search_->setFixedSize(300, 38);
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& t) { state_->setSearch(t); });
  flow->addWidget(search_);
  category_ = new QComboBox(toolbar);
  category_->setObjectName("stockCategory");
  category_->setMinimumHeight(38);
  category_->setMinimumWidth(200);
  category_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  category_->setMinimumContentsLength(18);
  category_->addItem("Toutes les catégories", QString());
  connect(category_, qOverload<int>(&QComboBox::activated), this,
          [this](int i) { state_->chooseCategory(category_->itemData(i).toString()); });
  flow->addWidget(category_);
  alert_ = new QComboBox(toolbar);
  alert_->setObjectName("stockAlert");
  alert_->setMinimumHeight(38);
  alert_->addItem("Toutes les alertes", QString());
  alert_->addItem("Stock faible", QString("low"));
  alert_->addItem("Expiration proche", QString("expiry"));
  connect(alert_, qOverload<int>(&QComboBox::activated), this,
          [this](int i) { state_->chooseAlert(alert_->itemData(i).toString()); });
  flow->addWidget(alert_);
  auto* sortBox = new QWidget(toolbar);
  auto* sortRow = new QHBoxLayout(sortBox);
  sortRow->setContentsMargins(0, 0, 0, 0);
  sortRow->setSpacing(6);
  auto* sortLabel = text("Trier par", 13, 500, sortBox);
  sortRow->addWidget(sortLabel);
  sort_ = new QComboBox(sortBox);
  sort_->setObjectName("stockSort");
  sort_->setMinimumHeight(38);
  sort_->addItem("Plus récents", QString("newest"));
  sort_->addItem("Nom A–Z", QString("name_asc"));
  sort_->addItem("Nom Z–A", QString("name_desc"));
  connect(sort_, qOverload<int>(&QComboBox::activated), this,
          [this](int i) { state_->chooseSort(sort_->itemData(i).toString().toStdString()); });
  sortRow->addWidget(sort_);
  flow->addWidget(sortBox);
  refresh_ = new QToolButton(toolbar);
  refresh_->setObjectName("stockRefresh");
  refresh_->setToolTip("Actualiser");
  refresh_->setIcon(shell_icons::icon("refresh", primary, 20));
  refresh_->setFixedSize(38, 38);
  connect(refresh_, &QToolButton::clicked, this, [this] {
    if (state_->onRefresh) state_->onRefresh();
  });
  flow->addWidget(refresh_);
  add_ = new QPushButton(toolbar);
  add_->setObjectName("stockAdd");
  add_->setProperty("primary", true);
  add_->setIcon(sale_icons::icon("add", Qt::white, 18));
  add_->setFixedHeight(38);
  add_->setStyleSheet("QPushButton { background: #0877BC; color: white; border: none; border-radius: 6px; "
                      "padding: 0 16px; min-height: 38px; font-weight: 600; }");
  connect(add_, &QPushButton::clicked, this, [this] {
    state_->action(state_->selectedKind() == "products" ? "add" : "add_service");
  });
  flow->addWidget(add_);
  showAll_ = new QPushButton(toolbar);
  showAll_->setObjectName("stockShowAll");
  showAll_->setMinimumHeight(38);
  connect(showAll_, &QPushButton::clicked, this, [this] { state_->toggleShowAll(); });
  flow->addWidget(showAll_);
  column->addWidget(toolbar);

  // Second button row.
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(10);
  auto addButton = [&](const QString& label, const QString& mode, const QString& icon) {
    auto* b = new QPushButton(label, top);
    b->setObjectName("stockButton-" + mode);
    b->setIcon(mode == "print" ? shell_icons::icon("printer", primary, 18) : drawn(icon, primary));
    b->setMinimumHeight(36);
    connect(b, &QPushButton::clicked, this, [this, mode] { state_->action(mode); });
    buttons->addWidget(b);
  };
  addButton("Imprimer la liste", "print", "printer");
  addButton("Exporter Excel", "export", "export");
  addButton("Exporter PDF", "pdf", "pdf");
  buttons->addStretch(1);
  column->addLayout(buttons);

  progress_ = new QProgressBar(top);
  progress_->setObjectName("stockProgress");
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(4);
  column->addWidget(progress_);
  error_ = text(QString(), 13, 500, top);
  error_->setObjectName("stockError");
  error_->setWordWrap(true);
  error_->setStyleSheet("color: #C62828;");
  column->addWidget(error_);
  status_ = text(QString(), 12, 400, top);
  status_->setObjectName("stockStatus");
  status_->setWordWrap(true);
  status_->setStyleSheet(QString("color: %1;").arg(colour(muted)));
  column->addWidget(status_);
  count_ = text(QString(), 13, 600, top);
  count_->setObjectName("stockCount");
  column->addWidget(count_);

  // Column headers of the wide layout.
  columns_ = new QWidget(top);
  columns_->setObjectName("stockColumns");
  auto* heads = new QHBoxLayout(columns_);
  heads->setContentsMargins(kPad, 0, kPad, 0);
  heads->setSpacing(0);
  auto head = [&](const QString& label, int width, Qt::Alignment align) {
    auto* l = text(label, 11, 700, columns_);
    l->setStyleSheet(QString("color: %1; letter-spacing: 1px;").arg(colour(muted)));
    l->setAlignment(align | Qt::AlignVCenter);
    if (width > 0) l->setFixedWidth(width);
    heads->addWidget(l, width > 0 ? 0 : 1);
  };
  head(QString(), 78, Qt::AlignLeft);
  head("ARTICLE", 0, Qt::AlignLeft);
  head("STOCK", 90, Qt::AlignHCenter);
  head("PRIX", 115, Qt::AlignRight);
  auto* spacer = new QWidget(columns_);
  spacer->setFixedWidth(8);
  heads->addWidget(spacer);
  head("ACTIONS", 232, Qt::AlignLeft);
  columns_->setFixedHeight(28);
  column->addWidget(columns_);
  return top;
}

QWidget* WindowsStockWorkspace::buildBottom() {
  auto* bottom = new QWidget(viewport());
  bottom->setObjectName("stockBottom");
  auto* column = new QVBoxLayout(bottom);
  column->setContentsMargins(0, 12, 0, 24);
  column->setSpacing(12);
  empty_ = text("Aucun article trouvé.", 14, 500, bottom);
  empty_->setObjectName("stockEmpty");
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setMinimumHeight(60);
  column->addWidget(empty_);
  paging_ = new QWidget(bottom);
  auto* row = new QHBoxLayout(paging_);
  row->setContentsMargins(0, 0, 0, 0);
  row->addStretch(1);
  previous_ = new QPushButton("Précédent", paging_);
  previous_->setObjectName("stockPrevious");
  previous_->setMinimumHeight(34);
  connect(previous_, &QPushButton::clicked, this, [this] { state_->previousPage(); });
  row->addWidget(previous_);
  pageText_ = text(QString(), 13, 600, paging_);
  pageText_->setObjectName("stockPageText");
  pageText_->setContentsMargins(12, 0, 12, 0);
  row->addWidget(pageText_);
  next_ = new QPushButton("Suivant", paging_);
  next_->setObjectName("stockNext");
  next_->setMinimumHeight(34);
  connect(next_, &QPushButton::clicked, this, [this] { state_->nextPage(); });
  row->addWidget(next_);
  row->addStretch(1);
  column->addWidget(paging_);
  return bottom;
}

void WindowsStockWorkspace::restyleCards() {
  const QString css = QString("QFrame[stockCard=\"true\"] { background: %1; border: 1px solid %2; border-radius: 10px; }")
                          .arg(colour(shell_palette::surface(this)), colour(shell_palette::outline(this)));
  if (css != top_->styleSheet()) top_->setStyleSheet(css);
}

void WindowsStockWorkspace::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  // Another appearance: the panels and the rows take its colours.
  if (event->type() == QEvent::PaletteChange && top_) rebuild();
}

void WindowsStockWorkspace::rebuild() {
  restyleCards();
  WindowsStockWorkspaceState& s = *state_;
  const auto& in = s.inputs();
  const QString kind = s.selectedKind();
  const bool products = kind == "products";
  static_cast<BadgeButton*>(trashBadge_->parentWidget())->setBadge(s.trashBadge());
  statProducts_->setText(QString::number(s.productCount()));
  statLow_->setText(QString::number(s.lowCount()));
  statExpiry_->setText(QString::number(s.expiryCount()));
  static_cast<BadgeButton*>(tabProducts_)->setBadge(QString::number(s.productCount()));
  static_cast<BadgeButton*>(tabServices_)->setBadge(QString::number(s.serviceCount()));
  const QColor primary = shell_palette::primary(this);
  const QString marked = QString("QPushButton { border: none; border-bottom: 3px solid #0877BC; border-radius: 0; "
                                 "background: %1; font-weight: 600; }")
                             .arg(colour(QColor(primary.red(), primary.green(), primary.blue(), 30)));
  const QString plain("QPushButton { border: none; border-bottom: 3px solid transparent; border-radius: 0; "
                      "background: transparent; font-weight: 600; }");
  static_cast<BadgeButton*>(tabProducts_)->setBase(products ? marked : plain);
  static_cast<BadgeButton*>(tabServices_)->setBase(products ? plain : marked);
  panelTitle_->setText(products ? "Catalogue des produits" : "Catalogue des services");
  panelHint_->setText(products ? "Articles, images, prix et quantités" : "Prestations, images et prix");
  if (search_->text() != s.search()) {
    // The field follows the state without handing the text back to it: a
    // second pass over the whole catalogue in the same frame.
    const QSignalBlocker quiet(search_);
    search_->setText(s.search());
  }
  if (shownCategories_ != s.categories()) {
    shownCategories_ = s.categories();
    category_->clear();
    category_->addItem("Toutes les catégories", QString());
    for (const QString& c : shownCategories_) category_->addItem(c, c);
  }
  category_->setCurrentIndex(std::max(0, category_->findData(s.shownCategory())));
  alert_->setCurrentIndex(std::max(0, alert_->findData(s.alert())));
  sort_->setCurrentIndex(std::max(0, sort_->findData(QString::fromStdString(s.sort()))));
  refresh_->setEnabled(!in.syncing);
  add_->setText(products ? "Ajouter un produit" : "Ajouter un service");
  showAll_->setText(s.showAll() ? "Par pages" : "Afficher tout");
  progress_->setVisible(in.loading || in.syncing);
  error_->setVisible(in.error.has_value());
  error_->setText(in.error.value_or(QString()));
  status_->setVisible(in.status.has_value());
  status_->setText(in.status.value_or(QString()));
  const std::size_t listed = s.filtered().size();
  count_->setText(QString::number(listed) + " résultat(s)");
  rows_ = s.shownRows();
  empty_->setVisible(rows_.empty());
  paging_->setVisible(!s.showAll());
  const int page = s.shownPage(), pages = s.pageCount();
  pageText_->setText(QString("Page %1 / %2").arg(page + 1).arg(pages));
  previous_->setEnabled(page > 0);
  next_->setEnabled(page < pages - 1);
  for (StockRowWidget* row : pool_) row->setProperty("bound", false);
  measure();
  relayout();
}

int WindowsStockWorkspace::rowHeight(std::size_t at) const {
  const int info = kNameHeight + kLineHeight * state_->infoLines(at);
  if (wideRows_) return std::max(85, info + 2 * kPad);
  return kPad + std::max(kThumb, info) + 8 + 36 + kPad;
}

void WindowsStockWorkspace::measure() {
  wideRows_ = wide();
  const int width = std::min(viewport()->width(), kMaxWidth) - 48;
  columns_->setVisible(wideRows_);
  statSpacer_->setVisible(this->width() >= 1100);
  top_->setFixedWidth(std::max(0, width));
  topHeight_ = top_->layout()->totalHeightForWidth(std::max(0, width));
  bottom_->setFixedWidth(std::max(0, width));
  bottomHeight_ = bottom_->layout()->totalHeightForWidth(std::max(0, width));
  offsets_.resize(rows_.size() + 1);
  int y = 0;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    offsets_[i] = y;
    y += rowHeight(rows_[i]);
  }
  offsets_[rows_.size()] = y;
  const int total = topHeight_ + y + bottomHeight_;
  verticalScrollBar()->setPageStep(viewport()->height());
  verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
}

void WindowsStockWorkspace::relayout() {
  if (laying_) return;
  laying_ = true;
  const int offset = verticalScrollBar()->value();
  const int vw = viewport()->width(), vh = viewport()->height();
  const int width = std::min(vw, kMaxWidth) - 48;
  const int x = (vw - std::min(vw, kMaxWidth)) / 2 + 24;
  top_->setGeometry(x, -offset, width, topHeight_);
  const int rowsTop = topHeight_ - offset;
  const int rowsHeight = offsets_.empty() ? 0 : offsets_.back();
  bottom_->setGeometry(x, rowsTop + rowsHeight, width, bottomHeight_);
  // The rows inside the view.
  std::size_t first = 0, last = 0;
  if (!rows_.empty()) {
    const int from = std::max(0, -rowsTop);
    const int to = std::max(0, vh - rowsTop);
    first = static_cast<std::size_t>(std::upper_bound(offsets_.begin(), offsets_.end() - 1, from) - offsets_.begin());
    first = first > 0 ? first - 1 : 0;
    last = static_cast<std::size_t>(std::lower_bound(offsets_.begin(), offsets_.end() - 1, to) - offsets_.begin());
    last = std::min(last, rows_.size());
  }
  const std::size_t needed = last > first ? last - first : 0;
  while (pool_.size() < needed) {
    auto* row = new StockRowWidget(state_, viewport());
    pool_.push_back(row);
  }
  const Json& products = state_->products();
  for (std::size_t i = 0; i < pool_.size(); ++i) {
    StockRowWidget* row = pool_[i];
    if (i >= needed) {
      row->hide();
      continue;
    }
    const std::size_t slot = first + i;
    const std::size_t at = rows_[slot];
    const int h = offsets_[slot + 1] - offsets_[slot];
    row->setGeometry(x, rowsTop + offsets_[slot], width, h);
    // A row keeps its contents while it shows the same product.
    if (!row->property("bound").toBool() || row->position() != at || row->property("wide").toBool() != wideRows_) {
      row->bind(at, products[at], wideRows_, h);
      row->setProperty("bound", true);
      row->setProperty("wide", wideRows_);
    }
    row->show();
  }
  laying_ = false;
}

std::vector<StockRowWidget*> WindowsStockWorkspace::shownRowWidgets() const {
  std::vector<StockRowWidget*> out;
  for (StockRowWidget* row : pool_)
    if (!row->isHidden()) out.push_back(row);
  std::sort(out.begin(), out.end(), [](StockRowWidget* a, StockRowWidget* b) { return a->y() < b->y(); });
  return out;
}

void WindowsStockWorkspace::thumbnailReady(const QString& key) {
  const std::string k = key.toStdString();
  for (StockRowWidget* row : pool_) {
    if (!row->isHidden() && row->thumbnailKey() == k) row->showThumbnail();
  }
}

void WindowsStockWorkspace::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  for (StockRowWidget* row : pool_) row->setProperty("bound", false);
  measure();
  relayout();
}

void WindowsStockWorkspace::scrollContentsBy(int, int) { relayout(); }

bool WindowsStockWorkspace::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::Resize) {
    for (StockRowWidget* row : pool_) row->setProperty("bound", false);
    measure();
    relayout();
  }
  return QAbstractScrollArea::viewportEvent(event);
}
