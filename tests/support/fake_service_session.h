#pragma once
// Points the sessions created in a scope at a fake service and trusts its
// test CA; restores the defaults at the end of the scope. Header-only, so only
// test programs that link the data layer need WorkspaceApi.
#include <chrono>

#include "app/data/api.h"
#include "tests/support/fake_service.h"

namespace test_support {

class UseFakeService {
 public:
  explicit UseFakeService(const QUrl& endpoint, const QString& caFile = FakeService::caFile()) {
    WorkspaceApi::setEndpointOverride(endpoint);
    WorkspaceApi::setExtraCaFile(caFile);
  }
  explicit UseFakeService(const FakeService& service) : UseFakeService(service.endpoint()) {}
  ~UseFakeService() {
    WorkspaceApi::setEndpointOverride(std::nullopt);
    WorkspaceApi::setExtraCaFile(std::nullopt);
    WorkspaceApi::setTimeLimit(std::chrono::seconds(25));
  }
  UseFakeService(const UseFakeService&) = delete;
  UseFakeService& operator=(const UseFakeService&) = delete;
};

}  // namespace test_support
