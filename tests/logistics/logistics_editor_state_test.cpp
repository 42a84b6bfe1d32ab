/*
 * Tests the state objects behind the logistics editor and usage history, without widgets. An
 * editor turns a record into form texts, and save() builds a JSON request from them and hands it
 * to a LogisticsSend, either a recorder that just stores it or the sender of a real page state.
 * The page keeps a request that has not gone through, and since editor and history share its
 * sender, one pending request locks the form and blocks new usage entries until it is sent again.
 * History tests page through scripted service replies and check offsets, columns and what a
 * failure clears.
 */
#include "app/stock_tools/logistics_editor_state.h"
#include "app/stock_tools/logistics_history_state.h"
#include "app/stock_tools/windows_logistics_page_state.h"

#include <gtest/gtest.h>

#include "tests/logistics/logistics_fixture.h"
#include "tests/support/faulty_store.h"

namespace {

using test_support::await;
using test_support::FakeReply;
using test_support::until;

// A send callback that keeps what it is given.
struct Recorder {
  // Holds requests in the order they were sent, so its size also shows that a refused save sent
  // nothing.
  std::vector<Json> sent;
  // The callback keeps a pointer to this recorder, which must therefore outlive each editor given
  // the result.
  LogisticsSend send() {
    LogisticsSend out;
    // The request is taken by value, so the coroutine owns its copy whenever it runs. Finishing
    // without an exception counts as success and makes the editor done.
    out.send = [this](Json request) -> QCoro::Task<void> {
      sent.push_back(request);
      co_return;
    };
    // Reports no kept request, so editors using this sender are never locked by one.
    out.pending = [] { return std::optional<Json>(); };
    return out;
  }
};

TEST(LogisticsEditor, ANewPieceStartsAndSavesAsNew) {
  Recorder recorder;
  LogisticsEditorState editor(std::nullopt, recorder.send(), false);
  EXPECT_EQ(editor.title(), "Ajouter un nouveau matériel");
  EXPECT_EQ(editor.text("quantity"), "1");
  EXPECT_EQ(editor.text("warning_days"), "1");
  EXPECT_EQ(editor.materialType(), 0);
  EXPECT_EQ(editor.condition(), 0);
  editor.setText("name", "Table");
  // Blank number fields are sent as "0", whether they hold spaces or nothing. A filled one goes
  // out as typed: " 12 " keeps its spaces.
  editor.setText("limit", "  ");
  editor.setText("lifespan", " 12 ");
  editor.setText("warning_days", "");
  await(editor.save());
  ASSERT_EQ(recorder.sent.size(), 1u);
  const Json& r = recorder.sent[0];
  // Collected in iteration order, so the comparison fixes the order of the fields as well as their
  // names. A new piece has no "revision" field at all, whereas an edited record without one sends
  // null.
  std::vector<std::string> keys;
  for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"operation", "record_id", "name", "code", "category", "quantity", "limit",
                                            "location", "expiry", "lifespan", "responsible", "note", "warning_days",
                                            "material_type", "condition", "responsible_id"}));
  EXPECT_EQ(r["operation"], "save");
  EXPECT_EQ(r["record_id"], 0);
  EXPECT_EQ(r["limit"], "0");
  EXPECT_EQ(r["warning_days"], "0");
  EXPECT_EQ(r["lifespan"], " 12 ");
  EXPECT_EQ(r["name"], "Table");
  // The choice fields travel as integers, while amounts such as limit and lifespan are strings.
  EXPECT_TRUE(r["material_type"].is_number_integer());
  EXPECT_TRUE(editor.done());
}

TEST(LogisticsEditor, ExpiryOpensEmptyForTheServicesNoDate) {
  // The zero date and the first day of 1970 both mean "no date", with or without a time. Real
  // dates lose their time part: "2026-04-09 08:30:00" is shown and sent as "2026-04-09".
  const std::pair<const char*, const char*> cases[] = {{"0000-00-00", ""},
                                                       {"1970-01-01", ""},
                                                       {"1970-01-01 00:00:00", ""},
                                                       {"2026-04-09 08:30:00", "2026-04-09"},
                                                       {"2027-01-31", "2027-01-31"}};
  Recorder recorder;
  for (const auto& [stored, shown] : cases) {
    LogisticsEditorState editor(Json{{"id", 5}, {"values", {{"expirationmateriel", stored}}}}, recorder.send(), false);
    EXPECT_EQ(editor.text("expiry"), shown) << stored;
    EXPECT_EQ(editor.request()["expiry"], shown) << stored;
  }
}

TEST(LogisticsEditor, EditKeepsTheRecordAndTheResponsibleId) {
  Recorder recorder;
  // Numbers arrive in mixed forms: the text "7" becomes the id 7, the text "1" becomes type 1, and
  // 2.7 is cut to condition 2.
  const Json row = {{"id", 9},
                    {"revision", "r3"},
                    {"responsible_name", "Marie Lebon"},
                    {"values", {{"materiel", "Chaise"}, {"responsablemateriel", "7"}, {"typemateriel", "1"}, {"etatmateriel", 2.7}}}};
  LogisticsEditorState editor(row, recorder.send(), false);
  EXPECT_EQ(editor.title(), "Modifier le matériel");
  EXPECT_EQ(editor.text("responsible"), "Marie Lebon");
  EXPECT_EQ(editor.materialType(), 1);
  EXPECT_EQ(editor.condition(), 2);
  // Editing the name changes only the text; responsible_id still sends the 7 of the record.
  editor.setText("responsible", "Quelqu’un d’autre");
  const Json r = editor.request();
  EXPECT_EQ(r["record_id"], 9);
  EXPECT_EQ(r["revision"], "r3");
  EXPECT_EQ(r["responsible_id"], 7);
  EXPECT_EQ(r["responsible"], "Quelqu’un d’autre");
  // A record without "revision" sends null.
  EXPECT_TRUE(LogisticsEditorState(Json{{"id", 1}}, recorder.send(), false).request()["revision"].is_null());
}

TEST(LogisticsEditor, UsageOfSingleAndMultiUsePieces) {
  Recorder recorder;
  // The note and location are filled in to show that a usage entry does not take them over: it
  // starts with an empty note and sends an empty location.
  const Json single = {{"id", 3}, {"values", {{"materiel", "Gants"}, {"typemateriel", 0}, {"notemateriel", "x"},
                                              {"localisationmateriel", "Stock"}}}};
  LogisticsEditorState once(single, recorder.send(), true);
  EXPECT_EQ(once.title(), "Utilisation du matériel Gants");
  EXPECT_EQ(once.text("quantity"), "0");
  EXPECT_EQ(once.text("note"), "");
  // A single-use piece asks for three things and has no location field, which is why "Stock" must
  // not slip into the request unseen.
  ASSERT_EQ(once.controls().size(), 3u);
  EXPECT_EQ(once.controls()[0].label, "Quantité utilisée");
  once.setText("quantity", "2");
  once.setText("responsible", "Paul");
  once.setText("note", "Soins");
  await(once.save());
  ASSERT_EQ(recorder.sent.size(), 1u);
  EXPECT_EQ(recorder.sent[0]["operation"], "use");
  EXPECT_EQ(recorder.sent[0]["quantity"], "2");
  EXPECT_EQ(recorder.sent[0]["location"], "");

  // A multi-use piece is not used up, so the form asks for its condition and place instead of a
  // quantity.
  const Json multi = {{"id", 4}, {"values", {{"materiel", "Table"}, {"typemateriel", 1}}}};
  LogisticsEditorState several(multi, recorder.send(), true);
  std::vector<QString> labels;
  for (const auto& c : several.controls()) labels.push_back(c.label);
  EXPECT_EQ(labels, (std::vector<QString>{"État du matériel", "Personne utilisatrice",
                                          "Quelques notes sur l’utilisation", "Lieu de l’utilisation"}));
  several.setText("responsible", "Paul");
  // A single space counts as empty. The save stops with a message and the recorder still holds
  // only the first request.
  several.setText("note", " ");
  await(several.save());
  EXPECT_EQ(several.error().value_or(""), "Renseignez la personne utilisatrice et la note.");
  EXPECT_EQ(recorder.sent.size(), 1u);
  several.setText("note", "Réunion");
  several.setText("location", "Salle 1");
  several.setCondition(3);
  await(several.save());
  ASSERT_EQ(recorder.sent.size(), 2u);
  const Json& r = recorder.sent[1];
  // The quantity is the integer 0 for a multi-use piece, but the typed string "2" for a single-use
  // one, so a reader of the request has to accept both.
  EXPECT_TRUE(r["quantity"].is_number_integer());
  EXPECT_EQ(r["quantity"], 0);
  EXPECT_EQ(r["condition"], 3);
  EXPECT_EQ(r["location"], "Salle 1");
}

class LogisticsDialogsTest : public logistics_test::LogisticsTest {};

// While the page keeps a request, an editor left open after a kept failure
// shows that request locked, and its button sends it again; the history
// refuses a new usage entry.
TEST_F(LogisticsDialogsTest, AnEditorLeftOpenAfterAKeptFailureResendsThePendingRequest) {
  answer("tools_list", Json{{"rows", Json::array()}, {"can_add", true}});
  WindowsLogisticsPageState page(api);
  await(page.restore());
  // Takes the page's sender, not a recorder, so a failed send is kept by the page and the editor
  // can see it.
  LogisticsEditorState editor(std::nullopt, page.sender(), false);
  editor.setText("name", "Table");
  // With this 503 the request stays pending, because the page cannot be sure of the outcome; the
  // retry must then repeat it unchanged.
  answer("tools_save", Json{{"error", "Service indisponible"}}, 503);
  await(editor.save());
  EXPECT_FALSE(editor.done());
  // Only the beginning is compared, which leaves room for further text after the service's
  // message.
  EXPECT_TRUE(editor.error().value_or("").startsWith("Service indisponible"));
  EXPECT_TRUE(editor.locked());
  EXPECT_FALSE(editor.editable());
  EXPECT_EQ(editor.buttonText(), "Reprendre");
  editor.setText("name", "Chaise");  // refused: the form shows what will go
  EXPECT_EQ(editor.text("name"), "Table");

  // Given the same sender as the editor, so it sees the pending request although it never sent one
  // itself.
  LogisticsHistoryState history(api, Json{{"id", 1}, {"actions", {"use"}}}, page.sender(), true);
  answer("tools_history", Json{{"rows", Json::array()}});
  await(history.load());
  // Showing and enabling are separate: the button stays visible while the pending request keeps it
  // disabled.
  EXPECT_TRUE(history.showsNewUse());
  EXPECT_FALSE(history.canNewUse());

  answer("tools_save", Json{{"ok", true}});
  await(editor.save());
  EXPECT_TRUE(editor.done());
  ASSERT_EQ(sent("tools_save"), 2u);
  // Equal bodies prove that the second save resent the kept request and did not build a new one
  // from the form.
  EXPECT_EQ(service.requestsFor("tools_save")[0].json(), service.requestsFor("tools_save")[1].json());
  // Success cleared the pending request, and the history notices without being reloaded.
  EXPECT_TRUE(history.canNewUse());
}

TEST_F(LogisticsDialogsTest, AStoreFailureBeforeTheSendIsShownAndSendsNothing) {
  answer("tools_list", Json{{"rows", Json::array()}});
  WindowsLogisticsPageState page(api);
  await(page.restore());
  // Put in place only after restore() has finished, so the failure hits the save and not the
  // page's start.
  test_support::FaultyStore faulty(messenger);
  faulty.failWritesAfter(0);
  LogisticsEditorState editor(std::nullopt, page.sender(), false);
  await(editor.save());
  EXPECT_TRUE(editor.error().has_value());
  // The request is stored locally before it is sent, so a failing store stops it before the
  // service is reached. It stays pending all the same, which locks the editor.
  EXPECT_EQ(sent("tools_save"), 0u);
  EXPECT_TRUE(page.pending().has_value());  // in memory only
  EXPECT_TRUE(editor.locked());
}

TEST_F(LogisticsDialogsTest, HistoryPagesColumnsAndNewUse) {
  // The row has neither name nor code; these come from "record", which also supplies the title in
  // place of the "Gants (ligne)" given by the caller. The same reply serves the page changes
  // below.
  answer("tools_history", Json{{"rows", Json::array({Json{{"quantite", 2}, {"agent", "Léa"}, {"datemodi", "2026-03-01"}}})},
                               {"more", true},
                               {"record", {{"materiel", "Gants"}, {"codemateriel", "G1"}, {"typemateriel", 0}}}});
  Recorder recorder;
  LogisticsHistoryState history(api, Json{{"id", 3}, {"title", "Gants (ligne)"}}, recorder.send(), true);
  await(history.load());
  const Json body = lastBody("tools_history");
  EXPECT_EQ(body["record_id"], 3);
  EXPECT_EQ(body["page_size"], 6);
  EXPECT_EQ(body["kind"], "logistics");
  EXPECT_EQ(history.title(), "Utilisation du matériel · Gants");
  EXPECT_EQ(history.columns().size(), 8);
  // One cell for each of the eight columns; fields absent from the row become empty strings, so
  // later cells do not shift.
  EXPECT_EQ(history.cells(history.rows()[0]),
            (QStringList{"Gants", "G1", "2", "", "", "", "Léa", "2026-03-01"}));
  // Offsets move by the page size of 6.
  await(history.next());
  EXPECT_EQ(history.offset(), 6);
  await(history.previous());
  EXPECT_EQ(history.offset(), 0);
  // Close to the upper end: one step leads from 99990 to 99996, and the next would be 100002. It
  // is refused although the service reports more rows, so more() and canNext() can differ.
  history.setOffset(99990);
  await(history.load());
  EXPECT_TRUE(history.canNext());
  await(history.next());
  EXPECT_EQ(history.offset(), 99996);
  EXPECT_TRUE(history.more());
  EXPECT_FALSE(history.canNext());

  bool opened = false;
  // Returning true tells the history that an entry was saved. It then goes back from offset 99996
  // to the first page. The record passed in is the one from the service's reply.
  history.openEditor = [&](Json record, LogisticsSend) -> QCoro::Task<bool> {
    opened = record["materiel"] == "Gants";
    co_return true;
  };
  await(history.newUse());
  EXPECT_TRUE(opened);
  EXPECT_EQ(history.offset(), 0);

  // A multi-use piece has no "Quantité utilisée"; a failure hides "Nouvelle utilisation".
  answer("tools_history", Json{{"record", {{"values", {{"typemateriel", "1"}}}}}});
  // This reply nests the type under "values" and sends it as text, where the earlier one had a
  // plain number at the top level; both forms have to be understood.
  await(history.load());
  EXPECT_FALSE(history.columns().contains("Quantité utilisée"));
  answer("tools_history", Json{{"error", "Panne"}}, 500);
  // A failed load also drops the rows of the previous one, so stale entries do not stay under an
  // error.
  await(history.load());
  EXPECT_FALSE(history.showsNewUse());
  EXPECT_TRUE(history.rows().empty());
}

}  // namespace
