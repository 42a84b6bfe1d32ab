#pragma once
// The journal of one cash kind of the open company ("fund", "ending" or
// "expense") without widgets: its list page by page, the form and the record
// being corrected, the one pending "finance_save" frozen with its request key
// in the local store before it is sent, the draft that reopens the screen
// where it was left, and the two printouts of the list.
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

#include "embedding/json.h"
#include "app/data/business_api.h"
#include "app/ui/screen_host.h"

namespace windows_finance_page {

// The local-currency amount of a row: for an expense its whole amount less
// its dollar part at the row's rate, for a declaration its "gourdes".
double financeBase(const Json& row, const std::string& kind);
// The first of "datefond", "datefin", "datedepense" and "date" that is present.
std::string rowDate(const Json& row);
// The amount typed in a field: blank reads 0, "," reads as "."; fails when it
// is not a finite amount of 0 or more.
double parse(const QString& text);

// What the standard printout holds.
struct Report {
  QString company;
  QString title;
  bool local = false;
  QString scope;  // "Historique complet" or the day
  QString currency;
  std::vector<Json> rows;
  std::string kind;
};
// The A4 PDF of the standard printout.
QByteArray reportPdf(const Report& report);
// The same, made on a worker thread.
QCoro::Task<QByteArray> reportPdfAsync(Report report);

inline constexpr const char* kDraftUnavailable = "Brouillon local indisponible : ";
inline constexpr const char* kDraftNotSaved = "Brouillon non sauvegardé : ";
inline constexpr const char* kBadAmount = "Saisissez un montant positif valide.";
inline constexpr const char* kNoReason = "Renseignez le motif de la sortie.";
inline constexpr const char* kOneCurrency = "Saisissez le montant dans une seule monnaie.";
inline constexpr const char* kRateAboveZero = "Le taux doit être supérieur à zéro.";
inline constexpr const char* kIncomplete = "Historique incomplet. Rechargez la page.";
inline constexpr const char* kTooLong = "Historique trop long. Choisissez une journée pour imprimer.";

}  // namespace windows_finance_page

class WindowsFinancePageState : public QObject {
  Q_OBJECT
 public:
  enum class Field { Base, Usd, Name, Note, Rate };

  struct Hooks {
    // The date picker over [first, last] starting on `current`; none when cancelled.
    std::function<QCoro::Task<std::optional<QDate>>(QDate current, QDate first, QDate last)> pickDay;
    // The system print dialog for the standard printout's PDF.
    std::function<QCoro::Task<void>(QByteArray pdf, QString jobName)> printPdf;
    // The print page of the small printout's document; completes when it closes.
    std::function<QCoro::Task<void>(Json document)> showReport;
  };

  WindowsFinancePageState(BusinessApi api, QString kind, QString title, std::shared_ptr<ScreenHost> host,
                          QObject* parent = nullptr);

  // Starts restore without waiting for it (the screen's opening).
  void open();

  const std::string& kind() const { return kind_; }
  const QString& title() const { return title_; }
  const BusinessApi& api() const { return api_; }
  bool busy() const { return busy_; }
  bool restored() const { return restored_; }
  bool offline() const { return offline_; }
  const std::optional<QString>& message() const { return message_; }
  const std::optional<Json>& shown() const { return shown_; }
  const Json& saved() const { return saved_; }
  const QString& day() const { return day_; }
  bool allDates() const { return allDates_; }
  int offset() const { return offset_; }
  const std::optional<Json>& record() const { return record_; }
  const std::optional<Json>& pending() const { return pending_; }
  QString field(Field which) const;
  // The rows of the shown page.
  std::vector<Json> rows() const;
  // The busy flag, a pending request or the saved state not yet read.
  bool locked() const { return busy_ || pending_.has_value() || !restored_; }
  // The row of the shown page that is the record being edited, or -1.
  int openRow() const;
  QString currency() const;
  int size() const;
  Json query() const;

  QCoro::Task<void> restore();
  QCoro::Task<void> load();
  QCoro::Task<void> save(std::string operation = "save");
  QCoro::Task<void> persist();
  void reset();
  QCoro::Task<bool> mayReplaceDraft();
  QCoro::Task<void> remove(Json row);
  QCoro::Task<std::vector<Json>> allRows();
  QCoro::Task<void> printReport(bool standard);
  // The report document of the small printout, for the rows given.
  Json reportDocument(const std::vector<Json>& rows) const;
  windows_finance_page::Report report(std::vector<Json> rows) const;

  // The controls' operations.
  QCoro::Task<void> edit(Json row);
  // A field typed into: one currency per new expense, then the draft stored.
  void type(Field which, QString text);
  QCoro::Task<void> changed();
  QCoro::Task<void> chooseDay();
  void cancelCorrection();
  QCoro::Task<void> setAllDates(bool on);
  QCoro::Task<void> previous();
  QCoro::Task<void> next();
  // A reason of the reasons panel taken into the form.
  void takeReason(QString reason);

  Hooks hooks;

 signals:
  void updated();

 private:
  void notify() { emit updated(); }
  void fail(const std::exception_ptr& failure);
  Json draft() const;
  Json buildRequest(const std::string& operation) const;

  BusinessApi api_;
  std::string kind_;
  QString title_;
  std::shared_ptr<ScreenHost> host_;
  bool busy_ = true;
  bool restored_ = false;
  bool offline_ = false;
  std::optional<QString> message_;
  std::optional<Json> shown_;
  Json saved_ = Json::object();
  int loads_ = 0;
  QString day_;
  bool allDates_ = false;
  int offset_ = 0;
  std::optional<Json> record_;
  std::optional<Json> pending_;
  QString base_, usd_, name_, note_, rate_;
};

// The text of a failure as the journal shows it: an ApiFailure's message
// unchanged, any other error's own text.
QString financeFailureText(const std::exception_ptr& failure);
