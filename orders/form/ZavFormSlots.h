#pragma once
// What the order form asks of windows it cannot see: the instrument, trading-object and client
// pickers, the clearing-account list and the order templates. Their owners fill the slots at
// start; an empty slot leaves its action disabled (or its pick cancelled). User-interface thread
// only.

#include <cstdint>
#include <functional>
#include <string>

#include "session/trading/TorgChar.h"

class Tfor_ZavForm1;

struct TZavFormSlots {
    // Pickers: true with the choice, false when cancelled.
    std::function<bool(TTorgChar& session, std::string& share)> SelectShare;
    std::function<bool(TTorgChar& session, std::string& share)> SelectShareZ;
    std::function<bool(TTorgChar& session, std::string& share)> SelectShareObject;
    std::function<bool(std::string& client)> SelectClient;
    std::function<bool(std::int32_t& account)> SelectAcc;
    // The order templates: add the form's order, rewrite the template being edited, open the
    // template window, and turn an invisible form into a template named so quietly.
    std::function<void(Tfor_ZavForm1* form)> ZavTAdd;
    std::function<void(Tfor_ZavForm1* form)> ZavTRefresh;
    std::function<void()> ShowZavTMain;
    std::function<bool(Tfor_ZavForm1* form, const std::string& name, int count)> ZavTAddFromFormQuiet;
};

TZavFormSlots& ZavFormSlots();
