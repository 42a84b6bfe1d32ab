// The demo service's client directory and patient records, as the client and
// patient screens read them.
#include <gtest/gtest.h>

#include "tests/demo/demo_call.h"
#include "tools/demo_service/demo_service.h"

namespace {

using demo::Json;

using demo_test::call;

// Follows one session from the code-protected clinic to a shop that has no patient records. The
// clinic is opened by select and then verify, its directory is read from the middle, and a tooth
// event is saved twice under one request key to show that it is added once. The record must be
// read before the save, because the draft sends back its revision and the final count is compared
// with the earlier one. The switch of company comes last, since the session then leaves the
// clinic.
TEST(DemoClientsTest, DirectoryPagesAndTheClinicServesPatientRecords) {
  demo::Service service{demo::Settings{}};
  std::string cookie, csrf;
  call(service, cookie, csrf, "bootstrap", Json::object());
  call(service, cookie, csrf, "login", Json{{"email", "demo@tavrinoshop.test"}, {"password", "TavrinoDemo2026"}});
  // The clinic asks for the code sent by e-mail.
  EXPECT_TRUE(call(service, cookie, csrf, "select", Json{{"id", "clinic-demo"}}).body.value("code_required", false));
  // Select alone only reported that a code is required; this answer is the one that carries the
  // company, and the requests below depend on it.
  ASSERT_TRUE(call(service, cookie, csrf, "verify", Json{{"id", "clinic-demo"}, {"code", "246810"}})
                  .body.contains("company"));

  Json list = {{"id", "clinic-demo"}, {"search", ""}, {"offset", 50}, {"page_size", 50},
               {"nom", ""}, {"prenom", ""}, {"telephone", ""}, {"email", ""}};
  demo::Response page = call(service, cookie, csrf, "clients_list", list);
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.body["clients"].size(), 50u);
  // The offset counts rows from 0 while the ids start at 1, so offset 50 skips ids 1 to 50 and the
  // page begins with 51.
  EXPECT_EQ(page.body["clients"][0]["id"], 51);
  // This page ends at row 100, so "more" says there is at least a 101st client.
  EXPECT_TRUE(page.body["more"].get<bool>());
  EXPECT_TRUE(page.body["can_edit"].get<bool>());

  demo::Response record = call(service, cookie, csrf, "clinic_get", Json{{"id", "clinic-demo"}, {"patient_id", 1}});
  ASSERT_EQ(record.status, 200);
  EXPECT_FALSE(record.body["teeth"].empty());
  EXPECT_FALSE(record.body["prescriptions"].empty());
  EXPECT_TRUE(record.body["can_edit"].get<bool>());
  // Taken now because record is overwritten by the second read below; comparing with it keeps the
  // test free of the number of teeth in the demo data.
  const std::size_t teeth = record.body["teeth"].size();

  Json draft = {{"id", "clinic-demo"}, {"patient_id", 1}, {"revision", record.body["revision"]},
                {"request_key", "clinic:1:2"},
                {"events", Json::array({Json{{"dent_numero", "21"}, {"dentition", "adulte"}, {"surface", "mesiale"},
                                             {"statut", "diagnostic"}, {"diagnostic_code", "carie"}, {"note", ""}}})}};
  EXPECT_EQ(call(service, cookie, csrf, "clinic_save", draft).status, 200);
  // The draft still has its first revision and key, so a 200 here means the repeat is accepted
  // rather than refused as outdated.
  EXPECT_EQ(call(service, cookie, csrf, "clinic_save", draft).status, 200);  // the same request again
  record = call(service, cookie, csrf, "clinic_get", Json{{"id", "clinic-demo"}, {"patient_id", 1}});
  // One more and not two: the second send added nothing.
  EXPECT_EQ(record.body["teeth"].size(), teeth + 1);

  ASSERT_TRUE(call(service, cookie, csrf, "select", Json{{"id", "shop-logo"}}).body.contains("company"));
  // The shop is open at this point, so the 403 comes from asking a shop for a patient record, not
  // from having no company open.
  EXPECT_EQ(call(service, cookie, csrf, "clinic_get", Json{{"id", "shop-logo"}, {"patient_id", 1}}).status, 403);
}

}  // namespace
