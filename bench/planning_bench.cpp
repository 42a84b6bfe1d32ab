// The planning screen at the agenda store's ceiling.
// 1. A keystroke in the search over three months of 5,000 rows: the filter
//    of the period and the frame the keystroke makes Qt paint (what it
//    invalidated), beside a plain scan of the same rows' precomputed search
//    keys (floor); the whole page repainted after it is given beside. The
//    period is shown, then left a moment as a user reads it before typing.
//    Then the keystroke whose rows all come at sizes not painted before
//    (the view a pixel wider or narrower before each), repeated.
// 2. A week's load across two months of 5,000 rows with a third such month
//    already stored (the store reads and writes all three), beside the bare
//    fetch and parse of the same pages (floor), with the peak memory.
//   build/bench/planning_bench [rounds]
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimeZone>

#include <QCoroNetworkReply>

#include "app/agenda/calendar_page_state.h"
#include "app/agenda/windows_agenda_view.h"
#include "app/core/app_clock.h"
#include "app/data/api.h"
#include "app/data/calendar_store.h"
#include "app/data/catalog_cache.h"
#include "bench/bench_support.h"
#include "tests/support/await.h"
#include "tests/support/fake_service_session.h"
#include "tests/support/test_messenger.h"

namespace {

constexpr int kMonthRows = 5000;
constexpr int kPage = 1000;

double peakMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// 5,000 rows over the month of `first`, 07:00 to 17:00, ids unique per month.
Json monthRows(QDate first) {
  Json out = Json::array();
  const int days = first.daysInMonth();
  for (int i = 0; i < kMonthRows; ++i) {
    const QDate day = first.addDays(i % days);
    const int start = 420 + (i * 37) % 600;
    auto stamp = [&](int minutes) {
      return (day.toString("yyyy-MM-dd") +
              QString(" %1:%2").arg(minutes / 60, 2, 10, QChar('0')).arg(minutes % 60, 2, 10, QChar('0')))
          .toStdString();
    };
    out.push_back({{"id", first.month() * 100000 + i},
                   {"revision", 1},
                   {"title", "Consultation " + std::to_string(i % 97) + (i % 7 ? "" : " José")},
                   {"client_phone", "+509 3700 " + std::to_string(1000 + i % 9000)},
                   {"responsible_name", "Dr " + std::to_string(i % 12)},
                   {"actions", Json::array({"edit", "complete"})},
                   {"values",
                    {{"date_heure", stamp(start)},
                     {"adateheure", stamp(start + 30)},
                     {"statut", i % 5},
                     {"type", i % 11 ? 1 : 3},
                     {"idDocteur", i % 12},
                     {"note", "Note " + std::to_string(i % 31)}}}});
  }
  return out;
}

// The pages of the three months, made once, as the fake service sends them.
std::map<std::pair<std::string, int>, QByteArray>& pages() {
  static std::map<std::pair<std::string, int>, QByteArray> made;
  return made;
}

void makePages() {
  for (QDate first : {QDate(2026, 6, 1), QDate(2026, 7, 1), QDate(2026, 8, 1)}) {
    const Json rows = monthRows(first);
    const std::string key = first.toString(Qt::ISODate).toStdString();
    for (int offset = 0; offset < kMonthRows; offset += kPage) {
      Json page = Json::array();
      for (int i = offset; i < offset + kPage; ++i) page.push_back(rows[static_cast<std::size_t>(i)]);
      Json reply = {{"rows", page},
                    {"more", offset + kPage < kMonthRows},
                    {"can_write", true},
                    {"server_now", "2026-06-29 10:00"}};
      pages()[{key, offset}] = QByteArray::fromStdString(reply.dump());
    }
  }
}

test_support::FakeReply servePage(const test_support::RecordedRequest& request) {
  const Json body = request.json();
  const auto found = pages().find({body.value("from", std::string()), body.value("offset", 0)});
  return test_support::FakeReply::raw(200, found == pages().end() ? QByteArray(R"({"rows":[],"more":false})") : found->second,
                                      "application/json; charset=utf-8");
}

QCoro::Task<void> floorFetch(QUrl endpoint, QNetworkAccessManager* manager, std::size_t* rows) {
  *rows = 0;
  for (const char* month : {"2026-06-01", "2026-07-01"}) {
    for (int offset = 0;; offset += kPage) {
      QNetworkRequest request = bench::bareRequest(endpoint, "tools_list");
      const Json body = {{"kind", "tasks"}, {"from", month}, {"offset", offset}};
      QNetworkReply* reply = manager->post(request, QByteArray::fromStdString(body.dump()));
      co_await qCoro(reply).waitForFinished();
      const QByteArray bytes = reply->readAll();
      reply->deleteLater();
      const Json parsed = Json::parse(bytes.begin(), bytes.end());
      *rows += parsed["rows"].size();
      if (!parsed.value("more", false)) break;
    }
  }
}

QImage paint(QWidget* widget) {
  QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  widget->render(&image);
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

  // 1. Keystrokes over three months of rows.
  Json loaded = Json::array();
  for (QDate first : {QDate(2026, 6, 1), QDate(2026, 7, 1), QDate(2026, 8, 1)})
    for (Json& row : monthRows(first)) loaded.push_back(std::move(row));
  // Made once per load by the screen, as the floor's keys are; the screen
  // shares the loaded rows with the view.
  const std::vector<calendar_page::RowKey> rowKeys = calendar_page::rowKeys(loaded);
  const AgendaRows all(std::move(loaded));
  std::vector<std::string> keys;
  for (const auto& key : rowKeys) keys.push_back(key.search);
  volatile std::size_t sink = 0;
  WindowsAgendaView view{AgendaViewActions{}};
  view.resize(1280, 900);
  view.show();
  bench::frame();
  const QDateTime focus(QDate(2026, 7, 1), QTime(10, 0), QTimeZone::utc());
  for (const char* period : {"week", "month"}) {
    std::vector<double> filtered, framed, whole, floors;
    std::size_t shown = 0;
    {
      // The period shown first (its board made), untimed: what follows are keystrokes.
      AgendaViewInput input;
      input.view = period;
      input.focus = focus;
      input.rows = all.picked(calendar_page::calendarPick(rowKeys, focus, period, "", -1, -1));
      input.meta = {{"can_write", true}};
      view.setInput(std::move(input));
      bench::frame();
      bench::settle(500);
    }
    for (int round = 0; round < rounds; ++round) {
      for (const QString typed : {"j", "jo", "jos", "jose", "jos", "jo", "j", ""}) {
        QElapsedTimer timer;
        timer.start();
        AgendaRows rows = all.picked(calendar_page::calendarPick(rowKeys, focus, period, typed, -1, -1));
        filtered.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        AgendaViewInput input;
        input.view = period;
        input.focus = focus;
        input.rows = rows;
        input.search = typed;
        input.meta = {{"can_write", true}};
        view.setInput(std::move(input));
        bench::frame();
        framed.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        paint(&view);
        whole.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        shown = rows.size();
        // The floor: the precomputed keys scanned for the folded text.
        timer.restart();
        const std::string needle = catalog_cache::searchKey(typed.toStdString());
        std::size_t hits = 0;
        for (const std::string& key : keys) hits += key.find(needle) != std::string::npos;
        sink = sink + hits;
        floors.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
      }
    }
    // The keystroke that shows its rows at sizes not painted before: the
    // view is resized by a pixel or a few (which drops every chip's
    // picture), shows every row, then the search "j" is typed.
    std::vector<double> cold;
    auto show = [&](const QString& typed) {
      AgendaViewInput input;
      input.view = period;
      input.focus = focus;
      input.rows = all.picked(calendar_page::calendarPick(rowKeys, focus, period, typed, -1, -1));
      input.search = typed;
      input.meta = {{"can_write", true}};
      view.setInput(std::move(input));
      bench::frame();
    };
    for (int round = 0; round < 4 * rounds; ++round) {
      view.resize(1280 + (round % 2 ? 1 : -1) * (1 + round % 7), 900);
      bench::frame();
      bench::frame();
      show("");
      QElapsedTimer timer;
      timer.start();
      show("j");
      cold.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    view.resize(1280, 900);
    bench::frame();
    // The same view painted again with nothing changed: what the frame costs
    // whatever the rows (the whole page is painted, not only what changed).
    std::vector<double> still;
    for (int round = 0; round < rounds; ++round) {
      QElapsedTimer timer;
      timer.start();
      paint(&view);
      still.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    const double f = bench::median(filtered), p = bench::median(framed), fl = bench::median(floors);
    std::printf("keystroke, %-5s over %zu rows: filter %.2f ms, up to the keystroke's painted frame %.2f ms "
                "(16 ms budget); floor scan %.2f ms, filter ratio %.2f (%zu rows shown last)\n",
                period, all.size(), f, p, fl, f / fl, shown);
    // The first round makes the chips' pictures at the sizes its keystrokes
    // show; the later rounds find them kept.
    std::printf("  first keystroke's frame %.2f ms, slowest %.2f ms (after the first round %.2f ms); the same, the "
                "whole page repainted after it: %.2f ms\n",
                framed.front(), *std::max_element(framed.begin(), framed.end()),
                framed.size() > 8 ? *std::max_element(framed.begin() + 8, framed.end()) : 0.0, bench::median(whole));
    std::printf("  the whole page painted again unchanged: %.2f ms\n", bench::median(still));
    std::printf("  a keystroke whose rows all come at new sizes (%zu times): median %.2f ms, slowest %.2f ms\n",
                cold.size(), bench::median(cold), *std::max_element(cold.begin(), cold.end()));
  }

  // 2. A week's load through the store.
  makePages();
  test_support::TestMessenger messenger;
  test_support::FakeService service;
  test_support::UseFakeService use(service);
  service.handle("tools_list", servePage);
  app_clock::set(QDateTime(QDate(2026, 6, 29), QTime(10, 0), QTimeZone::utc()));
  auto session = WorkspaceApi::create();
  session->setIdentity("https://shop.test|anne@shop.test");
  Company company;
  company.id = "12";
  company.name = "Boutique";
  BusinessApi api(session, company);
  // A third month already kept on this PC.
  test_support::await(CalendarStore(api).load(QDateTime(QDate(2026, 8, 15), QTime(9, 0), QTimeZone::utc())));
  QNetworkAccessManager manager;
  std::vector<double> loads, floors;
  std::size_t rows = 0, floorRows = 0;
  const double before = peakMiB();
  for (int round = 0; round < rounds; ++round) {
    floors.push_back(bench::timed(floorFetch(service.endpoint(), &manager, &floorRows)));
    CalendarPageState state(api, "tasks", "Planning");
    loads.push_back(bench::timed(state.load()));
    rows = state.rows().size();
  }
  const double l = bench::median(loads), f = bench::median(floors);
  std::printf("week of 29 June 2026 (June and July, August kept): load %.0f ms, %zu rows; floor fetch and parse %.0f ms, "
              "%zu rows; ratio %.2f\n",
              l, rows, f, floorRows, l / f);
  std::printf("peak memory: %.1f MiB before the loads, %.1f MiB after\n", before, peakMiB());
  return 0;
}
