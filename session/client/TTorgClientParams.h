#pragma once
// The trader's preferences: the trading system to work with, how orders and quotes behave, how
// quantities and money are shown, the signing key, export and sound options and two web
// addresses. They live in sections COMMON, CRYPTO, VIEW, EXPORT, MISC, FORMS and INTERNET of
// the main settings file, beside the workstation's sections, which neither touches.
//
// One program-wide instance, filled at start and read directly by the windows; it and the
// program-wide texts below belong to the user-interface thread.

#include <cstdint>
#include <string>

struct TTorgClientParams {
    std::string prevusedtorgsystem;
    std::string usedtorgsystem = "TORG_COM/MAIN";
    bool cotirbestitogonly = false;
    std::string path_xran = ".\\CRIPTOXRAN";  // kept as stored: the key store reads the same key
    std::string zavdsignkeyident = "P/R/KTarvo/1";
    bool cotirslims = true;
    bool closezavform = true;
    bool waitforbackread = true;
    bool infoautoactivate = true;
    std::uint8_t autoformsrestore = 1;  // 0 off, 1 unconditional, 2 on request
    bool questexit = false;
    std::int32_t shmonperiod = 60;  // minutes
    bool brocshareshow = true;
    bool brocnews = true;
    bool cofirmzavoper = false;
    bool sdelsautoload = true;
    bool clearcacheonstart = true;
    bool clearcacheonreconnect = false;
    bool clearcacheconfirm = false;
    bool shareshowkol = true;
    bool shareshowlot = true;
    bool moneyshowrub = true;
    bool moneyshowusd = true;
    std::string moneyuevalut = "USD.|Доллар США";  // code, "|", name
    bool summshowlot = false;
    std::int64_t msummext = 10'000'000'000'000'000;  // 1/10000 units
    std::string schetprefix = "KVR/001/";
    bool retranslatemsgs = false;
    std::string retransmslot;
    std::int32_t cashwriteperiod = 0;  // seconds
    bool basdelsexp = false;
    bool sounddo = false;
    std::int32_t soundgrom = 0;
    std::int32_t soundchast = 0;
    double defdenomcen = 1000.0;

    // The preferences file.
    std::string iniFileName;

    // The session's price denominator when positive, else defdenomcen when positive, else 1000.
    double denom_cen_get() const;
};

extern TTorgClientParams TorgClientParams;
// Beside the record, loaded and saved with it: the main window's caption, the home page and the
// terminal download addresses, and the smallest export period the settings dialog shows.
extern std::string FormDefCaption;
extern std::string MainURL;
extern std::string TerminalURL;
extern std::int32_t MinCashWritePeriod;

// Reset, Load, Save, then the minimum export period to 0: once, at start.
void InitTorgClientParams();
// The preferences file becomes the main settings file; then the defaults.
void ResetTorgClientParams();
// Every field to its default, prevusedtorgsystem as usedtorgsystem.
void DefaultTorgClientParams();
// Reads the preferences file; a missing key keeps the default.
void LoadTorgClientParams();
// Writes every key back; false when the file could not be written.
bool SaveTorgClientParams();
