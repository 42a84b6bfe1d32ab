#pragma once
// The one way a screen's state reaches the user or another screen: a short
// message, a question, a choice among options, a secret, or a destination
// opened over the screen. A view hands its state the widget implementation
// (WidgetScreenHost); a test hands it the recording one of tests/support.
// Sheets that belong to one screen (a unit sheet, a rebate dialog) are typed
// hooks of that screen's state instead.
#include <optional>
#include <string>

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include "embedding/json.h"

// A question with two answers.
struct ScreenQuestion {
  QString title;
  QString text;
  QString cancel = QStringLiteral("Annuler");
  QString accept;
};

// A notice the user closes: a title over a text that can be selected and
// copied (a refusal to read out to the service desk).
struct ScreenAlert {
  QString title;
  QString text;
};

// A list of options under a title.
struct ScreenChoice {
  QString title;
  QStringList options;
};

// A secret asked in a prompt: a password, or an e-mailed code (digits, shown
// in clear).
struct ScreenSecret {
  std::string title;
  std::string label;
  bool code = false;
};

// What a screen may open over itself without knowing the screen behind it,
// with the keys of the arguments each takes. The shell fills their openers
// and screens at start (app/ui/destinations.h).
enum class Destination {
  Cash,               // the register report and closure
  Proforma,           // the proforma screen
  ClientPicker,       // the client directory as a picker: answers the client chosen
  PatientRecord,      // {"patient": id}: the record of a clinic's patient
  OfflineAccess,      // the offline data of the company
  Calendar,           // {"kind", "title"}: a planning
  Patient,            // {"patient": id}: the patient page
  CompanySettings,    // the company's settings
  PaymentPrint,       // {"receipt": receipt}: the print after a payment, done when it closes
  Sale,               // {"client"?: client}: the counter sale, its first basket's client preset
  Finance,            // {"kind", "title"}: "fund", "ending", "expense", "vault" or "debt"
  ServiceTools,       // {"kind", "title"}: the tool screens host
  DailySummary,       // the day's summary
  FinancialTools,     // {"kind", "title"}: petty cash ("petty"), expiries ("expiry")
  StockTools,         // {"kind", "title"}: low stock ("low"), losses and surplus ("loss", "cashloss")
  EventsReport,       // the events report
  ServiceReports,     // {"kind"}: the cycles ("cycles") or payments ("payments") report
  InventoryMovements, // the stock movements
  Logistics           // the logistics page
};

class ScreenHost {
 public:
  virtual ~ScreenHost() = default;

  // A short message at the bottom of the window, gone by itself.
  virtual void say(QString text) = 0;
  // A notice over the screen, left open until the user closes it.
  virtual void alert(ScreenAlert notice) = 0;
  // True when the user takes `accept`; false on cancel or any other close.
  virtual QCoro::Task<bool> confirm(ScreenQuestion question) = 0;
  // The index of the option taken, none when closed.
  virtual QCoro::Task<std::optional<int>> choose(ScreenChoice choice) = 0;
  // The text exactly as typed, none when cancelled.
  virtual QCoro::Task<std::optional<std::string>> secret(ScreenSecret prompt) = 0;
  // Opens `destination` over the screen and completes when it has left, with
  // what it answers (a picked client), or none; at once when it cannot open.
  virtual QCoro::Task<std::optional<Json>> open(Destination destination, Json args) = 0;
};
