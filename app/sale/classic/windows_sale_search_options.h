#pragma once
// The panel under the catalogue search bar: the search method, whether
// categories are searched, a quick-search shortcut and, in the advanced
// method, three separate search fields.
#include <functional>

#include <QColor>
#include <QString>
#include <QWidget>

class QGridLayout;
class QLineEdit;
class QPushButton;

class WindowsSaleSearchOptions : public QWidget {
  Q_OBJECT
 public:
  // The three fields are the workspace's (it keeps their texts); the panel
  // places them and reports every change through onSearch.
  WindowsSaleSearchOptions(QLineEdit* name, QLineEdit* code, QLineEdit* category, QWidget* parent = nullptr);

  void setMode(const QString& mode);
  void setIncludeCategories(bool include);

  std::function<void(QString mode)> onMode;
  std::function<void(bool include)> onCategories;
  std::function<void()> onQuickSearch;
  std::function<void()> onSearch;
  std::function<void()> onScanner;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void render();
  void placeMethods();
  void placeToggles();
  void arrange(int width);
  // What the buttons were last painted for: the workspace passes the mode at
  // every change, and a repolish per keystroke costs a frame.
  QString renderedMode_;
  int renderedCategories_ = -1;
  QRgb renderedInk_ = 0, renderedOnInk_ = 0;

  QString mode_ = QStringLiteral("simple");
  bool includeCategories_ = true;
  bool wide_ = true;
  bool togglesOneRow_ = true;
  QGridLayout* methods_ = nullptr;
  QGridLayout* toggles_ = nullptr;
  QPushButton* simple_ = nullptr;
  QPushButton* advanced_ = nullptr;
  QPushButton* scanner_ = nullptr;
  QPushButton* categories_ = nullptr;
  QPushButton* quick_ = nullptr;
  QWidget* fields_ = nullptr;
};
