#pragma once
// The "Données hors ligne" page: what this PC holds for the account and
// company (catalogue, clients, settings sections, patient records) with
// their dates, what works without Internet and what needs it, and the way to
// the synchronisation screen.
#include <QCoroTask>
#include <QString>
#include <QWidget>

#include "embedding/json.h"
#include "app/data/business_api.h"

class QVBoxLayout;

namespace OfflineData {
// The entries {"title", "available", "date", "detail"}, in the page's order,
// read under the general lock of the account and company. Empty while signed out.
QCoro::Task<Json> read(BusinessApi api);
}  // namespace OfflineData

class OfflineAccessPage : public QWidget {
  Q_OBJECT
 public:
  explicit OfflineAccessPage(BusinessApi api, QWidget* parent = nullptr);

  // "loading", "failed" or "ready".
  const QString& phase() const { return phase_; }
  const Json& entries() const { return entries_; }
  // Starts a new read of the entries and shows it.
  QCoro::Task<void> load();

 Q_SIGNALS:
  void loaded();

 private:
  void place(QWidget* content);
  QWidget* entriesView();
  void openSync();

  BusinessApi api_;
  QString phase_ = QStringLiteral("loading");
  Json entries_ = Json::array();
  QString failure_;
  QVBoxLayout* column_ = nullptr;
  QWidget* content_ = nullptr;
  int generation_ = 0;
};
