#pragma once
// A layout that puts its items on a line and wraps them onto further lines
// when the width runs out (the proforma bar). The last item may stand at the
// right end of its line.
#include <QLayout>
#include <QList>

class ProformaFlowLayout : public QLayout {
 public:
  ProformaFlowLayout(QWidget* parent, int margin, int hSpacing, int vSpacing);
  ~ProformaFlowLayout() override;

  void setLastAtEnd(bool atEnd) { lastAtEnd_ = atEnd; }

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  int arrange(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> items_;
  int hSpacing_;
  int vSpacing_;
  bool lastAtEnd_ = false;
};
