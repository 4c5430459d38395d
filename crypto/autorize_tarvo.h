#pragma once
// The signing-key storage of the client: where the key store lies (section "CRYPTO" of the main
// settings file), the store opened as a dataset, and the signing of texts with the user's keys.
// One global instance per program run, made at the start of work with the signing password that
// the user typed at logon.
//
// Settings keep their texts as written (".\CRIPTOXRAN\"); a path is turned into one of this
// system ('\' to '/', relative to the program's folder) only when it is resolved, and the
// working directory, which every thread shares, is never changed for that.
//
// Store kinds: a client-dataset file is opened; a file of the ADO kind cannot be read here and
// leaves the storage unopened; old Paradox tables cannot be read here: they are moved into the
// folder's backup "CACHE" (foundation/BDEConvert.h) and the store is looked for under the
// converted name (".CDSP").

#include <memory>
#include <string>
#include <string_view>

#include "crypto/BSecureDigiSign.h"
#include "crypto/BSecureKeyStore.h"
#include "foundation/TracedCriticalSection.h"

class TClientDataSet;

// The store kind by its name's extension, case ignored: ".ADTG"/".ADOX" 1 (ADO dataset file),
// ".CDS"/".CDSX"/".CDSX8"/".CDSP" 2 (client-dataset file), anything else 0 (Paradox table).
inline constexpr int kXranKindParadox = 0;
inline constexpr int kXranKindADO = 1;
inline constexpr int kXranKindCDS = 2;
int autorize_tarvo_store_kind(std::string_view storeName);

// The five settings of section "CRYPTO", as the settings file and the settings window hold them.
struct TAutorizeTarvoSettings {
    std::string path_xran;                // default ".\CRIPTOXRAN\"
    std::string name_xran;                // default "SecuKeyStore.DB"
    std::string xran_criptokey;           // kept for the settings window only
    std::string xran_path_verba_private;  // default "D:\verba\private\"
    std::string xran_path_verba_public;   // default "D:\verba\public\"
};

// Writes the five values into section "CRYPTO" of the main settings file and saves it.
void autorize_tarvo_write_settings(const TAutorizeTarvoSettings& settings);

class Tautorize_tarvo_xran {
public:
    // Reads and writes back the settings, opens the store and makes the PGP signature context;
    // the status is '1' when the store was found and opened, '0' otherwise (the reason logged).
    explicit Tautorize_tarvo_xran(const std::string& password);
    ~Tautorize_tarvo_xran();
    Tautorize_tarvo_xran(const Tautorize_tarvo_xran&) = delete;
    Tautorize_tarvo_xran& operator=(const Tautorize_tarvo_xran&) = delete;

    // The text signed with the key that keyId names ("P/R/KTarvo/1"): the identifier prefix and
    // the clear-signed text for a PGP key, the text and its signature for a Verba key ('V').
    // Empty on any failure, which is logged. Takes the object's lock.
    std::string SignString(const std::string& text, const std::string& keyId);

    // '1' when signing is possible, '0' otherwise.
    char status() const;
    // The password the store was opened with.
    std::string Password() const;
    int StoreKind() const;
    // The store file as resolved (this system's path).
    std::string StoreFile() const;
    TAutorizeTarvoSettings Settings() const;
    // Takes the values for the next construction and writes them to the settings file.
    void SaveSettings(const TAutorizeTarvoSettings& settings);
    // The Verba context, made on the first signing with a 'V' key; none before.
    const TDigiSignContext* VerbaContext() const;

private:
    void Open() REQUIRES(lock_);
    // Kind 0: the converted store's name, the settings naming it; false when it is missing.
    bool TakeConvertedStore() REQUIRES(lock_);
    TDigiSignContext& ContextFor(const BSecurityKeyId& id) REQUIRES(lock_);
    void LogStoreName() const REQUIRES(lock_);

    // Signing, the settings window and the status readers may come from different windows'
    // handlers; every field below is read and changed under it.
    mutable T_CRITICAL_SECTION lock_;
    char status_ GUARDED_BY(lock_) = '0';
    std::string password_ GUARDED_BY(lock_);
    TAutorizeTarvoSettings settings_ GUARDED_BY(lock_);
    std::string storeFolder_ GUARDED_BY(lock_);  // resolved, with a trailing '/'
    std::string storeFile_ GUARDED_BY(lock_);    // resolved
    int storeKind_ GUARDED_BY(lock_) = kXranKindParadox;
    std::unique_ptr<TClientDataSet> dataSet_ GUARDED_BY(lock_);
    std::unique_ptr<TSecurityKeyStore> keyStore_ GUARDED_BY(lock_);
    std::unique_ptr<TDigiSignContext> pgp_ GUARDED_BY(lock_);
    std::unique_ptr<TDigiSignContext> verba_ GUARDED_BY(lock_);
};

// The global instance: made when none exists, shown in its settings window, taken out and freed.
void autorize_tarvo_create(const std::string& password);
void autorize_tarvo_show();
void autorize_tarvo_free();
// The global instance; none before autorize_tarvo_create and after autorize_tarvo_free.
Tautorize_tarvo_xran* autorize_tarvo();
