#pragma once
// Children left to right, wrapping onto a new line when the width runs out:
// the forms, toolbars and badge rows that must not squeeze a control below
// its size on a narrow window. Hidden children take no room.
#include <QLayout>
#include <QList>

namespace desktop_ui {

class FlowLayout : public QLayout {
 public:
  explicit FlowLayout(QWidget* parent = nullptr, int gap = 12);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;

 private:
  int arrange(const QRect& rect, bool apply) const;

  int gap_;
  QList<QLayoutItem*> items_;
};

}  // namespace desktop_ui
