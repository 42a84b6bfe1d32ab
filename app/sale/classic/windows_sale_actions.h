#pragma once
// A column of round action buttons over the lower right corner of the sale
// workspace's right-hand area: print, details, proforma (and two that this
// system never offers for a receipt).
#include <functional>

#include <QWidget>

class QToolButton;

class WindowsSaleActions : public QWidget {
  Q_OBJECT
 public:
  // `content` fills the whole area, under the buttons; the actions own it.
  explicit WindowsSaleActions(QWidget* content, QWidget* parent = nullptr);

  // A missing callback leaves its button inactive, with a tooltip saying so.
  void setCallbacks(std::function<void()> onPrint, std::function<void()> onDetails,
                    std::function<void()> onProforma);
  QWidget* content() const { return content_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Action {
    QToolButton* button = nullptr;
    QString label;
    std::function<void()> callback;
  };
  void place();
  void render();

  QWidget* content_ = nullptr;
  QWidget* column_ = nullptr;
  Action actions_[5];
};
