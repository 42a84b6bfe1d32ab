#pragma once
// Hands the image, history, cash and finance, and proforma actions of the
// gateway to their caches and journals. The application entry calls install()
// once at start (tests call it too).
namespace cache_handoffs {

// Fills the productImages, histories, invalidateImages, operations and
// proformas hooks of business_api::handoffs(). Calling it again changes
// nothing.
void install();

}  // namespace cache_handoffs
