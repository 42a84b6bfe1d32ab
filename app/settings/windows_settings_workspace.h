#pragma once
// The frame of the settings workspace: the banner with the company's name
// and the "Réseau" and "Imprimante" shortcuts, the navigation (a side column
// from 800 px of width, a row of chips below that) and the content panel
// with the section header above the tab bodies. It holds no state of its
// own: the page sets the current index.
#include <functional>
#include <vector>

#include <QFrame>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;

class WindowsSettingsWorkspace : public QWidget {
  Q_OBJECT
 public:
  struct Callbacks {
    std::function<void(int index)> select;
    std::function<void()> printer;
    std::function<void()> network;
  };

  static constexpr int kWideFrom = 800;
  static constexpr int kMaxWidth = 1780;

  WindowsSettingsWorkspace(QString companyName, bool clinic, Callbacks callbacks, QWidget* content,
                           QWidget* parent = nullptr);

  void setCurrent(int index);
  int current() const { return current_; }
  // Whether the side column shows (else the chips).
  bool wide() const { return wide_; }
  // The titles of the navigation, in its order.
  QStringList titles() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place(int width);
  void paint();

  bool clinic_ = false;
  Callbacks callbacks_;
  int current_ = -1;
  bool wide_ = true;
  QWidget* area_ = nullptr;
  QScrollArea* side_ = nullptr;
  QScrollArea* chips_ = nullptr;
  QLabel* kicker_ = nullptr;
  QLabel* heading_ = nullptr;
  QLabel* description_ = nullptr;
  std::vector<std::pair<int, QPushButton*>> tiles_;
  std::vector<std::pair<int, QPushButton*>> chipButtons_;
};
