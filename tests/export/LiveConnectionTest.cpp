// The publication's connection against live servers: PostgreSQL and MariaDB started for the
// test on 127.0.0.1, reached through their Debian ODBC drivers. A connection test lists the
// driver's properties, a wrong password is refused without the password reaching any text, a
// password holding ';' and '}' connects, the publisher connects only when on or forced and
// follows a profile switch, and the message loop goes on while an open waits for a silent peer.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <string>
#include <vector>

#include "export/T__ADOConnection.h"
#include "export/TTCSQLData.h"
#include "foundation/SDSIniFiles.h"
#include "tests/export/DatabaseServers.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"

namespace {

struct LiveServer {
    const char* driver;
    const char* database;
    std::uint16_t port;
};

// The connection data of a server, the password kept apart as the dialog keeps it.
T__DBConnData Data(const LiveServer& server, const std::string& user) {
    T__DBConnData data("");
    data.Provider = server.driver;
    data.Server = "127.0.0.1";
    data.Port = server.port;
    data.Database = server.database;
    data.Username = user;
    return data;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// What every server must do: test, refuse a wrong password quietly, take an awkward password,
// and serve the publisher's connect and profile switch.
void CheckServer(const LiveServer& server, const std::string& dbmsName, const std::string& awkwardUser,
                 const std::string& awkwardPassword) {
    LogLines log;
    {
        T__ADOConnection connection;
        connection.SetConnParams(Data(server, dbservers::kUser));
        connection.SetODBCConnection(dbservers::kPassword);
        ASSERT_TRUE(connection.OpenClean()) << connection.ErrorText();
        const std::vector<std::string> lines = connection.ListConnectionProperties();
        EXPECT_TRUE(Contains(lines, "DBMS Name=" + dbmsName)) << testing::PrintToString(lines);
        EXPECT_TRUE(Contains(lines, "Database Name=" + std::string(server.database))) << testing::PrintToString(lines);
        for (const std::string& line : lines) EXPECT_EQ(line.find(dbservers::kPassword), std::string::npos);
    }
    {
        const std::string wrong = "Wrong;Secret}9";
        T__ADOConnection connection;
        connection.SetConnParams(Data(server, dbservers::kUser));
        connection.SetODBCConnection(wrong);
        EXPECT_FALSE(connection.OpenClean());
        EXPECT_FALSE(connection.Connected());
        EXPECT_FALSE(connection.ErrorText().empty());
        EXPECT_EQ(connection.ErrorText().find("Secret"), std::string::npos) << connection.ErrorText();
        EXPECT_THROW(connection.OpenWithODBC(wrong), std::runtime_error);
        for (const std::string& line : log.Texts()) EXPECT_EQ(line.find("Secret"), std::string::npos) << line;
    }
    {
        T__ADOConnection connection;
        connection.SetConnParams(Data(server, awkwardUser));
        connection.SetODBCConnection(awkwardPassword);
        EXPECT_TRUE(connection.OpenClean()) << connection.ErrorText();
    }

    // The publisher, on a settings file whose profile "Live" names the server and "Other" a
    // database that does not exist.
    testsupport::TempDir dir;
    const std::string ini = dir.file("torgclient.SQL.INI");
    {
        T__DBConnData data = Data(server, dbservers::kUser);
        T__DBConnData file(ini);
        for (const char* profile : {"Other", "Live"}) {
            file.AddProfile(profile);
            file.Provider = data.Provider;
            file.Server = data.Server;
            file.Port = data.Port;
            file.Username = data.Username;
            file.Database = std::string(profile) == "Live" ? server.database : "no_such_database";
            file.UserPass = dbservers::kPassword;
            file.UserPassKind = '?';
            ASSERT_TRUE(file.Save());
        }
    }
    TTCSQLData publisher(ini);
    ASSERT_EQ(publisher.ConnData().GetProfile(), "Live");
    publisher.Connect(false);
    EXPECT_FALSE(publisher.IsConnected());
    publisher.Connect(true);
    ASSERT_TRUE(publisher.IsConnected()) << publisher.Connection().ErrorText();
    EXPECT_EQ(publisher.ConnectedParams().ShortName, "127.0.0.1::" + std::string(server.database));
    EXPECT_EQ(publisher.ConnectAttempts, 2);
    publisher.Connect(false);  // off and not forced: closed
    EXPECT_FALSE(publisher.IsConnected());
    publisher.ConnData().SetProfile("Other");
    publisher.LoadParams();
    publisher.ApplyConnParams();
    EXPECT_THROW(publisher.Connect(true), std::runtime_error);
    EXPECT_FALSE(publisher.IsConnected());
    for (const std::string& line : log.Texts()) EXPECT_EQ(line.find(dbservers::kPassword), std::string::npos) << line;
}

TEST(LiveConnection, PostgreSQL) {
    testsupport::CoreApp();
    dbservers::Postgres server;
    ASSERT_TRUE(server.Start()) << server.Failure();
    ASSERT_TRUE(server.Sql("CREATE ROLE awkward LOGIN PASSWORD 'a;b}c{d'"));
    CheckServer({"{PostgreSQL Unicode}", "postgres", server.Port()}, "PostgreSQL", "awkward", "a;b}c{d");
}

TEST(LiveConnection, MariaDB) {
    testsupport::CoreApp();
    dbservers::MariaDB server;
    ASSERT_TRUE(server.Start()) << server.Failure();
    ASSERT_TRUE(
        server.Sql("CREATE USER 'awkward'@'127.0.0.1' IDENTIFIED BY 'a;b}c{d'; GRANT ALL ON pub.* TO "
                   "'awkward'@'127.0.0.1';"));
    CheckServer({"{MariaDB Unicode}", "pub", server.Port()}, "MariaDB", "awkward", "a;b}c{d");
}

// A peer that takes the connection and says nothing: the open waits on the worker while the
// message loop runs; the peer hangs up once the loop has ticked a few times.
TEST(LiveConnection, MessageLoopGoesOnWhileAnOpenWaitsForASilentPeer) {
    testsupport::CoreApp();
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    QTcpSocket* peer = nullptr;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] { peer = silent.nextPendingConnection(); });
    int ticks = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        ++ticks;
        if (ticks >= 3 && peer) peer->abort();
    });
    heartbeat.start(10);
    T__DBConnData data("");
    data.Provider = "{MariaDB Unicode}";
    data.Server = "127.0.0.1";
    data.Port = silent.serverPort();
    data.Database = "pub";
    data.Username = "nobody";
    T__ADOConnection connection;
    connection.SetConnParams(data);
    connection.SetODBCConnection("pw");
    EXPECT_FALSE(connection.OpenClean());
    EXPECT_GE(ticks, 3);
    EXPECT_NE(peer, nullptr);
}

}  // namespace
