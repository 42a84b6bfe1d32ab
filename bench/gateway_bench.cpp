// The gateway's own cost: 1,000 sequential BusinessApi::call round trips to
// the fake service on loopback, against the same requests sent by a bare
// QNetworkAccessManager loop to the same server. Rounds alternate the two;
// the medians and the median of the rounds' ratios are printed.
#include <algorithm>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QUrlQuery>

#include "bench/bench_support.h"
#include "app/data/business_api.h"
#include "tests/support/fake_service.h"
#include "tests/support/fake_service_session.h"
#include "tests/support/test_messenger.h"

using namespace test_support;

namespace {

constexpr int kCalls = 1000;
// Odd, so that the median is one of the measured rounds.
constexpr int kRounds = 7;

// Shared by both loops, so they ask the same question; each call gets a fresh object it may
// change.
Json params() { return Json{{"search", "savon"}, {"page", 1}, {"limit", 50}}; }

// Takes its own copy of the api, which stays alive across the suspensions. A reply without items
// only sets the flag and the loop goes on; an exception ends it.
QCoro::Task<void> gatewayLoop(BusinessApi api, int count, bool* failed) {
  for (int i = 0; i < count; ++i) {
    try {
      Json reply = co_await api.call("stock_list", params());
      if (!reply.contains("items")) *failed = true;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "gateway call failed: %s\n", error.what());
      *failed = true;
      co_return;
    }
  }
}

QCoro::Task<void> bareLoop(QNetworkAccessManager* manager, QUrl endpoint, int count, bool* failed) {
  // Made once and reused, so building the request is not part of the cost per call.
  const QNetworkRequest request = bench::bareRequest(endpoint, "stock_list");
  for (int i = 0; i < count; ++i) {
    Json body = params();
    // Written in by hand: the same id that main gives the company behind the api.
    body["id"] = "42";
    // Resumes when the reply has finished, so one call ends before the next begins.
    QNetworkReply* reply = co_await manager->post(request, QByteArray::fromStdString(body.dump()));
    QByteArray bytes = reply->readAll();
    bool ok = reply->error() == QNetworkReply::NoError;
    reply->deleteLater();
    // The false turns parse exceptions off: bad bytes give a discarded value, which is_object()
    // rejects below.
    Json decoded = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (!ok || !decoded.is_object() || !decoded.contains("items")) {
      *failed = true;
      co_return;
    }
  }
}

using bench::timed;

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  TestMessenger messenger;
  FakeService service;
  Json items = Json::array();
  for (int i = 0; i < 20; ++i) items.push_back(Json{{"id", i}, {"name", "Savon " + std::to_string(i)}, {"price", 1.5}});
  // One fixed answer of 20 items for every call, whatever the parameters.
  service.reply("stock_list", FakeReply::json(Json{{"items", items}}));
  UseFakeService use(service);

  auto session = WorkspaceApi::create();
  session->setIdentity(WorkspaceApi::origin() + "|bench@example.com");
  Company company;
  company.id = "42";
  BusinessApi api(session, company);
  QNetworkAccessManager manager;

  // Shared by the warm-up and all rounds and never reset: a failed warm-up already keeps the
  // measuring loop from starting.
  bool failed = false;
  // Warm both up: handshakes and first allocations are not what is measured.
  timed(gatewayLoop(api, 20, &failed));
  timed(bareLoop(&manager, service.endpoint(), 20, &failed));

  std::vector<double> gateway, bare, ratios;
  for (int round = 0; round < kRounds && !failed; ++round) {
    bare.push_back(timed(bareLoop(&manager, service.endpoint(), kCalls, &failed)));
    gateway.push_back(timed(gatewayLoop(api, kCalls, &failed)));
    // Pairs neighbours in time, so the median ratio can differ from the ratio of medians: bare
    // 100, 110, 120 and gateway 150, 121, 240 give 1.50, not 150 / 110 = 1.36.
    ratios.push_back(gateway.back() / bare.back());
  }
  // Leaves before any median or min_element is taken, so those below have all seven rounds to work
  // on.
  if (failed) {
    std::fprintf(stderr, "gateway_bench: a round trip failed\n");
    return 1;
  }
  // Each total covers 1,000 calls, so 700 ms prints as 0.700 ms per call.
  std::printf("gateway_bench: %d sequential round trips on loopback (median of %d alternating rounds)\n", kCalls,
              kRounds);
  std::printf("  bare QNetworkAccessManager: %.1f ms (%.3f ms per call)\n", bench::median(bare),
              bench::median(bare) / kCalls);
  std::printf("  BusinessApi::call:          %.1f ms (%.3f ms per call)\n", bench::median(gateway),
              bench::median(gateway) / kCalls);
  std::printf("  ratio gateway / bare: %.2f (rounds from %.2f to %.2f)\n", bench::median(ratios),
              *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
  return 0;
}
