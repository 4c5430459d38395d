#include "shell/main/MainTorgClientWindows.h"

#include "foundation/DebugLog.h"
#include "session/client/TTorgClientParams.h"
#include "ui/controls/ServerClock.h"
#include "ui/controls/Sound.h"

// The messages window keeps what it is told; until it exists the lines go to the log, so
// nothing the server said is lost.
void TMainTorgClientWindows::AddMessage(char kind, const std::string& text) {
    WriteLog(1, 1, std::string("Сообщение (") + kind + "): " + text);
}

// The quote windows redraw their bounds once they exist; none is open before.
void TMainTorgClientWindows::ShareBoundsChanged(char, const std::string&, Currency, Currency) {}

TDateTime TMainTorgClientWindows::GetSyncedTime() const { return ::GetSyncedTime(ServerClock); }

void TMainTorgClientWindows::LogException(const std::string& place, const std::string& message) {
    WriteLog(1, 1, place + " = " + message, "error");
}

bool TMainTorgClientWindows::BestQuotesOnly() const { return TorgClientParams.cotirbestitogonly; }

void TMainTorgClientWindows::Beep(int frequency, int milliseconds) { ::Beep(frequency, milliseconds); }
