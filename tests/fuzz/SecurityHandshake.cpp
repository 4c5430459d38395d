// Handshake tokens and dummy frames from a hostile peer. The first byte chooses the state
// of the context that reads the rest: a client or a server at each step of either mode, or
// a frame for the dummy package. Nothing may crash or read past the token.
#include "crypto/BSecurePackage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

constexpr char kName[] = "trader";
constexpr char kValue[] = "password";

std::unique_ptr<TSecurityContext> Make(char side) {
    auto ctx = SecurityContextCreate(kAnyPkg, side);
    ctx->UsedSecureParam(kName, kValue);
    return ctx;
}

// Feeds the given good tokens, then the hostile one; the statuses must stay in range.
void Client(int goodSteps, bool credential, std::string_view token) {
    auto client = Make('C');
    auto server = Make('S');
    std::string toServer, toClient;
    client->ClientStep(credential ? "CREDENTIALRECORD;trader;password;trader;password;" : "", toServer);
    for (int i = 0; i < goodSteps; ++i) {
        server->ServerStep(toServer, toClient);
        client->ClientStep(toClient, toServer);
    }
    if (client->ClientStep(token, toServer) > SCTX_OK) std::abort();
}

void Server(int goodSteps, bool credential, std::string_view token) {
    auto client = Make('C');
    auto server = Make('S');
    std::string toServer, toClient;
    client->ClientStep(credential ? "CREDENTIALRECORD;trader;password;trader;password;" : "", toServer);
    for (int i = 0; i < goodSteps; ++i) {
        server->ServerStep(toServer, toClient);
        client->ClientStep(toClient, toServer);
    }
    const TSecCtxStatus status = server->ServerStep(token, toClient);
    if (status > SCTX_OK || (status == SCTX_INVALID_TOKEN && !toClient.empty())) std::abort();
}

void Frame(std::string_view frame) {
    auto client = Make('C');
    auto server = Make('S');
    std::string toServer, toClient;
    client->ClientStep("", toServer);
    for (int i = 0; i < 3; ++i) {
        server->ServerStep(toServer, toClient);
        client->ClientStep(toClient, toServer);
    }
    std::string out;
    const TSecCtxStatus status = server->DecryptMessage(
        frame, static_cast<std::uint32_t>(std::min<std::size_t>(frame.size(), 0xFFFFFF)), "", out);
    if (out.size() > frame.size() || (status != SCTX_OK && !out.empty())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view token(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 9) {
        case 0: Client(0, false, token); break;
        case 1: Client(1, false, token); break;
        case 2: Client(2, false, token); break;
        case 3: Client(0, true, token); break;
        case 4: Server(0, false, token); break;
        case 5: Server(1, false, token); break;
        case 6: Server(2, false, token); break;
        case 7: Server(1, true, token); break;
        case 8: Frame(token); break;
    }
    return 0;
}
