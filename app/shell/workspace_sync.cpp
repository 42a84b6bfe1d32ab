/*
 * Stores six synchronisation functions in the steps object shared through WorkspaceFlowState;
 * installing them runs none of them.
 */
#include "app/shell/workspace_sync.h"

#include "app/data/calendar_store.h"
#include "app/data/clinic_cache.h"
#include "app/data/offline_operations.h"
#include "app/data/offline_proformas.h"
#include "app/data/offline_sales.h"
#include "app/data/offline_settings.h"
#include "app/shell/workspace_flow.h"

namespace workspace_sync {

void install() {
  // Has to be a reference: filling a copy would leave the shared steps as they were.
  WorkspaceSyncSteps& steps = WorkspaceFlowState::syncSteps();
  steps.offlineSettings = &OfflineSettings::sync;
  steps.offlineOperations = &OfflineOperations::sync;
  steps.offlineSales = [](BusinessApi api) { return OfflineSales::sync(std::move(api)); };
  steps.offlineProformas = &OfflineProformas::sync;
  steps.clinicPending = &ClinicCache::syncPending;
  steps.calendar = [](BusinessApi api) { return CalendarStore(std::move(api)).sync(); };
}

}  // namespace workspace_sync
