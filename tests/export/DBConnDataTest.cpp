// The publication's connection parameters: the dialect and flags a driver name gives, the
// connection strings, what Differs compares, the profiles and the offered drivers of the
// publishing settings file, and the publisher's settings.
#include "export/T__DBConnData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include <string>
#include <vector>

#include "export/OdbcDrivers.h"
#include "export/TTCSQLData.h"
#include "foundation/SDSIniFiles.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(DBConnData, ClassifyGivesDialectOdbcAndFlags) {
    struct Case {
        const char* provider;
        bool odbc;
        int dialect;
        int flags;
    };
    // A name in braces is an ODBC driver, any other an OLE DB provider. The dialects are 1 for SQL
    // Server, 2 for Oracle, 3 for PostgreSQL, 4 for MySQL and MariaDB, and 0 for a name that fits
    // none. When a name mentions both SQL Server and MySQL, MySQL wins. The flags 135 are the
    // usual 7 with 128 added.
    const std::vector<Case> cases{
        {"{MySQL ODBC 5.3 ANSI Driver}", true, 4, 7},
        {"{ODBC Driver 11 for SQL Server}", true, 1, 135},
        {"SQLOLEDB.1", false, 1, 7},
        {"{PostgreSQL Unicode}", true, 3, 7},
        {"{MariaDB Unicode}", true, 4, 7},
        {"OraOLEDB.Oracle", false, 2, 7},
        {"{SQL Server MySQL bridge}", true, 4, 7},
        {"{Something else}", true, 0, 7},
        {"", false, 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.provider);
        T__DBConnBaseData data;
        data.Provider = c.provider;
        data.Server = "db";
        data.Database = "pub";
        data.Username = "u";
        // Called after the fields are filled, since the three names checked below are made from
        // server, database and user as well.
        data.Classify();
        EXPECT_EQ(data.IsODBC, c.odbc);
        EXPECT_EQ(data.Dialect, c.dialect);
        EXPECT_EQ(data.ProviderFlags, c.flags);
        EXPECT_EQ(data.FullName, "db.pub.u");
        EXPECT_EQ(data.ShortName, "db::pub");
        // Built with DialectName, so the test fixes the form of the name but not the wording of
        // the dialect.
        EXPECT_EQ(data.LongName, "{" + DialectName(data.Dialect) + "} db::pub");
    }
}

TEST(DBConnData, ConnectionStringsByKindAndDialect) {
    struct Case {
        const char* provider;
        const char* password;
        const char* expected;
    };
    // Every case has port 5, but the SQL Server and OLE DB strings carry no port. PostgreSQL over
    // ODBC adds two size settings, and the extras come last in each string. For quoting, "a;b}c"
    // becomes "{a;b}}c}", while "{x" becomes "{{x}": a leading '{' calls for braces but is not
    // doubled. A blank inside a value needs none.
    const std::vector<Case> cases{
        {"{MariaDB Unicode}", "pw", "DRIVER={MariaDB Unicode};SERVER=h;PORT=5;DATABASE=d;UID=u;PWD=pw;X=1;"},
        {"{PostgreSQL Unicode}", "pw",
         "DRIVER={PostgreSQL Unicode};SERVER=h;PORT=5;DATABASE=d;UID=u;PWD=pw;MaxLongVarcharSize=8000;"
         "MaxVarcharSize=4000;X=1;"},
        {"{SQL Server}", "pw", "DRIVER={SQL Server};SERVER=h;DATABASE=d;UID=u;PWD=pw;X=1;"},
        {"PostgreSQL OLE DB", "pw", "Provider=PostgreSQL OLE DB;Data Source=h;Location=d;User ID=u;Password=pw;X=1;"},
        {"SQLOLEDB.1", "pw",
         "Provider=SQLOLEDB.1;Data Source=h;Initial Catalog=d;User ID=u;Password=pw;Persist Security Info=False;X=1;"},
        // A value that would end its key goes in braces, '}' doubled.
        {"{MariaDB Unicode}", "a;b}c", "DRIVER={MariaDB Unicode};SERVER=h;PORT=5;DATABASE=d;UID=u;PWD={a;b}}c};X=1;"},
        {"{PostgreSQL Unicode}", "{x",
         "DRIVER={PostgreSQL Unicode};SERVER=h;PORT=5;DATABASE=d;UID=u;PWD={{x};"
         "MaxLongVarcharSize=8000;MaxVarcharSize=4000;X=1;"},
        {"{MariaDB Unicode}", "with blank",
         "DRIVER={MariaDB Unicode};SERVER=h;PORT=5;DATABASE=d;UID=u;PWD=with blank;X=1;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.provider + std::string(" ") + c.password);
        T__DBConnBaseData data;
        data.Provider = c.provider;
        data.Server = "h";
        data.Port = 5;
        data.Database = "d";
        data.Username = "u";
        data.Extras = "X=1;";
        data.Classify();
        // The password comes in as an argument; UserPass is left unset here and plays no part in
        // the result.
        EXPECT_EQ(data.BuildConnectionString(c.password), c.expected);
    }
}

TEST(DBConnData, DiffersComparesAllButTheSecretsAndIgnoresCase) {
    T__DBConnBaseData base;
    base.Provider = "{PostgreSQL Unicode}";
    base.Server = "Host";
    base.Database = "pub";
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; each edits only
        // the object it is given.
        void (*change)(T__DBConnBaseData&);
        bool differs;
    };
    // The server test case sets false and expects a difference, which holds only because the flag
    // starts as true.
    const std::vector<Case> cases{
        {"password", [](T__DBConnBaseData& d) { d.UserPass = "other"; }, false},
        {"secrets", [](T__DBConnBaseData& d) { d.SecuData = d.SecuPass = "s"; }, false},
        {"case of server", [](T__DBConnBaseData& d) { d.Server = "HOST"; }, false},
        {"server", [](T__DBConnBaseData& d) { d.Server = "other"; }, true},
        {"port", [](T__DBConnBaseData& d) { d.Port = 1; }, true},
        {"ssl", [](T__DBConnBaseData& d) { d.SSL = true; }, true},
        {"server test", [](T__DBConnBaseData& d) { d.DBServerTest = false; }, true},
        {"extras", [](T__DBConnBaseData& d) { d.Extras = "A=1;"; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so exactly one change is compared at a time.
        T__DBConnBaseData changed = base;
        c.change(changed);
        EXPECT_EQ(T__DBConnBaseData::Differs(&base, &changed), c.differs);
    }
    // A missing second object counts as different.
    EXPECT_TRUE(T__DBConnBaseData::Differs(&base, nullptr));
}

// Googletest makes a new fixture for each test, so each starts with its own folder and without a
// settings file until something writes one.
class DBConnFile : public ::testing::Test {
protected:
    // The section's lines that hold anything.
    std::vector<std::string> Lines(const std::string& section) const {
        // Opens the file anew on each call, so the tests see what was really written and not what
        // a T__DBConnData holds in memory.
        TSDS_MemIniFile ini(Ini());
        TStrArray lines;
        ini.GetSectionLines(section, lines);
        std::vector<std::string> filled;
        for (const std::string& line : lines)
            if (!line.empty()) filled.push_back(line);
        return filled;
    }
    static std::vector<std::string> Offered() {
        std::vector<std::string> offered = OfferedProviders();
        // Sorting comes first because std::unique removes only neighbouring duplicates. The tests
        // compare whole lists, so Providers() has to give this order too.
        std::sort(offered.begin(), offered.end());
        offered.erase(std::unique(offered.begin(), offered.end()), offered.end());
        return offered;
    }
    std::string Ini() const { return dir.file("torgclient.SQL.INI"); }
    testsupport::TempDir dir;
};

TEST_F(DBConnFile, MissingFileOffersTheBuiltInAndInstalledDriversAndWritesThem) {
    // The constructor alone writes the driver list: the test never calls Save before it reads the
    // section.
    T__DBConnData data(Ini());
    const std::vector<std::string> expected = Offered();
    EXPECT_EQ(data.Providers(), expected);
    // Installed drivers are offered in braces, the form that Classify takes for ODBC. Where none
    // is installed this loop checks nothing.
    for (const std::string& driver : InstalledOdbcDrivers())
        EXPECT_NE(std::find(expected.begin(), expected.end(), "{" + driver + "}"), expected.end()) << driver;
    EXPECT_EQ(Lines("Providers"), expected);
}

TEST_F(DBConnFile, CommentOnlyProvidersAreNotRewrittenAndTheEmptyProfileIsNoProfile) {
    const std::string text =
        "[Providers]\r\n# none here\r\n; nor "
        "here\r\n[ConnParams:]\r\nServer=plain\r\n[ConnParams:Work]\r\nServer=w\r\n";
    testsupport::WriteBytes(Ini(), text);
    T__DBConnData data(Ini());
    EXPECT_EQ(data.Providers(), Offered());
    // Comment lines count as content, so the section is left alone, though the usual drivers are
    // still offered.
    EXPECT_EQ(Lines("Providers"), (std::vector<std::string>{"# none here", "; nor here"}));
    EXPECT_EQ(data.Profiles(), std::vector<std::string>{"Work"});
    // With no profile chosen, the section with the empty name is read, even though Profiles() does
    // not list it.
    data.Load();
    EXPECT_EQ(data.Server, "plain");
    // Blanks around the name are trimmed; Load then has to be called again to read the chosen
    // profile's section.
    data.SetProfile("  Work ");
    EXPECT_EQ(data.GetProfile(), "Work");
    data.Load();
    EXPECT_EQ(data.Server, "w");
    // The Work section names no provider, so this is the default.
    EXPECT_EQ(data.Provider, "SQLOLEDB.1");
}

TEST_F(DBConnFile, ProfilesKeepTheirParametersAndPasswords) {
    T__DBConnData data(Ini());
    data.AddProfile("PG");
    data.Provider = "{PostgreSQL Unicode}";
    data.Server = "127.0.0.1";
    data.Port = 5432;
    data.UserPass = "se;cret";
    data.UserPassKind = '|';
    data.NormalizeUserPassKind();
    ASSERT_TRUE(data.Save());
    // The password must not stand in the file as plain text, yet the second object below reads it
    // back whole, with its ';'.
    EXPECT_EQ(testsupport::ReadBytes(Ini()).find("se;cret"), std::string::npos);
    T__DBConnData again(Ini());
    // The chosen profile is kept in the file: this object has it without a call to SetProfile.
    EXPECT_EQ(again.GetProfile(), "PG");
    EXPECT_EQ(again.Profiles(), std::vector<std::string>{"PG"});
    again.Load();
    EXPECT_EQ(again.Server, "127.0.0.1");
    EXPECT_EQ(again.Port, 5432);
    EXPECT_EQ(again.UserPass, "se;cret");
    // Classify is not called in this test, so Load itself has to set the dialect from the
    // provider.
    EXPECT_EQ(again.Dialect, 3);
}

TEST_F(DBConnFile, PublisherWritesTheNineDefaultTablesAndKeepsNamedOnes) {
    {
        // The first start creates the file with the drivers, the profile, [Params] and the
        // nine tables.
        TTCSQLData publisher(Ini());
        ASSERT_EQ(publisher.Schemes().Count(), 9);
        EXPECT_EQ(publisher.Schemes().Item(0)->TableName(), "sys_tab_spis30");
        EXPECT_EQ(publisher.Schemes().Item(0)->KeyIndexName(), "");
        EXPECT_FALSE(publisher.Active);
        EXPECT_TRUE(publisher.Cursor);
        // TCSQLData() gives the publisher that is alive at the moment; the inner block ends its
        // life, and the call then gives null.
        EXPECT_EQ(TCSQLData(), &publisher);
    }
    EXPECT_EQ(TCSQLData(), nullptr);
    TSDS_MemIniFile ini(Ini());
    // Each key is a table name, a colon and the name of its key index, which may be empty; the
    // value "1" turns the table on.
    EXPECT_EQ(ini.ReadString("Tables", "tor_tab_index_cgroup:", ""), "1");
    // Without this the nine default tables would stay beside the two lines written next, and the
    // count below would not be 1.
    ini.EraseSection("Tables");
    ini.WriteString("Tables", "tor_tab_sdel:pk_sdel", "1");
    ini.WriteString("Tables", "tor_tab_zav:", "0");
    ini.WriteString("Params", "Active", "1");
    // The edits are held in memory until this call; the next publisher reads the file in its
    // constructor and would otherwise miss them.
    ASSERT_TRUE(ini.UpdateFile());
    TTCSQLData publisher(Ini());
    // Two tables are named but the one with "0" is left out, and the defaults are not added to a
    // section that already names tables.
    ASSERT_EQ(publisher.Schemes().Count(), 1);
    EXPECT_EQ(publisher.Schemes().Item(0)->TableName(), "tor_tab_sdel");
    EXPECT_EQ(publisher.Schemes().Item(0)->KeyIndexName(), "pk_sdel");
    EXPECT_TRUE(publisher.Active);
    // The default is "", so reading "0" proves that the line of the disabled table is still in the
    // file.
    EXPECT_EQ(TSDS_MemIniFile(Ini()).ReadString("Tables", "tor_tab_zav:", ""), "0");
}

TEST_F(DBConnFile, AnOleDbProviderFailsAtOnceAndPublishingOffConnectsNothing) {
    T__DBConnData data("");
    data.Provider = "SQLOLEDB.1";
    T__ADOConnection connection;
    connection.SetConnParams(data);
    connection.SetODBCConnection("secret");
    // Fails on the kind of provider alone, so the test needs no database server. OpenClean reports
    // by its result and ErrorText, while OpenWithODBC below throws for the same provider.
    EXPECT_FALSE(connection.OpenClean());
    EXPECT_EQ(connection.ErrorText(), "Поставщик OLE DB недоступен, выберите драйвер ODBC");
    // Gives "" when the error is the text passed in, in any case: here only the first letter
    // differs, a small Cyrillic one for a capital.
    EXPECT_EQ(connection.ErrorTextExcept("поставщик OLE DB недоступен, выберите драйвер ODBC"), "");
    EXPECT_THROW(connection.OpenWithODBC("secret"), std::runtime_error);

    TTCSQLData publisher(Ini());
    // A publisher on a new file starts with Active off, so no connection is made, but the call
    // still counts as an attempt.
    publisher.Connect(false);
    EXPECT_FALSE(publisher.IsConnected());
    EXPECT_EQ(publisher.ConnectAttempts, 1);
    EXPECT_FALSE(publisher.IsActive(false));
    // An argument of true gives true even though publishing is off in the settings; with false the
    // result here is false.
    EXPECT_TRUE(publisher.IsActive(true));
}

}  // namespace
