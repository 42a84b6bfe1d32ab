#pragma once
// The full-window dialog of the services hub: a screen shown over the whole
// window, 12 px inside each edge, with 16 px rounded and clipped corners over
// a dimmed barrier. A click on the barrier (or Escape) closes it, and with it
// the screen inside, which the frame owns. While open it keeps the keyboard:
// Tab goes round its own widgets and focus sent behind comes back.
#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class ServiceDialogFrame : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kInset = 12;
  static constexpr int kRadius = 16;

  // Opens `screen` over the window of `context` (takes the screen over).
  ServiceDialogFrame(QWidget* context, QWidget* screen);
  ~ServiceDialogFrame() override;

  QWidget* screen() const { return screen_; }
  QWidget* panel() const { return panel_; }
  // Closes the frame and its screen (deleted on a later turn).
  void dismiss();
  bool isClosed() const { return closed_; }

  // The open frame around a widget, or null.
  static ServiceDialogFrame* of(const QWidget* widget);
  // Completes once the frame has closed (at once when it is gone).
  static QCoro::Task<void> closed(QPointer<ServiceDialogFrame> frame);

 Q_SIGNALS:
  // Emitted once, also when the frame goes away open.
  void finished();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void place();
  void paintPanel();
  void keepFocus(QWidget* now);
  bool holds(const QWidget* widget) const { return widget && (widget == this || isAncestorOf(widget)); }
  // A widget of an overlay raised above this frame in the same window.
  bool above(const QWidget* widget) const;

  QWidget* panel_ = nullptr;
  QPointer<QWidget> screen_;
  QPointer<QWidget> previousFocus_;
  bool closed_ = false;
};
