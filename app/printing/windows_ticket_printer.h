#pragma once
// The PC's ticket printer: the printer record (Bluetooth or system printer),
// the search for reachable printers, the picker, the PC's print keys and the
// one operation that prints a document map on the chosen printer. Every call
// reads the host's store afresh; nothing is kept in memory.
//
// Printer record: Bluetooth: the host's device entry {"name", "port",
// "address"} with "transport" "bluetooth"; system printer: {"transport":
// "windows", "url", "name", "available", "model"}. Any "transport" but
// "windows" (or none) is a Bluetooth record.
#include <optional>
#include <stdexcept>
#include <string>

#include <QCoroTask>

#include "embedding/json.h"
#include "app/ui/modal_frame.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QWidget;

// A print failure raised here; screens show its message alone.
class PrintFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace windows_ticket_printer {

inline constexpr const char* kPrinterKey = "windows-ticket-printer";
inline constexpr const char* kOldBluetoothKey = "windows-bluetooth-printer";
inline constexpr const char* kPaperKey = "windows-print-paper";
inline constexpr const char* kAutoKey = "windows-print-auto";

inline constexpr const char* kWindowsMissing = "Imprimante absente. Branchez-la et vérifiez son pilote.";
inline constexpr const char* kWindowsOffline =
    "Imprimante hors ligne ou en pause. Vérifiez la connexion USB et le papier.";
inline constexpr const char* kWindowsRefused =
    "Impression annulée ou non acceptée par Windows. Le paiement reste enregistré.";
inline constexpr const char* kSearchFailed = "Impossible de rechercher les imprimantes : ";

// Opens the picker over `context`'s screen; the record picked, or none when
// cancelled or dismissed. Does not remember the choice.
QCoro::Task<std::optional<Json>> chooseWindowsTicketPrinter(QWidget* context);

// The JSON object stored under a key, or none (absent, not JSON, not an
// object). Store failures pass on.
QCoro::Task<std::optional<Json>> readRecord(std::string key);
// The text stored under a key, or none. Store failures pass on.
QCoro::Task<std::optional<std::string>> readText(std::string key);

}  // namespace windows_ticket_printer

class WindowsTicketPrinter {
 public:
  // Prints a document map: Bluetooth records as a raster ticket, system
  // printers as the PDF of the ticket (paper 80: "Ticket 80 mm", else 58).
  static QCoro::Task<void> printReceipt(Json document, Json printer, int paper);
  // Bluetooth printers first (host order), then the system's printers.
  static QCoro::Task<Json> devices();
  static QCoro::Task<std::optional<Json>> selected();
  static QCoro::Task<void> remember(Json printer);
  static std::string identity(const Json& printer);
};

// The picker dialog ("Choisir l’imprimante"): searching, listed or failed.
class TicketPrinterPicker : public ModalFrame {
  Q_OBJECT
 public:
  explicit TicketPrinterPicker(QWidget* context);
  // The record picked, once closed with one.
  const std::optional<Json>& picked() const { return picked_; }
  // Clears the list and searches again ("Actualiser").
  void refresh();

 private:
  QCoro::Task<void> search();
  void showList(const Json& records);
  void showMessage(const QString& text);
  void setContent(QWidget* content);
  QWidget* row(const Json& record);
  QScrollArea* area_ = nullptr;
  QPushButton* refresh_ = nullptr;
  std::optional<Json> picked_;
  int generation_ = 0;
};
