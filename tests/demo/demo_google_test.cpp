// The demo service's browser sign-in: the start page sends the browser back
// to the loopback address, and "google" accepts its code once, with the
// verifier that matches the challenge.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QUrl>
#include <QUrlQuery>

#include "tools/demo_service/demo_service.h"

namespace {

using demo::Json;

// Runs the browser sign-in against an in-process service: the start page receives a challenge and
// yields a code, then "google" exchanges that code and the verifier for a session. This function
// derives the challenge as the SHA-256 of the verifier in lowercase hex, 64 characters long. The
// fixture plays both sides, start for the browser and call for the program, and codeFrom carries
// the code from one to the other. A code is spent by its first use, so each further attempt has to
// begin at the start page again.
std::string challengeOf(const std::string& verifier) {
  return QCryptographicHash::hash(QByteArray::fromStdString(verifier), QCryptographicHash::Sha256).toHex().toStdString();
}

// GoogleTest builds a new fixture for each test, so codes, cookies and the token never pass from
// one test to another.
class DemoGoogleTest : public ::testing::Test {
 protected:
  DemoGoogleTest() {
    // Bootstrap runs before the test body, so any cookie and token it returns are in place for the
    // first POST. The check is an EXPECT because ASSERT macros can't be used in a constructor.
    demo::Response boot = call("GET", "bootstrap", Json::object());
    EXPECT_EQ(boot.body.value("google_client_id", ""), "demo-google-client");
  }
  // Keeps every cookie under its own name and sends them all back, and takes over a new token
  // whenever an answer has one.
  demo::Response call(const std::string& method, const std::string& action, const Json& params) {
    demo::Request request;
    request.method = method;
    request.path = "/mobile_workspace.php";
    request.query["action"] = action;
    request.cookies = cookies;
    request.headers["x-ts-csrf"] = csrf;
    if (method == "POST") request.body = params.dump();
    demo::Response response = service.handle(request);
    for (const std::string& set : response.setCookies) {
      auto eq = set.find('='), end = set.find(';');
      // For "A=b; Path=/", eq is 1 and end is 3, which stores "b" under "A". Without a semicolon
      // end is npos, and the length stays large enough to take the rest of the text.
      cookies[set.substr(0, eq)] = set.substr(eq + 1, end - eq - 1);
    }
    if (response.body.contains("csrf")) csrf = response.body["csrf"].get<std::string>();
    return response;
  }
  // Sends neither cookies nor token, as the browser doesn't share the program's session; only the
  // query links the two.
  demo::Response start(const std::map<std::string, std::string>& query) {
    demo::Request request;
    request.method = "GET";
    request.path = "/google_mobile_start.php";
    request.query = query;
    return service.handle(request);
  }
  // The hand-off code of the address that the start page sends the browser to.
  std::string codeFrom(const demo::Response& page, const std::string& state, int port) {
    const std::string marker = "url=";
    auto at = page.file.find(marker);
    // With no address in the page the result is an empty code, which the caller's size check or
    // sign-in then rejects.
    if (at == std::string::npos) return {};
    // Takes the text after "url=" up to the next double quote, which closes the attribute around
    // the address.
    QUrl back(QString::fromStdString(page.file.substr(at + marker.size(), page.file.find('"', at) - at - marker.size())));
    EXPECT_EQ(back.host(), "127.0.0.1");
    EXPECT_EQ(back.port(), port);
    EXPECT_EQ(back.path(), "/google-return");
    QUrlQuery query(back);
    EXPECT_EQ(query.queryItemValue("state").toStdString(), state);
    return query.queryItemValue("code").toStdString();
  }

  demo::Service service{demo::Settings{}};
  std::map<std::string, std::string> cookies;
  std::string csrf;
  // 63 letters and one digit make 64 characters, the same length as the wrong verifier used below.
  const std::string verifier = std::string(63, 'a') + "1";
  const std::string state = std::string(64, 'b');
};

TEST_F(DemoGoogleTest, StartPageSendsTheBrowserBackAndTheCodeSignsInOnce) {
  demo::Response page = start({{"challenge", challengeOf(verifier)}, {"state", state}, {"desktop_port", "40123"}});
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
  const std::string code = codeFrom(page, state, 40123);
  ASSERT_EQ(code.size(), 64u);

  Json wrong = {{"handoff_code", code}, {"verifier", std::string(64, 'c')}};
  // The wrong verifier differs in content but not in length, so the refusal comes from its hash
  // not matching the challenge.
  EXPECT_EQ(call("POST", "google", wrong).status, 401);
  // A refused attempt used the code up.
  Json right = {{"handoff_code", code}, {"verifier", verifier}};
  EXPECT_EQ(call("POST", "google", right).status, 401);

  // The first code is gone, so a second visit is needed; the challenge and state may be the same,
  // only the code must be new.
  page = start({{"challenge", challengeOf(verifier)}, {"state", state}, {"desktop_port", "40123"}});
  Json fresh = {{"handoff_code", codeFrom(page, state, 40123)}, {"verifier", verifier}};
  demo::Response signedIn = call("POST", "google", fresh);
  ASSERT_EQ(signedIn.status, 200);
  EXPECT_EQ(signedIn.body["email"], "demo@tavrinoshop.test");
  EXPECT_FALSE(signedIn.body["companies"].empty());
  // Uses the cookies and token left by the sign-in, which shows that it opened a working session
  // and didn't just return a profile.
  EXPECT_EQ(call("POST", "companies", Json::object()).status, 200);
  // A successful exchange spends the code too, not only a refused one.
  EXPECT_EQ(call("POST", "google", fresh).status, 401);
}

// Each query departs from a valid one in a single parameter, so the 400 can be traced to it: no
// port, a state with markup, a challenge that isn't a 64-digit hash, a port above 65535, and a
// port with text after its digits.
TEST_F(DemoGoogleTest, StartPageRefusesValuesThatAreNotItsOwnForm) {
  const std::string challenge = challengeOf(verifier);
  for (const auto& query : std::vector<std::map<std::string, std::string>>{
           {{"challenge", challenge}, {"state", state}},
           {{"challenge", challenge}, {"state", "<script>"}, {"desktop_port", "40123"}},
           {{"challenge", "ABC"}, {"state", state}, {"desktop_port", "40123"}},
           {{"challenge", challenge}, {"state", state}, {"desktop_port", "70000"}},
           {{"challenge", challenge}, {"state", state}, {"desktop_port", "80\"><a"}}})
    EXPECT_EQ(start(query).status, 400);
}

}  // namespace
