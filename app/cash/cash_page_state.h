#pragma once
// The closure page without widgets: the day's report ("cash_status"), the
// two-step closure of one register ("cash_close" preview, then its
// confirmation behind the closure guard), the print document and the mail
// selection. It reaches the user through the hooks that the page fills
// (tests record them).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>

#include "app/cash/closure_details.h"
#include "app/ui/screen_host.h"
#include "embedding/json.h"
#include "app/data/business_api.h"

namespace cash_page {

// The name of a payment mode: its value's text read as a whole number (none
// or anything else counts as 0), "Autre" past the table.
QString modeName(const Json& mode);
// An amount as the closure screens write it: two decimals, a point.
QString money(const Json& value);

// The summary block of a report, as the confirmation dialog shows it.
struct SummaryEntry {
  QString title;
  QString subtitle;  // empty: none
  QString base;      // "<base> <currency>"
  QString usd;       // "<usd> USD"
  bool strong = false;
};
struct Summary {
  QString scope;
  std::vector<SummaryEntry> totals;
  std::vector<SummaryEntry> payments;
  std::vector<SummaryEntry> sheets;  // "Détail des fiches", collapsed; empty: no section
};

// What the confirmation dialog shows.
struct Confirmation {
  QString title;  // "Fermer la caisse <n> ?"
  QString since;  // "Depuis <debut>"
  Summary summary;
  QString note;
};

inline constexpr const char* kLocalSalesPending =
    "Synchronisez les ventes locales avant de clôturer cette caisse. Consultez les ventes mobiles.";
inline constexpr const char* kClosed = "Caisse fermée.";
inline constexpr const char* kLocalNote =
    "Fermeture enregistrée sur cet ordinateur, puis transmise après les ventes et versements.";
inline constexpr const char* kServiceNote = "Cette action clôture l’ouverture de caisse sur le site et dans l’application.";

}  // namespace cash_page

class CashPageState : public QObject {
  Q_OBJECT
 public:
  // Where the page's passing messages go (the window's message bar).
  std::shared_ptr<ScreenHost> host;
  // The page's own dialogs.
  struct Hooks {
    // The day picker over [first, last]; none when cancelled.
    std::function<QCoro::Task<std::optional<QDate>>(QDate current, QDate first, QDate last)> pickDay;
    // The confirmation dialog: true, false ("Annuler") or none (dismissed).
    std::function<QCoro::Task<std::optional<bool>>(cash_page::Confirmation confirmation)> confirm;
    // The print preview of a cash report document.
    std::function<QCoro::Task<void>(Json document)> print;
    // The mail dialog with the selection of the moment; completes when it closes.
    std::function<QCoro::Task<void>(Json selection)> mail;
    // The detail list of a kind ("transactions", "deposits", "expenses").
    // The detail dialog of one opening; completes when it closes.
    std::function<QCoro::Task<void>(ClosureDetails details, QString title)> details;
  };

  explicit CashPageState(BusinessApi api, QObject* parent = nullptr);

  const BusinessApi& api() const { return api_; }
  const std::shared_ptr<const Json>& lastReply() const { return lastReply_; }
  bool loading() const { return loading_; }
  const std::optional<QString>& errorText() const { return error_; }
  const QDateTime& day() const { return day_; }
  const std::optional<QDate>& endDay() const { return endDay_; }
  const QString& agentFilter() const { return agent_; }
  const std::optional<std::int64_t>& selectedRegister() const { return register_; }

  Json selection() const;
  QCoro::Task<void> load();
  QCoro::Task<void> period();
  QCoro::Task<void> chooseAgent(QString agent);
  QCoro::Task<void> chooseRegister(Json row);
  QCoro::Task<void> close(Json row);
  static cash_page::Summary report(const Json& report, const QString& currency);
  // The document printed for `document`: a copy as a "cash_report" with the flag.
  static Json printDocument(Json document, bool details = true);
  QCoro::Task<void> printReport(Json document, bool details = true);
  QCoro::Task<void> sendMail();
  QCoro::Task<void> details(QString kind, QString title);

  Hooks hooks;

 signals:
  void changed();

 private:
  void setError(const std::exception& failure);

  BusinessApi api_;
  // Shared with the detail lists opened on it; a reload replaces it.
  std::shared_ptr<const Json> lastReply_;
  bool loading_ = false;
  std::optional<QString> error_;
  QDateTime day_;
  std::optional<QDate> endDay_;
  QString agent_;
  std::optional<std::int64_t> register_;
};
