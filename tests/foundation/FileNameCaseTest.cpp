/*
 * Looks up paths whose letter case differs from the disk against real files in temporary folders,
 * and expects back the spelling that exists. Parts without a match come back as they were asked.
 */
#include "foundation/FileNameCase.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(FileNameCase, MatchesFoldersAndFilesWithoutCase) {
    testsupport::TempDir dir;
    const std::string root = dir.path().string();
    std::filesystem::create_directories(root + "/CONFIG/Forms");
    testsupport::WriteBytes(root + "/CONFIG/Forms/EXPORT.INI", "x");
    // A Cyrillic name, so a match that folds only ASCII letters fails the third case.
    testsupport::WriteBytes(root + "/CONFIG/Профиль.INI", "x");
    const struct {
        std::string asked;
        std::string found;
    } cases[] = {
        {root + "/CONFIG/Forms/EXPORT.INI", root + "/CONFIG/Forms/EXPORT.INI"},
        {root + "/config/FORMS/Export.ini", root + "/CONFIG/Forms/EXPORT.INI"},
        {root + "/CONFIG/профиль.ini", root + "/CONFIG/Профиль.INI"},
        {root + "/config/forms/new.ini", root + "/CONFIG/Forms/new.ini"},      // a new file in the found folder
        {root + "/config/none/Export.ini", root + "/CONFIG/none/Export.ini"},  // kept from the first miss on
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(MatchFileNameCase(c.asked), c.found) << c.asked;
}

TEST(FileNameCase, PrefersTheExactNameAndIsStableAmongSeveral) {
    testsupport::TempDir dir;
    const std::string root = dir.path().string();
    testsupport::WriteBytes(root + "/a.ini", "1");
    // This needs a file system that tells case apart; elsewhere the write would overwrite a.ini
    // and leave one candidate.
    testsupport::WriteBytes(root + "/A.INI", "2");
    EXPECT_EQ(MatchFileNameCase(root + "/a.ini"), root + "/a.ini");
    EXPECT_EQ(MatchFileNameCase(root + "/A.ini"), root + "/A.INI");  // "A.INI" < "a.ini" in byte order
}
