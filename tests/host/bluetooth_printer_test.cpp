/*
 * Checks ticket printing from the channel call down to the bytes on a serial port, with a
 * pseudo-terminal in the printer's place, and the search for paired printers. In the fixture tests
 * a call passes the argument checks, finds its port by address and is sent by a worker, and its
 * reply comes back through the event loop. The port lister and the timings are set for the whole
 * process, so each test that changes them puts the defaults back. The remaining tests call the
 * sending and listing functions directly, without the channel.
 */
#include "host/bluetooth_printer.h"

#include <fstream>
#include <mutex>
#include <optional>

#include <QObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "host/platform/bluetooth_devices.h"
#include "tests/host/pseudo_terminal.h"
#include "tests/support/await.h"

namespace {

using embedding::Json;
using embedding::MethodReply;
using std::chrono::milliseconds;
using test_host::PseudoTerminal;

const char* kInterrupted =
    "Envoi interrompu. Verifiez le ticket avant de reimprimer : une partie peut deja etre sortie.";
// Addresses are written as twelve hex digits without colons, letters in upper case. They are
// compared exactly: the same address in lower case counts as an unknown printer.
const char* kPrinter = "00AA11BB22CC";

// Since 7 is odd, i * 7 runs through all 256 byte values before it repeats. A ticket of 256 bytes
// or more thus holds 10 and 13, the line-end bytes a terminal could translate.
Json ticket(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  return Json::binary(std::move(bytes));
}

// Links a messenger to the printer channel with the pseudo-terminal as the one known port. A test
// may change ports or the timings after SetUp, and the next call works with the new values.
class PrinterLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.ok());
    PrinterLinkTimings fast;
    // Pauses return at once, so the tests do not wait out the real delays between pieces.
    fast.pause = [](milliseconds) {};
    SetPrinterLinkTimings(fast);
    ports = {{pty.path, "Imprimante ticket", kPrinter}};
    // The lambda reads the member at each call, not a copy made here. It holds this, so it has to
    // be taken out before the fixture is destroyed.
    SetBluetoothPortLister([this] { return ports; });
    RegisterPrinterChannel(messenger, &window);
  }
  void TearDown() override {
    // The worker is joined first because it may still be using the port and the timings. Only then
    // are the lister and the timings reset.
    JoinPrintWorker();
    test_support::spin(milliseconds(0));  // a completion still queued finds the link idle
    SetBluetoothPortLister(nullptr);
    SetPrinterLinkTimings(PrinterLinkTimings{});
  }

  // Starts a call; the reply lands in the slot when it comes.
  void invoke(const std::string& method, Json arguments, std::optional<MethodReply>& slot) {
    // The slot is captured by reference, so it has to live until the reply has come. An empty slot
    // right after the call means the reply is still on its way.
    messenger.invoke(embedding::kBluetoothPrinterChannel, method, std::move(arguments),
                     [&slot](MethodReply r) { slot = std::move(r); });
  }
  // Runs the event loop until the reply arrives, as the job's completion is delivered there. If
  // none comes, the test is marked failed and notImplemented stands in, so the caller can still
  // look at a reply.
  MethodReply print(Json arguments) {
    std::optional<MethodReply> reply;
    invoke("print", std::move(arguments), reply);
    EXPECT_TRUE(test_support::until([&] { return reply.has_value(); }));
    return reply.value_or(MethodReply::notImplemented());
  }

  PseudoTerminal pty;
  std::vector<BluetoothPort> ports;
  QObject window;
  embedding::LocalMessenger messenger;
};

TEST_F(PrinterLinkTest, TicketGoesOutInPiecesWithThePausesAndTheFinalWait) {
  std::mutex m;
  std::vector<std::pair<std::size_t, long>> seen;  // bytes arrived before each pause, pause length
  // Running totals for 1300 bytes: 512, then 512 more, then the last 276. The total appears twice
  // because the final wait follows the pause after the last piece.
  const std::vector<std::size_t> expected{512, 1024, 1300, 1300};
  std::string received;
  PrinterLinkTimings t;
  // Called by the job between pieces, outside the test's thread, hence the mutex. Reading here
  // shows how much had been sent before each pause.
  t.pause = [&](milliseconds d) {
    std::lock_guard lock(m);
    // The index stops at the last entry, so an unexpected extra pause is recorded and fails the
    // comparison below instead of reading past the end.
    const std::size_t want = expected[std::min(seen.size(), expected.size() - 1)];
    // Asks only for what is still to come: at the second pause 1024 are wanted, 512 are there, so
    // 512 are read.
    received += pty.readAtLeast(want > received.size() ? want - received.size() : 0);
    seen.emplace_back(received.size(), static_cast<long>(d.count()));
  };
  SetPrinterLinkTimings(t);

  Json bytes = ticket(1300);
  MethodReply reply = print(Json{{"address", kPrinter}, {"bytes", bytes}});
  ASSERT_TRUE(reply.isValue()) << reply.code << " " << reply.message;
  EXPECT_TRUE(reply.value.is_null());
  std::lock_guard lock(m);
  // Three pauses of 20 ms, one after each piece, then the closing wait of 600 ms.
  EXPECT_EQ(seen, (std::vector<std::pair<std::size_t, long>>{{512, 20}, {1024, 20}, {1300, 20}, {1300, 600}}));
  // Raw bytes: no line-end translation on the way.
  EXPECT_EQ(received, std::string(bytes.get_binary().begin(), bytes.get_binary().end()));
}

TEST_F(PrinterLinkTest, AReaderThatStopsReadingInterruptsTheSend) {
  PrinterLinkTimings t;
  t.pause = [](milliseconds) {};
  // Short limits, so that the blocked write is given up quickly. The pause does nothing here, so
  // these limits alone decide how long the send waits.
  t.writeLimit = milliseconds(100);
  t.chunkWait = milliseconds(150);
  SetPrinterLinkTimings(t);
  // Far more than the pseudo-terminal holds; nobody reads the other side.
  MethodReply reply = print(Json{{"address", kPrinter}, {"bytes", ticket(1'000'000)}});
  ASSERT_TRUE(reply.isError());
  EXPECT_EQ(reply.code, "bluetooth_print");
  EXPECT_EQ(reply.message, kInterrupted);
}

TEST_F(PrinterLinkTest, BusyWhileAJobRunsAndFreeAfterItsReply) {
  std::optional<MethodReply> first, second;
  invoke("print", Json{{"address", kPrinter}, {"bytes", ticket(600)}}, first);
  // The job's reply comes through the event loop, so the link is still busy.
  invoke("print", Json{{"address", kPrinter}, {"bytes", ticket(10)}}, second);
  // No event loop has run since the call, so the refusal was given within the call itself.
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->code, "busy");
  EXPECT_EQ(second->message, "Une impression est deja en cours.");
  // Devices are still answered while printing.
  std::optional<MethodReply> devices;
  invoke("devices", Json(), devices);
  ASSERT_TRUE(devices && devices->isValue());

  ASSERT_TRUE(test_support::until([&] { return first.has_value(); }));
  EXPECT_TRUE(first->isValue());
  EXPECT_EQ(pty.readAtLeast(600).size(), 600u);
  // Once the first reply is in, a new job is accepted: the link is freed no later than the reply.
  EXPECT_TRUE(print(Json{{"address", kPrinter}, {"bytes", ticket(10)}}).isValue());
}

TEST_F(PrinterLinkTest, ArgumentsAreCheckedInOrderBeforeAnyJob) {
  const std::string absent = "Imprimante ou ticket absent.";
  const std::string invalid = "Ticket invalide ou trop long.";
  const std::string missing = "Imprimante absente. Verifiez son jumelage dans les réglages Bluetooth du système.";
  // The rows fix the order of the checks: something absent first, then an invalid ticket or
  // address, then an unknown printer. A call without an address and with bad bytes is therefore
  // reported as absent, not as invalid.
  struct Case {
    const char* name;
    Json arguments;
    std::string code, message;
  } cases[] = {
      {"not a map", Json::array({kPrinter}), "invalid", absent},
      {"no bytes", Json{{"address", kPrinter}}, "invalid", absent},
      {"no address, bad bytes", Json{{"bytes", "x"}}, "invalid", absent},
      {"empty ticket", Json{{"address", kPrinter}, {"bytes", Json::binary({})}}, "invalid", invalid},
      {"one byte too long", Json{{"address", kPrinter}, {"bytes", ticket(kMaxTicketBytes + 1)}}, "invalid", invalid},
      {"numbers, not bytes", Json{{"address", kPrinter}, {"bytes", Json::array({27, 64})}}, "invalid", invalid},
      {"address not text", Json{{"address", 12}, {"bytes", ticket(3)}}, "invalid", invalid},
      {"unknown printer", Json{{"address", "112233445566"}, {"bytes", ticket(3)}}, "missing", missing},
      {"case differs", Json{{"address", "00aa11bb22cc"}, {"bytes", ticket(3)}}, "missing", missing},
  };
  for (const Case& c : cases) {
    std::optional<MethodReply> reply;
    invoke("print", c.arguments, reply);
    ASSERT_TRUE(reply.has_value()) << c.name;  // answered at once
    EXPECT_EQ(reply->code, c.code) << c.name;
    EXPECT_EQ(reply->message, c.message) << c.name;
  }
  // None of the refused calls put a byte on the port.
  EXPECT_EQ(pty.readAvailable(), "");

  // The largest ticket passes the checks: it reaches the port (here one that
  // cannot be opened).
  ports = {{"/nonexistent/rfcomm9", "", kPrinter}};
  // Exactly kMaxTicketBytes is accepted, while one byte more was refused above. Code 2 is the
  // system's error for a path that does not exist, which shows that the job got as far as opening
  // the port.
  MethodReply largest = print(Json{{"address", kPrinter}, {"bytes", ticket(kMaxTicketBytes)}});
  EXPECT_EQ(largest.code, "bluetooth_print");
  EXPECT_EQ(largest.message,
            "Connexion impossible. Allumez l'imprimante et fermez les autres applications qui utilisent ce port. "
            "Code 2");

  std::optional<MethodReply> other;
  invoke("status", Json(), other);
  ASSERT_TRUE(other.has_value());
  EXPECT_TRUE(other->isNotImplemented());
}

TEST_F(PrinterLinkTest, DevicesAreListedAfreshAndTheLastMatchingAddressPrints) {
  // Both entries have the same address. Had the first been taken, the print below would fail on
  // its absent path, so success shows that the last one wins.
  ports = {{"/nonexistent/rfcomm1", "Ancienne", kPrinter}, {pty.path, "", kPrinter}};
  std::optional<MethodReply> devices;
  invoke("devices", Json(), devices);
  ASSERT_TRUE(devices && devices->isValue());
  EXPECT_EQ(devices->value, (Json::array({Json{{"port", "/nonexistent/rfcomm1"}, {"name", "Ancienne"}, {"address", kPrinter}},
                                          Json{{"port", pty.path}, {"name", ""}, {"address", kPrinter}}})));
  EXPECT_TRUE(print(Json{{"address", kPrinter}, {"bytes", ticket(5)}}).isValue());
  EXPECT_EQ(pty.readAtLeast(5).size(), 5u);

  // The list is asked for again on each call, so a printer that has gone is missing at once, for
  // devices and for print alike.
  ports.clear();
  devices.reset();
  invoke("devices", Json(), devices);
  ASSERT_TRUE(devices && devices->isValue());
  EXPECT_EQ(devices->value, Json::array());
  EXPECT_EQ(print(Json{{"address", kPrinter}, {"bytes", ticket(5)}}).code, "missing");
}

TEST(SerialSendTest, FailuresOfThePortAndTheTimeLimit) {
  QTemporaryDir dir;
  const std::string plainFile = (dir.path() + "/not-a-tty").toStdString();
  std::ofstream(plainFile) << "x";
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  // The job's clock moves only with the pauses.
  auto clock = std::make_shared<std::chrono::steady_clock::time_point>();
  PrinterLinkTimings t;
  t.pause = [clock](milliseconds d) { *clock += d; };
  t.now = [clock] { return *clock; };
  t.jobLimit = milliseconds(30);
  SetPrinterLinkTimings(t);
  EXPECT_EQ(SendToSerialPort(dir.path().toStdString() + "/absent", {1}),
            "Connexion impossible. Allumez l'imprimante et fermez les autres applications qui utilisent ce port. "
            "Code 2");
  // An ordinary file can be opened but has no terminal settings, so this fails one step later than
  // the absent path.
  EXPECT_EQ(SendToSerialPort(plainFile, {1}), "Le port Bluetooth ne peut pas etre configure.");
  // Past the job's limit with bytes left: two pieces went out (0 and 20 ms
  // are within 30 ms, 40 ms is not).
  EXPECT_EQ(SendToSerialPort(pty.path, std::vector<std::uint8_t>(1300, 0x1b)),
            "Envoi trop long. Verifiez le papier avant de reimprimer : une partie peut deja etre sortie.");
  // Two pieces of 512 bytes; the last 276 were never sent.
  EXPECT_EQ(pty.readAtLeast(1024).size(), 1024u);
  // There is no fixture here to put the default timings back.
  SetPrinterLinkTimings(PrinterLinkTimings{});
}

TEST(BluetoothListingTest, PairedSerialDevicesFromTheBluezTreeWithTheirRfcommPorts) {
  // A kernel tty class folder as sysfs shows it.
  QTemporaryDir sys;
  // Writes <folder>/<tty>/address with a closing line end, the layout rfcommDevices reads.
  auto bind = [&](const std::string& tty, const std::string& address) {
    std::filesystem::create_directories(sys.path().toStdString() + "/" + tty);
    std::ofstream(sys.path().toStdString() + "/" + tty + "/address") << address << "\n";
  };
  bind("rfcomm10", "00:11:22:33:44:55");
  bind("rfcomm2", "00:11:22:33:44:55");
  bind("rfcomm0", "aa:bb:cc:dd:ee:01");
  bind("rfcomm3", "00:00:00:00:00:00");
  bind("rfcomm4", "ab:cd:ef:00:11:22");
  bind("rfcomm5", "12:34:56:78:9a:bc");
  bind("ttyS0", "aa:bb:cc:dd:ee:02");
  auto ports = platform::rfcommDevices(sys.path().toStdString(), "/dev");
  // Ports of one device are ordered by number: sorted as text, rfcomm10 would come before rfcomm2.
  EXPECT_EQ(ports["001122334455"], (std::vector<std::string>{"/dev/rfcomm2", "/dev/rfcomm10"}));
  EXPECT_EQ(ports.count("aabbccddee02"), 0u);

  const QString spp = QStringLiteral("00001101-0000-1000-8000-00805f9b34fb");
  const QString audio = QStringLiteral("0000110b-0000-1000-8000-00805f9b34fb");
  // An invalid alias leaves the Alias key out altogether, which makes the listing fall back on
  // Name, as for PT-210.
  auto device = [](const char* address, QVariant alias, bool paired, QStringList uuids, QString name = {}) {
    QVariantMap p{{"Address", address}, {"Paired", paired}, {"UUIDs", uuids}};
    if (alias.isValid()) p.insert("Alias", alias);
    if (!name.isEmpty()) p.insert("Name", name);
    return QMap<QString, QVariantMap>{{"org.bluez.Device1", p}, {"org.freedesktop.DBus.Properties", {}}};
  };
  // Recorded from a BlueZ object manager, trimmed to what matters.
  platform::BluezObjects tree{
      {"/org/bluez", {{"org.bluez.AgentManager1", {}}}},
      {"/org/bluez/hci0", {{"org.bluez.Adapter1", {{"Address", "9C:B6:D0:00:00:01"}, {"Powered", true}}}}},
      {"/org/bluez/hci0/dev_00_11_22_33_44_55", device("00:11:22:33:44:55", "MTP-II", true, {audio, spp.toUpper()})},
      {"/org/bluez/hci0/dev_00_00_00_00_00_00", device("00:00:00:00:00:00", "Zero", true, {spp})},
      {"/org/bluez/hci0/dev_AA_BB_CC_DD_EE_01", device("AA:BB:CC:DD:EE:01", "Pas jumelée", false, {spp})},
      {"/org/bluez/hci0/dev_AB_CD_EF_00_11_22", device("AB:CD:EF:00:11:22", "Casque", true, {audio})},
      {"/org/bluez/hci0/dev_12_34_56_78_9A_BC", device("12:34:56:78:9A:BC", QVariant(), true, {spp}, "PT-210")},
      {"/org/bluez/hci0/dev_0F_0F_0F_0F_0F_0F", device("0F:0F:0F:0F:0F:0F", "Sans port", true, {spp})},
  };
  std::vector<platform::BluetoothSerialDevice> found = platform::bluetoothSerialDevices(tree, ports);
  // Two devices give three entries, as the first has two ports. Each of the others fails on one
  // point alone: an all-zero address, not paired, no serial service, or no rfcomm port. The first
  // device's service id is in upper case, so the match ignores case.
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].port, "/dev/rfcomm2");
  EXPECT_EQ(found[0].name, "MTP-II");
  EXPECT_EQ(found[0].address, "001122334455");
  EXPECT_EQ(found[1].port, "/dev/rfcomm10");
  EXPECT_EQ(found[2].port, "/dev/rfcomm5");
  EXPECT_EQ(found[2].name, "PT-210");
  EXPECT_EQ(found[2].address, "123456789ABC");
}

TEST(BluetoothListingTest, NoSystemBusMeansNoPrinter) {
  const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  // Copied before the variable is changed, because the pointer from getenv may no longer be valid
  // after setenv.
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tavrino-test-bus", 1);
  // An unreachable bus gives an empty list, the same answer as having no paired printer.
  EXPECT_TRUE(platform::listBluetoothSerialDevices().empty());
  // A variable that was unset is removed again, as an empty value would not be the same thing.
  if (saved)
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", saved->c_str(), 1);
  else
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
