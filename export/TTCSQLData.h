#pragma once
// The table publisher's settings and connection: whether publishing is on, the busy cursor, the
// clearing before the first publication, the tables to publish (section [Tables] of the
// publishing settings file, kept as table and key-index names), the connection parameters of the
// current profile and the connection itself. Made once by the main block before the trading data
// module; the settings dialog edits it. User-interface thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "export/T__ADOConnection.h"
#include "export/T__DBConnData.h"

// A published table: its name and the key index named for it (empty: the primary key).
struct TPublishedTable {
    std::string table;
    std::string keyName;
    bool operator==(const TPublishedTable&) const = default;
};

// The nine tables published when [Tables] has no keys, in order.
const std::vector<std::string>& DefaultPublishedTables();

class TTCSQLData {
public:
    // On GetSqlIniName (or iniFileName): the settings loaded, the connection given the
    // parameters; registers as the program's publisher.
    TTCSQLData();
    explicit TTCSQLData(std::string iniFileName);
    ~TTCSQLData();
    TTCSQLData(const TTCSQLData&) = delete;
    TTCSQLData& operator=(const TTCSQLData&) = delete;

    void LoadParams();
    bool SaveParams();
    bool SaveTables();
    void ApplyConnParams();
    // force or Active; when neither, an open connection is closed.
    bool IsActive(bool force);
    bool IsConnected() const;
    // Opens the connection when it is closed and publishing is on or forced (a failure raises
    // std::runtime_error); closes an open one when publishing is off and not forced.
    void Connect(bool force);
    void Disconnect();

    const std::string& IniFileName() const { return iniFileName_; }
    T__DBConnData& ConnData() { return connData_; }
    const T__DBConnBaseData& ConnectedParams() const { return connectedParams_; }
    T__ADOConnection& Connection() { return connection_; }
    const std::vector<TPublishedTable>& Tables() const { return tables_; }

    bool Active = false;
    bool Cursor = true;
    bool ClearOnFirstPublish = false;
    bool SettingsChanged = false;
    std::int32_t ConnectAttempts = 0;
    std::int32_t PublicationsDone = 0;

private:
    std::string iniFileName_;
    T__DBConnData connData_;
    T__DBConnBaseData connectedParams_;
    T__ADOConnection connection_;
    std::vector<TPublishedTable> tables_;
};

// The program's publisher; nullptr while none exists.
TTCSQLData* TCSQLData();
