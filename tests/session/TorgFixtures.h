#pragma once
// A store with one ready trading system "G1" (participant "B1") and its tables as memory tables
// with their key indexes; trading messages made as the decoder hands them over; a recording
// quote book and a window that records the messages posted to it. The store's events are kept.
// Every test ends with the lock order as it found it.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/LockOrder.h"
#include "platform/MessageLoop.h"
#include "platform/TextCodec.h"
#include "session/trading/ApServ_client1.h"
#include "session/trading/ApServ_umas_cotir.h"
#include "session/client/ApServ_work_util.h"
#include "tests/session/DecoderFakes.h"
#include "tests/session/StoredTableFixtures.h"
#include "tests/session/TradingSystemFixtures.h"
#include "session/trading/TApserv_internal_data.h"
#include "session/store/d_server.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"

namespace torgfixtures {

inline constexpr const char* kGroup = "G1";

// An active memory table of the group "G1" (GroupTable).
inline std::shared_ptr<Td_table_description> Table(const std::string& name, std::initializer_list<FieldSpec> fields,
                                                   const std::string& key) {
    return GroupTable(kGroup, name, fields, key);
}

// Records what the registry does to it.
class RecordingBook : public TCotirWindow_abstract {
public:
    explicit RecordingBook(std::vector<std::string>& heard, std::int32_t loadedState)
        : heard_(heard), loadedState_(loadedState) {}
    ~RecordingBook() override { heard_.push_back("free " + share); }
    void LoadAll(bool) override {
        load_state = loadedState_;
        heard_.push_back("load " + share);
    }
    bool ApplySoob(PQSoob_KVR s) override {
        heard_.push_back(Text(*s));
        return true;
    }
    void Clear() override { load_state = 0; }
    std::string GetTitle() override { return wservis + " " + session.str() + "/" + share; }
    bool LoadLotParams() override {
        if (share == "BAD") throw std::runtime_error("no lot");
        heard_.push_back("lot " + share);
        return true;
    }
    // The registry asks nothing more of a book.
    void LoadShareLimits() override {}
    void MarkLimitRows() override {}
    std::string GetAvgDealPriceText() override { return {}; }
    bool CheckShare(bool) override { return true; }
    std::string GetShareFilter() override { return {}; }
    std::string GetShareStateFilter() override { return {}; }
    bool IsEmpty() override { return share.empty(); }
    void SetShareFilter(TClientDataSet&) override {}
    void SetShareStateFilter(TClientDataSet&) override {}

    // "kind/sub share side price quantity [change]".
    static std::string Text(const TQSoob_KVR& s) {
        std::string t = std::string(1, s.tip_soob) + "/" + std::string(1, s.podtip_soob) + " " + s.share + " " +
                        (s.tip_op.empty() ? std::string("-") : s.tip_op.str()) + " " +
                        std::to_string(s.summ.raw / 10000) + " " + std::to_string(s.kolich.raw / 10000);
        if (s.podtip_soob == 'I') t += " " + std::to_string(s.kolich_delta.raw / 10000);
        return t;
    }

private:
    std::vector<std::string>& heard_;
    std::int32_t loadedState_;
};

// Records the messages posted to it with their parameters.
class Window : public MessageTarget {
public:
    Window() { CreateHandle(); }
    ~Window() override { DestroyHandle(); }
    struct Got {
        MessageId msg;
        WParam wParam;
        LParam lParam;
    };
    std::vector<Got> got;

protected:
    LResult HandleMessage(MessageId msg, WParam w, LParam l) override {
        got.push_back({msg, w, l});
        return 0;
    }
};

class TorgStore : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::CoreApp();
        inversions_ = LockOrderInversions();
        xran_create(
            [this](const TStoreEvent& e) { events.push_back(e.kind + "/" + e.code + "/" + e.text + "/" + e.table); },
            nullptr);
        torg = MakeTradingSystem(kGroup);
        ASSERT_NE(torg, nullptr);
        torg->authorised = true;
        torg->brocer = "B1";
        for (const auto& t : {share, cotir, best, zav, zavaddr, mpoz, mpozClient}) Store().AddTable(t);
        torg_dispatch_install();
        cotir_main_create([this] { return std::make_unique<RecordingBook>(heard, loadedState); });
        ASSERT_TRUE(torg->asc_complite());
        events.clear();
    }
    void TearDown() override {
        cotir_main_free();
        set_torg_message_dispatch(nullptr);
        apserv_internal_data_free();
        xran_free();
        EXPECT_EQ(LockOrderInversions(), inversions_) << log.Dump();
    }

    static Ttuz_database_xran& Store() { return *tuz_database_xran(); }

    // A message of the letter's type for the table, with the body given.
    TTCP_message_obrab Message(char letter, const std::string& body, const std::string& table = {}) {
        const std::string bytes = Utf8ToCp1251(body);
        TTCP_message_obrab d(services, decoderfakes::Rec(4, 0, "torg", "    ", 15 + bytes.size()), -1);
        std::memcpy(d.record()->Data() + 15, bytes.data(), bytes.size());
        d.data = d.record()->Data() + 15;
        d.data_len = static_cast<std::int32_t>(bytes.size());
        d.wservis = kGroup;
        types.push_back(std::make_unique<TApServ_soob_item>());
        types.back()->torg_kod = std::string(1, letter);
        types.back()->table_name = table;
        d.soob = types.back().get();
        return d;
    }
    bool Send(char letter, const std::string& body, const std::string& table = {}) {
        TTCP_message_obrab d = Message(letter, body, table);
        return ApServ_client1_new_soob(d);
    }

    // A field of every row, in the dataset's order.
    static std::vector<std::string> Rows(const std::shared_ptr<Td_table_description>& t, const char* field) {
        return Column(*t->memoryTable, field);
    }

    LogLines log;
    decoderfakes::FakeDecoderServices services;
    std::vector<std::unique_ptr<TApServ_soob_item>> types;
    std::vector<std::string> events;
    std::vector<std::string> heard;
    std::int32_t loadedState = 3;
    TApserv_internal_data_item* torg = nullptr;

    std::shared_ptr<Td_table_description> share =
        Table("tor_tab_share", {{"session", ftString, 1}, {"share", ftString, 12}}, "session;share");
    std::shared_ptr<Td_table_description> cotir = Table("tor_tab_cotir", kOrderFields, "zav");
    std::shared_ptr<Td_table_description> zav = Table("tor_tab_zav", kOrderFields, "zav");
    std::shared_ptr<Td_table_description> zavaddr = Table("tor_tab_zavaddr", kOrderFields, "zav");
    std::shared_ptr<Td_table_description> best =
        Table("tor_tab_cotir_best", kBestQuoteFields, "session;share;tip_op;summ");
    std::shared_ptr<Td_table_description> mpoz =
        Table("tor_tab_mpoz", {{"client", ftString, 10}, {"tip", ftString, 1}, {"summ", ftCurrency}}, "");
    std::shared_ptr<Td_table_description> mpozClient =
        Table("tor_tab_mpoz_client", {{"client", ftString, 10}, {"vidopl", ftString, 4}, {"summ", ftCurrency}},
              "client;vidopl");

private:
    std::int64_t inversions_ = 0;
};

// The message types and service groups that a stream's records name, read by the type registry
// as it reads the store's description tables desc_tab_soob and desc_tab_soob_wservis.
class StreamMessageTypes {
public:
    void Install(std::unique_ptr<TClientDataSet> typeTable, std::unique_ptr<TClientDataSet> groupTable) {
        types_ = std::move(typeTable);
        groups_ = std::move(groupTable);
        ApServ_work_util_install(
            std::make_unique<TApServ_work_util>([this](char letter) -> std::optional<TApServ_desc_table> {
                if (letter == 's') return TApServ_desc_table{"APSERV", "desc_tab_soob", types_.get(), &typesLock_};
                if (letter == 'v')
                    return TApServ_desc_table{"APSERV", "desc_tab_soob_wservis", groups_.get(), &groupsLock_};
                return std::nullopt;
            }));
    }

private:
    std::unique_ptr<TClientDataSet> types_, groups_;
    // The registry reads the two tables under these, as it reads the store's under the tables' locks.
    T_CRITICAL_SECTION typesLock_, groupsLock_;
};

}  // namespace torgfixtures
