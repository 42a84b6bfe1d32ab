/*
 * Joins two views of the same Bluetooth devices: the kernel's bound rfcomm ttys, read from sysfs,
 * and BlueZ's object tree, fetched over the system bus. The listing call first gets the tree,
 * flattens its object paths to strings, then hands it with the tty map to the filter. The join key
 * is the address as 12 lower-case hexadecimal digits, so both sides must be stripped of colons and
 * lower-cased before they meet.
 */
#include "host/platform/bluetooth_devices.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>
#include <system_error>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QStringList>

namespace {

using InterfaceMap = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, InterfaceMap>;

// The listing runs on the UI thread: a bus that does not answer must not
// hold it for D-Bus's default 25 s.
constexpr int kBusTimeoutMs = 3000;

std::string lower(std::string text) {
  // The unsigned char parameter matters: tolower is undefined for negative values, which a plain
  // char above 127 can be.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string withoutColons(const std::string& address) {
  std::string out;
  for (char c : address)
    if (c != ':') out += c;
  return out;
}

bool isAddress(const std::string& digits) {
  // regex_match must cover the whole string, so 11 or 13 digits fail as surely as a stray letter.
  static const std::regex pattern("[0-9A-Fa-f]{12}");
  return std::regex_match(digits, pattern);
}

QString textProperty(const QVariantMap& properties, const char* name) {
  auto it = properties.find(QLatin1String(name));
  // A property of another type counts as absent rather than being converted to text.
  return it != properties.end() && it->typeId() == QMetaType::QString ? it->toString() : QString();
}

}  // namespace

// The aliases are needed here: the commas inside the map types would split the macro's argument.
Q_DECLARE_METATYPE(InterfaceMap)
Q_DECLARE_METATYPE(ManagedObjects)

namespace platform {

std::map<std::string, std::vector<std::string>> rfcommDevices(const std::filesystem::path& ttyClass,
                                                              const std::filesystem::path& devFolder) {
  static const std::regex deviceName("rfcomm([0-9]+)");
  // The number comes first in the pair so that sorting is numeric: rfcomm2 precedes rfcomm10,
  // which sorting by name would reverse.
  std::vector<std::pair<long, std::string>> found;  // number, entry name
  std::error_code error;
  // With the error code passed, a folder that cannot be opened gives an empty loop, and so an
  // empty map, instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(ttyClass, error)) {
    std::string name = entry.path().filename().string();
    std::smatch m;
    if (std::regex_match(name, m, deviceName)) found.emplace_back(std::stol(m[1].str()), name);
  }
  std::sort(found.begin(), found.end());
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& [number, name] : found) {
    std::ifstream in(ttyClass / name / "address");
    std::string address;
    if (!std::getline(in, address)) continue;
    std::string digits = lower(withoutColons(address));
    if (!isAddress(digits)) continue;
    // One address can own several ttys: aa:bb:cc:dd:ee:ff on rfcomm0 and rfcomm3 gives
    // aabbccddeeff with both paths, in that order.
    out[digits].push_back((devFolder / name).string());
  }
  return out;
}

std::vector<BluetoothSerialDevice> bluetoothSerialDevices(const BluezObjects& objects,
                                                          const std::map<std::string, std::vector<std::string>>& ports) {
  std::vector<BluetoothSerialDevice> out;
  for (auto object = objects.begin(); object != objects.end(); ++object) {
    auto device = object->find(QStringLiteral("org.bluez.Device1"));
    if (device == object->end()) continue;
    const QVariantMap& properties = *device;
    if (!properties.value(QStringLiteral("Paired")).toBool()) continue;
    const QStringList uuids = properties.value(QStringLiteral("UUIDs")).toStringList();
    bool serial = std::any_of(uuids.begin(), uuids.end(), [](const QString& uuid) {
      return uuid.compare(QLatin1String(kSerialPortProfileUuid), Qt::CaseInsensitive) == 0;
    });
    if (!serial) continue;
    std::string address = withoutColons(textProperty(properties, "Address").toStdString());
    if (!isAddress(address) || address == "000000000000") continue;
    // Only the lookup key is lower-cased; the entry returned keeps the case BlueZ gave.
    auto bound = ports.find(lower(address));
    if (bound == ports.end()) continue;
    QString name = textProperty(properties, "Alias");
    if (name.isEmpty()) name = textProperty(properties, "Name");
    for (const std::string& port : bound->second) out.push_back({port, name.toStdString(), address});
  }
  return out;
}

std::vector<BluetoothSerialDevice> listBluetoothSerialDevices() {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return {};
  // Both types must be registered before the reply is read, or QtDBus cannot unpack the nested
  // maps into them.
  qDBusRegisterMetaType<InterfaceMap>();
  qDBusRegisterMetaType<ManagedObjects>();
  QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), QStringLiteral("/"),
                                                     QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                                                     QStringLiteral("GetManagedObjects"));
  QDBusReply<ManagedObjects> reply = bus.call(call, QDBus::Block, kBusTimeoutMs);
  if (!reply.isValid()) return {};
  BluezObjects objects;
  const ManagedObjects& managed = reply.value();
  for (auto it = managed.begin(); it != managed.end(); ++it) objects.insert(it.key().path(), it.value());
  return bluetoothSerialDevices(objects, rfcommDevices());
}

}  // namespace platform
