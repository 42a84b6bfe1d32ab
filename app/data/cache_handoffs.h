#pragma once
// Hands the image and history actions of the gateway to their caches. The
// application entry calls install() once at start (tests call it too).
namespace cache_handoffs {

// Fills the productImages, histories and invalidateImages hooks of
// business_api::handoffs(). Calling it again changes nothing.
void install();

}  // namespace cache_handoffs
