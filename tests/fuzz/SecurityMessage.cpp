// Enciphered message bodies and signed texts from a hostile peer. The first byte chooses
// the reader: message modes 1 to 3 of "PGPSecuPkgA" under a fixed message key (mode 0
// hands the body to the OpenPGP engine, a program of its own), or the prefix reading of a
// signed text. Nothing may crash, read out of bounds or grow past the inflating limit.
#include "crypto/BSecureDigiSign.h"
#include "crypto/BSecurePackage.h"
#include "crypto/CryptHelpers.h"
#include "crypto/acPGPCore.h"
#include "crypto/mxCompress.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

constexpr char kKey32[] = "00112233445566778899AABBCCDDEEFF";

std::unique_ptr<TSecurityContext> g_session;
std::unique_ptr<TDigiSignContext> g_sign;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A folder that cannot exist: the string ciphers' provider then works without a
    // container file, so a run that is stopped leaves nothing behind.
    CryptSetKeyContainerFolder("/dev/null/csp");
    PGPLoadAndInit();
    g_session = SecurityContextCreate(kPGPSecuPkgA, 'C');
    g_sign = std::make_unique<TDigiSignContext>(kPGPSecuPkgA);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 0xFFFFFF) return 0;
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    const unsigned choice = data[0] % 4;
    if (choice < 3) {
        const std::uint32_t arg = ((choice + 1) << 24) | static_cast<std::uint32_t>(body.size());
        std::string out;
        const TSecCtxStatus status = g_session->DecryptMessage(body, arg, kKey32, out);
        if ((status == SCTX_OK) == out.empty() || out.size() > kDecompressLimit) std::abort();
    } else {
        BSecurityKeyId id;
        std::string out;
        // No key is registered and no store attached: reading stops before the engine.
        const TSecCtxStatus status = g_sign->VerifyBuff(body, id, out);
        if ((status != SCTX_BAD_IN_DATA && status != SCTX_NOT_FIND_KEY) || !out.empty()) std::abort();
    }
    return 0;
}
