// The offline preparation of a company with a 50,000-product catalogue (by
// default; the largest full catalogue holds about 60,000 products in one store
// record): 200 pages of 250 from the fake HTTPS service, stored in the real
// encrypted store, then the clients and the register status. Printed beside
// it, as floors measured in the same run and in alternating rounds (medians
// reported): the same pages fetched by a bare QNetworkAccessManager loop that
// only reads the bytes, the same loop parsing each page (the fair floor: the
// preparation must parse what it stores), and the time the service's handler
// spends producing the pages. Also the program's peak memory.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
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
#include "app/data/catalog_cache.h"
#include "app/data/clients_cache.h"
#include "app/shell/windows_offline_preparation.h"
#include "tests/support/fake_service.h"
#include "tests/support/fake_service_session.h"
#include "tests/support/test_messenger.h"

using namespace test_support;

namespace {

constexpr int kProducts = 50000;
constexpr int kMaxProducts = 100000;
constexpr int kRounds = 3;
constexpr int kPage = windows_offline_preparation::kPageSize;
constexpr int kClients = 2000;

const char* const kCategories[] = {"Épicerie", "Boissons", "Hygiène", "Maison", "Papeterie", "Quincaillerie",
                                   "Électroménager", "Textile"};
const char* const kNames[] = {"Riz long grain", "Huile de tournesol", "Savon de Marseille", "Lessive en poudre",
                              "Cahier 96 pages", "Jus de mangue", "Ampoule LED", "Tournevis cruciforme",
                              "Serviette de bain", "Café moulu"};

// "compact": one sale unit per product (about 240 bytes), the size at which a
// 100,000-product catalogue still fits in one store record.
bool g_compact = false;

// One product as a shop's catalogue holds it (about 420 bytes of JSON): code,
// name, category, stock and one to three sale units with their prices.
Json product(int n) {
  const int id = 100000 + n;
  const double price = 25.0 + static_cast<double>((n * 37) % 4800) * 0.5;
  char code[16];
  std::snprintf(code, sizeof code, "P%07d", id);
  Json units = Json::array();
  units.push_back({{"id", id * 10 + 1}, {"name", "pièce"}, {"factor", 1}, {"price", price}, {"price_usd", price / 132.5}});
  if (!g_compact)
    units.push_back({{"id", id * 10 + 2}, {"name", "paquet de 6"}, {"factor", 6}, {"price", price * 5.6},
                   {"price_usd", price * 5.6 / 132.5}});
  if (!g_compact && n % 3 == 0)
    units.push_back({{"id", id * 10 + 3}, {"name", "carton de 24"}, {"factor", 24}, {"price", price * 21.0},
                     {"price_usd", price * 21.0 / 132.5}});
  Json out = {{"id", id},
              {"code", code},
              {"name", std::string(kNames[n % 10]) + " – modèle " + std::to_string(n / 10)},
              {"category", kCategories[n % 8]},
              {"price", price},
              {"stock", static_cast<double>((n * 13) % 900)},
              {"unit", "pièce"},
              {"units", units},
              {"active", true},
              {"revision", "r3-" + std::to_string(id)}};
  if (g_compact) {
    out.erase("unit");
    out.erase("active");
  }
  return out;
}

long peakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;  // kilobytes on Linux
}

using bench::timed;

// The pages by a bare client that only reads the bytes (and, with decode,
// parses each page and drops it).
QCoro::Task<void> barePages(QUrl endpoint, int count, bool decode, std::size_t* bytes, bool* failed) {
  QNetworkAccessManager manager;
  const QNetworkRequest request = bench::bareRequest(endpoint, "sale_catalog");
  for (int offset = 0; offset < count; offset += kPage) {
    Json body = {{"offset", offset}, {"limit", kPage}, {"id", "42"}};
    QNetworkReply* reply = co_await manager.post(request, QByteArray::fromStdString(body.dump()));
    const QByteArray data = reply->readAll();
    *bytes += static_cast<std::size_t>(data.size());
    if (reply->error() != QNetworkReply::NoError) *failed = true;
    if (decode && !Json::parse(data.begin(), data.end(), nullptr, false).is_object()) *failed = true;
    reply->deleteLater();
    if (*failed) co_return;
  }
}

struct Preparation {
  std::string summary;
  std::string error;
  double writeStartMs = 0;
  double writeEndMs = 0;
};

QCoro::Task<void> prepare(BusinessApi api, Preparation* out) {
  try {
    out->summary = co_await windows_offline_preparation::prepareWindowsOffline(api);
  } catch (const std::exception& error) {
    out->error = error.what();
  }
}

struct Figures {
  int products = 0;
  std::size_t pages = 0;
  std::size_t pageBytes = 0;
  double bareMs = 0;
  double bareServiceMs = 0;
  double decodeMs = 0;
  double totalMs = 0;
  double serviceMs = 0;
  Preparation result;
  std::size_t storedBytes = 0;
  int rounds = 0;
  long peakBeforeKb = 0;
  long peakAfterKb = 0;
};

// One preparation of a company whose catalogue holds `count` products, after
// the bare fetch of the same pages.
Figures run(FakeService& service, int count, const std::string& companyId, test_support::TestMessenger& messenger) {
  Figures f;
  f.products = count;
  double serviceMs = 0;
  std::size_t pages = 0;
  service.handle("sale_catalog", [&serviceMs, &pages, count](const RecordedRequest& request) {
    QElapsedTimer timer;
    timer.start();
    Json params = request.json();
    const int offset = params.value("offset", 0);
    const int limit = params.value("limit", kPage);
    Json page = Json::array();
    for (int n = offset; n < count && n < offset + limit; ++n) page.push_back(product(n));
    Json reply = {{"revision", "catalogue-bench-1"}, {"currency", "HTG"}, {"usd_rate", 132.5},
                  {"total", count}, {"more", offset + limit < count}};
    reply["products"] = std::move(page);
    FakeReply answer = FakeReply::json(reply);
    serviceMs += static_cast<double>(timer.nsecsElapsed()) / 1e6;
    ++pages;
    return answer;
  });

  auto session = WorkspaceApi::create();
  session->setIdentity(WorkspaceApi::origin() + "|bench@example.com");
  Company company;
  company.id = companyId;
  company.name = "Boutique de mesure";
  BusinessApi api(session, company);

  // Timestamps of the catalogue's store write, around the real cache.
  QElapsedTimer clock;
  Preparation& result = f.result;
  windows_offline_preparation::Caches caches = windows_offline_preparation::caches();
  auto realWrite = caches.writeCatalog;
  caches.writeCatalog = [&result, &clock, realWrite](BusinessApi a, Json record) -> QCoro::Task<void> {
    result.writeStartMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    return [](auto write, BusinessApi inner, Json value, Preparation* out, QElapsedTimer* at) -> QCoro::Task<void> {
      co_await write(std::move(inner), std::move(value));
      out->writeEndMs = static_cast<double>(at->nsecsElapsed()) / 1e6;
    }(realWrite, std::move(a), std::move(record), &result, &clock);
  };
  windows_offline_preparation::Caches saved = windows_offline_preparation::caches();
  windows_offline_preparation::setCaches(caches);

  // A warm-up already marked as running: the catalogue's write starts none,
  // so no image request of an earlier round runs behind a later one.
  CatalogCache::imageSyncs().insert(CatalogCache::key(api));

  // Rounds alternate the floors and the preparation; medians are reported.
  std::vector<double> bare, bareService, decode, total, serviceTimes, writeStart, writeEnd;
  bool failed = false;
  f.peakBeforeKb = peakKilobytes();
  for (int round = 0; round < kRounds && !failed; ++round) {
    serviceMs = 0;
    f.pageBytes = 0;
    bare.push_back(timed(barePages(service.endpoint(), count, false, &f.pageBytes, &failed)));
    bareService.push_back(serviceMs);
    std::size_t again = 0;
    decode.push_back(timed(barePages(service.endpoint(), count, true, &again, &failed)));
    if (failed) break;

    // Each round prepares from nothing stored, as the first one does.
    ClientsCache clients(api);
    timed(clients.clear());
    timed(CatalogCache::clear(api));
    serviceMs = 0;
    pages = 0;
    result = Preparation();
    clock.start();
    total.push_back(timed(prepare(api, &result)));
    serviceTimes.push_back(serviceMs);
    writeStart.push_back(result.writeStartMs);
    writeEnd.push_back(result.writeEndMs);
    f.pages = pages;
    // A failed preparation is reported as it is: no later round, no ratio.
    if (!result.error.empty()) break;
  }
  if (failed) {
    std::fprintf(stderr, "preparation_bench: the bare page loop failed\n");
    std::exit(1);
  }
  f.rounds = static_cast<int>(total.size());
  f.peakAfterKb = peakKilobytes();
  f.bareMs = bench::median(bare);
  f.bareServiceMs = bench::median(bareService);
  f.decodeMs = bench::median(decode);
  f.totalMs = bench::median(total);
  f.serviceMs = bench::median(serviceTimes);
  result.writeStartMs = bench::median(writeStart);
  result.writeEndMs = bench::median(writeEnd);
  std::error_code error;
  f.storedBytes = std::filesystem::file_size(messenger.recordFile("catalog", CatalogCache::key(api)), error);
  if (error) f.storedBytes = 0;
  windows_offline_preparation::setCaches(saved);
  service.handle("sale_catalog", [](const RecordedRequest&) { return FakeReply::json(Json::object(), 404); });
  return f;
}

void print(const Figures& f) {
  std::printf("preparation_bench: %d products in %zu pages of %d (%.1f MB of page JSON), %d clients; median of %d "
              "alternating rounds\n",
              f.products, f.pages, kPage, static_cast<double>(f.pageBytes) / 1e6, kClients, f.rounds);
  std::printf("  pages fetched by a bare client: %8.1f ms (of which the service's handler %.1f ms)\n", f.bareMs,
              f.bareServiceMs);
  std::printf("  pages fetched and parsed:       %8.1f ms (a bare client that parses each page and drops it)\n",
              f.decodeMs);
  if (!f.result.error.empty()) {
    // No ratio over a run that did not do the work.
    std::printf("  the preparation FAILED after %.1f ms: %s\n", f.totalMs, f.result.error.c_str());
    std::printf("  no ratio: the preparation did not complete\n");
    return;
  }
  std::printf("  summary: %s\n", f.result.summary.c_str());
  std::printf("  preparation total:              %8.1f ms\n", f.totalMs);
  std::printf("    catalogue download:           %8.1f ms\n", f.result.writeStartMs);
  std::printf("    catalogue store write:        %8.1f ms (%.1f MB stored)\n",
              f.result.writeEndMs - f.result.writeStartMs, static_cast<double>(f.storedBytes) / 1e6);
  std::printf("    clients and register status:  %8.1f ms\n", f.totalMs - f.result.writeEndMs);
  std::printf("  service producing the pages:    %8.1f ms (its handler, during the preparation)\n", f.serviceMs);
  std::printf("  ratio preparation / fetch and parse:        %.2f (the fair floor)\n", f.totalMs / f.decodeMs);
  std::printf("  ratio catalogue download / fetch and parse: %.2f\n", f.result.writeStartMs / f.decodeMs);
  std::printf("  ratio preparation / bare page fetch:        %.2f\n", f.totalMs / f.bareMs);
  std::printf("  ratio preparation / service handler:        %.2f\n", f.totalMs / f.serviceMs);
  std::printf("  peak memory (ru_maxrss): %.1f MB before, %.1f MB after; growth %.1f times the page JSON\n",
              static_cast<double>(f.peakBeforeKb) / 1024, static_cast<double>(f.peakAfterKb) / 1024,
              static_cast<double>(f.peakAfterKb - f.peakBeforeKb) * 1024 / static_cast<double>(f.pageBytes));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The catalogue size may be given: preparation_bench [products] [compact]
  const int count = argc > 1 ? std::atoi(argv[1]) : kProducts;
  g_compact = argc > 2 && std::string(argv[2]) == "compact";
  if (count < 1 || count > kMaxProducts) {
    std::fprintf(stderr, "usage: preparation_bench [products, 1 to %d; default %d] [compact]\n", kMaxProducts,
                 kProducts);
    return 2;
  }
  TestMessenger messenger;
  FakeService service;
  service.handle("sale_clients", [](const RecordedRequest& request) {
    Json params = request.json();
    auto client = [](int n) {
      return Json{{"id", n}, {"nom", "Client " + std::to_string(n)}, {"prenom", "Marie"},
                  {"telephone", "+509 30 00 " + std::to_string(1000 + n)}, {"revision", "r1-" + std::to_string(n)}};
    };
    Json reply = {{"revision", "clients-bench-1"}};
    if (params.value("index_only", false)) {
      Json index = Json::object();
      for (int n = 1; n <= kClients; ++n) index[std::to_string(n)] = "r1-" + std::to_string(n);
      reply["index"] = std::move(index);
    } else {
      Json clients = Json::array();
      for (const Json& id : params.value("client_ids", Json::array()))
        clients.push_back(client(std::stoi(id.get<std::string>())));
      reply["clients"] = std::move(clients);
    }
    return FakeReply::json(reply);
  });
  service.reply("cash_register_status", FakeReply::json(Json{{"enabled", false}, {"open", false}}));
  // The image warm-up that the catalogue's write starts: nothing to fetch.
  service.reply("sale_product_images", FakeReply::json(Json{{"images", Json::array()}}));
  UseFakeService use(service);

  const Figures figures = run(service, count, "42", messenger);
  print(figures);
  std::fflush(stdout);
  std::_Exit(figures.result.error.empty() ? 0 : 1);
}
