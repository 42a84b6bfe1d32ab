#include "app/ui/modal_frame.h"

#include <coroutine>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/ui/dialog_result.h"
#include "app/ui/mobile_theme.h"
#include "app/ui/windows_desktop_style.h"
#include "app/ui/windows_theme_controller.h"

namespace {

// The dimmed layer over the screen behind the dialog: it takes the clicks
// and keys meant for that screen.
class Barrier : public QWidget {
 public:
  Barrier(QWidget* window, PrintDialog* dialog) : QWidget(window), dialog_(dialog) {
    setObjectName("printDialogBarrier");
    setFocusPolicy(Qt::StrongFocus);
    window->installEventFilter(this);
    setGeometry(window->rect());
    show();
    raise();
    setFocus();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 82));
  }
  void mousePressEvent(QMouseEvent* event) override {
    event->accept();
    if (!dialog_) return;
    dialog_->raise();
    dialog_->activateWindow();
    dialog_->clickedOutside();
  }
  void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
  void keyPressEvent(QKeyEvent* event) override { event->accept(); }
  void keyReleaseEvent(QKeyEvent* event) override { event->accept(); }

 private:
  QPointer<PrintDialog> dialog_;
};

}  // namespace

PrintDialog::PrintDialog(QWidget* context, const QString& title, int contentWidth)
    : QDialog(context ? context->window() : nullptr) {
  setWindowTitle(title);
  setProperty("sheet", true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(12);
  // The title again inside: without a window manager the window's own title
  // may not show at all.
  title_ = new QLabel(title, this);
  title_->setTextFormat(Qt::PlainText);
  title_->setObjectName("printDialogTitle");
  title_->setWordWrap(true);
  windows_desktop_style::setTextRole(title_, windows_desktop_style::TextRole::Title);
  column->addWidget(title_);
  body_ = new QVBoxLayout;
  body_->setSpacing(10);
  column->addLayout(body_);
  setFixedWidth(contentWidth + 48);
  if (QWidget* window = parentWidget()) barrier_ = new Barrier(window, this);
}

PrintDialog::~PrintDialog() {
  if (barrier_) delete barrier_.data();
}

void PrintDialog::setTitleText(const QString& title) {
  setWindowTitle(title);
  title_->setText(title);
}

std::pair<QPushButton*, QPushButton*> PrintDialog::addChoice(const QString& cancel, const QString& accept,
                                                             const char* cancelName, const char* acceptName) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* no = new QPushButton(cancel, this);
  no->setObjectName(cancelName);
  auto* yes = new QPushButton(accept, this);
  yes->setObjectName(acceptName);
  windows_desktop_style::setButtonKind(no, windows_desktop_style::ButtonKind::Text);
  windows_desktop_style::setButtonKind(yes, windows_desktop_style::ButtonKind::Filled);
  row->addWidget(no);
  row->addWidget(yes);
  body_->addLayout(row);
  connect(no, &QPushButton::clicked, this, &PrintDialog::reject);
  connect(yes, &QPushButton::clicked, this, &QDialog::accept);
  return {no, yes};
}

void PrintDialog::clickedOutside() {
  if (outsideCloses_) reject();
}

void PrintDialog::reject() {
  if (!mayDismiss()) return;
  QDialog::reject();
}

void PrintDialog::closeEvent(QCloseEvent* event) {
  if (!mayDismiss()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

QCoro::Task<int> PrintDialog::run(PrintDialog* dialog) {
  QPointer<PrintDialog> held(dialog);
  // Not open(): a window-modal dialog would block the dimmed layer's clicks.
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
  const int result = co_await DialogResult(dialog);
  if (held) {
    if (held->barrier_) delete held->barrier_.data();
    held->hide();
    held->deleteLater();
  }
  co_return result;
}

namespace print_dialog {
QString errorCss() {
  const QColor c = WindowsThemeController::instance().theme().scheme.error;
  return c.name();
}

QWidget* busyPage(QWidget* parent, const char* name) {
  auto* page = new QWidget(parent);
  auto* column = new QVBoxLayout(page);
  auto* progress = new QProgressBar(page);
  progress->setObjectName(name);
  progress->setRange(0, 0);
  progress->setTextVisible(false);
  progress->setMaximumWidth(240);
  column->addStretch(1);
  column->addWidget(progress, 0, Qt::AlignHCenter);
  column->addStretch(1);
  return page;
}
}  // namespace print_dialog
