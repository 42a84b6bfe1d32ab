// The debts view of two months of 5,000 and of 100,000 sheets from the fake
// service through the finance journal: the month gathering (pages of 100) up
// to the painted frame, beside a floor measured in alternating rounds (the
// same pages fetched and parsed by a bare client); then a keystroke in a
// payment field and a scroll of a month's table; and the day's summary of
// 5,000 sheets up to its painted frame. Prints medians, ratios and the
// process's peak memory. Run with QT_QPA_PLATFORM=offscreen.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScrollBar>
#include <QTableView>

#include <QCoroNetworkReply>

#include "app/data/api.h"
#include "app/data/cache_handoffs.h"
#include "app/finance/windows_daily_summary.h"
#include "app/finance/windows_debts.h"
#include "bench/bench_support.h"
#include "tests/support/await.h"
#include "tests/support/fake_service_session.h"
#include "tests/support/test_messenger.h"

namespace {

int gRows = 0;
const char* const kMonths[2] = {"2026-12", "2026-11"};

Json sheet(int i, const char* month) {
  return {{"id", i + 1},         {"source", "fiche"},  {"revision", 1},          {"session", 10000 + i},
          {"idclient", i % 700}, {"prenom", "Marie"},  {"nom", "Jean-Baptiste"}, {"telephone", "509 3412 0001"},
          {"devicefiche", i % 5 == 0 ? 1 : 0}, {"balance", -(125.5 + i % 40)},
          {"datefin", std::string(month) + "-1" + std::to_string(i % 10) + " 10:00:00"},
          {"datemodi", "0000-00-00 00:00:00"}};
}

test_support::FakeReply page(const test_support::RecordedRequest& request) {
  const Json params = request.json();
  Json reply = {{"currency", "HTG"}, {"rate", 130.0}, {"company_name", "Boutique"}, {"payment_modes_enabled", true}};
  if (!params.contains("page_size")) {
    reply["months"] = Json::array({{{"month", kMonths[0]}, {"base", 1.0}, {"usd", 0.0}},
                                   {{"month", kMonths[1]}, {"base", 1.0}, {"usd", 0.0}}});
    reply["rows"] = Json::array();
    reply["more"] = false;
    return test_support::FakeReply::json(reply);
  }
  const std::string month = params.value("month", std::string());
  const int offset = params.value("offset", 0);
  const int half = gRows / 2;
  Json rows = Json::array();
  for (int i = offset; i < std::min(half, offset + 100); ++i) rows.push_back(sheet(i, month.c_str()));
  reply["rows"] = rows;
  reply["more"] = offset + 100 < half;
  return test_support::FakeReply::json(reply);
}

double peakMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

QCoro::Task<void> floorRound(QUrl endpoint, QNetworkAccessManager* manager) {
  std::vector<Json> rows;
  for (const char* month : kMonths) {
    for (int offset = 0;; offset += 100) {
      QNetworkRequest request = bench::bareRequest(endpoint, "finance_list");
      const Json body = {{"kind", "debt"}, {"month", month}, {"offset", offset}, {"page_size", 100}};
      QNetworkReply* reply = manager->post(request, QByteArray::fromStdString(body.dump()));
      co_await qCoro(reply).waitForFinished();
      const QByteArray bytes = reply->readAll();
      reply->deleteLater();
      Json parsed = Json::parse(bytes.begin(), bytes.end());
      for (auto& r : parsed["rows"]) rows.push_back(std::move(r));
      if (!parsed.value("more", false)) break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  test_support::TestMessenger messenger;
  test_support::FakeService service;
  test_support::UseFakeService use(service);
  cache_handoffs::install();
  service.handle("finance_list", page);
  auto session = WorkspaceApi::create();
  session->setIdentity("https://shop.test|anne@shop.test");
  Company company;
  company.id = "12";
  company.name = "Boutique";
  BusinessApi api(session, company);
  QNetworkAccessManager manager;

  gRows = 20;
  WindowsDebts view(api, "Dettes");
  view.resize(1280, 720);
  view.show();
  test_support::until([&] { return view.state().restored() && !view.state().busy(); });

  // The sizes may be given on the command line (default 5,000 and 100,000).
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {5000, 100000};
  for (int rows : sizes) {
    gRows = rows;
    // Three rounds at every size: a single pair of figures follows the machine's load.
    const int rounds = 3;
    std::vector<double> program, floor, gathering, painting;
    const double before = peakMiB();
    for (int round = 0; round < rounds; ++round) {
      floor.push_back(bench::timed(floorRound(service.endpoint(), &manager)));
      const auto start = bench::Clock::now();
      bench::timed(view.state().load());
      const double loaded = bench::msSince(start);
      view.grab();
      program.push_back(bench::msSince(start));
      painting.push_back(program.back() - loaded);
      // Where the time goes: the months gathered through the journal alone.
      gathering.push_back(bench::timed([](BusinessApi a, Json filters) -> QCoro::Task<void> {
        co_await windows_debts::loadMonths(a, std::move(filters), "", 0);
      }(api, view.state().filters())));
    }
    const double p = bench::median(program), f = bench::median(floor);
    std::fflush(stdout);
    std::printf("two months of %d sheets, %d rounds (medians): gathering + painted frame %.0f ms, floor %.0f ms, "
                "ratio %.2f; %zu rows shown\n",
                rows, rounds, p, f, p / f, view.state().rows().size());
    std::printf("  of which: the journal's gathering alone %.0f ms, the paint after the load %.0f ms\n",
                bench::median(gathering), bench::median(painting));
    std::printf("peak memory: %.1f MiB before, %.1f MiB after\n", before, peakMiB());
    // A scroll of the first month's table, up to its painted frame.
    if (auto* table = view.findChild<QTableView*>("debtsTable")) {
      std::vector<double> scrolls;
      for (int i = 0; i < 20; ++i) {
        const auto start = bench::Clock::now();
        table->verticalScrollBar()->setValue((i * 37) % std::max(1, table->verticalScrollBar()->maximum()));
        table->viewport()->grab();
        scrolls.push_back(bench::msSince(start));
      }
      std::printf("scroll: %.2f ms (median of 20)\n", bench::median(scrolls));
    }
  }

  // A keystroke in a payment field with a client chosen.
  gRows = 20;
  // A sheet of a client (client 0 names none, and shows no payment line).
  test_support::await(view.state().selectClient(view.state().rows().at(1), kMonths[0]));
  if (auto* field = view.findChild<QLineEdit*>("debtsPay_base")) {
    std::vector<double> typed;
    for (int i = 0; i < 50; ++i) {
      const auto start = bench::Clock::now();
      field->setText(QString::number(i));
      emit field->textEdited(field->text());
      field->grab();
      typed.push_back(bench::msSince(start));
    }
    std::printf("payment field keystroke: %.2f ms up to its painted field (median of 50)\n", bench::median(typed));
  }

  // The day's summary of 5,000 sheets.
  Json agents = Json::array();
  for (int a = 0; a < 10; ++a) {
    Json sheets = Json::array();
    for (int i = 0; i < 500; ++i) sheets.push_back({{"session", a * 1000 + i}, {"balance", i % 7 ? 0.0 : -5.0}, {"discount", i % 3 ? 0.0 : 2.0}});
    agents.push_back({{"name", "Agent " + std::to_string(a)}, {"email", "a" + std::to_string(a) + "@shop.test"},
                      {"revenue", 1000.0}, {"discount", 10.0}, {"receipts", 500}, {"sheets", sheets}});
  }
  const Json day = {{"date", "2026-12-19"}, {"currency", "HTG"}, {"summary", {{"revenue", 10000.0}, {"receipts", 5000}}},
                    {"agents", agents}};
  service.handle("tools_list", [day](const test_support::RecordedRequest&) { return test_support::FakeReply::json(day); });
  WindowsDailySummary summary(api);
  summary.resize(1280, 720);
  summary.show();
  test_support::until([&] { return !summary.state().busy(); });
  // The floor: the same reply fetched and parsed by a bare client, in rounds
  // alternating with the program's.
  auto bareDay = [](QUrl endpoint, QNetworkAccessManager* manager) -> QCoro::Task<void> {
    QNetworkRequest request = bench::bareRequest(endpoint, "tools_list");
    const Json body = {{"kind", "daily"}, {"web_daily", true}, {"date", "2026-12-19"}};
    QNetworkReply* reply = manager->post(request, QByteArray::fromStdString(body.dump()));
    co_await qCoro(reply).waitForFinished();
    const QByteArray bytes = reply->readAll();
    reply->deleteLater();
    Json parsed = Json::parse(bytes.begin(), bytes.end());
    if (!parsed.is_object()) std::abort();
  };
  std::vector<double> loads, floors;
  for (int i = 0; i < 5; ++i) {
    floors.push_back(bench::timed(bareDay(service.endpoint(), &manager)));
    const auto start = bench::Clock::now();
    bench::timed(summary.state().load());
    summary.grab();
    loads.push_back(bench::msSince(start));
  }
  const double l = bench::median(loads), f = bench::median(floors);
  std::printf("summary of 5,000 sheets: %.0f ms up to its painted frame, floor (fetch and parse) %.0f ms, "
              "our own work %.0f ms (medians of 5); peak memory %.1f MiB\n",
              l, f, l - f, peakMiB());
  // An agent's 500 sheets expanded then collapsed, a refresh with them expanded, up to the painted frame.
  auto timedFrame = [&](auto&& act) {
    const auto start = bench::Clock::now();
    act();
    summary.grab();
    return bench::msSince(start);
  };
  std::vector<double> expand, collapse, refresh;
  for (int i = 0; i < 5; ++i) {
    expand.push_back(timedFrame([&] { summary.state().toggle("receipts:a3@shop.test"); }));
    refresh.push_back(timedFrame([&] { bench::timed(summary.state().load()); }));
    collapse.push_back(timedFrame([&] { summary.state().toggle("receipts:a3@shop.test"); }));
  }
  std::printf("summary: expand 500 sheets %.0f ms, refresh with them expanded %.0f ms, collapse %.0f ms "
              "(medians of 5)\n",
              bench::median(expand), bench::median(refresh), bench::median(collapse));
  return 0;
}
