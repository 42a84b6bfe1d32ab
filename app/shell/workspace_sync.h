#pragma once
// Fills the steps of the background synchronisation that the data layer's
// local stores own: the offline settings, the proforma journal, the patient
// drafts and the agenda. The application entry calls install() once at start.
namespace workspace_sync {

void install();

}  // namespace workspace_sync
