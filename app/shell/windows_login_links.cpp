// Opening pages of the service's web site; apart from the screen so that the
// screen's tests need not link the service client.
#include "app/data/api.h"
#include "app/ui/desktop_ui.h"
#include "app/shell/windows_login_view.h"

namespace windows_login_view {

bool openServicePage(const QString& path) { return desktop_ui::openUrl(servicePageUrl(WorkspaceApi::endpoint(), path)); }

}  // namespace windows_login_view
