/*
 * Opens and closes one ODBC connection, runs SQL text over it and reads back results, schema
 * listings and driver facts. An open runs on a worker thread that owns its handles until it hands
 * over a connected link; the calling thread pumps messages while it waits. A statement gets its
 * own handle, freed on return, so what outlives a call is the link, the error list and the rows or
 * field descriptions copied out. The parameters must be set first, then the connection string
 * built, then the link opened. The command and query helpers at the end work through the same
 * connection and also find the named parameters in SQL text.
 */
#include "export/T__ADOConnection.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/MessageLoop.h"
#include "platform/TextCodec.h"

// The driver manager's headers define Windows type names: they stay in this file.
#include <sql.h>
#include <sqlext.h>

// An environment and a connection handle, freed together; disconnected first when connected.
struct T__ADOConnection::Link {
    // The handles start as null so that the destructor can free a link abandoned at any stage of
    // opening: environment only, environment and connection, or fully connected.
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    bool connected = false;

    // Copying is forbidden because two copies would free the same handles twice.
    Link() = default;
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    ~Link() {
        // The order matters: ODBC refuses to free a connection handle that is still connected, and
        // an environment that still has connection handles.
        if (connected) SQLDisconnect(dbc);
        if (dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        if (env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
};

namespace {

constexpr const char* kNoOleDb = "Поставщик OLE DB недоступен, выберите драйвер ODBC";
constexpr const char* kNoDriverManager = "Диспетчер драйверов ODBC недоступен";

// The texts of the handle's diagnostic records, the password (when one is given) masked.
std::vector<std::string> Diagnostics(SQLSMALLINT type, SQLHANDLE handle, const std::string& password) {
    std::vector<std::string> texts;
    if (handle == SQL_NULL_HANDLE) return texts;
    // Diagnostic records are numbered from 1, and the loop ends at the first number the driver has
    // no record for.
    for (SQLSMALLINT record = 1;; ++record) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR message[1024] = {};
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, record, state, &native, message, sizeof message, &length)))
            break;
        std::string text(reinterpret_cast<const char*>(message));
        // The empty password must be excluded, since an empty search text is found everywhere and
        // the loop would insert asterisks without end. The search resumes 3 characters on, past
        // the mask just written, so a password made of asterisks is not found again inside its own
        // mask.
        if (!password.empty())
            for (std::size_t at = text.find(password); at != std::string::npos; at = text.find(password, at + 3))
                text.replace(at, password.size(), "***");
        texts.push_back(std::move(text));
    }
    return texts;
}

// One open on the worker thread. The link passes to the caller only while it still waits; a
// caller that stopped waiting (program end) leaves it to the worker, which frees it.
struct OpenAttempt {
    // The worker and the waiting caller each hold a shared pointer to the attempt, so the lock and
    // the fields stay alive for whichever of the two finishes last.
    std::mutex lock;  // guards the fields below between the worker and the waiting caller
    bool abandoned = false;
    std::shared_ptr<T__ADOConnection::Link> link;
    std::vector<std::string> errors;
    std::atomic<bool> done{false};
};

// Runs detached, on the copies of the string and password that std::thread made. It touches no
// member of the connection object, which may therefore be destroyed while this is still running.
void RunOpen(const std::shared_ptr<OpenAttempt>& attempt, const std::string& connectionString,
             const std::string& password) {
    auto link = std::make_shared<T__ADOConnection::Link>();
    std::vector<std::string> errors;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &link->env))) {
        errors.emplace_back(kNoDriverManager);
    } else {
        // The ODBC version has to be declared before a connection handle can be allocated from the
        // environment.
        SQLSetEnvAttr(link->env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, link->env, &link->dbc))) {
            errors = Diagnostics(SQL_HANDLE_ENV, link->env, password);
            if (errors.empty()) errors.emplace_back(kNoDriverManager);
        } else {
            // The login time-out counts only when set before connecting. The second time-out
            // bounds other requests on the connection, such as the catalog calls, which set no
            // time-out of their own.
            SQLSetConnectAttr(link->dbc, SQL_ATTR_LOGIN_TIMEOUT,
                              reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(T__ADOConnection::LoginTimeout)), 0);
            SQLSetConnectAttr(link->dbc, SQL_ATTR_CONNECTION_TIMEOUT,
                              reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(T__ADOConnection::CommandTimeout)), 0);
            // The driver manager takes a non-const pointer, so it gets a local copy.
            // SQL_DRIVER_NOPROMPT makes an incomplete connection string fail instead of opening a
            // dialog from this worker thread.
            std::string text = connectionString;
            const SQLRETURN result =
                SQLDriverConnect(link->dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                                 static_cast<SQLSMALLINT>(text.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
            link->connected = SQL_SUCCEEDED(result);
            if (!link->connected) {
                errors = Diagnostics(SQL_HANDLE_DBC, link->dbc, password);
                if (errors.empty()) errors.emplace_back("SQLDriverConnect: " + std::to_string(result));
            }
        }
    }
    // Handing over and giving up exclude each other through this lock: either the caller has not
    // given up and receives the link, or it has and the link stays in the local variable. The
    // guard is declared after the link and so is destroyed first, which means an abandoned
    // connection is closed without holding the lock.
    std::lock_guard guard(attempt->lock);
    if (!attempt->abandoned) {
        // A link is handed over only when connected, so the caller may take a non-null link as a
        // successful open. After a failure just the errors pass.
        if (link->connected) attempt->link = std::move(link);
        attempt->errors = std::move(errors);
    }
    // Set last and still under the lock, so a caller that sees it and then takes the lock finds
    // the link and the errors complete.
    attempt->done.store(true);
    // An abandoned link is freed here, on the thread that owns it.
}

// Joins the errors with a separator line between the kept ones. With errors A, B, C and except
// pointing to A, the result is B, the separator, C; a null except keeps them all.
std::string JoinErrors(const std::vector<std::string>& errors, const std::string* except) {
    std::string text;
    for (const std::string& error : errors) {
        if (except && SameText(error, *except)) continue;
        if (!text.empty()) text += "\r\n•••\r\n";
        text += error;
    }
    return text;
}

// One text of the driver's information about the connection; nothing when it has none.
std::optional<std::string> InfoText(SQLHDBC dbc, SQLUSMALLINT item) {
    // The driver ends the text with a zero within the buffer, so at most 511 bytes come back and a
    // longer text is cut.
    SQLCHAR value[512] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetInfo(dbc, item, value, sizeof value, &length))) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(value));
}

}  // namespace

T__ADOConnection::T__ADOConnection() = default;

T__ADOConnection::~T__ADOConnection() { Close(); }

// Copies the fields but no password, and forgets the old connection string and password, so
// SetODBCConnection or OpenWithODBC must follow before the next open. A link already open is left
// as it is; the new parameters count from the next open.
void T__ADOConnection::SetConnParams(const T__DBConnData& data) {
    connData_.Reset();
    connData_.Provider = data.Provider;
    connData_.Server = data.Server;
    connData_.Port = data.Port;
    connData_.Database = data.Database;
    connData_.Username = data.Username;
    connData_.Extras = data.Extras;
    connData_.Classify();
    connectionString_.clear();
    password_.clear();
}

// The password is kept beside the string for two uses: to mask it in diagnostics, and to let
// OpenClean open again later without asking for it.
void T__ADOConnection::SetODBCConnection(const std::string& password) {
    connectionString_ = connData_.BuildConnectionString(password);
    password_ = password;
}

void T__ADOConnection::OpenWithODBC(const std::string& password) {
    SetODBCConnection(password);
    if (!OpenClean()) throw std::runtime_error("T__ADOConnection.OpenWithODBC: " + ErrorText());
}

// Drops the old link and errors first, so a failed open leaves the connection closed and the error
// list about this attempt alone. It uses the string stored by SetODBCConnection and returns false
// on failure rather than throwing, unlike OpenWithODBC.
bool T__ADOConnection::OpenClean() {
    ClearErrors();
    Close();
    if (!connData_.IsODBC) {
        errors_.emplace_back(kNoOleDb);
        return false;
    }
    auto attempt = std::make_shared<OpenAttempt>();
    // The open's worker: it owns the handles until it hands them over or frees them, and ends
    // by itself within the login time-out.
    std::thread(RunOpen, attempt, connectionString_, password_).detach();
    // The driver's own time-out ends the open; the wait's bound only ends a hung driver.
    pumpFor((LoginTimeout + 30) * 1000, [&] { return attempt->done.load(); });
    std::lock_guard guard(attempt->lock);
    // The flag is read again under the lock because the worker may have finished just after the
    // wait gave up; its result is then used as usual. Otherwise the attempt is marked abandoned
    // and the worker frees its own link.
    if (!attempt->done.load()) {
        attempt->abandoned = true;
        errors_.emplace_back("T__ADOConnection.Open: ожидание соединения прервано");
        return false;
    }
    link_ = std::move(attempt->link);
    errors_ = std::move(attempt->errors);
    return link_ != nullptr;
}

// Dropping the pointer runs the link's destructor, which disconnects and frees the handles.
// Closing a closed connection does nothing.
void T__ADOConnection::Close() { link_.reset(); }

// Tells that an open succeeded and no Close followed. The server is not asked, so a connection
// lost on the network still counts as connected until it is closed.
bool T__ADOConnection::Connected() const { return link_ != nullptr; }

std::string T__ADOConnection::GetServerName() const { return connData_.Server + "::" + connData_.Database; }

std::string T__ADOConnection::GetDatabaseName() const {
    return "{" + DialectName(connData_.Dialect) + "} " + GetServerName();
}

std::string T__ADOConnection::ErrorText() const { return JoinErrors(errors_, nullptr); }

std::string T__ADOConnection::ErrorTextExcept(const std::string& message) const {
    return JoinErrors(errors_, &message);
}

std::vector<std::string> T__ADOConnection::ListConnectionProperties() const {
    std::vector<std::string> lines;
    // Without a link the list is empty; with one it has eight lines, because an item the driver
    // cannot answer still adds a line reading NULL.
    if (!link_) return lines;
    const std::pair<const char*, SQLUSMALLINT> kItems[] = {
        {"DBMS Name", SQL_DBMS_NAME},
        {"DBMS Version", SQL_DBMS_VER},
        {"Driver Name", SQL_DRIVER_NAME},
        {"Driver Version", SQL_DRIVER_VER},
        {"Driver ODBC Version", SQL_DRIVER_ODBC_VER},
        {"ODBC Version", SQL_ODBC_VER},
        {"Server Name", SQL_SERVER_NAME},
        {"Database Name", SQL_DATABASE_NAME},
    };
    for (const auto& [name, item] : kItems) {
        const std::optional<std::string> value = InfoText(link_->dbc, item);
        lines.push_back(value ? std::string(name) + "=" + *value : std::string("NULL"));
    }
    return lines;
}

// ---- statements ----

namespace {

// A statement handle of the connection, freed with its object.
class Statement {
public:
    explicit Statement(SQLHDBC dbc) {
        // A failed allocation leaves the null handle, which callers must test through get() before
        // using the statement.
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt_))) stmt_ = SQL_NULL_HSTMT;
    }
    ~Statement() {
        if (stmt_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    SQLHSTMT get() const { return stmt_; }

private:
    SQLHSTMT stmt_ = SQL_NULL_HSTMT;
};

// The statements go in UTF-16 through the drivers' wide entry points, whatever the driver
// manager's own code page.
std::u16string Wide(const std::string& text) {
    // The size of the result counts UTF-16 units, which is what the wide entry points expect as a
    // length: a character outside the basic plane counts as two.
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toStdU16String();
}

std::string Narrow(const SQLWCHAR* text, std::size_t length) {
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text), qsizetype(length)).toStdString();
}

// The value of a column of the current row as UTF-8; nothing for null.
std::optional<std::string> ColumnText(SQLHSTMT stmt, SQLUSMALLINT column) {
    // Long values arrive in pieces. With two-byte units the buffer holds 2047 characters and a
    // closing zero, so a value of 5000 characters is read as 2047, 2047 and 906. An empty string
    // gives an empty text, not the nothing that stands for null.
    std::u16string value;
    SQLWCHAR chunk[2048];
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = SQLGetData(stmt, column, SQL_C_WCHAR, chunk, sizeof chunk, &indicator);
        if (rc == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(rc)) return std::nullopt;
        if (indicator == SQL_NULL_DATA) return std::nullopt;
        const std::size_t room = sizeof chunk / sizeof(SQLWCHAR) - 1;
        // The indicator is the length still to come before this call, not the length delivered.
        // When it is unknown or larger than the buffer, the buffer was filled and the full room
        // counts.
        const std::size_t got = indicator == SQL_NO_TOTAL || std::size_t(indicator) / sizeof(SQLWCHAR) > room
                                    ? room
                                    : std::size_t(indicator) / sizeof(SQLWCHAR);
        value.append(reinterpret_cast<const char16_t*>(chunk), got);
        // Plain success marks the last piece; success with information means the value was cut and
        // the next call continues it.
        if (rc == SQL_SUCCESS) break;
    }
    return QString::fromStdU16String(value).toStdString();
}

// Column names (upper case) and rows of an executed statement's result.
T__ADOConnection::TRows FetchAll(SQLHSTMT stmt) {
    T__ADOConnection::TRows rows;
    SQLSMALLINT count = 0;
    SQLNumResultCols(stmt, &count);
    for (SQLSMALLINT c = 1; c <= count; ++c) {
        SQLWCHAR name[256] = {};
        SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeColW(stmt, c, name, 255, &length, &type, &size, &digits, &nullable);
        // The driver reports the full length of the name even when the name was cut to the buffer,
        // so the length is limited to the 255 characters that can be there.
        rows.columns.push_back(AnsiUpperCase(Narrow(name, std::min<std::size_t>(length, 255))));
    }
    // A statement without a result set has no columns, and fetching from it would be an error, so
    // the loop is skipped and empty rows are returned.
    while (count > 0 && SQL_SUCCEEDED(SQLFetch(stmt))) {
        std::vector<std::optional<std::string>> row;
        // Columns are read from left to right, as many drivers allow SQLGetData in ascending
        // column order only.
        for (SQLSMALLINT c = 1; c <= count; ++c) row.push_back(ColumnText(stmt, SQLUSMALLINT(c)));
        rows.rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

// The column must be given in upper case, because the stored names are upper case and the
// comparison is exact. An unknown column, a row out of range and a null all give an empty string;
// read the rows directly where null must be told apart.
std::string T__ADOConnection::TRows::Value(std::size_t row, const std::string& column) const {
    const auto at = std::find(columns.begin(), columns.end(), column);
    if (row >= rows.size() || at == columns.end()) return {};
    const std::optional<std::string>& value = rows[row][std::size_t(at - columns.begin())];
    return value ? *value : std::string();
}

// Errors are added to the list, which is not cleared here, so a caller that judges by the list has
// to clear it beforehand.
bool T__ADOConnection::Execute(const std::string& sql) {
    if (!link_) {
        errors_.emplace_back("T__ADOConnection.Execute: нет соединения с базой");
        return false;
    }
    Statement stmt(link_->dbc);
    if (stmt.get() == SQL_NULL_HSTMT) {
        for (std::string& e : Diagnostics(SQL_HANDLE_DBC, link_->dbc, password_)) errors_.push_back(std::move(e));
        if (errors_.empty()) errors_.emplace_back("T__ADOConnection.Execute: SQLAllocHandle");
        return false;
    }
    // This time-out belongs to the statement handle, and each call makes a new handle, so it is
    // set every time.
    SQLSetStmtAttr(stmt.get(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(CommandTimeout)), 0);
    std::u16string text = Wide(sql);
    SQLRETURN rc = SQLExecDirectW(stmt.get(), reinterpret_cast<SQLWCHAR*>(text.data()), SQLINTEGER(text.size()));
    // ODBC 3 answers SQL_NO_DATA when an update or delete touched no row, which is a success here.
    bool ok = SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
    if (!ok) {
        std::vector<std::string> found = Diagnostics(SQL_HANDLE_STMT, stmt.get(), password_);
        if (found.empty()) found.emplace_back("SQLExecDirect: " + std::to_string(rc));
        for (std::string& e : found) errors_.push_back(std::move(e));
        return false;
    }
    // A batch answers statement by statement: a later one's failure shows only on its result.
    while ((rc = SQLMoreResults(stmt.get())) != SQL_NO_DATA) {
        // Row counts and informational results are passed over; the first failed one ends the
        // batch. Statements before it have already run, so a batch that must apply as a whole
        // needs a transaction around it.
        if (SQL_SUCCEEDED(rc)) continue;
        std::vector<std::string> found = Diagnostics(SQL_HANDLE_STMT, stmt.get(), password_);
        if (found.empty()) found.emplace_back("SQLMoreResults: " + std::to_string(rc));
        for (std::string& e : found) errors_.push_back(std::move(e));
        return false;
    }
    return true;
}

// Nothing means that there is no connection or the statement failed; a statement that ran but
// found no rows gives a value with an empty row list. Only the first result set is read.
std::optional<T__ADOConnection::TRows> T__ADOConnection::Query(const std::string& sql) {
    if (!link_) return std::nullopt;
    Statement stmt(link_->dbc);
    std::u16string text = Wide(sql);
    if (stmt.get() == SQL_NULL_HSTMT ||
        !SQL_SUCCEEDED(SQLExecDirectW(stmt.get(), reinterpret_cast<SQLWCHAR*>(text.data()), SQLINTEGER(text.size())))) {
        for (std::string& e : Diagnostics(SQL_HANDLE_STMT, stmt.get(), password_)) errors_.push_back(std::move(e));
        return std::nullopt;
    }
    return FetchAll(stmt.get());
}

std::optional<T__ADOConnection::TRows> T__ADOConnection::SchemaRowset(TSchemaRowset kind, const std::string& catalog,
                                                                      const std::string& schema,
                                                                      const std::string& table) {
    if (!link_) return std::nullopt;
    Statement stmt(link_->dbc);
    if (stmt.get() == SQL_NULL_HSTMT) return std::nullopt;
    // The names are searched as they stand: the table's name may hold '_', a pattern letter.
    SQLSetStmtAttr(stmt.get(), SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(SQL_FALSE), 0);
    std::u16string wideCatalog = Wide(catalog), wideSchema = Wide(schema), wideTable = Wide(table);
    SQLWCHAR* cat = catalog.empty() ? nullptr : reinterpret_cast<SQLWCHAR*>(wideCatalog.data());
    const SQLSMALLINT catLength = catalog.empty() ? 0 : SQLSMALLINT(wideCatalog.size());
    SQLWCHAR* sch = schema.empty() ? nullptr : reinterpret_cast<SQLWCHAR*>(wideSchema.data());
    const SQLSMALLINT schLength = schema.empty() ? 0 : SQLSMALLINT(wideSchema.size());
    SQLWCHAR* name = reinterpret_cast<SQLWCHAR*>(wideTable.data());
    const SQLSMALLINT nameLength = SQLSMALLINT(wideTable.size());
    SQLRETURN rc = SQL_ERROR;
    switch (kind) {
        case TSchemaRowset::Tables:
            rc = SQLTablesW(stmt.get(), cat, catLength, sch, schLength, name, nameLength, nullptr, 0);
            break;
        case TSchemaRowset::Columns:
            rc = SQLColumnsW(stmt.get(), cat, catLength, sch, schLength, name, nameLength, nullptr, 0);
            break;
        case TSchemaRowset::PrimaryKeys:
            rc = SQLPrimaryKeysW(stmt.get(), cat, catLength, sch, schLength, name, nameLength);
            break;
        case TSchemaRowset::Statistics:
            // Asks for all indexes, not just the unique ones, and with SQL_QUICK spares the server
            // from computing statistics for the answer.
            rc = SQLStatisticsW(stmt.get(), cat, catLength, sch, schLength, name, nameLength, SQL_INDEX_ALL, SQL_QUICK);
            break;
    }
    if (!SQL_SUCCEEDED(rc)) {
        for (std::string& e : Diagnostics(SQL_HANDLE_STMT, stmt.get(), password_)) errors_.push_back(std::move(e));
        return std::nullopt;
    }
    return FetchAll(stmt.get());
}

// A temporary command is enough, because the transaction is opened by SQL text and belongs to the
// connection, not to the command that started it.
bool T__ADOConnection::BeginTransaction() { return T__ADOCommand(this).BeginTransaction(); }

void T__ADOConnection::EndTransaction(bool commit) { T__ADOCommand(this).EndTransaction(commit); }

// ---- commands and queries ----

TTransactionSql TransactionSql(std::uint8_t dialect) {
    switch (dialect) {
        case kDialectMSSQL:
            // SQL Server may already have rolled the transaction back after an error, and a COMMIT
            // or ROLLBACK without one is itself an error, hence the count test.
            return {" BEGIN TRANSACTION ", " IF @@TRANCOUNT>0 COMMIT TRANSACTION ",
                    " IF @@TRANCOUNT>0 ROLLBACK TRANSACTION "};
        // MySQL does not accept BEGIN TRANSACTION, so it needs its own opening statement.
        case kDialectMySQL: return {" START TRANSACTION ", " COMMIT ", " ROLLBACK "};
        default: return {" BEGIN TRANSACTION ", " COMMIT ", " ROLLBACK "};
    }
}

bool T__ADOCommand::BeginTransaction() {
    if (!Connection || !Connection->Connected()) return false;
    try {
        // The transaction's text replaces the command's own, here as in Commit and Rollback, so a
        // command used for both needs its SQL set again afterwards.
        CommandText = TransactionSql(Dialect()).begin;
        // Old errors would make NoErrors report a failure that is not this statement's.
        Connection->ClearErrors();
        Execute();
        return Connection->NoErrors();
    } catch (const std::exception&) {
        return false;
    }
}

// Does nothing without a connection. No result is returned; a refused statement leaves its text in
// the connection's error list, as it does in Rollback.
void T__ADOCommand::Commit() {
    if (!Connection || !Connection->Connected()) return;
    CommandText = TransactionSql(Dialect()).commit;
    Execute();
}

void T__ADOCommand::Rollback() {
    if (!Connection || !Connection->Connected()) return;
    CommandText = TransactionSql(Dialect()).rollback;
    Execute();
}

void T__ADOCommand::EndTransaction(bool commit) {
    if (commit)
        Commit();
    else
        Rollback();
}

bool T__ADOCommand::Execute() { return Connection && Connection->Execute(CommandText); }

T__ADOQuery::T__ADOQuery(bool batch) : T__ADOQuery(batch, nullptr) {}

T__ADOQuery::T__ADOQuery(bool batch, T__ADOConnection* connection)
    : LockType(batch ? TLockType::BatchOptimistic : TLockType::Optimistic), Connection(connection) {}

// Runs the SQL only to learn its columns: names, types and sizes are stored and no row is fetched,
// since the statement handle ends with this method. The fields are cleared first, so after a
// failure the list is empty rather than stale.
bool T__ADOQuery::Open() {
    fields_.clear();
    if (!Connection || !Connection->Link_()) return false;
    Statement stmt(Connection->Link_()->dbc);
    std::u16string text = Wide(SQL);
    if (stmt.get() == SQL_NULL_HSTMT ||
        !SQL_SUCCEEDED(SQLExecDirectW(stmt.get(), reinterpret_cast<SQLWCHAR*>(text.data()), SQLINTEGER(text.size()))))
        return false;
    SQLSMALLINT count = 0;
    SQLNumResultCols(stmt.get(), &count);
    for (SQLSMALLINT c = 1; c <= count; ++c) {
        SQLWCHAR name[256] = {};
        SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeColW(stmt.get(), c, name, 255, &length, &type, &size, &digits, &nullable);
        fields_.push_back({AnsiUpperCase(Narrow(name, std::min<std::size_t>(length, 255))), type, int(size)});
    }
    return true;
}

void ResetKeepConnection(T__ADOConnection& connection) {
    // A closed connection stays closed. An open one is reopened with the stored string, and since
    // no result is returned, the caller must ask Connected() afterwards.
    if (!connection.Connected()) return;
    connection.Close();
    connection.OpenClean();
}

namespace {

// ":name" markers outside quotes, each once, in order (a "::" cast is no marker).
std::vector<TParameter> ParseParameters(const std::string& text) {
    // Scanning "a = :ID AND b = ':x' AND c::int = :id" gives the single parameter ID: ':x' is
    // inside quotes, "::" is a cast, and :id differs from ID only in case. The first spelling
    // found is the one kept.
    std::vector<TParameter> found;
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            // A doubled quote inside a literal needs no special case: the first one closes the
            // literal and the second opens it again at once.
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '\'' || c == '"' || c == '`') {
            quote = c;
            continue;
        }
        if (c != ':') continue;
        if (i + 1 < text.size() && text[i + 1] == ':') {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
        // A colon with no name after it, as in ":=", is passed over.
        if (end == i + 1) continue;
        const std::string name = text.substr(i + 1, end - i - 1);
        if (std::none_of(found.begin(), found.end(), [&](const TParameter& p) { return SameText(p.name, name); }))
            found.push_back({name, 0, 0, std::nullopt});
        // The loop's own increment then lands on the first character after the name, which may be
        // a quote that has to be seen.
        i = end - 1;
    }
    return found;
}

}  // namespace

bool SetCommandSQL(T__ADOQuery* query, T__ADOCommand* command, const std::string& text) {
    // The query wins when both are given. Setting a text rebuilds the parameter list, so values
    // assigned to the old parameters are lost and must be filled in again.
    if (query) return SetQuerySQL(*query, text);
    if (!command) return false;
    command->CommandText = text;
    command->Parameters = ParseParameters(text);
    command->Prepared = false;
    return true;
}

bool SetQuerySQL(T__ADOQuery& query, const std::string& text) {
    query.Close();
    query.SQL = text;
    query.Parameters = ParseParameters(text);
    return true;
}

std::vector<TParameter>* GetCommandParams(T__ADOQuery* query, T__ADOCommand* command) {
    if (query) return &query->Parameters;
    if (command) return &command->Parameters;
    return nullptr;
}

// The list receives pointers into the command's own parameters. They dangle once that vector is
// rebuilt or grows, for instance through SetCommandSQL, so they should be used at once.
int FindParamsByName(T__ADOCommand& command, const std::string& name, T_Parameters& list) {
    list.clear();
    for (TParameter& p : command.Parameters)
        if (SameText(p.name, name)) list.push_back(&p);
    return int(list.size());
}

// Gives parameters the type and size of the field with the same name, clears their value, and
// returns how many were changed. With fields ID and PRICE and parameters :id and :qty the result
// is 1. The query must have been opened before, as its field list is filled there.
int FillParamsFromFields(T__ADOCommand& command, const T__ADOQuery& dataset, bool onlyNonBlank, bool onlyMatched) {
    int changed = 0;
    for (const T__ADOQuery::TQueryField& field : dataset.Fields()) {
        T_Parameters list;
        if (FindParamsByName(command, field.name, list) == 0 && onlyMatched) continue;
        for (TParameter* p : list) {
            // With onlyNonBlank, a parameter that has no value or an empty one keeps its type and
            // size and is not counted.
            if (onlyNonBlank && (!p->value || p->value->empty())) continue;
            p->value.reset();
            p->dataType = field.dataType;
            p->size = field.size;
            ++changed;
        }
    }
    return changed;
}
