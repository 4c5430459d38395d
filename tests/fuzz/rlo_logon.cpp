// Readers' frames come from the network before any logon: the remote-log server's header check
// and logon parser must take any bytes, refuse what they do not know and never raise.
#include "net/sockets/svFrame.h"
#include "shell/monitor/TRLOServer.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

bool Trimmed(const std::string& text) {
    return text.empty() ||
           (static_cast<unsigned char>(text.front()) > ' ' && static_cast<unsigned char>(text.back()) > ' ');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One server for the whole run: it only checks headers here and never listens.
    static TRLOServer* server = new TRLOServer("/nonexistent/");
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.size() >= SV_FRAME_HEADER_SIZE) {
        const TsvMsgHeader header = ReadFrameHeader(bytes.data());
        const bool accepted = server->AcceptCode(server, header);
        const auto sub = static_cast<std::uint32_t>(header.Param1);
        const auto argument = static_cast<std::uint32_t>(header.Param2);
        const bool known =
            header.Code == kRLOLogon || header.Code == kRLOEcho ||
            (header.Code == kRLOCommand && ((sub == 0 && argument == 0) || ((sub == 1 || sub == 2) && argument <= 1)));
        Require(accepted == known);
    }
    std::string tag, user, password;
    const std::string_view logon = bytes.size() >= SV_FRAME_HEADER_SIZE ? bytes.substr(SV_FRAME_HEADER_SIZE) : bytes;
    if (ParseRLOLogon(logon, tag, user, password)) {
        Require(Trimmed(tag) && Trimmed(user) && Trimmed(password));
    } else {
        Require(tag.empty() && user.empty() && password.empty());
    }
    return 0;
}
