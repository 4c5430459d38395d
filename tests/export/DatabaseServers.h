#pragma once
// The two database servers of the publication's live tests, each a temporary instance in a
// folder of the test's own on a free port of 127.0.0.1, started by the test and stopped with its
// object. Both servers refuse to run as root (as CI runs): their folder then belongs to
// "nobody" and they run through setpriv as that user. The ODBC drivers are the Debian packages',
// registered for the tests' process in a private odbcinst.ini; nothing else on the machine changes.
// The publication's benchmark starts them too, so nothing here asks for the test framework.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "export/T__DBConnData.h"
#include "tests/net/peers/RealPeers.h"
#include "tests/support/TestSupport.h"

namespace dbservers {

using testsupport::Run;

inline constexpr const char* kUser = "torg";
inline constexpr const char* kPassword = "torg-pw";

// argv run as "nobody" when the test runs as root, else as it stands. The kernel clears the
// parent-death signal when a process changes its user, so setpriv sets it again: a test program
// that is killed still takes its servers with it.
inline std::vector<std::string> AsServerUser(std::vector<std::string> argv) {
    if (geteuid() != 0) return argv;
    std::vector<std::string> wrapped{"setpriv",        "--reuid=nobody", "--regid=nogroup",
                                     "--clear-groups", "--pdeathsig",    "keep"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

// A folder inside the test's temporary folder that the server's user owns.
inline std::string ServerFolder(const testsupport::TempDir& dir, const std::string& name) {
    const std::filesystem::path folder = dir.path() / name;
    std::filesystem::create_directories(folder);
    // The server's user must reach its folder through the test's one.
    chmod(dir.path().c_str(), 0755);
    if (geteuid() == 0) Run({"chown", "nobody:nogroup", folder.string()});
    return folder.string();
}

// The newest PostgreSQL's programs.
inline std::string PostgresBin() {
    std::string newest;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error))
        if (std::filesystem::exists(entry.path() / "bin" / "postgres") && entry.path().string() > newest)
            newest = entry.path().string();
    return newest.empty() ? std::string() : newest + "/bin/";
}

// The lines of a text, without the last line's end.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = text.find('\n', from);
        lines.push_back(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
        if (end == std::string::npos) break;
        from = end + 1;
    }
    return lines;
}

// The last lines of the logs a peer's start wrote, for a failure message: a server that did
// not start says why only there, and the test's temporary folder goes with the test.
inline std::string LogTails(const testsupport::TempDir& dir, std::initializer_list<const char*> names) {
    std::string text;
    for (const char* name : names) {
        std::error_code error;
        if (!std::filesystem::exists(dir.file(name), error)) continue;
        const std::vector<std::string> lines = Lines(testsupport::ReadBytes(dir.file(name)));
        text += "\n--- " + std::string(name) + ":";
        for (std::size_t i = lines.size() > 16 ? lines.size() - 16 : 0; i < lines.size(); ++i) text += "\n" + lines[i];
    }
    return text;
}

// The ODBC drivers' registry of the tests' process: the Debian packages' two drivers under their
// own names but without their logs (Debian's entry of psqlODBC writes one per process into the
// system's temporary folder), and psqlODBC again under a name of no known dialect and under one
// of Oracle's. Its folder goes at the process's end.
inline constexpr const char* kNoDialectDriver = "{Generic Unicode}";
inline constexpr const char* kOracleDriver = "{Oracle Unicode}";
inline bool SetPrivateOdbcDrivers() {
    static const testsupport::TempDir dir;
    static const bool written = [] {
        testsupport::WriteBytes(dir.file("odbcinst.ini"),
                                "[PostgreSQL Unicode]\nDriver=psqlodbcw.so\nDebug=0\nCommLog=0\n\n"
                                "[MariaDB Unicode]\nDriver=libmaodbc.so\nThreading=0\n\n"
                                "[Generic Unicode]\nDriver=psqlodbcw.so\nDebug=0\nCommLog=0\n\n"
                                "[Oracle Unicode]\nDriver=psqlodbcw.so\nDebug=0\nCommLog=0\n");
        return setenv("ODBCSYSINI", dir.path().c_str(), 1) == 0;
    }();
    return written;
}
// unixODBC reads ODBCSYSINI once, at the process's first ODBC call, and keeps that folder: the
// private registry is set as the program starts, before any test lists or opens a driver.
inline const bool kPrivateOdbcDriversSet = SetPrivateOdbcDrivers();
inline bool UsePrivateOdbcDrivers() { return kPrivateOdbcDriversSet && SetPrivateOdbcDrivers(); }

// The publication's connection data for the test user's database of a server: PostgreSQL's own
// database "postgres", MariaDB's "pub", through the registry's drivers.
inline T__DBConnData ConnectionData(bool postgres, std::uint16_t port) {
    T__DBConnData data("");
    data.Provider = postgres ? "{PostgreSQL Unicode}" : "{MariaDB Unicode}";
    data.Server = "127.0.0.1";
    data.Port = port;
    data.Database = postgres ? "postgres" : "pub";
    data.Username = kUser;
    data.UserPass = kPassword;
    data.UserPassKind = '?';
    return data;
}

class Postgres {
public:
    // initdb (user, password file, scram-sha-256 on TCP, UTF8), then the server; false, with
    // Error() naming the package, when either fails.
    bool Start() {
        if (!UsePrivateOdbcDrivers()) return false;
        const std::string bin = PostgresBin();
        folder_ = ServerFolder(dir_, "pg");
        const std::string passwordFile = folder_ + "/password";
        testsupport::WriteBytes(passwordFile, kPassword);
        chmod(passwordFile.c_str(), 0644);
        const std::string log = dir_.file("postgres.log");
        if (bin.empty() ||
            Run(AsServerUser({bin + "initdb", "-D", folder_ + "/data", "-U", kUser, "--pwfile=" + passwordFile,
                              "--auth-host=scram-sha-256", "--auth-local=trust", "-E", "UTF8", "--locale=C.UTF-8"}),
                log) != 0)
            return false;
        port_ = realpeers::StartOnFreePort([&](std::uint16_t port) {
            return process_.Start(
                AsServerUser({bin + "postgres", "-D", folder_ + "/data", "-c", "listen_addresses=127.0.0.1", "-p",
                              std::to_string(port), "-k", folder_, "-c", "fsync=off"}),
                log, port);
        });
        return port_ != 0;
    }
    // Runs sql through psql over the server's local socket; true on success.
    bool Sql(const std::string& sql) const {
        return Run(AsServerUser({"psql", "-h", folder_, "-p", std::to_string(port_), "-U", kUser, "-d", "postgres",
                                 "-v", "ON_ERROR_STOP=1", "-c", sql}),
                   dir_.file("psql.log")) == 0;
    }
    // The rows of a query read back by psql, each line its columns joined by a tab; nothing on
    // a failure.
    std::optional<std::vector<std::string>> Rows(const std::string& sql,
                                                 const std::string& database = "postgres") const {
        const std::string out = folder_ + "/psql.out";  // the server's user writes it
        if (Run(AsServerUser({"psql", "-h", folder_, "-p", std::to_string(port_), "-U", kUser, "-d", database, "-A",
                              "-t", "-F", "\t", "-v", "ON_ERROR_STOP=1", "-o", out, "-c", sql}),
                dir_.file("psql.log")) != 0)
            return std::nullopt;
        return Lines(testsupport::ReadBytes(out));
    }
    // Stops the server (the test's outage) and starts it again on the same port.
    bool Stop() {
        return Run(AsServerUser({PostgresBin() + "pg_ctl", "-D", folder_ + "/data", "-m", "fast", "-w", "stop"}),
                   dir_.file("pg_ctl.log")) == 0;
    }
    // The server started again runs on its own, no child of this process: it is stopped when this
    // ends. Its log goes into the folder its user may write.
    bool Restart() {
        restarted_ =
            Run(AsServerUser(
                    {PostgresBin() + "pg_ctl", "-D", folder_ + "/data", "-l", folder_ + "/postgres2.log", "-w", "-o",
                     "-c listen_addresses=127.0.0.1 -p " + std::to_string(port_) + " -k " + folder_ + " -c fsync=off",
                     "start"}),
                dir_.file("pg_ctl.log")) == 0;
        return restarted_;
    }
    Postgres() = default;
    Postgres(const Postgres&) = delete;
    Postgres& operator=(const Postgres&) = delete;
    ~Postgres() {
        if (restarted_) Stop();
    }
    std::uint16_t Port() const { return port_; }
    static std::string Error() { return realpeers::Missing("postgres", "postgresql"); }
    // Error() with the end of the start's logs.
    std::string Failure() const { return Error() + LogTails(dir_, {"postgres.log"}); }

private:
    testsupport::TempDir dir_;
    realpeers::PeerProcess process_;
    std::string folder_;
    std::uint16_t port_ = 0;
    bool restarted_ = false;
};

class MariaDB {
public:
    // mariadb-install-db, the server, then the test's user and database made over the socket.
    bool Start() {
        if (!UsePrivateOdbcDrivers()) return false;
        folder_ = ServerFolder(dir_, "mariadb");
        // A temporary folder of the instance's own: a server starting removes the temporary
        // tables it finds in its folder, and in the shared /tmp those of another test's server
        // still installing its system tables (whose install then failed).
        const std::string temp = folder_ + "/tmp";
        std::filesystem::create_directories(temp);
        chmod(temp.c_str(), 01777);
        const std::string log = dir_.file("mariadb.log");
        if (Run(AsServerUser(
                    {"env", "TMPDIR=" + temp, "mariadb-install-db", "--no-defaults", "--datadir=" + folder_ + "/data"}),
                log) != 0)
            return false;
        port_ = realpeers::StartOnFreePort([&](std::uint16_t port) {
            return process_.Start(
                AsServerUser({"mariadbd", "--no-defaults", "--datadir=" + folder_ + "/data", "--tmpdir=" + temp,
                              "--bind-address=127.0.0.1", "--port=" + std::to_string(port), "--socket=" + Socket(),
                              "--pid-file=" + folder_ + "/pid", "--skip-name-resolve", "--character-set-server=utf8mb4",
                              "--collation-server=utf8mb4_unicode_ci"}),
                log, port);
        });
        return port_ != 0 && Sql(std::string("CREATE DATABASE pub; CREATE USER '") + kUser + "'@'127.0.0.1' " +
                                 "IDENTIFIED BY '" + kPassword + "'; GRANT ALL ON *.* TO '" + kUser + "'@'127.0.0.1';");
    }
    // Runs sql through the mariadb client over the server's socket as the server's user.
    bool Sql(const std::string& sql) const {
        const std::string user = geteuid() == 0 ? "root" : std::string(getlogin() ? getlogin() : "root");
        return Run({"mariadb", "--no-defaults", "--socket=" + Socket(), "-u", user, "-e", sql},
                   dir_.file("client.log")) == 0;
    }
    // The rows of a query in the database pub, read back by the client, each line its columns
    // joined by a tab; nothing on a failure.
    std::optional<std::vector<std::string>> Rows(const std::string& sql) const {
        const std::string user = geteuid() == 0 ? "root" : std::string(getlogin() ? getlogin() : "root");
        const std::string out = dir_.file("client.out");
        if (Run({"sh", "-c", "exec \"$@\" > \"$0\"", out, "mariadb", "--no-defaults", "--socket=" + Socket(), "-u",
                 user, "-N", "-B", "--raw", "pub", "-e", sql},
                dir_.file("client.log")) != 0)
            return std::nullopt;
        return Lines(testsupport::ReadBytes(out));
    }
    std::uint16_t Port() const { return port_; }
    static std::string Error() { return realpeers::Missing("mariadbd", "mariadb-server"); }
    // Error() with the end of the start's logs.
    std::string Failure() const { return Error() + LogTails(dir_, {"mariadb.log", "client.log"}); }

private:
    std::string Socket() const { return folder_ + "/socket"; }

    testsupport::TempDir dir_;
    realpeers::PeerProcess process_;
    std::string folder_;
    std::uint16_t port_ = 0;
};

}  // namespace dbservers
