/*
 * Holds the workstation's preferences in one program-wide record with three texts beside it, and
 * moves them to and from the main settings file. A single table names every key and the place of
 * its value; loading and saving both walk it, so a new preference needs a field and one table row.
 * Loading leaves most missing keys at the value already in memory, which is why
 * InitTorgClientParams sets the defaults and the file name first, then loads, then saves. Some
 * values are corrected on load, the account prefix's length only on save.
 */
#include "session/client/TTorgClientParams.h"

#include "foundation/ConfigPaths.h"
#include "foundation/CurrencyText.h"
#include "foundation/SDSIniFiles.h"
#include "foundation/mxNumberText.h"
#include "platform/TextCodec.h"
#include "session/client/TTorgSessionValues.h"
#include "session/logon/ClientLogon.h"

#include <type_traits>
#include <variant>

TTorgClientParams TorgClientParams;
std::string FormDefCaption;
std::string MainURL;
std::string TerminalURL;
// Not a key of the table, so it is neither loaded nor saved; InitTorgClientParams sets it back to
// 0.
std::int32_t MinCashWritePeriod = 0;

namespace {

using namespace main_ini;

constexpr const char* kDefaultUEValut = "USD.|Доллар США";
constexpr const char* kDefaultSchetPrefix = "KVR/001/";
// Matches the default prefix, whose "KVR/001/" is eight characters long.
constexpr std::size_t kSchetPrefixChars = 8;
constexpr const char* kDefaultMainURL = "https://www.example.org/";
constexpr const char* kDefaultTerminalURL = "https://www.example.org/terminal/";

// The conventional unit must name a code before its "|", or the money texts find no rate.
void FixUEValut(TTorgClientParams& p) {
    // Catches an empty text as well as one without the bar.
    if (p.moneyuevalut.find('|') == std::string::npos) p.moneyuevalut = kDefaultUEValut;
}

}  // namespace

// The first positive value wins: the session's, then the preference, then 1000. With a session
// value of 0 and a preference of 500 the answer is 500.
double TTorgClientParams::denom_cen_get() const {
    const double session = TorgSessionValues().cen;
    if (session > 0) return session;
    if (defdenomcen > 0) return defdenomcen;
    return 1000.0;
}

void InitTorgClientParams() {
    ResetTorgClientParams();
    LoadTorgClientParams();
    // Saving at once lists every key in the file along with the corrected values. It also writes
    // "clearcacheconfirm", so once the file is updated later loads no longer force
    // clearcacheonstart. The answer of the save is not looked at here.
    SaveTorgClientParams();
    MinCashWritePeriod = 0;
}

void ResetTorgClientParams() {
    TorgClientParams.iniFileName = GetMainIniName();
    DefaultTorgClientParams();
}

void DefaultTorgClientParams() {
    // The file name lives in the record that is about to be replaced, so it is set aside and put
    // back; load and save both open the file by it.
    std::string file = std::move(TorgClientParams.iniFileName);
    TorgClientParams = TTorgClientParams{};
    TorgClientParams.iniFileName = std::move(file);
    TorgClientParams.prevusedtorgsystem = TorgClientParams.usedtorgsystem;
    // These texts lie outside the record, so the assignment above does not reset them.
    FormDefCaption.clear();
    MainURL = kDefaultMainURL;
    TerminalURL = kDefaultTerminalURL;
}

namespace {

// One key of the preferences file and where its value lives: a field of the record (a money
// field as its text) or a program-wide text beside it.
struct TParamKey {
    const char* section;
    const char* key;
    // The type of the place selects the format in the file, and ReadKey and WriteKey must treat it
    // alike. A 64-bit field is taken as money, so a plain 64-bit number cannot be added without a
    // branch of its own. The string pointer serves the texts outside the record.
    std::variant<bool TTorgClientParams::*, std::int32_t TTorgClientParams::*, std::uint8_t TTorgClientParams::*,
                 std::int64_t TTorgClientParams::*, double TTorgClientParams::*, std::string TTorgClientParams::*,
                 std::string*>
        value;
};

using P = TTorgClientParams;

// Every key, in the order a new file lists them; load and save both walk it.
const TParamKey kParamKeys[] = {
    {kCommon, "prevusedtorgsystem", &P::prevusedtorgsystem},
    {kCommon, "usedtorgsystem", &P::usedtorgsystem},
    {kCommon, "cotirbestitogonly", &P::cotirbestitogonly},
    {kCommon, "cotirslims", &P::cotirslims},
    {kCommon, "closezavform", &P::closezavform},
    {kCommon, "waitforbackread", &P::waitforbackread},
    {kCommon, "infoautoactivate", &P::infoautoactivate},
    {kCommon, "autoformsrestore", &P::autoformsrestore},
    {kCommon, "questexit", &P::questexit},
    {kCommon, "shmonperiod", &P::shmonperiod},
    {kCommon, "brocshareshow", &P::brocshareshow},
    {kCommon, "brocnews", &P::brocnews},
    {kCommon, "cofirmzavoper", &P::cofirmzavoper},
    {kCommon, "sdelsautoload", &P::sdelsautoload},
    {kCommon, "clearcacheonstart", &P::clearcacheonstart},
    {kCommon, "clearcacheonreconnect", &P::clearcacheonreconnect},
    {kCommon, "clearcacheconfirm", &P::clearcacheconfirm},
    {kCrypto, "path_xran", &P::path_xran},
    {kCrypto, "zavdsignkeyident", &P::zavdsignkeyident},
    {kView, "shareshowkol", &P::shareshowkol},
    {kView, "shareshowlot", &P::shareshowlot},
    {kView, "moneyshowrub", &P::moneyshowrub},
    {kView, "moneyshowusd", &P::moneyshowusd},
    {kView, "moneyuevalut", &P::moneyuevalut},
    {kView, "summshowlot", &P::summshowlot},
    {kView, "msummext", &P::msummext},
    {kView, "schetprefix", &P::schetprefix},
    {kExport, "retranslatemsgs", &P::retranslatemsgs},
    {kExport, "retransmslot", &P::retransmslot},
    {kExport, "cashwriteperiod", &P::cashwriteperiod},
    {kExport, "basdelsexp", &P::basdelsexp},
    {kMisc, "sounddo", &P::sounddo},
    {kMisc, "soundgrom", &P::soundgrom},
    {kMisc, "soundchast", &P::soundchast},
    {kMisc, "defdenomcen", &P::defdenomcen},
    {kForms, "formdefcaption", &FormDefCaption},
    {kInternet, "mainurl", &MainURL},
    {kInternet, "terminalurl", &TerminalURL},
};

// A key's value read into its place; a missing key keeps what the place holds, but a money
// text that does not read gives the record's default.
void ReadKey(TSDS_MemIniFile& ini, TTorgClientParams& p, const TParamKey& k) {
    // The branches are chosen at compile time, because a plain string pointer could not be applied
    // to the record as the member pointers are.
    std::visit(
        [&](auto place) {
            using Place = decltype(place);
            if constexpr (std::is_same_v<Place, std::string*>) {
                *place = ini.ReadString(k.section, k.key, *place);
            } else if constexpr (std::is_same_v<Place, bool P::*>) {
                p.*place = ini.ReadBool(k.section, k.key, p.*place);
            } else if constexpr (std::is_same_v<Place, std::int64_t P::*>) {
                // A missing key arrives here as an empty text. The fallback comes from a freshly
                // made record, not from p, so a value changed in memory does not act as the
                // default.
                p.*place = TextToCurrDef(ini.ReadString(k.section, k.key, ""), Currency::FromRaw(P{}.*place)).raw;
            } else if constexpr (std::is_same_v<Place, double P::*>) {
                p.*place = ini.ReadFloat(k.section, k.key, p.*place);
            } else if constexpr (std::is_same_v<Place, std::string P::*>) {
                p.*place = ini.ReadString(k.section, k.key, p.*place);
            } else {
                using Field = std::remove_reference_t<decltype(p.*place)>;
                // Serves the 32-bit and the 8-bit fields. The cast keeps the low bits that fit, so
                // 300 read into an 8-bit field becomes 44.
                p.*place = static_cast<Field>(ini.ReadInteger(k.section, k.key, p.*place));
            }
        },
        k.value);
}

void WriteKey(TSDS_MemIniFile& ini, const TTorgClientParams& p, const TParamKey& k) {
    std::visit(
        [&](auto place) {
            using Place = decltype(place);
            if constexpr (std::is_same_v<Place, std::string*>) {
                ini.WriteString(k.section, k.key, *place);
            } else if constexpr (std::is_same_v<Place, bool P::*>) {
                ini.WriteBool(k.section, k.key, p.*place);
            } else if constexpr (std::is_same_v<Place, std::int64_t P::*>) {
                // Money is stored as text, the form that ReadKey turns back into the raw amount.
                ini.WriteString(k.section, k.key, CurrToStrNoSymbol2(p.*place));
            } else if constexpr (std::is_same_v<Place, double P::*>) {
                ini.WriteFloat(k.section, k.key, p.*place);
            } else if constexpr (std::is_same_v<Place, std::string P::*>) {
                ini.WriteString(k.section, k.key, p.*place);
            } else {
                ini.WriteInteger(k.section, k.key, p.*place);
            }
        },
        k.value);
}

}  // namespace

void LoadTorgClientParams() {
    TTorgClientParams& p = TorgClientParams;
    TSDS_MemIniFile ini(p.iniFileName);
    p.prevusedtorgsystem.clear();  // a file without it names no earlier system
    for (const TParamKey& k : kParamKeys) ReadKey(ini, p, k);
    // The logon's trading system overrides the file's, so this must follow the loop. The earlier
    // system keeps what the file said.
    if (const TClientLogon* logon = ClientLogon()) p.usedtorgsystem = logon->torgsystem;
    // Files from before the confirmation existed cleared the cache on every start.
    if (!ini.ValueExists(kCommon, "clearcacheconfirm")) p.clearcacheonstart = true;
    // Runs after the loop, since the file may hold a text without the bar.
    FixUEValut(p);
    // Only the case is settled here: "kvr/002/" becomes "KVR/002/", while a prefix of another
    // length stays in use until the next save.
    p.schetprefix = AnsiUpperCase(p.schetprefix);
}

bool SaveTorgClientParams() {
    TTorgClientParams& p = TorgClientParams;
    // Counts characters, not bytes: eight Cyrillic letters take 16 bytes in UTF-8 and still pass.
    // A prefix of any other length is replaced in the live record too, not just in the file.
    if (Utf8Length(p.schetprefix) != kSchetPrefixChars) p.schetprefix = kDefaultSchetPrefix;
    TSDS_MemIniFile ini(p.iniFileName);
    for (const TParamKey& k : kParamKeys) WriteKey(ini, p, k);
    // The loop fills the in-memory copy; this call writes it to the file, and its answer is the
    // function's.
    return ini.UpdateFile();
}
