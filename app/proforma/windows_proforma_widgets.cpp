/*
 * Supplies the small drawing and sizing pieces the proforma screen is built from: style sheets in
 * the current colours, framed boxes, round buttons, and widgets that control how their text fits.
 * The cell edit passes typing to the workspace state and takes its display back through present().
 * The other widgets tie their size hints to font measurements, so the layout and the painting
 * agree on what fits.
 */
#include "app/proforma/windows_proforma_widgets.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QFrame>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QStylePainter>
#include <QTextLayout>
#include <QToolButton>

#include "app/proforma/windows_proforma_look.h"
#include "app/ui/modal_frame.h"
#include "app/ui/shell_icons.h"
#include "app/ui/shell_palette.h"
#include "app/ui/desktop_ui.h"

namespace proforma_look {

// The font made larger or smaller by `factor`, whether it is sized in points
// or, as the application's own font, in pixels.
QFont scaled(QFont font, double factor) {
  // A QFont gives -1 for the unit it is not sized in, so the positive one is the one to scale.
  // Pixels are whole numbers: 13 by 1.25 is 16.25 and becomes 16. The floor of 1 keeps a tiny
  // factor from giving a size of 0, which Qt refuses.
  if (font.pointSizeF() > 0) {
    font.setPointSizeF(font.pointSizeF() * factor);
  } else if (font.pixelSize() > 0) {
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pixelSize() * factor))));
  }
  return font;
}

QString quantityText(double value) { return QString::fromStdString(business_api::quantity(Json(value))); }

// The sheets that hold a colour of the appearance: made again by restyle()
// when the appearance changes.
QString boxSheet(const QWidget* frame, const QWidget* source) {
  // The rule selects by object name, so the name must be set before this is called; otherwise the
  // border would not match the frame. Naming it also keeps the border off frames nested inside.
  return QString("QFrame#%1 { border: 1px solid %2; border-radius: 8px; }")
      .arg(frame->objectName(), shell_palette::css(shell_palette::outline(source)));
}

// The size in the sheet too: the application's sheet gives every tool button
// its own size and corners, which would make these small squares.
QString roundSheet(const QWidget* button) {
  // A radius of 23 is half of 46, which makes the square a circle.
  return QString("QToolButton { min-width: 46px; max-width: 46px; min-height: 46px; max-height: 46px; "
                 "padding: 0px; border-radius: 23px; background: %1; }"
                 "QToolButton:disabled { background: %2; }")
      .arg(shell_palette::css(shell_palette::primary(button)), shell_palette::css(shell_palette::outline(button)));
}

QString numberSheet(const QWidget* button) {
  return QString("QPushButton:checked { background: %1; color: %2; font-weight: bold; border-radius: 4px; }")
      .arg(shell_palette::css(shell_palette::primary(button)), shell_palette::css(shell_palette::page(button)));
}

QString addSheet(const QWidget* button) {
  return QString("QToolButton { font-weight: bold; color: %2; background: %1; border-radius: 6px; padding: 2px 10px; }")
      .arg(shell_palette::css(shell_palette::primary(button)), shell_palette::css(shell_palette::page(button)));
}

QFrame* box(QWidget* parent, const char* name) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(name);
  frame->setFrameShape(QFrame::StyledPanel);
  frame->setProperty("proformaBox", true);
  setSheet(frame, boxSheet(frame, parent));
  return frame;
}

QToolButton* roundButton(QWidget* parent, const char* name, const QIcon& icon, const QString& tip) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setIcon(icon);
  b->setIconSize(QSize(22, 22));
  b->setToolTip(tip);
  b->setFixedSize(46, 46);
  b->setCursor(Qt::PointingHandCursor);
  // The colours come from the parent's palette, and restyle() later replaces the sheet with one
  // made from the workspace's own.
  setSheet(b, roundSheet(parent));
  return b;
}

QIcon mailIcon(const QColor& color) {
  return shell_icons::drawnIcon(R"(<rect x="3.5" y="5.5" width="17" height="13" rx="1.5"/><path d="M4 6.5l8 6 8-6"/>)",
                                color, 22);
}

}  // namespace proforma_look

// Empty text, or no width or lines to fill, gives an empty list. A word longer than a line is
// broken inside, so no line depends on finding a space.
QStringList proforma::wrapped(const QFont& font, const QString& text, int width, int count) {
  QStringList out;
  if (text.isEmpty() || width <= 0 || count <= 0) return out;
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  const QFontMetrics metrics(font);
  layout.beginLayout();
  for (int i = 0; i < count; ++i) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    const int start = line.textStart();
    // On the last permitted line, everything left is elided, not just the part that fitted. With
    // 50 characters, two lines and a first line of 20, the second fits perhaps 19; 39 is below 50,
    // so the text from 20 onward is shortened with an ellipsis.
    if (i == count - 1 && start + line.textLength() < text.size()) {
      out << metrics.elidedText(text.mid(start).trimmed(), Qt::ElideRight, width);
    } else {
      out << text.mid(start, line.textLength()).trimmed();
    }
  }
  layout.endLayout();
  return out;
}

// ---- cells -------------------------------------------------------------------------

ProformaCellEdit::ProformaCellEdit(QWidget* parent) : QLineEdit(parent) {
  setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  setAlignment(Qt::AlignRight);
  // setText() does not raise textEdited, so present() can fill the cell without writing back to
  // the state.
  connect(this, &QLineEdit::textEdited, this, [this](const QString& typed) {
    if (state_) field_.edit(*state_, typed);
  });
}

void ProformaCellEdit::present(WindowsProformaWorkspaceState& state, const ProformaNumberField& field) {
  // Compared before field_ is overwritten, as the old identity is needed to see that the cell now
  // stands for something else.
  const bool fresh = field.identity != field_.identity;
  field_ = field;
  state_ = &state;
  // The name is the part of the key before the colon, with "Cell" added. A key without a colon is
  // used whole.
  setObjectName(QString::fromStdString(field.key.substr(0, field.key.find(':'))) + "Cell");
  setEnabled(field.enabled);
  // With the same identity and the focus in the cell, a half-typed number stays as it is; a new
  // identity replaces it even then.
  if (fresh || (!hasFocus() && text() != field.valueText)) setText(field.valueText);
  const QString look = field.invalid ? QStringLiteral("border: 1px solid %1;").arg(modal_frame::errorCss()) : QString();
  desktop_ui::setSheet(this, look);
}

// ---- the lines table's own widgets ------------------------------------------------

QSize ProformaElidedButton::minimumSizeHint() const {
  // As narrow as the column wants: the name is elided, never the column widened.
  const QSize full = QPushButton::minimumSizeHint();
  return QSize(std::min(full.width(), fontMetrics().horizontalAdvance(QStringLiteral("Mes…")) + 16), full.height());
}

QSize ProformaElidedButton::sizeHint() const {
  // A long name does not widen its column past a short unit's width.
  const QSize full = QPushButton::sizeHint();
  return QSize(std::min(full.width(), 120), full.height());
}

QString ProformaElidedButton::shownText() const {
  QStyleOptionButton option;
  initStyleOption(&option);
  const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
  // Four pixels are kept free inside the style's contents area, and a very narrow button gives a
  // width of 0, not a negative one.
  return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, contents.width() - 4));
}

void ProformaElidedButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  option.text = shownText();
  painter.drawControl(QStyle::CE_PushButton, option);
}

ProformaFigure::ProformaFigure(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ProformaFigure::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  // A figure is never elided: only a text wider than the least width the
  // layout last took lays the table out again; any other keystroke
  // repaints it alone.
  if (fontMetrics().horizontalAdvance(text_) > hinted_) updateGeometry();
  update();
}

QSize ProformaFigure::sizeHint() const {
  // Room for a six-digit amount is preferred, so common figures share one width; a longer text
  // raises it.
  return QSize(std::max(fontMetrics().horizontalAdvance(QStringLiteral("000,000.00")), minimumSizeHint().width()),
               fontMetrics().height() + 4);
}

QSize ProformaFigure::minimumSizeHint() const {
  // Kept for setText(), which compares the next text with it. It starts at 0, so the first text
  // that is not empty asks for a layout.
  hinted_ = std::max(fontMetrics().horizontalAdvance(QStringLiteral("0.00")), fontMetrics().horizontalAdvance(text_));
  return QSize(hinted_, fontMetrics().height() + 4);
}

void ProformaFigure::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  // If the widget is still narrower than its text, the start is cut and the last digits stay.
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text_, Qt::ElideLeft, width()));
}

int proforma::textRoom(const QLineEdit* edit) {
  QStyleOptionFrame option;
  option.initFrom(edit);
  option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
  const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
  const QMargins margins = edit->textMargins();
  // The edit keeps two pixels on each side of its text.
  return contents.width() - margins.left() - margins.right() - 4;
}

int proforma::hintWidth(QLineEdit* edit, int least) {
  // Whatever the style takes is found by subtraction, so it holds at any current width. An edit
  // 110 wide with room for 98 has an overhead of 12; a hint of 120 then needs 120 + 12 + 1 = 133,
  // while one of 90 needs 103 and gets the least width of 110.
  const int overhead = edit->width() - textRoom(edit);
  const int needed = edit->fontMetrics().horizontalAdvance(edit->placeholderText()) + overhead + 1;
  return std::max(least, needed);
}

ProformaHintEdit::ProformaHintEdit(int least, QWidget* parent) : QLineEdit(parent), least_(least) { setFixedWidth(least); }

bool ProformaHintEdit::event(QEvent* event) {
  const bool handled = QLineEdit::event(event);
  // The base class handles the event first, so the measurement is made with the polished font and
  // padding.
  if (event->type() == QEvent::Polish) fit();
  return handled;
}

void ProformaHintEdit::changeEvent(QEvent* event) {
  QLineEdit::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fit();
}

void ProformaHintEdit::fit() {
  const int width = proforma::hintWidth(this, least_);
  // Setting the width only when it differs avoids a needless layout each time the style changes.
  if (width != this->width() || minimumWidth() != width) setFixedWidth(width);
}

