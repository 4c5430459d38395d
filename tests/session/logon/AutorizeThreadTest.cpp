// The cache between the link's two threads: the socket's thread deciphers what arrives while
// the user-interface thread enciphers what it sends and clears the cache for a new connection.
// A routine that holds an item keeps it working through the clear; records for the cleared
// slot are dropped, never passed on as they came.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/session/AutorizeFixtures.h"
#include "tests/support/LogRecorder.h"

namespace {

using namespace autorizefixtures;

constexpr int kRounds = 200;
// Only ends a test that hangs.
constexpr auto kHung = std::chrono::seconds(60);

TEST(AutorizeThreads, OneThreadDeciphersWhileAnotherEnciphersAndClears) {
    LogLines log;
    AuthorisedCache a;
    ASSERT_TRUE(a.item->au.load());
    const std::string plain = Bytes(*Record(3, "=UDSstruc= rows of a table, enciphered whole"));
    PMessageRecord record = Record(3, "=UDSstruc= rows of a table, enciphered whole");
    const PMessageRecord sealed = a.cache.cript_message(a.slot, '1', std::move(record));
    ASSERT_TRUE(sealed);

    std::atomic<int> deciphered{0};
    std::atomic<bool> wrong{false};
    std::atomic<bool> passedAfterClear{false};
    std::atomic<bool> cleared{false};
    std::thread socketThread([&] {
        // The link's receive path takes the item for a record and keeps it while it works.
        const TAutorizeItem held = a.cache.get_item(a.slot);
        for (int i = 0; i < kRounds; ++i) {
            PMessageRecord copy = std::make_unique<TMessageRecord>(*sealed);
            PMessageRecord viaHeld = autorize_cript_message(held.get(), '2', copy);
            if (!viaHeld || Bytes(*viaHeld) != plain) wrong = true;
            const bool clearedBefore = cleared.load();
            PMessageRecord viaSlot = a.cache.cript_message(a.slot, '2', std::make_unique<TMessageRecord>(*sealed));
            if (viaSlot && Bytes(*viaSlot) != plain) wrong = true;
            if (viaSlot && clearedBefore) passedAfterClear = true;
            ++deciphered;
        }
    });

    const auto hungAt = std::chrono::steady_clock::now() + kHung;
    for (int i = 0; i < kRounds; ++i) {
        PMessageRecord out = a.cache.cript_message(a.slot, '1', Record(1, "a record the user sends"));
        if (out) {
            EXPECT_EQ(out->flags(), MSG_FLAG_CRIPT_ALL);
        }
        if (i == kRounds / 4) {
            // Clears while the other thread is busy deciphering.
            while (deciphered.load() < 5 && std::chrono::steady_clock::now() < hungAt) std::this_thread::yield();
            a.cache.clear();
            cleared = true;
        }
    }
    socketThread.join();
    EXPECT_EQ(deciphered.load(), kRounds);
    EXPECT_FALSE(wrong.load());
    EXPECT_FALSE(passedAfterClear.load());
    EXPECT_FALSE(a.cache.get_item(a.slot));
    EXPECT_GT(log.Containing("error|Tautorize_work_cesh.cript_message: нет криптоконтекста"), 0);
    EXPECT_EQ(log.Containing("ошибка криптования"), 0) << log.Dump();
}

}  // namespace
