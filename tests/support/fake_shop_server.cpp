/*
 * Answers shop actions for tests by taking over the fallback of the fake HTTPS service. answer
 * checks the method, path and bearer token, then the JSON body; a scripted reply for the action
 * comes first, and drafts handles the rest. drafts keeps one current sale draft, whose id and
 * version a client must send back to save it or check it out, so an outdated copy meets a 409.
 * bodies and actions read what the HTTPS service recorded, refused requests included.
 */
#include "tests/support/fake_shop_server.h"

#include <QCryptographicHash>

#include "tests/support/test_tls.h"

namespace test_support {

namespace {
FakeReply refusal(int status, const char* text) {
  Json body = Json::object();
  body["error"] = text;
  return FakeReply::json(body, status);
}

// Must choose the same identity as the FakeService constructor does, or the pin would not match
// the certificate served.
const TestIdentity& identityOf(FakeService::Certificate certificate) {
  const TestPki& pki = testPki();
  switch (certificate) {
    case FakeService::Certificate::Trusted: return pki.server;
    case FakeService::Certificate::Untrusted: return pki.untrusted;
    case FakeService::Certificate::SelfSigned: break;
  }
  return pki.selfSigned;
}
}  // namespace

FakeShopServer::FakeShopServer(FakeService::Certificate certificate, std::string token)
    : http_(certificate), token_(std::move(token)), pin_(pinOf(identityOf(certificate).certificate)) {
  // Requests come here as long as the HTTPS service has no script or handler for the action in
  // their query. Capturing this is sound because http_ is a QObject, so the whole object can be
  // neither copied nor moved.
  http_.setFallback([this](const RecordedRequest& request) { return answer(request); });
}

std::string FakeShopServer::pinOf(const QSslCertificate& certificate) {
  return QCryptographicHash::hash(certificate.toDer(), QCryptographicHash::Sha256).toHex().toStdString();
}

Json FakeShopServer::route(const std::string& identity, const std::string& companyId, const std::string& mode) const {
  Json record = Json::object();
  record["version"] = 1;
  record["account"] = identity;
  record["company"] = companyId;
  record["mode"] = mode;
  record["endpoint"] = endpoint().toString().toStdString();
  record["certificate_sha256"] = pin_;
  record["token"] = token_;
  return record;
}

void FakeShopServer::reply(const std::string& action, FakeReply reply) { scripts_[action].push_back(std::move(reply)); }

std::vector<Json> FakeShopServer::bodies() const {
  std::vector<Json> out;
  for (const RecordedRequest& request : http_.requests()) out.push_back(request.json());
  return out;
}

std::vector<std::string> FakeShopServer::actions() const {
  std::vector<std::string> out;
  // A body that is not an object gives an empty name instead of being left out, so positions match
  // those in bodies().
  for (const Json& body : bodies()) out.push_back(body.is_object() ? body.value("action", std::string()) : "");
  return out;
}

FakeReply FakeShopServer::answer(const RecordedRequest& request) {
  if (request.method != "POST" || request.path != "/local/v1") return refusal(404, "Introuvable.");
  if (request.header("authorization") != QByteArray("Bearer ") + QByteArray::fromStdString(token_)) {
    return refusal(401, "Jeton du poste refusé.");
  }
  Json body = request.json();
  // The type is checked before get, which would throw on an action that is not a string.
  if (!body.is_object() || !body.contains("action") || !body["action"].is_string()) {
    return refusal(400, "Requête locale invalide.");
  }
  const std::string action = body["action"].get<std::string>();
  if (auto it = scripts_.find(action); it != scripts_.end() && !it->second.empty()) {
    FakeReply next = it->second.front();
    // The last scripted reply stays in the queue and repeats, so drafts is not reached again for
    // that action.
    if (it->second.size() > 1) it->second.pop_front();
    return next;
  }
  return drafts(action, body);
}

// The shared sale drafts: one current draft, versioned by every save.
FakeReply FakeShopServer::drafts(const std::string& action, const Json& body) {
  const Json data = body.value("data", Json::object());
  Json answer = Json::object();
  if (action == "sale_draft_current") {
    // With no current draft the reply is still a 200, with an empty object.
    if (currentDraft) answer["draft"] = *currentDraft;
    return FakeReply::json(answer);
  }
  if (action == "sale_draft_create") {
    Json draft = Json::object();
    // Replaces any current draft. The number only goes up, so a client that still holds "draft-1"
    // cannot match "draft-2".
    draft["id"] = "draft-" + std::to_string(++drafts_);
    draft["version"] = 1;
    currentDraft = draft;
    answer["draft"] = draft;
    return FakeReply::json(answer);
  }
  // False without a current draft. After a save has moved version 1 to 2, a client still sending 1
  // is refused, which is how two stations editing the same draft are told apart.
  const bool sameDraft = currentDraft && data.value("draft_id", Json()) == (*currentDraft)["id"] &&
                         data.value("draft_version", Json()) == (*currentDraft)["version"];
  if (action == "sale_draft_save") {
    if (!sameDraft) return refusal(409, "Fiche partagée modifiée sur un autre poste.");
    (*currentDraft)["version"] = (*currentDraft)["version"].get<int>() + 1;
    answer["draft"] = *currentDraft;
    const Json lines = data.value("payload", Json::object()).value("lines", Json::array());
    if (lines.is_array() && !lines.empty()) {
      Json quote = Json::object();
      quote["lines"] = lines;
      // The total depends on the number of lines alone: three lines give 300. Without lines, the
      // reply has no quote.
      quote["total"] = 100.0 * static_cast<double>(lines.size());
      answer["quote"] = quote;
    }
    return FakeReply::json(answer);
  }
  if (action == "sale_checkout") {
    if (!sameDraft) return refusal(409, "Fiche partagée modifiée sur un autre poste.");
    Json receipt = Json::object();
    receipt["id"] = ++receipts_;
    receipt["draft_id"] = data["draft_id"];
    receipt["request_id"] = body.value("request_id", Json());
    receipt["cash"] = data.value("cash", Json());
    // The sale ends the draft, so a second checkout with the same id and version finds none and
    // gets a 409.
    currentDraft.reset();
    answer["receipt"] = receipt;
    return FakeReply::json(answer);
  }
  return refusal(404, "Action locale inconnue.");
}

}  // namespace test_support
