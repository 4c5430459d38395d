#pragma once
// The key store: the user's signing keys, one record per key identifier, in a dataset that
// the signing-key storage loads and hands over. Keys are added, changed, removed, fetched
// and enumerated here; the signature context fetches them through TSecurityKeyLookup.
//
// The store keeps what it is given: a private key's passphrase arrives already enciphered
// with the user's signing password (the signature context enciphers and deciphers it).
//
// Dataset columns: Kind, KType, Group, Nid (integer), PrivKeyPsw, GServiceList, Purpose,
// Notes, Date (float or date-time), KeyData (blob or text). A dataset that names its file
// (SetFileName) is loaded from it when the store opens it, and every change the store makes
// is written back to that file at once (in the engine's binary form), so that a key once
// added survives the program. When that write fails the operation answers kKeyStoreFailed
// and the change stays in memory, to reach the file with the next change written.
//
// Nothing here raises: operations answer the kKeyStore* codes below and log what failed.

#include "crypto/BSecureDigiSign.h"
#include "crypto/BSecurityKeyId.h"
#include "platform/DateTime.h"

#include <functional>
#include <mutex>
#include <string>

class TClientDataSet;

inline constexpr int kKeyStoreOk = 0;
// No dataset attached; for OpenStore, one is attached already (or none was given).
inline constexpr int kKeyStoreNoDataSet = 1;
inline constexpr int kKeyStoreEnumFailed = 3;
// The dataset did not open (a damaged file, a missing column) or did not close.
inline constexpr int kKeyStoreOpenFailed = 10;
inline constexpr int kKeyStoreBadKeyId = 11;
// Required data missing, or no record for the identifier.
inline constexpr int kKeyStoreNoData = 12;
inline constexpr int kKeyStoreBadOperation = 13;
// The dataset refused the operation (also: adding a key that is already stored, or key data
// that the KeyData column cannot hold whole).
inline constexpr int kKeyStoreFailed = 20;

// The enumeration callback's answer that stops the enumeration.
inline constexpr int kKeyStoreEnumStop = 1;

// What the store keeps of one key besides its identifier.
struct TSecurityKeyRecord {
    std::string passphrase;   // PrivKeyPsw: enciphered with the signing password; empty for a public key
    std::string serviceList;  // GServiceList: the services the key may be used for
    std::string purpose;
    std::string notes;
    std::string keyData;  // the exported key
    TDateTime date = 0;   // time of the last addition or change; set by the store
};

// Makes the dataset (closed, without field definitions) a new, empty store: the columns
// above, PrivKeyPsw a memo, Date a date-time, KeyData a blob. It is left open, so that
// OpenStore takes it as it is; a file name set on it receives the store with the first key
// added.
void CreateKeyStoreDataSet(TClientDataSet& dataSet);

// Called for each enumerated key; kKeyStoreEnumStop ends the enumeration.
using TSecurityKeyEnumCallback = std::function<int(const BSecurityKeyId& id, const TSecurityKeyRecord& key)>;

class TSecurityKeyStore : public TSecurityKeyLookup {
public:
    TSecurityKeyStore() = default;
    // Detaches the dataset; it is not closed (it belongs to whoever attached it).
    ~TSecurityKeyStore() override;
    TSecurityKeyStore(const TSecurityKeyStore&) = delete;
    TSecurityKeyStore& operator=(const TSecurityKeyStore&) = delete;

    // Attaches the dataset (not owned; it must outlive its attachment) and opens it when it
    // is closed. A dataset that does not open or lacks a column is refused and left as it
    // was found.
    int OpenStore(TClientDataSet* dataSet);
    // Closes and detaches the dataset.
    int CloseStore();

    // Operations 'A', 'M', 'D' and 'G' of KeyOperation; kKeyStoreNoDataSet without a dataset.
    // AddKey needs key data, and for a private key a passphrase. ModifyKey replaces the
    // passphrase, service list, purpose and notes, and the key data when key.keyData is not
    // empty.
    int AddKey(const BSecurityKeyId& id, const TSecurityKeyRecord& key);
    int ModifyKey(const BSecurityKeyId& id, const TSecurityKeyRecord& key);
    int RemoveKey(const BSecurityKeyId& id);
    int GetKey(const BSecurityKeyId& id, TSecurityKeyRecord& key);
    // The look-up of the signature context: GetKey's passphrase and key data.
    int GetKey(const BSecurityKeyId& id, std::string& passphrase, std::string& keyData) override;

    void SetEnumCallback(TSecurityKeyEnumCallback callback);
    // Calls the callback for every stored key that matches the pattern's set parts (kind,
    // type, name, number; a zero or empty part matches anything), in the dataset's order.
    // Values are compared as they are, so no name can widen the match. The attached
    // dataset's position and filter are left untouched. The callback runs under the store's
    // lock; it may call the store's operations (which then see the store as it changes).
    int EnumKeys(const BSecurityKeyId& pattern);

    // op: 'A' add, 'M' modify, 'D' delete, 'G' get. key is read by 'A' and 'M' (its
    // passphrase is cleared for a public key) and filled by 'G'.
    int KeyOperation(char op, const BSecurityKeyId& id, TSecurityKeyRecord& key);

private:
    bool LocateKey(const BSecurityKeyId& id);
    void WriteRecord(const BSecurityKeyId& id, const TSecurityKeyRecord& key, bool withKeyData);
    void SaveToItsFile();
    // Writes the record being appended or edited, posts it and saves the store.
    int PostRecord(const BSecurityKeyId& id, const TSecurityKeyRecord& key, bool withKeyData);

    // Guards the attached dataset, which the engine leaves unguarded: key operations may come
    // from several threads. Recursive because an enumeration callback may call the store
    // again on its own thread.
    mutable std::recursive_mutex lock_;
    TClientDataSet* dataSet_ = nullptr;
    TSecurityKeyEnumCallback enumCallback_;
};
