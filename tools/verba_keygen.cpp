// The key command of the Verba engine: makes a GOST R 34.10-2012 (256-bit) key pair under a
// key name, the private key file in the private folder (readable by its owner only) and the
// public one in the public folder. The key name of a trader's key V/R/NAME/NUMBER is the
// number's first four digits, the six-character name and its last two digits (number as six
// digits): V/R/ABCDEF/1234 gives 0012ABCDEF34.
#include "crypto/VerbaGost.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr,
                     "Использование: %s ПАПКА_ЗАКРЫТЫХ_КЛЮЧЕЙ ПАПКА_ОТКРЫТЫХ_КЛЮЧЕЙ ИМЯ_КЛЮЧА\n"
                     "Создаёт пару ключей ГОСТ Р 34.10-2012 (256 бит) для подписи Верба: ИМЯ_КЛЮЧА.key и "
                     "ИМЯ_КЛЮЧА.pub.\n",
                     argc > 0 ? argv[0] : "verba_keygen");
        return 2;
    }
    std::string error;
    if (!VerbaMakeKeyPair(argv[1], argv[2], argv[3], error)) {
        std::fprintf(stderr, "verba_keygen: ключи не созданы: %s\n", error.c_str());
        return 1;
    }
    std::printf("Ключи «%s» созданы: %s, %s\n", argv[3], VerbaPrivateKeyFile(argv[1], argv[3]).c_str(),
                VerbaPublicKeyFile(argv[2], argv[3]).c_str());
    return 0;
}
