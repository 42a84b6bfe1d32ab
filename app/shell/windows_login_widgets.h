#pragma once
// The painted pieces of the sign-in screen (windows_login_view): the busy
// spinner of the sign-in button, the text field with its icons, the story
// panel's picture, the flat link buttons and the icon padding they share.
#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QLineEdit>
#include <QList>
#include <QTimer>
#include <QWidget>

class QAction;
class QFrame;
class QPushButton;
class QToolButton;

namespace windows_login_widgets {

inline const QColor kTeal{0x00AD9C};

// The four-colour "G" of the browser sign-in button, as SVG.
QByteArray googleSvg();

// `icon` at `side` px with `gap` px of empty room before or after it: the
// room that a push button leaves between its icon and its text is too tight.
QIcon withGap(const QIcon& icon, int side, int gap, bool gapBefore);

// A flat link-styled button (property "loginLink").
QPushButton* linkButton(const QString& name, QWidget* parent);

// The small turning arc that stands for the sign-in text while busy.
class Spinner : public QWidget {
 public:
  explicit Spinner(QWidget* parent);

 protected:
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  QTimer timer_;
  int angle_ = 0;
};

// A text field with its icon painted before the text and an optional button
// at its end, both centred on the field's height whatever the height becomes
// (the card's height changes with compactness and scale).
class LoginField : public QLineEdit {
 public:
  explicit LoginField(QWidget* parent) : QLineEdit(parent) {}

  void setLeadingIcon(const QIcon& icon);
  // The button at the end runs `action` and follows its icon, tooltip and state.
  void setTrailingAction(QAction* action, const QString& name);
  // `icon`: the icons' side; `inset`: the distance of the leading icon from the
  // left edge (the field's horizontal padding).
  void setIconMetrics(int icon, int inset);
  QRect leadingIconRect() const { return QRect(inset_, (height() - icon_) / 2, icon_, icon_); }
  QToolButton* trailingButton() const { return button_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();

  QIcon leading_;
  QToolButton* button_ = nullptr;
  int icon_ = 18;
  int inset_ = 12;
};

// The square picture of the story panel: the trades collage, the logo in a
// round badge and the four small cards over it.
class StoryPicture : public QWidget {
 public:
  explicit StoryPicture(QWidget* parent) : QWidget(parent) {}
  QList<QFrame*> cards;

  // Sizes the cards to their texts and spreads them over the square; run
  // again whenever their texts or their type change.
  void placeCards();

 protected:
  void resizeEvent(QResizeEvent*) override { placeCards(); }
  void paintEvent(QPaintEvent*) override;
};

}  // namespace windows_login_widgets
