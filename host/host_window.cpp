#include "host/host_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QLayout>
#include <QStringDecoder>
#include <QTimer>
#include <QWindow>

#include "embedding/app_entry.h"
#include "host/bluetooth_printer.h"
#include "host/platform/theme.h"
#include "host/windows_local_store.h"

std::string ArgumentToUtf8(const char* argument) {
  if (!argument || !*argument) return {};
  QStringDecoder decoder(QStringDecoder::Utf8);
  QString text = decoder(QByteArrayView(argument));
  if (decoder.hasError()) return {};
  // Same cap as the Windows host: the first 32,767 UTF-16 units; a cut that
  // leaves half a surrogate pair makes the argument invalid like there.
  if (text.size() > 32767) {
    text.truncate(32767);
    if (text.back().isHighSurrogate()) return {};
  }
  return text.toStdString();
}

std::vector<std::string> EngineArguments(int argc, const char* const* argv) {
  std::vector<std::string> out;
  for (int i = 1; i < argc; ++i) out.push_back(ArgumentToUtf8(argv[i]));
  return out;
}

void ApplyTitleBarTheme(QWidget* window) {
  if (!window || !window->windowHandle()) return;
  platform::DesktopTheme theme = platform::desktopTheme();
  if (theme == platform::DesktopTheme::Unknown) return;
  platform::setDarkTitleBar(window->windowHandle(), theme == platform::DesktopTheme::Dark);
}

HostWindow::HostWindow(EngineProject project) : project_(std::move(project)) {}

HostWindow::~HostWindow() {
  // A window destroyed without being closed still lets a print job finish
  // before the worker could hand back to it.
  if (!closing_) BeforeDestroy();
  DestroyContent();
}

bool HostWindow::Open(const QString& title, QPoint origin, QSize size) {
  DestroyContent();
  setWindowTitle(title);
  // Qt works in device-independent pixels and scales by the screen's ratio.
  setGeometry(QRect(origin, size));
  winId();  // the native window exists from here on, still hidden
  ApplyTitleBarTheme(this);
  return AfterCreate();
}

bool HostWindow::AfterCreate() {
  library_.setFileName(QDir(project_.folder).filePath(QStringLiteral("app.so")));
  auto entry = reinterpret_cast<TavrinoAppEntry>(library_.resolve(embedding::kAppEntrySymbol));
  if (!entry) {
    qWarning("tavrinoshop_shop: %s", qPrintable(library_.errorString()));
    return false;
  }
  messenger_ = std::make_unique<embedding::LocalMessenger>();
  // PDF printing and preview and opening addresses come with Qt in-process
  // (print support, desktop services): there are no outside plug-ins to register.
  // Print completions come back through this window's event queue; closing
  // waits for a running job.
  RegisterPrinterChannel(*messenger_, this);
  SetPrintShutdown(JoinPrintWorker);
  RegisterLocalStoreChannels(*messenger_);
  messenger_->setHandler(embedding::kWindowChannel, [this](const std::string& method, const embedding::Json& arguments,
                                                           embedding::Responder reply) {
    HandleWindowCall(method, arguments, reply);
  });

  std::vector<const char*> argv;
  for (const auto& argument : project_.arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  QWidget* root = entry(messenger_.get(), static_cast<int>(project_.arguments.size()), argv.data());
  if (!root) {
    messenger_.reset();
    return false;
  }
  content_ = root;
  setCentralWidget(root);
  root->setFocus();

  // Shown only once the first screen has been drawn, so the user never sees
  // an empty window: lay out and render the content once, then reveal.
  QTimer::singleShot(0, this, [this] {
    if (closing_) return;
    if (layout()) layout()->activate();
    if (content_) (void)content_->grab();
    Reveal();
  });
  return true;
}

void HostWindow::Reveal() { showNormal(); }

void HostWindow::HandleWindowCall(const std::string& method, const embedding::Json&, const embedding::Responder& reply) {
  if (method == "focus") {
    // Restore as the system does: a minimised window comes back in the state
    // it had (maximised stays maximised); any other one to its normal size.
    if (windowState() & Qt::WindowMinimized)
      setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    else
      showNormal();
    show();
    raise();
    activateWindow();
    reply.success(nullptr);
    return;
  }
  reply.notImplemented();
}

void HostWindow::BeforeDestroy() {
  // A running print job ends before the application goes away.
  if (printShutdown_) printShutdown_();
}

void HostWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  if (closing_) return;
  closing_ = true;
  BeforeDestroy();
  if (quitWhenClosed_) QCoreApplication::quit();
}

void HostWindow::changeEvent(QEvent* event) {
  // The title bar follows a change of the desktop's theme while running.
  if (event->type() == QEvent::ThemeChange) ApplyTitleBarTheme(this);
  QMainWindow::changeEvent(event);
}

void HostWindow::DestroyContent() {
  if (content_) delete content_.data();
  content_ = nullptr;
  messenger_.reset();
}
