#pragma once
// The monitor's viewers keep a trading system by its code and find it again at each use: the
// session may have let its trading systems go while a viewer stayed open.
// User-interface thread only.

#include <string>

class TApserv_internal_data_item;

// The session's trading system of the code, leaving the current one as it is; none when the
// session has no such system.
TApserv_internal_data_item* FindTorgSystem(const std::string& code);
