#pragma once
// The "Assistance" page: the installed version and the incidents of the
// service exchange, newest first, with a plain-text report to copy for the
// support. Nothing is sent anywhere from here.
#include <functional>

#include <QToolButton>
#include <QWidget>

#include <QCoroTask>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QTimer;

class DiagnosticsPage : public QWidget {
  Q_OBJECT
 public:
  explicit DiagnosticsPage(QWidget* parent = nullptr);

  QString versionText() const { return version_; }
  // "Actualiser": reads the incident log again.
  void refresh();
  // "Copier le diagnostic": the report on the clipboard, then a short notice.
  void copyReport();
  // "Effacer les diagnostics": empties the log, without confirmation.
  void clearLog();

 signals:
  // The back arrow; whoever pushed the page removes it.
  void backRequested();
  // The version query ended (whatever its result), for whoever waits on it.
  void versionSettled();

 private:
  QCoro::Task<void> loadVersion();
  void showNotice(const QString& text);
  // The colours of the current appearance; runs again at each change of it.
  void restyle();

  QString version_;
  QToolButton* back_ = nullptr;
  QPushButton* copy_ = nullptr;
  QLabel* versionLabel_ = nullptr;
  QWidget* incidents_ = nullptr;
  QVBoxLayout* incidentsLayout_ = nullptr;
  QLabel* notice_ = nullptr;
  QTimer* noticeTimer_ = nullptr;
};

// The header's help button. It hands a new page to the navigator's push
// function; without one the page opens in a window of its own.
class DiagnosticsButton : public QToolButton {
  Q_OBJECT
 public:
  using Push = std::function<void(DiagnosticsPage* page)>;
  explicit DiagnosticsButton(Push push = {}, QWidget* parent = nullptr);
  // Draws the help icon in this colour (for a header of another colour).
  void setIconColor(const QColor& colour);

 private:
  Push push_;
};

namespace diagnostics_page {
// The incident time in the PC's local time: "2024-03-05 14:02:03.123", with
// three more digits when the microseconds are not zero.
QString localTimeText(std::int64_t utcMicros);
}  // namespace diagnostics_page
