/*
 * Turns a driver name and a set of connection fields into a classified description and a
 * connection string, and keeps such sets as named sections of an ini file. Classify derives the
 * flags, dialect and display names from the raw fields, and BuildConnectionString chooses its
 * format by them, so a changed provider needs Classify first. The constructor reads the lists and
 * the current profile's name; the connection fields stay at their reset values until Load. Each
 * file operation opens its own ini object by name, so the fields and lists here are the only state
 * shared between calls.
 */
#include "export/T__DBConnData.h"

#include "export/OdbcDrivers.h"

#include <QComboBox>
#include <QString>

#include <algorithm>
#include <array>
#include <filesystem>

#include "foundation/SDSIniFiles.h"
#include "foundation/mxStrings.h"
#include "platform/TextCodec.h"
#include "session/client/cfg_values.h"

namespace {

constexpr const char* kConnParams = "ConnParams";
constexpr const char* kProfilePrefix = "ConnParams:";
constexpr const char* kProviders = "Providers";

bool Contains(const std::string& text, const char* word) {
    return QString::fromStdString(text).contains(QString::fromUtf8(word), Qt::CaseInsensitive);
}

// A value as a connection string takes it: in braces, '}' doubled, when it would end its key.
std::string ConnValue(const std::string& value) {
    // Braces are added only when needed: "abc" stays as it is, while "a;b}c" becomes "{a;b}}c}",
    // where the doubled brace keeps the value from ending early.
    if (value.find_first_of(";{}") == std::string::npos) return value;
    std::string quoted = "{";
    for (char c : value) {
        quoted += c;
        if (c == '}') quoted += '}';
    }
    return quoted + "}";
}

}  // namespace

std::string DialectName(std::uint8_t dialect) {
    // The dialect number is the index, so this order must follow the kDialect constants; a number
    // of 5 or more gives "?".
    static const std::array<const char*, 5> kNames{"?", "MS SQL Server", "Oracle", "PostgreSQL", "MySQL"};
    return dialect < kNames.size() ? kNames[dialect] : kNames[0];
}

void T__DBConnBaseData::Reset() {
    Provider.clear();
    DBServerTest = true;
    DBServerHost.clear();
    DBServerPort = 0;
    Server.clear();
    Port = 0;
    SSL = false;
    Database.clear();
    Username.clear();
    Extras.clear();
    UserPass.clear();
    SecuPass.clear();
    SecuData.clear();
    UserPassKind = SecuPassKind = SecuDataKind = 0;
    FullName.clear();
    ShortName.clear();
    LongName.clear();
    IsODBC = false;
    Dialect = kDialectNone;
    ProviderFlags = 7;
}

// Copies the secret values and their kinds too. The three display names stay empty until Classify
// runs on the copy.
void T__DBConnBaseData::Assign(const T__DBConnData* source) {
    if (!source) {
        Reset();
        return;
    }
    static_cast<T__DBConnBaseData&>(*this) = static_cast<const T__DBConnBaseData&>(*source);
    FullName.clear();
    ShortName.clear();
    LongName.clear();
}

bool T__DBConnBaseData::Differs(const T__DBConnBaseData* a, const T__DBConnBaseData* b) {
    // Two missing objects also count as different, so a caller with nothing to compare against
    // takes the changed path.
    if (!a || !b) return true;
    const auto differ = [](const std::string& x, const std::string& y) { return !SameText(x, y); };
    return differ(a->Provider, b->Provider) || a->DBServerTest != b->DBServerTest ||
           differ(a->DBServerHost, b->DBServerHost) || a->DBServerPort != b->DBServerPort ||
           differ(a->Server, b->Server) || a->Port != b->Port || a->SSL != b->SSL || differ(a->Database, b->Database) ||
           differ(a->Username, b->Username) || differ(a->Extras, b->Extras);
}

void T__DBConnBaseData::Classify() {
    // The opening brace alone marks an ODBC driver: "{SQL Server}" is one, "SQLOLEDB.1" is not. No
    // trimming is done, so a leading blank would make it a provider.
    IsODBC = !Provider.empty() && Provider.front() == '{';
    // Parts of the name are matched without regard to case and the first match in this chain wins.
    // The MySQL test after it stands apart and overrides whatever the chain chose.
    if (Contains(Provider, "SQLOLEDB") || Contains(Provider, "SQLNCLI") || Contains(Provider, "SQL Server") ||
        Contains(Provider, "SQL Native Client"))
        Dialect = kDialectMSSQL;
    else if (Contains(Provider, "OraOLEDB") || Contains(Provider, "Oracle"))
        Dialect = kDialectOracle;
    else if (Contains(Provider, "PostgreSQL"))
        Dialect = kDialectPostgreSQL;
    else
        Dialect = kDialectNone;
    // MariaDB's driver speaks MySQL's dialect.
    if (Contains(Provider, "MySQL") || Contains(Provider, "MariaDB")) Dialect = kDialectMySQL;
    // Both conditions are needed: "{SQL Server}" gives 135, while "SQLOLEDB.1" and "{PostgreSQL
    // ANSI}" give 7.
    ProviderFlags = IsODBC && Dialect == kDialectMSSQL ? 135 : 7;
    // The names are copies made at this moment; a later change to Server, Database or Username
    // shows only after another Classify. Server "db1", database "web" and user "pub" on PostgreSQL
    // give "db1.web.pub", "db1::web" and "{PostgreSQL} db1::web".
    FullName = Server + "." + Database + "." + Username;
    ShortName = Server + "::" + Database;
    LongName = "{" + DialectName(Dialect) + "} " + ShortName;
}

// Relies on IsODBC and Dialect being up to date. Provider and Extras go in unquoted, because an
// ODBC provider brings its own braces and Extras is a run of complete "key=value" pairs. The
// result holds the password in clear text.
std::string T__DBConnBaseData::BuildConnectionString(const std::string& password) const {
    const std::string server = ConnValue(Server);
    const std::string database = ConnValue(Database);
    const std::string user = ConnValue(Username);
    const std::string secret = ConnValue(password);
    const std::string port = std::to_string(Port);
    if (IsODBC) {
        std::string text = "DRIVER=" + Provider + ";SERVER=" + server + ";";
        // Port takes effect only here; for the other dialects and for every non-ODBC provider the
        // field is ignored.
        if (Dialect == kDialectMySQL || Dialect == kDialectPostgreSQL) text += "PORT=" + port + ";";
        text += "DATABASE=" + database + ";UID=" + user + ";PWD=" + secret + ";";
        if (Dialect == kDialectPostgreSQL) text += "MaxLongVarcharSize=8000;MaxVarcharSize=4000;";
        return text + Extras;
    }
    if (Dialect == kDialectPostgreSQL)
        return "Provider=" + Provider + ";Data Source=" + server + ";Location=" + database + ";User ID=" + user +
               ";Password=" + secret + ";" + Extras;
    return "Provider=" + Provider + ";Data Source=" + server + ";Initial Catalog=" + database + ";User ID=" + user +
           ";Password=" + secret + ";Persist Security Info=False;" + Extras;
}

std::vector<std::string> OfferedProviders() {
    std::vector<std::string> offered = BuiltInProviders();
    // The braces make Classify take the name for an ODBC driver. A driver that is also built in
    // appears twice here; LoadProviders drops the repeat.
    for (const std::string& driver : InstalledOdbcDrivers()) offered.push_back("{" + driver + "}");
    return offered;
}

const std::vector<std::string>& BuiltInProviders() {
    static const std::vector<std::string> kProvidersList{"SQLOLEDB.1",
                                                         "SQLNCLI",
                                                         "SQLNCLI10",
                                                         "SQLNCLI11",
                                                         "{SQL Server}",
                                                         "{SQL Native Client}",
                                                         "{SQL Server Native Client 10.0}",
                                                         "{SQL Server Native Client 11.0}",
                                                         "{ODBC Driver 11 for SQL Server}",
                                                         "{PostgreSQL ANSI}",
                                                         "{PostgreSQL Unicode}",
                                                         "{MySQL ODBC 5.3 ANSI Driver}",
                                                         "{MySQL ODBC 5.3 Unicode Driver}"};
    return kProvidersList;
}

void AddSortedUnique(std::vector<std::string>& list, const std::string& text) {
    // The list must already be sorted, as the binary search depends on it. The comparison is
    // exact, so "Web" and "web" are both kept.
    const auto at = std::lower_bound(list.begin(), list.end(), text);
    if (at == list.end() || *at != text) list.insert(at, text);
}

T__DBConnData::T__DBConnData(std::string iniFileName) : iniFileName_(std::move(iniFileName)) {
    LoadProfiles();
    LoadProviders();
    LoadCurrentProfile();
}

// An empty name gives the bare "ConnParams:" section, where the unnamed profile is stored.
std::string T__DBConnData::ProfileSection(const std::string& name) { return kProfilePrefix + name; }

void T__DBConnData::SetProfile(const std::string& name) { profile_ = TrimEx(name); }

bool T__DBConnData::FileExists() const {
    std::error_code error;
    // The error-code form of exists makes an unreadable path answer false instead of throwing.
    return !iniFileName_.empty() && std::filesystem::exists(iniFileName_, error);
}

void T__DBConnData::LoadProfiles() {
    profiles_.clear();
    if (iniFileName_.empty()) return;
    TSDS_MemIniFile ini(iniFileName_);
    TStrArray sections;
    ini.ReadSections(sections);
    const std::string prefix = kProfilePrefix;
    for (const std::string& section : sections) {
        // The prefix matches in any case, so "connparams:Web" yields "Web". A section with nothing
        // after the prefix is the unnamed profile and is not listed.
        if (section.size() <= prefix.size() || !SameText(section.substr(0, prefix.size()), prefix)) continue;
        AddSortedUnique(profiles_, section.substr(prefix.size()));
    }
}

void T__DBConnData::LoadProviders() {
    providers_.clear();
    if (iniFileName_.empty()) return;
    TSDS_MemIniFile ini(iniFileName_);
    int counted = 0;
    if (FileExists()) {
        TStrArray lines;
        ini.GetSectionLines(kProviders, lines);
        for (const std::string& line : lines) {
            const std::string trimmed = TrimEx(line);
            if (trimmed.empty()) continue;
            // Commented-out lines count as well. A section with only such lines falls back to the
            // offered drivers in memory, yet is not overwritten below.
            ++counted;
            if (trimmed.front() != '#' && trimmed.front() != ';') AddSortedUnique(providers_, trimmed);
        }
    }
    if (providers_.empty())
        for (const std::string& provider : OfferedProviders()) AddSortedUnique(providers_, provider);
    // Only a section without any non-blank line is filled in, so a list edited by hand survives.
    if (counted == 0) WriteProviders(ini);
}

void T__DBConnData::WriteProviders(TSDS_CustomIniFile& ini) const {
    // Erased first because lines are appended, not replaced by key.
    ini.EraseSection(kProviders);
    for (const std::string& provider : providers_) ini.AddLine(kProviders, provider);
    ini.UpdateFile();
}

void T__DBConnData::LoadCurrentProfile() {
    profile_.clear();
    if (!FileExists()) return;
    TSDS_MemIniFile ini(iniFileName_);
    SetProfile(ini.ReadString(kConnParams, "Profile", ""));
    // Writes the trimmed name back, so the file and profile_ agree.
    ini.WriteString(kConnParams, "Profile", profile_);
    ini.UpdateFile();
}

void T__DBConnData::Load() {
    // Clears only the connection fields; profile_ survives and still names the section to read.
    // Without a file the provider therefore stays empty, whereas a file lacking this section gives
    // "SQLOLEDB.1".
    Reset();
    if (!FileExists()) return;
    {
        TSDS_MemIniFile ini(iniFileName_);
        ReadParams(ini);
    }
    // Stores the defaults of keys that were absent. The block above ends the reading object before
    // Save opens its own on the same file.
    Save();
}

void T__DBConnData::ReadParams(TSDS_CustomIniFile& ini) {
    const std::string section = ProfileSection(profile_);
    Provider = ini.ReadString(section, "Provider", "SQLOLEDB.1");
    DBServerTest = ini.ReadBool(section, "DBServerTest", true);
    DBServerHost = ini.ReadString(section, "DBServerHost", "");
    DBServerPort = ini.ReadInteger(section, "DBServerPort", 0);
    Server = ini.ReadString(section, "Server", "");
    Port = ini.ReadInteger(section, "Port", 0);
    SSL = ini.ReadBool(section, "SSL", false);
    Database = ini.ReadString(section, "Database", "");
    Username = ini.ReadString(section, "Username", "");
    Extras = ini.ReadString(section, "Extras", "");
    // The value comes before its kind here, but after it in cfg_value_write.
    cfg_value_read(ini, section, "UserPass", UserPass, UserPassKind, "");
    cfg_value_read(ini, section, "SecuPass", SecuPass, SecuPassKind, "");
    cfg_value_read(ini, section, "SecuData", SecuData, SecuDataKind, "");
    // The derived fields are not stored in the file, so they are rebuilt after each read.
    Classify();
}

void T__DBConnData::WriteParams(TSDS_CustomIniFile& ini) const {
    const std::string section = ProfileSection(profile_);
    ini.WriteString(section, "Provider", Provider);
    ini.WriteBool(section, "DBServerTest", DBServerTest);
    ini.WriteString(section, "DBServerHost", DBServerHost);
    ini.WriteInteger(section, "DBServerPort", DBServerPort);
    ini.WriteString(section, "Server", Server);
    ini.WriteInteger(section, "Port", Port);
    ini.WriteBool(section, "SSL", SSL);
    ini.WriteString(section, "Database", Database);
    ini.WriteString(section, "Username", Username);
    ini.WriteString(section, "Extras", Extras);
    cfg_value_write(ini, section, "UserPass", UserPassKind, UserPass);
    cfg_value_write(ini, section, "SecuPass", SecuPassKind, SecuPass);
    cfg_value_write(ini, section, "SecuData", SecuDataKind, SecuData);
    // Lies outside the profile's section: saving a profile also makes it the one
    // LoadCurrentProfile picks next time.
    ini.WriteString(kConnParams, "Profile", profile_);
}

bool T__DBConnData::Save() {
    if (iniFileName_.empty()) return false;
    TSDS_MemIniFile ini(iniFileName_);
    WriteParams(ini);
    return ini.UpdateFile();
}

void T__DBConnData::NormalizeUserPassKind() {
    // Changes the user password's kind only, and in memory; the file gets it with the next Save.
    if (UserPassKind == '|') UserPassKind = '?';
}

// Makes the name current without touching the connection fields, so a following Save stores the
// present values under the new name. Nothing is written here.
void T__DBConnData::AddProfile(const std::string& name) {
    SetProfile(name);
    if (!profile_.empty()) AddSortedUnique(profiles_, profile_);
}

void T__DBConnData::FillProfileCombo(QComboBox* combo) const { FillProfileComboSel(combo, profile_); }

void T__DBConnData::FillProfileComboSel(QComboBox* combo, const std::string& name) const {
    combo->clear();
    combo->addItem(QString());
    for (const std::string& profile : profiles_) combo->addItem(QString::fromStdString(profile));
    // Qt selects the first item added to an empty combo box, so an empty name must reset the index
    // to -1. A name not in the list also ends at -1, since findText matches exactly, case
    // included.
    combo->setCurrentIndex(name.empty() ? -1 : combo->findText(QString::fromStdString(name)));
}

void T__DBConnData::FillProviderCombo(QComboBox* combo) const {
    combo->clear();
    for (const std::string& provider : providers_) combo->addItem(QString::fromStdString(provider));
    // In an editable combo box this shows a provider that is not in the list; otherwise only a
    // matching item can be selected.
    combo->setCurrentText(QString::fromStdString(Provider));
}
