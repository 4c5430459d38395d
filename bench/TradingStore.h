#pragma once
// What the benchmarks of trading messages share: the process's store with one trading system of
// the group "TORG_COM/MAIN" (participant "B1") over memory tables, the log quiet, the message
// types of the letters they send, and encoded "torg" records decoded as the link hands them over.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/DebugLog.h"
#include "foundation/LogCategories.h"
#include "foundation/TracedCriticalSection.h"
#include "net/TMessageRecord.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/client/ApServ_work_util.h"
#include "session/store/d_server.h"
#include "session/trading/ApServ_client1.h"
#include "session/trading/TApserv_internal_data.h"
#include "tests/session/DecoderFakes.h"
#include "tests/session/StoredTableFixtures.h"
#include "tests/session/TradingSystemFixtures.h"

namespace benchtorg {

inline const char* const kGroup = "TORG_COM/MAIN";
inline constexpr std::uint16_t kService = 7;

// The messages of a run: BENCH_MESSAGES, 10^6 when unset.
inline int Messages() {
    const char* text = std::getenv("BENCH_MESSAGES");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 1000000;
}

// The log goes nowhere and no category writes, the traced locks included, as with the
// workstation's masks.
struct QuietLog {
    QuietLog() {
        InstallLogState(std::make_unique<TTuz_global_var>([](int, int, const std::string&, const std::string&) {}));
        SetLogReady();
        SetLogKindOutput(T_CRITICAL_SECTION::kTraceKind, false, false);
        SetLogKindOutput(LogCategoryCode("torgMess"), false, false);
        for (char kind : {'d', 'e', 'E'}) SetLogKindOutput(kind, false, false);
    }
};

// An active memory table of the group with its primary index on key (";").
inline std::shared_ptr<Td_table_description> Table(const std::string& name, std::initializer_list<FieldSpec> fields,
                                                   const std::string& key) {
    return torgfixtures::GroupTable(kGroup, name, fields, key);
}

inline std::shared_ptr<Td_table_description> BestQuotes() {
    return Table("tor_tab_cotir_best", torgfixtures::kBestQuoteFields, "session;share;tip_op;summ");
}

// An order row of instrument "SH" of session "O" on the order number "Q" + i: entered at a
// time of its own, priced at one of 500 levels from 1000, of 1 to 7, a sale for an odd i.
inline void AddOrder(TClientDataSet& ds, int i, char tipDop, const std::string& brocer2 = {}) {
    ds.Append();
    ds.FieldByName("zav").SetAsString("Q" + std::to_string(i));
    ds.FieldByName("vdat").SetAsDateTime(45000.5 + i * 1e-6);
    ds.FieldByName("dat").SetAsDateTime(45000.5 + i * 1e-6);
    ds.FieldByName("summ").SetAsCurrency(Currency::FromInt(1000 + i % 500));
    ds.FieldByName("kolich").SetAsCurrency(Currency::FromInt(1 + i % 7));
    ds.FieldByName("summ_cup").SetAsCurrency(Currency());
    ds.FieldByName("share").SetAsString("SH");
    ds.FieldByName("session").SetAsString("O");
    ds.FieldByName("tip_op").SetAsString(i % 2 ? "s" : "b");
    ds.FieldByName("tip_dop").SetAsString(std::string(1, tipDop));
    ds.FieldByName("brocer2").SetAsString(brocer2);
    ds.FieldByName("state").SetAsString("1");
    ds.Post();
}

struct Letter {
    char letter;
    std::uint16_t type;
    const char* table;
};
inline constexpr Letter kLetters[] = {
    {'C', 201, "tor_tab_cotir"}, {'A', 202, "tor_tab_cotir"}, {'Z', 203, "tor_tab_cotir_best"}, {'D', 205, ""}};

// A version-5 record of the letter: the header with its message type and service, then the body.
inline PMessageRecord Record(char letter, const std::string& body) {
    std::uint16_t type = 0;
    for (const Letter& l : kLetters)
        if (l.letter == letter) type = l.type;
    auto r = std::make_unique<TMessageRecord>(15 + body.size());
    std::uint8_t* p = r->Data();
    p[0] = 5;
    p[2] = 15;
    p[3] = static_cast<std::uint8_t>((15 + body.size()) & 0xFF);
    p[4] = static_cast<std::uint8_t>((15 + body.size()) >> 8);
    std::memcpy(p + 7, "torg", 4);
    r->set_tip_codes(type, kService);
    std::memcpy(p + 15, body.data(), body.size());
    return r;
}

// The store, its trading system and the message types; Ready() adds the tables and completes
// the system. Made once a process.
class TradingStore {
public:
    TradingStore() {
        xran_create(nullptr, nullptr);
        torgfixtures::MakeTradingSystem(kGroup);
        types_ = NewDataSet({{"soob", ftInteger}, {"torg_kod", ftString, 4}, {"table_name", ftString, 40}});
        for (const Letter& l : kLetters)
            AddRow(*types_, {Variant(static_cast<int>(l.type)), std::string(1, l.letter), l.table});
        services_ = NewDataSet({{"soob_wservis", ftInteger}, {"gservis", ftString, 20}});
        AddRow(*services_, {Variant(static_cast<int>(kService)), kGroup});
        ApServ_work_util_install(
            std::make_unique<TApServ_work_util>([this](char letter) -> std::optional<TApServ_desc_table> {
                if (letter == 's') return TApServ_desc_table{"SYS", "desc_tab_soob", types_.get(), &typesLock_};
                if (letter == 'v')
                    return TApServ_desc_table{"SYS", "desc_tab_soob_wservis", services_.get(), &servicesLock_};
                return std::nullopt;
            }));
    }
    ~TradingStore() {
        ApServ_work_util_install(nullptr);
        apserv_internal_data_free();
        xran_free();
    }
    TradingStore(const TradingStore&) = delete;
    TradingStore& operator=(const TradingStore&) = delete;

    static Ttuz_database_xran& Store() { return *tuz_database_xran(); }

    // The tables added, the system authorised for participant "B1", its load complete and the
    // trading-message dispatch installed.
    void Ready(std::initializer_list<std::shared_ptr<Td_table_description>> tables) {
        for (const auto& t : tables) Store().AddTable(t);
        torg = get_torg(kGroup);
        torg->authorised = true;
        torg->brocer = "B1";
        torg->zav_addr = true;
        torg->cotirall = true;
        torg->asc_complite();
        torg_dispatch_install();
    }

    // Every record decoded, in order, by each(decoder). The decoder owns its record, as it owns
    // the one the link received; the copies that let every run take every record are made a
    // batch at a time with the clock stopped, since the real path makes none.
    template <class Each>
    void ForEachDecoded(benchmark::State& state, const std::vector<PMessageRecord>& records, Each&& each) {
        constexpr std::size_t kBatch = 4096;
        std::vector<PMessageRecord> batch;
        batch.reserve(kBatch);
        for (std::size_t at = 0; at < records.size(); at += kBatch) {
            state.PauseTiming();
            batch.clear();
            for (std::size_t i = at; i < std::min(at + kBatch, records.size()); ++i)
                batch.push_back(std::make_unique<TMessageRecord>(*records[i]));
            state.ResumeTiming();
            for (PMessageRecord& r : batch) {
                TTCP_message_obrab d(none_, std::move(r), -1);
                if (!d.meso_into_param()) std::abort();
                each(d);
            }
        }
    }

    // Every record decoded and dispatched into the trading system's tables, as the message timer
    // hands them over; a refused one fails the run.
    void ApplyAll(benchmark::State& state, const std::vector<PMessageRecord>& records) {
        std::int64_t refused = 0;
        ForEachDecoded(state, records, [&](TTCP_message_obrab& d) {
            if (!ApServ_client1_new_soob(d)) ++refused;
        });
        if (refused) state.SkipWithError("a message was refused");
    }

    TApserv_internal_data_item* torg = nullptr;

private:
    std::unique_ptr<TClientDataSet> types_, services_;
    // The registry reads the two tables under these, as it reads the store's under the tables' locks.
    T_CRITICAL_SECTION typesLock_, servicesLock_;
    decoderfakes::NoDecoderServices none_;
};

}  // namespace benchtorg
