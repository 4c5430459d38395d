#include "session/datamodule/TorgClientWindows.h"

namespace {
// Set and read on the user-interface thread only.
TTorgClientWindows* gWindows = nullptr;
}  // namespace

void set_torg_client_windows(TTorgClientWindows* windows) { gWindows = windows; }
TTorgClientWindows* torg_client_windows() { return gWindows; }
