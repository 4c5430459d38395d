/*
 * Empties cache folders in temporary directories and compares what is left on disk with what
 * should survive. The lowest layer calls DeleteDirTree on bare folders. Above it ClearCacheData
 * and ClearCacheData_CDS work on the folders named by the global store, and AskClearCache puts a
 * question before the same clearing. The store, the dialog hook and TorgClientParams are
 * process-wide, so the fixture sets them up before a test and puts them back after it. Log
 * recorders are opened after the files are built, so building them adds no lines to the counts.
 */
#include "ui/controls/CacheClearing.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/MessageDialogs.h"
#include "foundation/SDSIniFiles.h"
#include "foundation/mxUtils.h"
#include "session/client/TTorgClientParams.h"
#include "session/store/d_server.h"
#include "tests/foundation/FreshLog.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::WriteBytes;

namespace {

// The reason comes from strerror, so the expected text follows the platform's wording for the
// errno value. A path may still hold "%" here; the test replaces it once the temporary folder is
// known.
std::string Failure(const std::string& call, const fs::path& path, int error) {
    return "|Windows." + call + " (" + path.string() + ") " + std::strerror(error);
}

// Stops at the open bracket so that a case can append the refused path and ")": an empty path ends
// in "()", the root in "(//.)".
const std::string kRefused =
    "error|DeleteDirTree: папка не задана или это корень файловой системы, ничего не удаляется (";

// The folder's entries, depth first, relative to it.
std::vector<std::string> Tree(const fs::path& folder) {
    std::vector<std::string> names;
    // Errors go to ec instead of being thrown. A missing folder therefore gives an empty list,
    // which is what the case without a folder expects.
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(fs::relative(it->path(), folder).string());
    // Directory order is unspecified, so the names are sorted to be comparable with a literal
    // list; a folder then comes before its own entries.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DeleteDirTree, EmptiesTheFolderAndKeepsWhatIsInUse) {
    struct Case {
        const char* name;
        // Makes the tree below the temporary folder; answers the folder to empty.
        std::function<std::string(const fs::path& root, TFolderLock& lock)> make;
        // Names as Tree returns them, so they have to be listed in sorted order.
        std::vector<std::string> left;   // below the folder afterwards
        std::vector<std::string> lines;  // the log's lines, the folder's path for "%"
    };
    const Case cases[] = {
        {"a read-only folder and file",
         [](const fs::path& root, TFolderLock&) {
             // The modes are reduced after the files are written. An ordinary user can't remove
             // entries from a folder with mode 0555, so an empty result means that write
             // permission was given back on the way down.
             fs::create_directories(root / "cache/sub/deeper");
             WriteBytes((root / "cache/sub/deeper/a.CDS").string(), "a");
             WriteBytes((root / "cache/ro.CDS").string(), "r");
             ::chmod((root / "cache/ro.CDS").c_str(), 0444);
             ::chmod((root / "cache/sub/deeper").c_str(), 0555);
             ::chmod((root / "cache/sub").c_str(), 0555);
             return (root / "cache").string();
         },
         {},
         {}},
        {"links to the outside",
         [](const fs::path& root, TFolderLock&) {
             // The links must go while their targets stay: following "folder-link" would empty
             // "outside". The dangling link has no target, so a check that looks through the link
             // would take it for absent and leave it behind.
             fs::create_directories(root / "outside/inner");
             WriteBytes((root / "outside/keep.txt").string(), "k");
             fs::create_directories(root / "cache");
             fs::create_directory_symlink(root / "outside", root / "cache/folder-link");
             fs::create_symlink(root / "outside/keep.txt", root / "cache/file-link");
             fs::create_symlink(root / "nowhere", root / "cache/dangling");
             // The trailing slash makes this case cover that spelling of the path too.
             return (root / "cache").string() + "/";
         },
         {},
         {}},
        {"the store's claim on its folder",
         [](const fs::path& root, TFolderLock& lock) {
             // The claim puts PROTECT.TXT into the folder and is still held during the deletion.
             // That file survives, so removing "u.DDD" fails with ENOTEMPTY and gives the one
             // expected line, while the cache files beside it and above it are gone.
             EXPECT_EQ(lock.Take((root / "cache/u.DDD").string(), "u.DDD"), TFolderLock::Claim::Claimed);
             WriteBytes((root / "cache/u.DDD/G_tor_tab_share.CDS").string(), "t");
             WriteBytes((root / "cache/loose.CDS").string(), "l");
             return (root / "cache").string();
         },
         {"u.DDD", "u.DDD/PROTECT.TXT"},
         {Failure("RemoveDirectory", "%/u.DDD", ENOTEMPTY)}},
        {"an empty path", [](const fs::path&, TFolderLock&) { return std::string(); }, {}, {kRefused + ")"}},
        {"the root folder", [](const fs::path&, TFolderLock&) { return std::string("//."); }, {}, {kRefused + "//.)"}},
        {"a missing folder", [](const fs::path& root, TFolderLock&) { return (root / "none").string(); }, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the lock, so it is destroyed after it: the claim is released while its
        // folder still exists.
        TempDir dir;
        TFolderLock lock;
        const std::string folder = c.make(dir.path(), lock);
        LogLines log;
        DeleteDirTree(folder);
        std::vector<std::string> lines;
        for (std::string line : c.lines) {
            // With the folder "/tmp/t/cache" the pattern "%/u.DDD" becomes "/tmp/t/cache/u.DDD". A
            // trailing slash is stripped first, or the path would get two.
            if (const std::size_t at = line.find('%'); at != std::string::npos)
                line.replace(at, 1, StripTrailingSlash(folder));
            lines.push_back(line);
        }
        // Together with the count of one for each expected line, the equal size rules out
        // additional lines.
        EXPECT_EQ(log.Texts().size(), lines.size()) << log.Dump();
        for (const std::string& line : lines) EXPECT_EQ(log.Count(line), 1) << line << "\n" << log.Dump();
        // The refused paths are not listed, since "//." would walk the whole file system.
        if (!folder.empty() && folder != "//.") {
            EXPECT_EQ(Tree(folder), c.left);
        }
        // Exists just in the case with links, where it shows that nothing was deleted through
        // them.
        if (fs::exists(dir.path() / "outside")) {
            EXPECT_EQ(Tree(dir.path() / "outside"), (std::vector<std::string>{"inner", "keep.txt"}));
        }
    }
}

TEST(ClearCacheData, WithoutAStoreNothingIsTouched) {
    // The store is global, so this precondition fails at once if an earlier test left one behind.
    ASSERT_EQ(tuz_database_xran(), nullptr);
    LogLines log;
    EXPECT_FALSE(ClearCacheData());
    EXPECT_FALSE(ClearCacheData_CDS());
    EXPECT_EQ(log.Size(), 0u);
}

// A store whose master folder is claimed as the client start claims it, and the trader's
// preferences in a file of the test's own; the dialogs answer from a script.
class CacheTest : public uitest::WidgetTest {
protected:
    void SetUp() override {
        uitest::WidgetTest::SetUp();
        // A skipped base set-up ends here, before any global is changed.
        if (IsSkipped()) return;
        savedParams_ = TorgClientParams;
        TorgClientParams.iniFileName = dir.file("torgclient.INI");
        SetMessageDialogs(&dialogs);
        // The store must exist before its folders are assigned below through tuz_database_xran().
        xran_create({}, {});
        master = dir.path() / "DATA" / "u.DDD";
        ASSERT_EQ(lock_.Take(master.string(), "u.DDD"), TFolderLock::Claim::Claimed);
        WriteBytes((master / "G_tor_tab_share.CDS").string(), "t");
        fs::create_directories(dir.path() / "DATA" / "DATA.DAT");
        WriteBytes((dir.path() / "DATA" / "DATA.DAT" / "G_tor_tab_cotir.CDS").string(), "c");
        // One folder is given without a trailing slash and the other with one, so clearing has to
        // cope with both.
        tuz_database_xran()->masterDir = master.string();
        tuz_database_xran()->workDir = (dir.path() / "DATA" / "DATA.DAT").string() + "/";
    }
    void TearDown() override {
        // The dialogs and the temporary folder die with the fixture, so the global hook and the
        // ini file name must not outlive the test.
        xran_free();
        SetMessageDialogs(nullptr);
        TorgClientParams = savedParams_;
    }
    std::vector<std::string> Files() const { return Tree(dir.path() / "DATA"); }

    TempDir dir;
    TScriptedMessageDialogs dialogs;
    fs::path master;
    // The untouched state, in Tree's order: "DATA.DAT" sorts before "u.DDD" because capitals come
    // first in byte order.
    const std::vector<std::string> kAll{"DATA.DAT", "DATA.DAT/G_tor_tab_cotir.CDS", "u.DDD",
                                        "u.DDD/G_tor_tab_share.CDS", "u.DDD/PROTECT.TXT"};

private:
    TTorgClientParams savedParams_;
    // A member, so the claim lasts for the whole test; being declared after dir, it is released
    // before the folder is removed.
    TFolderLock lock_;
};

TEST_F(CacheTest, TheStoreFoldersAreEmptiedAndTheClaimKept) {
    struct Case {
        const char* name;
        std::function<bool()> clear;
        bool noWorkFolder;
        std::vector<std::string> left;
        std::vector<std::string> lines;
    };
    // The case without a work folder has to stay last, because the cleared path is not set again.
    // Even then the master folder is emptied and the result is true; the empty path shows up as a
    // refusal in the log.
    const Case cases[] = {
        {"both folders", ClearCacheData, false, {"DATA.DAT", "u.DDD", "u.DDD/PROTECT.TXT"}, {}},
        {"the master folder",
         ClearCacheData_CDS,
         false,
         {"DATA.DAT", "DATA.DAT/G_tor_tab_cotir.CDS", "u.DDD", "u.DDD/PROTECT.TXT"},
         {}},
        {"a store without work folder",
         ClearCacheData,
         true,
         {"DATA.DAT", "DATA.DAT/G_tor_tab_cotir.CDS", "u.DDD", "u.DDD/PROTECT.TXT"},
         {kRefused + ")"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.noWorkFolder) tuz_database_xran()->workDir.clear();
        WriteBytes((master / "G_tor_tab_share.CDS").string(), "t");
        LogLines log;
        EXPECT_TRUE(c.clear());
        EXPECT_EQ(Files(), c.left);
        EXPECT_EQ(log.Texts().size(), c.lines.size()) << log.Dump();
        for (const std::string& line : c.lines) EXPECT_EQ(log.Count(line), 1) << log.Dump();
        // The first case deletes this file and the next one expects it to be there.
        if (!c.noWorkFolder) WriteBytes((dir.path() / "DATA" / "DATA.DAT" / "G_tor_tab_cotir.CDS").string(), "c");
    }
}

TEST_F(CacheTest, TheStartQuestionClearsAndKeepsThePreference) {
    struct Case {
        const char* name;
        bool onStart;
        bool service;
        std::optional<TMessageDlgAnswer> answer;  // none: nothing is asked
        std::vector<std::string> left;
        bool onStartAfter;
        // Whether an ini file exists afterwards. It is written when the answer changes the
        // preference: true with the box ticked stays true and leaves no file, true with the box
        // cleared becomes false and is stored as "0".
        bool written;
    };
    const std::vector<std::string> cleared{"DATA.DAT", "u.DDD", "u.DDD/PROTECT.TXT"};
    const Case cases[] = {
        {"not wanted", false, false, std::nullopt, kAll, false, false},
        {"Yes with the box ticked", true, false, TMessageDlgAnswer{mrYes, true}, cleared, true, false},
        {"Yes with the box cleared", true, false, TMessageDlgAnswer{mrYes, false}, cleared, false, true},
        {"No with the box cleared", true, false, TMessageDlgAnswer{mrNo, false}, kAll, false, true},
        {"service mode", true, true, std::nullopt, kAll, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* file : {"DATA.DAT/G_tor_tab_cotir.CDS", "u.DDD/G_tor_tab_share.CDS"})
            WriteBytes((dir.path() / "DATA" / file).string(), "x");
        // Without the file of an earlier case, its existence below proves a write in this one.
        fs::remove(TorgClientParams.iniFileName);
        TorgClientParams.clearcacheonstart = c.onStart;
        // The list of questions grows over the cases, so the check compares with the count before
        // the call.
        const std::size_t asked = dialogs.Asked().size();
        if (c.answer) dialogs.Script(*c.answer);
        {
            // The optional lets the scope be entered for one case and end before the checks run.
            std::optional<ServiceModeScope> service;
            if (c.service) service.emplace();
            AskClearCache();
        }
        EXPECT_EQ(Files(), c.left);
        EXPECT_EQ(TorgClientParams.clearcacheonstart, c.onStartAfter);
        EXPECT_EQ(fs::exists(TorgClientParams.iniFileName), c.written);
        if (c.written) {
            // The default "" equals neither "1" nor "0", so a missing key fails as well.
            EXPECT_EQ(TSDS_MemIniFile(TorgClientParams.iniFileName).ReadString("COMMON", "clearcacheonstart", ""),
                      c.onStartAfter ? "1" : "0");
        }
        // Asserted, because back() on an empty list would be undefined.
        ASSERT_EQ(dialogs.Asked().size(), asked + (c.answer ? 1 : 0));
        if (!c.answer) continue;
        const TMessageDlgRequest request = dialogs.Asked().back();
        EXPECT_EQ(request.text, "Удалить локальные таблицы ?");
        EXPECT_EQ(request.caption, MsgDlgCaption(TMsgDlgType::mtConfirmation));
        EXPECT_EQ(request.buttons, mbYes | mbNo);
        EXPECT_EQ(request.focusIndex, 0);
        EXPECT_EQ(request.checkCaption, "Удалять таблицы при следующем запуске программы");
        EXPECT_TRUE(request.checkBold);
        EXPECT_TRUE(request.checked);
    }
}

}  // namespace
