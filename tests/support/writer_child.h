#pragma once
// The program side of a writer program (its test side is writer_kit.h): the
// real encrypted store in the data folder given first, the service of
// TAVRINO_ENDPOINT and TAVRINO_EXTRA_CA and the store key of
// TAVRINO_STORE_KEY_FILE as for the program, and the session of the tests'
// signed-in company ("Boutique", id "12"). Header only: the writers link the
// screens they drive, not the test kit.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QCoroTimer>
#include <QTimer>

#include "app/core/channel.h"
#include "app/data/api.h"
#include "app/data/business_api.h"
#include "embedding/messenger.h"
#include "host/windows_local_store.h"

namespace writer_child {

// Prints one line (a request key) at once, for the test that reads it.
inline void print(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Reads the record `name` of the store until `key` finds a request key in
// it, prints that key and ends.
inline QCoro::Task<void> printStoredKey(BusinessApi api, std::string name, std::function<Json(const Json&)> key) {
  for (;;) {
    const Json stored = co_await WindowsFinanceStore::read(api, name);
    const Json found = key(stored);
    if (found.is_string()) {
      print(found.get<std::string>());
      co_return;
    }
    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
  }
}

// The program's main: checks that the data folder and `extra` arguments are
// there (else prints `usage` and gives 2), then runs `start` with the
// session and the arguments after the folder once the event loop runs,
// until the program is killed.
inline int run(int argc, char** argv, const std::vector<int>& argumentCounts, const char* usage,
               std::function<void(BusinessApi api, std::vector<std::string> args)> start) {
  QCoreApplication app(argc, argv);
  const int given = argc - 2;
  bool known = false;
  for (int count : argumentCounts) known = known || count == given;
  if (argc < 2 || !known) {
    std::fprintf(stderr, "usage: %s\n", usage);
    return 2;
  }
  embedding::LocalMessenger messenger;
  RegisterLocalStoreChannels(messenger, std::filesystem::path(argv[1]));
  channel::setMessenger(&messenger);

  auto session = WorkspaceApi::create();
  session->setIdentity("https://shop.test|anne@shop.test");
  Company company;
  company.id = "12";
  company.name = "Boutique";
  BusinessApi api(session, company);
  std::vector<std::string> args(argv + 2, argv + argc);
  QTimer::singleShot(0, [api, args, start] { start(api, args); });
  return app.exec();
}

}  // namespace writer_child
