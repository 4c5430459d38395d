#include "shell/main/MainTorgClientWindows.h"

#include "foundation/DebugLog.h"
#include "session/client/TTorgClientParams.h"
#include <stdexcept>

#include "ui/controls/ExceptionLog.h"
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

// The data module hands over only the message: logged as the exception logger writes its
// lines, under the place, in category "error".
void TMainTorgClientWindows::LogException(const std::string& place, const std::string& message) {
    ::LogException(place, std::runtime_error(message), true);
}

bool TMainTorgClientWindows::BestQuotesOnly() const { return TorgClientParams.cotirbestitogonly; }

void TMainTorgClientWindows::Beep(int frequency, int milliseconds) { ::Beep(frequency, milliseconds); }
