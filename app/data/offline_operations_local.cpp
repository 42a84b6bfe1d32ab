// Stand-ins for the journal's local answers until the local finance views and
// the local register state are in place: without them there is no local state
// to answer from.
#include "app/data/offline_operations.h"

#include "app/data/api_failure.h"

namespace {

const char* const kNoLocalState =
    "Aucun état local disponible pour cette opération hors ligne. Reconnectez-vous à Internet.";

}  // namespace

namespace offline_operations {

QCoro::Task<Json> answerFinance(BusinessApi, std::string, std::shared_ptr<OfflineRoad>) {
  throw ApiFailure(kNoLocalState, 0);
  co_return Json();
}

QCoro::Task<Json> answerCash(BusinessApi, std::string, std::shared_ptr<OfflineRoad>) {
  throw ApiFailure(kNoLocalState, 0);
  co_return Json();
}

}  // namespace offline_operations

Json OfflineOperations::report(const Json&, const Json&, const BusinessApi&) { throw ApiFailure(kNoLocalState, 0); }

Json OfflineOperations::financeView(const Json&, const Json&, const Json& list) { return list; }

Json OfflineOperations::cachedFinance(const Json&, const Json&) { return nullptr; }
