#pragma once
// A layout that places its items left to right and wraps them onto the next
// line when the width runs out (the agenda's bars on narrow windows).
#include <QLayout>
#include <QList>

class AgendaFlowLayout : public QLayout {
 public:
  explicit AgendaFlowLayout(QWidget* parent = nullptr, int spacing = 8);
  ~AgendaFlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override { return items_.value(index); }
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
  QSize minimumSize() const override;
  QSize sizeHint() const override { return minimumSize(); }
  void setGeometry(const QRect& rect) override;

 private:
  int arrange(const QRect& rect, bool place) const;
  QList<QLayoutItem*> items_;
  int gap_;
};
