#pragma once
// One request to the demo service in process, as the program sends it: GET
// for "bootstrap", else POST with the parameters; the session cookie and the
// CSRF token are carried from answer to answer.
#include <string>

#include "tools/demo_service/demo_service.h"

namespace demo_test {

inline demo::Response call(demo::Service& service, std::string& cookie, std::string& csrf, const std::string& action,
                           const demo::Json& params) {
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

}  // namespace demo_test
