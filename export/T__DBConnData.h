#pragma once
// What describes the publication's connection to an external SQL database: the driver (or
// provider) name, server, port, database, user, the three secret values and extra options, the
// SQL dialect derived from the driver's name, and the connection string. T__DBConnData binds
// them to the publishing settings file, in named profiles, with the list of drivers offered.
// User-interface thread only.

#include <cstdint>
#include <string>
#include <vector>

class QComboBox;
class TSDS_CustomIniFile;

// The SQL dialects by number.
enum : std::uint8_t {
    kDialectNone = 0,
    kDialectMSSQL = 1,
    kDialectOracle = 2,
    kDialectPostgreSQL = 3,
    kDialectMySQL = 4
};

// "?", "MS SQL Server", "Oracle", "PostgreSQL", "MySQL"; "?" for any other number.
std::string DialectName(std::uint8_t dialect);

class T__DBConnData;

class T__DBConnBaseData {
public:
    T__DBConnBaseData() { Reset(); }
    virtual ~T__DBConnBaseData() = default;
    T__DBConnBaseData(const T__DBConnBaseData&) = default;
    T__DBConnBaseData& operator=(const T__DBConnBaseData&) = default;

    // Texts empty, server test on, ports 0, flags off, tags none, dialect 0, provider flags 7.
    virtual void Reset();
    // The stored fields, flags and dialect of source, the display names empty; a missing source
    // resets.
    void Assign(const T__DBConnData* source);
    // Any stored field but the secret values differs (texts without regard to case), or either
    // object is missing.
    static bool Differs(const T__DBConnBaseData* a, const T__DBConnBaseData* b);
    // The ODBC flag, the dialect, the provider flags and the three names from the provider.
    void Classify();
    // The connection string with password. A value holding ';', '{' or '}' would end its key
    // early and add keys: it goes in braces with '}' doubled; others go as they are.
    std::string BuildConnectionString(const std::string& password) const;

    std::string Provider;
    bool DBServerTest = true;
    std::string DBServerHost;
    std::int32_t DBServerPort = 0;
    std::string Server;
    std::int32_t Port = 0;
    bool SSL = false;
    std::string Database;
    std::string Username;
    std::string Extras;
    std::string UserPass;
    std::string SecuPass;
    std::string SecuData;
    char UserPassKind = 0;
    char SecuPassKind = 0;
    char SecuDataKind = 0;
    std::string FullName;
    std::string ShortName;
    std::string LongName;
    bool IsODBC = false;
    std::uint8_t Dialect = kDialectNone;
    std::int32_t ProviderFlags = 7;
};

// The built-in list of drivers and providers.
const std::vector<std::string>& BuiltInProviders();
// What is offered when the settings file lists none: the built-in list and the ODBC drivers
// installed on this machine, in braces.
std::vector<std::string> OfferedProviders();

class T__DBConnData : public T__DBConnBaseData {
public:
    // On the settings file (empty: nothing is read or written): the profiles, the drivers and
    // the current profile's name are read.
    explicit T__DBConnData(std::string iniFileName);

    const std::string& IniFileName() const { return iniFileName_; }
    const std::string& GetProfile() const { return profile_; }
    void SetProfile(const std::string& name);
    const std::vector<std::string>& Profiles() const { return profiles_; }
    const std::vector<std::string>& Providers() const { return providers_; }

    void LoadProfiles();
    void LoadProviders();
    void LoadCurrentProfile();
    // The current profile's parameters (the defaults without a file), written back.
    void Load();
    // Writes the current profile's parameters and the profile name.
    bool Save();
    // A password typed by the user is kept as typed ('|' becomes '?').
    void NormalizeUserPassKind();
    void AddProfile(const std::string& name);
    void FillProfileCombo(QComboBox* combo) const;
    void FillProfileComboSel(QComboBox* combo, const std::string& name) const;
    void FillProviderCombo(QComboBox* combo) const;

    // The section of a profile: "ConnParams:" + name.
    static std::string ProfileSection(const std::string& name);

private:
    void ReadParams(TSDS_CustomIniFile& ini);
    void WriteParams(TSDS_CustomIniFile& ini) const;
    void WriteProviders(TSDS_CustomIniFile& ini) const;
    bool FileExists() const;

    std::string iniFileName_;
    std::string profile_;
    std::vector<std::string> profiles_;   // sorted, without repeats
    std::vector<std::string> providers_;  // sorted, without repeats
};

// Adds text to a sorted list without repeats.
void AddSortedUnique(std::vector<std::string>& list, const std::string& text);
