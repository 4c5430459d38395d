// Every letter of the trading dispatch on the test application server's demo day, end to end:
// the server sends one record of each letter (the addressed auction two, its state and its
// countdown), as the day's stream file every-letter.stream holds them, to the terminal of the
// day's administrator, logged on from its profile through the real handshake. Each record is
// found where its handler puts it: a row of the replica's tables, a line the data module writes
// for the messages panel, the auction's panel, the session's end, the trading system's key
// text, a relay's log line; J and 9, whose handlers only raise an event that nothing takes, in
// the dispatch's count of their letter. None is dropped.
//
// The administrator rather than the demo trader: the client limits that letter n deletes from
// are kept only by the terminal of an administrator of money, the others drop the table by
// their rights.

#include <gtest/gtest.h>

#include <QLabel>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/MessageStats.h"
#include "foundation/TracedCriticalSection.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/MessageLoop.h"
#include "platform/TextCodec.h"
#include "platform/Variant.h"
#include "refdata/messages/MessagesPanel.h"
#include "session/store/d_server.h"
#include "session/trading/TApserv_internal_data.h"
#include "shell/main/AucsForm.h"
#include "shell/main/TorgMainFormData.h"
#include "tests/appserver/AppServer.h"
#include "tests/appserver/Script.h"
#include "tests/appserver/TradingStream.h"
#include "tests/shell/main/DemoDayTerminal.h"

namespace {

constexpr int kHungMs = 120000;  // only ends a hung test
const char* const kGroup = "TORG_COM/MAIN";
constexpr std::uint16_t kServiceCode = 1;  // the group's number in the day's records (day.plan)

std::shared_ptr<Td_table_description> ReplicaTable(const char* table) {
    Ttuz_database_xran* store = tuz_database_xran();
    return store ? store->find_table(table, kGroup) : nullptr;
}

// The fields of the replica's row whose key fields read the values, as "v1|v2|...".
std::string ReplicaRow(const char* table, const char* keyFields, const std::vector<Variant>& key,
                       const std::vector<std::string>& fields) {
    const std::shared_ptr<Td_table_description> t = ReplicaTable(table);
    if (!t || !t->has_dataset()) return "нет таблицы";
    T_CS_Guard hold(t->tableLock);  // the row is read as the handlers change it, under the table's lock
    TClientDataSet& ds = *t->get_dataset();
    if (!ds.Locate(keyFields, key)) return "нет строки";
    std::string row;
    for (std::size_t i = 0; i < fields.size(); ++i) row += (i ? "|" : "") + ds.FieldByName(fields[i]).AsString();
    return row;
}

// The replica's tables that the records write, in state 'a' before the first record goes.
bool TablesActive() {
    for (const char* name :
         {"tor_tab_share", "tor_tab_share_aucs", "tor_tab_cotir", "tor_tab_cotir_best", "tor_tab_zav",
          "tor_tab_sdel_all", "web_tab_news", "tor_tab_index", "spr_tab_valut", "tor_tab_mpoz_client"}) {
        const std::shared_ptr<Td_table_description> t = ReplicaTable(name);
        if (!t || t->state.load() != TTableState::Active) return false;
    }
    const TApserv_internal_data_item* torg = get_torg(kGroup);
    return torg && torg->init.load() && torg->authorised;
}

// One record of the stream file, in its order: its letter, the place its handler puts it, what
// that place shows now, and what it shows once the record has landed.
struct Case {
    char letter;
    const char* place;
    std::function<std::string()> seen;
    std::string landed;
};

class TradingLettersDemoDay : public demoday::AucsAreaFixture {
protected:
    void SetUp() override {
        demoday::AucsAreaFixture::SetUp();
        demoday::ReadProfile(server.Port(), "admin");
    }
};

TEST_F(TradingLettersDemoDay, EveryLetterLandsWhereItsHandlerPutsItAndNoneIsDropped) {
    demoday::Terminal terminal;
    StartApplication(*terminal.main);
    ASSERT_EQ(terminal.main->AppState(), "Working_Conn");
    ASSERT_TRUE(pumpFor(kHungMs, [] { return AucsPanelList().size() == 2 && TablesActive(); })) << terminal.log.Dump();
    TAucsForm* addressed = aucs_form_find("MSK/EXW/АУК002", "6");
    ASSERT_NE(addressed, nullptr);

    const auto row = [](const char* table, const char* keyFields, std::vector<Variant> key,
                        std::vector<std::string> fields) {
        return [=] { return ReplicaRow(table, keyFields, key, fields); };
    };
    const auto line = [&terminal](std::string text) {
        return [&terminal, text] { return terminal.log.Containing(text) > 0 ? text : std::string("нет строки"); };
    };
    // A line of the messages window holding the text: its talk page's or its information list's.
    const auto panel = [](std::string text) {
        return [text] {
            const Tfor_MessagesPanel* w = MessagesPanelInstance();
            if (!w) return std::string("нет окна сообщений");
            std::vector<std::string> lines = w->TalkLines();
            for (const std::string& l : Tfor_MessagesPanel::Lines(w->LB_Info)) lines.push_back(l);
            for (const std::string& l : lines)
                if (l.find(text) != std::string::npos) return text;
            return std::string("нет строки");
        };
    };
    const auto counted = [](char letter) {
        return
            [letter, before = MessageKindCount(letter)] { return std::to_string(MessageKindCount(letter) - before); };
    };
    const auto share = [&row](const char* code, std::vector<std::string> fields) {
        return row("tor_tab_share", "session;share", {Variant("T"), Variant(code)}, std::move(fields));
    };
    const std::vector<Case> cases{
        {'3', "котировки RST-FCA-PSH301-EL1-NAV",
         share("RST-FCA-PSH301-EL1-NAV", {"cot_s_kol", "cot_s_sum", "mcot_s_kol", "mcot_s_sum"}), "7|16200|9|16250"},
        {'4', "параметры SRT-FCA-PODS01-EL1-NAV",
         share("SRT-FCA-PODS01-EL1-NAV", {"min_sum", "max_sum", "lot", "c_chag"}), "29000|36000|20|25"},
        {'9', "счёт буквы 9", counted('9'), "1"},
        {'A', "заявка 7102 всем, среди своих",
         row("tor_tab_zav", "zav", {Variant("7102")}, {"share", "tip_op", "kolich", "summ", "brocer2", "state"}),
         "SRT-FCA-PODS01-EL1-NAV|b|2|32300|*|1"},
        {'B', "окно сообщений", panel("Биржевой совет: заседание в 15:00"), "Биржевой совет: заседание в 15:00"},
        {'C', "котировка 7201",
         row("tor_tab_cotir", "zav", {Variant("7201")}, {"share", "tip_op", "kolich", "summ", "br_cot"}),
         "RST-FCA-PSH301-EL1-NAV|s|3|16150|KOLOS"},
        {'D', "котировка 7004 продажи VRN-FCA-YACH02-EL1-NAV",
         row("tor_tab_cotir", "zav", {Variant("7004")}, {"share"}), "нет строки"},
        {'E', "новость 2", row("web_tab_news", "news", {Variant(2)}, {"istoch", "name", "telo"}),
         "БИРЖА|Расписание|Торги зерном продлены до 18:00."},
        {'H', "границы KRD-FCA-PSH401-EL1-NAV",
         share("KRD-FCA-PSH401-EL1-NAV", {"s_curs", "nmar_stav", "nmar_stav1", "min_cotir", "max_cotir"}),
         "1|0.1|0.15|14500|16000"},
        {'I', "курс USD", row("spr_tab_valut", "valut", {Variant("USD")}, {"curs"}), "93.25"},
        {'i', "окно сообщений", panel("Заявка 7201 выставлена"), "Заявка 7201 выставлена"},
        {'J', "счёт буквы J", counted('J'), "1"},
        {'K', "минут до конца сессии, с начатой",
         [&terminal] {
             const TDateTime end = terminal.main->SessionEndTime();
             return end == 0 ? std::string("нет")
                             : std::to_string(std::lround(std::ceil((end - ClockDateTime()) * 24 * 60)));
         },
         "45"},
        {'Q', "таймер аукциона KRD-FCA-PSH401-EL1-NAV",
         share("KRD-FCA-PSH401-EL1-NAV", {"auc_z_locked", "auc_z_status"}), "True|3"},
        {'R', "состояние панели аукциона", [addressed] { return std::string(1, addressed->z_status); }, "5"},
        {'R', "отсчёт панели аукциона",
         [addressed] {
             return addressed->CountdownRunning ? addressed->pnAucsTimeout->text().toStdString().substr(0, 4)
                                                : std::string("стоит");
         },
         "00:4"},
        {'S', "сделка 600901", row("tor_tab_sdel_all", "sdel", {Variant("600901")}, {"share", "tip", "summ", "kolich"}),
         "KRD-FCA-PSH401-EL1-NAV|1|15250|2"},
        {'V', "открытые позиции фьючерса", share("KRD-FCA-PSH4F6-EL1-NAV", {"all_cont"}), "1500"},
        {'X', "строка протокола", line("X:TORG_COM/MAIN: itogi.txt"), "X:TORG_COM/MAIN: itogi.txt"},
        {'Y', "ключевой текст",
         [] {
             const TApserv_internal_data_item* torg = get_torg(kGroup);
             return torg ? torg->body_key : std::string("нет системы");
         },
         "DEMOKEY01"},
        {'Z', "лучшая покупка SRT-FCA-PODS01-EL1-NAV",
         row("tor_tab_cotir_best", "session;share;tip_op",
             {Variant("T"), Variant("SRT-FCA-PODS01-EL1-NAV"), Variant("b")}, {"summ", "kolich"}),
         "32300|2"},
        {'f', "индекс за 14.12.2026",
         row("tor_tab_index", "istoch;dat;tip;tip_v",
             {Variant("ДЕМО"), Variant::FromDateTime(EncodeDate(2026, 12, 14)), Variant("I"), Variant("C")},
             {"ind_rez", "pr_open", "pr_close"}),
         "1015.25|1012.5|1015.25"},
        {'n', "лимит клиента K1", row("tor_tab_mpoz_client", "client;vidopl", {Variant("K1"), Variant("1")}, {"summ"}),
         "нет строки"},
    };

    appserver::TradingStream stream(model, kGroup, kServiceCode);
    const std::vector<appserver::RecordSpec> records = stream.Play("demo-day/every-letter.stream");
    ASSERT_EQ(records.size(), cases.size());
    appserver::Transmission all;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        ASSERT_EQ(records[i].typeCode, appserver::TradingStream::TypeCode(c.letter)) << i << ": " << c.place;
        EXPECT_TRUE(c.seen() != c.landed) << c.letter << " (" << c.place << "): уже " << c.landed;
        all.pieces.push_back(records[i]);
    }
    const std::size_t from = terminal.log.Size();
    server.Broadcast(all);

    const auto landed = [&] {
        for (const Case& c : cases)
            if (c.seen() != c.landed) return false;
        return true;
    };
    pumpFor(kHungMs, landed);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string seen = c.seen();
        EXPECT_TRUE(seen == c.landed) << c.letter << " (" << c.place << "): " << seen << " вместо " << c.landed
                                      << "; тело " << Cp1251ToUtf8(records[i].data);
    }
    // Every record was decoded, had its crypto context and went to a handler.
    for (const char* dropped : {"calculate_cripto_context", "ошибка разбора сообщения",
                                " IN::", "не найдена торговая система", "ApServ_client1_new_soob_internal (except)"})
        EXPECT_EQ(terminal.log.Containing(dropped, from), 0) << dropped << "\n" << terminal.log.Dump();
}

}  // namespace
