/*
 * Builds enciphered key tables and the key material to fill them. KeyTableImage turns rows into a
 * dataset whose sensitive columns are enciphered one by one, KeyTableFileBytes enciphers that
 * image as a whole, and WriteKeyTable stores the result. The remaining functions make key blobs
 * and container contents through CryptoAPI, which a caller can place in the rows. Failures of the
 * key and container calls are thrown as std::runtime_error with the CryptoAPI error text.
 */
#include "tests/crypto/KeyTableWriter.h"

#include "crypto/CryptoConstants.h"
#include "crypto/ecm/ecmKeyTable.h"
#include "crypto/mxCompress.h"
#include "platform/TextCodec.h"
#include "platform/cryptoapi/CryptoApi.h"
#include "platform/dataset/ClientDataSet.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace {

// An empty value stays empty instead of becoming the ciphertext of nothing, so an absent field is
// still recognisable in the table. The key arrives in code page 1251 and is converted to UTF-8 for
// the cipher.
std::string Field(const std::string& value, const std::string& key) {
    if (value.empty()) return {};
    return StrEncrypt3DES(value, Cp1251ToUtf8(key), 8, false, true);
}

// The encoder breaks its output into lines, hence the stripping. A failed conversion also returns
// empty text, which Field then passes on as an empty column.
std::string Base64(const std::string& bytes) {
    std::string text;
    if (bytes.empty() || !CryptBinaryToString(bytes, CRYPT_STRING_BASE64, text)) return {};
    StripCRLF(text);
    return text;
}

const char* ProviderName(unsigned type) {
    // Any type other than the two named here falls through to the GOST provider.
    return type == PROV_RSA_FULL ? MS_STRONG_PROV : type == PROV_DSS_DH ? MS_ENH_DSS_DH_PROV : INFOTECS_GOST_PROV;
}

// Files written and read whole; the writer serves the benchmarks too, which have no test support.
void WriteFile(const std::string& path, const std::string& bytes) {
    // Binary mode keeps the ciphertext and container bytes free of newline translation.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string, with no error.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Export(HCRYPTKEY key, std::uint32_t type) {
    std::uint32_t size = 0;
    std::string blob;
    // The first call has no buffer and only asks for the size; the second fills the blob with it.
    if (!CryptExportKey(key, nullptr, type, 0, nullptr, size) || !CryptExportKey(key, nullptr, type, 0, &blob, size))
        throw std::runtime_error("KeyTableWriter: export " + CryptErrorText(CryptGetLastError()));
    return blob;
}

}  // namespace

std::string KeyTableImage(const std::vector<KeyTableRow>& rows) {
    TClientDataSet ds;
    TFieldDefs& defs = ds.FieldDefs();
    defs.Add("user", ftString, 100);
    defs.Add("svc", ftInteger);
    defs.Add("csp", ftInteger);
    defs.Add("status", ftString, 1);
    defs.Add("sign_guid", ftString, 40);
    defs.Add("cryp_guid", ftString, 40);
    for (const char* name : {"sign_pu", "cryp_pu", "magic_pu", "sign_con", "sign_pin", "sign_pr", "cryp_con",
                             "cryp_pin", "cryp_pr", "magic_pr"})
        defs.Add(name, ftMemo);
    // The columns must all be defined before the dataset is created, and rows can be appended only
    // afterwards. With no rows the image still carries the column layout.
    ds.CreateDataSet();
    for (const KeyTableRow& r : rows) {
        // Each row has two keys: the public columns depend on the user alone, the private ones on
        // the store password too. A reader without the password can therefore still decipher the
        // public part.
        const std::string pub = EcmPublicFieldKey(r.user), priv = EcmPrivateFieldKey(r.user, r.storePassword);
        ds.Append();
        ds.FieldByName("user").SetAsString(r.user);
        ds.FieldByName("svc").SetAsInteger(r.svc);
        ds.FieldByName("csp").SetAsInteger(r.csp);
        ds.FieldByName("status").SetAsString(r.status);
        ds.FieldByName("sign_guid").SetAsString(r.signGuid);
        ds.FieldByName("cryp_guid").SetAsString(r.crypGuid);
        // Binary blobs pass through Base64 before enciphering, whereas container names and PINs
        // are enciphered as they are.
        ds.FieldByName("sign_pu").SetAsString(Field(Base64(r.signPu), pub));
        ds.FieldByName("cryp_pu").SetAsString(Field(Base64(r.crypPu), pub));
        // The same constant is enciphered in each row, so deciphering it with the right key gives
        // a known value.
        ds.FieldByName("magic_pu").SetAsString(Field(kEcmPublicCheck, pub));
        ds.FieldByName("sign_con").SetAsString(Field(r.signCon, priv));
        ds.FieldByName("sign_pin").SetAsString(Field(r.signPin, priv));
        ds.FieldByName("sign_pr").SetAsString(Field(Base64(r.signPr), priv));
        ds.FieldByName("cryp_con").SetAsString(Field(r.crypCon, priv));
        ds.FieldByName("cryp_pin").SetAsString(Field(r.crypPin, priv));
        ds.FieldByName("cryp_pr").SetAsString(Field(Base64(r.crypPr), priv));
        ds.FieldByName("magic_pr").SetAsString(Field(kEcmPrivateCheck, priv));
        ds.Post();
    }
    std::ostringstream image;
    ds.SaveToStream(image);
    return image.str();
}

std::string KeyTableFileBytes(const std::vector<KeyTableRow>& rows) {
    // This layer lies over the field encryption, so a reader has to remove it before the dataset
    // can be loaded, and then decipher the columns with the row's keys.
    return StrEncrypt3DES(KeyTableImage(rows), Cp1251ToUtf8(EcmFileKey()), 32, false, false);
}

void WriteKeyTable(const std::string& path, const std::vector<KeyTableRow>& rows) {
    WriteFile(path, KeyTableFileBytes(rows));
}

KeyBlobs MakeKeyBlobs(unsigned providerType, unsigned alg, unsigned bits) {
    HCRYPTPROV prov = nullptr;
    HCRYPTKEY key = nullptr;
    if (!CryptAcquireContext(prov, "", ProviderName(providerType), providerType, CRYPT_VERIFYCONTEXT) ||
        !CryptGenKey(prov, alg, bits << 16 | CRYPT_EXPORTABLE, key))
        throw std::runtime_error("KeyTableWriter: key " + CryptErrorText(CryptGetLastError()));
    KeyBlobs blobs{Export(key, PUBLICKEYBLOB), Export(key, PRIVATEKEYBLOB)};
    CryptDestroyKey(key);
    CryptReleaseContext(prov);
    return blobs;
}

// The file name is fixed, so calls running at the same time need separate folders.
std::string MakeGostContainer(const std::string& folder) {
    const std::string file = folder + "/made.CSP";
    HCRYPTPROV prov = nullptr;
    if (!CryptAcquireContext(prov, file, INFOTECS_GOST_PROV, PROV_GOST_INFOTECS, CRYPT_NEWKEYSET))
        throw std::runtime_error("KeyTableWriter: container " + CryptErrorText(CryptGetLastError()));
    // Both pairs go into the same container. Destroying the handle frees only the handle; the
    // generated pair stays in the container.
    for (std::uint32_t spec : {AT_KEYEXCHANGE, AT_SIGNATURE}) {
        HCRYPTKEY key = nullptr;
        if (!CryptGenKey(prov, spec, 0, key))
            throw std::runtime_error("KeyTableWriter: GOST key " + CryptErrorText(CryptGetLastError()));
        CryptDestroyKey(key);
    }
    CryptReleaseContext(prov);
    // The content is read after the context is released, and the file is then removed, so the
    // returned string is the only copy left.
    std::string content = ReadFile(file);
    std::filesystem::remove(file);
    return content;
}

std::string GostContainerPublicKey(const std::string& content, unsigned spec, const std::string& folder) {
    const std::string file = folder + "/read.CSP";
    // The provider opens a container by its path, so the content has to be put back into a file
    // first. The name differs from the one used in MakeGostContainer.
    WriteFile(file, content);
    HCRYPTPROV prov = nullptr;
    HCRYPTKEY key = nullptr;
    // Flags of 0 open the existing key set, where MakeGostContainer asks for a new one.
    if (!CryptAcquireContext(prov, file, INFOTECS_GOST_PROV, PROV_GOST_INFOTECS, 0) ||
        !CryptGetUserKey(prov, spec, key))
        throw std::runtime_error("KeyTableWriter: GOST container " + CryptErrorText(CryptGetLastError()));
    std::string blob = Export(key, PUBLICKEYBLOB);
    CryptDestroyKey(key);
    CryptReleaseContext(prov);
    std::filesystem::remove(file);
    return blob;
}
