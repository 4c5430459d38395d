#include "export/T__ADOConnection.h"

#include <atomic>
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
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    bool connected = false;

    Link() = default;
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    ~Link() {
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
    for (SQLSMALLINT record = 1;; ++record) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR message[1024] = {};
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, record, state, &native, message, sizeof message, &length)))
            break;
        std::string text(reinterpret_cast<const char*>(message));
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
    std::mutex lock;  // guards the fields below between the worker and the waiting caller
    bool abandoned = false;
    std::shared_ptr<T__ADOConnection::Link> link;
    std::vector<std::string> errors;
    std::atomic<bool> done{false};
};

void RunOpen(const std::shared_ptr<OpenAttempt>& attempt, const std::string& connectionString,
             const std::string& password) {
    auto link = std::make_shared<T__ADOConnection::Link>();
    std::vector<std::string> errors;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &link->env))) {
        errors.emplace_back(kNoDriverManager);
    } else {
        SQLSetEnvAttr(link->env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, link->env, &link->dbc))) {
            errors = Diagnostics(SQL_HANDLE_ENV, link->env, password);
            if (errors.empty()) errors.emplace_back(kNoDriverManager);
        } else {
            SQLSetConnectAttr(link->dbc, SQL_ATTR_LOGIN_TIMEOUT,
                              reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(T__ADOConnection::LoginTimeout)), 0);
            SQLSetConnectAttr(link->dbc, SQL_ATTR_CONNECTION_TIMEOUT,
                              reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(T__ADOConnection::CommandTimeout)), 0);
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
    std::lock_guard guard(attempt->lock);
    if (!attempt->abandoned) {
        if (link->connected) attempt->link = std::move(link);
        attempt->errors = std::move(errors);
    }
    attempt->done.store(true);
    // An abandoned link is freed here, on the thread that owns it.
}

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
    SQLCHAR value[512] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetInfo(dbc, item, value, sizeof value, &length))) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(value));
}

}  // namespace

T__ADOConnection::T__ADOConnection() = default;

T__ADOConnection::~T__ADOConnection() { Close(); }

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

void T__ADOConnection::SetODBCConnection(const std::string& password) {
    connectionString_ = connData_.BuildConnectionString(password);
    password_ = password;
}

void T__ADOConnection::OpenWithODBC(const std::string& password) {
    SetODBCConnection(password);
    if (!OpenClean()) throw std::runtime_error("T__ADOConnection.OpenWithODBC: " + ErrorText());
}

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
    if (!attempt->done.load()) {
        attempt->abandoned = true;
        errors_.emplace_back("T__ADOConnection.Open: ожидание соединения прервано");
        return false;
    }
    link_ = std::move(attempt->link);
    errors_ = std::move(attempt->errors);
    return link_ != nullptr;
}

void T__ADOConnection::Close() { link_.reset(); }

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
