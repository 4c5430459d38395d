// The instrument and deal handlers beside the storage worker's own thread, which asks for the
// same tables meanwhile (reading their change dates and taking their locks): every message is
// applied once, and the requests go on. Run under ThreadSanitizer by `make tsan`.

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "tests/session/TorgHandlerFixtures.h"
#include "session/store/d_server_thread.h"
#include "tests/support/LogRecorder.h"

namespace {

bool LinkUp() { return true; }

TEST(HandlersBesideWorker, EveryMessageAppliedWhileTheWorkerAsks) {
    torgfix::TorgTables tables;
    std::atomic<int> asked{0};
    set_store_link_probe(&LinkUp);
    set_table_requester([&](Ttuz_database_xran&, Td_table_description& t, bool) {
        (void)t.vdat.load();
        asked.fetch_add(1);
        return true;
    });
    for (const auto& t : {tables.share, tables.deals, tables.mirror, tables.news}) {
        t->t1 = 1;
        t->in_work = true;
    }
    constexpr int kMessages = 300;
    for (int i = 0; i < kMessages; ++i) {
        tuz_database_xran()->worker()->timer_event();
        tables.Run('3', "T~SH1~s~x~" + std::to_string(i + 1) + "~10~");
        tables.Run('S', "SD" + std::to_string(1000000 + i) + "~SH1~T~WHT~10~RUB~x~1~1~10:15:30.000~0~Z~BR01~Z~BR02~",
                   "tor_tab_sdel_all");
        tables.Run('E', std::to_string(i) + "~20261214100000~S~R~G~N~T~", "tor_tab_news");
    }
    ASSERT_TRUE(pumpFor(60000, [&] { return asked.load() > 0; }));
    EXPECT_EQ(tables.Share("T", "SH1", {"cot_s_kol", "kol_sdel", "sdel_kol"}),
              std::to_string(kMessages) + "|" + std::to_string(kMessages) + "|" + std::to_string(kMessages));
    EXPECT_EQ(tables.deals->memoryTable->RecordCount(), kMessages);
    EXPECT_EQ(tables.mirror->memoryTable->RecordCount(), kMessages);
    EXPECT_EQ(tables.news->memoryTable->RecordCount(), kMessages);
    tuz_database_xran()->clear_descriptions(true);
    set_table_requester(nullptr);
    set_store_link_probe(nullptr);
}

}  // namespace
