// The server's service list in the store: applying it, refusing what is not one, the depository
// systems of its service groups and the server of a service group.

#include "session/store/d_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/session/LocalStoreFixtures.h"
#include "tests/support/LogRecorder.h"
#include "tests/appserver/AppRecord.h"
#include "tests/appserver/DatasetPacket.h"

namespace {

// Rows are appended straight after this header, so it ends with a newline, and their values follow
// this order: servis, wservis, tip, param.
constexpr const char* kFields = R"(field servis string 20
field wservis string 20
field tip string 20
field param string 100
)";

// A service list record of the test server's making.
PMessageRecord Record(const std::string& rows, int ver = 3, std::uint8_t dtip = 2, const std::string& sour = "SYS",
                      const std::string& tip = "slis") {
    // The defaults make a list the store accepts; a test changes one argument to get a record that
    // is refused. Empty rows leave the record without a body, while kFields alone still gives a
    // body: a table with no rows.
    appserver::RecordSpec rs;
    rs.clas = "syst";
    rs.tip = tip;
    rs.ver = static_cast<std::uint8_t>(ver);
    rs.dtip = dtip;
    rs.wservis = "SYS";
    rs.server = "APSERV";
    rs.sour = sour;
    if (!rows.empty()) {
        const appserver::Table table = appserver::ParseTable(rows);
        rs.data = appserver::DatasetPacket("", &table);
    }
    const std::string bytes = appserver::EncodeRecord(rs, 1);
    return tuz_message_from_bytes(bytes.data(), bytes.size());
}

std::vector<std::string> Groups(const TServiceList& list) {
    std::vector<std::string> out;
    // One string per group lets a whole list be compared at once, order included. A null or empty
    // param leaves nothing after the last ">".
    for (const Td_wservis_desc& g : list.wservis) out.push_back(g.wservis + ">" + g.tip + ">" + g.param);
    return out;
}

std::vector<std::string> Services(const TServiceList& list) {
    std::vector<std::string> out;
    for (const Td_servis_desc& s : list.servis) out.push_back(s.servis + ">" + s.wservis + ">" + s.tip + ">" + s.param);
    return out;
}

class ServiceList : public ::testing::Test {
protected:
    void SetUp() override { store.set_callbacks(events.Callback(), nullptr); }

    LogLines log;
    RecordedEvents events;
    // Declared last and so destroyed first, while the recorder behind its callback still exists.
    Ttuz_database_xran store;
};

// A row whose servis is empty or blank describes a service group, with its server in tip; other
// rows are services. So the four rows below give the groups G1 and G2 and the services S1 and S2.
TEST_F(ServiceList, ASecondListReplacesBothArraysAndTheSystemGroupStays) {
    PMessageRecord first = Record(std::string(kFields) + R"(row "" G1 SRV1 "DEPO=ABCDEFGH N"
row S1 G1 replic null
row "  " G2 SRV2 ""
row S2 G2 other p
)",
                                  3, 2, "SYS1");
    d_server_input_soob(&store, first.get());
    // A shared snapshot: applying the next list puts a new object in the store and leaves this one
    // unchanged for whoever holds it.
    const std::shared_ptr<const TServiceList> one = store.Services();
    EXPECT_EQ(Groups(*one), (std::vector<std::string>{"G1>SRV1>DEPO=ABCDEFGH N", "G2>SRV2>"}));
    EXPECT_EQ(Services(*one), (std::vector<std::string>{"S1>G1>replic>", "S2>G2>other>p"}));
    ASSERT_EQ(one->depo.items.size(), 1u);
    // Taken from the record's sour, not from its wservis, which is "SYS" here. Only the first list
    // sets it: the second comes from SYS2 and the value stays SYS1.
    EXPECT_EQ(store.systemWservis, "SYS1");
    EXPECT_EQ(store.get_state(), TStoreState::ServiceList);
    EXPECT_EQ(events.events, std::vector<std::string>{"syst slis ||"});
    EXPECT_EQ(log.Count("|Ttuz_database_xran.считано 2 сервисов"), 1);
    EXPECT_EQ(log.Count("|Ttuz_database_xran.считано 2 групп сервисов"), 1);
    EXPECT_EQ(log.Count("debug|Ttuz_database_xran.считан сервис: wservis=G2 servis=S2"), 1);

    // Moves the store past the state the first list gave it, to show that a later list does not
    // set it back.
    store.set_state(TStoreState::DescriptionsAsked);
    PMessageRecord second = Record(std::string(kFields) + "row \"\" G3 SRV3 null\n", 6, 2, "SYS2");
    d_server_input_soob(&store, second.get());
    const std::shared_ptr<const TServiceList> two = store.Services();
    EXPECT_EQ(Groups(*two), std::vector<std::string>{"G3>SRV3>"});
    EXPECT_TRUE(two->servis.empty());
    EXPECT_TRUE(two->depo.items.empty());
    EXPECT_EQ(store.systemWservis, "SYS1");
    EXPECT_EQ(store.get_state(), TStoreState::DescriptionsAsked);
    EXPECT_EQ(events.events.size(), 2u);
    EXPECT_EQ(log.Count("table|Ttuz_database_xran.уничтожено 2 сервисов"), 1);
    EXPECT_EQ(log.Count("table|Ttuz_database_xran.уничтожено 2 групп сервисов"), 1);
    // The reader's copy of the first list is still whole.
    EXPECT_EQ(one->servis.size(), 2u);
}

TEST_F(ServiceList, WhatIsNoServiceListChangesNothing) {
    // A good list comes first, so that there is something a refused record could spoil. The
    // temporary record lives until the end of this statement, long enough for the call.
    d_server_input_soob(&store, Record(std::string(kFields) + "row \"\" G1 SRV1 null\n").get());
    struct Case {
        const char* name;
        PMessageRecord record;
        const char* line;
    };
    Case cases[] = {
        {"another code", Record(std::string(kFields) + "row \"\" G9 S null\n", 3, 2, "SYS", "slix"),
         "неизвестное сообщение: syst.slix"},
        {"version 2", Record(std::string(kFields), 2), " версия сообщения <>3 и <>6 "},
        {"a text body", Record(std::string(kFields), 6, 1), "тело сообщения не содержит DATASET"},
        {"no body", Record(""), "нет данных в сообщении"},
        {"other fields", Record("field x integer\nrow 1\n"), "в списке сервисов нет полей servis и wservis"},
    };
    PMessageRecord damaged = Record(std::string(kFields) + "row \"\" G9 S null\n");
    // Changed after encoding, so the record passes the earlier checks and fails only when the
    // table is formed from its body.
    damaged->Data()[damaged->Size() - 1] ^= 0x01;
    const std::size_t events0 = events.events.size();
    for (Case& c : cases) {
        // The records themselves can be read; it is the store that has to refuse them.
        ASSERT_TRUE(c.record) << c.name;
        d_server_input_soob(&store, c.record.get());
        EXPECT_EQ(log.Containing(std::string("error|Ttuz_database_xran.d_server_input_soob: ") + c.line), 1)
            << c.name << "\n"
            << log.Dump();
    }
    d_server_input_soob(&store, damaged.get());
    EXPECT_EQ(log.Containing("d_server_input_soob: ошибка формирования DATASET из сообщения (15:"), 1);
    d_server_input_soob(&store, nullptr);
    EXPECT_EQ(Groups(*store.Services()), std::vector<std::string>{"G1>SRV1>"});
    EXPECT_EQ(events.events.size(), events0);
}

// The code is up to eight characters after "DEPO=", then one separator of whatever kind is skipped
// and the next character is the type. "DEPO=ABCDEFGH:Q" gives ABCDEFGH and Q; "DEPO=12345678 "
// ends after the separator, so its type is 0. An empty code still makes an entry, but lower-case
// "depo=" does not.
TEST(DepoList, BuildTakesTheCodeAndTypeAfterDepo) {
    struct Case {
        const char* param;
        bool entry;
        const char* depo;
        char tip;
    };
    const Case cases[] = {
        {"вид=1; DEPO=12345678 N; ещё", true, "12345678", 'N'},
        {"DEPO=ABCDEFGH:Q", true, "ABCDEFGH", 'Q'},
        {"DEPO=ABC", true, "ABC", 0},
        {"DEPO=12345678 ", true, "12345678", 0},
        {"DEPO=", true, "", 0},
        {"depo=12345678 N", false, "", 0},
        {"", false, "", 0},
    };
    for (const Case& c : cases) {
        TDepoList list;
        // A leftover entry shows that build starts from an empty list, even when the new groups
        // yield nothing.
        list.items.push_back({"old", "x", 'x'});
        EXPECT_TRUE(list.build({{"G", "SRV", c.param}}));
        ASSERT_EQ(list.items.size(), c.entry ? 1u : 0u) << c.param;
        if (!c.entry) continue;
        EXPECT_EQ(list.items[0].wservis, "G");
        EXPECT_EQ(list.items[0].depo, c.depo) << c.param;
        EXPECT_EQ(list.items[0].depoTip, c.tip) << c.param;
    }
}

TEST(DepoList, DumpWritesOneLinePerSystemOrSaysItIsEmpty) {
    LogLines log;
    TDepoList list;
    list.dump();
    // G2 has no "DEPO=" and gets no line. G3 has a code but a type of 0, which is written as
    // nothing after "depo_tip=".
    list.build({{"G1", "S", "DEPO=12345678 N"}, {"G2", "S", "none"}, {"G3", "S", "DEPO=XY"}});
    list.dump();
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{"Список депозитарных систем пуст", "G1 depo=12345678  depo_tip=N",
                                                     "G3 depo=XY  depo_tip="}));
}

TEST(ServerOfAServiceGroup, TheGroupsServerOrTheTextAfterTheSlash) {
    LogLines log;
    // Starts with a stale value to show that the result is overwritten.
    std::string server = "x";
    // Must run before xran_create: without a store the name is cut at its slash and an error is
    // logged.
    servis_get_server_from_wservis("TORG/MAIN", server);  // no store
    EXPECT_EQ(server, "MAIN");
    EXPECT_EQ(log.Count("error|servis_get_server_from_wservis: wservis_desc=NIL"), 1);

    xran_create(nullptr, nullptr);
    d_server_input_soob(tuz_database_xran(), Record(std::string(kFields) + R"(row "" TORG/MAIN APSERV1 null
row "" TORG_CB APSERV2 null
row "" TORG_CB APSERV3 null
)")
                                                 .get());
    struct Case {
        const char* wservis;
        const char* server;
        bool missing;
    };
    // TORG_CB is listed twice and the first row wins. An unknown group falls back to the text
    // after its first slash, so TORG/OTHER/X gives OTHER/X, and NONE, having no slash, gives an
    // empty name.
    for (const Case c : {Case{"TORG/MAIN", "APSERV1", false}, Case{"TORG_CB", "APSERV2", false},
                         Case{"TORG/OTHER/X", "OTHER/X", true}, Case{"NONE", "", true}}) {
        servis_get_server_from_wservis(c.wservis, server);
        EXPECT_EQ(server, c.server) << c.wservis;
        EXPECT_EQ(
            log.Count(std::string("error|servis_get_server_from_wservis: не найден сервер для сервиса ") + c.wservis),
            c.missing ? 1 : 0);
        // The store's own lookup has no such fallback: an unknown group leaves the name empty.
        tuz_database_xran()->wservis_server(c.wservis, server);
        EXPECT_EQ(server, c.missing ? "" : c.server) << c.wservis;
    }
    // The store is global, so it is freed for the tests that follow. The checks above are all
    // EXPECT, so a failed one does not skip this line.
    xran_free();
}

}  // namespace
