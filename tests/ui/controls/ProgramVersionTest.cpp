/*
 * Checks that the program reports the modification time of its own executable as its date, a
 * version of four numbers whose last one is the build, and an empty comment.
 */
#include "ui/controls/ProgramVersion.h"

#include "platform/DateTime.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

TEST(ProgramVersion, FileDateAndTheBuildsVersion) {
    std::string date, version, comments = "x";
    std::uint32_t build = 99;
    tuz_GetProgramVersion(date, version, comments, build);

    struct stat st {};
    ASSERT_EQ(::stat("/proc/self/exe", &st), 0);
    const auto modified = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec));
    EXPECT_EQ(date, FormatDateTime("dd.mm.yyyy hh:nn", SystemClockToDateTime(modified)));

    unsigned major = 0, minor = 0, release = 0, last = 0;
    int end = 0;
    ASSERT_EQ(std::sscanf(version.c_str(), "%u.%u.%u.%u%n", &major, &minor, &release, &last, &end), 4) << version;
    // %n stores how many characters were read without counting as a field, so equality with the
    // size rules out text after the fourth number.
    EXPECT_EQ(static_cast<std::size_t>(end), version.size()) << version;
    EXPECT_EQ(build, last);
    EXPECT_EQ(comments, "");
}

}  // namespace
