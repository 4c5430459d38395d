#pragma once
// One order placed from one template, without the order form: the trading system's rules for
// templates, the checks the order form would make, then the signed order call through the
// server instruction executor, waiting for its answer. User-interface thread only: the wait
// pumps the message loop.

#include <cstdint>
#include <string>

struct TZavTData;

// What placing a template came to.
enum TZavWriteOutcome : int {
    kZavWritePlaced = 1,
    kZavWriteFailed = 0,
    kZavWriteCounterForbidden = -1,  // the trading system forbids templates of counter orders
    kZavWriteOutsidePeriod = -2,     // the counter side waits for the auction's period 3
};

// Places the template as a new order. error is empty on success; resultCode is -1 until the call
// is answered, then the executor's result code. The checks test rsumm, the price the order
// carries.
int ZavWrite(const TZavTData& data, std::string& error, std::int32_t& resultCode);
// The same call, in the form the group placement uses.
int ZavWriteWait(const TZavTData& data, std::string& error, std::int32_t& resultCode);
