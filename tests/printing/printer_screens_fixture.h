#pragma once
// Fakes for the printer screens: the host's Bluetooth printer channel on the
// test messenger, the system's printers in place of the print bridge, a store
// that can be made to fail, and helpers to find and drive the dialogs.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/core/channel.h"
#include "embedding/json.h"
#include "app/printing/print_bridge.h"
#include "embedding/messenger.h"
#include "tests/support/await.h"
#include "tests/support/faulty_store.h"
#include "tests/support/test_messenger.h"

namespace printer_screens {

using namespace std::chrono_literals;

// The host's Bluetooth printer channel: scripted devices, recorded prints.
struct FakeBluetooth {
  explicit FakeBluetooth(test_support::TestMessenger& messenger) {
    messenger.setHandler(embedding::kBluetoothPrinterChannel,
                         [this](const std::string& method, const Json& arguments, embedding::Responder reply) {
                           if (method == "devices") {
                             if (devicesFailure) return reply.error("bluetooth", *devicesFailure);
                             return reply.success(devices);
                           }
                           if (method == "print") {
                             printed.push_back(arguments.value("address", Json()));
                             if (printFailure) return reply.error(printFailure->first, printFailure->second);
                             return reply.success();
                           }
                           reply.notImplemented();
                         });
  }
  Json devices = Json::array();
  std::optional<std::string> devicesFailure;
  std::optional<std::pair<std::string, std::string>> printFailure;
  std::vector<Json> printed;  // addresses
};

inline Json bluetoothDevice(const std::string& name, const std::string& address) {
  Json d = Json::object();
  d["name"] = name;
  d["port"] = "/dev/rfcomm0";
  d["address"] = address;
  return d;
}

// The system's printers, in place of the print bridge while it lives.
struct FakeSystem {
  struct Job {
    std::string printer;
    std::string name;
    std::string format;
    QByteArray pdf;
  };
  FakeSystem() : saved(print_bridge::bridge()) {
    print_bridge::Bridge& b = print_bridge::bridge();
    b.listPrinters = [this]() -> QCoro::Task<std::vector<print_bridge::SystemPrinter>> {
      if (listFailure) throw std::runtime_error(*listFailure);
      // A copy: the list stays for the next search.
      std::vector<print_bridge::SystemPrinter> copy = printers;
      co_return copy;
    };
    b.printPdf = [this](std::string id, std::string job, page_formats::PageFormat format,
                        print_bridge::PdfSource pdf) -> QCoro::Task<bool> {
      QByteArray bytes = co_await pdf();
      jobs.push_back({id, job, format.name, bytes});
      co_return accept;
    };
    b.canPrint = [] { return true; };
  }
  ~FakeSystem() { print_bridge::bridge() = saved; }
  std::vector<print_bridge::SystemPrinter> printers;
  std::optional<std::string> listFailure;
  bool accept = true;
  std::vector<Job> jobs;
  print_bridge::Bridge saved;
};

// The store's text under a key (through the real store channel).
inline std::optional<std::string> stored(test_support::TestMessenger& messenger, const std::string& key) {
  Json args = Json::object();
  args["key"] = key;
  embedding::MethodReply reply = messenger.call(embedding::kCatalogChannel, "read", args);
  if (!reply.isValue() || !reply.value.is_string()) return std::nullopt;
  return reply.value.get<std::string>();
}
inline void store(test_support::TestMessenger& messenger, const std::string& key, const std::string& value) {
  Json args = Json::object();
  args["key"] = key;
  args["value"] = value;
  ASSERT_TRUE(messenger.call(embedding::kCatalogChannel, "write", args).isValue());
}

// The visible top-level dialog with that object name, if any.
template <typename T = QDialog>
T* openDialog(const char* name) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == name && w->isVisible())
      if (auto* d = qobject_cast<T*>(w)) return d;
  return nullptr;
}

inline void click(QWidget* root, const char* name) {
  auto* button = root ? root->findChild<QAbstractButton*>(name) : nullptr;
  ASSERT_TRUE(button) << name;
  button->click();
}

}  // namespace printer_screens
