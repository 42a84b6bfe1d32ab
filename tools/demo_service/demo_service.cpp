/*
 * Runs the demo web service: it routes requests, keeps sessions, and holds generated catalogues
 * and clients, sales and cash registers in memory. handle() passes a request to answer(), which
 * checks path, method, session, CSRF token and sign-in before the business handlers run. Sign-in
 * replaces the session; choosing a company, with an extra code step for a clinic, sets the one
 * that later actions are checked against. A checkout prices its lines through the quote, and the
 * cash report adds up the stored receipts. Signed-in sessions, receipts and registers can be
 * exported and restored.
 */
#include "tools/demo_service/demo_service.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>

#include "tools/demo_service/demo_agenda.h"
#include "tools/demo_service/demo_stock_tools.h"
#include "tools/demo_service/demo_planning.h"
#include "tools/demo_service/demo_reports.h"
#include "tools/demo_service/demo_clients.h"
#include "tools/demo_service/demo_receipts.h"
#include "tools/demo_service/demo_logistics.h"
#include "tools/demo_service/demo_debts.h"
#include "tools/demo_service/demo_settings.h"
#include "tools/demo_service/demo_proformas.h"
#include "tools/demo_service/demo_stock.h"
#include "tools/demo_service/demo_stock_windows.h"
#include "tools/demo_service/demo_finance.h"
#include "tools/demo_service/demo_financial_tools.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <cctype>
#include <regex>
#include <stdexcept>

#include <QByteArray>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace demo {
namespace {

constexpr const char* kSessionCookie = "TSSESSID";
constexpr std::size_t kMaxSessions = 500;
// Counted from the last request, not from sign-in, because findSession() renews the time whenever
// it finds the session.
constexpr auto kSessionIdle = std::chrono::hours(8);
// The demo companies sell without credit: nobody leaves owing.
constexpr bool kCreditAllowed = false;
constexpr const char* kCatalogueRevision = "catalogue-demo-1";
constexpr const char* kClientsRevision = "clients-demo-1";
constexpr auto kHandoffLife = std::chrono::minutes(5);
constexpr std::size_t kMaxHandoffs = 100;

// Accepts exactly 64 lower-case hex digits, the form that sha256Hex() and randomHex(32) produce.
// The pattern is static because building a std::regex costs much more than matching with it.
bool isProof(const std::string& value) {
  static const std::regex pattern("^[a-f0-9]{64}$");
  return std::regex_match(value, pattern);
}

std::string sha256Hex(const std::string& text) {
  unsigned char digest[32];
  unsigned int size = 0;
  // The size is compared as well as the result, because the loop below reads the full 32 bytes of
  // digest.
  if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr) != 1 || size != sizeof digest)
    throw std::runtime_error("SHA-256");
  std::string out;
  static const char* digits = "0123456789abcdef";
  for (unsigned char b : digest) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

std::string hex(const unsigned char* bytes, std::size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    // The high four bits come first, so the byte 0xAF becomes "af".
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
  return out;
}

std::string randomHex(std::size_t bytes) {
  std::vector<unsigned char> buffer(bytes);
  // RAND_bytes returns 1 on success. Throwing otherwise keeps the zero-filled buffer from being
  // used as an id, a token or a code.
  if (RAND_bytes(buffer.data(), static_cast<int>(bytes)) != 1) throw std::runtime_error("random source");
  return hex(buffer.data(), bytes);
}

std::string base64Url(const unsigned char* bytes, std::size_t size) {
  // Four characters for three bytes begun, plus one for the NUL that EVP_EncodeBlock writes. For
  // 32 bytes that is 4 × 11 + 1 = 45; the call returns 44 and the resize drops the NUL. The "="
  // padding stays in the result.
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(size));
  out.resize(static_cast<std::size_t>(length));
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

// The salt enters as the text it is given, so for the PIN lock the Base64 characters are hashed
// and not the bytes behind them. A client that checks the PIN must do the same to reach this
// verifier.
std::string pbkdf2(const std::string& secret, const std::string& salt, int iterations) {
  unsigned char out[32];
  if (PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                        iterations, EVP_sha256(), sizeof out, out) != 1)
    throw std::runtime_error("PBKDF2");
  return hex(out, sizeof out);
}

bool sameSecret(const std::string& a, const std::string& b) {
  // CRYPTO_memcmp takes the same time wherever the texts differ, but it needs equal lengths, so
  // the sizes are compared first.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string trimLower(std::string text) {
  // The casts to unsigned char matter: std::isspace and std::tolower are undefined for negative
  // values, which a plain char can hold for the bytes of accented letters.
  auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!text.empty() && blank(static_cast<unsigned char>(text.back()))) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && blank(static_cast<unsigned char>(text[start]))) ++start;
  text.erase(0, start);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Takes strings alone, unlike the reader of the same name in demo_reports.cpp. An id sent as a
// number gives an empty text here and so fails the tests for the open company.
std::string text(const Json& params, const char* key) {
  auto it = params.find(key);
  return it != params.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// To end a session the value is emptied and Max-Age=0 makes the browser drop the cookie. Name and
// path must equal those it was set with, or the browser would keep the old one.
std::string cookie(const std::string& id, bool expire = false) {
  return std::string(kSessionCookie) + "=" + (expire ? "" : id) + "; Path=/; HttpOnly; Secure; SameSite=Lax" +
         (expire ? "; Max-Age=0" : "");
}

// Deterministic demo data: the same catalogue and clients at every start.
Json makeCatalogue(bool clinic) {
  static const std::vector<std::pair<const char*, std::vector<const char*>>> shop = {
      {"Épicerie", {"Riz long grain", "Huile de palme", "Sucre roux", "Farine de blé", "Haricots rouges",
                    "Pâtes spaghetti", "Café moulu", "Lait en poudre", "Sel fin", "Maïs moulu"}},
      {"Boissons", {"Eau minérale", "Jus de mangue", "Soda citron", "Jus de grenadine", "Thé glacé",
                    "Boisson énergétique", "Sirop d’orgeat", "Limonade"}},
      {"Hygiène", {"Savon de Marseille", "Dentifrice", "Shampooing", "Déodorant", "Papier toilette",
                   "Brosse à dents", "Gel douche"}},
      {"Maison", {"Lessive en poudre", "Eau de Javel", "Éponges", "Bougies", "Allumettes", "Sacs poubelle",
                  "Piles AA"}},
      {"Papeterie", {"Cahier 96 pages", "Stylo bille", "Crayon HB", "Gomme", "Règle 30 cm", "Classeur"}},
  };
  static const std::vector<std::pair<const char*, std::vector<const char*>>> care = {
      {"Consultations", {"Consultation générale", "Consultation de contrôle", "Urgence dentaire",
                         "Bilan bucco-dentaire"}},
      {"Soins", {"Détartrage", "Obturation composite", "Extraction simple", "Dévitalisation", "Pansement",
                 "Fluoration", "Scellement de sillons"}},
      {"Prothèses", {"Couronne céramique", "Bridge trois éléments", "Appareil amovible", "Réparation prothèse"}},
      {"Pharmacie", {"Bain de bouche", "Antalgique", "Antibiotique", "Brosse post-opératoire", "Fil dentaire",
                     "Gel gingival"}},
  };
  static const std::array<const char*, 4> sizes = {"petit format", "format moyen", "grand format", "lot de 6"};
  const auto& groups = clinic ? care : shop;
  const int count = clinic ? 240 : 360;
  Json products = Json::array();
  int id = clinic ? 5001 : 1001;
  for (int n = 0; n < count; ++n) {
    // The groups take turns, and the names take turns within a group. For the shop's five groups,
    // n = 50 falls in group 0 with ten names: pick is (50 / 5) % 10 = 0 and variant is 50 / (5 ×
    // 10) = 1, so the first name returns with the first size.
    const auto& group = groups[static_cast<std::size_t>(n) % groups.size()];
    const auto& names = group.second;
    std::size_t pick = (static_cast<std::size_t>(n) / groups.size()) % names.size();
    std::size_t variant = static_cast<std::size_t>(n) / (groups.size() * names.size());
    std::string name = names[pick];
    if (variant > 0) name += std::string(" – ") + sizes[(variant - 1) % sizes.size()];
    // The four sizes repeat after variant 4, so the number keeps the names apart: variant 5 has
    // the first size again, followed by 5.
    if (variant > sizes.size()) name += " " + std::to_string(variant);
    // Spreads prices from 25 to 1222.5 in steps of 2.5 without a random source. For n = 1 it gives
    // 25 + 37 × 2.5 = 117.5.
    double price = 25.0 + static_cast<double>((n * 37) % 480) * 2.5;
    char code[16];
    std::snprintf(code, sizeof code, "%s%05d", clinic ? "S" : "P", id);
    // The dollar price is cut to the cent, not rounded: 117.5 / 132.5 is about 0.8868 and becomes
    // 0.88. Clinic items outside the pharmacy are services with a stock of 0; the goods get a
    // stock between 0 and 89.
    products.push_back({{"id", id},
                        {"code", code},
                        {"name", name},
                        {"category", group.first},
                        {"price", price},
                        {"price_usd", static_cast<double>(static_cast<long>(price / 132.5 * 100)) / 100.0},
                        {"stock", clinic && group.first != std::string("Pharmacie") ? 0 : (n * 13) % 90},
                        {"unit", clinic ? "acte" : "pièce"},
                        {"service", clinic && group.first != std::string("Pharmacie")},
                        {"active", true},
                        {"revision", "r1-" + std::to_string(id)}});
    // The sale screens price by unit: the piece, and for goods a carton of 12.
    Json& added = products.back();
    // `added` refers into the array and holds until the next push_back, so the remaining members
    // are set within the same turn of the loop.
    const double usd = added["price_usd"].get<double>();
    // Unit ids derive from the product's: 1001 gives 10011 for the piece and 10012 for the carton.
    // saleQuote() looks a unit up together with its product.
    Json units = Json::array({{{"id", id * 10 + 1}, {"name", clinic ? "acte" : "pièce"}, {"factor", 1}, {"price", price},
                               {"usd", usd}}});
    if (!clinic) {
      // Twelve pieces for the price of 11.5, so 117.5 becomes 1351.25. The dollar price of 0 makes
      // saleQuote() convert the local price instead.
      units.push_back({{"id", id * 10 + 2}, {"name", "carton de 12"}, {"factor", 12}, {"price", price * 11.5},
                       {"usd", 0.0}});
    }
    added["units"] = units;
    added["tracked"] = !added["service"].get<bool>();
    // A copy of the value, not a link: a later change of stock does not reach quantity by itself.
    added["quantity"] = added["stock"];
    ++id;
  }
  return products;
}

Json makeClients() {
  static const std::array<const char*, 20> surnames = {
      "Joseph", "Pierre", "Jean-Baptiste", "Louis", "Charles", "Étienne", "Michel", "Augustin", "Dorval",
      "Lafontaine", "Desir", "Noël", "Bastien", "Célestin", "François", "Germain", "Hyppolite", "Laurent",
      "Moïse", "Saint-Fleur"};
  static const std::array<const char*, 15> firstNames = {"Marie", "Jean", "Rose", "Paul", "Nadège", "Frantz",
                                                         "Guerline", "Wilson", "Stéphanie", "Ricardo", "Judith",
                                                         "Junior", "Mireille", "Daniel", "Fabienne"};
  Json clients = Json::array();
  for (int n = 0; n < 300; ++n) {
    char phone[32];
    // Computed from n so that it is the same at each start. For n = 17 the parts are 30 + 17 = 47,
    // then 119 % 100 = 19, then 1000 + 289 = 1289.
    std::snprintf(phone, sizeof phone, "+509 %02d %02d %04d", 30 + n % 20, (n * 7) % 100, 1000 + n * 17 % 9000);
    std::string prenom = firstNames[static_cast<std::size_t>(n) % firstNames.size()];
    // Three clients in a row share a surname while the first name moves on at each step. Full
    // names come round again after 60 clients, with other ids and phones, so a name does not
    // identify a client.
    std::string nom = surnames[static_cast<std::size_t>(n / 3) % surnames.size()];
    std::string mail = trimLower(prenom) + "." + std::to_string(n + 1) + "@exemple.test";
    // Drops the bytes above 127, which make up accented letters in UTF-8: the fifth client,
    // Nadège, gets "nadge.5" before the @. The number keeps the addresses distinct.
    mail.erase(std::remove_if(mail.begin(), mail.end(), [](char c) { return static_cast<unsigned char>(c) > 127; }),
               mail.end());
    clients.push_back({{"id", n + 1},
                       {"nom", nom},
                       {"prenom", prenom},
                       {"telephone", phone},
                       {"email", mail},
                       {"adresse", "Rue " + std::to_string(n % 40 + 1) + ", Port-au-Prince"},
                       {"revision", "r1-" + std::to_string(n + 1)}});
  }
  return clients;
}


// ---- a small PNG, drawn here so the demo needs no image files ----------------

std::uint32_t crc32(const std::string& bytes) {
  // Built once, on the first call. Entry n is byte n after eight steps with the reflected CRC-32
  // polynomial that PNG uses, so the loop below can take a whole byte at a time.
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  // The value starts as all ones and is inverted at the end, as PNG requires. The four letters
  // IEND without data give AE426082, a quick check after a change here.
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) c = table[(c ^ byte) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void putBigEndian(std::string& out, std::uint32_t value) {
  // PNG stores integers with the highest byte first, whatever the order of the machine: 96 goes
  // out as 00 00 00 60.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void chunk(std::string& out, const char* type, const std::string& data) {
  // The length counts the data alone, while the checksum covers type and data, which is why the
  // two are joined first. An empty chunk such as IEND is 12 bytes long: length, type and checksum.
  putBigEndian(out, static_cast<std::uint32_t>(data.size()));
  std::string typed = std::string(type, 4) + data;
  out += typed;
  putBigEndian(out, crc32(typed));
}

// A 96 px shop front: a striped awning over a window and a door, on a
// rounded green square with a transparent outside.
std::string makeLogoPng() {
  constexpr int size = 96;
  struct Rgba {
    unsigned char r, g, b, a;
  };
  auto inRoundedSquare = [](int x, int y, int s, int radius) {
    // Takes the nearest point of the inner square and measures the distance from it. At (0, 0)
    // with radius 20 that point is (20, 20), and 400 + 400 = 800 exceeds 400, so the corner is
    // outside. At (48, 0) the distance is exactly 20, so the edge is inside.
    int cx = std::clamp(x, radius, s - 1 - radius);
    int cy = std::clamp(y, radius, s - 1 - radius);
    int dx = x - cx, dy = y - cy;
    return dx * dx + dy * dy <= radius * radius;
  };
  std::string raw;
  // A row is one filter byte and 96 × 4 colour bytes, 385 in all, which makes 36,960 for the
  // picture. Leaving out a byte would shift the rest of the image.
  raw.reserve(static_cast<std::size_t>(size * (size * 4 + 1)));
  for (int y = 0; y < size; ++y) {
    raw.push_back('\0');  // no filter
    for (int x = 0; x < size; ++x) {
      Rgba p{0, 0, 0, 0};
      if (inRoundedSquare(x, y, size, 20)) {
        // Green, a little darker towards the bottom.
        p = {static_cast<unsigned char>(16 - y / 12), static_cast<unsigned char>(150 - y / 3),
             static_cast<unsigned char>(105 - y / 5), 255};
        const Rgba white{255, 255, 255, 255};
        const Rgba orange{245, 158, 11, 255};
        const Rgba glass{186, 230, 253, 255};
        // Later tests paint over earlier ones, so the handle must come after the door and the door
        // after the front. The stripes are 8 pixels wide: x from 16 to 23 is orange, from 24 to 31
        // white.
        if (y >= 22 && y < 38 && x >= 16 && x < 80) {
          p = ((x - 16) / 8) % 2 == 0 ? orange : white;  // awning stripes
        } else if (y >= 38 && y < 76 && x >= 20 && x < 76) {
          p = white;  // the front
          if (y >= 44 && y < 62 && x >= 26 && x < 50) p = glass;  // window
          if (y >= 48 && y < 76 && x >= 56 && x < 70) p = orange;  // door
          if (y >= 61 && y < 64 && x >= 66 && x < 68) p = white;   // its handle
        }
      }
      raw.push_back(static_cast<char>(p.r));
      raw.push_back(static_cast<char>(p.g));
      raw.push_back(static_cast<char>(p.b));
      raw.push_back(static_cast<char>(p.a));
    }
  }
  // qCompress gives a zlib stream after a 4-byte length: the stream is what PNG wants.
  const QByteArray packed = qCompress(QByteArray::fromStdString(raw), 9).mid(4);
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  // Width, then height; with the five bytes below they make the 13 that IHDR holds. Those five are
  // given with their length because a literal with zero bytes would otherwise end at the first of
  // them.
  putBigEndian(header, size);
  putBigEndian(header, size);
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, no interlace
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", packed.toStdString());
  chunk(png, "IEND", std::string());
  return png;
}

}  // namespace

// Gives twelve hex digits. It throws when the random source fails, so building a refusal with
// failure() can throw too.
std::string newReference() { return randomHex(6); }

Response failure(int status, const std::string& message) {
  Response response;
  response.status = status;
  response.body = {{"error", message}, {"reference", newReference()}};
  return response;
}

Service::Service(Settings settings) : settings_(std::move(settings)) {
  companies_ = Json::array({
      {{"id", "shop-demo"}, {"name", "Boutique Démo Tavrino"}, {"type", "shop"}, {"password_required", true}},
      {{"id", "clinic-demo"}, {"name", "Clinique Démo Santé"}, {"type", "clinique"}, {"password_required", false}},
      {{"id", "web-demo"}, {"name", "Espace TavrinoShop Démo"}, {"type", "tavrinoshop"}, {"password_required", false}},
      // Shows a logo in the company list (its address is set once the service listens).
      {{"id", "shop-logo"}, {"name", "Quincaillerie du Port"}, {"type", "shop"}, {"password_required", false}},
      // A session without any right: the workspace as a user with no rights sees it.
      {{"id", "shop-norights"}, {"name", "Dépôt Sans Droits"}, {"type", "shop"}, {"password_required", false}},
  });
  logos_["/logos/quincaillerie.png"] = makeLogoPng();
  logoOf_["shop-logo"] = "/logos/quincaillerie.png";
  // Drawn at each start, so the verifier differs between runs even for the same PIN. It is derived
  // from the Base64 text of the salt, the same text that sessionMap() sends, so the salt has to be
  // encoded before the verifier is computed.
  unsigned char salt[32];
  if (RAND_bytes(salt, sizeof salt) != 1) throw std::runtime_error("random source");
  lockSalt_ = base64Url(salt, sizeof salt);
  lockVerifier_ = pbkdf2(settings_.pin, lockSalt_.get<std::string>(), settings_.pinIterations);
  catalogues_["shop-demo"] = makeCatalogue(false);
  catalogues_["clinic-demo"] = makeCatalogue(true);
  // The shop's catalogue must exist before it is copied. The copies are separate values, so a
  // stock change in one company leaves the other two as they are.
  catalogues_["shop-logo"] = catalogues_["shop-demo"];
  catalogues_["shop-norights"] = catalogues_["shop-demo"];
  clients_ = makeClients();
  clientBook_ = std::make_shared<ClientBook>();
  settingsBook_ = std::make_shared<SettingsBook>();
  proformaBook_ = std::make_shared<ProformaBook>();
  stockBook_ = std::make_shared<StockBook>();
}

// Completes the entries in place; until it runs, a company with a logo goes out without a
// logo_url. A second call replaces the address.
void Service::setOrigin(const std::string& origin) {
  for (Json& c : companies_) {
    auto logo = logoOf_.find(c["id"].get<std::string>());
    if (logo != logoOf_.end()) c["logo_url"] = origin + logo->second;
  }
}

// The pointer leads into companies_ and holds as long as that array is not resized. Null means an
// unknown id, and callers test for it.
const Json* Service::company(const std::string& id) const {
  for (const Json& c : companies_)
    if (c["id"] == id) return &c;
  return nullptr;
}

std::string Service::newSession(std::vector<std::string>& cookies) {
  // Runs before the insert, so there are at most 500 sessions afterwards. It may drop sessions, so
  // a pointer to another session taken before this call may no longer hold.
  forgetOldSessions();
  std::string id = randomHex(16);
  // Kept under the cookie's digest: the saved state never holds a cookie.
  const std::string key = sha256Hex(id);
  Session& session = sessions_[key];
  session.csrf = randomHex(16);
  session.used = Clock::now();
  cookies.push_back(cookie(id));
  // Returns the map key, not the cookie value. Callers reach the new session with it through
  // sessions_[key].
  return key;
}

Service::Session* Service::findSession(const std::map<std::string, std::string>& cookies, std::string& id) {
  auto c = cookies.find(kSessionCookie);
  if (c == cookies.end()) return nullptr;
  // The map is keyed by digest, so the cookie is hashed before the lookup. An unknown cookie ends
  // like a missing one, with null.
  auto s = sessions_.find(sha256Hex(c->second));
  if (s == sessions_.end()) return nullptr;
  if (Clock::now() - s->second.used > kSessionIdle) {
    sessions_.erase(s);
    return nullptr;
  }
  // Restarts the idle time, so a session in use goes on and eight quiet hours end it. `id` is
  // written on this path alone; after a null result it keeps what the caller put there.
  s->second.used = Clock::now();
  id = s->first;
  return &s->second;
}

Json Service::state() const {
  const auto now = Clock::now();
  Json sessions = Json::object();
  for (const auto& [key, s] : sessions_) {
    // A session not signed in has no company and can be replaced by a new bootstrap, so it is left
    // out. A code step under way is not exported either: after a restore the clinic has to be
    // selected again.
    if (!s.signedIn) continue;
    // Stored as an age, not as a point in time. restore() subtracts it from its own reading of the
    // clock, so the time between saving and restoring does not count as idle.
    const auto idle = std::chrono::duration_cast<std::chrono::seconds>(now - s.used).count();
    sessions[key] = {{"csrf", s.csrf}, {"company", s.company}, {"idle_seconds", idle}};
  }
  Json receipts = Json::object();
  for (const auto& [company, sales] : receipts_) receipts[company] = sales;
  Json registers = Json::object();
  for (const auto& [company, list] : registers_) registers[company] = list;
  return {{"sessions", sessions}, {"receipts", receipts}, {"registers", registers}};
}

void Service::restore(const Json& state) {
  if (!state.is_object()) return;
  const auto now = Clock::now();
  const Json sessions = state.value("sessions", Json::object());
  for (auto it = sessions.begin(); sessions.is_object() && it != sessions.end(); ++it) {
    const Json& saved = it.value();
    // A session without a csrf text is passed over, because a POST could not be checked against
    // it. Sales and registers that are not arrays are passed over in the same way further down.
    if (!saved.is_object() || !saved.value("csrf", Json()).is_string()) continue;
    const Json& age = saved.value("idle_seconds", Json(0)).is_number() ? saved["idle_seconds"] : Json(0);
    const auto idle = std::chrono::seconds(age.get<long long>());
    if (idle > kSessionIdle || idle.count() < 0) continue;
    Session& session = sessions_[it.key()];
    session.csrf = saved["csrf"].get<std::string>();
    // state() exports signed-in sessions alone, so the flag itself is not stored and is set here.
    session.signedIn = true;
    session.company = saved.value("company", std::string());
    session.used = now - idle;
  }
  const Json receipts = state.value("receipts", Json::object());
  for (auto it = receipts.begin(); receipts.is_object() && it != receipts.end(); ++it)
    if (it.value().is_array()) receipts_[it.key()] = it.value();
  const Json registers = state.value("registers", Json::object());
  for (auto it = registers.begin(); registers.is_object() && it != registers.end(); ++it)
    if (it.value().is_array()) registers_[it.key()] = it.value();
}

void Service::forgetOldSessions() {
  const auto now = Clock::now();
  for (auto it = sessions_.begin(); it != sessions_.end();)
    it = now - it->second.used > kSessionIdle ? sessions_.erase(it) : std::next(it);
  // When 500 or more remain after the idle ones are gone, the session unused for longest is
  // dropped. The test is >= rather than > to leave room for the one newSession() is about to add.
  while (sessions_.size() >= kMaxSessions) {
    auto oldest = std::min_element(sessions_.begin(), sessions_.end(),
                                   [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
    sessions_.erase(oldest);
  }
}

// The callback runs after a POST whatever the outcome, so a refused request exports the state too.
// It runs before the response is returned, so a slow callback delays the answer.
Response Service::handle(const Request& request) {
  Response response = answer(request);
  // A GET is a logo, a start page or a bootstrap, whose new session is not
  // signed in yet: nothing worth keeping changed.
  if (onState && request.method == "POST") onState(state());
  return response;
}

Response Service::answer(const Request& request) {
  // Logos are public files, as on a web server: no session needed.
  if (auto logo = logos_.find(request.path); logo != logos_.end()) {
    if (request.method != "GET") return failure(405, "Méthode non autorisée.");
    Response response;
    response.contentType = "image/png";
    response.file = logo->second;
    return response;
  }
  if (request.path == "/google_mobile_start.php") return googleStart(request);
  if (request.path != "/mobile_workspace.php") return failure(404, "Page introuvable.");
  auto actionIt = request.query.find("action");
  const std::string action = actionIt == request.query.end() ? std::string() : actionIt->second;
  if (action.empty()) return failure(400, "Action manquante.");

  std::vector<std::string> cookies;
  std::string sessionId;
  // Looked up here because a missing session means different things below: bootstrap makes one,
  // logout succeeds, and the other actions get 401.
  Session* session = findSession(request.cookies, sessionId);

  if (action == "bootstrap") {
    if (request.method != "GET") return failure(405, "Méthode non autorisée.");
    if (!session) {
      // newSession() returns a key, so the pointer is fetched from the map afterwards. The session
      // is not signed in yet, but its csrf is what the client needs to send the login POST.
      sessionId = newSession(cookies);
      session = &sessions_[sessionId];
    }
    Response response = bootstrap(*session);
    response.setCookies = cookies;
    return response;
  }

  if (request.method != "POST") return failure(405, "Méthode non autorisée.");
  // Logging out twice succeeds. The test has to stand before the 401 and the token check, since
  // there is no session to compare a token with.
  if (!session && action == "logout") {
    Response done;
    done.body = {{"ok", true}};  // nothing to end
    return done;
  }
  if (!session) return failure(401, "Session expirée. Reconnectez-vous.");
  // The name is looked up in lower case, so request.headers must hold it that way. Login needs
  // this token as well, from the bootstrap answer.
  auto csrf = request.headers.find("x-ts-csrf");
  if (csrf == request.headers.end() || !sameSecret(csrf->second, session->csrf))
    return failure(403, "Jeton de sécurité invalide. Reconnectez-vous.");

  Json params = Json::object();
  if (!request.body.empty()) {
    // With exceptions off, invalid JSON gives a discarded value. That is not an object, so it gets
    // the same 400 as an array or a number. An empty body counts as an empty object.
    params = Json::parse(request.body, nullptr, /*allow_exceptions=*/false);
    if (!params.is_object()) return failure(400, "Requête incorrecte.");
  }

  Response response;
  // The order of the branches decides. Login, google and logout come before the sign-in test, and
  // those after it can rely on a signed-in session. Among the modules the first whose handles()
  // says yes answers, so moving one may hand its actions to another.
  if (action == "login") {
    response = login(session, sessionId, params, cookies);
  } else if (action == "google") {
    response = google(session, sessionId, params, cookies);
  } else if (action == "logout") {
    // `session` points to an erased entry from here on, and nothing further down reads it.
    sessions_.erase(sessionId);
    cookies.push_back(cookie("", /*expire=*/true));
    response.body = {{"ok", true}};
  } else if (!session->signedIn) {
    response = failure(401, "Session expirée. Reconnectez-vous.");
  } else if (action == "companies") {
    response.body = {{"companies", companies_}, {"csrf", session->csrf}};
  } else if (action == "select") {
    response = select(*session, params);
  } else if (action == "verify") {
    response = verify(*session, params);
  } else if (StockWindowsBook::shared().handles(session->company, action, params)) {
    // The request must name the company that is open in the session; an empty id is refused
    // because session->company is empty until a company is opened. The catalogue test comes before
    // at(), which would throw for a company without one. Later branches repeat this pattern.
    const std::string id = text(params, "id");
    if (id.empty() || id != session->company || !catalogues_.count(id)) response = failure(403, "Ouvrez d’abord cette entreprise.");
    else response = StockWindowsBook::shared().answer(action, id, catalogues_.at(id), stockBook_->trash(id), params);
  } else if (action == "sale_catalog" || action == "sale_clients" || action == "cash_register_status" ||
             action == "cash_open" || action == "cash_register_history" || action == "sale_product_images" ||
             action == "stock_images" || action == "sale_quote" || action == "sale_checkout" ||
             action == "sale_history" || action == "cash_status" || action == "cash_close" ||
             action == "cash_mail") {
    const std::string id = text(params, "id");
    if (id.empty() || id != session->company) {
      response = failure(403, "Ouvrez d’abord cette entreprise.");
    } else if (action == "sale_catalog") {
      response = saleCatalog(id, params);
    } else if (action == "sale_clients") {
      response = saleClients(id, params);
    } else if (action == "sale_product_images" || action == "stock_images") {
      response = productImages(id, params);
    } else if (action == "sale_quote") {
      response = saleQuote(id, params);
    } else if (action == "sale_checkout") {
      response = saleCheckout(id, params);
    } else if (action == "sale_history") {
      // Newest first, as the receipts lists show them.
      Json sales = Json::array();
      // operator[] adds a null entry for a company without sales, hence the array test. The list
      // then goes out empty, and restore() ignores such a null.
      const Json& made = receipts_[id];
      if (made.is_array())
        for (auto it = made.rbegin(); it != made.rend(); ++it) sales.push_back(*it);
      response.body = {{"sales", sales}};
    } else if (action == "cash_status" || action == "cash_close" || action == "cash_mail") {
      response = cashClosure(id, action, params);
    } else {
      response = cashRegister(id, action);
    }
  } else if (FinancialToolsBook::handles(action, params)) {
    response = FinancialToolsBook::shared().answer(session->company, action, params);
  } else if (DebtBook::handles(action, params)) {
    response = DebtBook::shared().answer(session->company, action, params);
  } else if (FinanceBook::handles(action)) {
    response = FinanceBook::shared().answer(session->company, action, params);
  } else if (ClientBook::handles(action)) {
    const std::string id = text(params, "id");
    const Json* open = id.empty() || id != session->company ? nullptr : company(id);
    if (!open) response = failure(403, "Ouvrez d’abord cette entreprise.");
    else response = clientBook_->answer(action, id, (*open)["type"] == "clinique", clients_, params);
  } else if (stock_tools::handles(action, params)) {
    const bool open = !session->company.empty() && text(params, "id") == session->company && catalogues_.count(session->company);
    response = open ? stock_tools::answer(action, session->company, catalogues_.at(session->company), params) : failure(403, "Ouvrez d’abord cette entreprise.");
  } else if (logistics::handles(action, params)) {
    const bool open = !session->company.empty() && text(params, "id") == session->company;
    response = open ? logistics::answer(action, params) : failure(403, "Ouvrez d’abord cette entreprise.");
  } else if (reports::handles(action, params)) {
    // A tools_save of a kind other than "cycles", or for a cycle the reports book does not know,
    // gets false from its handles() and goes on to planning and agenda.
    const bool open = !session->company.empty() && text(params, "id") == session->company;
    response = open ? reports::answer(action, params) : failure(403, "Ouvrez d’abord cette entreprise.");
  } else if (planning::handles(action, params)) {
    response = !session->company.empty() && text(params, "id") == session->company ? planning::answer(action, params) : failure(403, "Ouvrez d’abord cette entreprise.");
  } else if (agenda::handles(action, params)) {
    const bool open = !session->company.empty() && text(params, "id") == session->company;
    response = open ? agenda::answer(action, params) : failure(403, "Ouvrez d’abord cette entreprise.");
  } else if (SettingsBook::handles(action)) {
    const std::string id = text(params, "id");
    const Json* open = id.empty() || id != session->company ? nullptr : company(id);
    response = open ? settingsBook_->answer(action, *open, params) : failure(403, "Ouvrez d’abord cette entreprise.");
  } else if (ProformaBook::handles(action)) {
    const std::string id = text(params, "id");
    if (id.empty() || id != session->company || !catalogues_.count(id)) response = failure(403, "Ouvrez d’abord cette entreprise.");
    else response = proformaBook_->answer(action, id, catalogues_.at(id), clients_, params);
  } else if (ReceiptBook::handles(action)) {
    const std::string id = text(params, "id");
    if (id.empty() || id != session->company || !catalogues_.count(id)) response = failure(403, "Ouvrez d’abord cette entreprise.");
    else response = ReceiptBook::shared().answer(id, action, catalogues_.at(id), params);
  } else if (StockBook::handles(action)) {
    const std::string id = text(params, "id");
    if (id.empty() || id != session->company || !catalogues_.count(id)) response = failure(403, "Ouvrez d’abord cette entreprise.");
    else response = stockBook_->answer(action, id, catalogues_.at(id), params);
  } else {
    response = failure(400, "Cette action n’est pas disponible sur le service de démonstration.");
  }
  // The cookies gathered by sign-in or logout are appended, so a cookie set by a handler is kept.
  response.setCookies.insert(response.setCookies.end(), cookies.begin(), cookies.end());
  return response;
}

Response Service::bootstrap(Session& session) {
  Response response;
  // Tells the client whether its cookie still stands for a signed-in session, and gives it the
  // token that its POSTs must send back in a header.
  response.body = {{"ok", true},
                   {"service", "TavrinoShop — service de démonstration"},
                   {"signed_in", session.signedIn},
                   {"google_client_id", "demo-google-client"},
                   {"csrf", session.csrf}};
  return response;
}

// First half of the sign-in through the browser. It stores the challenge under a new code and
// sends the browser back to the given local port with that code and the unchanged state; google()
// later exchanges the code. No session is needed or made here.
Response Service::googleStart(const Request& request) {
  if (request.method != "GET") return failure(405, "Méthode non autorisée.");
  auto member = [&](const char* name) {
    auto it = request.query.find(name);
    return it == request.query.end() ? std::string() : it->second;
  };
  const std::string challenge = member("challenge"), state = member("state"), port = member("desktop_port");
  static const std::regex portPattern("^[1-9][0-9]{0,4}$");
  // The pattern limits the port to five digits, so stoi cannot overflow, and it is tested before
  // stoi runs. 99999 fits the pattern but fails the range test.
  if (!isProof(challenge) || !isProof(state) || !std::regex_match(port, portPattern) || std::stoi(port) > 65535)
    return failure(400, "Requête incorrecte.");
  const auto now = Clock::now();
  // Expired codes go first, so the limit counts the pending ones. With 100 of them still alive, a
  // new start gets 429.
  std::erase_if(handoffs_, [&](const auto& h) { return now - h.second.made > kHandoffLife; });
  if (handoffs_.size() >= kMaxHandoffs) return failure(429, "Trop de tentatives. Réessayez dans quelques minutes.");
  const std::string code = randomHex(32);
  handoffs_[code] = {challenge, now};
  // Every value was checked above, so none can break out of the markup.
  const std::string back = "http://127.0.0.1:" + port + "/google-return?state=" + state + "&code=" + code;
  Response response;
  response.contentType = "text/html; charset=utf-8";
  response.file = "<!doctype html>\n<html lang=\"fr\"><head><meta charset=\"utf-8\">"
                  "<meta http-equiv=\"refresh\" content=\"0; url=" + back + "\">"
                  "<title>TavrinoShop — connexion de démonstration</title></head><body>"
                  "<p>Compte de démonstration choisi.</p>"
                  "<p><a href=\"" + back + "\">Revenir à TavrinoShop</a></p></body></html>\n";
  return response;
}

Response Service::google(Session*& session, std::string& sessionId, const Json& params,
                         std::vector<std::string>& cookies) {
  // Second half of the sign-in. The verifier must hash to the challenge stored under the code, so
  // the code alone does not sign anyone in: the client that started must still have its verifier.
  const std::string code = text(params, "handoff_code"), verifier = text(params, "verifier");
  auto handoff = handoffs_.find(code);
  if (!isProof(code) || !isProof(verifier) || handoff == handoffs_.end())
    return failure(401, "Connexion Google refusée ou expirée. Réessayez.");
  // Copied because the entry is erased next. The code is gone before the verifier is tested, so a
  // wrong verifier uses it up and the sign-in has to start again.
  const Handoff used = handoff->second;
  handoffs_.erase(handoff);  // one attempt per code
  if (Clock::now() - used.made > kHandoffLife || !sameSecret(sha256Hex(verifier), used.challenge))
    return failure(401, "Connexion Google refusée ou expirée. Réessayez.");
  return signedIn(session, sessionId, cookies);
}

Response Service::login(Session*& session, std::string& sessionId, const Json& params,
                        std::vector<std::string>& cookies) {
  const auto now = Clock::now();
  // Failures older than five minutes drop out of the list. With ten left, further attempts are
  // refused, a correct one included, until the oldest ages out. The list is shared by the whole
  // service, not kept for a session or an address.
  std::erase_if(loginFailures_, [&](auto t) { return now - t > std::chrono::minutes(5); });
  if (loginFailures_.size() >= 10) return failure(429, "Trop de tentatives. Réessayez dans quelques minutes.");
  // The address is compared without case and outer blanks, the password exactly as sent. Both
  // errors get the same message below, so the answer does not tell which one was wrong.
  const std::string email = trimLower(text(params, "email"));
  const std::string password = text(params, "password");
  const bool right = sameSecret(email, trimLower(settings_.email)) && sameSecret(password, settings_.password);
  if (!right) {
    loginFailures_.push_back(now);
    return failure(401, "Adresse e-mail ou mot de passe incorrect.");
  }
  return signedIn(session, sessionId, cookies);
}

Response Service::signedIn(Session*& session, std::string& sessionId, std::vector<std::string>& cookies) {
  // A new session at sign-in, so an identifier known before it is worth nothing.
  sessions_.erase(sessionId);
  // The parameters are references so that the caller's pointer and key follow the new session; the
  // old pointer ended with the erase. The new session has a new csrf, so the client must use the
  // one in this answer for its next POST.
  sessionId = newSession(cookies);
  session = &sessions_[sessionId];
  session->signedIn = true;
  Response response;
  response.body = {{"ok", true},
                   {"email", trimLower(settings_.email)},
                   {"user", {{"name", "Admin Démo"}, {"email", trimLower(settings_.email)}}},
                   {"companies", companies_},
                   {"csrf", session->csrf}};
  return response;
}

Response Service::sessionMap(Session& session, const Json& company) {
  // Opens the company and ends a code step that may be pending. No check is made here: select()
  // and verify() call this once theirs have passed.
  session.company = company["id"].get<std::string>();
  session.pendingCode.clear();
  session.wrongCodes = 0;
  const bool shop = company["type"] == "shop";
  Json permissions = {{"services", true},        {"stock", true},  {"voircalendrier", true},
                      {"parametre", true},       {"credit", true}, {"fermeture", true},
                      {"can_view_history", true}};
  if (company["id"] == "shop-norights")
    for (auto it = permissions.begin(); it != permissions.end(); ++it) it.value() = false;
  // Shops get what a client needs to check the PIN by itself: the verifier, the salt and the
  // iteration count it was made with. Other companies get a lock that is switched off, without
  // those members.
  Json lock = shop ? Json{{"enabled", true},
                          {"verifier", lockVerifier_},
                          {"salt", lockSalt_},
                          {"iterations", settings_.pinIterations},
                          {"seconds", settings_.lockSeconds}}
                   : Json{{"enabled", false}};
  Response response;
  response.body = {
      {"ok", true},
      {"company", company},
      {"user", {{"id", 1}, {"name", "Admin Démo"}, {"email", trimLower(settings_.email)}, {"role", "admin"}}},
      {"permissions", permissions},
      {"offline_access", {{"allowed", true}}},
      {"lock", lock},
      {"currency", "HTG"},
      {"csrf", session.csrf}};
  return response;
}

Response Service::select(Session& session, const Json& params) {
  const Json* found = company(text(params, "id"));
  if (!found) return failure(403, "Vous n’avez pas accès à cette entreprise.");
  const std::string type = (*found)["type"].get<std::string>();
  // A shop without a password opens at once; the other types go on below, because the flag alone
  // does not decide how a clinic opens.
  if (type == "shop" && (*found)["password_required"] != true) return sessionMap(session, *found);
  if (type == "shop") {
    auto password = params.find("password");
    // A missing password is a normal answer, not a refusal, so the client can ask for it and call
    // again. A wrong one is refused further down and leaves the company opened before in place.
    if (password == params.end() || !password->is_string()) {
      Response response;
      response.body = {{"password_required", true}, {"csrf", session.csrf}};
      return response;
    }
    if (!sameSecret(password->get<std::string>(), settings_.companyPassword))
      return failure(403, "Mot de passe de l’entreprise incorrect.");
    return sessionMap(session, *found);
  }
  if (type == "clinique") {
    // Closes the company opened before, so until verify() succeeds the actions that need an open
    // company get 403. Selecting the clinic again also resets the count of wrong codes.
    session.company.clear();
    session.pendingCode = (*found)["id"].get<std::string>();
    session.wrongCodes = 0;
    Response response;
    response.body = {{"code_required", true},
                     {"message", "Un code de vérification a été envoyé à votre adresse e-mail."},
                     {"csrf", session.csrf}};
    return response;
  }
  return failure(422, "Cette entreprise s’ouvre dans votre espace web.");
}

Response Service::verify(Session& session, const Json& params) {
  const std::string id = text(params, "id");
  const Json* found = company(id);
  // The code is accepted for the clinic that select() left waiting and no other, so the client
  // cannot switch companies between the two calls.
  if (!found || session.pendingCode.empty() || session.pendingCode != id)
    return failure(403, "Aucune vérification en cours pour cette entreprise. Rouvrez-la.");
  if (!sameSecret(text(params, "code"), settings_.emailCode)) {
    // Wrong codes one to four leave the step open. The fifth closes it, and later tries get the
    // refusal above until the clinic is selected again.
    if (++session.wrongCodes >= 5) {
      session.pendingCode.clear();
      return failure(403, "Trop de codes incorrects. Rouvrez l’entreprise pour recevoir un nouveau code.");
    }
    return failure(403, "Code incorrect ou expiré.");
  }
  return sessionMap(session, *found);
}

static std::string demoLayout() {
  // Read at each call, not once at the start. When it is unset the text is empty and both layout
  // flags stay false.
  const QByteArray layout = qgetenv("TAVRINO_DEMO_SALE_LAYOUT");
  return layout.toStdString();
}

Response Service::saleCatalog(const std::string& companyId, const Json& params) {
  // The answer takes one of three forms, tested in this order: an index of revisions, the products
  // named, or a page. A client can compare the index with its own copy and then fetch what changed
  // by id. The settings go out with each form.
  const Json& products = catalogues_.at(companyId);
  Response response;
  Json settingsPart = {{"revision", kCatalogueRevision},
                       {"currency", "HTG"},
                       {"usd_rate", 132.5},
                       // TAVRINO_DEMO_SALE_LAYOUT=image or market tries the other layouts.
                       {"image_sale_enabled", demoLayout() == "image" || demoLayout() == "market"},
                       {"market_sale_enabled", demoLayout() == "market"},
                       {"rate", 132.5},
                       {"usd_enabled", false},
                       {"usd_payment_allowed", true},
                       {"offline_enabled", true},
                       {"payment_modes_enabled", true},
                       {"discount_allowed", true},
                       {"line_discount_allowed", true},
                       {"line_discount_max", 15},
                       {"credit_allowed", kCreditAllowed},
                       {"sell_zero", true},
                       {"cashier", "Démo"},
                       {"total", products.size()}};
  if (params.value("index_only", false) == true) {
    Json index = Json::object();
    for (const Json& p : products) index[std::to_string(p["id"].get<int>())] = p["revision"];
    response.body = settingsPart;
    response.body["index"] = index;
    response.body["catalog_index"] = index;
    response.body["catalog_revision"] = kCatalogueRevision;
    return response;
  }
  auto ids = params.find("product_ids");
  if (ids != params.end()) {
    if (!ids->is_array() || ids->size() > 250) return failure(422, "250 articles au plus par requête.");
    Json page = Json::array();
    // The catalogue leads and the list of ids is searched for each product. Results therefore come
    // in catalogue order, a repeated id gives one product, and unknown ids are left out without an
    // error. An id may be a number or its text.
    for (const Json& p : products) {
      const std::string id = std::to_string(p["id"].get<int>());
      for (const Json& wanted : *ids)
        if ((wanted.is_string() && wanted.get<std::string>() == id) || (wanted.is_number_integer() && wanted == p["id"])) {
          page.push_back(p);
          break;
        }
    }
    response.body = settingsPart;
    response.body["products"] = page;
    response.body["more"] = false;
    return response;
  }
  const Json offsetValue = params.value("offset", Json(0));
  const Json limitValue = params.value("limit", Json(250));
  // The types are tested before get(), so a text offset gives 422 and not an exception. A negative
  // offset has to be refused before the cast to size_t, which would turn -1 into a huge number.
  if (!offsetValue.is_number_integer() || !limitValue.is_number_integer() || offsetValue.get<long long>() < 0 ||
      limitValue.get<long long>() < 1)
    return failure(422, "Pagination du catalogue incorrecte.");
  const std::size_t offset = static_cast<std::size_t>(offsetValue.get<long long>());
  const std::size_t limit = std::min<std::size_t>(static_cast<std::size_t>(limitValue.get<long long>()), 500);
  Json page = Json::array();
  // With 360 products, offset 250 and limit 250, the page holds 110 and `more` is false, since 250
  // + 110 = 360. An offset past the end gives an empty page. The limit sent back is the capped
  // one, so 1000 returns as 500.
  for (std::size_t i = offset; i < products.size() && page.size() < limit; ++i) page.push_back(products[i]);
  response.body = settingsPart;
  response.body["offset"] = offset;
  response.body["limit"] = limit;
  response.body["more"] = offset + page.size() < products.size();
  response.body["products"] = page;
  return response;
}

// The company is not used, because the demo companies share one client list. The forms follow
// saleCatalog(), but without pages.
Response Service::saleClients(const std::string&, const Json& params) {
  Response response;
  if (params.value("index_only", false) == true) {
    Json index = Json::object();
    for (const Json& c : clients_) index[std::to_string(c["id"].get<int>())] = c["revision"];
    response.body = {{"index", index}, {"revision", kClientsRevision}, {"total", clients_.size()}};
    return response;
  }
  auto ids = params.find("client_ids");
  if (ids != params.end()) {
    if (!ids->is_array() || ids->size() > 250) return failure(422, "250 clients au plus par requête.");
    Json batch = Json::array();
    // Here the request leads, unlike in saleCatalog(): clients come in the order asked for, a
    // repeated id is sent twice, and ids that are not strings are passed over.
    for (const Json& wanted : *ids) {
      if (!wanted.is_string()) continue;
      for (const Json& c : clients_)
        if (std::to_string(c["id"].get<int>()) == wanted.get<std::string>()) {
          batch.push_back(c);
          break;
        }
    }
    response.body = {{"clients", batch}, {"revision", kClientsRevision}};
    return response;
  }
  response.body = {{"clients", clients_}, {"revision", kClientsRevision}};
  return response;
}

// A small PNG in Base64: a rounded tile in the product's own colour with a
// few shapes, different for every id.
static std::string demoPicture(int id) {
  QImage image(160, 160, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, so it is cleared before drawing. The margin around the tile
  // stays transparent.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // The hue moves 47 degrees from one id to the next: 1001 gives 47047 % 360 = 247. Saturation and
  // value are fixed, so the tiles differ in hue and in the shape chosen by id % 3.
  const QColor base = QColor::fromHsv((id * 47) % 360, 120, 235);
  QLinearGradient fill(0, 0, 0, 160);
  fill.setColorAt(0, base.lighter(125));
  fill.setColorAt(1, base.darker(115));
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(QRectF(8, 8, 144, 144), 28, 28);
  painter.setBrush(QColor(255, 255, 255, 190));
  switch (id % 3) {
    case 0:
      painter.drawEllipse(QRectF(44, 36, 72, 88));
      break;
    case 1:
      painter.drawRoundedRect(QRectF(48, 30, 64, 100), 14, 14);
      break;
    default:
      painter.drawPolygon(QPolygonF({QPointF(80, 30), QPointF(128, 120), QPointF(32, 120)}));
      break;
  }
  painter.setBrush(base.darker(140));
  painter.drawEllipse(QRectF(68, 64, 24, 24));
  // Ends the drawing before the image is read for saving, so that nothing is left pending in the
  // painter.
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toBase64().toStdString();
}

Response Service::productImages(const std::string& companyId, const Json& params) {
  auto wanted = params.find("product_id");
  // Stays null for a missing product_id as well as for an unknown one, so both end in the same
  // 422.
  const Json* product = nullptr;
  if (wanted != params.end()) {
    for (const Json& p : catalogues_.at(companyId)) {
      const std::string id = std::to_string(p["id"].get<int>());
      if ((wanted->is_string() && wanted->get<std::string>() == id) ||
          (wanted->is_number_integer() && *wanted == p["id"])) {
        product = &p;
        break;
      }
    }
  }
  if (!product) return failure(422, "Article introuvable.");
  Response response;
  // One drawn picture per shop product, so the picture grid has something
  // to show; the clinic's acts have none.
  Json images = Json::array();
  const int id = (*product)["id"].get<int>();
  // Shop ids run from 1001 to 1360 and clinic ids start at 5001, so 5000 parts the two. A clinic
  // act gets an empty list, not a refusal.
  if (id < 5000) images.push_back({{"id", id * 10}, {"primary", true}, {"data", demoPicture(id)}});
  response.body = {{"product_id", (*product)["id"]},
                   {"revision", (*product)["revision"]},
                   {"images", images},
                   {"more", false}};
  return response;
}

namespace {
std::string localNow() {
  return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}
}  // namespace

Response Service::cashRegister(const std::string& companyId, const std::string& action) {
  Json& registers = registers_[companyId];
  // The first register of a company is made on first use and is open at once. operator[] gives a
  // null for a company not seen before, while registers brought back by restore() are already an
  // array and are kept.
  if (!registers.is_array()) {
    registers = Json::array({{{"id", 1}, {"caisse", 1}, {"agentouverture", "Admin Démo"}, {"debut", localNow()},
                              {"fin", "0000-00-00 00:00:00"}}});
  }
  if (action == "cash_register_history") {
    Response response;
    response.body = {{"registers", registers}};
    return response;
  }
  bool created = false;
  // The zero date in `fin` marks a register as open. A new one is added when the last is closed,
  // with the next number; opening twice gives the same register, and `created` is false the second
  // time.
  if (action == "cash_open" && registers.back()["fin"] != "0000-00-00 00:00:00") {
    const int number = registers.back()["caisse"].get<int>() + 1;
    registers.push_back({{"id", number}, {"caisse", number}, {"agentouverture", "Admin Démo"}, {"debut", localNow()},
                         {"fin", "0000-00-00 00:00:00"}});
    created = true;
  }
  // Taken after the push_back, which may move the elements and would leave an earlier reference
  // invalid.
  const Json& current = registers.back();
  const bool open = current["fin"] == "0000-00-00 00:00:00";
  Response response;
  response.body = {{"enabled", true},
                   {"open", open},
                   {"register", open ? Json{{"id", current["id"]}, {"caisse", current["caisse"]}} : Json()},
                   {"number", open ? current["caisse"] : Json()},
                   {"can_close", true},
                   {"can_view_history", true},
                   {"currency", "HTG"}};
  if (action == "cash_open") response.body["created"] = created;
  return response;
}


namespace {
// Takes a number or a numeric text, since amounts may arrive in both forms. Other values give 0,
// and so does a text that stod cannot read.
double numberOf(const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    try {
      return std::stod(value.get<std::string>());
    } catch (...) {
    }
  }
  return 0;
}
// Rounds to two decimals, with halves going away from zero: 10.198 becomes 10.2.
double cents(double value) { return std::round(value * 100) / 100; }
}  // namespace

Response Service::saleQuote(const std::string& companyId, const Json& params) {
  // Prices come from the catalogue, and those sent by the client are not read. saleCheckout()
  // calls this method too, so a sale follows the same rules as its quote. Nothing is stored here.
  const Json& products = catalogues_.at(companyId);
  const Json lines = params.value("lines", Json::array());
  if (!lines.is_array() || lines.empty() || lines.size() > 100) return failure(422, "Ajoutez entre 1 et 100 lignes au panier.");
  const bool usd = params.value("currency", Json("base")) == Json("usd");
  const double rate = 132.5;
  double subtotal = 0, rebates = 0;
  Json priced = Json::array();
  for (const Json& line : lines) {
    const Json* unit = nullptr;
    const Json* product = nullptr;
    for (const Json& p : products) {
      // Product and unit must match together. A unit id that belongs to another product leaves
      // `unit` null, and the whole quote is refused.
      if (p["id"] != line.value("product_id", Json())) continue;
      for (const Json& u : p["units"])
        if (u["id"] == line.value("unit_id", Json())) unit = &u, product = &p;
    }
    if (!unit) return failure(422, "Article introuvable. Actualisez le catalogue.");
    const double q = numberOf(line.value("quantity", Json(0)));
    const double local = numberOf((*unit)["price"]), dollars = numberOf((*unit)["usd"]);
    // Takes the price in the currency of the sale and converts the other one when it is 0. A
    // carton at 1351.25 without a dollar price costs 1351.25 / 132.5, about 10.198 dollars, and is
    // shown as 10.2.
    const double price = usd ? (dollars > 0 ? dollars : local / rate) : (local > 0 ? local : dollars * rate);
    const double d = numberOf(line.value("discount", Json(0)));
    // A percentage is taken of the line's value, while an amount counts once for the line and not
    // for each piece. For 2 pieces at 100, 10 percent takes off 20 and an amount of 10 takes off
    // 10.
    const double rebate = line.value("discount_type", Json("amount")) == Json("percent") ? q * price * d / 100 : d;
    subtotal += q * price;
    rebates += rebate;
    priced.push_back({{"product_id", (*product)["id"]}, {"name", (*product)["name"]}, {"unit", (*unit)["name"]}, {"quantity", q},
                      {"price", cents(price)}, {"total", cents(q * price)}, {"discount", cents(rebate)}});
  }
  const double v = numberOf(params.value("discount", Json("0")));
  // The basket's percentage applies to what the line discounts leave. A subtotal of 200 with 20
  // off leaves 180; 5 percent takes 9 more, so the discount is 29 and the total 171. The sums are
  // rounded in the answer alone, so line roundings do not add up.
  const double basket = params.value("discount_type", Json("amount")) == Json("percent") ? (subtotal - rebates) * v / 100 : v;
  const double total = subtotal - rebates - basket;
  Response response;
  response.body = {{"lines", priced},
                   {"subtotal", cents(subtotal)},
                   {"discount", cents(rebates + basket)},
                   {"total", cents(total)},
                   {"currency", usd ? "usd" : "base"},
                   {"currency_label", usd ? "USD" : "HTG"},
                   {"rate", rate},
                   {"client_id", params.value("client_id", Json(0))},
                   {"client_name", params.value("client_name", Json("Client comptoir"))},
                   {"payment_modes_enabled", true},
                   {"usd_payment_allowed", true},
                   {"quote_hash", newReference()}};
  return response;
}

Response Service::saleCheckout(const std::string& companyId, const Json& params) {
  const std::string key = params.value("request_key", std::string());
  if (key.empty()) return failure(422, "Demande incomplète.");
  Json& sales = receipts_[companyId];
  if (!sales.is_array()) sales = Json::array();
  // The same request key is the same sale: its receipt again, never a second sale.
  for (const Json& sale : sales)
    if (sale.value("request_key", std::string()) == key) {
      Response again;
      again.body["receipt"] = sale;
      return again;
    }
  // The receipt is the document the sale screens show and print: the
  // priced lines, the totals and what was paid.
  const Response priced = saleQuote(companyId, params);
  // An empty basket or an unknown article ends here with the quote's own refusal, before anything
  // is stored.
  if (priced.status != 200) return priced;
  // The receipt starts as a copy of the request and so keeps its request_key, which the test for
  // repeats above reads. That key must survive the removal of the journal marks.
  Json receipt = params;
  // A sale sent from a till's offline journal carries the journal's marks
  // ("offline", "offline_*", "_journal_…"): they describe the request, never
  // the recorded sale.
  for (auto it = receipt.begin(); it != receipt.end();) {
    const std::string& name = it.key();
    if (name == "offline" || name.rfind("offline_", 0) == 0 || name.rfind('_', 0) == 0) {
      // erase() returns the next element, so the loop moves on either here or by the increment,
      // not by both. Incrementing the erased iterator would be undefined.
      it = receipt.erase(it);
    } else {
      ++it;
    }
  }
  // The number is the highest so far plus one, which makes 1001 for the first sale. Taking the
  // highest, and not a counter, lets the numbering go on after sales are restored.
  int last = 1000;
  for (const Json& sale : sales) last = std::max(last, static_cast<int>(numberOf(sale.value("session", Json(0)))));
  receipt["session"] = last + 1;
  // Replaces what the client sent under these names, so the stored lines and totals are those of
  // the quote.
  for (const char* key : {"lines", "subtotal", "discount", "total", "currency_label"}) receipt[key] = priced.body[key];
  const double total = numberOf(priced.body["total"]);
  const double paid = numberOf(params.value("cash", Json(0)));
  // Without the company's credit nobody may leave owing, the counter client
  // never: a short payment is refused as the service refuses it.
  const bool counter = numberOf(params.value("client_id", Json(0))) <= 0;
  // Half a cent of tolerance absorbs floating-point error: 99.996 passes for a total of 100, and
  // the debt then rounds to 0. A refusal stores no receipt, so the same request key can be sent
  // again with the full payment.
  if (paid + 0.005 < total && (counter || !kCreditAllowed)) {
    return failure(422, "Paiement insuffisant : le crédit n’est pas autorisé. Encaissez la totalité du montant.");
  }
  receipt["paid"] = paid;
  // Change and debt exclude each other: 120 paid on a total of 100 gives a change of 20 and a debt
  // of 0.
  receipt["change"] = paid > total ? cents(paid - total) : 0.0;
  receipt["debt"] = paid < total ? cents(total - paid) : 0.0;
  // What was handed over in each currency, for the receipt's payments table.
  receipt["paid_base"] = numberOf(params.value("cash_base", Json(paid)));
  receipt["paid_usd"] = numberOf(params.value("cash_usd", Json(0)));
  receipt["rate"] = priced.body["rate"];
  static const std::array<const char*, 7> modes = {"Espèces", "Assurance", "Carte", "MonCash", "Chèque", "Virement",
                                                   "Compte client"};
  // Limited to the seven labels before the cast to an index, so a negative mode gives the first
  // label and one that is too high the last. A missing mode counts as 0.
  const auto mode = static_cast<std::size_t>(std::clamp(numberOf(params.value("payment_mode", Json(0))), 0.0, 6.0));
  receipt["payment_label"] = modes[mode];
  receipt["created_at"] = localNow();
  receipt["cashier"] = "Admin Démo";
  if (const Json* open = company(companyId)) receipt["company_name"] = (*open)["name"];
  receipt["company_address"] = "Rue du Quai 12, Port-au-Prince";
  receipt["company_phone"] = "+509 28 10 4400";
  sales.push_back(receipt);
  Response response;
  response.body = {{"receipt", receipt}};
  return response;
}



Response Service::cashClosure(const std::string& companyId, const std::string& action, const Json& params) {
  cashRegister(companyId, "cash_register_status");  // makes the first register
  Json& registers = registers_[companyId];
  Response response;
  if (action == "cash_mail") {
    response.body = {{"accepted", true},
                     {"message", "Fermeture envoyée à " + params.value("recipient", std::string()) + "."}};
    return response;
  }
  // The register asked for (a closure, a selection), else the last one.
  const Json wanted = params.contains("register_id") ? params["register_id"] : params.value("report_register_id", Json());
  // There is at least one register, thanks to the call at the top. The pointer leads into the
  // array, so nothing may be added while it is in use. A register id that is not found leaves the
  // last one chosen.
  Json* chosen = &registers.back();
  for (Json& r : registers) {
    if (!wanted.is_null() && std::to_string(static_cast<long long>(numberOf(wanted))) ==
                                 std::to_string(r["id"].get<long long>()))
      chosen = &r;
  }
  // The report: the morning's sales of the demo, then those made since, all in cash.
  double sales = 0;
  Json lines = Json::array();
  Json transactions = Json::array();
  struct Morning {
    int product;
    const char* name;
    const char* unit;
    double quantity;
    double price;
    const char* client;
    const char* phone;
    const char* time;
  };
  static const Morning morning[] = {
      {11, "Riz parfumé 5 kg", "Sac", 2, 850, "Marie Joseph", "509 3412 1188", "08:42:10"},
      {12, "Huile de cuisine 1 L", "Bouteille", 3, 275, "Jean Pierre", "509 3655 0042", "09:05:31"},
      {11, "Riz parfumé 5 kg", "Sac", 1, 850, "Comptoir", "", "09:40:02"},
      {13, "Savon de lessive", "Pièce", 6, 60, "Rose Étienne", "509 4811 7020", "10:12:45"},
      {12, "Huile de cuisine 1 L", "Bouteille", 1, 275, "Comptoir", "", "10:55:19"},
      {13, "Savon de lessive", "Pièce", 4, 60, "Jean Pierre", "509 3655 0042", "11:20:08"},
  };
  const std::string day = localNow().substr(0, 10);
  int session = 5101;
  // The six fixed sales come to 1700 + 825 + 850 + 360 + 275 + 240 = 4250 and take the numbers
  // 5101 to 5106, apart from the stored receipts, which count from 1001.
  for (const Morning& m : morning) {
    const double total = m.quantity * m.price;
    sales += total;
    const std::string when = day + " " + m.time;
    transactions.push_back({{"idproduit", m.product}, {"product", m.name}, {"session", session},
                            {"unit", std::string(m.unit) + " × " + std::to_string(static_cast<int>(m.quantity))},
                            {"client", m.client}, {"phone", m.phone}, {"base", total}, {"usd", 0.0},
                            {"agent", "admin@demo.ht"}, {"date", when}, {"note", ""}});
    lines.push_back({{"fiche", session}, {"date", when}, {"modepaiement", 0}, {"base", total}, {"usd", 0.0},
                     {"articles", Json::array({{{"name", m.name}, {"quantity", m.quantity}, {"unit", m.unit}}})}});
    ++session;
  }
  const Json& made = receipts_[companyId];
  if (made.is_array()) {
    for (const Json& receipt : made) {
      // Members that a receipt lacks get a default here and below, except its session number,
      // which is read directly and must be there.
      const double total = numberOf(receipt.value("total", Json(0)));
      sales += total;
      Json articles = Json::array();
      for (const Json& line : receipt.value("lines", Json::array())) {
        articles.push_back({{"name", line.value("name", Json("Article"))},
                            {"quantity", line.value("quantity", Json(1))},
                            {"unit", line.value("unit_name", Json("Pièce"))}});
        transactions.push_back({{"idproduit", line.value("product_id", line.value("id", Json(0)))},
                                {"product", line.value("name", Json("Article"))},
                                {"session", receipt["session"]},
                                {"unit", line.value("unit_name", Json("Pièce"))},
                                {"client", receipt.value("client_name", Json("Comptoir"))},
                                {"phone", ""},
                                {"base", line.value("total", Json(0.0))},
                                {"usd", 0.0},
                                {"agent", "admin@demo.ht"},
                                {"date", receipt.value("created_at", Json(""))},
                                {"note", ""}});
      }
      lines.push_back({{"fiche", receipt["session"]},
                       {"date", receipt.value("created_at", Json(""))},
                       {"modepaiement", 0},
                       {"base", total},
                       {"usd", 0.0},
                       {"articles", articles}});
    }
  }
  // With the fixed sales of 4250 alone, the cash with the fund is 4250 + 2500 + 600 = 7350, and
  // 7000 is left after expenses. The details split the same sums: deposits of 400 and 200,
  // expenses of 220 plus one dollar at 130.
  const double fund = 2500.0, expenses = 350.0, deposits = 600.0;
  const Json report = {
      {"start", (*chosen)["debut"]},
      {"end", (*chosen)["fin"] == "0000-00-00 00:00:00" ? Json(localNow()) : (*chosen)["fin"]},
      {"scope", "Caisse " + std::to_string((*chosen)["caisse"].get<int>()) + " · Admin Démo"},
      {"agent", params.value("agent", std::string())},
      {"register_number", (*chosen)["caisse"]},
      {"totals", Json::array({{{"label", "Recette"}, {"base", sales}, {"usd", 0.0}},
                              {{"label", "Dépenses"}, {"base", expenses}, {"usd", 0.0}},
                              {{"label", "Fond de caisse"}, {"base", fund}, {"usd", 0.0}},
                              {{"label", "Dépôts clients"}, {"base", deposits}, {"usd", 0.0}},
                              {{"label", "Cash avec fond"}, {"base", sales + fund + deposits}, {"usd", 0.0}},
                              {{"label", "En caisse"}, {"base", sales + fund + deposits - expenses}, {"usd", 0.0},
                               {"equivalent", sales + fund + deposits - expenses}},
                              {{"label", "Pertes après fermeture"}, {"base", 0.0}, {"usd", 0.0}}})},
      {"payments", Json::array({{{"modepaiement", 0}, {"count", lines.size()}, {"base", sales}, {"usd", 0.0}}})},
      {"lines", lines},
      {"details",
       {{"transactions", transactions},
        {"deposits", Json::array({{{"label", "Marie Joseph"}, {"base", 400.0}, {"usd", 0.0}, {"payment_mode", 0},
                                   {"note", "Acompte sur commande"}},
                                  {{"label", "Rose Étienne"}, {"base", deposits - 400.0}, {"usd", 0.0},
                                   {"payment_mode", 3}}})},
        {"expenses", Json::array({{{"label", "Transport des marchandises"}, {"base", expenses - 130.0}, {"usd", 0.0},
                                   {"rate", 130.0}, {"note", "Camionnette"}},
                                  {{"label", "Eau potable"}, {"base", 0.0}, {"usd", 1.0}, {"rate", 130.0}}})}}}};
  // Covers the totals alone. The end time of an open register follows the clock, so including it
  // would change the value from one call to the next. A sale made in between raises the totals and
  // so changes it.
  const std::string fingerprint = sha256Hex(report["totals"].dump()).substr(0, 16);
  if (action == "cash_close") {
    const bool open = (*chosen)["fin"] == "0000-00-00 00:00:00";
    // Closing takes two calls. Without `confirm` the report and its fingerprint go out and nothing
    // changes. With `confirm` and that same fingerprint the register closes; if the totals have
    // moved since, the client gets 409 and has to read the new report.
    if (params.value("confirm", false)) {
      if (!open) return failure(409, "Cette caisse est déjà fermée.");
      if (params.value("fingerprint", std::string()) != fingerprint)
        return failure(409, "Le bilan a changé. Vérifiez-le à nouveau.");
      (*chosen)["fin"] = localNow();
      (*chosen)["agentfin"] = "Admin Démo";
      response.body = {{"closed", true}, {"closed_at", (*chosen)["fin"]}};
      return response;
    }
    response.body = {{"closed", !open},       {"report", report}, {"currency", "HTG"},
                     {"fingerprint", fingerprint}, {"closure_token", "demo-" + fingerprint}};
    return response;
  }
  // Reached for cash_status alone, since the mail and closing actions have returned by now. The
  // full register list goes out with the ids of the open ones apart, and selected_register tells
  // which one the report describes.
  Json open = Json::array();
  for (const Json& r : registers)
    if (r["fin"] == "0000-00-00 00:00:00") open.push_back({{"id", r["id"]}});
  Json company_name = "Boutique";
  if (const Json* c = company(companyId)) company_name = (*c)["name"];
  response.body = {{"company_name", company_name},
                   {"currency", "HTG"},
                   {"options", {{"register_mode", true}, {"transfer_mode", false}, {"can_filter", true}}},
                   {"registers", registers},
                   {"open", open},
                   {"agents", Json::array({{{"email", "admin@demo.ht"}, {"nom", "Démo"}, {"prenom", "Admin"}}})},
                   {"unfinished", 0},
                   {"report", report},
                   {"selected_register", {{"id", (*chosen)["id"]}}}};
  return response;
}

}  // namespace demo
