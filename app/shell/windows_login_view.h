#pragma once
// The sign-in screen: the first screen of the application, shown whenever
// no company list is loaded.
//
// The screen holds no sign-in logic. Its state (`state()`, a
// WindowsLoginState) is the whole interface with the workspace flow:
//
//   flow -> screen   state()->setEmail / setPassword / setPasswordHidden /
//                    setBusy / setErrorText
//   screen -> flow   emailEdited(text), passwordEdited(text)  (keep the flow's copies)
//                    signInRequested()        run the e-mail and password sign-in
//                    googleRequested()        run the sign-in through the browser
//                    offlineRequested()       run the offline sign-in on this PC
//                    togglePasswordRequested()  flip the password-hidden flag
//                    forgottenPasswordRequested()  open "recuperationmail.php"
//                    signUpRequested()        open "inscription.php"
//                    openPageRequested(path)  open another page of the site
//
// Pages of the service's web site open in the browser through
// `windows_login_view::openServicePage` (declared below), which the flow
// calls; the opener is replaceable for tests (desktop_ui::setUrlOpener).
//
// Its parts: the painted widgets in windows_login_widgets, the sizes worked
// out from the room in windows_login_metrics, the texts of its three
// languages in windows_login_texts.cpp.
//
// A new screen starts in French with the box unticked and loads the
// remembered e-mail on the next turn of the event loop (not awaited), once
// its owner has given it the fields and connected to it.
#include <vector>

#include <QIcon>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "app/shell/windows_login_metrics.h"
#include "app/shell/windows_login_state.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QAction;
class QBoxLayout;
class QHBoxLayout;
class QSpacerItem;
class WindowsThemeButton;

namespace windows_login_view {
// The address of a page of the service's web site: the endpoint's scheme,
// host and port with the path "/" + `path` (leading slashes dropped).
QUrl servicePageUrl(const QUrl& endpoint, const QString& path);
// Opens that page, resolved against WorkspaceApi::endpoint(), in the
// system's browser; false when no browser took it.
bool openServicePage(const QString& path);
// The product logo (a generated picture) at `size` logical pixels.
QPixmap productLogo(QSize size, qreal devicePixelRatio = 1.0);
}  // namespace windows_login_view

class WindowsLoginView : public QWidget {
  Q_OBJECT
 public:
  explicit WindowsLoginView(QWidget* parent = nullptr);
  ~WindowsLoginView() override;

  WindowsLoginState* state() const { return state_; }
  QString t(const QString& fr, const QString& en, const QString& es) const { return state_->t(fr, en, es); }

  // Less than 900 logical pixels high (the window's height).
  bool compact() const { return compact_; }
  // The story panel beside the form card (a centre area at least 1000 px wide).
  bool twoColumn() const { return twoColumn_; }
  static bool compactFor(int windowHeight) { return windows_login_metrics::compactFor(windowHeight); }
  static bool twoColumnFor(int centreWidth) { return windows_login_metrics::twoColumnFor(centreWidth); }
  // The factor applied to the form card's type, spacing and heights so that
  // it fits the centre area's height less 24 px: 1 when it fits as it is,
  // never below kMinScale (the centre scrolls below that).
  double scale() const { return scale_; }
  static constexpr double kMinScale = 0.75;

  // The screen's own entry points (the buttons call them).
  void submit();
  void loadEmail();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void build();
  void retranslate();
  void restyle();
  void relayout();
  void refresh();
  // Fixed room in the form card's column, scaled with the card (see applyMetrics).
  void gap(QBoxLayout* layout, int normal, int compact);
  // A size of the form card at the current compactness and scale.
  int px(int normal, int compact) const;
  int px(int size) const { return px(size, size); }
  // Type, spacing, heights and icons of the form card for compact_ and scale_.
  void applyMetrics();
  QIcon signInArrow() const;
  // Shrinks the card from its full size, in steps of 0.01, until its column fits `height`.
  void fitCard(int width, int height);
  int cardColumnHeight(int width) const;

  WindowsLoginState* state_;
  bool compact_ = false;
  bool twoColumn_ = false;
  double scale_ = 1.0;
  bool layingOut_ = false;
  // Styled from the first polish on (just before the first show, when the
  // window's size is known and before any widget below is polished): a
  // style applied earlier would be for a size never shown, and one applied
  // later repolishes every widget a second time.
  bool styled_ = false;
  // What the card was last fitted for: area size, compactness, texts; a new fit
  // only when it changes.
  QString fitKey_;
  QString shownError_;
  // The sheets last applied to the view and to the card's column: applying a
  // sheet repolishes every widget below, so an unchanged one is not applied.
  QString viewSheet_;
  QString cardSheet_;
  struct Gap {
    QSpacerItem* item;
    int normal;
    int compact;
  };
  std::vector<Gap> gaps_;

  // Header.
  QLabel* logo_ = nullptr;
  QLabel* brand_ = nullptr;
  WindowsThemeButton* themeButton_ = nullptr;
  QPushButton* languageButtons_[3] = {nullptr, nullptr, nullptr};
  // Centre.
  QScrollArea* scroll_ = nullptr;
  QWidget* content_ = nullptr;
  QWidget* row_ = nullptr;
  QWidget* story_ = nullptr;
  QWidget* storyPicture_ = nullptr;
  QLabel* storyCards_[4] = {nullptr, nullptr, nullptr, nullptr};
  QLabel* headline_ = nullptr;
  QLabel* trades_ = nullptr;
  QWidget* cardColumn_ = nullptr;
  QFrame* card_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QPushButton* google_ = nullptr;
  QLabel* googleNote_ = nullptr;
  QLabel* separator_ = nullptr;
  QHBoxLayout* separatorRow_ = nullptr;
  QHBoxLayout* discoverRow_ = nullptr;
  QLabel* emailLabel_ = nullptr;
  QLineEdit* email_ = nullptr;
  QLabel* passwordLabel_ = nullptr;
  QLineEdit* password_ = nullptr;
  QAction* eye_ = nullptr;
  QCheckBox* rememberBox_ = nullptr;
  QPushButton* forgotten_ = nullptr;
  QLabel* error_ = nullptr;
  QPushButton* signIn_ = nullptr;
  QWidget* progress_ = nullptr;
  QPushButton* offline_ = nullptr;
  QFrame* discover_ = nullptr;
  QLabel* discoverText_ = nullptr;
  QPushButton* signUp_ = nullptr;
  QLabel* partnerText_ = nullptr;
  QPushButton* partner_ = nullptr;
  QPushButton* about_ = nullptr;
  QPushButton* android_ = nullptr;
};
