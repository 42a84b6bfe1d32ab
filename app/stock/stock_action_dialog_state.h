#pragma once
// The stock action dialog without widgets: the trash with its search, pages
// and restore, and the images of one product (add, main, delete). A change
// keeps its request key while the same change is tried again, so a retry is
// safe on the service; one change runs at a time and the dialog cannot close
// while it runs. The export modes only keep the title: their body is the
// export form's.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QString>

#include "app/data/business_api.h"
#include "app/ui/screen_host.h"
#include "app/ui/windows_stock_actions.h"
#include "embedding/json.h"

class StockActionDialogState : public QObject {
  Q_OBJECT
 public:
  StockActionDialogState(BusinessApi api, QString mode, std::optional<Json> product,
                         std::shared_ptr<const Json> products, QObject* parent = nullptr);

  static constexpr qint64 kLargestImage = 2097152;

  bool loading = false;
  bool busy = false;
  bool changedFlag = false;
  bool more = false;
  std::optional<QString> error;
  QString search;
  Json rows = Json::array();
  std::optional<std::string> signature;
  std::optional<std::string> key;

  const QString& mode() const { return mode_; }
  const std::optional<Json>& product() const { return product_; }
  const std::shared_ptr<const Json>& products() const { return products_; }
  QString title() const;
  bool listMode() const { return mode_ == "trash" || mode_ == "images"; }

  // "primary" true or 1.
  static bool primary(const Json& image);
  // The picture of an image record; none when its data is missing, not
  // Base64 or not a picture.
  static std::optional<QImage> picture(const Json& image);

  QCoro::Task<void> load(bool next = false);
  QCoro::Task<void> mutate(std::string action, Json params);
  QCoro::Task<void> restore(Json row);
  QCoro::Task<void> makePrimary(Json image);
  QCoro::Task<void> confirmDelete(Json image);
  QCoro::Task<void> upload();

  // Marks the dialog closed: answers that arrive later change nothing.
  void closeDialog() { open_ = false; }
  bool isOpen() const { return open_; }

  // None answers every question as closed.
  std::shared_ptr<ScreenHost> host;
  // The file dialog (the view gives the platform's; tests their own).
  std::function<std::optional<QString>(windows_stock_actions::FileDialogRequest)> chooseFile;

 Q_SIGNALS:
  void changed();

 private:
  Json productId() const;
  BusinessApi api_;
  QString mode_;
  std::optional<Json> product_;
  std::shared_ptr<const Json> products_;
  bool open_ = true;
};
