#pragma once
// Plain pages that stand in for screens not built yet: the screen's title, a
// line saying so, and a way back when the page was pushed on a navigator.
#include <QWidget>

class QToolButton;

namespace placeholder_page {
// The muted line under the title of a screen not built yet.
inline constexpr const char* kNotYetAvailable = "Cet écran n’est pas encore disponible dans cette version.";
}  // namespace placeholder_page

class PlaceholderPage : public QWidget {
  Q_OBJECT
 public:
  explicit PlaceholderPage(QString title, QWidget* parent = nullptr);
  const QString& title() const { return title_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QString title_;
  QToolButton* back_ = nullptr;
};
