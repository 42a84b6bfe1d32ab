#pragma once
// The demo web service's answers: one account, five companies, a catalogue
// and a client list, spoken over the workspace protocol. No network here: the
// HTTP server hands each parsed request to handle().
#include <chrono>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "embedding/json.h"

namespace demo {

using Json = ::Json;

// Every secret of the demo is a setting (command line or environment) whose
// default is the value the README gives.
struct Settings {
  std::string email = "demo@tavrinoshop.test";
  std::string password = "TavrinoDemo2026";
  std::string companyPassword = "boutique2026";
  std::string emailCode = "246810";
  std::string pin = "2468";
  int pinIterations = 120000;
  int lockSeconds = 300;
};

struct Request {
  std::string method;
  std::string path;
  std::map<std::string, std::string> query;
  std::map<std::string, std::string> headers;  // lower-case names
  std::map<std::string, std::string> cookies;
  std::string body;
};

struct Response {
  int status = 200;
  Json body = Json::object();
  std::vector<std::string> setCookies;
  // A file instead of JSON (a logo): sent as it is when the type is set.
  std::string contentType;
  std::string file;
};

class Service {
 public:
  explicit Service(Settings settings);
  Response handle(const Request& request);
  // The service's own address (https://127.0.0.1:<port>), known once it
  // listens: the logos it serves are given at addresses below it.
  void setOrigin(const std::string& origin);
  // What must outlive a restart: the signed-in sessions (by the digest of
  // their cookie, never the cookie itself), the receipts with their
  // numbering and the registers. restore() takes what state() gave.
  Json state() const;
  void restore(const Json& state);
  // Told the state after each request that may have changed it.
  std::function<void(const Json& state)> onState;

 private:
  struct Session {
    std::string csrf;
    bool signedIn = false;
    std::string company;        // the open company's id
    std::string pendingCode;    // company waiting for its e-mailed code
    int wrongCodes = 0;
    std::chrono::steady_clock::time_point used;
  };
  using Clock = std::chrono::steady_clock;

  Response answer(const Request& request);
  Response bootstrap(Session& session);
  // The browser sign-in: the start page (the demo account stands in for the
  // Google account choice) and the exchange of its hand-off code.
  Response googleStart(const Request& request);
  Response google(Session*& session, std::string& sessionId, const Json& params, std::vector<std::string>& cookies);
  Response signedIn(Session*& session, std::string& sessionId, std::vector<std::string>& cookies);
  Response login(Session*& session, std::string& sessionId, const Json& params, std::vector<std::string>& cookies);
  Response select(Session& session, const Json& params);
  Response verify(Session& session, const Json& params);
  Response saleCatalog(const std::string& company, const Json& params);
  Response saleClients(const std::string& company, const Json& params);
  // "cash_register_status", "cash_open" and "cash_register_history": each
  // company has one register, open from the start so sales can begin.
  Response cashRegister(const std::string& company, const std::string& action);
  // The day's closure report, the two-step closure and its e-mail.
  Response cashClosure(const std::string& company, const std::string& action, const Json& params);
  // The basket priced from the catalogue, and its checkout (once per request key).
  Response saleQuote(const std::string& company, const Json& params);
  Response saleCheckout(const std::string& company, const Json& params);
  // "sale_product_images" and "stock_images" of one product of the company.
  Response productImages(const std::string& company, const Json& params);
  Response sessionMap(Session& session, const Json& company);

  std::string newSession(std::vector<std::string>& cookies);
  Session* findSession(const std::map<std::string, std::string>& cookies, std::string& id);
  void forgetOldSessions();
  const Json* company(const std::string& id) const;

  Settings settings_;
  Json companies_;
  Json lockSalt_;
  std::string lockVerifier_;
  std::map<std::string, Json> catalogues_;  // company id -> products
  std::map<std::string, Json> receipts_;    // company id -> sales checked out
  std::map<std::string, Json> registers_;   // company id -> its registers, the last one current
  std::map<std::string, std::string> logos_;  // path -> PNG bytes
  std::map<std::string, std::string> logoOf_;  // company id -> path
  Json clients_;
  std::shared_ptr<class ClientBook> clientBook_;  // the directory's and the patient records' answers
  std::shared_ptr<class SettingsBook> settingsBook_;  // the company settings' answers
  std::shared_ptr<class ProformaBook> proformaBook_;  // the proformas' answers
  std::shared_ptr<class StockBook> stockBook_;    // the stock page's answers
  std::map<std::string, Session> sessions_;
  std::vector<Clock::time_point> loginFailures_;
  struct Handoff {
    std::string challenge;
    Clock::time_point made;
  };
  std::map<std::string, Handoff> handoffs_;  // hand-off code -> its challenge
};

// Twelve lower-case hex digits from the secure source.
std::string newReference();
// A JSON failure with its reference.
Response failure(int status, const std::string& message);

}  // namespace demo
