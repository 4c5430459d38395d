// Feeds arbitrary bytes to the key-table reader as the plain dataset image of a key-table
// file: the input is enciphered under the file key first, so that the reader gets past the
// file's cipher to the dataset, the filter and the enciphered columns of the records.

#include "crypto/ecm/ecmKeyTable.h"
#include "crypto/mxCompress.h"
#include "platform/cryptoapi/CryptoApi.h"
#include "platform/TextCodec.h"
#include "platform/dataset/ClientDataSet.h"
#include "tests/fuzz/FuzzScratch.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

const std::string& TablePath() {
    static const std::string path = FuzzScratchFile("keys.tbl");
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The provider's key containers stay inside the scratch folder, which goes at the end.
    CryptSetKeyContainerFolder((FuzzScratchFolder() / "csp").string());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string fileKey = Cp1251ToUtf8(EcmFileKey());
    const std::string plain(reinterpret_cast<const char*>(data), size);
    FuzzStore(TablePath(), StrEncrypt3DES(plain, fileKey, 32, false, false));
    TEcmSecureContext ctx;
    ctx.User = "user";
    ctx.Svc = 1;
    ctx.Csp = 1;
    ctx.StoreKind = 1;
    ctx.StoreFile = TablePath();
    ctx.StorePassword = "secret";
    TecmCSPTable record;
    ReadKeyRecordFromStore(ctx, record, true, true);
    std::string name;
    std::uint32_t type = 0;
    FindProvider(ctx, name, type);
    // Any row of the image, whatever its user.
    TClientDataSet ds;
    if (LoadKeyTable(ds, TablePath())) ReadKeyRecord(ds, record, "secret", true, true);
    return 0;
}
