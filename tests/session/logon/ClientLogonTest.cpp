// The logon profile: from the command line first, else from the profile files beside the
// program (the one "CLIENTLOGON.INI", or the chosen one of "CLIENTLOGON.*.INI"); passwords
// enciphered or plain; the profile file left as it was.
#include "session/logon/ClientLogon.h"

#include "foundation/SDSIniFiles.h"
#include "foundation/StartParams.h"
#include "session/client/cfg_values.h"

#include "tests/foundation/FakeSystemctl.h"

#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;

// Records what it was offered and answers with the row it was told to take (none: cancel).
class FakeChooser : public TClientLogonChooser {
public:
    std::optional<std::string> Choose(const TStrArray& files) override {
        // The offer is recorded before the row is looked at, so a cancelled choice still counts as
        // having been asked. A row outside the list also acts as a cancel.
        offered.push_back(files);
        if (row < 0 || row >= static_cast<int>(files.size())) return std::nullopt;
        return files[static_cast<std::size_t>(row)];
    }
    int row = 0;
    std::vector<TStrArray> offered;
};

using Values = std::map<std::string, std::string>;

// Holds each value a profile can take here, passwords included; the cases below change one or two
// of them at a time.
const Values kComplete = {{"srvhost", "10.0.0.5"}, {"srvport", "5001"},    {"srvname", "APSERV"},
                          {"username", "trader"},  {"userpass", "secret"}, {"torgsystem", "TORG_COM"},
                          {"cryptpass", "подпись"}};

Values With(Values values, const std::string& key, const std::string& value) {
    if (value == "<none>")
        values.erase(key);
    else
        values[key] = value;
    return values;
}

class ClientLogonTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedProgram_ = ProgramPath();
        // Profile files are looked for beside the program, so moving the program path into the
        // temporary folder makes the test's files the ones found. The old path is kept because it
        // is global to the process.
        SetProgramPath(dir_.file("torgclient"));
        ReadStartParams({});
        SetClientLogonChooser(&chooser_);
    }
    void TearDown() override {
        // The chooser is registered as a plain pointer to a member of this fixture, so it must be
        // withdrawn before the fixture goes. The profile, the parameters and the program path are
        // process-wide too and would otherwise leak into the next test.
        SetClientLogonChooser(nullptr);
        FreeClientLogon();
        ReadStartParams({});
        SetProgramPath(savedProgram_);
    }

    void CommandLine(const Values& values) {
        TStrArray params;
        for (const auto& [k, v] : values) params.push_back(k + "=" + v);
        ReadStartParams(params);
    }
    void Profile(const std::string& name, Values values, const char* active = "1") {
        TSDS_MemIniFile ini(dir_.file(name));
        // Set after the values are passed in, so the `active` argument wins over an entry of the
        // same name.
        values["active"] = active;
        for (const auto& [k, v] : values) ini.WriteString("LOGON", k, v);
        ASSERT_TRUE(ini.UpdateFile());
    }
    std::vector<std::string> OfferedNames() const {
        std::vector<std::string> names;
        // Reads the latest offer and drops the folders, which differ from run to run. An empty
        // result can mean that nobody was asked.
        if (!chooser_.offered.empty())
            for (const std::string& f : chooser_.offered.back()) names.push_back(fs::path(f).filename().string());
        return names;
    }

    testsupport::TempDir dir_;
    std::string savedProgram_;
    FakeChooser chooser_;
    LogLines log_;
};

TEST_F(ClientLogonTest, TheCommandLineComesFirstAndNeedsEveryValue) {
    const struct {
        const char* what;
        Values params;
        int port;  // 0: no profile from the command line
        bool ssl;
    } cases[] = {
        {"port with TLS last", With(kComplete, "srvport", "443s"), 443, true},
        {"port with TLS first", With(kComplete, "srvport", "S443"), 443, true},
        {"plain port", kComplete, 5001, false},
        {"no passwords", With(With(kComplete, "userpass", "<none>"), "cryptpass", "<none>"), 5001, false},
        {"no trading system", With(kComplete, "torgsystem", "<none>"), 0, false},
        {"no host", With(kComplete, "srvhost", ""), 0, false},
        {"port not a number", With(kComplete, "srvport", "порт"), 0, false},
        {"port zero", With(kComplete, "srvport", "0"), 0, false},
    };
    // The one profile file, which only an incomplete command line lets count.
    Profile("CLIENTLOGON.INI", With(kComplete, "srvhost", "from-file"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CommandLine(c.params);
        ReadClientLogon();
        const TClientLogon* logon = ClientLogon();
        ASSERT_NE(logon, nullptr);
        if (c.port == 0) {
            EXPECT_EQ(logon->srvhost, "from-file");
            continue;
        }
        EXPECT_EQ(logon->srvhost, "10.0.0.5");
        EXPECT_EQ(logon->srvport, c.port);
        EXPECT_EQ(logon->ssl, c.ssl);
        EXPECT_EQ(logon->srvname, "APSERV");
        EXPECT_EQ(logon->username, "trader");
        EXPECT_EQ(logon->torgsystem, "TORG_COM");
        // Passwords are the exception to the rule that each value is needed: a missing one leaves
        // an empty string and the profile is still made.
        EXPECT_EQ(logon->userpass, c.params.count("userpass") ? "secret" : "");
    }
    EXPECT_TRUE(chooser_.offered.empty());
}

TEST_F(ClientLogonTest, ActiveChoiceFilesAreOfferedSortedWithAMiddleName) {
    // Inactive, so the choice files get their turn. Of the five that follow, Off is inactive, the
    // one with two adjacent dots has no middle name and OTHER has the wrong beginning, which
    // leaves Zeta and alpha.
    Profile("CLIENTLOGON.INI", kComplete, "0");
    Profile("CLIENTLOGON.Zeta.INI", With(kComplete, "srvhost", "zeta"));
    Profile("clientlogon.alpha.ini", With(kComplete, "srvhost", "alpha"));
    Profile("CLIENTLOGON.Off.INI", kComplete, "0");
    Profile("CLIENTLOGON..INI", kComplete);
    Profile("OTHER.Beta.INI", kComplete);
    chooser_.row = 1;
    ReadClientLogon();
    // The order ignores case: by plain byte values the upper-case "CLIENTLOGON.Zeta.INI" would
    // come before "clientlogon.alpha.ini". Row 1 is therefore Zeta.
    EXPECT_EQ(OfferedNames(), (std::vector<std::string>{"clientlogon.alpha.ini", "CLIENTLOGON.Zeta.INI"}));
    ASSERT_NE(ClientLogon(), nullptr);
    EXPECT_EQ(ClientLogon()->srvhost, "zeta");
}

TEST_F(ClientLogonTest, TheChoiceDecidesTheProfile) {
    const struct {
        const char* what;
        const char* port;
        int row;
        bool made;
    } cases[] = {
        {"one active file is still offered and taken", "5001", 0, true},
        {"cancelled", "5001", -1, false},
        {"port not a number", "x5001", 0, false},
    };
    // The rounds share one fixture, and the first makes a profile. The null expected after the
    // cancel and after the bad port thus also shows that a new reading drops the earlier profile.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        chooser_.offered.clear();
        Profile("CLIENTLOGON.Only.INI", With(kComplete, "srvport", c.port));
        chooser_.row = c.row;
        ReadClientLogon();
        EXPECT_EQ(OfferedNames(), std::vector<std::string>{"CLIENTLOGON.Only.INI"});
        EXPECT_EQ(ClientLogon() != nullptr, c.made);
    }
    // Without any active file nothing is asked.
    Profile("CLIENTLOGON.Only.INI", kComplete, "0");
    chooser_.offered.clear();
    ReadClientLogon();
    EXPECT_TRUE(chooser_.offered.empty());
    EXPECT_EQ(ClientLogon(), nullptr);
}

TEST_F(ClientLogonTest, PasswordsEncipheredOrPlainAndTheFileIsNotRewritten) {
    std::string userpass, cryptpass;
    cfg_value_encode("пароль входа", 0, userpass);
    cfg_value_encode("пароль подписи", 0, cryptpass);
    Profile("CLIENTLOGON.INI", With(With(kComplete, "userpass", userpass), "cryptpass", cryptpass));
    ::chmod(dir_.file("CLIENTLOGON.INI").c_str(), 0600);
    // Taken before reading, so the later comparison would catch a reader that stores the passwords
    // back in another form.
    const std::string before = testsupport::ReadBytes(dir_.file("CLIENTLOGON.INI"));
    ReadClientLogon();
    ASSERT_NE(ClientLogon(), nullptr);
    EXPECT_EQ(ClientLogon()->userpass, "пароль входа");
    EXPECT_EQ(ClientLogon()->cryptpass, "пароль подписи");
    EXPECT_EQ(testsupport::ReadBytes(dir_.file("CLIENTLOGON.INI")), before);
    // Mode 0600 shuts out other users, so no warning is due. Below, 0644 brings one error line,
    // but the profile is still read.
    EXPECT_EQ(log_.Containing("доступен для чтения"), 0);

    // Plain passwords, a tag among them, stay exactly as written; on the command line as well.
    Profile("CLIENTLOGON.INI", With(With(kComplete, "userpass", "!plain"), "cryptpass", "просто"));
    ::chmod(dir_.file("CLIENTLOGON.INI").c_str(), 0644);
    ReadClientLogon();
    ASSERT_NE(ClientLogon(), nullptr);
    // A value that starts like an encoded one but is not must come back whole, with its first
    // character.
    EXPECT_EQ(ClientLogon()->userpass, "!plain");
    EXPECT_EQ(ClientLogon()->cryptpass, "просто");
    EXPECT_EQ(log_.Containing("error|ReadClientLogon: файл профиля доступен для чтения другим пользователям: "), 1);

    // The file still holds "!plain", so getting the decoded password shows both that the command
    // line went first and that its passwords are decoded as well.
    CommandLine(With(kComplete, "userpass", userpass));
    ReadClientLogon();
    ASSERT_NE(ClientLogon(), nullptr);
    EXPECT_EQ(ClientLogon()->userpass, "пароль входа");
}

TEST_F(ClientLogonTest, InServiceModeTheFirstFileIsTakenWithoutAsking) {
    FakeSystemctl systemctl;
    systemctl.Set("unit", "[Service]\nExecStart=/opt/agent/agent " + ProgramPath() + "\n");
    // Both halves matter: the parameter must be accepted, and the unit's ExecStart must name this
    // program for service mode to be on. Otherwise the reading would go through the chooser.
    ASSERT_TRUE(ReadStartParams({"service=agent"}) && ServiceMode());
    // Written before "First", so taking "first" follows the order of names and not of creation.
    Profile("CLIENTLOGON.Second.INI", With(kComplete, "srvhost", "second"));
    Profile("CLIENTLOGON.First.INI", With(kComplete, "srvhost", "first"));
    ReadClientLogon();
    // The fake chooser would also pick row 0, so the host alone could not show that nobody was
    // asked.
    EXPECT_TRUE(chooser_.offered.empty());
    ASSERT_NE(ClientLogon(), nullptr);
    EXPECT_EQ(ClientLogon()->srvhost, "first");
}

TEST(ClientLogonNames, MiddleName) {
    const struct {
        const char* file;
        const char* middle;
    } cases[] = {
        {"CLIENTLOGON.Test.INI", "Test"},
        {"CLIENTLOGON.a.b.INI", "a.b"},
        {"CLIENTLOGON..INI", ""},
        {"CLIENTLOGON.INI", ""},
        {"CLIENTLOGON", ""},
    };
    // The middle name runs from the first dot to the last, so inner dots stay, as in "a.b". Two
    // adjacent dots, a single dot or none give an empty name.
    for (const auto& c : cases) EXPECT_EQ(ClientLogonMiddleName(c.file), c.middle) << c.file;
}

}  // namespace
