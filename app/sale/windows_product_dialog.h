#pragma once
// The read-only dialog about one catalogue product: its pictures, or the
// history of its sales. One request, shown as answered, sent again on
// "Réessayer".
#include <QCoroTask>
#include <QDialog>
#include <QStringList>

#include "embedding/json.h"
#include "app/data/business_api.h"

class QVBoxLayout;

class WindowsProductDialog : public QDialog {
  Q_OBJECT
 public:
  WindowsProductDialog(BusinessApi api, Json product, bool images, QWidget* parent = nullptr);

  // Opens the dialog modally and returns when it is closed.
  static void open(QWidget* parent, BusinessApi api, Json product, bool images);

  // The cells of one history row: date, receipt, quantity, price, total.
  static QStringList historyCells(const Json& sale, const std::string& currency);

  // Sends the request (again); the content follows its answer.
  void reload();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QCoro::Task<void> load();
  void setContent(QWidget* content);
  QWidget* imagesView(const Json& reply);
  QWidget* historyView(const Json& reply);

  BusinessApi api_;
  Json product_;
  bool images_;
  bool requested_ = false;
  int generation_ = 0;  // the request whose answer is still wanted
  QWidget* area_ = nullptr;
  QVBoxLayout* areaLayout_ = nullptr;
};
