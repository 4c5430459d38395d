// Deciphering hostile values with the password string cipher. The first byte chooses the
// routine and its flags, the second the prefix length N; the rest is the enciphered value.
#include "crypto/CryptHelpers.h"
#include "crypto/mxCompress.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A folder that cannot exist: the cipher's provider then works without a container
    // file, so a run that is stopped leaves nothing behind.
    CryptSetKeyContainerFolder("/dev/null/csp");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const unsigned choice = data[0];
    const int n = data[1] % 40;
    const std::string value(reinterpret_cast<const char*>(data + 2), size - 2);
    const bool textForm = choice & 1;
    switch ((choice >> 1) % 4) {
        case 0: StrDecryptRC4(value, "Secret", textForm); break;
        case 1: StrDecryptRC4Mixed(value, "Secret", textForm); break;
        case 2: StrDecrypt3DES(value, "пароль", n, (choice >> 3) & 1, textForm); break;
        case 3: {
            std::string bytes;
            CryptBase64ToBinary(value, bytes);
            break;
        }
    }
    return 0;
}
