#pragma once
// The one C entry function that the application library exports. The host
// resolves it by name after loading data/app.so.
#include "embedding/messenger.h"

class QWidget;

extern "C" {
// Receives the host's messenger (owned by the host, alive for the whole run)
// and the command-line arguments as UTF-8, without the program path. Returns
// the root widget that the host places in its window (the host takes it over).
typedef QWidget* (*TavrinoAppEntry)(embedding::Messenger* messenger, int argc, const char* const* argv);
}

namespace embedding {
inline constexpr const char* kAppEntrySymbol = "tavrinoshop_app_entry";
}
