#pragma once
// The session's state as the monitor's "Состояние" writes it to the protocol: the user and the
// server, the link's state, encipherment, error, read buffer, record counters and keep-alive
// times. The logon password is never written, not even its length: it shows as "***".
// User-interface thread only.

#include <string>
#include <vector>

// The dump's lines, in order: the user's line always, the link's lines when there is a link.
std::vector<std::string> SessionStateLines();
