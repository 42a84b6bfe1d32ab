// The company model and the company chooser: reading companies, the search
// folding, the recent company record and the grid.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QToolButton>

#include "app/core/channel.h"
#include "app/data/company.h"
#include "app/shell/company_list_view.h"
#include "app/shell/windows_company_list_view.h"
#include "embedding/messenger.h"
#include "tests/support/await.h"
#include "tests/support/fake_service.h"
#include "tests/support/fake_service_session.h"
#include "tests/support/faulty_store.h"
#include "tests/support/test_images.h"

using namespace std::chrono_literals;

namespace {

// Tests how companies are read from JSON, the chooser's filtering and layout functions, the
// chooser widget with its state, and the logo loader. Functions are called directly on companies
// built by make(), while widget tests build a view, pump the event loop with spin() and find
// children by object name. Where the recent company matters, a FaultyStore is set up before the
// view or state, and its record and counters are read afterwards. The callback given to a view
// plays the opening of a company, and its boolean answer decides whether that company becomes the
// recent one.
Company make(std::string id, std::string name, BusinessType type = BusinessType::Shop) {
  Company c;
  c.id = std::move(id);
  c.name = std::move(name);
  c.type = type;
  return c;
}

// Reduces a result to its ids, so one comparison checks both which companies are kept and their
// order.
std::vector<std::string> ids(const std::vector<Company>& companies) {
  std::vector<std::string> out;
  for (const auto& c : companies) out.push_back(c.id);
  return out;
}

// Lets a plain lambda serve as the opening callback. The bool is taken by value and so lives in
// the coroutine frame, which keeps it valid if the task is awaited later.
QCoro::Task<bool> answer(bool value) { co_return value; }

const std::string kIdentity = "https://app.tavrinoshop.com|caisse@example.com";
// The key is a fixed prefix followed by the identity, so each identity has its own record. It must
// equal the key the state builds, or the tests that preload the store would find nothing.
const std::string kRecentKey = "desktop.recent-company.v1:" + kIdentity;

}  // namespace

TEST(CompanyModel, ReadsCompaniesAndRefusesWrongShapes) {
  Company c = Company::fromJson(Json::parse(
      R"({"id":"12","name":"Éco Santé","type":"clinique","password_required":true,"logo_url":"https://x.test/l.png","extra":1})"));
  EXPECT_EQ(c.id, "12");
  EXPECT_EQ(c.name, "Éco Santé");
  EXPECT_EQ(c.type, BusinessType::Clinic);
  EXPECT_TRUE(c.passwordRequired);
  EXPECT_EQ(c.logo, "https://x.test/l.png");
  // Compares JSON with JSON after a round trip, so a member that toJson() writes and fromJson()
  // loses shows up here.
  EXPECT_EQ(Company::fromJson(c.toJson()).toJson(), c.toJson());

  // The string "true" does not count as a password requirement, and a missing logo_url reads as an
  // empty string instead of being refused.
  Company plain = Company::fromJson(Json::parse(R"({"id":"3","name":"B","type":"borlette","password_required":"true"})"));
  EXPECT_FALSE(plain.passwordRequired);  // only exactly true
  EXPECT_EQ(plain.logo, "");
  EXPECT_FALSE(plain.opensInside());
  EXPECT_EQ(company::businessTypeName(plain.type), "BusinessType.borlette");
  EXPECT_FALSE(Company::fromJson(Json::parse(R"({"id":"3","name":"B","type":"shop","password_required":1})"))
                   .passwordRequired);

  // The sixth row has two faults, a numeric id and the type "Shop". Expecting the type's message
  // fixes that the type is refused before the id, and that types match by exact case.
  struct Case {
    const char* json;
    const char* message;  // null: any failure
  } refused[] = {
      {R"({"id":7,"name":"A","type":"shop"})", nullptr},
      {R"({"name":"A","type":"shop"})", nullptr},
      {R"({"id":"7","name":null,"type":"shop"})", nullptr},
      {R"({"id":"7","name":"A","type":"pharmacie"})", "Type d’entreprise non pris en charge"},
      {R"({"id":"7","name":"A"})", "Type d’entreprise non pris en charge"},
      {R"({"id":7,"name":"A","type":"Shop"})", "Type d’entreprise non pris en charge"},
      {R"({"id":"7","name":"A","type":"shop","logo_url":42})", nullptr},
      {R"({"id":"7","name":"A","type":"shop","logo_url":{"src":"x"}})", nullptr},
  };
  for (const Case& c : refused) {
    try {
      Company::fromJson(Json::parse(c.json));
      // Reached only if fromJson() returned normally. The failure is recorded and the loop goes on
      // to the next row.
      ADD_FAILURE() << "accepted " << c.json;
    } catch (const std::exception& e) {
      // Rows without a message fix that the input is refused, not how the refusal is worded.
      if (c.message) {
        EXPECT_STREQ(e.what(), c.message) << c.json;
      }
    }
  }
}

TEST(CompanyList, SearchFoldsCaseAndAccentsOnBothSides) {
  std::vector<Company> companies = {make("1", "Éco Santé", BusinessType::Clinic), make("2", "Saint-Gérard"),
                                    make("3", "Boutique Centrale")};
  using company_list_view::visibleCompanies;
  // The first query lacks the accents of the name, the second also differs in case, and the third
  // has its own accent and outer spaces. Folding must therefore apply to query and name alike, and
  // the query must be trimmed.
  EXPECT_EQ(ids(visibleCompanies(companies, "Toutes", "eco sante", "")), std::vector<std::string>{"1"});
  EXPECT_EQ(ids(visibleCompanies(companies, "Toutes", "GERARD", "")), std::vector<std::string>{"2"});
  EXPECT_EQ(ids(visibleCompanies(companies, "Toutes", "  ÉCO ", "")), std::vector<std::string>{"1"});
  // With an empty query the kind alone decides; a kind that no company has gives an empty list.
  EXPECT_EQ(ids(visibleCompanies(companies, "Clinique", "", "")), std::vector<std::string>{"1"});
  EXPECT_TRUE(visibleCompanies(companies, "Borlette", "", "").empty());
  EXPECT_EQ(company_list_view::normalize("Ça Où Île Ünë"), "ca ou ile une");
}

TEST(CompanyList, RecentCompanyComesFirstOnlyWhileVisible) {
  std::vector<Company> companies = {make("z", "Zèbre Market"), make("a", "Alpha", BusinessType::Clinic),
                                    make("m", "Marché")};
  using company_list_view::visibleCompanies;
  // The input order is z, a, m. The recent company moves to the front and the others follow by
  // name, Alpha before Marché.
  EXPECT_EQ(ids(visibleCompanies(companies, "Toutes", "", "z")), (std::vector<std::string>{"z", "a", "m"}));
  EXPECT_EQ(ids(visibleCompanies(companies, "Toutes", "", "")), (std::vector<std::string>{"a", "m", "z"}));
  // The recent company is a clinic, so the Shop filter removes it; being recent does not bring it
  // back.
  EXPECT_EQ(ids(visibleCompanies(companies, "Shop", "", "a")), (std::vector<std::string>{"m", "z"}));
}

TEST(CompanyList, GridColumnsChangeAtTheirWidths) {
  // The widths sit on both sides of each limit: 1179 and 1180 for the third column, 759 and 760
  // for the second.
  struct Case {
    int width, columns;
  } cases[] = {{1180, 3}, {1179, 2}, {760, 2}, {759, 1}, {320, 1}, {1600, 3}};
  for (auto c : cases) EXPECT_EQ(company_list_view::columnsFor(c.width), c.columns) << c.width;
  // 32 is taken off before the width is shared: 1180 - 32 = 1148, and the integer division by 3
  // gives 382.
  EXPECT_EQ(company_list_view::cardWidth(1180, 3), (1180 - 32) / 3);

  // Declared before the view so that it outlives it, as locals are destroyed in reverse order.
  test_support::FaultyStore store;
  std::vector<Company> companies;
  for (int i = 0; i < 5; ++i) companies.push_back(make(std::to_string(i), "Entreprise " + std::to_string(i)));
  WindowsCompanyListView view(companies, "", [](Company) { return answer(false); }, {});
  for (int width : {1400, 1100, 700, 420}) {
    view.resize(width, 900);
    view.show();
    test_support::spin(20ms);
    // A grid without a width has not been laid out yet, and its column count would prove nothing.
    ASSERT_GT(view.gridWidth(), 0);
    // The expected count comes from the grid's own width, not the window's, so the check holds
    // whatever space lies between the two.
    EXPECT_EQ(view.columns(), company_list_view::columnsFor(view.gridWidth())) << width;
  }
}

// The kind chips stay on one line when there is room and wrap in a narrow
// window, without overlapping what follows them.
TEST(CompanyList, KindChipsWrapInANarrowWindow) {
  test_support::FaultyStore store;
  WindowsCompanyListView view({make("1", "Alpha")}, "", [](Company) { return answer(false); }, {});
  // Looks the chips up again on each call, in typeFilters() order, so back() is the last chip in
  // that order.
  auto chips = [&view] {
    QList<QToolButton*> out;
    for (const QString& label : company_list_view::typeFilters())
      out << view.findChild<QToolButton*>("company-filter-" + label);
    return out;
  };
  // Chips on one line share the same y in the view's coordinates, so the number of distinct values
  // is the number of lines.
  auto lines = [&] {
    QSet<int> ys;
    for (QToolButton* chip : chips()) ys.insert(chip->mapTo(&view, QPoint(0, 0)).y());
    return ys.size();
  };
  view.resize(1200, 800);
  view.show();
  test_support::spin(20ms);
  EXPECT_EQ(lines(), 1);
  view.resize(300, 800);
  test_support::spin(20ms);
  EXPECT_GT(lines(), 1);
  QToolButton* last = chips().back();
  // The last chip lies on the lowest line, so its bottom edge stands for the whole group. It may
  // touch the body but not go below its top.
  const int chipsBottom = last->mapTo(&view, QPoint(0, last->height())).y();
  auto* body = view.findChild<QWidget*>("company-body");
  EXPECT_LE(chipsBottom, body->mapTo(&view, QPoint(0, 0)).y());
  for (QToolButton* chip : chips()) EXPECT_LE(chip->mapTo(&view, QPoint(chip->width(), 0)).x(), view.width());
}

TEST(CompanyList, ShowsTheStoredRecentCompanyFirstAndMarked) {
  test_support::FaultyStore store;
  // Stored before the view exists, because the view reads the record by itself; the spin below
  // lets that read finish.
  store.put(kRecentKey, "z");
  std::vector<Company> companies = {make("a", "Alpha"), make("z", "Zèbre")};
  WindowsCompanyListView view(companies, kIdentity, [](Company) { return answer(false); }, {});
  test_support::spin(10ms);
  EXPECT_EQ(view.state()->recentId(), "z");
  EXPECT_EQ(ids(view.state()->visible()), (std::vector<std::string>{"z", "a"}));
  auto* recent = view.findChild<QWidget*>("company-card-z");
  auto* other = view.findChild<QWidget*>("company-card-a");
  ASSERT_TRUE(recent && other);
  EXPECT_TRUE(recent->property("recent").toBool());
  EXPECT_FALSE(other->property("recent").toBool());
  auto texts = [](QWidget* w) {
    QStringList out;
    for (auto* l : w->findChildren<QLabel*>()) out << l->text();
    return out;
  };
  EXPECT_TRUE(texts(recent).contains("Dernière entreprise ouverte"));
  EXPECT_FALSE(texts(other).contains("Dernière entreprise ouverte"));
}

TEST(CompanyList, CountPillCountsAllCompaniesAndEmptyStatesDiffer) {
  test_support::FaultyStore store;
  auto count = [](WindowsCompanyListView& v) { return v.findChild<QLabel*>("company-count")->text(); };
  auto open = [](Company) { return answer(false); };

  WindowsCompanyListView one({make("1", "Seule")}, "", open, {});
  EXPECT_EQ(count(one), "1 entreprise");

  WindowsCompanyListView none({}, "", open, {});
  EXPECT_EQ(count(none), "0 entreprises");
  EXPECT_EQ(none.findChild<QLabel*>("company-empty-text")->text(), "Aucune entreprise Shop ou Clinique disponible.");
  // Without any company there is no filter to undo, so no reset button is offered. The filtered
  // case below has its own text and the button.
  EXPECT_EQ(none.findChild<QToolButton*>("company-reset"), nullptr);

  WindowsCompanyListView three({make("1", "Un"), make("2", "Deux", BusinessType::Clinic), make("3", "Trois")}, "",
                               open, {});
  // No company is of this kind and no name contains "zzz", so the grid is empty, yet the pill
  // still counts the whole list.
  three.findChild<QToolButton*>("company-filter-Borlette")->click();
  three.findChild<QLineEdit*>("company-search")->setText("zzz");
  test_support::spin(5ms);
  EXPECT_EQ(count(three), "3 entreprises");
  EXPECT_EQ(three.findChild<QLabel*>("company-empty-text")->text(),
            "Aucune entreprise ne correspond à votre recherche.");
  auto* reset = three.findChild<QToolButton*>("company-reset");
  ASSERT_NE(reset, nullptr);
  // One click must undo both the kind and the search, in the state and in the widgets that show
  // them.
  reset->click();
  test_support::spin(5ms);
  EXPECT_EQ(three.state()->typeFilter(), "Toutes");
  EXPECT_EQ(three.findChild<QLineEdit*>("company-search")->text(), "");
  EXPECT_EQ(three.state()->visible().size(), 3u);
  EXPECT_TRUE(three.findChild<QToolButton*>("company-filter-Toutes")->isChecked());
}

TEST(CompanyList, RemembersOnlyACompanyThatOpened) {
  test_support::FaultyStore store;
  std::vector<std::string> asked;
  // Captured by reference, so changing it between two selections changes the callback's answer.
  bool opens = false;
  WindowsCompanyListViewState state({make("a", "Alpha"), make("b", "Beta")}, kIdentity, [&](Company c) {
    asked.push_back(c.id);
    return answer(opens);
  });
  test_support::await(state.select(make("b", "Beta")));
  // The opening was refused, so nothing may be stored and the recent id stays empty.
  EXPECT_EQ(store.writes, 0);
  EXPECT_EQ(state.recentId(), "");
  opens = true;
  test_support::await(state.select(make("b", "Beta")));
  EXPECT_EQ(store.text(kRecentKey), "b");
  EXPECT_EQ(state.recentId(), "b");
  // The callback runs once for each selection, the refused one included.
  EXPECT_EQ(asked, (std::vector<std::string>{"b", "b"}));
}

TEST(CompanyList, RecentRecordSurvivesTheListAndToleratesStoreFailures) {
  test_support::FaultyStore store;
  // The list goes away while the company opens: the record is still written.
  {
    // Declared first so the lambda can capture it by reference and see the pointer assigned once
    // new has returned.
    WindowsCompanyListViewState* doomed = nullptr;
    doomed = new WindowsCompanyListViewState({make("a", "Alpha")}, kIdentity, [&doomed](Company) -> QCoro::Task<bool> {
      delete doomed;  // the flow shows the workspace and drops the list
      doomed = nullptr;
      co_return true;
    });
    test_support::await(doomed->select(make("a", "Alpha")));
    EXPECT_EQ(store.text(kRecentKey), "a");
  }

  store.failEverything();
  WindowsCompanyListViewState failing({make("a", "Alpha")}, kIdentity, [](Company) { return answer(true); });
  EXPECT_NO_THROW(test_support::await(failing.loadRecent()));
  EXPECT_NO_THROW(test_support::await(failing.select(make("a", "Alpha"))));
  // The recent id is updated in memory even though the write failed.
  EXPECT_EQ(failing.recentId(), "a");

  // No store at all (no handler on the channel): ignored as well.
  channel::setMessenger(nullptr);
  WindowsCompanyListViewState bare({make("a", "Alpha")}, kIdentity, [](Company) { return answer(true); });
  EXPECT_NO_THROW(test_support::await(bare.loadRecent()));
  EXPECT_NO_THROW(test_support::await(bare.select(make("a", "Alpha"))));
}

TEST(CompanyList, EmptyIdentityNeitherReadsNorWrites) {
  test_support::FaultyStore store;
  WindowsCompanyListView view({make("a", "Alpha")}, "", [](Company) { return answer(true); }, {});
  test_support::await(view.state()->select(make("a", "Alpha")));
  // Counted over the view's construction as well as the selection, so the initial load is covered
  // too.
  EXPECT_EQ(store.reads, 0);
  EXPECT_EQ(store.writes, 0);
  // The choice still counts as recent in memory; only the stored record depends on an identity.
  EXPECT_EQ(view.state()->recentId(), "a");
}

TEST(CompanyList, RefreshKeepsSearchFilterAndRecent) {
  test_support::FaultyStore store;
  store.put(kRecentKey, "b");
  int refreshed = 0;
  WindowsCompanyListView view({make("a", "Alpha"), make("b", "Beta")}, kIdentity,
                              [](Company) { return answer(false); }, [&]() { ++refreshed; });
  test_support::spin(5ms);
  view.findChild<QToolButton*>("company-refresh")->click();
  // Checked without pumping the event loop, because click() runs the callback before it returns.
  EXPECT_EQ(refreshed, 1);
  // All three names contain an "a", so the search stays active but hides nothing, and the added
  // company can appear.
  view.findChild<QLineEdit*>("company-search")->setText("a");
  view.setCompanies({make("a", "Alpha"), make("b", "Beta"), make("c", "Gamma")});
  EXPECT_EQ(view.state()->query(), "a");
  EXPECT_EQ(view.state()->recentId(), "b");
  // The recent company b still leads, followed by a and c in name order.
  EXPECT_EQ(ids(view.state()->visible()), (std::vector<std::string>{"b", "a", "c"}));
}

TEST(CompanyLogo, DownloadsOnlySecureAddresses) {
  EXPECT_TRUE(CompanyLogo::downloadable("https://cdn.example.com/logo.png"));
  // The addresses fail for different reasons: no scheme, a scheme other than https, or https
  // without a host, as in the one with three slashes.
  for (const char* address : {"", "http://cdn.example.com/logo.png", "ftp://x/y", "https:///nohost.png",
                              "logo.png", "HTTPS//x", "javascript:alert(1)"}) {
    EXPECT_FALSE(CompanyLogo::downloadable(address)) << address;
  }
  Company c = make("1", "éco");
  c.logo = "http://cdn.example.com/logo.png";
  CompanyLogo logo(c);
  // With a refused address the loader never starts, so it is not loading right after construction.
  EXPECT_FALSE(logo.loading());
  // The initial is a whole character, not a byte: é takes two bytes in UTF-8. An empty name gives
  // a question mark.
  EXPECT_EQ(CompanyLogo::initial("éco"), "É");
  EXPECT_EQ(CompanyLogo::initial(""), "?");
}

// The logo comes from beside the service, so it trusts the service's extra CA
// (TAVRINO_EXTRA_CA) like the service client does.
TEST(CompanyLogo, TrustsTheServiceExtraCa) {
  test_support::FakeService service;
  const QByteArray bytes = test_support::pngBytes();
  service.setFallback([bytes](const test_support::RecordedRequest&) {
    return test_support::FakeReply::raw(200, bytes, "image/png");
  });
  // Must be in place before the logo starts its request. Declared after the service, it is also
  // destroyed before it.
  test_support::UseFakeService use(service);
  Company c = make("1", "Logo");
  c.logo = service.url("/logo.png").toString().toStdString();
  CompanyLogo logo(c);
  EXPECT_TRUE(logo.loading());
  test_support::until([&] { return !logo.loading(); });
  // The end of loading does not tell how the download went; only the image shows that the
  // connection was accepted.
  EXPECT_TRUE(logo.hasImage());
}
