#pragma once
// The one-line status that screens show about working without Internet: it
// follows the connection state of the open company, tells the date of the
// local data it was given, and opens the offline-data page when clicked.
#include <functional>
#include <optional>

#include <QString>
#include <QWidget>

#include "embedding/json.h"
#include "app/data/business_api.h"

class QLabel;

class OfflineNotice : public QWidget {
  Q_OBJECT
 public:
  // `savedAt`: the stored time stamp of the data shown, or none for no second line.
  OfflineNotice(BusinessApi api, std::optional<Json> savedAt = std::nullopt, QWidget* parent = nullptr);

  // The state line and the date line ("" when none).
  QString stateText() const;
  QString dateText() const;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void follow(int state);
  BusinessApi api_;
  QLabel* icon_ = nullptr;
  QLabel* state_ = nullptr;
  QLabel* date_ = nullptr;
};
