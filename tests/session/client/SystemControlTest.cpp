// Workstation settings: defaults, the repairs of Load and the file Save leaves, the number
// formats, the application server and the exchange with the settings dialog.

#include "session/client/T_system_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/SDSIniFiles.h"
#include "platform/TextCodec.h"
#include "platform/DateTime.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"

namespace {

// Checks what a settings object holds in memory against what stands in its file. A test typically
// writes a small file, loads it through T_system_control, and reads single keys back from disk.
// Load repairs values and also writes the file, so many checks of the file follow a Load with no
// Save between them; members changed after that reach the disk only through a further write. The
// last test works on the program-wide instance, which has to be installed before the queries and
// removed after them.
class SystemControlTest : public ::testing::Test {
protected:
    std::string Ini() const { return dir.file("torgclient.INI"); }
    // Settings files are code page 1251 on disk.
    void WriteIni(const std::string& text) const { testsupport::WriteBytes(Ini(), Utf8ToCp1251(text)); }
    // Opens the file afresh on each call, so the answer is what is on disk and not what a settings
    // object holds. The default text tells a missing key from one that is present with an empty
    // value.
    std::string Stored(const std::string& section, const std::string& key) const {
        TSDS_MemIniFile ini(Ini());
        return ini.ReadString(section, key, "<нет>");
    }

    testsupport::TempDir dir;
    LogLines log;
};

TEST_F(SystemControlTest, MissingFileGivesDefaultsAndIsWrittenWithThem) {
    T_system_control settings(Ini());
    settings.Load();

    EXPECT_EQ(settings.app_server_comp, "127.0.0.1");
    EXPECT_EQ(settings.app_lport, 2030);
    // The delay is held as a fraction of a day: 4 seconds of 86400.
    EXPECT_EQ(settings.reconnectDelayDays, 4 / 86400.0);
    EXPECT_EQ(settings.servers.Count(), 0);
    EXPECT_EQ(settings.servers.group, -1);
    const auto filter = settings.ProtFilter();
    // Position n of the 24-character mask switches category n, so by default 0 and 4 to 8 are on.
    EXPECT_EQ(filter->prot_display, "100011111000000000000000");
    EXPECT_EQ(filter->mode, 0);
    EXPECT_EQ(filter->file, 1);

    struct Key {
        const char* section;
        const char* key;
        const char* value;
    };
    // No Save was called, so these keys are there because Load wrote them. For the empty values
    // the check still means something: a missing key would read as the default text of Stored and
    // not as an empty string.
    for (const Key& k :
         {Key{"DEPO", "app_server_comp", "127.0.0.1"}, Key{"DEPO", "app_server", "MAIN"}, Key{"DEPO", "user", "b"},
          Key{"DEPO", "app_SSLCAFile", ""}, Key{"DEPO", "app_SSLCAPath", ""}, Key{"DEPO", "http_proxy_port", "3128"},
          Key{"DEPO", "socks5_proxy_port", "1080"}, Key{"DEPO", "reconnect_yes", "1"},
          Key{"DEPO", "AutoDCStartTime", "08:00:00.000"}, Key{"DEPO", "AutoDCStopTime", "20:00:00.000"},
          Key{"DEPO", "prot_file", "100011111000000000000000"}, Key{"DEPO", "recall_cycles", "5000"},
          Key{"DEPO", "http_proxy_passphrase", ""}, Key{"RLO", "PORT", "11713"},
          Key{"RLO", "SSLCertFile", ".\\SSL\\woxRLOs.crt"}, Key{"RLO", "IncCountThreshold", "400"}})
        EXPECT_EQ(Stored(k.section, k.key), k.value) << k.key;
    // A file without remote-log users never gets the section.
    TSDS_MemIniFile ini(Ini());
    EXPECT_FALSE(ini.SectionExists("RLOUsers"));
    EXPECT_FALSE(ini.SectionExists("SERVERS"));
}

// Each stored value loads repaired (or as it stands) and is written back in that form; a
// repair and an unreadable number are logged.
TEST_F(SystemControlTest, LoadRepairsValuesAndWritesThemBack) {
    struct Case {
        const char* section;
        const char* key;
        const char* stored;
        const char* written;
        const char* logged;  // the error line's text after the place; nullptr: none
    };
    // Each row sets one key in an otherwise empty file. Out-of-range and unreadable numbers are
    // replaced and logged, while masks and times are put right silently. Numbers may be
    // hexadecimal: 0x7EE is 7*256 + 14*16 + 14 = 2030 and is written back in decimal. A mask is
    // padded with zeros or cut to 24 characters, and an empty one means everything off, not the
    // default. Midnight as the start time counts as unset and gives 08:00. The mode of -1 is
    // accepted, unlike the display of -1.
    const std::vector<Case> cases{
        {"DEPO", "reconnect_delay", "1", "4", "DEPO/reconnect_delay=1 вне допустимых значений, взято 4"},
        {"DEPO", "reconnect_delay", "30", "30", nullptr},
        {"RLO", "reconnect_timeout", "0", "1", "RLO/reconnect_timeout=0 вне допустимых значений, взято 1"},
        {"RLO", "file", "7", "1", "RLO/file=7 вне допустимых значений, взято 1"},
        {"RLO", "file", "2", "2", nullptr},
        {"RLO", "display", "-1", "1", "RLO/display=-1 вне допустимых значений, взято 1"},
        {"RLO", "mode", "-1", "-1", nullptr},
        {"DEPO", "cripto_pack", "3", "0", "DEPO/cripto_pack=3 вне допустимых значений, взято 0"},
        {"DEPO", "cripto_pack", "1", "1", nullptr},
        {"DEPO", "recall_cycles", "-1", "5000", "DEPO/recall_cycles=-1 вне допустимых значений, взято 5000"},
        {"DEPO", "kol_format", "5", "0", "DEPO/kol_format=5 вне допустимых значений, взято 0"},
        {"DEPO", "kol_format", "2", "2", nullptr},
        {"DEPO", "kol_share_len", "20", "20", nullptr},  // brought into range only by the dialog
        {"DEPO", "app_lport", "порт", "2030", "DEPO/app_lport=\"порт\" не число, взято 2030"},
        {"DEPO", "app_SSL", "да", "0", "DEPO/app_SSL=\"да\" не число, взято 0"},
        {"DEPO", "app_lport", "0x7EE", "2030", nullptr},
        {"DEPO", "prot_display", "1", "100000000000000000000000", nullptr},
        {"DEPO", "prot_file", "", "000000000000000000000000", nullptr},
        {"DEPO", "prot_display", "111111111111111111111111000000", "111111111111111111111111", nullptr},
        {"DEPO", "AutoDCStartTime", "00:00:00.000", "08:00:00.000", nullptr},
        {"DEPO", "AutoDCStopTime", "не время", "20:00:00.000", nullptr},
        {"DEPO", "AutoDCStopTime", "18:30:00.000", "18:30:00.000", nullptr},
    };
    for (const Case& c : cases) {
        WriteIni(std::string("[") + c.section + "]\r\n" + c.key + "=" + c.stored + "\r\n");
        // Earlier cases have left their own error lines in the same log, so both counts below
        // start from this point.
        const std::size_t mark = log.Size();
        T_system_control settings(Ini());
        settings.Load();
        EXPECT_EQ(Stored(c.section, c.key), c.written) << c.key << "=" << c.stored;
        // Counts Load's error lines by their common start, whatever key they name. Together with
        // the check of the full text below, this shows that the repaired key was logged once and
        // that no other key was.
        EXPECT_EQ(log.Containing("error|T_system_control.Load: ", mark), c.logged ? 1 : 0) << log.Dump();
        if (c.logged) {
            EXPECT_EQ(log.Containing(std::string("error|T_system_control.Load: ") + c.logged, mark), 1) << log.Dump();
        }
    }
    // The table above looks at the file; this checks that the repaired values also reach the
    // running program, with the delay turned from seconds and the period from minutes into days.
    WriteIni("[DEPO]\r\nrecall_cycles=-1\r\nreconnect_delay=1\r\nAutoDCPeriod=30\r\n");
    T_system_control settings(Ini());
    settings.Load();
    // This one is a program-wide atomic and not a member of the settings, so Load has to hand the
    // repaired value on to it.
    EXPECT_EQ(recall_cycles.load(), 5000);
    EXPECT_EQ(settings.reconnectDelayDays, 4 / 86400.0);
    EXPECT_EQ(settings.autoDCPeriodDays, 30 / 1440.0);
}

TEST_F(SystemControlTest, MaskWithOtherCharactersIsReadAsOnAndLogged) {
    // A character other than 0 or 1 counts as on, and the mask is taken character by character: 1,
    // x, 0, ё give 1101, then zeros up to 24. The letter ё must fill one position, although it
    // takes two bytes in UTF-8.
    WriteIni("[DEPO]\r\nprot_display=1x0ё\r\n");
    T_system_control settings(Ini());
    settings.Load();
    EXPECT_EQ(settings.ProtFilter()->prot_display, "110100000000000000000000");
    EXPECT_EQ(Stored("DEPO", "prot_display"), "110100000000000000000000");
    EXPECT_EQ(log.Containing("error|T_system_control.Load: в маске prot_display"), 1) << log.Dump();
}

TEST_F(SystemControlTest, StartBringsTheFileIntoItsCurrentForm) {
    // Holds two retired keys, a section the settings do not use, and both proxies switched on. The
    // two proxies exclude each other: HTTP stays on, SOCKS5 is switched off in memory and in the
    // file, and the conflict is logged.
    WriteIni(
        "[COMMON]\r\nfont=Arial\r\n"
        "[DEPO]\r\napp_lports=2030,2031\r\napp_lport_reset=1\r\nhttp_proxy_active=1\r\nsocks5_proxy_active=1\r\n"
        "[SERVERS]\r\n10.0.0.1:2030=1\r\n");
    T_system_control settings(Ini());
    settings.Load();
    EXPECT_TRUE(settings.http_proxy_active);
    EXPECT_FALSE(settings.socks5_proxy_active);
    EXPECT_EQ(log.Containing("error|T_system_control.Load: включены оба прокси"), 1) << log.Dump();
    EXPECT_EQ(Stored("DEPO", "socks5_proxy_active"), "0");
    EXPECT_EQ(Stored("DEPO", "app_lports"), "<нет>");
    EXPECT_EQ(Stored("DEPO", "app_lport_reset"), "<нет>");
    // Sections Save does not name stay as they were.
    EXPECT_EQ(Stored("COMMON", "font"), "Arial");
    EXPECT_EQ(Stored("SERVERS", "10.0.0.1:2030"), "1");
}

TEST_F(SystemControlTest, ProxiesRoundTripWithPassPhrasesInTheirConfigurationForm) {
    T_system_control settings(Ini());
    settings.Load();
    // A pass phrase travels with a tag that chooses its stored form. With tag 0 the text cannot be
    // found in the file as it was typed; with | the file holds the tag followed by the plain text.
    // Both text and tag must survive the round trip, or a later save would change the form.
    settings.http_proxy_passphrase = {"секрет прокси", 0};
    settings.socks5_proxy_passphrase = {"plain", '|'};
    settings.socks5_proxy_active = true;
    settings.socks5_proxy_server = "10.0.0.9";
    settings.socks5_proxy_port = 1081;
    settings.socks5_proxy_auth = true;
    settings.socks5_proxy_username = "прокси";
    ASSERT_TRUE(settings.Save());
    const std::string stored = Stored("DEPO", "http_proxy_passphrase");
    EXPECT_EQ(stored.find("секрет"), std::string::npos);
    EXPECT_EQ(Stored("DEPO", "socks5_proxy_passphrase"), "|plain");

    T_system_control again(Ini());
    again.Load();
    EXPECT_EQ(again.http_proxy_passphrase.text, "секрет прокси");
    EXPECT_EQ(again.http_proxy_passphrase.tag, 0);
    EXPECT_EQ(again.socks5_proxy_passphrase.text, "plain");
    EXPECT_EQ(again.socks5_proxy_passphrase.tag, '|');
    EXPECT_TRUE(again.socks5_proxy_active && again.socks5_proxy_auth);
    // Only the SOCKS5 switches were set, so the HTTP ones must still be off; this would catch the
    // two proxies' keys being mixed up.
    EXPECT_FALSE(again.http_proxy_active || again.http_proxy_auth);
    EXPECT_EQ(again.socks5_proxy_server, "10.0.0.9");
    EXPECT_EQ(again.socks5_proxy_port, 1081);
    EXPECT_EQ(again.socks5_proxy_username, "прокси");
    EXPECT_EQ(again.http_proxy_port, 3128);
}

TEST_F(SystemControlTest, ValuesWithLineBreaksStayOneLine) {
    T_system_control settings(Ini());
    settings.Load();
    // Written as it is, this value would end its own line and open a real [RLO] section with
    // mode=1. The line breaks are removed on writing, so the rest stays part of the value and the
    // stored mode remains 0.
    settings.server = "db\r\n[RLO]\r\nmode=1";
    ASSERT_TRUE(settings.Save());
    EXPECT_EQ(Stored("DEPO", "server"), "db[RLO]mode=1");
    EXPECT_EQ(Stored("RLO", "mode"), "0");
}

TEST_F(SystemControlTest, SaveIntoAMissingFolderIsLoggedAndFails) {
    T_system_control settings(dir.file("нет/torgclient.INI"));
    settings.Load();
    EXPECT_FALSE(settings.Save());
    // At least one line, not exactly one: Load writes the file too and can fail in the same way
    // before Save is called.
    EXPECT_GE(log.Containing("error|T_system_control.Save: файл настроек не записан"), 1) << log.Dump();
}

TEST_F(SystemControlTest, ValidateNumberFormatsBringsEachIntoRange) {
    struct Case {
        std::int32_t format, shareLen, shareDec, moneyLen, moneyDec;
    };
    struct Row {
        Case given, kept;
    };
    // Each field is judged by itself and falls back to its own default. Formats 0 to 2 are kept,
    // otherwise 0; lengths 6 to 14, otherwise 12 for shares and 14 for money; decimals 0 to 4 for
    // shares, otherwise 0, and 0 to 2 for money, otherwise 2. The last row shows the independence:
    // format 255 and both lengths of 20 are replaced while the decimals 3 and 1 stay.
    for (const Row& r : {Row{{1, 6, 0, 6, 0}, {1, 6, 0, 6, 0}}, Row{{2, 14, 4, 14, 2}, {2, 14, 4, 14, 2}},
                         Row{{3, 5, -1, 5, -1}, {0, 12, 0, 14, 2}}, Row{{0, 15, 5, 15, 3}, {0, 12, 0, 14, 2}},
                         Row{{255, 20, 3, 20, 1}, {0, 12, 3, 14, 1}}}) {
        T_system_control settings(Ini());
        settings.kol_format = static_cast<std::uint8_t>(r.given.format);
        settings.kol_share_len = r.given.shareLen;
        settings.kol_share_dec = r.given.shareDec;
        settings.kol_money_len = r.given.moneyLen;
        settings.kol_money_dec = r.given.moneyDec;
        settings.ValidateNumberFormats();
        EXPECT_EQ(settings.kol_format, r.kept.format) << r.given.format;
        EXPECT_EQ(settings.kol_share_len, r.kept.shareLen) << r.given.shareLen;
        EXPECT_EQ(settings.kol_share_dec, r.kept.shareDec) << r.given.shareDec;
        EXPECT_EQ(settings.kol_money_len, r.kept.moneyLen) << r.given.moneyLen;
        EXPECT_EQ(settings.kol_money_dec, r.kept.moneyDec) << r.given.moneyDec;
    }
}

TEST_F(SystemControlTest, SetAppServerTellsItsHooksAndWritesOnlyWhenAsked) {
    WriteIni("[DEPO]\r\napp_server_comp=10.0.0.1\r\napp_lport=2030\r\napp_SSL=0\r\nuser=trader\r\n");
    T_system_control settings(Ini());
    settings.Load();
    struct Seen {
        std::string host;
        std::int32_t port = 0;
        bool ssl = false;
    } user, monitor;
    settings.appServerToUser = [&](const std::string& h, std::int32_t p, bool s) { user = {h, p, s}; };
    settings.appServerToMonitor = [&](const std::string& h, std::int32_t p, bool s) { monitor = {h, p, s}; };

    settings.SetAppServer("10.0.0.2", 2040, false, true);
    EXPECT_EQ(settings.app_server_comp, "10.0.0.2");
    EXPECT_EQ(settings.app_lport, 2040);
    EXPECT_TRUE(settings.app_SSL);
    EXPECT_EQ(user.host, "10.0.0.2");
    EXPECT_EQ(monitor.port, 2040);
    EXPECT_TRUE(monitor.ssl);
    EXPECT_EQ(Stored("DEPO", "app_server_comp"), "10.0.0.1");

    // Makes memory differ from the file in a key that has nothing to do with the server. The write
    // below must store the server's own keys alone: a full save would put this text in place of
    // trader.
    settings.user = "changed in memory";
    settings.SetAppServer("10.0.0.3", 2050, true, false);
    EXPECT_EQ(user.host, "10.0.0.3");
    EXPECT_EQ(Stored("DEPO", "app_server_comp"), "10.0.0.3");
    EXPECT_EQ(Stored("DEPO", "app_lport"), "2050");
    EXPECT_EQ(Stored("DEPO", "app_SSL"), "0");
    EXPECT_EQ(Stored("DEPO", "user"), "trader");
}

TEST_F(SystemControlTest, DialogGetsTheSettingsAndGivesThemBack) {
    WriteIni(
        "[DEPO]\r\nserver=db1\r\napp_lport=2031\r\nprot_display=010000000000001000000000\r\nprot_use_file=0\r\n"
        "cripto_pack=1\r\nkol_format=2\r\nAutoDCPeriod=15\r\nAutoDCStartTime=09:15:00.000\r\n"
        "[RLO]\r\nmode=1\r\nfile=2\r\n");
    T_system_control settings(Ini());
    settings.Load();
    Tfor_param_fields form;
    ASSERT_TRUE(settings.ToForm(form));
    EXPECT_EQ(form.ed_server, "db1");
    EXPECT_EQ(form.ed_app_lport, "2031");
    EXPECT_FALSE(form.prot_display_list[0]);
    EXPECT_TRUE(form.prot_display_list[1]);
    EXPECT_FALSE(form.prot_use_file);
    EXPECT_EQ(form.cripto_pack_index, 1);
    EXPECT_EQ(form.kol_format_index, 2);
    EXPECT_EQ(form.ED_AutoDCPeriod, "15");
    // Times of day are fractions of a day, so the form's value can be compared with EncodeTime
    // directly.
    EXPECT_EQ(form.AutoDCStartTime, EncodeTime(9, 15, 0, 0));

    // Unreadable numbers and out-of-range choices fall back; the masks are rebuilt from the
    // lists, the spare positions off; the remote-log modes stay.
    form.ed_app_lport = "x";
    form.http_proxy_port = "x";
    form.socks5_proxy_port = "";
    form.edLogsCount = "много";
    form.ED_AutoDCPeriod = "?";
    form.cripto_pack_index = 5;
    form.kol_format_index = 3;
    form.prot_display_list.fill(false);
    form.prot_file_list.fill(false);
    form.prot_file_list[12] = true;
    // A date with a time: the whole part is dropped and 0.75, which is 18:00, is kept.
    form.AutoDCStopTime = 45000.75;
    ASSERT_TRUE(settings.FromForm(form));
    // Fallbacks differ by field: an unreadable server port becomes 0 and not 2030, while the proxy
    // ports return to their defaults 3128 and 1080. The log count falls back to 4 and is also put
    // back into the form, so the dialog shows the value in use.
    EXPECT_EQ(settings.app_lport, 0);
    EXPECT_EQ(settings.http_proxy_port, 3128);
    EXPECT_EQ(settings.socks5_proxy_port, 1080);
    EXPECT_EQ(settings.logs_count, 4);
    EXPECT_EQ(form.edLogsCount, "4");
    EXPECT_EQ(settings.AutoDCPeriod, 0);
    EXPECT_EQ(settings.autoDCPeriodDays, 0);
    EXPECT_EQ(settings.cripto_pack, 0);
    EXPECT_EQ(settings.kol_format, 0);
    EXPECT_EQ(settings.AutoDCStopTime, 0.75);
    const auto filter = settings.ProtFilter();
    // Position 14 was on in the loaded file and is off now, so nothing of the old mask is carried
    // over.
    EXPECT_EQ(filter->prot_display, std::string(24, '0'));
    EXPECT_EQ(filter->prot_file, "000000000000100000000000");
    EXPECT_EQ(filter->mode, 1);
    EXPECT_EQ(filter->file, 2);
    // The dialog changes the running program only.
    EXPECT_EQ(Stored("DEPO", "app_lport"), "2031");

    // ToForm repairs as well: the value 7 becomes 0 in the settings themselves, not just in the
    // form's index.
    T_system_control repaired(Ini());
    repaired.cripto_pack = 7;
    ASSERT_TRUE(repaired.ToForm(form));
    EXPECT_EQ(repaired.cripto_pack, 0);
    EXPECT_EQ(form.cripto_pack_index, 0);
}

TEST_F(SystemControlTest, ProtocolQueriesFollowTheProgramsInstance) {
    // Without an instance the queries answer false, even those given a true flag, and the snapshot
    // is null, so a direct user of the snapshot has to test it.
    SetSystemControl(nullptr);
    for (std::int32_t n : {0, 4, 23})
        EXPECT_FALSE(prot_display_on(n) || prot_file_on(n) || prot_display_on_flag(true, n) ||
                     prot_file_on_flag(true, n));
    EXPECT_FALSE(prot_use_display_get() || prot_use_file_get());
    EXPECT_EQ(ProtFilterSnapshot(), nullptr);

    T_system_control settings(Ini());
    SetSystemControl(&settings);
    TProtFilter filter;
    filter.prot_use_display = true;
    filter.prot_display = "1000000000000000000000001";  // 25 characters: cut to 24
    filter.prot_use_file = false;
    filter.prot_file = "01";
    settings.SetProtFilter(filter);

    struct Case {
        bool (*query)(std::int32_t);
        std::int32_t category;
        bool on;
    };
    // A category is on when the output's switch is on and its mask position is 1. Positions -1 and
    // 24 lie outside the mask and answer false; the 1 given at position 24 was cut off. File
    // category 1 is off although its position is 1, because the file switch is off.
    for (const Case& c :
         {Case{prot_display_on, 0, true}, Case{prot_display_on, 1, false}, Case{prot_display_on, 23, false},
          Case{prot_display_on, 24, false}, Case{prot_display_on, -1, false}, Case{prot_file_on, 1, false}})
        EXPECT_EQ(c.query(c.category), c.on) << c.category;
    // The flag variants put the caller's flag in place of the filter's switch but still consult
    // the mask: file category 1 is now on, while display category 1 stays off because its position
    // is 0.
    EXPECT_TRUE(prot_file_on_flag(true, 1));
    EXPECT_FALSE(prot_file_on_flag(false, 1));
    EXPECT_FALSE(prot_display_on_flag(true, 1));
    EXPECT_TRUE(prot_use_display_get());
    EXPECT_FALSE(prot_use_file_get());
    // Must come before the local settings object is destroyed, since the program-wide pointer
    // refers to it. The checks above are EXPECT and not ASSERT, so a failed one does not skip this
    // line.
    SetSystemControl(nullptr);
}

}  // namespace
