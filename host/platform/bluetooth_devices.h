#pragma once
// Paired Bluetooth devices that offer the serial port profile and have a
// serial device to write to.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <QMap>
#include <QString>
#include <QVariantMap>

namespace platform {

struct BluetoothSerialDevice {
  std::string port;     // the serial device to open, e.g. /dev/rfcomm0
  std::string name;     // the device's friendly name; may be empty
  std::string address;  // 12 hexadecimal digits, in the case the system gives them
};

// The serial port profile's service class.
inline constexpr const char* kSerialPortProfileUuid = "00001101-0000-1000-8000-00805f9b34fb";

// BlueZ's object tree as the object manager answers it: object path, then
// interface name, then its properties.
using BluezObjects = QMap<QString, QMap<QString, QVariantMap>>;

// The RFCOMM serial devices bound on this computer: lower-case address
// without separators to the device paths, in the order of their numbers.
// Reads <ttyClass>/rfcommN/address (the kernel writes aa:bb:cc:dd:ee:ff) and
// names the device <devFolder>/rfcommN.
std::map<std::string, std::vector<std::string>> rfcommDevices(const std::filesystem::path& ttyClass = "/sys/class/tty",
                                                              const std::filesystem::path& devFolder = "/dev");

// The devices of the tree (objects with org.bluez.Device1) that are paired,
// list the serial port profile among their UUIDs, have an address other than
// 000000000000 and a bound serial device; one entry per serial device, in the
// tree's order. The name is the "Alias" (the name the user sees), else "Name",
// else empty.
std::vector<BluetoothSerialDevice> bluetoothSerialDevices(const BluezObjects& objects,
                                                          const std::map<std::string, std::vector<std::string>>& ports);

// Contract: the paired serial-port printers, built afresh on every call.
// Linux: BlueZ's GetManagedObjects on the system bus (no bus or no BlueZ: the
// empty list) and the bound RFCOMM devices.
// Windows: SetupAPI's BTHENUM devices and their "PortName" registry value.
std::vector<BluetoothSerialDevice> listBluetoothSerialDevices();

}  // namespace platform
