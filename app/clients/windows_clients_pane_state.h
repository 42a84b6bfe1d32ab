#pragma once
// The state of the clients pane (windows_clients_pane), without widgets.
#include <array>
#include <optional>
#include <string>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include "embedding/json.h"
#include "app/core/receiver_guard.h"
#include "app/data/business_api.h"
#include "app/data/clients_cache.h"

class QTimer;

class WindowsClientsPaneState : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPageSize = 50;
  static constexpr int kMaxOffset = 100000;
  static constexpr const char* kFormScreen = "clients-form";
  static constexpr const char* kOfflineMessage =
      "Contacts enregistrés · hors ligne. Soldes et coordonnées supplémentaires à vérifier en ligne.";
  // The column inputs, in their order.
  static const std::array<std::string, 4>& columnKeys();

  explicit WindowsClientsPaneState(BusinessApi api, QObject* parent = nullptr);
  ~WindowsClientsPaneState() override;

  // One page of "clients_list"; an answer that a later action made obsolete is dropped.
  QCoro::Task<void> load();
  // Fetches the row's client ("clients_get") and fills the inputs with it.
  QCoro::Task<void> edit(Json row);
  // Sends the pending save, freezing a new one first when none waits.
  QCoro::Task<void> save();
  // Reads the stored pending save, then loads the first page.
  QCoro::Task<void> restore();

  // Typing: reloads from the first page after a short pause.
  void setSearch(const QString& text);
  // Ignored for the list while a client is under edit (the inputs are the form).
  void setColumn(int index, const QString& text);
  // Leaves the edit: empties the inputs and loads the page again.
  void cancelEdit();
  void next();
  void previous();
  // Loads the page at the offset, kept between 0 and 100,000.
  void goTo(int offset);
  // Stops the pause timer and makes every answer in flight obsolete.
  void stop();

  const QString& search() const { return search_; }
  const QString& column(int index) const { return columns_.at(static_cast<std::size_t>(index)); }
  const Json& rows() const { return rows_; }
  const std::optional<Json>& editing() const { return editing_; }
  const std::optional<Json>& pending() const { return pending_; }
  bool busy() const { return busy_; }
  bool loading() const { return loading_; }
  bool ready() const { return ready_; }
  bool more() const { return more_; }
  bool offline() const { return offline_; }
  int offset() const { return offset_; }
  int generation() const { return generation_; }
  const QString& message() const { return message_; }

  bool canAdd() const { return lastReply_.value("can_add", Json(false)) == Json(true); }
  bool canEdit() const { return lastReply_.value("can_edit", Json(false)) == Json(true); }
  // The count under the table: the service's "total_count", else the rows on
  // the page; offline, the number of stored clients that match.
  long long count() const;
  // The label of the local currency in the headers ("GDES" when absent).
  QString currency() const;
  bool canGoNext() const { return !loading_ && more_ && offset_ < kMaxOffset; }
  bool canGoPrevious() const { return !loading_ && offset_ != 0; }

  // The stored clients that match the search and the column inputs, in stored order.
  static Json filterLocal(const Json& clients, const std::string& search, const std::array<QString, 4>& columns);

  // The pause before a reload after typing; tests may shorten it.
  static void setDebounce(int searchMs, int columnMs);

 Q_SIGNALS:
  void changed();

 private:
  void schedule(int delayMs);
  // What a load asked with, kept for its end when the pane may be gone.
  struct Snapshot {
    ClientsCache cache;
    std::string search;
    std::array<QString, 4> columns;
    int offset = 0;
  };
  // What a failed load does to the local list and the screen.
  static QCoro::Task<void> failed(ReceiverGuard<WindowsClientsPaneState> guard, Snapshot taken,
                                  std::exception_ptr error, int generation);
  Json buildPayload() const;

  BusinessApi api_;
  std::optional<ClientsCache> cache_;
  ClientsCache& cache();
  QString search_;
  std::array<QString, 4> columns_;
  QTimer* timer_ = nullptr;
  Json lastReply_ = Json::object();
  Json rows_ = Json::array();
  std::optional<Json> editing_;
  std::optional<Json> pending_;
  bool busy_ = false, loading_ = false, ready_ = false, more_ = false, offline_ = false;
  bool listRefreshed_ = false;
  long long offlineMatches_ = 0;
  int offset_ = 0;
  int generation_ = 0;
  QString message_;
};
