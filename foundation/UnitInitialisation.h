#pragma once
// The start and end of the program's modules. The main block registers every module's step
// with its place in the start order and runs the starts before its work and the ends after it,
// in reverse order, so that process-wide objects exist in the order later modules rely on.
// Each module keeps a start counter: its start work runs only on the first start and its end
// work only on the end that balances it, however often the steps run.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TUnitRegistry {
public:
    // start and end may be empty: such a module only moves its counter.
    void Register(int order, std::string module, std::function<void()> start, std::function<void()> end = {});
    // Starts in ascending order (registration order among equals); a failing start raises.
    void StartUnits();
    // Ends in the reverse order; a failing end does not keep the others from ending.
    void EndUnits();

private:
    struct Unit {
        int order;
        std::string module;
        std::function<void()> start;
        std::function<void()> end;
        std::int32_t counter = 0;  // decremented by a start, incremented by an end
    };
    std::vector<Unit> units_;  // in start order
};

// The program's registry.
TUnitRegistry& Units();

// The foundation's modules: system identity, message statistics, synchronisation objects,
// the debug log, the file-backed tables (which write their files at the end), the debug help
// and the crash log.
void RegisterFoundationUnits(TUnitRegistry& registry);
