// Feeds arbitrary bytes to the Verba engine as signed buffers: verification and strip. Inputs
// that end in a whole block are tried twice, as they are and with the block's CRC made right,
// so that the fuzzer reaches the reading of the key name and the signature check. The engine
// is opened once on a temporary folder with one key pair, "0001FUZZER01", removed at exit.

#include "crypto/VerbaDefs.h"
#include "crypto/VerbaGost.h"
#include "tests/fuzz/FuzzScratch.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The engine closes before the scratch folder goes: exit handlers run in reverse order.
void Close() { VerbaDone(); }

void Open() {
    const std::filesystem::path& folder = FuzzScratchFolder();
    const std::string privateDir = (folder / "private").string();
    const std::string publicDir = (folder / "public").string();
    std::filesystem::create_directory(privateDir);
    std::filesystem::create_directory(publicDir);
    std::string error;
    if (!VerbaMakeKeyPair(privateDir, publicDir, "0001FUZZER01", error) ||
        VerbaInit(privateDir, publicDir) != kVerbaOk) {
        std::fprintf(stderr, "verba_block: %s\n", error.c_str());
        std::abort();
    }
    std::atexit(Close);
}

void Exercise(const std::string& bytes) {
    TVerbaSignResult* result = nullptr;
    std::uint8_t count = 0;
    if (VerbaVerifyBuffer(bytes, count, result) != kVerbaOk || count != 1 || !result) std::abort();
    VerbaFreeResult(result);
    std::string buffer = bytes;
    std::size_t length = buffer.size();
    const std::int16_t rc = VerbaStripBuffer(buffer, length, kVerbaStripLimit);
    if (rc == kVerbaOk ? length + kVerbaSignatureSize != bytes.size() || buffer.size() != length
                       : buffer != bytes || length != bytes.size())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool opened = (Open(), true);
    (void)opened;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Exercise(bytes);
    if (size >= kVerbaSignatureSize) {
        std::string fixed = bytes;
        auto* block = reinterpret_cast<unsigned char*>(fixed.data() + size - kVerbaSignatureSize);
        const auto crc = static_cast<std::uint32_t>(crc32(0, block, static_cast<uInt>(kVerbaBlockCrcAt)));
        for (std::size_t k = 0; k < 4; ++k) block[kVerbaBlockCrcAt + k] = static_cast<unsigned char>(crc >> (8 * k));
        Exercise(fixed);
    }
    return 0;
}
