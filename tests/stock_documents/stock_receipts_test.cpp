// The goods receipts through the fake service and the real store: the
// journal file's place and life, the refusals that settle a request and the
// failures that keep it, the amount checks and the validation.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/data/search_fold.h"
#include "app/stock/windows_stock_receipts_journal.h"
#include "app/stock/windows_stock_receipts_state.h"
#include "tests/support/recording_screen_host.h"
#include "tests/support/screen_kit.h"

using test_support::await;
using test_support::FakeReply;
using test_support::RecordedRequest;
using test_support::until;

namespace {

Json unit(int id, const char* name, double factor, bool isDefault = false) {
  return {{"id", id}, {"name", name}, {"factor", factor}, {"default", isDefault}};
}

// An article with two units, id * 10 for the sack of 25 and id * 10 + 1 for the kilo. The default
// is the second one on purpose: a new line with unit 11 for article 1 proves that the default flag
// was followed and not the order. Keys in extra replace those given here.
Json article(int id, Json extra = Json::object()) {
  Json p = {{"id", id},         {"revision", "r" + std::to_string(id)}, {"name", "Riz " + std::to_string(id)},
            {"code", "R" + std::to_string(id)}, {"category", "Riz"},    {"tracked", true},
            {"units", Json::array({unit(10 * id, "Sac", 25.0), unit(10 * id + 1, "Kg", 1.0, true)})}};
  p.update(extra);
  return p;
}

// An environment variable set for one scope, put back after.
class EnvSetting {
 public:
  // nullopt removes the variable, while an empty value sets it to empty; the path rules below are
  // tested with both. The name is kept as a pointer, so it has to be a literal or outlive this
  // object.
  EnvSetting(const char* name, std::optional<QByteArray> value) : name_(name) {
    if (qEnvironmentVariableIsSet(name)) before_ = qgetenv(name);
    if (value) qputenv(name, *value);
    else qunsetenv(name);
  }
  ~EnvSetting() {
    if (before_) qputenv(name_, *before_);
    else qunsetenv(name_);
  }

 private:
  const char* name_;
  // Empty when the variable was not set before, in which case the destructor removes it instead of
  // setting it to an empty text.
  std::optional<QByteArray> before_;
};

// Joins a real journal file in a temporary folder to a fake service that lists, saves and
// validates. The handlers read catalogue and saveStatus when a request arrives, so a test can
// change them at any point before the call it is about.
class ReceiptsTest : public test_support::SignedInCompany {
 protected:
  ReceiptsTest() {
    restoreAfter(windows_stock_receipts::journalBase()) = [path = base.path()] { return path; };
    for (int id = 1; id <= 3; ++id) catalogue.push_back(article(id));
    // Serves pages of at most 250 from the offset asked for. With 600 articles, offset 500 gives
    // the last 100 and more becomes false, since 500 + 100 is not below 600.
    service.handle("stock_list", [this](const RecordedRequest& r) {
      const std::size_t offset = r.json().value("offset", 0);
      Json page = Json::array();
      for (std::size_t i = offset; i < catalogue.size() && page.size() < 250; ++i) page.push_back(catalogue[i]);
      return FakeReply::json(Json{{"products", page}, {"more", offset + page.size() < catalogue.size()}});
    });
    answer("stock_receipts", Json{{"receipts", Json::array({{{"id", 7}, {"numero", "R-7"}, {"statut", 0}}})},
                                  {"more", false}});
    // Accepts by echoing the body with the fields a service would add. The state takes this reply
    // as its document, which is how tests can find the supplier they sent in it again. Any
    // saveStatus other than 200 refuses.
    service.handle("stock_receipt_save", [this](const RecordedRequest& r) {
      if (saveStatus != 200) return FakeReply::json(Json{{"error", "Refusé"}}, saveStatus);
      Json doc = r.json();
      doc["record_id"] = 41;
      doc["number"] = "R-41";
      doc["revision"] = "v1";
      doc["status"] = 0;
      return FakeReply::json(doc);
    });
    // The reply has status 1 and a new revision but no lines, enough to turn the document into a
    // validated one.
    service.handle("stock_receipt_validate", [](const RecordedRequest& r) {
      Json doc = {{"record_id", r.json()["record_id"]}, {"number", "R-41"}, {"status", 1}, {"revision", "v2"},
                  {"lines", Json::array()}};
      return FakeReply::json(doc);
    });
  }

  // Creates a state that has not loaded anything yet. Article 99 is the opener's own list and is
  // not in the service's catalogue, so seeing it later means the fallback was used. other stands
  // in for the fixture's api when a test needs another company.
  std::unique_ptr<StockReceiptsState> make(std::optional<Json> product = std::nullopt, BusinessApi* other = nullptr) {
    auto state = std::make_unique<StockReceiptsState>(other ? *other : api, std::move(product), "HTG",
                                                      Json::array({article(99)}));
    state->host = host;
    // Keeps the optional itself, since closing with no result and closing with false are different
    // outcomes.
    state->finish = [this](std::optional<Json> result) { results.push_back(result); };
    return state;
  }
  // As make(), but with the initial loading done, including the look for a journal file left by an
  // earlier run.
  std::unique_ptr<StockReceiptsState> opened(std::optional<Json> product = std::nullopt) {
    auto state = make(std::move(product));
    await(state->initialize());
    return state;
  }
  // The path comes from the cache key of the api, so it is the file of this company and no other.
  QString file() const { return windows_stock_receipts::pendingPath(CatalogCache::key(api)); }
  // Returns a null value when there is no file. A file cut short would make parse throw and fail
  // the test.
  Json fileEntry() const {
    QFile f(file());
    if (!f.open(QIODevice::ReadOnly)) return Json();
    const QByteArray bytes = f.readAll();
    return Json::parse(bytes.begin(), bytes.end());
  }
  std::vector<Json> sentBodies(const std::string& action) const {
    std::vector<Json> out;
    for (const auto& r : service.requestsFor(action)) out.push_back(r.json());
    return out;
  }

  QTemporaryDir base;
  std::vector<Json> catalogue;
  int saveStatus = 200;
  // Records the questions put to the user in asked; answerConfirm sets the reply before the
  // question comes.
  std::shared_ptr<test_support::RecordingScreenHost> host = std::make_shared<test_support::RecordingScreenHost>();
  std::vector<std::optional<Json>> results;
};

}  // namespace

// The folder functions of both platforms can be called on either one, so both sets of rules are
// tested everywhere. Each block has its own EnvSetting objects, which put the variables back
// before the next block starts.
TEST(StockReceiptsJournalPath, FolderRulesOfBothPlatformsAndTheDigestOfTheNamespaceKey) {
  {
    EnvSetting local("LOCALAPPDATA", QByteArray("C:/Users/anne/AppData/Local"));
    EXPECT_EQ(windows_stock_receipts::windowsBase(), "C:/Users/anne/AppData/Local");
  }
  {
    EnvSetting local("LOCALAPPDATA", std::nullopt);
    EXPECT_EQ(windows_stock_receipts::windowsBase(), QDir::tempPath());
  }
  {
    EnvSetting own("TAVRINO_DATA_HOME", QByteArray("/data/own"));
    EnvSetting xdg("XDG_DATA_HOME", QByteArray("/data/xdg"));
    EXPECT_EQ(windows_stock_receipts::linuxBase(), "/data/own");
  }
  {
    // An empty variable counts as not set, so the next one decides.
    EnvSetting own("TAVRINO_DATA_HOME", QByteArray(""));
    EnvSetting xdg("XDG_DATA_HOME", QByteArray("/data/xdg"));
    EXPECT_EQ(windows_stock_receipts::linuxBase(), "/data/xdg");
  }
  {
    EnvSetting own("TAVRINO_DATA_HOME", std::nullopt);
    // A relative path here is passed over, and the folder falls back to the one under HOME.
    EnvSetting xdg("XDG_DATA_HOME", QByteArray("relative/xdg"));
    EnvSetting home("HOME", QByteArray("/home/anne"));
    EXPECT_EQ(windows_stock_receipts::linuxBase(), "/home/anne/.local/share");
  }
  auto& base = windows_stock_receipts::journalBase();
  // The base function is shared by the process, and this test has no fixture to restore it, so it
  // is saved and put back by hand.
  const auto saved = base;
  {
    EnvSetting local("LOCALAPPDATA", std::nullopt);
    base = windows_stock_receipts::windowsBase;
    // The digest is written out and not computed here, so a change to the hash or to the text that
    // goes into it shows up. Such a change would leave existing journal files unfound under their
    // old names.
    EXPECT_EQ(windows_stock_receipts::pendingPath("https://shop.test|anne@shop.test|12"),
              QDir::tempPath() + "/TavrinoShop/pending-stock-receipts/"
                                 "5654b6e06bbf0786c759cd3708fbed32caf49f00bbfe1b94d3c6579dfec1fc03.json");
  }
  base = saved;
#ifndef _WIN32
  // With the default base back in place, this checks the whole path outside Windows, built on the
  // first choice of linuxBase().
  EnvSetting own("TAVRINO_DATA_HOME", QByteArray("/data/own"));
  EXPECT_EQ(windows_stock_receipts::pendingPath("k"),
            "/data/own/TavrinoShop/pending-stock-receipts/" +
                QCryptographicHash::hash("k", QCryptographicHash::Sha256).toHex() + ".json");
#endif
}

TEST_F(ReceiptsTest, AFileFoundAtOpeningLocksTheEditorAndIsSentAgainUnchanged) {
  const Json entry = {{"action", "stock_receipt_save"},
                      {"body", {{"fournisseur", "Moulin"}, {"lines", Json::array()}}},
                      {"key", "stock:1:2"}};
  // Leaves a journal as an earlier run would have, before the state exists.
  windows_stock_receipts::writePendingFile(file(), entry);
  auto state = opened(article(1));
  EXPECT_TRUE(state->pending);
  EXPECT_EQ(state->message.value_or(""), StockReceiptsState::kPendingNotice);
  EXPECT_TRUE(state->lines.empty());  // the opener's product waits
  EXPECT_TRUE(state->locked());
  // A locked editor ignores added products, since the request that waits may not change.
  state->add(article(2));
  EXPECT_TRUE(state->lines.empty());

  // While a request is pending, save() sends the entry from the file and not the content of the
  // editor, which is empty here.
  ASSERT_TRUE(await(state->save()));
  const auto sent = sentBodies("stock_receipt_save");
  ASSERT_EQ(sent.size(), 1u);
  Json body = sent[0];
  body.erase("id");  // the gateway's company id
  // The key stands beside the body in the file and goes into it as request_key when sent.
  EXPECT_EQ(body, (Json{{"fournisseur", "Moulin"}, {"lines", Json::array()}, {"request_key", "stock:1:2"}}));
  EXPECT_FALSE(QFile::exists(file()));
  EXPECT_FALSE(state->pending);
  // The reply has become the document, and with the request settled the file and the lock are
  // gone.
  EXPECT_EQ(state->document.value("number", ""), "R-41");
  EXPECT_EQ(state->document.value("fournisseur", ""), "Moulin");
  EXPECT_TRUE(state->changedFlag);
}

// With these statuses the service has answered no for good, so sending the same request again
// would be pointless. The file goes and the editor opens again, while the draft stays as typed and
// unsaved. What is sent next may differ, hence the new key.
TEST_F(ReceiptsTest, DefinitiveRefusalsDropTheFileAndTheNextSaveTakesANewKey) {
  for (int status : {400, 401, 403, 409, 422}) {
    saveStatus = status;
    service.clearRequests();
    auto state = opened(article(1));
    ASSERT_EQ(state->lines.size(), 1u) << status;
    state->setHeader(0, "Moulin");
    EXPECT_FALSE(await(state->save())) << status;
    EXPECT_FALSE(QFile::exists(file())) << status;
    EXPECT_FALSE(state->pending) << status;
    EXPECT_FALSE(state->locked()) << status;
    EXPECT_TRUE(state->unsaved) << status;
    // The failure's text alone, without the line of a kept request.
    EXPECT_TRUE(state->message.value_or("").startsWith("Refusé")) << status;
    EXPECT_FALSE(state->message.value_or("").contains("conservée")) << status;
    EXPECT_EQ(state->headers[0], "Moulin");
    // saveStatus still refuses, so this second attempt fails as well; only its key matters.
    await(state->save());
    const auto sent = sentBodies("stock_receipt_save");
    ASSERT_EQ(sent.size(), 2u) << status;
    EXPECT_NE(sent[0]["request_key"], sent[1]["request_key"]) << status;
  }
}

// Here it is unknown whether the service carried out the request. It must be repeated unchanged
// and under the same key, so that a receipt already recorded can be recognised and not entered
// twice. Status 0 stands for a connection dropped without any reply.
TEST_F(ReceiptsTest, OtherFailuresKeepTheFileLockTheEditorAndSayTheRequestIsKept) {
  for (int status : {0, 408, 429, 500, 502, 503, 504}) {
    service.clearRequests();
    if (status == 0)
      service.handle("stock_receipt_save", [](const RecordedRequest&) { return FakeReply::hangUpNow(); });
    else
      answer("stock_receipt_save", Json{{"error", "Service indisponible"}}, status);
    auto state = opened(article(1));
    EXPECT_FALSE(await(state->save())) << status;
    EXPECT_TRUE(QFile::exists(file())) << status;
    EXPECT_TRUE(state->pending) << status;
    EXPECT_TRUE(state->locked()) << status;
    EXPECT_TRUE(state->message.value_or("").endsWith("\nLa demande est conservée. Réessayez sans la modifier."))
        << status << " " << state->message.value_or("").toStdString();
    const Json entry = fileEntry();
    ASSERT_EQ(sentBodies("stock_receipt_save").size(), 1u) << status;
    // The key on disk is the one that was sent, so a restart could go on with the same request.
    EXPECT_EQ(entry["key"], sentBodies("stock_receipt_save")[0]["request_key"]) << status;
    // The retry sends the same request, whatever was edited meanwhile.
    state->setHeader(0, "Autre");
    await(state->save());
    const auto sent = sentBodies("stock_receipt_save");
    ASSERT_EQ(sent.size(), 2u) << status;
    EXPECT_EQ(sent[0], sent[1]) << status;
    // Otherwise the state of the next round would find this file and open locked.
    windows_stock_receipts::removePendingFile(file());
  }
}

TEST_F(ReceiptsTest, TheJournalFileIsCompactUtf8WrittenBeforeTheRequestLeaves) {
  std::optional<Json> seen;
  // The file is read while the service handles the request, so seen holds what was on disk before
  // any reply. If the program stopped at this point, the request would not be lost.
  service.handle("stock_receipt_save", [&](const RecordedRequest& r) {
    seen = fileEntry();
    return FakeReply::json(Json{{"record_id", 41}, {"status", 0}, {"echo", r.json()}});
  });
  auto state = opened(article(1));
  state->setHeader(0, "  Épicerie Moulin ");
  ASSERT_TRUE(await(state->save()));
  ASSERT_TRUE(seen);
  // Checks the names of the first three keys in the order in which they are iterated.
  EXPECT_EQ(std::vector<std::string>({(*seen).begin().key(), std::next((*seen).begin()).key(),
                                      std::next((*seen).begin(), 2).key()}),
            (std::vector<std::string>{"action", "body", "key"}));
  EXPECT_EQ((*seen)["action"], "stock_receipt_save");
  // The spaces around the typed name are gone, and the accent has come through the file intact.
  EXPECT_EQ((*seen)["body"]["fournisseur"], "Épicerie Moulin");
  EXPECT_TRUE((*seen)["key"].get<std::string>().starts_with("stock:"));
  const Json line = (*seen)["body"]["lines"][0];
  // The line of a product just added: one of the default unit 11 at price 0. It carries ids, the
  // revision and numbers, but no names.
  EXPECT_EQ(line, (Json{{"product_id", 1}, {"revision", "r1"}, {"unit_id", 11}, {"unit_factor", 1.0},
                        {"quantity", 1.0}, {"buy_price", 0.0}, {"buy_usd", 0.0}}));
  EXPECT_FALSE(QFile::exists(file()));
}

// The quantity must be above 0 and both prices 0 or more, with a decimal comma accepted as well as
// a point. Empty text is not read as 0: a missing price is refused, while "0" passes.
TEST_F(ReceiptsTest, AmountChecks) {
  struct Case {
    const char* quantity;
    const char* price;
    const char* usd;
    bool passes;
  };
  const std::vector<Case> cases = {{"2,5", "0", "0", true},  {"3", "12.75", "0,5", true}, {"0", "1", "1", false},
                                   {"-1", "1", "1", false},  {"", "1", "1", false},        {"abc", "1", "1", false},
                                   {"1", "-0.01", "0", false}, {"1", "0", "", false},      {"1", "1", "x", false}};
  for (const Case& c : cases) {
    service.clearRequests();
    auto state = opened(article(1));
    state->setLineField(0, "quantity", c.quantity);
    state->setLineField(0, "buy_price", c.price);
    state->setLineField(0, "buy_usd", c.usd);
    EXPECT_EQ(await(state->save()), c.passes) << c.quantity << " " << c.price << " " << c.usd;
    // A refused amount stops the save before anything is sent.
    EXPECT_EQ(sent("stock_receipt_save"), c.passes ? 1u : 0u) << c.quantity;
    if (!c.passes) {
      EXPECT_EQ(state->message.value_or(""), "Vérifiez les quantités et les prix d’achat.");
    }
    // Holds for both outcomes: an accepted request removes its file, and a refused amount never
    // gets as far as writing one.
    EXPECT_FALSE(QFile::exists(file()));
  }
  service.clearRequests();
  auto state = opened(article(1));
  state->setLineField(0, "quantity", "2,5");
  await(state->save());
  // The typed comma reaches the service as the number 2.5.
  EXPECT_EQ(sentBodies("stock_receipt_save")[0]["lines"][0]["quantity"], 2.5);

  auto empty = opened();
  EXPECT_FALSE(await(empty->save()));
  EXPECT_EQ(empty->message.value_or(""), "Ajoutez au moins un article.");
  // Still the one request from the draft before; a receipt without lines sends nothing.
  EXPECT_EQ(sent("stock_receipt_save"), 1u);
}

// validateReceipt() on an unsaved draft runs in three steps: save, ask, validate. The question
// comes after the save, because the validation needs the record id and revision that only the
// save's reply supplies. The two requests have separate keys, as each can fail and be repeated on
// its own.
TEST_F(ReceiptsTest, ValidatingAnUnsavedDocumentSavesItFirstThenAsksThenValidatesUnderANewKey) {
  auto state = opened(article(1));
  host->answerConfirm(true);
  await(state->validateReceipt());
  ASSERT_EQ(host->asked.size(), 1u);
  EXPECT_EQ(host->asked[0].title, "Valider la réception");
  EXPECT_EQ(host->asked[0].accept, "Valider la réception");
  const auto saves = sentBodies("stock_receipt_save");
  const auto validations = sentBodies("stock_receipt_validate");
  ASSERT_EQ(saves.size(), 1u);
  ASSERT_EQ(validations.size(), 1u);
  EXPECT_EQ(validations[0]["record_id"], 41);
  EXPECT_EQ(validations[0]["revision"], "v1");
  EXPECT_NE(saves[0]["request_key"], validations[0]["request_key"]);
  EXPECT_TRUE(state->validated());
  EXPECT_TRUE(state->locked());
  // A validated receipt offers no products, even for a search that would match the whole
  // catalogue.
  state->setProductSearch("Riz");
  EXPECT_TRUE(state->matches().empty());

  // A saved, unchanged document is asked at once; no means nothing is sent.
  auto again = make();
  await(again->initialize());
  // Taking over a document marks the state as unchanged, so validation can skip the save.
  again->adopt(Json{{"record_id", 41}, {"revision", "v1"}, {"status", 0}, {"lines", Json::array()}});
  host->answerConfirm(false);
  await(again->validateReceipt());
  EXPECT_EQ(host->asked.size(), 2u);
  // The counts run over the whole test: one save and one validation, both from the first part.
  EXPECT_EQ(sent("stock_receipt_save"), 1u);
  EXPECT_EQ(sent("stock_receipt_validate"), 1u);
}

// The save itself went through: the document has its number and the file is gone. Only the reload
// of the list failed, yet save() reports failure, so the validation stops before its question. The
// message must not speak of a kept request, as there is none.
TEST_F(ReceiptsTest, AReplyFollowedByAFailedReloadCountsAsFailedAndStopsTheValidation) {
  auto state = opened(article(1));
  // Replaced after opening, so that the first loading of the list still works.
  answer("stock_receipts", Json{{"error", "Liste indisponible"}}, 500);
  await(state->validateReceipt());
  EXPECT_EQ(sent("stock_receipt_save"), 1u);
  EXPECT_TRUE(host->asked.empty());
  EXPECT_TRUE(state->message.value_or("").startsWith("Liste indisponible"));
  EXPECT_FALSE(state->message.value_or("").contains("conservée"));
  EXPECT_FALSE(state->pending);
  EXPECT_FALSE(QFile::exists(file()));
  EXPECT_EQ(state->document.value("number", ""), "R-41");
}

TEST_F(ReceiptsTest, ClosingWhilePendingAsksNothingKeepsTheFileForTheNextOpeningOfThisCompanyOnly) {
  answer("stock_receipt_save", Json{{"error", "Passerelle"}}, 502);
  auto state = opened(article(1));
  await(state->save());
  ASSERT_TRUE(state->pending);
  await(state->close());
  // No warning about lost changes is needed, since the request is safe on disk and will be taken
  // up at the next opening.
  EXPECT_TRUE(host->asked.empty());
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], Json(false));
  // Destroying the state must not remove the file either.
  state.reset();
  EXPECT_TRUE(QFile::exists(file()));

  auto next = opened(article(1));
  EXPECT_TRUE(next->pending);

  BusinessApi other{session, test_support::companyNamed("Pharmacie")};
  Company c = other.company();
  c.id = "13";
  // Same session, but company id 13, which gives another cache key and so another journal file.
  BusinessApi third{session, c};
  auto elsewhere = make(article(1), &third);
  await(elsewhere->initialize());
  EXPECT_FALSE(elsewhere->pending);
  // With nothing pending there, the opener's product is added as usual.
  EXPECT_EQ(elsewhere->lines.size(), 1u);
  EXPECT_NE(windows_stock_receipts::pendingPath(CatalogCache::key(third)), file());
}

TEST_F(ReceiptsTest, ClosingAnUnsavedDraftAsksAndABackRequestClosesOnlyACleanWindow) {
  auto state = opened(article(1));
  // The product the window was opened with is enough to count as an unsaved change.
  EXPECT_TRUE(state->unsaved);
  host->answerConfirm(false);
  // The answer false only says that the window can't close right now. The question is asked from a
  // task of its own, so the test has to wait until it appears.
  EXPECT_FALSE(state->backRequest());
  EXPECT_TRUE(until([&] { return host->asked.size() == 1; }));
  EXPECT_EQ(host->asked[0].title, "Modifications non enregistrées");
  EXPECT_TRUE(results.empty());
  host->answerConfirm(true);
  await(state->close());
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], Json(false));

  auto clean = opened();
  EXPECT_TRUE(clean->backRequest());
  ASSERT_EQ(results.size(), 2u);
  // A clean window closes with no result at all, unlike close() above, which gave false.
  EXPECT_FALSE(results[1].has_value());
}

TEST_F(ReceiptsTest, CatalogueLoadsEveryPageUntilAnEmptyOneAndFallsBackToTheOpeners) {
  catalogue.clear();
  for (int id = 1; id <= 600; ++id) catalogue.push_back(article(id));
  auto state = opened();
  EXPECT_EQ(state->catalogue.size(), 600u);
  const auto pages = sentBodies("stock_list");
  // 600 articles at 250 a page take three requests, at offsets 0, 250 and 500.
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[1]["offset"], 250);
  EXPECT_EQ(pages[2]["limit"], 250);

  service.clearRequests();
  service.handle("stock_list", [](const RecordedRequest&) {
    // The reply claims that more follows but brings nothing. Loading must stop at the empty page,
    // or the same offset would be asked for without end; the opener's list then serves as the
    // catalogue.
    return FakeReply::json(Json{{"products", Json::array()}, {"more", true}});
  });
  auto fallback = opened();
  EXPECT_EQ(sent("stock_list"), 1u);
  ASSERT_EQ(fallback->catalogue.size(), 1u);
  EXPECT_EQ(fallback->catalogue[0]["id"], 99);
}

TEST_F(ReceiptsTest, ProductsUnitsAndSearch) {
  // Three articles that need care: a service, an untracked one, and one without units.
  catalogue.push_back(article(4, {{"service", true}}));
  catalogue.push_back(article(5, {{"tracked", false}}));
  catalogue.push_back(article(6, {{"units", Json::array()}}));
  auto state = opened(article(1));
  // Article 1 is already there from the opening, and a product has only one line.
  state->add(article(1));
  ASSERT_EQ(state->lines.size(), 1u);
  EXPECT_EQ(state->lines[0]["unit_id"], 11);  // the default unit
  // Without a unit there is nothing to count in, so no line is added, although the search below
  // does offer this article.
  state->add(article(6, {{"units", Json::array()}}));
  EXPECT_EQ(state->lines.size(), 1u);

  state->setProductSearch("riz");
  std::set<int> offered;
  for (const Json& p : state->matches()) offered.insert(p["id"].get<int>());
  // The service (4) and the untracked article (5) are left out, as neither has a stock to receive
  // into.
  EXPECT_EQ(offered, (std::set<int>{1, 2, 3, 6}));
  state->pickProduct(article(2));
  EXPECT_EQ(state->lines.size(), 2u);
  // Picking a product clears the search, ready for the next one.
  EXPECT_TRUE(state->productSearch.isEmpty());

  state->chooseUnit(1, 20);
  EXPECT_EQ(state->lines[1]["unit"], "Sac");
  EXPECT_EQ(state->lines[1]["unit_factor"], 25.0);
  // An id the article does not have is ignored and the earlier choice stays.
  state->chooseUnit(1, 777);
  EXPECT_EQ(state->lines[1]["unit_id"], 20);

  // A document can name a unit the catalogue no longer has, here 55, and give it as text. It is
  // read as a number and added behind the two known units, so the line shows its own unit; with no
  // name in the line, it is labelled "Unité".
  state->adopt(Json{{"lines", Json::array({{{"product_id", 2}, {"unit_id", "55"}, {"name", "Riz 2"}},
                                           {{"product_id", 1}, {"unit_id", 11}}})}});
  const auto foreign = state->unitOptions(0);
  ASSERT_EQ(foreign.size(), 3u);
  EXPECT_EQ(foreign.back().value, 55);
  EXPECT_EQ(foreign.back().label, "Unité");
  EXPECT_EQ(state->shownUnit(0), 55);
  // Unit 11 belongs to article 1, so nothing is added to its two options.
  EXPECT_EQ(state->unitOptions(1).size(), 2u);
}

// Starts a helper program that keeps writing journal entries and prints the number of each write
// once it has returned, then kills it with SIGKILL at a moment that varies. The file must then
// hold one whole entry, never a part of one.
TEST(StockReceiptsJournalKill, AKilledWriterLeavesTheFormerEntryOrTheNewOneWhole) {
  QTemporaryDir folder;
  const QString path = folder.filePath("TavrinoShop/pending-stock-receipts/journal.json");
  long last = 0;
  for (int round = 0; round < 12; ++round) {
    QProcess child;
    child.start(RECEIPT_JOURNAL_WRITER, {path});
    ASSERT_TRUE(child.waitForStarted(30000));
    // Waits for a few writes of this round, then kills the writer mid-way.
    long returned = 0;
    // Runs through 1 to 5, so the kill comes after a different number of writes from round to
    // round.
    const long target = 1 + round % 5;
    while (returned < target && child.state() == QProcess::Running) {
      if (!child.canReadLine() && !child.waitForReadyRead(30000)) break;
      while (child.canReadLine()) returned = child.readLine().trimmed().toLong();
    }
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    // Once the process has ended, no more output can come, so the rest can be read completely.
    ASSERT_TRUE(child.waitForFinished(30000));
    // Counts the writes that returned between the last line read and the kill; without them n
    // could seem too far ahead.
    for (const QByteArray& line : child.readAllStandardOutput().split('\n'))
      if (!line.trimmed().isEmpty()) returned = line.trimmed().toLong();
    ASSERT_GE(returned, target);
    const std::optional<Json> entry = windows_stock_receipts::readPendingFile(path);
    ASSERT_TRUE(entry) << round;
    const long n = (*entry)["body"]["n"].get<long>();
    // The last returned write, or the one after it that the kill let finish.
    EXPECT_TRUE(n == returned || n == returned + 1) << round << ": " << n << " after " << returned;
    // Key and body carry the same number, so the entry comes from a single write and is not a mix
    // of two.
    EXPECT_EQ((*entry)["key"], "stock:" + std::to_string(n));
    last = n;
  }
  EXPECT_GT(last, 0);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
  // The mode holds after the kills too: no round left the file open to other users.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ReceiptProductIndexScan, FindsWhatAPlainPassFindsInOrderAndStopsWhenAsked) {
  // Words that lead to many products and words that lead to few, in every
  // order: the scan gives what a check of each product gives.
  const char* const names[] = {"Riz parfumé", "Savon de Marseille", "Huile de cuisine", "Sucre blanc", "Café moulu"};
  Json products = Json::array();
  // The five names and the 97 numbers repeat in different cycles, so words can match hundreds of
  // products, while a code such as P2999 matches one. Every third category is null.
  for (int id = 1; id <= 3000; ++id) {
    products.push_back({{"id", id},
                        {"name", std::string(names[id % 5]) + " " + std::to_string(id % 97) + " g"},
                        {"code", "P" + std::to_string(id)},
                        {"category", id % 3 ? Json("Épicerie") : Json(nullptr)}});
  }
  // An entry that is not an object must be skipped without disturbing the positions of the others.
  products.push_back("not a product");
  const ReceiptProductIndex index(products);
  // The slow but simple reference. A product matches when each word of the query is found, after
  // folding, somewhere in its name, code or category; different words may be found in different
  // fields. The result is the list of positions in ascending order.
  auto plain = [&](const std::string& text) {
    std::vector<std::size_t> out;
    const std::vector<std::string> words = search_fold::words(text);
    for (std::size_t at = 0; at < products.size(); ++at) {
      if (!products[at].is_object()) continue;
      std::string name, code, category;
      search_fold::appendFolded(name, products[at]["name"].get<std::string>());
      search_fold::appendFolded(code, products[at]["code"].get<std::string>());
      if (products[at]["category"].is_string())
        search_fold::appendFolded(category, products[at]["category"].get<std::string>());
      bool all = true;
      for (const std::string& w : words)
        all = all && (name.find(w) != std::string::npos || code.find(w) != std::string::npos ||
                      category.find(w) != std::string::npos);
      if (all) out.push_back(at);
    }
    return out;
  };
  // Besides single words, the queries turn the order round, drop accents, repeat a word, combine
  // names that no product has together, and put a word without any match first or last.
  for (const std::string text : {"riz", "RIZ 9", "9 riz", "p2999", "savon 96 g", "epicerie cafe 1", "g 12 cafe",
                                 "marseille p30", "blanc cuisine", "zzz riz", "riz zzz", "parfume g marseille",
                                 "de de", "e"}) {
    SCOPED_TRACE(text);
    std::vector<std::size_t> found;
    // Returning true asks the scan to go on to the next match.
    index.scan(text, [&](std::size_t at) {
      found.push_back(at);
      return true;
    });
    EXPECT_EQ(found, plain(text));
  }
  // A word never runs across two fields or two products.
  std::vector<std::size_t> found;
  // Two words may match in two fields, the "g" in the name and "p1" in the code. The callback
  // returns false at the third match, and exactly three positions show that the scan stopped
  // there.
  index.scan("g p1", [&](std::size_t at) {
    found.push_back(at);
    return found.size() < 3;
  });
  EXPECT_EQ(found.size(), 3u);
  found.clear();
  // As one word, "gp1" would match only if the end of a name ran straight into the code behind it.
  index.scan("gp1", [&](std::size_t at) {
    found.push_back(at);
    return true;
  });
  EXPECT_TRUE(found.empty());
  // The same for a category running into a code. found needs no clearing, as it was just seen to
  // be empty.
  index.scan("epiceriep1", [&](std::size_t at) {
    found.push_back(at);
    return true;
  });
  EXPECT_TRUE(found.empty());
}
