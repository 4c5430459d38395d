// The scripts' table parts and the rules that answer the terminal's requests by name: a table
// file cut into "sen1" parts with their accompanying strings, and answers that carry the number
// of the request they answer.

#include "tests/appserver/AppPacket.h"
#include "tests/appserver/Script.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace appserver;

namespace {

// Each record of a transmission as "accompanying string/rows".
std::vector<std::string> Parts(const Action& action) {
    std::vector<std::string> out;
    // Both std::get calls throw std::bad_variant_access on another kind of action or piece, so a
    // script that yields something other than plain records fails the test here.
    for (const Piece& piece : std::get<Transmission>(action).pieces) {
        const RecordSpec& rs = std::get<RecordSpec>(piece);
        Packet packet;
        std::string fault;
        // EXPECT rather than ASSERT, because gtest's fatal macros can't be used in a function that
        // returns a value. An unreadable record still adds its entry to the result.
        EXPECT_TRUE(ReadPacket(rs.data, packet, fault)) << fault;
        // For example, clas "tabl", tip "sen1", ver 3, text "1;T;G;new" and three rows give
        // "tablsen1 v3 1;T;G;new/3".
        out.push_back(rs.clas + rs.tip + " v" + std::to_string(rs.ver) + " " + packet.text + "/" +
                      std::to_string(packet.rows.size()));
    }
    return out;
}

// A request as the named rules see it: the procedure's name travels in the "table" field, and
// nomer is the number the answer has to carry back. The fixed param "p=1" is what the echo test
// expects to get back.
Record Get2(const std::string& procedure, std::int32_t nomer) {
    Record r;
    r.clas = "tabl";
    r.tip = "get2";
    r.data = WritePacket(
        Packet().Text("table", procedure).Text("wservis", "TORG_COM/MAIN").Text("param", "p=1").Int("nomer", nomer));
    return r;
}

}  // namespace

TEST(TableScript, PartsCutATableFileWithTheirAccompanyingStrings) {
    struct Case {
        const char* keys;
        std::vector<std::string> parts;
    };
    // The table file has 8 rows, so rows=3 cuts it into 3, 3 and 2. The string starts with 1 on a
    // part that has others after it and with 3 on the last. first=2 starts at the second part, and
    // count=1 stops after one part, whose status stays 1 because the table goes on. With rows=100
    // all 8 rows fit one part, which is both first and last.
    const Case cases[] = {
        {"rows=3 new=1", {"tablsen1 v3 1;T;G;new/3", "tablsen1 v3 1;T;G;/3", "tablsen1 v3 3;T;G;/2"}},
        {"rows=3 first=2", {"tablsen1 v3 1;T;G;/3", "tablsen1 v3 3;T;G;/2"}},
        {"rows=3 new=1 first=1 count=1", {"tablsen1 v3 1;T;G;new/3"}},
        {"rows=100 new=1 ver=6", {"tablsen1 v6 3;T;G;new/8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const Script script =
            ParseScript(std::string("connect\n  parts tables-quotes table=T wservis=G ") + c.keys + "\n  send\n");
        // However many parts the file is cut into, they are pieces of the one transmission that
        // "send" ends.
        ASSERT_EQ(script.onConnect.size(), 1u);
        EXPECT_EQ(Parts(script.onConnect[0]), c.parts);
    }
    // The line lacks wservis, which the cases above all give, and parsing refuses it.
    EXPECT_THROW(ParseScript("connect\n  parts tables-quotes table=T rows=3\n  send\n"), std::runtime_error);
}

TEST(TableScript, NamedRulesAnswerWithTheRequestsOwnNumbers) {
    // The first rule has no steps under it, so it matches the request and leaves it unanswered.
    // The second fills {nomer} with the number of the request at hand and {prev} with the number
    // of the one before.
    const Script script = ParseScript(R"(on tabl get2 name=art_sp_a times=1
on tabl get2 name=art_sp_a
  record tabl sen2 ver=3 table=requests-err1 soprov="3;art_sp_a;W;zap;{nomer}+{prev}"
  send
)");
    ASSERT_EQ(script.rules.size(), 2u);
    EXPECT_EQ(script.rules[0].name, "art_sp_a");
    // This call has to come first: request 7, though unanswered and taken by the other rule, is
    // what {prev} becomes in the next answer, "8+7".
    EXPECT_TRUE(script.rules[0].respond(Get2("art_sp_a", 7)).empty());
    const std::vector<Action> answer = script.rules[1].respond(Get2("art_sp_a", 8));
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(Parts(answer[0]), std::vector<std::string>{"tablsen2 v3 3;art_sp_a;W;zap;8+7/1"});
    // The number also reaches the table file's values.
    Packet packet;
    std::string fault;
    // Parts keeps only the count of rows, so the record is read again to reach a value inside its
    // row.
    ASSERT_TRUE(ReadPacket(std::get<RecordSpec>(std::get<Transmission>(answer[0]).pieces[0]).data, packet, fault));
    EXPECT_EQ(packet.IntOf("nomer", -1), 8);

    // A mistake in a named rule is told when the script loads, with its line.
    try {
        // The key "colour" is unknown and stands on the script's second line. The exception is
        // caught by hand because its text has to name that line, which EXPECT_THROW can't check.
        ParseScript("on tabl get2 name=x\n  record tabl sen2 colour=red\n  send\n");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("строка 2"), std::string::npos) << e.what();
    }
}

// Only parsing is checked here; no rule of these scenarios is asked for an answer.
TEST(TableScript, TheRequestAndTableScenariosLoad) {
    for (const char* name :
         {"requests-answers", "tables-quotes", "tables-interleaved", "tables-restructured", "tables-faults"})
        EXPECT_NO_THROW(LoadScenario(name)) << name;
}

TEST(TableScript, TheOrderDesksScriptedFaultsAnswerTheNextOrderCallTheirWay) {
    struct Case {
        const char* scenario;
        std::vector<std::string> fields;  // "name=value" of the answer's row; none: no answer
    };
    // A case's fields are the whole row in packet order: fault-nozav has a state but no zav,
    // fault-nostate the reverse.
    const Case cases[] = {
        {"order-desk/fault-error", {"error=Заявка не принята: торги по инструменту приостановлены"}},
        {"order-desk/fault-silent", {}},
        {"order-desk/fault-nozav", {"state=1"}},
        {"order-desk/fault-nostate", {"zav=001/001/99999999"}},
        {"order-desk/fault-executed", {"zav=7012", "state=y"}},
        {"order-desk/fault-withdrawn", {"zav=7013", "state=n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        const Script script = LoadScenario(c.scenario);
        ASSERT_EQ(script.rules.size(), 1u);
        EXPECT_EQ(script.rules[0].name, "art_sp_zavedit_broc");
        EXPECT_EQ(script.rules[0].times, 1) << "only the next call; the desk answers the ones after it";
        const std::vector<Action> answer = script.rules[0].respond(Get2("art_sp_zavedit_broc", 4));
        // A silent fault gives no action at all, so the loop must go on before answer[0] is
        // touched.
        if (c.fields.empty()) {
            EXPECT_TRUE(answer.empty());
            continue;
        }
        ASSERT_EQ(answer.size(), 1u);
        Packet packet;
        std::string fault;
        ASSERT_TRUE(ReadPacket(std::get<RecordSpec>(std::get<Transmission>(answer[0]).pieces[0]).data, packet, fault));
        // The string names the procedure and the wservis of the request and ends with its number,
        // 4, as passed to Get2.
        EXPECT_EQ(packet.text, "3;art_sp_zavedit_broc;TORG_COM/MAIN;zap;4");
        ASSERT_EQ(packet.rows.size(), 1u);
        // Collecting the fields that are in the packet, rather than looking up the expected ones,
        // makes an extra, missing or reordered field fail the comparison.
        std::vector<std::string> fields;
        for (std::size_t i = 0; i < packet.fields.size(); ++i)
            fields.push_back(packet.fields[i].name + "=" + packet.TextOf(packet.fields[i].name));
        EXPECT_EQ(fields, c.fields);
    }
}

TEST(TableScript, TheEchoProcedureAnswersItsArgumentsAndANamedField) {
    const Script script = LoadScenario("order-desk/echo");
    ASSERT_EQ(script.rules.size(), 1u);
    const std::vector<Action> answer = script.rules[0].respond(Get2("art_sp_echo", 9));
    ASSERT_EQ(answer.size(), 1u);
    Packet packet;
    std::string fault;
    ASSERT_TRUE(ReadPacket(std::get<RecordSpec>(std::get<Transmission>(answer[0]).pieces[0]).data, packet, fault));
    // "args" has to equal the param that Get2 put into the request.
    EXPECT_EQ(packet.TextOf("args"), "p=1");
    EXPECT_EQ(packet.IntOf("named", -1), 42);
    EXPECT_NO_THROW(LoadScenario("order-desk/admin"));
}
