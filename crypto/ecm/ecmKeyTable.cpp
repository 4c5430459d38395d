/*
 * Reads the enciphered key table and picks a user's provider and keys from it. There are two
 * layers: LoadKeyTable deciphers the whole file with one fixed key, and ReadKeyRecord deciphers
 * single columns with keys derived from the user's name, the private ones also from the store
 * password. FindProvider and ReadKeyRecordFromStore each load the table anew and narrow it with
 * the same filter, so they keep no state between calls. Failures, exceptions included, come back
 * as false.
 */
#include "crypto/ecm/ecmKeyTable.h"

#include "crypto/CryptHelpers.h"
#include "crypto/CryptoConstants.h"
#include "crypto/ecm/ecmProviders.h"
#include "crypto/mxCompress.h"
#include "foundation/mxStrings.h"
#include "platform/TextCodec.h"
#include "platform/dataset/ClientDataSet.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// These are the prefix arguments for StrDecrypt3DES: the first for the table file, the second for
// a single column. They belong to the stored format, so changing one makes existing tables
// unreadable.
constexpr int kFilePrefix = 32;
constexpr int kFieldPrefix = 8;

void Wipe(std::string& s) {
    // OPENSSL_cleanse is used because an ordinary fill before clear() may be optimised away. It
    // has to come first: after clear() the size is zero and nothing would be overwritten.
    if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
    s.clear();
}

// The key of a password as the password string cipher makes it.
std::string KeyOf(const std::string& text, const std::string& password) {
    return StrEncrypt3DES(text, password, 0, false, false);
}

std::string DecipherField(const std::string& value, const std::string& key) {
    // An empty column means no value and gives empty text, without going through the cipher.
    // ReadKeyRecord relies on this for the columns it was told not to read.
    if (value.empty()) return {};
    return StrDecrypt3DES(value, Cp1251ToUtf8(key), kFieldPrefix, false, true);
}

std::string Base64Bytes(const std::string& text) {
    std::string bytes;
    CryptBase64ToBinary(text, bytes);
    return bytes;
}

std::string Column(TClientDataSet& ds, const char* name) { return ds.FieldByName(name).AsString(); }

std::int32_t IntColumn(TClientDataSet& ds, const char* name, std::int32_t def) {
    TField& f = ds.FieldByName(name);
    // Null and blank both give def, so AsInteger isn't asked to convert an empty text.
    return f.IsNull() || TrimEx(f.AsString()).empty() ? def : f.AsInteger();
}

}  // namespace

// Only the container, PIN and private key are wiped; the Guid and the public key aren't secret.
TecmCSPTableObject::~TecmCSPTableObject() {
    Wipe(Con);
    Wipe(Pin);
    Wipe(Pr);
}

std::string EcmFileKey() { return KeyOf(kEcmFileKeyText, kEcmFileKeyPassword); }

// The user's name is part of the password, so a column copied into another user's row fails to
// decipher there.
std::string EcmPublicFieldKey(const std::string& user) { return KeyOf(kEcmKeyText, kEcmPublicKeyPrefix + user); }

std::string EcmPrivateFieldKey(const std::string& user, const std::string& storePassword) {
    // Depends on the store password as well as the user, so the public fields can be read without
    // that password and the private ones can't. The joined text contains the password and is wiped
    // once the key is made.
    std::string password = kEcmPrivateKeyPrefix + user + storePassword;
    std::string key = KeyOf(kEcmKeyText, password);
    Wipe(password);
    return key;
}

std::string KeyTableFilter(const TEcmSecureContext& context) {
    std::string user;
    for (char c : context.User) {
        user += c;
        // A quote inside a filter literal is written twice. User "O'Neil" with service 2 and
        // provider 5 gives user='O''Neil' AND svc=2 AND csp=5.
        if (c == '\'') user += c;
    }
    return "user='" + user + "' AND svc=" + std::to_string(context.Svc) + " AND csp=" + std::to_string(context.Csp);
}

// False covers a file that can't be opened, one that deciphers to nothing, and an image the
// dataset rejects with an exception.
bool LoadKeyTable(TClientDataSet& dataSet, const std::string& path) {
    std::string file, plain;
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        const std::string key = EcmFileKey();
        plain = StrDecrypt3DES(file, Cp1251ToUtf8(key), kFilePrefix, false, false);
        if (plain.empty()) return false;
        std::istringstream image(plain);
        dataSet.LoadFromStream(image);
        Wipe(plain);
        return true;
    } catch (const std::exception&) {
        Wipe(plain);
        return false;
    }
}

bool ReadKeyRecord(TClientDataSet& dataSet, TecmCSPTable& record, const std::string& storePassword, bool readPublic,
                   bool readPrivate) {
    // Reset first, so a false return doesn't leave the previous user's keys in the caller's
    // record.
    record = TecmCSPTable();
    try {
        if (!dataSet.Active() || dataSet.IsEmpty()) return false;
        const std::string user = TrimEx(Column(dataSet, "user"));
        const std::string status = Column(dataSet, "status");
        std::string pub[3], priv[7];
        const char* pubNames[3] = {"sign_pu", "cryp_pu", "magic_pu"};
        const char* privNames[7] = {"sign_con", "sign_pin", "sign_pr", "cryp_con", "cryp_pin", "cryp_pr", "magic_pr"};
        if (readPublic)
            for (int i = 0; i < 3; ++i) pub[i] = Column(dataSet, pubNames[i]);
        if (readPrivate)
            for (int i = 0; i < 7; ++i) priv[i] = Column(dataSet, privNames[i]);

        const std::string publicKey = EcmPublicFieldKey(user);
        std::string privateKey = EcmPrivateFieldKey(user, storePassword);
        // The two magic columns tell whether the derived keys fit, before anything is copied. A
        // wrong store password shows up here as a mismatch, but only when the private part is
        // asked for.
        bool ok = (!readPublic || DecipherField(pub[2], publicKey) == kEcmPublicCheck) &&
                  (!readPrivate || DecipherField(priv[6], privateKey) == kEcmPrivateCheck);
        if (ok) {
            record.User = user;
            // -1 and -3 mark a missing service and provider number.
            record.Svc = IntColumn(dataSet, "svc", -1);
            record.Csp = IntColumn(dataSet, "csp", -3);
            record.Status = status.empty() ? '?' : status[0];
            record.Sign.Guid = TrimEx(Column(dataSet, "sign_guid"));
            record.Cryp.Guid = TrimEx(Column(dataSet, "cryp_guid"));
            record.Sign.Pu = Base64Bytes(DecipherField(pub[0], publicKey));
            record.Cryp.Pu = Base64Bytes(DecipherField(pub[1], publicKey));
            record.Sign.Con = DecipherField(priv[0], privateKey);
            record.Sign.Pin = DecipherField(priv[1], privateKey);
            // The deciphered column is the private key in Base64, a second form of the same
            // secret, so it gets a named variable that can be wiped after decoding.
            std::string signPr = DecipherField(priv[2], privateKey);
            record.Sign.Pr = Base64Bytes(signPr);
            record.Cryp.Con = DecipherField(priv[3], privateKey);
            record.Cryp.Pin = DecipherField(priv[4], privateKey);
            std::string crypPr = DecipherField(priv[5], privateKey);
            record.Cryp.Pr = Base64Bytes(crypPr);
            Wipe(signPr);
            Wipe(crypPr);
        }
        Wipe(privateKey);
        for (std::string& s : priv) Wipe(s);
        return ok;
    } catch (const std::exception&) {
        record = TecmCSPTable();
        return false;
    }
}

// Mind the order of the flags: here readPrivate comes before readPublic, while ReadKeyRecord takes
// them the other way round. Both are bool, so the compiler won't notice a swap.
bool ReadKeyRecordFromStore(const TEcmSecureContext& context, TecmCSPTable& record, bool readPrivate, bool readPublic) {
    if (context.StoreKind != 1) return false;
    try {
        TClientDataSet ds;
        if (!LoadKeyTable(ds, context.StoreFile)) return false;
        ds.SetFilter(KeyTableFilter(context));
        ds.SetFiltered(true);
        // If several rows match, the first one is used; if none does, ReadKeyRecord finds the
        // dataset empty and returns false.
        ds.First();
        return ReadKeyRecord(ds, record, context.StorePassword, readPublic, readPrivate);
    } catch (const std::exception&) {
        return false;
    }
}

bool FindProvider(const TEcmSecureContext& context, std::string& providerName, std::uint32_t& providerType) {
    providerType = 0;
    try {
        // Negative numbers need no table and go straight to the lookup by number.
        if (context.Csp < 0) return FindProviderById(context.Csp, providerName, providerType);
        if (context.Csp > 0 && context.StoreKind == 1) {
            TClientDataSet ds;
            if (!LoadKeyTable(ds, context.StoreFile)) return false;
            ds.SetFilter(KeyTableFilter(context));
            ds.SetFiltered(true);
            // A positive number counts only when the user has a row for that service and provider,
            // even if the provider itself is known. Zero, or a store of another kind, falls
            // through to false.
            return !ds.IsEmpty() && FindProviderById(context.Csp, providerName, providerType);
        }
    } catch (const std::exception&) {}
    return false;
}
