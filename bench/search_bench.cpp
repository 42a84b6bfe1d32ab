// The catalogue search on generated catalogues of 10,000 and 100,000 products
// with French names, codes and categories, 1-word and 3-word queries (median
// over a few hundred), beside the floor measured in the same run: a loop over
// precomputed folded texts with std::string::find, checked to find the same
// products. Then CatalogCache::write and read of that catalogue through the
// real encrypted store, beside nlohmann dump and parse of the same record.
// Prints the ratios and the cost per product.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "app/data/api.h"
#include "app/data/business_api.h"
#include "app/data/catalog_cache.h"
#include "bench/bench_support.h"
#include "tests/support/await.h"
#include "tests/support/test_messenger.h"

namespace {

using bench::Clock;
using bench::median;
using bench::msSince;

// makeCatalogue picks from these tables with literal moduli, 24 for the kinds and qualities and 10
// for the brands, sizes, categories and codes. An entry removed without changing the modulus would
// make it read past the end of the array; an added one would never be picked.
const char* const kKinds[] = {"Riz",     "Huile",      "Savon",        "Crème",     "Café",     "Thé",
                              "Farine",  "Sucre",      "Lait",         "Jus",       "Biscuits", "Pâtes",
                              "Lessive", "Shampooing", "Eau minérale", "Confiture", "Chocolat", "Sardines",
                              "Bougies", "Cahier",     "Stylo",        "Ampoule",   "Piles",    "Éponge"};
const char* const kQualities[] = {"parfumé",   "de tournesol", "de Marseille", "fraîche",    "moulu",     "vert",
                                  "complète",  "roux",         "entier",       "de mangue",  "au beurre", "torsadées",
                                  "en poudre", "doux",         "gazeuse",      "d’abricot",  "noir",      "à l’huile",
                                  "parfumées", "à spirale",    "à bille",      "économique", "alcalines", "grattante"};
const char* const kBrands[] = {"Bonne Mère", "Saveurs d’Haïti", "Le Terroir", "Maison Dupré", "Étoile",
                               "Caraïbes",   "Prestige",        "Famille",    "Du Marché",    "Côte Sud"};
const char* const kSizes[] = {"250 g", "500 g", "1 kg", "5 kg", "25 cl", "50 cl", "1 L", "1,5 L", "x6", "x12"};
const char* const kCategories[] = {"Épicerie salée",    "Épicerie sucrée", "Boissons",  "Crèmerie",
                                   "Hygiène et beauté", "Entretien",       "Papeterie", "Quincaillerie",
                                   "Électricité",       "Conserves"};
// Parallel to kCategories: the same index picks both, so entry 2 pairs the code prefix BOI with
// Boissons. Reordering one table means reordering the other.
const char* const kCodes[] = {"EPI", "SUC", "BOI", "CRE", "HYG", "ENT", "PAP", "QUI", "ELE", "CON"};

// Each field is computed from n alone, with no random source, so every run measures the same
// catalogue and the figures of two runs can be compared. The divisors 7, 3 and 11 make the parts
// of the name change at different paces, which spreads the combinations.
Json makeCatalogue(int count) {
  Json products = Json::array();
  products.get_ref<Json::array_t&>().reserve(static_cast<std::size_t>(count));
  for (int n = 0; n < count; ++n) {
    // The category changes only after a full turn of the 24 kinds. For n = 51, kind is 3 (Crème)
    // and category is 2 (Boissons); the quality index is 7, the brand 7 and the size 4, giving
    // "Crème roux Famille 25 cl".
    const int kind = n % 24, category = (n / 24) % 10;
    char code[24];
    // The zero padding keeps the code at ten characters for both catalogue sizes, as in
    // BOI-000051, well inside the buffer. A multiple of 5 leaves this text unused and gets the
    // number instead.
    std::snprintf(code, sizeof code, "%s-%06d", kCodes[category], n);
    Json product = Json::object();
    product["id"] = 100000 + n;
    product["name"] = std::string(kKinds[kind]) + " " + kQualities[(n / 7) % 24] + " " + kBrands[(n / 3) % 10] + " " +
                      kSizes[(n / 11) % 10];
    // One product in five has a numeric code, as shops that scan bar codes do.
    if (n % 5 == 0)
      product["code"] = 3017620000000LL + n;
    else
      product["code"] = code;
    product["category"] = kCategories[category];
    // The remainder is taken before the halving, so prices run in steps of 0.5 from 25 to at most
    // 2424.5. For n = 51: 1887 * 0.5 + 25 = 968.5.
    product["price"] = 25.0 + (n * 37) % 4800 * 0.5;
    product["stock"] = (n * 13) % 900;
    product["revision"] = "r3-" + std::to_string(n);
    products.push_back(std::move(product));
  }
  return products;
}

// Queries as a cashier types them: one word, or three.
std::vector<std::string> queries(int words) {
  // Typed without accents on purpose of the comparison: "creme" has to find "Crème", so both
  // searches depend on the folding. "boi-" can match only the textual codes, and "500" reaches
  // sizes as well as digits inside codes.
  const char* const one[] = {"riz",   "creme",  "savon",    "cafe", "the",  "lessive",   "huile",   "pates",
                             "choco", "etoile", "epicerie", "500",  "boi-", "marseille", "fraiche", "sardines"};
  const char* const three[] = {
      "riz parfume 5",   "huile tournesol 1",   "savon marseille famille", "creme fraiche 25",  "cafe moulu prestige",
      "lait entier 1 l", "pates torsadees 500", "eau gazeuse x6",          "the vert boissons", "sucre roux kg"};
  std::vector<std::string> out;
  if (words == 1)
    out.assign(std::begin(one), std::end(one));
  else
    out.assign(std::begin(three), std::end(three));
  return out;
}

// The floor: the folded texts made beforehand, one std::string::find per word.
std::vector<std::size_t> floorSearch(const std::vector<std::string>& folded, const std::vector<std::string>& words) {
  // Positions come out in ascending catalogue order, which lets the callers compare them directly
  // with those of CatalogSearch::find. With no words, nothing clears the flag and every position
  // is returned.
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < folded.size(); ++i) {
    bool all = true;
    for (const std::string& word : words)
      if (folded[i].find(word) == std::string::npos) {
        all = false;
        break;
      }
    if (all) found.push_back(i);
  }
  return found;
}

// Both times are medians in milliseconds; matches is the mean number of products found per query,
// hence a double.
struct QueryFigures {
  double searchMs = 0;
  double floorMs = 0;
  double matches = 0;
};

// Rounds alternate the search and its floor; each reports its median.
QueryFigures measureQueries(const catalog_cache::CatalogSearch& search, const std::vector<std::string>& folded,
                            int words, int rounds) {
  // The rounds cycle through these texts. With 300 rounds, the 16 one-word queries run 18 or 19
  // times each and the 10 longer ones 30 times each, so the median covers the whole mix and not a
  // single query.
  const std::vector<std::string> texts = queries(words);
  std::vector<double> searchTimes, floorTimes;
  std::size_t matches = 0;
  for (int round = 0; round < rounds; ++round) {
    const std::string& text = texts[static_cast<std::size_t>(round) % texts.size()];
    // Split before either clock starts, so the floor pays only for the substring tests, while
    // search.find receives the raw text and pays for whatever it does with it.
    const std::vector<std::string> split = catalog_cache::searchWords(text);
    auto start = Clock::now();
    const std::vector<std::size_t> ours = search.find(text);
    searchTimes.push_back(msSince(start));
    start = Clock::now();
    const std::vector<std::size_t> floor = floorSearch(folded, split);
    floorTimes.push_back(msSince(start));
    // The vectors are compared element by element, so a different order fails as well as a
    // different count. Timings of two searches that disagree would mean nothing, hence the exit
    // with status 1.
    if (ours != floor) {
      std::fprintf(stderr, "search_bench: \"%s\" found %zu products, the floor %zu\n", text.c_str(), ours.size(),
                   floor.size());
      std::exit(1);
    }
    matches += ours.size();
  }
  return {median(searchTimes), median(floorTimes), static_cast<double>(matches) / rounds};
}

// The api and the record are taken by value, so the coroutine owns them across its suspensions.
// The three results go through pointers, so the caller has to keep their targets alive until the
// task has finished; measure does this by awaiting it in the same statement.
QCoro::Task<void> writeThenRead(BusinessApi api, Json record, double* writeMs, double* readMs, std::size_t* count) {
  auto start = Clock::now();
  co_await CatalogCache::write(api, std::move(record));
  *writeMs = msSince(start);
  start = Clock::now();
  // Starts only once the write has completed, so it reads back the record just stored. An empty
  // result becomes a count of 0, which the caller reports as a failure.
  std::optional<Json> back = co_await CatalogCache::read(api);
  *readMs = msSince(start);
  *count = back ? (*back)["products"].size() : 0;
}

void measure(int count, const BusinessApi& api) {
  std::printf("\n%d products\n", count);
  Json products = makeCatalogue(count);

  // Folding the catalogue once, as a screen does when its catalogue changes.
  std::vector<double> builds;
  for (int i = 0; i < 5; ++i) {
    auto start = Clock::now();
    const catalog_cache::CatalogSearch fresh(products);
    builds.push_back(msSince(start));
  }
  // Built outside any clock and kept for all the query rounds. The positions it returns index into
  // products, which therefore has to stay unchanged until the last comparison.
  const catalog_cache::CatalogSearch search(products);
  // Entry i has to describe product i, because floorSearch returns indexes into this vector. Name,
  // code and category are joined by spaces into one text, so the words of a query may match in
  // different fields: "the vert boissons" takes its last word from the category.
  std::vector<std::string> folded;
  folded.reserve(products.size());
  for (const Json& p : products)
    folded.push_back(catalog_cache::searchKey(catalog_cache::textOf(p["name"]) + " " +
                                              catalog_cache::textOf(p["code"]) + " " +
                                              catalog_cache::textOf(p["category"])));

  std::printf("  %-34s %10s %10s %8s %10s %12s\n", "", "ms/query", "floor ms", "ratio", "matches", "ns/product");
  for (int words : {1, 3}) {
    const QueryFigures f = measureQueries(search, folded, words, 300);
    // The last column turns milliseconds into nanoseconds and divides by the catalogue size: 1 ms
    // over 100,000 products is 10 ns per product.
    std::printf("  %-34s %10.3f %10.3f %8.2f %10.0f %12.1f\n",
                words == 1 ? "kept folded texts, 1 word" : "kept folded texts, 3 words", f.searchMs, f.floorMs,
                f.searchMs / f.floorMs, f.matches, f.searchMs * 1e6 / count);
  }
  // The one-shot form folds every product at each call and copies the matches.
  std::vector<double> oneShot, oneShotFloor;
  for (int i = 0; i < 7; ++i) {
    auto start = Clock::now();
    const Json found = catalog_cache::searchCatalog(products, "riz");
    oneShot.push_back(msSince(start));
    start = Clock::now();
    const std::vector<std::size_t> floor = floorSearch(folded, {"riz"});
    oneShotFloor.push_back(msSince(start));
    if (found.size() != floor.size()) std::exit(1);
  }
  std::printf("  %-34s %10.3f %10.3f %8.2f %10s %12.1f\n", "searchCatalog (fold + copy), 1 word", median(oneShot),
              median(oneShotFloor), median(oneShot) / median(oneShotFloor), "", median(oneShot) * 1e6 / count);
  // The same call with the record's revision: the first one folds, the
  // later ones use the kept fold (beside find over a kept fold and the floor).
  const std::string revision = "bench\n" + std::to_string(count);
  const auto firstStart = Clock::now();
  // Searches "riz", which is also the first entry of queries(1), so round 0 below can check that
  // the kept fold finds as many products as the call that made it.
  const std::size_t firstFound = catalog_cache::searchCatalog(products, "riz", revision).size();
  const double firstKept = msSince(firstStart);
  std::vector<double> kept, keptFind, keptFloor;
  const std::vector<std::string> typed = queries(1);
  for (int i = 0; i < 15; ++i) {
    const std::string& text = typed[static_cast<std::size_t>(i) % typed.size()];
    auto start = Clock::now();
    const Json found = catalog_cache::searchCatalog(products, text, revision);
    kept.push_back(msSince(start));
    start = Clock::now();
    const std::vector<std::size_t> places = search.find(text);
    keptFind.push_back(msSince(start));
    start = Clock::now();
    // Here the splitting is inside the clock, unlike in measureQueries, because the two calls
    // beside it also start from the typed text.
    const std::vector<std::size_t> floor = floorSearch(folded, catalog_cache::searchWords(text));
    keptFloor.push_back(msSince(start));
    if (found.size() != floor.size() || places.size() != floor.size() || (i == 0 && found.size() != firstFound)) std::exit(1);
    // Runs after all three clocks have stopped. The size check above guarantees that both indexes
    // are in range; this loop then proves that the copied products are the ones at the positions
    // found, in the same order.
    for (std::size_t n = 0; n < places.size(); ++n)
      if (found[n] != products[places[n]]) std::exit(1);
  }
  std::printf("  %-34s %10.3f %10.3f %8.2f %10s %12.1f\n", "searchCatalog kept fold, 1 word", median(kept),
              median(keptFloor), median(kept) / median(keptFloor), "", median(kept) * 1e6 / count);
  std::printf("  %-34s %10.3f (CatalogSearch::find %.3f ms, ratio %.2f; the first call %.1f ms)\n", "", median(kept),
              median(keptFind), median(kept) / median(keptFind), firstKept);
  std::printf("  folding the catalogue once: %.2f ms (%.0f ns per product)\n", median(builds),
              median(builds) * 1e6 / count);

  // The record through the real store, beside dump and parse of the same record.
  Json record = {
      {"version", 1}, {"products", products}, {"settings", {{"currency", "HTG"}}}, {"saved_at", "2026-12-19 08:00"}};
  std::vector<double> stores, floors;
  std::size_t bytes = 0;
  for (int round = 0; round < 5; ++round) {
    double writeMs = 0, readMs = 0;
    std::size_t back = 0;
    // The record is copied into the call, since the coroutine moves its own away. That copy is
    // made before the coroutine's first clock starts, so it does not count as store time.
    test_support::await(writeThenRead(api, record, &writeMs, &readMs, &back), std::chrono::minutes(2));
    if (back != products.size()) {
      std::fprintf(stderr, "search_bench: the store gave back %zu products\n", back);
      std::exit(1);
    }
    stores.push_back(writeMs + readMs);
    auto start = Clock::now();
    // The replace handler puts a replacement character where a text holds invalid UTF-8; the
    // default handler would throw and end the run.
    const std::string text = record.dump(-1, ' ', false, Json::error_handler_t::replace);
    const Json parsed = Json::parse(text);
    floors.push_back(msSince(start));
    bytes = text.size();
  }
  std::printf(
      "  CatalogCache write + read: %.1f ms; dump + parse: %.1f ms; ratio %.2f (%.1f MB, %.0f ns per product)\n",
      median(stores), median(floors), median(stores) / median(floors), static_cast<double>(bytes) / 1e6,
      median(stores) * 1e6 / count);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  test_support::TestMessenger messenger;
  auto session = WorkspaceApi::create();
  // Set before the BusinessApi is built, so the cache key taken from it below already belongs to
  // this identity.
  session->setIdentity(WorkspaceApi::origin() + "|bench@example.com");
  Company company;
  company.id = "42";
  company.name = "Boutique de mesure";
  BusinessApi api(session, company);
  // A warm-up already marked as running: the write starts none, so no image
  // request runs behind the figures.
  CatalogCache::imageSyncs().insert(CatalogCache::key(api));

  std::printf("search_bench: ratios against the floor measured in the same run (median of the rounds)\n");
  for (int count : {10000, 100000}) measure(count, api);
  return 0;
}
