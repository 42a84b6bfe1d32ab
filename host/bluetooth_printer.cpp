/*
 * Lists Bluetooth serial printers and prints one ticket at a time, with the sending kept off the
 * UI thread. HandlePrinterCall checks a print call, parks its responder in the shared LinkState
 * and starts PrintWorker, which sends the bytes through SendToSerialPort. The worker leaves a
 * failure text, empty on success, and queues CompletePrintJob on the window's thread, which joins
 * it and answers. At shutdown JoinPrintWorker joins instead and gives no answer.
 */
#include "host/bluetooth_printer.h"

#include <mutex>
#include <optional>
#include <thread>

#include <QMetaObject>
#include <QObject>

#include "host/platform/bluetooth_devices.h"
#include "host/platform/serial_port.h"

namespace {

const char* kBusy = "Une impression est deja en cours.";
const char* kAbsent = "Imprimante ou ticket absent.";
const char* kInvalid = "Ticket invalide ou trop long.";
const char* kMissing = "Imprimante absente. Verifiez son jumelage dans les réglages Bluetooth du système.";
const char* kCannotConnect =
    "Connexion impossible. Allumez l'imprimante et fermez les autres applications qui utilisent ce port. Code ";
const char* kCannotConfigure = "Le port Bluetooth ne peut pas etre configure.";
const char* kTooLong = "Envoi trop long. Verifiez le papier avant de reimprimer : une partie peut deja etre sortie.";
const char* kInterrupted =
    "Envoi interrompu. Verifiez le ticket avant de reimprimer : une partie peut deja etre sortie.";

// Process-wide link state. The UI thread owns all of it; the worker writes
// only `failure`, before it hands back, and the UI thread reads it only after
// the join.
struct LinkState {
  std::thread worker;
  std::optional<embedding::Responder> pending;  // the only sign of "busy"
  std::string failure;
};

LinkState& link() {
  static LinkState state;
  return state;
}

std::mutex& timingsMutex() {
  static std::mutex m;
  return m;
}
PrinterLinkTimings& timings() {
  static PrinterLinkTimings t;
  return t;
}

std::function<std::vector<BluetoothPort>()>& lister() {
  static std::function<std::vector<BluetoothPort>()> f;
  return f;
}

}  // namespace

void SetPrinterLinkTimings(PrinterLinkTimings next) {
  std::lock_guard lock(timingsMutex());
  timings() = std::move(next);
}

PrinterLinkTimings CurrentPrinterLinkTimings() {
  std::lock_guard lock(timingsMutex());
  return timings();
}

void SetBluetoothPortLister(std::function<std::vector<BluetoothPort>()> next) { lister() = std::move(next); }

std::vector<BluetoothPort> ListBluetoothPorts() {
  if (lister()) return lister()();
  std::vector<BluetoothPort> out;
  for (auto& device : platform::listBluetoothSerialDevices())
    out.push_back({std::move(device.port), std::move(device.name), std::move(device.address)});
  return out;
}

std::string SendToSerialPort(const std::string& port, const std::vector<std::uint8_t>& bytes) {
  using Clock = std::chrono::steady_clock;
  // One copy serves the whole job, so its limits can't change between pieces.
  const PrinterLinkTimings t = CurrentPrinterLinkTimings();
  auto pause = [&t](std::chrono::milliseconds d) {
    if (t.pause)
      t.pause(d);
    else
      std::this_thread::sleep_for(d);
  };
  auto now = [&t] { return t.now ? t.now() : Clock::now(); };
  int error = 0;
  std::unique_ptr<platform::SerialPort> serial = platform::SerialPort::open(port, &error);
  if (!serial) return kCannotConnect + std::to_string(error);
  if (!serial->configure()) return kCannotConfigure;  // the port closes with `serial`

  const auto start = now();
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // Checked only before each piece, so a write under way can carry the job past the limit. With
    // the defaults, 2,000,000 bytes take at least 3,907 pieces, whose 20 ms pauses alone use about
    // 78 s of the 90 s.
    if (now() - start > t.jobLimit) return kTooLong;
    const std::size_t piece = std::min(t.chunkSize, bytes.size() - sent);
    long written = serial->write(bytes.data() + sent, piece, t.writeLimit, t.chunkWait);
    // Zero counts as failure too, or the loop could retry the same bytes without progress. A short
    // write is fine: if 300 of the first 512 bytes go out, the next piece starts at offset 300.
    if (written <= 0) return kInterrupted;
    sent += static_cast<std::size_t>(written);
    pause(t.chunkPause);
  }
  pause(t.finalPause);
  serial->close();
  return {};
}

void PrintWorker(PrintJob job) {
  link().failure = SendToSerialPort(job.port, job.bytes);
  // The window outlives the worker: it joins it before it goes away.
  QMetaObject::invokeMethod(job.window, &CompletePrintJob, Qt::QueuedConnection);
}

void CompletePrintJob() {
  LinkState& state = link();
  if (state.worker.joinable()) state.worker.join();
  // Empty once JoinPrintWorker has dropped the call, so a late completion answers nothing.
  if (!state.pending) return;
  // Freed before answering, so that a caller that prints again from its reply
  // finds the link idle.
  embedding::Responder reply = std::move(*state.pending);
  // Moving out of an optional leaves it engaged; only the reset ends the busy state.
  state.pending.reset();
  if (!state.failure.empty())
    reply.error("bluetooth_print", state.failure);
  else
    reply.success(nullptr);
}

void JoinPrintWorker() {
  LinkState& state = link();
  if (state.worker.joinable()) state.worker.join();
  // Without this, dropping the last responder copy would answer "not implemented".
  if (state.pending) state.pending->abandon();
  state.pending.reset();
}

void HandlePrinterCall(QObject* window, const std::string& method, const embedding::Json& arguments,
                       const embedding::Responder& reply) {
  if (method == "devices") {
    embedding::Json list = embedding::Json::array();
    for (const BluetoothPort& p : ListBluetoothPorts())
      list.push_back(embedding::Json{{"port", p.port}, {"name", p.name}, {"address", p.address}});
    reply.success(std::move(list));
    return;
  }
  if (method != "print") {
    reply.notImplemented();
    return;
  }
  LinkState& state = link();
  // Tested before the arguments, so even a malformed print call gets "busy" during a job, while
  // "devices" is still answered.
  if (state.pending) {
    reply.error("busy", kBusy);
    return;
  }
  if (!arguments.is_object() || !arguments.contains("address") || !arguments.contains("bytes")) {
    reply.error("invalid", kAbsent);
    return;
  }
  const embedding::Json& address = arguments["address"];
  const embedding::Json& bytes = arguments["bytes"];
  // The type tests come first because get_binary throws on any other JSON type. Exactly 2,000,000
  // bytes still pass.
  if (!address.is_string() || !bytes.is_binary() || bytes.get_binary().empty() ||
      bytes.get_binary().size() > kMaxTicketBytes) {
    reply.error("invalid", kInvalid);
    return;
  }
  // The caller names the printer by address, and its port is looked up afresh for each job. The
  // match is exact, letter case included.
  const std::string& wanted = address.get_ref<const std::string&>();
  std::optional<BluetoothPort> chosen;
  for (BluetoothPort& p : ListBluetoothPorts())
    if (p.address == wanted) chosen = std::move(p);  // the last match wins
  if (!chosen) {
    reply.error("missing", kMissing);
    return;
  }
  // This copy keeps the call open after the handler returns; with no copy left, the responder
  // would answer "not implemented".
  state.pending = reply;
  state.failure.clear();
  // Idle here, so a finished worker is the only one that can still be joinable.
  if (state.worker.joinable()) state.worker.join();
  // The bytes are copied because the worker runs on after this call, when the arguments may be
  // gone.
  PrintJob job{window, chosen->port, std::vector<std::uint8_t>(bytes.get_binary().begin(), bytes.get_binary().end())};
  state.worker = std::thread(PrintWorker, std::move(job));
}

void RegisterPrinterChannel(embedding::Messenger& messenger, QObject* window) {
  // The handler keeps a bare pointer, so the window must outlive its registration.
  messenger.setHandler(embedding::kBluetoothPrinterChannel,
                       [window](const std::string& method, const embedding::Json& arguments,
                                embedding::Responder reply) { HandlePrinterCall(window, method, arguments, reply); });
}
