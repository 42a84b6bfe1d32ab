#pragma once
// The financial tools of the open company without widgets: petty cash
// ("petty"), the safes ("vault") and the items close to expiry ("expiry");
// client debts have a screen of their own, WindowsDebts. One list per kind
// with only the latest load applied, and the one pending request of the
// screen, written to the local store before it is sent and sent again, with
// its first request key, until the service settles it.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QCoroTask>
#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>

#include "embedding/json.h"
#include "app/data/business_api.h"
#include "app/ui/screen_host.h"

namespace financial_tools {

inline constexpr const char* kRestoreFailed = "Reprise locale indisponible : ";
inline constexpr const char* kBadAmount = "Montant incorrect.";
inline constexpr const char* kIncomplete = "Historique incomplet. Précisez le filtre.";
inline constexpr const char* kResumeText = "Demande à confirmer. Reprenez la même opération pour éviter un doublon.";
inline constexpr int kPageCeiling = 100000;

// A member as text: a string unchanged, null empty, anything else its JSON.
QString text(const Json& value);
// A member read as a number and written with two decimals.
QString money(const Json& value);
// The amount typed in a field: blank is 0, "," reads as "."; fails with
// "Montant incorrect." unless it is a finite amount of 0 or more.
double readAmount(const QString& typed);
// The failure's text as shown: an ApiFailure's message, else the error's own.
QString failureText(const std::exception_ptr& failure);

// A table to print: the company heading, the title, the headers and the rows.
struct Table {
  QString company;
  QString title;
  QStringList headers;
  std::vector<QStringList> rows;
};
// The A4 PDF of a table (2 cm margins, flowing over as many pages as needed).
QByteArray tablePdf(const Table& table);
QCoro::Task<QByteArray> tablePdfAsync(Table table);

// One section of the expiry view, as drawn.
struct ExpirySection {
  std::string key;  // "product", "material" or "lifespan"
  QString heading;
  QString fourth;   // the 4th column's header
  QString fifth;    // the 5th column's header
  struct Line {
    QString position, name, acquired, fourth, badge;
    bool good = false;  // green badge: "remaining_days" above 0
  };
  std::vector<Line> lines;
  QString counts;  // "N expiré(s) · M en alerte"
};
// The sections of an expiry reply at a list offset ("logistics_only" drops
// the products).
std::vector<ExpirySection> expirySections(const Json& reply, int offset);

// What a petty-cash row shows: its category, "Dépôt"/"Retrait", the local
// amount, and its local-currency part for a correction.
QString pettyCategory(const Json& row);
bool pettyDeposit(const Json& row);
double pettyLocal(const Json& row);

}  // namespace financial_tools

class WindowsFinancialToolsState : public QObject {
  Q_OBJECT
 public:
  enum class Field { Search, Category, Base, Usd, Rate, Note };

  struct Hooks {
    // The date picker over [first, last] opening on `current`; none when cancelled.
    std::function<QCoro::Task<std::optional<QDate>>(QDate current, QDate first, QDate last)> pickDay;
    // The transaction dialog in its safe form; its result map, none when closed.
    std::function<QCoro::Task<std::optional<Json>>(QString currency, QString title, Json registers)> transaction;
    // The modal print preview of a PDF; completes when it closes.
    std::function<QCoro::Task<void>(QByteArray pdf, QString title)> preview;
    // For a screen built over the frame (the debts): the list's filters in
    // place of the frame's own, and the list's reply in place of one call
    // with them (the debts gather their months).
    std::function<Json()> filters;
    std::function<QCoro::Task<Json>(BusinessApi api, Json filters)> list;
  };

  WindowsFinancialToolsState(BusinessApi api, QString kind, QString title, std::shared_ptr<ScreenHost> host,
                             QObject* parent = nullptr);

  // Starts restore without waiting for it (the screen's opening).
  void open();

  const BusinessApi& api() const { return api_; }
  const std::string& kind() const { return kind_; }
  const QString& title() const { return title_; }
  bool busy() const { return busy_; }
  bool restored() const { return restored_; }
  const std::optional<QString>& error() const { return error_; }
  const Json& reply() const { return reply_; }
  const std::vector<Json>& rows() const { return rows_; }
  bool more() const { return more_; }
  int offset() const { return offset_; }
  const Json& local() const { return local_; }
  const std::optional<Json>& pending() const { return pending_; }
  const std::optional<Json>& record() const { return record_; }
  const QString& day() const { return day_; }
  QString field(Field which) const;

  bool locked() const { return busy_ || pending_.has_value() || !restored_; }
  // Raised each time a list reply is applied or dropped.
  int applied() const { return applied_; }
  // A screen built over the frame shows its own work as the frame's.
  void setBusy(bool busy);
  void setError(std::optional<QString> error);
  QString currency() const;
  bool tools() const { return kind_ == "petty" || kind_ == "expiry"; }
  std::string storeKind() const { return "aux-" + kind_; }
  Json filters() const;
  // The offline line, empty unless the reply came from the local copy.
  QString offlineLine() const;

  QCoro::Task<void> restore();
  QCoro::Task<void> load();
  QCoro::Task<bool> post(std::string action, Json payload);
  // "Reprendre": the stored request again.
  QCoro::Task<bool> resume();
  double read(Field which) const;
  QCoro::Task<bool> confirm(QString title, QString message);
  QCoro::Task<std::vector<Json>> fetchAll();
  QCoro::Task<void> printTable(QString title, QStringList headers, std::vector<QStringList> rows);
  // The company heading of a print.
  QString companyName() const;

  // A field typed into (petty cash keeps one currency per new movement).
  void type(Field which, QString value);
  // The list pager (100 rows a page, 10 for petty cash).
  int pageStep() const { return kind_ == "petty" ? 10 : 100; }
  QCoro::Task<void> nextPage();
  QCoro::Task<void> previousPage();

  // Petty cash.
  QCoro::Task<bool> savePetty(std::string operation = "save", std::optional<Json> row = std::nullopt);
  void edit(Json row);
  void cancelEdit();
  QCoro::Task<bool> removeRow(Json row);
  QCoro::Task<bool> topUp();
  bool topUpEnabled() const;
  QString topUpAmount() const;
  bool canWrite() const;
  bool canManage() const;
  void takeCategory(QString label);
  QCoro::Task<void> printPetty();
  QCoro::Task<void> chooseDay();
  // The row of the page being corrected, or -1.
  int editedRow() const;

  // Safes.
  const std::optional<Json>& selected() const { return selected_; }
  const Json& historyReply() const { return history_; }
  int historyOffset() const { return historyOffset_; }
  std::vector<Json> historyRows() const;
  QString historyLabel() const;
  QCoro::Task<void> history(Json row, bool parent = false);
  QCoro::Task<void> tapSafe(Json row);
  QCoro::Task<bool> newSafe();
  QCoro::Task<bool> transaction();
  QCoro::Task<void> historyNext();
  QCoro::Task<void> historyPrevious();

  // The pager's default label: first – last.
  QString pagerLabel() const;

  Hooks hooks;

 signals:
  void changed();

 private:
  void notify() { emit changed(); }
  Json pettyPayload(const std::string& operation, const std::optional<Json>& row) const;
  void clearEntry();
  QCoro::Task<void> historyStep(Json row, bool parent);

  BusinessApi api_;
  std::string kind_;
  QString title_;
  std::shared_ptr<ScreenHost> host_;
  bool busy_ = true;
  bool restored_ = false;
  std::optional<QString> error_;
  Json reply_ = Json::object();
  std::vector<Json> rows_;
  bool more_ = false;
  int offset_ = 0;
  int loads_ = 0;
  int applied_ = 0;
  Json local_ = Json::object();
  std::optional<Json> pending_;
  std::optional<Json> record_;
  QString search_, category_, base_, usd_, rate_, note_;
  QString day_;
  std::optional<Json> selected_;
  Json history_ = Json::object();
  int historyOffset_ = 0;
};
