#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>

#include "app/core/local_store.h"
#include "app/data/catalog_cache.h"
#include "app/data/diagnostics.h"
#include "host/windows_local_store.h"
#include "tests/data/cache_test_fixture.h"
#include "tests/support/await.h"

namespace {

TEST(CatalogSearchKey, FoldsCaseAccentsAndBlanks) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  Éléphant  ", "elephant"},
      {"Œuvre", "oeuvre"},
      {"\u00c6ther", "aether"},
      {"e\u0301", "e"},                      // decomposed accent
      {"Ça Ôte L'Ÿ", "ca ote l'y"},
      {"àâäáãå çéèêë îïíì ôöóòõ ùûüú", "aaaaaa ceeee iiii ooooo uuuu"},
      {"ñ", "ñ"},                             // not in the folded set
      {"\tCafé au lait\n", "cafe au lait"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(catalog_cache::searchKey(text), expected) << text;
}

// The search form as first written, one whole-text pass per folded letter:
// the one-pass fold must give the same text for every input.
std::string referenceKey(const std::string& text) {
  QString s = QString::fromStdString(text).toLower().trimmed();
  static const std::pair<const char16_t*, const char16_t*> folds[] = {
      {u"à", u"a"}, {u"â", u"a"}, {u"ä", u"a"}, {u"á", u"a"}, {u"ã", u"a"}, {u"å", u"a"}, {u"ç", u"c"},
      {u"é", u"e"}, {u"è", u"e"}, {u"ê", u"e"}, {u"ë", u"e"}, {u"î", u"i"}, {u"ï", u"i"}, {u"í", u"i"},
      {u"ì", u"i"}, {u"ô", u"o"}, {u"ö", u"o"}, {u"ó", u"o"}, {u"ò", u"o"}, {u"õ", u"o"}, {u"ù", u"u"},
      {u"û", u"u"}, {u"ü", u"u"}, {u"ú", u"u"}, {u"ÿ", u"y"}, {u"œ", u"oe"}, {u"æ", u"ae"},
  };
  for (const auto& [from, to] : folds) s.replace(QString::fromUtf16(from), QString::fromUtf16(to));
  QString out;
  for (QChar c : s)
    if (c.unicode() < 0x0300 || c.unicode() > 0x036F) out.append(c);
  return out.toStdString();
}

std::vector<std::string> referenceWords(const std::string& text) {
  static const QRegularExpression blanks(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
  std::vector<std::string> words;
  for (const QString& word : QString::fromStdString(referenceKey(text)).split(blanks, Qt::SkipEmptyParts))
    words.push_back(word.toStdString());
  return words;
}

TEST(CatalogSearchKey, OnePassFoldAgreesWithTheWholeTextForm) {
  std::vector<std::string> texts = {
      "\xC4\xB0stanbul",                       // İ lowers to i and a combining dot
      "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3",   // a final capital sigma
      " \xCC\x81x ", "\xCC\x81 ",              // a mark after a blank that trimming removes
      "\xEF\xBB\xBF" "abc",                   // a byte order mark first
      "\xF0\x9D\x90\x80 \xF0\x90\x90\x80",     // beyond 16 bits (𝐀, 𐐀 with a lower case)
      "caf\xC3", "\xC3\x28x", "\xE0\x80\xAFx",  // not well-formed UTF-8
      "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\xFF" "b", std::string("a\0B", 3),
  };
  for (char32_t c = 1; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string one = QString::fromUcs4(&c, 1).toStdString();
    texts.push_back(one);
    texts.push_back("A" + one + "b " + one);
  }
  for (const std::string& text : texts) {
    const std::string hex = QByteArray::fromStdString(text).toHex().toStdString();
    ASSERT_EQ(catalog_cache::searchKey(text), referenceKey(text)) << hex;
    ASSERT_EQ(catalog_cache::searchWords(text), referenceWords(text)) << hex;
  }
}

TEST(CatalogSearch, KeptFoldedTextsFindTheSameProducts) {
  const Json products = Json::parse(R"([
    {"id": 1, "name": "Riz parfumé", "code": "RZ-10", "category": "Épicerie"},
    {"id": 2, "name": "Huile", "code": 40112, "category": "Épicerie fine"},
    "not a product",
    {"id": 4, "name": "Pâtes\nfraîches", "code": "PT", "category": "Frais"},
    {"id": 5, "name": "Crème", "code": "CR", "category": "Frais"}
  ])");
  const catalog_cache::CatalogSearch search(products);
  EXPECT_EQ(search.size(), 5u);
  const struct {
    std::string text;
    std::vector<std::size_t> expected;
  } cases[] = {
      {"", {0, 1, 2, 3, 4}},
      {"épicerie", {0, 1}},
      {"frais", {3, 4}},
      {"fraiches pates", {3}},
      {"pt frais", {3}},
      {"e", {0, 1, 3, 4}},
      {"r", {0, 1, 3, 4}},
      {"l", {1}},
      {"ais", {3, 4}},
      {"cr frais", {4}},
      {"10 riz", {0}},
      {"fine riz", {}},    // one word in each of two products
      {"frais\ncr", {4}},  // a line break splits words
      {"xyz", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(search.find(c.text), c.expected) << c.text;
  EXPECT_TRUE(catalog_cache::CatalogSearch(Json::object()).find("").empty());
}

Json catalogue() {
  return Json::parse(R"([
    {"id": 1, "name": "Riz parfumé", "code": "RZ-10", "category": "Épicerie"},
    {"id": 2, "name": "Huile", "code": 40112, "category": "Épicerie fine"},
    {"id": 3, "name": "Savon", "category": null},
    {"id": 4, "name": "Riz long", "code": "RZ-20", "category": "Vrac"}
  ])");
}

std::vector<int> ids(const Json& products) {
  std::vector<int> out;
  for (const Json& p : products) out.push_back(p["id"].get<int>());
  return out;
}

TEST(CatalogSearch, ValuesReadAsTheirJsonText) {
  for (const Json& value : {Json(0), Json(-12), Json(40112), Json(std::numeric_limits<std::int64_t>::min()),
                            Json(std::numeric_limits<std::uint64_t>::max()), Json(2.0), Json(true), Json::array({1})})
    EXPECT_EQ(catalog_cache::textOf(value), value.dump()) << value.dump();
  EXPECT_EQ(catalog_cache::textOf(Json("Riz")), "Riz");
  EXPECT_EQ(catalog_cache::textOf(Json()), "");
}

TEST(CatalogSearch, MatchesEveryWordOverNameCodeAndCategory) {
  const struct {
    std::string text;
    std::vector<int> expected;
  } cases[] = {
      {"", {1, 2, 3, 4}},
      {"   ", {1, 2, 3, 4}},
      {"riz", {1, 4}},
      {"RIZ epicerie", {1}},         // name holds one word, category the other
      {"épicerie  riz", {1}},        // order of words does not matter
      {"4011", {2}},                  // numeric code found by its digits
      {"rz-2", {4}},
      {"savon null", {}},             // a null category is empty, not "null"
      {"riz vrac long", {4}},
      {"fine huile epic", {2}},
      {"xyz", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(catalog_cache::searchCatalog(catalogue(), c.text)), c.expected) << c.text;
}

}  // namespace

// ---------------------------------------------------------------------------
// The record and the image warm-up, through the gateway and the fake service.

namespace {

using namespace std::chrono_literals;
using test_support::await;
using test_support::FakeReply;

class CatalogRecord : public cache_test::GatewayTest {
 protected:
  static Json products(int count) {
    Json list = Json::array();
    for (int i = 1; i <= count; ++i) list.push_back({{"id", i}, {"revision", "r" + std::to_string(i)}, {"name", "P"}});
    return list;
  }
  void waitForWarmUp() { waitForWarmUp(CatalogCache::key(api)); }
  // Counts the image requests of the warm-up where the workers make them.
  static void countImageRequests(int* calls) {
    auto images = business_api::handoffs().productImages;
    business_api::handoffs().productImages = [calls, images](std::string identity, std::string companyId,
                                                              business_api::Send send, bool offline, Json productId,
                                                              Json revision) {
      ++*calls;
      return images(std::move(identity), std::move(companyId), std::move(send), offline, std::move(productId),
                    std::move(revision));
    };
  }
  void waitForWarmUp(const std::string& key) {
    test_support::until([&] { return !CatalogCache::imageSyncs().count(key); });
    ASSERT_FALSE(CatalogCache::imageSyncs().count(key));
  }
};

// The stored text made in place is the text of a copy with "version" 1 set,
// whatever the record holds (a version of its own, text to replace, no list).
TEST(CatalogRecordText, PreparedInPlaceAsACopyWouldBeDumped) {
  const Json records[] = {
      Json{{"products", Json::array({{{"id", 1}, {"revision", 2}, {"name", "Riz"}}, {{"id", "b"}}, 3})},
           {"settings", {{"rate", 2.0}, {"currency", "HTG"}}},
           {"saved_at", "2026-12-19 09:30"}},
      Json{{"version", 7}, {"products", Json::array()}, {"note", "caf\xc3"}},
      Json::object(),
      Json::array({1, 2}),
  };
  for (const Json& record : records) {
    Json copy = record.is_object() ? record : Json::object();
    copy["version"] = 1;
    const CatalogCache::Prepared prepared = CatalogCache::prepare(record);
    EXPECT_EQ(prepared.text, copy.dump(-1, ' ', false, Json::error_handler_t::replace)) << record.dump();
  }
  EXPECT_EQ(CatalogCache::prepare(records[0]).products,
            Json::array({{{"id", 1}, {"revision", 2}}, {{"id", "b"}}, Json::object()}));
}

// A record made with the kept texts of the products that did not change is
// the text of a whole dump, whatever changed since the last record of the key.
TEST(CatalogRecordText, KeptProductTextsGiveTheTextOfAWholeDump) {
  const auto item = [](int id, int revision) {
    return Json{{"id", id}, {"name", "Riz " + std::to_string(id)}, {"revision", revision}, {"quantity", 5},
                {"price", 25.5}, {"units", Json::array({{{"id", id * 10}, {"factor", 1}}})}};
  };
  Json base = Json::array();
  for (int id = 1; id <= 6; ++id) base.push_back(item(id, 1));
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
  };
  const Case cases[] = {
      {"unchanged", [](Json&) {}},
      {"a new revision", [&](Json& l) { l[1] = item(2, 2); }},
      {"a change under the same revision", [](Json& l) { l[2]["quantity"] = 4; }},
      {"a deeper change", [](Json& l) { l[2]["units"][0]["factor"] = 12; }},
      {"an integer become a real", [](Json& l) { l[3]["quantity"] = 5.0; }},
      {"a member unsigned", [](Json& l) { l[3]["quantity"] = 5u; }},
      {"a text become a number", [](Json& l) { l[0]["name"] = 1; }},
      {"members in another order",
       [](Json& l) {
         Json moved = Json::object();
         moved["name"] = l[4]["name"];
         for (auto it = l[4].begin(); it != l[4].end(); ++it) moved[it.key()] = it.value();
         l[4] = moved;
       }},
      {"a member added", [](Json& l) { l[4]["code"] = "R5"; }},
      {"a member removed", [](Json& l) { l[4].erase("price"); }},
      {"added", [&](Json& l) { l.push_back(item(7, 1)); }},
      {"removed", [](Json& l) { l.erase(l.begin() + 2); }},
      {"reordered", [](Json& l) { std::swap(l[0], l[5]); }},
      {"the same id twice", [](Json& l) { l[5] = l[0]; l[5]["quantity"] = 1; }},
      {"text to escape or replace", [](Json& l) { l[1]["name"] = "a\"b\n\t\\caf\xc3"; }},
      {"no id and not an object", [](Json& l) { l[0].erase("id"); l.push_back("x"); l.push_back(nullptr); }},
      {"emptied", [](Json& l) { l = Json::array(); }},
  };
  const auto record = [](const Json& products) {
    return Json{{"products", products}, {"settings", {{"currency", "HTG"}}}, {"saved_at", "2026-12-19 09:30"}};
  };
  const std::string key = "kept-texts|1";
  for (const Case& c : cases) {
    Json changed = base;
    c.change(changed);
    // The first of each pair keeps the texts, the second uses them.
    CatalogCache::prepare(record(base), key);
    const std::string whole = CatalogCache::prepare(record(changed)).text;
    EXPECT_EQ(CatalogCache::prepare(record(changed), key).text, whole) << c.what;
    // And once more, from the texts of the changed list itself.
    EXPECT_EQ(CatalogCache::prepare(record(changed), key).text, whole) << c.what;
    EXPECT_EQ(CatalogCache::prepare(record(base), key).text, CatalogCache::prepare(record(base)).text) << c.what;
  }
}

TEST_F(CatalogRecord, WriteSetsVersionOneAndReadChecksTheShape) {
  EXPECT_EQ(CatalogCache::key(api), std::string(identity) + "|12");
  Json record = {{"version", 3}, {"products", Json::array()}, {"settings", {{"currency", "HTG"}}}};
  await(CatalogCache::write(api, record));
  const auto text = await(local_store::read(CatalogCache::key(api)));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({"version":1,"products":[],"settings":{"currency":"HTG"}})");
  record["version"] = 1;
  EXPECT_EQ(await(CatalogCache::read(api)), record);

  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {R"({"version":1,"products":[]})", true},
      {R"({"version":2,"products":[]})", false},
      {R"({"version":1})", false},
      {R"({"version":1,"products":{}})", false},
  };
  for (const auto& c : cases) {
    await(local_store::write(CatalogCache::key(api), c.text));
    EXPECT_EQ(await(CatalogCache::read(api)).has_value(), c.valid) << c.text;
  }
  for (const char* text : {"not json", "[1]"}) {
    await(local_store::write(CatalogCache::key(api), text));
    EXPECT_THROW(await(CatalogCache::read(api)), FormatError) << text;
  }
  await(CatalogCache::clear(api));
  EXPECT_FALSE(await(CatalogCache::read(api)));
}

// Equal, and of the same JSON type at every level (5 and 5u compare equal).
::testing::AssertionResult sameValue(const Json& a, const Json& b, const std::string& at = "") {
  if (a.type() != b.type() || a.size() != b.size())
    return ::testing::AssertionFailure() << "at " << at << ": " << a.dump() << " / " << b.dump();
  if (a.is_object()) {
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
      if (i.key() != j.key()) return ::testing::AssertionFailure() << "at " << at << ": " << i.key() << " / " << j.key();
      if (auto r = sameValue(i.value(), j.value(), at + "/" + i.key()); !r) return r;
    }
  } else if (a.is_array()) {
    for (std::size_t k = 0; k < a.size(); ++k)
      if (auto r = sameValue(a[k], b[k], at + "/" + std::to_string(k)); !r) return r;
  } else if (a != b && !(a.is_number_float() && std::isnan(a.get<double>()))) {
    return ::testing::AssertionFailure() << "at " << at << ": " << a.dump() << " / " << b.dump();
  }
  return ::testing::AssertionSuccess();
}

// What a reader that keeps nothing gets: the stored text decoded now, or the
// error's text.
struct Outcome {
  std::optional<Json> record;
  std::string error;
};
template <typename Read>
Outcome outcomeOf(Read read) {
  try {
    return Outcome{read(), {}};
  } catch (const FormatError& error) {
    return Outcome{std::nullopt, error.what()};
  }
}

QCoro::Task<Json> noImages(std::string, std::string, business_api::Send, bool, Json, Json) { co_return Json::object(); }

// The kept decoded record gives exactly what a decode of the stored text
// gives, whoever wrote that text and however.
TEST_F(CatalogRecord, KeptCopyGivesWhatADecodeOfTheStoredTextGives) {
  business_api::handoffs().productImages = noImages;  // each write warms up two thousand images
  const std::string key = CatalogCache::key(api);
  // Large enough that the decode, the hash and the copy run on a worker thread.
  Json products = Json::array();
  for (int id = 1; id <= 2000; ++id) {
    products.push_back({{"id", id}, {"name", "Produit \u00e9 " + std::to_string(id + 10000)}, {"quantity", 4.5},
                        {"revision", "r1"}, {"tracked", true}, {"units", Json::array({{{"id", -id}, {"factor", 1}}})}});
  }
  const Json record = {{"version", 3}, {"products", products}, {"settings", {{"rate", 2.5}, {"n", -3}, {"e", Json::object()}}},
                       {"saved_at", "2026-12-19 09:30"}};
  const auto stored = [&] { return *await(local_store::read(key)); };
  // Another program's write: a second handle on the same store files.
  const auto writtenElsewhere = [&](const std::string& text) {
    WindowsLocalStore other(messenger.dataFolder());
    ASSERT_TRUE(other.Write("catalog", key, text).ok);
  };
  const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Step {
    const char* what;
    std::function<void()> act;
  };
  const Step steps[] = {
      {"a write", [&] { await(CatalogCache::write(api, record)); }},
      {"nothing more", [] {}},
      {"a text of the same size written elsewhere",
       [&] { writtenElsewhere(replaced(stored(), "Produit \u00e9 10017", "Produit \u00e9 10071")); }},
      {"the same text written again elsewhere", [&] { writtenElsewhere(stored()); }},
      {"a write whose dump does not give it back",
       [&] {
         Json odd = record;
         odd["products"][3]["name"] = "caf\xc3";
         odd["products"][4]["quantity"] = std::nan("");
         await(CatalogCache::write(api, odd));
       }},
      {"a prepared write", [&] { await(CatalogCache::write(api, CatalogCache::prepare(record, key))); }},
      {"a write again", [&] { await(CatalogCache::write(api, record)); }},
      {"a text of the store written directly", [&] { await(local_store::write(key, R"({"version":1,"products":[{"id":1}]})")); }},
      {"an unreadable text", [&] { writtenElsewhere("not json"); }},
      {"a write after it", [&] { await(CatalogCache::write(api, record)); }},
      {"another version", [&] { writtenElsewhere(replaced(stored(), "\"version\":1", "\"version\":2")); }},
      {"a clear", [&] { await(CatalogCache::clear(api)); }},
  };
  for (const Step& step : steps) {
    step.act();
    const Outcome fresh = outcomeOf([&] {
      std::optional<std::string> text = await(local_store::read(key));
      return text ? catalog_cache::checkedRecord(Json::parse(*text, nullptr, false)) : std::nullopt;
    });
    const Outcome read = outcomeOf([&] { return await(CatalogCache::read(api)); });
    const Outcome shared = outcomeOf([&]() -> std::optional<Json> {
      std::shared_ptr<const Json> kept = await(CatalogCache::readShared(api));
      return kept ? std::optional<Json>(*kept) : std::nullopt;
    });
    for (const Outcome* got : {&read, &shared}) {
      EXPECT_EQ(got->error, fresh.error) << step.what;
      ASSERT_EQ(got->record.has_value(), fresh.record.has_value()) << step.what;
      if (fresh.record) {
        EXPECT_TRUE(sameValue(*got->record, *fresh.record)) << step.what;
      }
    }
  }
  EXPECT_EQ(outcomeOf([] { return catalog_cache::checkedRecord(Json::parse("not json", nullptr, false)); }).error,
            "Catalogue local illisible.");

  // Kept: two reads share one record, and the reader's own copy is apart from it.
  await(CatalogCache::write(api, record));
  const std::shared_ptr<const Json> first = await(CatalogCache::readShared(api));
  ASSERT_TRUE(first);
  EXPECT_EQ(await(CatalogCache::readShared(api)).get(), first.get());
  std::optional<Json> own = await(CatalogCache::read(api));
  (*own)["products"][0]["name"] = "changé";
  EXPECT_EQ((*await(CatalogCache::readShared(api)))["products"][0], (*first)["products"][0]);

  // Signed out nothing is read, kept or not; signed in again the kept record serves.
  session->setIdentity("");
  EXPECT_FALSE(await(CatalogCache::read(api)));
  EXPECT_FALSE(await(CatalogCache::readShared(api)));
  session->setIdentity(identity);
  EXPECT_EQ(await(CatalogCache::readShared(api)).get(), first.get());
  waitForWarmUp();
}

// The kept fold finds what a fresh one finds, and a new write of the record
// (even of the same minute, count and service revision) is folded anew.
TEST_F(CatalogRecord, KeptSearchFollowsTheStoredRecord) {
  const Json first = {{"products", catalogue()}, {"settings", {{"catalog_revision", "7"}}}, {"saved_at", "2026-12-19 09:30"}};
  await(CatalogCache::write(api, first));
  const std::optional<Json> stored = await(CatalogCache::read(api));
  ASSERT_TRUE(stored);
  const std::string revision = CatalogCache::revision(api, *stored);
  for (const char* text : {"", "riz", "RIZ epicerie", "4011", "savon null", "xyz", "riz", ""})
    EXPECT_EQ(catalog_cache::searchCatalog((*stored)["products"], text, revision),
              catalog_cache::searchCatalog((*stored)["products"], text))
        << text;

  Json renamed = first;
  renamed["products"][2]["name"] = "Riz rond";
  await(CatalogCache::write(api, renamed));
  const std::optional<Json> again = await(CatalogCache::read(api));
  ASSERT_TRUE(again);
  const std::string newer = CatalogCache::revision(api, *again);
  EXPECT_NE(newer, revision);
  EXPECT_EQ(ids(catalog_cache::searchCatalog((*again)["products"], "riz", newer)), (std::vector<int>{1, 3, 4}));

  // A list of another length under a kept revision is folded again, not read
  // past its end; another company's record has a revision of its own.
  Json shorter = (*again)["products"];
  shorter.erase(0);
  EXPECT_EQ(ids(catalog_cache::searchCatalog(shorter, "riz", newer)), (std::vector<int>{3, 4}));
  Company other = api.company();
  other.id = "13";
  EXPECT_NE(CatalogCache::revision(BusinessApi(session, other), *again), newer);
  waitForWarmUp();
}

TEST_F(CatalogRecord, NothingIsReadOrStoredWhileSignedOut) {
  const std::string key = CatalogCache::key(api);
  await(local_store::write(key, R"({"version":1,"products":[]})"));
  session->setIdentity("");
  EXPECT_FALSE(await(CatalogCache::read(api)));
  await(CatalogCache::write(api, Json{{"products", products(2)}}));
  await(CatalogCache::clear(api));
  EXPECT_EQ(*await(local_store::read(key)), R"({"version":1,"products":[]})");
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(CatalogRecord, WarmUpAsksEveryProductOnceAndSecondWriteStartsNoRun) {
  service.reply("sale_product_images", FakeReply::json(Json{{"images", Json::array()}}).after(30ms));
  await(CatalogCache::write(api, Json{{"products", products(7)}}));
  EXPECT_TRUE(CatalogCache::imageSyncs().count(CatalogCache::key(api)));
  await(CatalogCache::write(api, Json{{"products", products(9)}}));  // during the run
  waitForWarmUp();
  const auto requests = service.requestsFor("sale_product_images");
  ASSERT_EQ(requests.size(), 7u);
  std::set<int> asked;
  for (const auto& r : requests) {
    asked.insert(r.json()["product_id"].get<int>());
    EXPECT_EQ(r.json()["revision"], "r" + std::to_string(r.json()["product_id"].get<int>()));
  }
  EXPECT_EQ(asked.size(), 7u);
  // Fresh copies of the same revisions cost nothing on the next run.
  service.clearRequests();
  await(CatalogCache::write(api, Json{{"products", products(7)}}));
  waitForWarmUp();
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(CatalogRecord, WarmUpStopsOnALostNetworkButNotOnOtherFailures) {
  service.reply("sale_product_images", FakeReply::json(Json{{"error", "Erreur interne."}}, 500));
  await(CatalogCache::write(api, Json{{"products", products(6)}}));
  waitForWarmUp();
  EXPECT_EQ(service.requestsFor("sale_product_images").size(), 6u);

  service.clearRequests();
  // A service too slow to answer stands for a lost network (state -1).
  WorkspaceApi::setTimeLimit(40ms);
  service.handle("sale_product_images", [](const test_support::RecordedRequest&) {
    return FakeReply::json(Json{{"images", Json::array()}}).after(400ms);
  });
  int calls = 0;
  countImageRequests(&calls);
  await(CatalogCache::write(api, Json{{"products", products(10)}}));
  waitForWarmUp();
  // Each of the three workers stops at its first failure once the state is -1.
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(api.connection()->value(), -1);
}

TEST_F(CatalogRecord, WarmUpStopsWhenTheSessionSignsOutOrChanges) {
  // The image requests the workers make, counted where they make them.
  int calls = 0;
  countImageRequests(&calls);
  service.reply("sale_product_images", FakeReply::json(Json{{"images", Json::array()}}).after(5s));
  await(CatalogCache::write(api, Json{{"products", products(12)}}));
  ASSERT_TRUE(service.waitForRequests(3));
  // Signing out cuts the three requests in flight and empties the identity.
  const std::string first = CatalogCache::key(api);
  session->close();
  waitForWarmUp(first);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(service.requestsFor("sale_product_images").size(), 3u);
  EXPECT_TRUE(AppDiagnostics::instance().items().empty());

  // Another account on the same session: the first one's run stops as its
  // requests come back.
  calls = 0;
  session->setIdentity(identity);
  service.handle("sale_product_images", [](const test_support::RecordedRequest&) {
    return FakeReply::json(Json{{"images", Json::array()}}).after(20ms);
  });
  await(CatalogCache::write(api, Json{{"products", products(300)}}));
  ASSERT_TRUE(service.waitForRequests(6));
  session->setIdentity("https://shop.test|paul@shop.test");
  const int atChange = calls;
  waitForWarmUp(first);
  EXPECT_EQ(calls, atChange);
  EXPECT_LT(calls, 300);
}

}  // namespace
