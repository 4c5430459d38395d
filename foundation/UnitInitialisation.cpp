#include "foundation/UnitInitialisation.h"

#include <algorithm>

#include "foundation/DebugLog.h"
#include "foundation/MessageStats.h"
#include "foundation/SystemInfo.h"
#include "foundation/TracedCriticalSection.h"
#include "foundation/acDbgHelp.h"
#include "foundation/mxEH.h"
#include "foundation/mxCDSTable.h"

void TUnitRegistry::Register(int order, std::string module, std::function<void()> start, std::function<void()> end) {
    const auto at =
        std::upper_bound(units_.begin(), units_.end(), order, [](int o, const Unit& u) { return o < u.order; });
    units_.insert(at, Unit{order, std::move(module), std::move(start), std::move(end)});
}

void TUnitRegistry::StartUnits() {
    for (Unit& u : units_) {
        if (u.counter-- == 0 && u.start) u.start();
    }
}

void TUnitRegistry::EndUnits() {
    for (auto it = units_.rbegin(); it != units_.rend(); ++it) {
        if (++it->counter != 0 || !it->end) continue;
        try {
            it->end();
        } catch (...) {}
    }
}

TUnitRegistry& Units() {
    static TUnitRegistry registry;
    return registry;
}

void RegisterFoundationUnits(TUnitRegistry& registry) {
    registry.Register(2, "mxUtils", InitSystemInfo);
    // Its line waits in the debug log's buffer, which exists from the program's first line.
    registry.Register(4, "message statistics", ClearMessageStats);
    registry.Register(5, "synchronisation objects", SyncObjsUnitStart);
    registry.Register(7, "L_GLOBAL", L_GLOBAL_Enter, L_GLOBAL_Leave);
    // The registry of table sources exists from its first use; at the end every source
    // writes its file.
    registry.Register(9, "mxCDSTable", {}, ReleaseAllCDSTableSources);
    registry.Register(36, "acDbgHelp", DbgHelpPrepare);
    // The crash log's switches are read at the start and written back at the end.
    registry.Register(37, "mxEH", EHUnitStart, EHUnitEnd);
}
