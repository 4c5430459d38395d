#pragma once
// The publication's connection to an external SQL database over ODBC (unixODBC): it takes the
// connection parameters (T__DBConnData.h), builds its connection string and opens. Opening can
// take up to the login time-out; it runs on a worker thread while the caller pumps the message
// loop (off the user-interface thread the caller only waits), so that the heartbeat and the link
// go on meanwhile. Statements run by SQLExecDirect; the driver's diagnostic records are the
// error collection. Passwords and connection strings never reach the log, the error texts or the
// property list. One thread at a time: the settings dialog's test connection on the user-interface
// thread, the publisher's connection on the publisher's thread (export/publish/TPublishQueue.h).

#include <map>
#include <memory>
#include <optional>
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
    // The connection string last built, for a reconnect.
    const std::string& ConnectionString() const { return connectionString_; }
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

    // Through the own command: the dialect's begin statement (false when closed or refused),
    // and commit or roll back (nothing when closed).
    bool BeginTransaction();
    void EndTransaction(bool commit);

    // Runs sql (UTF-8) once by SQLExecDirect, every result of a batch read through; the
    // driver's records join the errors. False on a failure or when not connected.
    bool Execute(const std::string& sql);
    // Runs a query; its column names (upper case) and rows, a null as nothing. None on failure.
    struct TRows {
        std::vector<std::string> columns;
        std::vector<std::vector<std::optional<std::string>>> rows;
        // The value of a named column (upper case) in a row; empty for null or no column.
        std::string Value(std::size_t row, const std::string& column) const;
    };
    std::optional<TRows> Query(const std::string& sql);
    // A catalog function's rowset for a table (catalog or schema empty: any).
    enum class TSchemaRowset { Tables, Columns, PrimaryKeys, Statistics };
    std::optional<TRows> SchemaRowset(TSchemaRowset kind, const std::string& catalog, const std::string& schema,
                                      const std::string& table);

    struct Link;  // the driver manager's handles of an open connection
    // The handles while connected, for the queries of this unit.
    Link* Link_() const { return link_.get(); }

private:
    T__DBConnBaseData connData_;
    std::string connectionString_;  // holds the password: never logged or shown
    std::string password_;          // to keep it out of the driver's error texts
    std::vector<std::string> errors_;
    std::shared_ptr<Link> link_;  // set while connected
};

class T__ADOCommand;

// Parameters of a command: a name, a type and size taken from a column, a value (null until set).
struct TParameter {
    std::string name;
    int dataType = 0;  // the ODBC type number of the column it was given
    int size = 0;
    std::optional<std::string> value;
};
// The parameters found under one name.
using T_Parameters = std::vector<TParameter*>;

// A query on a connection: its text, and after an open the columns of its result.
class T__ADOQuery {
public:
    // batch: batch-optimistic locking, else optimistic (kept for the callers that ask).
    T__ADOQuery(bool batch);
    T__ADOQuery(bool batch, T__ADOConnection* connection);
    enum class TLockType { Optimistic, BatchOptimistic };
    TLockType LockType;
    T__ADOConnection* Connection = nullptr;
    std::string SQL;
    std::vector<TParameter> Parameters;
    // Runs the text; its result's column names (upper case) and types stay as the fields.
    bool Open();
    void Close() { fields_.clear(); }
    // Runs the text as a statement (no result kept); false on a failure.
    bool ExecSQL() { return Connection && Connection->Execute(SQL); }
    struct TQueryField {
        std::string name;
        int dataType = 0;
        int size = 0;
    };
    const std::vector<TQueryField>& Fields() const { return fields_; }

private:
    std::vector<TQueryField> fields_;
};

// A command on a connection: its text and parameters; the connection's transactions go through one.
class T__ADOCommand {
public:
    T__ADOCommand() = default;
    explicit T__ADOCommand(T__ADOConnection* connection) : Connection(connection) {}
    T__ADOConnection* Connection = nullptr;
    std::string CommandText;
    std::vector<TParameter> Parameters;
    bool Prepared = false;

    // The dialect's statements; dialect 0 without a connection. Begin answers NoErrors (false
    // when not connected or on an exception); commit and roll back run only when connected.
    bool BeginTransaction();
    void Commit();
    void Rollback();
    void EndTransaction(bool commit);
    // Runs the text; false on a failure.
    bool Execute();
    std::uint8_t Dialect() const { return Connection ? Connection->Dialect() : 0; }
};

// The begin, commit and roll-back statements of a dialect.
struct TTransactionSql {
    const char* begin;
    const char* commit;
    const char* rollback;
};
TTransactionSql TransactionSql(std::uint8_t dialect);

// Drops a pooled connection: here the open connection is closed and opened again, errors ignored.
void ResetKeepConnection(T__ADOConnection& connection);
// The text becomes the query's SQL or the command's text, its ":name" parameters listed.
bool SetCommandSQL(T__ADOQuery* query, T__ADOCommand* command, const std::string& text);
bool SetQuerySQL(T__ADOQuery& query, const std::string& text);
std::vector<TParameter>* GetCommandParams(T__ADOQuery* query, T__ADOCommand* command);
// The parameters whose names equal name (case ignored); their count.
int FindParamsByName(T__ADOCommand& command, const std::string& name, T_Parameters& list);
// Every field of the opened query gives the parameters of its name a null value, its type and
// size; onlyNonBlank changes only parameters with a value, onlyMatched skips fields without a
// parameter. Answers the parameters changed.
int FillParamsFromFields(T__ADOCommand& command, const T__ADOQuery& dataset, bool onlyNonBlank, bool onlyMatched);
