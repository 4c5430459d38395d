/*
 * Keeps one signing store per program run and signs texts with its keys. Construction reads the
 * settings, fills in defaults, writes them back, resolves the store's place and opens it; only a
 * complete opening turns the status to '1'. SignString checks that status, picks the PGP or Verba
 * context by the key's kind and signs the text in CP1251. The object's lock covers its public
 * methods, while the global pointer has no lock of its own and belongs to the user-interface
 * thread.
 */
#include "crypto/autorize_tarvo.h"

#include <filesystem>
#include <iterator>
#include <span>
#include <system_error>

#include "crypto/for_autorize_tarvo.h"
#include "foundation/BDEConvert.h"
#include "foundation/ConfigPaths.h"
#include "foundation/DebugLog.h"
#include "foundation/FileNameCase.h"
#include "foundation/SDSIniFiles.h"
#include "foundation/mxFiles.h"
#include "foundation/mxWordProcs.h"
#include "platform/TextCodec.h"
#include "platform/dataset/ClientDataSet.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kSection = main_ini::kCrypto;
// The path defaults keep the settings file's backslash form, because ReadSettings puts them into
// values that the constructor writes back to that file. ResolveFolder does the translation only
// when a path is used.
constexpr char kDefaultPath[] = ".\\CRIPTOXRAN\\";
constexpr char kDefaultName[] = "SecuKeyStore.DB";
constexpr char kDefaultVerbaPrivate[] = "D:\\verba\\private\\";
constexpr char kDefaultVerbaPublic[] = "D:\\verba\\public\\";
constexpr char kProgramStoreFolder[] = "CRIPTOXRAN";
constexpr char kConvertedExt[] = ".CDSP";
constexpr char kOpenError[] = "ошибка при открытии системы хранения криптоключей";

// The storage's information lines go to file and screen without a category.
void Info(const std::string& text) { WriteLog(1, 1, text); }
void Error(const std::string& text) { WriteLog(1, 1, text, "error"); }

// Either slash counts as an ending, so "a/" stays as it is and "a" becomes "a\". An empty path
// would become "\", which is why callers substitute defaults first.
std::string WithTrailingDelimiter(std::string path) {
    if (path.empty() || (path.back() != '\\' && path.back() != '/')) path += '\\';
    return path;
}

// Spaces and tabs alone count as no value. Any other text is returned untrimmed.
std::string ValueOr(const std::string& value, const char* def) {
    return value.find_first_not_of(" \t") == std::string::npos ? std::string(def) : value;
}

// A settings path as a folder of this system: '\' read as '/', relative paths taken from the
// program's folder, with a trailing '/'.
std::string ResolveFolder(const std::string& text) {
    // With the program in "/opt/app", the text ".\CRIPTOXRAN\" becomes "./CRIPTOXRAN/", then
    // "/opt/app/CRIPTOXRAN/". The normalising is purely lexical, so the folder need not exist.
    std::string path = text;
    for (char& c : path)
        if (c == '\\') c = '/';
    fs::path p(path);
    if (p.is_relative()) p = fs::path(ProgramDir()) / p;
    std::string out = p.lexically_normal().string();
    if (out.empty() || out.back() != '/') out += '/';
    return out;
}

// Only a to z change, whatever the locale; bytes of other letters pass through untouched.
std::string UpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The lookup can give null, and building a std::string from null is undefined, hence the fixed
// fallback text for the log.
const char* StatusName(TSecCtxStatus status) {
    const char* name = SecCtxStatusName(status);
    return name ? name : "SCTX_?";
}

// The section's keys in their order in the file; reading and writing both walk them. The first
// kPlaceKeys name where the store lies.
struct TSettingsKey {
    // Pairing the key with a pointer to member lets one table drive both directions: a new setting
    // needs a field and a row here, and no change in the loops.
    const char* key;
    std::string TAutorizeTarvoSettings::*value;
};
constexpr TSettingsKey kKeys[] = {
    {"path_xran", &TAutorizeTarvoSettings::path_xran},
    {"name_xran", &TAutorizeTarvoSettings::name_xran},
    {"xran_criptokey", &TAutorizeTarvoSettings::xran_criptokey},
    {"xran_path_verba_private", &TAutorizeTarvoSettings::xran_path_verba_private},
    {"xran_path_verba_public", &TAutorizeTarvoSettings::xran_path_verba_public},
};
// Ties the order of kKeys to TakeConvertedStore, which saves just these leading rows. Moving
// another key in front of path_xran or name_xran would make it save the wrong values.
constexpr std::size_t kPlaceKeys = 2;

// The first count keys of the table into the file, which is saved.
void WriteKeys(const TAutorizeTarvoSettings& s, std::size_t count) {
    // A failed save is logged and not reported to the caller, so the program goes on with the
    // values in memory.
    TSDS_MemIniFile ini(GetMainIniName());
    for (const TSettingsKey& k : std::span(kKeys).first(count)) ini.WriteString(kSection, k.key, s.*k.value);
    if (!ini.UpdateFile()) Error("Tautorize_tarvo_xran: не записан файл настроек " + ini.FileName);
}

TAutorizeTarvoSettings ReadSettings() {
    TSDS_MemIniFile ini(GetMainIniName());
    TAutorizeTarvoSettings s;
    for (const TSettingsKey& k : kKeys) s.*k.value = ini.ReadString(kSection, k.key, "");
    // ValueOr must run before WithTrailingDelimiter: the other way round an empty path would
    // become "\", no longer count as blank, and the default would never be taken. xran_criptokey
    // has no default and may stay empty.
    s.name_xran = ValueOr(s.name_xran, kDefaultName);
    s.path_xran = WithTrailingDelimiter(ValueOr(s.path_xran, kDefaultPath));
    s.xran_path_verba_private = WithTrailingDelimiter(ValueOr(s.xran_path_verba_private, kDefaultVerbaPrivate));
    s.xran_path_verba_public = WithTrailingDelimiter(ValueOr(s.xran_path_verba_public, kDefaultVerbaPublic));
    return s;
}

std::unique_ptr<Tautorize_tarvo_xran>& Global() {
    static std::unique_ptr<Tautorize_tarvo_xran> instance;  // user-interface thread only
    return instance;
}

}  // namespace

// Only the text from the last dot counts: "store.v2.cdsp" gives ".CDSP" and kind 2, while a name
// without a dot gives kind 0. The default store name ends in ".DB", so it also gives kind 0 and
// leads to the search for a converted store.
int autorize_tarvo_store_kind(std::string_view storeName) {
    const std::size_t dot = storeName.rfind('.');
    if (dot == std::string_view::npos) return kXranKindParadox;
    const std::string ext = UpperAscii(storeName.substr(dot));
    if (ext == ".ADTG" || ext == ".ADOX") return kXranKindADO;
    if (ext == ".CDS" || ext == ".CDSX" || ext == ".CDSX8" || ext == ".CDSP") return kXranKindCDS;
    return kXranKindParadox;
}

void autorize_tarvo_write_settings(const TAutorizeTarvoSettings& settings) { WriteKeys(settings, std::size(kKeys)); }

// The order matters: the kind and the resolved paths come from the settings, and Open uses all of
// them together with password_. A store that can't be opened doesn't throw here; the object exists
// with status '0', so callers must look at status().
Tautorize_tarvo_xran::Tautorize_tarvo_xran(const std::string& password) {
    T_CS_Guard guard(lock_);
    password_ = password;
    settings_ = ReadSettings();
    storeKind_ = autorize_tarvo_store_kind(settings_.name_xran);
    std::error_code ec;
    // This is the fixed default folder, made even when path_xran points elsewhere. The error code
    // is ignored because Open checks for the store file itself.
    fs::create_directories(fs::path(ProgramDir()) / kProgramStoreFolder, ec);
    // Saved before opening, so the file shows the defaults in use even when the store is then not
    // found.
    autorize_tarvo_write_settings(settings_);
    storeFolder_ = ResolveFolder(settings_.path_xran);
    storeFile_ = MatchFileNameCase(storeFolder_ + settings_.name_xran);
    LogStoreName();
    Open();
}

Tautorize_tarvo_xran::~Tautorize_tarvo_xran() {
    T_CS_Guard guard(lock_);
    // The contexts hold the store, the store holds the dataset: released in that order.
    verba_.reset();
    pgp_.reset();
    // keyStore_ is null when Open returned early. Otherwise the store is closed while the dataset
    // it was opened on is still alive.
    if (keyStore_) keyStore_->CloseStore();
    keyStore_.reset();
    dataSet_.reset();
}

void Tautorize_tarvo_xran::LogStoreName() const {
    Info("Система хранения криптоключей: " + fs::path(storeFile_).filename().string() + " <" +
         MakeRelativePath(ProgramDir(), storeFolder_, -1));
}

// Members change only after the converted file is found, so a false return leaves the kind, path
// and name as they were. Success is judged by the file's presence, not by a result of the
// conversion.
bool Tautorize_tarvo_xran::TakeConvertedStore() {
    Info("Tautorize_tarvo_xran: таблицы Paradox не преобразуются, ищем хранилище " + std::string(kConvertedExt));
    // The old tables cannot be read here; the converter moves them into the folder's backup.
    ConvertDBTablesToCDS(storeFolder_, "CACHE", "*.DB", kConvertedExt, true, TDataPacketFormat::dfBinary);
    // "SecuKeyStore.DB" becomes "SecuKeyStore.CDSP"; only the extension is replaced.
    const std::string converted = fs::path(settings_.name_xran).replace_extension(kConvertedExt).string();
    const std::string file = MatchFileNameCase(storeFolder_ + converted);
    if (!fs::is_regular_file(file)) {
        Error(kOpenError);
        Error("не найден файл: " + file);
        return false;
    }
    storeKind_ = kXranKindCDS;
    storeFile_ = file;
    settings_.name_xran = fs::path(file).filename().string();
    std::string relative = MakeRelativePath(ProgramDir(), storeFolder_, -1);
    for (char& c : relative)
        if (c == '/') c = '\\';
    // Saving the new place and name lets the next start see kind 2 and open the file directly. A
    // trailing delimiter missing from the relative path is added again by ReadSettings.
    settings_.path_xran = relative;
    WriteKeys(settings_, kPlaceKeys);
    LogStoreName();
    return true;
}

void Tautorize_tarvo_xran::Open() {
    // A missing Paradox file is no error at this point, because TakeConvertedStore looks for a
    // different name.
    if (storeKind_ != kXranKindParadox && !fs::is_regular_file(storeFile_)) {
        Error(kOpenError);
        Error("не найден файл: " + storeFile_);
        return;
    }
    if (storeKind_ == kXranKindADO) {
        Error(kOpenError);
        Error("хранилище ADO не читается этой программой: " + storeFile_);
        return;
    }
    if (storeKind_ == kXranKindParadox && !TakeConvertedStore()) return;

    dataSet_ = std::make_unique<TClientDataSet>();
    dataSet_->SetFileName(storeFile_);
    keyStore_ = std::make_unique<TSecurityKeyStore>();
    // The context gets a plain pointer to the key store, so keyStore_ has to outlive pgp_.
    pgp_ = std::make_unique<TDigiSignContext>(kPGPSecuPkgA);
    pgp_->SetPassword(password_);
    pgp_->SetKeyStore(keyStore_.get());
    Info("Проинициализирована система хранения криптоключей");

    // On failure the objects made above remain, but status_ stays '0' and SignString refuses to
    // use them.
    const int code = keyStore_->OpenStore(dataSet_.get());
    if (code != kKeyStoreOk) {
        Error(std::string(kOpenError) + " " + std::to_string(code));
        return;
    }
    std::string records;
    RecordsWord(records, dataSet_->RecordCount());
    Info("Открыта система хранения криптоключей: " + records);
    // These lock files are only reported; finding one doesn't stop the opening.
    for (const char* lock : {"PARADOX.LCK", "PDOXUSRS.LCK"})
        if (fs::exists(MatchFileNameCase(storeFolder_ + lock))) Info(std::string("Создан файл ") + lock);
    // The last step on purpose: '1' promises SignString that pgp_ exists and the store is open.
    status_ = '1';
}

// Call only with status '1', since pgp_ is dereferenced without a test. The Verba context is made
// on the first 'V' key from the paths then in settings_, and later path changes don't reach it.
TDigiSignContext& Tautorize_tarvo_xran::ContextFor(const BSecurityKeyId& id) {
    if (id.kind != 'V') return *pgp_;
    if (!verba_) {
        verba_ = std::make_unique<TDigiSignContext>(kVERBASecuPkgA);
        verba_->InitVerba(ResolveFolder(settings_.xran_path_verba_private),
                          ResolveFolder(settings_.xran_path_verba_public));
        Info("Проинициализирована система хранения криптоключей для вербы");
    }
    return *verba_;
}

std::string Tautorize_tarvo_xran::SignString(const std::string& text, const std::string& keyId) {
    T_CS_Guard guard(lock_);
    if (status_ != '1') {
        Error("Tautorize_tarvo_xran.SignString() Система хранения криптоключей не проинициализирована");
        return {};
    }
    const BSecurityKeyId id = ParseSecurityKeyId(keyId);
    std::string out;
    // The signature covers the CP1251 bytes, not the UTF-8 ones, so whoever verifies the text must
    // use the same encoding. The result is turned back to UTF-8 for the caller.
    const TSecCtxStatus status = ContextFor(id).SignBuff(Utf8ToCp1251(text), id, out);
    if (status != SCTX_OK) {
        LogPGPError("Tautorize_tarvo_xran.SignString().Dsign.SignBuff");
        Error(std::string("Tautorize_tarvo_xran.SignString() ") + StatusName(status) + " " + keyId);
        return {};
    }
    return Cp1251ToUtf8(out);
}

char Tautorize_tarvo_xran::status() const {
    T_CS_Guard guard(lock_);
    return status_;
}

std::string Tautorize_tarvo_xran::Password() const {
    T_CS_Guard guard(lock_);
    return password_;
}

int Tautorize_tarvo_xran::StoreKind() const {
    T_CS_Guard guard(lock_);
    return storeKind_;
}

// Like the other value getters it returns a copy, so the caller holds nothing that needs the lock
// afterwards.
std::string Tautorize_tarvo_xran::StoreFile() const {
    T_CS_Guard guard(lock_);
    return storeFile_;
}

TAutorizeTarvoSettings Tautorize_tarvo_xran::Settings() const {
    T_CS_Guard guard(lock_);
    return settings_;
}

// The open store, its resolved path and any contexts already made stay as they are.
void Tautorize_tarvo_xran::SaveSettings(const TAutorizeTarvoSettings& settings) {
    T_CS_Guard guard(lock_);
    settings_ = settings;
    autorize_tarvo_write_settings(settings_);
}

// The lock covers only reading the pointer. The context itself stays owned here and lives until
// the object is destroyed.
const TDigiSignContext* Tautorize_tarvo_xran::VerbaContext() const {
    T_CS_Guard guard(lock_);
    return verba_.get();
}

// When an instance exists the call does nothing, and the new password is ignored; free the old one
// first to change it.
void autorize_tarvo_create(const std::string& password) {
    if (!Global()) Global() = std::make_unique<Tautorize_tarvo_xran>(password);
}

void autorize_tarvo_free() {
    autorize_tarvo_close_window();
    // Moving the pointer out empties the global first, so autorize_tarvo() already gives null
    // while the destructor runs.
    std::unique_ptr<Tautorize_tarvo_xran> taken = std::move(Global());
    taken.reset();
}

// The caller doesn't own the result and must not keep it past autorize_tarvo_free.
Tautorize_tarvo_xran* autorize_tarvo() { return Global().get(); }
