// The demo service's client directory and patient records, as the client and
// patient screens read them.
#include <gtest/gtest.h>

#include "tools/demo_service/demo_service.h"

namespace {

using demo::Json;

demo::Response call(demo::Service& service, std::string& cookie, std::string& csrf, const std::string& action,
                    const Json& params) {
  demo::Request request;
  request.method = action == "bootstrap" ? "GET" : "POST";
  request.path = "/mobile_workspace.php";
  request.query["action"] = action;
  if (!cookie.empty()) request.cookies["TSSESSID"] = cookie;
  request.headers["x-ts-csrf"] = csrf;
  if (request.method == "POST") request.body = params.dump();
  demo::Response response = service.handle(request);
  for (const std::string& set : response.setCookies)
    if (set.rfind("TSSESSID=", 0) == 0) cookie = set.substr(9, set.find(';') - 9);
  if (response.body.contains("csrf")) csrf = response.body["csrf"].get<std::string>();
  return response;
}

TEST(DemoClientsTest, DirectoryPagesAndTheClinicServesPatientRecords) {
  demo::Service service{demo::Settings{}};
  std::string cookie, csrf;
  call(service, cookie, csrf, "bootstrap", Json::object());
  call(service, cookie, csrf, "login", Json{{"email", "demo@tavrinoshop.test"}, {"password", "TavrinoDemo2026"}});
  // The clinic asks for the code sent by e-mail.
  EXPECT_TRUE(call(service, cookie, csrf, "select", Json{{"id", "clinic-demo"}}).body.value("code_required", false));
  ASSERT_TRUE(call(service, cookie, csrf, "verify", Json{{"id", "clinic-demo"}, {"code", "246810"}})
                  .body.contains("company"));

  Json list = {{"id", "clinic-demo"}, {"search", ""}, {"offset", 50}, {"page_size", 50},
               {"nom", ""}, {"prenom", ""}, {"telephone", ""}, {"email", ""}};
  demo::Response page = call(service, cookie, csrf, "clients_list", list);
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.body["clients"].size(), 50u);
  EXPECT_EQ(page.body["clients"][0]["id"], 51);
  EXPECT_TRUE(page.body["more"].get<bool>());
  EXPECT_TRUE(page.body["can_edit"].get<bool>());

  demo::Response record = call(service, cookie, csrf, "clinic_get", Json{{"id", "clinic-demo"}, {"patient_id", 1}});
  ASSERT_EQ(record.status, 200);
  EXPECT_FALSE(record.body["teeth"].empty());
  EXPECT_FALSE(record.body["prescriptions"].empty());
  EXPECT_TRUE(record.body["can_edit"].get<bool>());
  const std::size_t teeth = record.body["teeth"].size();

  Json draft = {{"id", "clinic-demo"}, {"patient_id", 1}, {"revision", record.body["revision"]},
                {"request_key", "clinic:1:2"},
                {"events", Json::array({Json{{"dent_numero", "21"}, {"dentition", "adulte"}, {"surface", "mesiale"},
                                             {"statut", "diagnostic"}, {"diagnostic_code", "carie"}, {"note", ""}}})}};
  EXPECT_EQ(call(service, cookie, csrf, "clinic_save", draft).status, 200);
  EXPECT_EQ(call(service, cookie, csrf, "clinic_save", draft).status, 200);  // the same request again
  record = call(service, cookie, csrf, "clinic_get", Json{{"id", "clinic-demo"}, {"patient_id", 1}});
  EXPECT_EQ(record.body["teeth"].size(), teeth + 1);

  ASSERT_TRUE(call(service, cookie, csrf, "select", Json{{"id", "shop-logo"}}).body.contains("company"));
  EXPECT_EQ(call(service, cookie, csrf, "clinic_get", Json{{"id", "shop-logo"}, {"patient_id", 1}}).status, 403);
}

}  // namespace
