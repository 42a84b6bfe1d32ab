#pragma once
// The main window: hosts the application library's root widget and answers
// the window channel.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QLibrary>
#include <QMainWindow>
#include <QPointer>

#include "embedding/messenger.h"

// What the window loads: the folder holding app.so, and the arguments given
// to the application's entry.
struct EngineProject {
  QString folder;
  std::vector<std::string> arguments;
};

// Every command-line argument after the program path, as UTF-8; an argument
// that is not valid text arrives as the empty text.
std::vector<std::string> EngineArguments(int argc, const char* const* argv);
std::string ArgumentToUtf8(const char* argument);

// Sets the window's title bar dark or light after the desktop's theme; does
// nothing when the theme cannot be read or the window system has no such bar.
void ApplyTitleBarTheme(QWidget* window);

class HostWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit HostWindow(EngineProject project);
  ~HostWindow() override;

  // Sets title and geometry (device-independent pixels), loads the application
  // and registers the channels. Gives false when the application library, its
  // entry or its root widget cannot be had. The window stays hidden until the
  // first screen has been drawn.
  bool Open(const QString& title, QPoint origin, QSize size);
  void Reveal();
  void SetQuitWhenClosed(bool flag) { quitWhenClosed_ = flag; }
  // Destroys the application's root widget and the messenger: the application
  // stops. Called once the event loop has ended.
  void DestroyContent();

  // The printer link sets this: closing waits on it for a running print job.
  void SetPrintShutdown(std::function<void()> shutdown) { printShutdown_ = std::move(shutdown); }

  embedding::Messenger* messenger() const { return messenger_.get(); }
  QWidget* content() const { return content_; }

  void HandleWindowCall(const std::string& method, const embedding::Json& arguments, const embedding::Responder& reply);

 protected:
  bool AfterCreate();
  void BeforeDestroy();
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  EngineProject project_;
  QLibrary library_;
  std::unique_ptr<embedding::LocalMessenger> messenger_;
  QPointer<QWidget> content_;
  std::function<void()> printShutdown_;
  bool quitWhenClosed_ = false;
  bool closing_ = false;
};
