/*
 * Holds the client's window object and two callbacks for list windows, so that callers reach them
 * without knowing who installed them.
 */
#include "session/TorgClientWindows.h"

#include <utility>

namespace {
// Set and read on the user-interface thread only.
TTorgClientWindows* gWindows = nullptr;
TListWindowAccessor gAccessor;
TListWindowWalk gWalk;
}  // namespace

void set_torg_client_windows(TTorgClientWindows* windows) { gWindows = windows; }
TTorgClientWindows* torg_client_windows() { return gWindows; }

void set_list_window_accessor(TListWindowAccessor accessor) { gAccessor = std::move(accessor); }
void set_list_window_walk(TListWindowWalk walk) { gWalk = std::move(walk); }

TListWindowView list_window_view(const Tlist_window_show_item& entry) {
    // Before an accessor is installed the caller gets a default view, not an exception from an
    // empty std::function.
    return gAccessor ? gAccessor(entry) : TListWindowView{};
}

void list_window_walk(const std::function<void(const Tlist_window_show_item&)>& visit) {
    // Without a walker nothing is visited.
    if (gWalk) gWalk(visit);
}
