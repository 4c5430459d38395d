#pragma once
// The publication's connection to an external SQL database over ODBC (unixODBC): it takes the
// connection parameters (T__DBConnData.h), builds its connection string and opens. Opening can
// take up to the login time-out; it runs on a worker thread while the caller pumps the message
// loop, so that the heartbeat and the link go on meanwhile. Passwords and connection strings
// never reach the log, the error texts or the property list. User-interface thread only.

#include <memory>
#include <string>
#include <vector>

#include "export/T__DBConnData.h"

class T__ADOConnection {
public:
    // Not connected; connection data reset; no connection string.
    T__ADOConnection();
    // Disconnects.
    ~T__ADOConnection();
    T__ADOConnection(const T__ADOConnection&) = delete;
    T__ADOConnection& operator=(const T__ADOConnection&) = delete;

    static constexpr int LoginTimeout = 30;    // seconds
    static constexpr int CommandTimeout = 60;  // seconds

    // Driver, server, port, database, user and extras of data (never its passwords),
    // classified; the connection string is forgotten.
    void SetConnParams(const T__DBConnData& data);
    // The connection string with password, remembered for the next open.
    void SetODBCConnection(const std::string& password);
    // SetODBCConnection, then the open; a failure raises std::runtime_error with the errors.
    void OpenWithODBC(const std::string& password);
    // The errors cleared, then the open with the connection string set; answers Connected.
    bool OpenClean();
    void Close();
    bool Connected() const;

    // Server "::" database, and "{" dialect "} " with it.
    std::string GetServerName() const;
    std::string GetDatabaseName() const;
    std::uint8_t Dialect() const { return connData_.Dialect; }
    const T__DBConnBaseData& ConnData() const { return connData_; }

    void ClearErrors() { errors_.clear(); }
    bool NoErrors() const { return errors_.empty(); }
    // The errors' texts in order, joined by CR LF, "•••", CR LF.
    std::string ErrorText() const;
    // The same without the texts equal to message (case ignored).
    std::string ErrorTextExcept(const std::string& message) const;

    // "name=value" lines of what the driver tells of the connection (DBMS, its version, driver,
    // its versions, server, database), "NULL" for a value it cannot give; none when not
    // connected.
    std::vector<std::string> ListConnectionProperties() const;

    struct Link;  // the driver manager's handles of an open connection

private:
    T__DBConnBaseData connData_;
    std::string connectionString_;  // holds the password: never logged or shown
    std::string password_;          // to keep it out of the driver's error texts
    std::vector<std::string> errors_;
    std::shared_ptr<Link> link_;  // set while connected
};
