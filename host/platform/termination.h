#pragma once
// A request from the system to end the program (the session ends, or a
// service manager stops it).
#include <functional>

namespace platform {

// Contract: runs the action on the UI thread, from the event loop, each time
// the system asks the program to end, so it can close as if the user had
// closed the window. Call once, after the QApplication exists.
// Linux: SIGTERM, SIGINT and SIGHUP, passed through a self-pipe.
// Windows: WM_QUERYENDSESSION / WM_CLOSE reach the window itself; nothing to do.
void onTerminationRequest(std::function<void()> action);

}  // namespace platform
