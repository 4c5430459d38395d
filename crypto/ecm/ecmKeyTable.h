#pragma once
// The key table of the secure socket protocol: one enciphered file with a key record per
// user, service and provider, and how a user's record and provider are found in it.
//
// The file is enciphered whole with StrEncrypt3DES (32 random bytes in front, IV flag off,
// raw bytes) under the file key; its plain text is a client-dataset image with the columns
// user, svc, csp, status, sign_guid, cryp_guid (plain), sign_pu, cryp_pu, magic_pu (under
// the public field key) and sign_con, sign_pin, sign_pr, cryp_con, cryp_pin, cryp_pr,
// magic_pr (under the private field key); those are enciphered with the same cipher (8
// random bytes in front, Base64 text), and the _pu and _pr columns hold Base64 texts of
// key blobs. The keys are made at run time from the constants of CryptoConstants.h.

#include <cstdint>
#include <string>

class TClientDataSet;

// What the caller says about one side's provider.
struct TEcmSecureContext {
    std::string User;
    std::int32_t Svc = 0;
    // Provider id; 0: this side is not used.
    std::int32_t Csp = 0;
    // 1: the user's keys are in the key-table file StoreFile.
    std::int32_t StoreKind = 0;
    std::string StoreFile;
    // The user's password for the private half of the key records.
    std::string StorePassword;
};

// One side of a key record. Con, Pin and Pr are secrets: wiped when the record goes.
struct TecmCSPTableObject {
    TecmCSPTableObject() = default;
    TecmCSPTableObject(const TecmCSPTableObject&) = default;
    TecmCSPTableObject& operator=(const TecmCSPTableObject&) = default;
    ~TecmCSPTableObject();

    std::string Guid;  // key identifier
    std::string Con;   // the provider's key-container data
    std::string Pin;   // the container's PIN
    std::string Pu;    // public key blob
    std::string Pr;    // private key blob
};

struct TecmCSPTable {
    std::string User;
    std::int32_t Svc = -1;
    std::int32_t Csp = -3;
    char Status = '?';
    TecmCSPTableObject Sign;
    TecmCSPTableObject Cryp;
};

// The keys as raw bytes. A key is given to the password string cipher, which reads
// passwords as UTF-8 text, through Cp1251ToUtf8 (it gives the same bytes back).
std::string EcmFileKey();
std::string EcmPublicFieldKey(const std::string& user);
std::string EcmPrivateFieldKey(const std::string& user, const std::string& storePassword);

// "user='%s' AND svc=%d AND csp=%d", quotes in the user name doubled.
std::string KeyTableFilter(const TEcmSecureContext& context);
// The file deciphered and loaded into the dataset; false on any failure.
bool LoadKeyTable(TClientDataSet& dataSet, const std::string& path);
// The current row of the (filtered) dataset; false without a row or when a check value
// does not decipher to its constant (a wrong store password).
bool ReadKeyRecord(TClientDataSet& dataSet, TecmCSPTable& record, const std::string& storePassword, bool readPublic,
                   bool readPrivate);
// For StoreKind 1: the context's row of its key-table file.
bool ReadKeyRecordFromStore(const TEcmSecureContext& context, TecmCSPTable& record, bool readPrivate, bool readPublic);
// The provider of the context: by id for a negative Csp, by id and key-table row for a
// positive one with StoreKind 1; nothing otherwise.
bool FindProvider(const TEcmSecureContext& context, std::string& providerName, std::uint32_t& providerType);
