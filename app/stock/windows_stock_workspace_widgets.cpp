/*
 * Small building blocks for the stock table: icons, a button with a badge, and helpers that make
 * or update labels and panels. The button keeps the caller's style rules apart from the padding it
 * adds for the badge, so a change to either one puts the style sheet together again, while a
 * resize only moves the badge. The helpers that update a label keep what they last set in dynamic
 * properties on the label itself.
 */
#include "app/stock/windows_stock_workspace_widgets.h"

#include <algorithm>

#include <QFont>
#include <QHash>
#include <QResizeEvent>

#include "app/sale/sale_icons.h"
#include "app/ui/shell_icons.h"
#include "app/ui/shell_palette.h"

namespace stock_table {

QIcon drawn(const QString& name, const QColor& color, int size) {
  // Built once, on the first call. A name found here wins; any other name goes on to sale_icons.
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

BadgeButton::BadgeButton(const QString& label, QWidget* parent) : QPushButton(label, parent) {
  badge_ = new QLabel(this);
  badge_->setObjectName("badge");
  badge_->setAlignment(Qt::AlignCenter);
  // Mouse events pass through the badge to the button beneath it.
  badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
  QFont f = badge_->font();
  f.setPixelSize(11);
  f.setBold(true);
  badge_->setFont(f);
}

// No value hides the badge, while an empty string still shows one at least 18 px wide. The size
// has to be settled before restyle() and place(), which both read the badge's width: text 20 px
// wide gives a badge of 30 px.
void BadgeButton::setBadge(const std::optional<QString>& value) {
  badge_->setVisible(value.has_value());
  badge_->setText(value.value_or(QString()));
  badge_->adjustSize();
  badge_->resize(std::max(18, badge_->width() + 10), 18);
  restyle();
  place();
}

void BadgeButton::setBase(const QString& css) {
  if (css == base_) return;
  base_ = css;
  restyle();
}

void BadgeButton::resizeEvent(QResizeEvent* event) {
  QPushButton::resizeEvent(event);
  place();
}

void BadgeButton::restyle() {
  // isHidden() and not isVisible(), which is also false while the button itself is not on screen.
  // An 18 px badge gets 36 px of padding: the 10 px right margin used by place() and 8 px between
  // label and badge.
  const int room = badge_->isHidden() ? 16 : badge_->width() + 18;
  const QString css = base_ + QString("QPushButton { padding-left: 16px; padding-right: %1px; }").arg(room);
  if (css != styleSheet()) setStyleSheet(css);
}

void BadgeButton::place() { badge_->move(width() - badge_->width() - 10, (height() - badge_->height()) / 2); }

QLabel* text(const QString& value, int px, int weight, QWidget* parent) {
  auto* label = new QLabel(value, parent);
  // Plain text, so that a "<" in a value is shown and not read as markup.
  label->setTextFormat(Qt::PlainText);
  QFont font = label->font();
  font.setPixelSize(px);
  font.setWeight(static_cast<QFont::Weight>(weight));
  label->setFont(font);
  return label;
}

QString colour(const QColor& c) { return shell_palette::css(c); }

QFrame* card(QWidget* parent, const QString& name) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(name);
  frame->setProperty("stockCard", true);
  return frame;
}

void setColour(QLabel* label, const QColor& c) {
  const QString css = QString("color: %1;").arg(colour(c));
  // Compares with the colour last set here, not with the label's style sheet, so a sheet set
  // elsewhere goes unnoticed.
  if (label->property("css").toString() == css) return;
  label->setProperty("css", css);
  label->setStyleSheet(css);
}

// Elides to the width the label has now, so size the label first and call this again when its
// width changes. The "full" property keeps the whole value because the label's own text may be
// cut; the tooltip appears only when it was.
void setLine(QLabel* label, const QString& value) {
  label->setProperty("full", value);
  label->setToolTip(QString());
  const QString shown = label->fontMetrics().elidedText(value, Qt::ElideRight, std::max(0, label->width()));
  label->setText(shown);
  if (shown != value) label->setToolTip(value);
}

}  // namespace stock_table
