/*
 * Keeps one process-wide set of screen factories, created empty on first use.
 */
#include "app/services/services_pages.h"

namespace services_pages {

ServicesPages& registry() {
  static ServicesPages pages;
  return pages;
}

}  // namespace services_pages
