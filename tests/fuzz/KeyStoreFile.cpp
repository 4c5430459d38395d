// Feeds arbitrary bytes to the key store as its store file. Binary inputs are tried twice:
// as they are, and with their checksum made right, so that the fuzzer reaches the store's
// own reading of whatever columns and values the file holds. A store that opens is
// enumerated, every key is fetched, changed and removed, and a key is added.

#include "crypto/BSecureKeyStore.h"
#include "platform/dataset/ClientDataSet.h"
#include "tests/fuzz/FuzzLog.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

void Exercise(const std::string& bytes) {
    TClientDataSet ds;
    try {
        std::stringstream in(bytes);
        ds.LoadFromStream(in);
    } catch (const std::runtime_error&) {
        return;  // refused by the engine: the expected answer to most inputs
    }
    TSecurityKeyStore store;
    if (store.OpenStore(&ds) != kKeyStoreOk) return;
    std::vector<BSecurityKeyId> ids;
    store.SetEnumCallback([&](const BSecurityKeyId& id, const TSecurityKeyRecord&) {
        ids.push_back(id);
        return 0;
    });
    store.EnumKeys({});
    for (const BSecurityKeyId& id : ids) {
        TSecurityKeyRecord key;
        if (store.GetKey(id, key) == kKeyStoreOk) {
            key.keyData += "x";
            store.ModifyKey(id, key);
        }
        store.RemoveKey(id);
    }
    TSecurityKeyRecord key;
    key.passphrase = "p";
    key.keyData = "k";
    store.AddKey({'P', 'R', "F", 1}, key);
    store.CloseStore();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzQuietLog();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Exercise(bytes);
    if (size > 12 && std::memcmp(data, "TCDS\r\n\x1A\n", 8) == 0) {
        std::string fixed = bytes;
        const auto crc = static_cast<std::uint32_t>(crc32_z(0, data, size - 4));
        for (int k = 0; k < 4; ++k) fixed[size - 4 + k] = static_cast<char>((crc >> (8 * k)) & 0xFF);
        Exercise(fixed);
    }
    return 0;
}
