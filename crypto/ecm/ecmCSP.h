#pragma once
// The provider contexts of the secure socket protocol: finding a user's provider and key,
// putting the provider's key container in place, the two context classes, packet
// encipherment, and the process-wide counters and lists of the protocol.

#include "crypto/acCryptClasses.h"
#include "crypto/ecm/ecmKeyTable.h"
#include "foundation/acSyncObjs.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class T_TransportDataPacket;

class TecmSignCSP : public TCSPSignContext {
public:
    void InitDefaults() override;
    void BindToUser(const TEcmSecureContext& context, const TecmCSPTable& record);
    // The key record the context was made from.
    TecmCSPTable Record;
};

class TecmCrypCSP : public TCSPCrypContext {
public:
    void InitDefaults() override;
    void BindToUser(const TEcmSecureContext& context, const TecmCSPTable& record);
    TecmCSPTable Record;
};

// What LocateProvider finds for one side.
struct TEcmProviderLocation {
    std::string ProviderName;
    std::uint32_t ProviderType = 0;
    std::uint32_t KeySpec = 0;
    std::string Container;
    std::string Pin;
    bool KeyFromData = false;
    TecmCSPTable Record;
    std::string ErrorText;
};

// The provider and key of one side (signing or encryption). An Infotecs provider gets
// its container file (program folder + "CSP/" + user-guid.CSP) written from the record
// unless it exists; Crypto-Pro and Validata containers would be registry keys, which do
// not exist here, so their contexts find no provider.
bool LocateProvider(bool signingSide, bool publicOnly, const TEcmSecureContext& context, TEcmProviderLocation& out);
// The side's context bound to the user; none with errorText when it cannot be made.
std::unique_ptr<TecmSignCSP> CreateSignCSP(bool publicOnly, const TEcmSecureContext& context, std::string& errorText);
std::unique_ptr<TecmCrypCSP> CreateCrypCSP(bool publicOnly, const TEcmSecureContext& context, std::string& errorText);

// Deletes every container file written by LocateProvider and empties the lists; at the
// end of the process, and by tests.
void ReleaseMaterialisedKeys();
// The lists of what LocateProvider wrote (sorted): container files, and the registry keys
// of Crypto-Pro and Validata (never written here).
std::vector<std::string> EcmWrittenContainerFiles();
std::vector<std::string> EcmWrittenCryptoProKeys();
std::vector<std::string> EcmWrittenValidataKeys();

// The provider-set id counter and the multi-part message id counter: 1, 2, 3, ...
T_InterlockedInteger& EcmProviderSetIds();
T_InterlockedInteger& EcmMessageIds();

// The packet's image into the stream, enciphered with the context's session key.
bool EncryptDataPacket(const T_TransportDataPacket& packet, std::string* stream, TCSPCrypContext& context);
// Deciphers and loads; a load failure's text goes to the context when it has none.
bool DecryptDataPacket(T_TransportDataPacket& packet, const void* bytes, std::int32_t count, std::int32_t expectedCount,
                       TCSPCrypContext& context);
