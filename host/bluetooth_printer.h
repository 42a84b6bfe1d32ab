#pragma once
// The Bluetooth receipt-printer link: the channel
// com.tavrinoshop.desktop/bluetooth_printer lists the paired serial-port
// printers ("devices") and sends a finished byte stream to one ("print"). A job
// runs on one worker thread at a time; its result is handed back to the UI
// thread through the main window's event queue, and only then is the call
// answered.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "embedding/messenger.h"

class QObject;

struct BluetoothPort {
  std::string port;     // the serial device to open
  std::string name;     // friendly name, may be empty
  std::string address;  // 12 hexadecimal digits, as the system gives them
};

// What the worker receives: where to hand the result back, the port, and its
// own copy of the ticket.
struct PrintJob {
  QObject* window = nullptr;
  std::string port;
  std::vector<std::uint8_t> bytes;
};

inline constexpr std::size_t kMaxTicketBytes = 2'000'000;

// The link's limits and pauses. Tests shorten them; `pause` replaces the
// sleeping and `now` the job's clock (both run on the worker thread).
struct PrinterLinkTimings {
  std::size_t chunkSize = 512;
  std::chrono::milliseconds chunkPause{20};
  std::chrono::milliseconds finalPause{600};
  std::chrono::milliseconds writeLimit{4000};
  std::chrono::milliseconds chunkWait{5000};
  std::chrono::milliseconds jobLimit{90000};
  std::function<void(std::chrono::milliseconds)> pause;
  std::function<std::chrono::steady_clock::time_point()> now;
};
// Set only while no job runs.
void SetPrinterLinkTimings(PrinterLinkTimings timings);
PrinterLinkTimings CurrentPrinterLinkTimings();

// The paired serial-port printers, afresh on every call (the platform's
// listing, or the replacement that tests set; an empty function restores it).
std::vector<BluetoothPort> ListBluetoothPorts();
void SetBluetoothPortLister(std::function<std::vector<BluetoothPort>()> lister);

// Opens, configures and writes the port; the failure text or the empty text.
std::string SendToSerialPort(const std::string& port, const std::vector<std::uint8_t>& bytes);

// Registers the channel; completions are handed back on `window`'s thread.
void RegisterPrinterChannel(embedding::Messenger& messenger, QObject* window);
void HandlePrinterCall(QObject* window, const std::string& method, const embedding::Json& arguments,
                       const embedding::Responder& reply);
void PrintWorker(PrintJob job);
// On the UI thread, when the worker's completion arrives.
void CompletePrintJob();
// When the main window goes away: waits for a running job (up to its own time
// limits) and drops its call without answering it.
void JoinPrintWorker();
