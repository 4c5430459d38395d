// The log filter is read on any thread while the user-interface thread replaces it: every
// reader sees one whole filter as it was published, never a mixture, and never an older one
// after a newer.

#include "session/client/T_system_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

constexpr std::int32_t kVersions = 3000;
constexpr int kReaders = 3;

// The masks of version v: its bits, position 0 first.
std::string MaskOf(std::int32_t version) {
    std::string mask(kProtMaskLength, '0');
    for (std::size_t n = 0; n < kProtMaskLength; ++n) mask[n] = (version >> n) & 1 ? '1' : '0';
    return mask;
}

TEST(SystemControlFilterThreadTest, ReadersSeeWholeFiltersWhileTheyAreReplaced) {
    testsupport::TempDir dir;
    T_system_control settings(dir.file("torgclient.INI"));
    const auto publish = [&settings](std::int32_t version) {
        TProtFilter filter;
        filter.mode = version;
        filter.prot_display = filter.prot_file = MaskOf(version);
        filter.prot_use_display = version % 2 == 1;
        settings.SetProtFilter(filter);
    };
    publish(0);
    SetSystemControl(&settings);

    std::atomic<int> mixed{0}, backwards{0}, displayed{0};
    std::latch start(kReaders + 1);
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r)
        readers.emplace_back([&] {
            start.arrive_and_wait();
            std::int32_t last = 0;
            // Ends when the last version is seen.
            while (last != kVersions) {
                const std::shared_ptr<const TProtFilter> filter = ProtFilterSnapshot();
                const std::int32_t version = filter->mode;
                if (filter->prot_display != MaskOf(version) || filter->prot_file != filter->prot_display ||
                    filter->prot_use_display != (version % 2 == 1))
                    ++mixed;
                // The sink's way in: the queries over the program's instance.
                displayed += prot_display_on(0) ? 1 : 0;
                if (version < last) ++backwards;
                last = version;
            }
        });

    start.arrive_and_wait();
    for (std::int32_t v = 1; v <= kVersions; ++v) publish(v);
    for (std::thread& t : readers) t.join();
    // The last version is even: display off.
    EXPECT_FALSE(prot_display_on(0));
    EXPECT_TRUE(prot_display_on_flag(true, 4));
    SetSystemControl(nullptr);

    EXPECT_EQ(mixed.load(), 0);
    EXPECT_EQ(backwards.load(), 0);
}

}  // namespace
