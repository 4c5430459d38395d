#include "session/client/TTorgClientParams.h"

#include "foundation/ConfigPaths.h"
#include "foundation/CurrencyText.h"
#include "foundation/SDSIniFiles.h"
#include "foundation/mxNumberText.h"
#include "platform/TextCodec.h"
#include "session/client/TTorgSessionValues.h"
#include "session/logon/ClientLogon.h"

TTorgClientParams TorgClientParams;
std::string FormDefCaption;
std::string MainURL;
std::string TerminalURL;
std::int32_t MinCashWritePeriod = 0;

namespace {

constexpr const char* kCommon = "COMMON";
constexpr const char* kCrypto = "CRYPTO";
constexpr const char* kView = "VIEW";
constexpr const char* kExport = "EXPORT";
constexpr const char* kMisc = "MISC";
constexpr const char* kForms = "FORMS";
constexpr const char* kInternet = "INTERNET";

constexpr const char* kDefaultUEValut = "USD.|Доллар США";
constexpr const char* kDefaultSchetPrefix = "KVR/001/";
constexpr std::size_t kSchetPrefixChars = 8;
constexpr const char* kDefaultMainURL = "https://www.example.org/";
constexpr const char* kDefaultTerminalURL = "https://www.example.org/terminal/";

// The conventional unit must name a code before its "|", or the money texts find no rate.
void FixUEValut(TTorgClientParams& p) {
    if (p.moneyuevalut.find('|') == std::string::npos) p.moneyuevalut = kDefaultUEValut;
}

}  // namespace

double TTorgClientParams::denom_cen_get() const {
    const double session = TorgSessionValues().cen;
    if (session > 0) return session;
    if (defdenomcen > 0) return defdenomcen;
    return 1000.0;
}

void InitTorgClientParams() {
    ResetTorgClientParams();
    LoadTorgClientParams();
    SaveTorgClientParams();
    MinCashWritePeriod = 0;
}

void ResetTorgClientParams() {
    TorgClientParams.iniFileName = GetMainIniName();
    DefaultTorgClientParams();
}

void DefaultTorgClientParams() {
    std::string file = std::move(TorgClientParams.iniFileName);
    TorgClientParams = TTorgClientParams{};
    TorgClientParams.iniFileName = std::move(file);
    TorgClientParams.prevusedtorgsystem = TorgClientParams.usedtorgsystem;
    FormDefCaption.clear();
    MainURL = kDefaultMainURL;
    TerminalURL = kDefaultTerminalURL;
}

void LoadTorgClientParams() {
    TTorgClientParams& p = TorgClientParams;
    TSDS_MemIniFile ini(p.iniFileName);
    p.prevusedtorgsystem = ini.ReadString(kCommon, "prevusedtorgsystem", "");
    p.usedtorgsystem = ini.ReadString(kCommon, "usedtorgsystem", p.usedtorgsystem);
    if (const TClientLogon* logon = ClientLogon()) p.usedtorgsystem = logon->torgsystem;
    p.cotirbestitogonly = ini.ReadBool(kCommon, "cotirbestitogonly", p.cotirbestitogonly);
    p.path_xran = ini.ReadString(kCrypto, "path_xran", p.path_xran);
    p.zavdsignkeyident = ini.ReadString(kCrypto, "zavdsignkeyident", p.zavdsignkeyident);
    p.cotirslims = ini.ReadBool(kCommon, "cotirslims", p.cotirslims);
    p.closezavform = ini.ReadBool(kCommon, "closezavform", p.closezavform);
    p.waitforbackread = ini.ReadBool(kCommon, "waitforbackread", p.waitforbackread);
    p.infoautoactivate = ini.ReadBool(kCommon, "infoautoactivate", p.infoautoactivate);
    p.autoformsrestore = static_cast<std::uint8_t>(ini.ReadInteger(kCommon, "autoformsrestore", p.autoformsrestore));
    p.questexit = ini.ReadBool(kCommon, "questexit", p.questexit);
    p.shmonperiod = ini.ReadInteger(kCommon, "shmonperiod", p.shmonperiod);
    p.brocshareshow = ini.ReadBool(kCommon, "brocshareshow", p.brocshareshow);
    p.brocnews = ini.ReadBool(kCommon, "brocnews", p.brocnews);
    p.cofirmzavoper = ini.ReadBool(kCommon, "cofirmzavoper", p.cofirmzavoper);
    p.sdelsautoload = ini.ReadBool(kCommon, "sdelsautoload", p.sdelsautoload);
    // Files from before the confirmation existed cleared the cache on every start.
    p.clearcacheonstart = ini.ValueExists(kCommon, "clearcacheconfirm")
                              ? ini.ReadBool(kCommon, "clearcacheonstart", p.clearcacheonstart)
                              : true;
    p.clearcacheonreconnect = ini.ReadBool(kCommon, "clearcacheonreconnect", p.clearcacheonreconnect);
    p.clearcacheconfirm = ini.ReadBool(kCommon, "clearcacheconfirm", p.clearcacheconfirm);
    p.shareshowkol = ini.ReadBool(kView, "shareshowkol", p.shareshowkol);
    p.shareshowlot = ini.ReadBool(kView, "shareshowlot", p.shareshowlot);
    p.moneyshowrub = ini.ReadBool(kView, "moneyshowrub", p.moneyshowrub);
    p.moneyshowusd = ini.ReadBool(kView, "moneyshowusd", p.moneyshowusd);
    p.moneyuevalut = ini.ReadString(kView, "moneyuevalut", p.moneyuevalut);
    FixUEValut(p);
    p.summshowlot = ini.ReadBool(kView, "summshowlot", p.summshowlot);
    p.msummext =
        TextToCurrDef(ini.ReadString(kView, "msummext", ""), Currency::FromRaw(TTorgClientParams{}.msummext)).raw;
    p.schetprefix = AnsiUpperCase(ini.ReadString(kView, "schetprefix", p.schetprefix));
    p.retranslatemsgs = ini.ReadBool(kExport, "retranslatemsgs", p.retranslatemsgs);
    p.retransmslot = ini.ReadString(kExport, "retransmslot", p.retransmslot);
    p.cashwriteperiod = ini.ReadInteger(kExport, "cashwriteperiod", p.cashwriteperiod);
    p.basdelsexp = ini.ReadBool(kExport, "basdelsexp", p.basdelsexp);
    p.sounddo = ini.ReadBool(kMisc, "sounddo", p.sounddo);
    p.soundgrom = ini.ReadInteger(kMisc, "soundgrom", p.soundgrom);
    p.soundchast = ini.ReadInteger(kMisc, "soundchast", p.soundchast);
    p.defdenomcen = ini.ReadFloat(kMisc, "defdenomcen", p.defdenomcen);
    FormDefCaption = ini.ReadString(kForms, "formdefcaption", FormDefCaption);
    MainURL = ini.ReadString(kInternet, "mainurl", MainURL);
    TerminalURL = ini.ReadString(kInternet, "terminalurl", TerminalURL);
}

bool SaveTorgClientParams() {
    TTorgClientParams& p = TorgClientParams;
    if (Utf8Length(p.schetprefix) != kSchetPrefixChars) p.schetprefix = kDefaultSchetPrefix;
    TSDS_MemIniFile ini(p.iniFileName);
    ini.WriteString(kCommon, "prevusedtorgsystem", p.prevusedtorgsystem);
    ini.WriteString(kCommon, "usedtorgsystem", p.usedtorgsystem);
    ini.WriteBool(kCommon, "cotirbestitogonly", p.cotirbestitogonly);
    ini.WriteBool(kCommon, "cotirslims", p.cotirslims);
    ini.WriteBool(kCommon, "closezavform", p.closezavform);
    ini.WriteBool(kCommon, "waitforbackread", p.waitforbackread);
    ini.WriteBool(kCommon, "infoautoactivate", p.infoautoactivate);
    ini.WriteInteger(kCommon, "autoformsrestore", p.autoformsrestore);
    ini.WriteBool(kCommon, "questexit", p.questexit);
    ini.WriteInteger(kCommon, "shmonperiod", p.shmonperiod);
    ini.WriteBool(kCommon, "brocshareshow", p.brocshareshow);
    ini.WriteBool(kCommon, "brocnews", p.brocnews);
    ini.WriteBool(kCommon, "cofirmzavoper", p.cofirmzavoper);
    ini.WriteBool(kCommon, "sdelsautoload", p.sdelsautoload);
    ini.WriteBool(kCommon, "clearcacheonstart", p.clearcacheonstart);
    ini.WriteBool(kCommon, "clearcacheonreconnect", p.clearcacheonreconnect);
    ini.WriteBool(kCommon, "clearcacheconfirm", p.clearcacheconfirm);
    ini.WriteString(kCrypto, "path_xran", p.path_xran);
    ini.WriteString(kCrypto, "zavdsignkeyident", p.zavdsignkeyident);
    ini.WriteBool(kView, "shareshowkol", p.shareshowkol);
    ini.WriteBool(kView, "shareshowlot", p.shareshowlot);
    ini.WriteBool(kView, "moneyshowrub", p.moneyshowrub);
    ini.WriteBool(kView, "moneyshowusd", p.moneyshowusd);
    ini.WriteString(kView, "moneyuevalut", p.moneyuevalut);
    ini.WriteBool(kView, "summshowlot", p.summshowlot);
    ini.WriteString(kView, "msummext", CurrToStrNoSymbol2(p.msummext));
    ini.WriteString(kView, "schetprefix", p.schetprefix);
    ini.WriteBool(kExport, "retranslatemsgs", p.retranslatemsgs);
    ini.WriteString(kExport, "retransmslot", p.retransmslot);
    ini.WriteInteger(kExport, "cashwriteperiod", p.cashwriteperiod);
    ini.WriteBool(kExport, "basdelsexp", p.basdelsexp);
    ini.WriteBool(kMisc, "sounddo", p.sounddo);
    ini.WriteInteger(kMisc, "soundgrom", p.soundgrom);
    ini.WriteInteger(kMisc, "soundchast", p.soundchast);
    ini.WriteFloat(kMisc, "defdenomcen", p.defdenomcen);
    ini.WriteString(kForms, "formdefcaption", FormDefCaption);
    ini.WriteString(kInternet, "mainurl", MainURL);
    ini.WriteString(kInternet, "terminalurl", TerminalURL);
    return ini.UpdateFile();
}
