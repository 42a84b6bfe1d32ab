#pragma once
// What clients owe, without widgets: the unpaid sheets gathered month by
// month (two months a page, or the chosen client's month), the client search
// with its pause, the payment fields of each sheet, the one pending payment
// kept in the local store until it is settled, the month's statement, and the
// paid sheets.
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>

#include "embedding/json.h"
#include "app/core/app_timer.h"
#include "app/data/business_api.h"
#include "app/finance/windows_financial_tools_state.h"
#include "app/ui/screen_host.h"

namespace windows_debts {

inline constexpr const char* kTooLarge = "Historique trop volumineux. Affinez la recherche par client.";
inline constexpr const char* kIncomplete = "Historique incomplet. Précisez le filtre.";
inline constexpr const char* kBadAmount = "Montant incorrect.";
inline constexpr const char* kRestoreFailed = "Reprise locale indisponible : ";
inline constexpr int kPage = 100;
inline constexpr int kCeiling = 100000;

// The text of a value: a string as it is, anything else as JSON, null empty.
std::string text(const Json& value);
// The amount typed in a field: blank is 0, "," reads "."; throws kBadAmount
// unless it is a finite amount of 0 or more.
double read(const QString& field);
// The rows' date of the last payment, else the last change, else the sheet's date.
QString lastPayment(const Json& row);
// The owed amount in the column of the sheet's currency ("usd" or "base"),
// empty in the other one.
QString balance(const Json& row, bool dollarColumn);
// The name of the sheet's payment field: source|id|base or source|id|usd.
std::string fieldKey(const Json& row, const std::string& which);
// The sheets of a month, in order.
std::vector<Json> ofMonth(const std::vector<Json>& rows, const std::string& month);

// The months to show, gathered from pages of 100 after the first reply: the
// first reply with "rows" the gathered rows and "more" false.
QCoro::Task<Json> gatherMonths(BusinessApi api, Json filters, Json first, std::string chosenMonth, int monthOffset);

// The fields of the payment form.
struct PaymentForm {
  QString currency;
  QString title;
  Json initial;  // {"base", "usd", "payment_mode"}
  int mode = 0;
};

// The seven payment modes, in menu order (index = value).
const QStringList& modeNames();

// The months to show for the filters: the first reply, then the months
// chosen (the month, or two at the month offset) gathered.
QCoro::Task<Json> loadMonths(BusinessApi api, Json filters, std::string chosenMonth, int monthOffset);

}  // namespace windows_debts

class WindowsDebtsState : public QObject {
  Q_OBJECT
 public:
  struct Hooks {
    // The payment form of a non-cash payment: its fields, none when cancelled.
    std::function<QCoro::Task<std::optional<Json>>(windows_debts::PaymentForm form)> paymentForm;
    // The PDF table of a statement, shown for printing; completes when closed.
    std::function<QCoro::Task<void>(QString company, QString title, QStringList headers,
                                    std::vector<QStringList> rows)>
        printTable;
    // The paid sheets' dialog; completes when closed.
    std::function<QCoro::Task<void>()> paidSheets;
  };

  WindowsDebtsState(BusinessApi api, QString title, std::shared_ptr<ScreenHost> host, QObject* parent = nullptr);
  ~WindowsDebtsState() override;

  // Starts restore without waiting for it (the screen's opening).
  void open();

  const BusinessApi& api() const { return api_; }
  const QString& title() const { return title_; }
  // The frame keeps the list, the one pending request and their state.
  bool busy() const { return frame_->busy(); }
  bool restored() const { return frame_->restored(); }
  bool locked() const { return frame_->locked(); }
  const std::optional<QString>& error() const { return frame_->error(); }
  const Json& reply() const { return frame_->reply(); }
  const std::vector<Json>& rows() const { return frame_->rows(); }
  const std::optional<Json>& pending() const { return frame_->pending(); }
  // Raised each time the lines change: a list reply applied or dropped, a
  // sheet's payment fields emptied.
  int applied() const { return frame_->applied() + emptied_; }
  bool offline() const;
  int localPending() const;
  QString currency() const;
  const QString& businessDate() const { return businessDate_; }

  // The selection.
  const QString& search() const { return search_; }
  std::int64_t clientId() const { return clientId_; }
  const QString& clientName() const { return clientName_; }
  const std::string& month() const { return month_; }
  int monthOffset() const { return monthOffset_; }
  bool searchWaiting() const { return searchDelay_.pending(); }

  // What the view draws.
  std::vector<Json> months() const;
  std::vector<std::string> shownMonths() const;
  // "Solde du mois : …" of a month; the total line.
  QString monthBalance(const std::string& month) const;
  QString total() const;
  int monthPage() const { return monthOffset_ / 2 + 1; }
  bool canPreviousMonths() const;
  bool canNextMonths() const;
  bool modesEnabled() const;
  Json filters() const;

  // The payment field of a sheet (empty until typed into).
  QString payField(const Json& row, const std::string& which) const;
  void typePay(const Json& row, const std::string& which, QString text);

  // Operations.
  QCoro::Task<void> restore();
  QCoro::Task<void> load();
  QCoro::Task<bool> post(std::string action, Json payload);
  QCoro::Task<void> resume();
  QCoro::Task<std::vector<Json>> fetchAll();
  void typeSearch(QString text);
  QCoro::Task<void> clearSearch();
  QCoro::Task<void> previousMonths();
  QCoro::Task<void> nextMonths();
  QCoro::Task<void> selectClient(Json row, std::string month);
  QCoro::Task<void> payDebt(Json row, int mode);
  QCoro::Task<void> printDebts(std::string month);
  QCoro::Task<void> paidDialog();

  Hooks hooks;

 signals:
  void changed();

 private:
  void notify() { emit changed(); }

  BusinessApi api_;
  QString title_;
  std::shared_ptr<ScreenHost> host_;
  // The shared frame of the finance tools, of kind "debt": the store's
  // pending request, its post and resume, the list's load and fetch-all.
  WindowsFinancialToolsState* frame_;
  int emptied_ = 0;
  QString businessDate_;
  QString search_;
  std::int64_t clientId_ = 0;
  QString clientName_;
  std::string month_;
  int monthOffset_ = 0;
  int listOffset_ = 0;
  app_timer::Delay searchDelay_;
  std::map<std::string, QString> payFields_;
};

// The paid sheets, one page of 100 at a time.
class WindowsPaidDebtsState : public QObject {
  Q_OBJECT
 public:
  explicit WindowsPaidDebtsState(BusinessApi api, QObject* parent = nullptr);

  const std::vector<Json>& rows() const { return rows_; }
  bool loading() const { return loading_; }
  bool more() const { return more_; }
  int offset() const { return offset_; }
  const std::optional<QString>& error() const { return error_; }
  bool canNext() const { return !loading_ && more_; }
  bool canPrevious() const { return !loading_ && offset_ != 0; }

  QCoro::Task<void> load();
  QCoro::Task<void> next();
  QCoro::Task<void> previous();

 signals:
  void changed();

 private:
  BusinessApi api_;
  std::vector<Json> rows_;
  bool loading_ = true;
  bool more_ = false;
  int offset_ = 0;
  std::optional<QString> error_;
};
