// The store's folders: the master folder of one user and copy and the shared work folder, each
// claimed by an exclusive lock on its PROTECT.TXT. The other copy of the program is a process
// of its own (helpers/StoreFoldersHelper.cpp), so that the locks are the system's real ones.

#include "session/store/d_server.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/session/LocalStoreFixtures.h"
#include "tests/session/StoredTableFixtures.h"
#include "session/client/T_system_control.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Drives the claims of Ttuz_database_xran in a temporary program folder, against rivals that hold
// the same folders. A test names the user with set_catalog, then calls set_master_dir and
// set_work_dir, which try the plain folder name first and numbered ones after it. The rival is a
// helper process wrapped by OtherCopy or, in the last test, a lock taken in this process. Results
// are read from the store's fields and from the log lines written since a remembered position.
constexpr int kHungMs = 60000;  // only ends a hung test

// Another copy of the program: it keeps what it claimed until it is let go.
class OtherCopy {
public:
    // Returns once the helper has printed its closing line, so a test that goes on finds the locks
    // already taken. It also returns when the helper ends or stays silent for the whole limit;
    // callers therefore assert on lines or values before relying on the claim.
    explicit OtherCopy(const std::vector<std::string>& args) {
        QStringList list;
        for (const std::string& a : args) list << QString::fromStdString(a);
        process_.start(QString::fromStdString(testsupport::BuildPath(TORG_STORE_FOLDERS_HELPER)), list);
        process_.waitForStarted(kHungMs);
        for (;;) {
            // Buffered lines are drained before the next wait, because waitForReadyRead reports
            // new data only and would sit out its limit over a line that has already come.
            while (process_.canReadLine()) {
                const std::string line = process_.readLine().trimmed().toStdString();
                lines.push_back(line);
                const std::size_t eq = line.find('=');
                // The split is at the first equals sign: "work=/t/DATA" gives values["work"] =
                // "/t/DATA", and a later equals sign stays in the value.
                if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
                // Reading stops at these lines, so a claiming helper has to print master and work
                // before shared.
                if (line.rfind("shared=", 0) == 0 || line == "HELD" || line.rfind("NOT HELD", 0) == 0) return;
            }
            if (process_.state() != QProcess::Running || !process_.waitForReadyRead(kHungMs)) return;
        }
    }
    // Ends a copy that a failed assertion left running; after an explicit LetGo this does nothing.
    ~OtherCopy() { LetGo(); }
    OtherCopy(const OtherCopy&) = delete;
    OtherCopy& operator=(const OtherCopy&) = delete;

    // Ends the copy; the system lets its locks go with it.
    void LetGo() {
        if (process_.state() == QProcess::NotRunning) return;
        // The helper holds its folders until its standard input ends. The wait after it matters:
        // the locks are certain to be gone only when the process has finished.
        process_.closeWriteChannel();
        if (!process_.waitForFinished(kHungMs)) process_.kill();
    }

    // Holds the closing line too, so comparing the whole list also catches unexpected output.
    std::vector<std::string> lines;
    // A key that never came reads as an empty string through operator[], which fails the
    // comparison in the test.
    std::map<std::string, std::string> values;

private:
    QProcess process_;
};

class StoreFolders : public ::testing::Test {
protected:
    // Path("") gives the temporary folder with a trailing slash, which is also the form
    // GetProgramDir returns.
    std::string Path(const std::string& relative) const { return dir.path().string() + "/" + relative; }

    testsupport::TempDir dir;
    // Declared after dir because it takes its path; being destroyed in reverse order, it is gone
    // before the folder is.
    ProgramIn program{dir.path().string()};
    LogLines log;
};

// Both rounds use the same temporary folder, so the second expects IV.DDD to be free again after
// the first. With the default setting the two copies meet in one work folder and the later one is
// marked shared; with a starred base the work folder carries the user's name and the later copy
// moves on to IV__1.DAT.
TEST_F(StoreFolders, ASecondCopyTakesTheNextNameOrSharesTheWorkFolder) {
    struct Case {
        const char* setting;    // "" the default; a relative folder is taken below the temporary one
        const char* firstWork;  // relative
        const char* secondWork;
        bool shared;
    };
    const Case cases[] = {
        {"", "DATA/DATA.DAT/", "DATA/DATA.DAT/", true},
        {"B/base*", "B/base/DATA/IV.DAT/", "B/base/DATA/IV__1.DAT/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        // An empty setting has to stay empty: Path("") would name the temporary folder as a base
        // instead of asking for the default.
        const std::string setting = *c.setting ? Path(c.setting) : "";
        OtherCopy first({"claim", Path("torgclient"), "IV", setting});
        ASSERT_EQ(first.values["master"], Path("DATA/IV.DDD"));
        ASSERT_EQ(first.values["work"], Path(c.firstWork));
        ASSERT_EQ(first.values["shared"], "0");

        // Only lines logged after this point count, so the first round's messages cannot satisfy
        // the second.
        const std::size_t from = log.Size();
        Ttuz_database_xran store;
        store.set_catalog("", "IV");
        store.set_master_dir();
        EXPECT_EQ(store.masterDir, Path("DATA/IV__1.DDD"));
        EXPECT_EQ(log.Containing("table|Ttuz_database_xran.Каталог " + Path("DATA/IV.DDD") + " захвачен", from), 1);
        EXPECT_EQ(log.Containing("|Ttuz_database_xran.d_server: мастер директория " + Path("DATA/IV__1.DDD"), from), 1);
        std::string work;
        store.set_work_dir(setting, work);
        EXPECT_EQ(work, Path(c.secondWork));
        EXPECT_EQ(store.workDir, work);
        EXPECT_EQ(store.workShared, c.shared);
        if (c.shared) {
            EXPECT_EQ(
                log.Containing("table|Ttuz_database_xran.Работаем в разделяемом режиме с локальными базами", from), 1);
        } else {
            // The log names the folder without its closing slash, so the last character is cut:
            // "B/base/DATA/IV.DAT/" is looked for as "B/base/DATA/IV.DAT".
            EXPECT_EQ(log.Containing("table|Ttuz_database_xran.Каталог " +
                                         Path(c.firstWork).substr(0, Path(c.firstWork).size() - 1) + " захвачен",
                                     from),
                      1);
        }
        EXPECT_EQ(log.Containing("|Ttuz_database_xran.d_server: БД директория " + work, from), 1);

        // Once the first copy ends, its folder is free for the next store.
        first.LetGo();
        store.release_folders();
        Ttuz_database_xran next;
        next.set_catalog("", "IV");
        next.set_master_dir();
        EXPECT_EQ(next.masterDir, Path("DATA/IV.DDD"));
    }
}

// With every numbered name held the store works without the folder rather than in one it does
// not hold; a kind-2/3 table then lives in memory.
TEST_F(StoreFolders, AllTwentyNamesHeldLeaveNoFolder) {
    std::vector<std::string> held = {"hold"};
    // n = 0 gives IV.DDD, n = 1 gives IV__1.DDD and n = 19 gives IV__19.DDD; with the .DAT folders
    // that makes 40 locks.
    for (int n = 0; n < 20; ++n) {
        const std::string suffix = n == 0 ? "" : "__" + std::to_string(n);
        held.push_back(Path("DATA/IV" + suffix + ".DDD"));
        held.push_back(Path("B/DATA/IV" + suffix + ".DAT"));
    }
    OtherCopy holder(held);
    ASSERT_EQ(holder.lines, std::vector<std::string>{"HELD"});

    Ttuz_database_xran store;
    store.set_catalog("", "IV");
    store.set_master_dir();
    // Filled beforehand, so that an empty result shows that set_work_dir cleared it.
    std::string work = "x";
    store.set_work_dir(Path("B*"), work);
    EXPECT_EQ(store.masterDir, "");
    EXPECT_EQ(work, "");
    EXPECT_EQ(store.workDir, "");
    EXPECT_FALSE(store.workShared);
    // One line for each refused name: 20 for the master folder and 20 for the work folder.
    EXPECT_EQ(log.Containing("захвачен"), 40);
    EXPECT_EQ(log.Count("error|Рабочий каталог системы хранения не определен"), 2);

    auto t = std::make_shared<Td_table_description>("tor_tab_index", "S", "W");
    t->tip_xran = 2;
    auto first = NewDataSet({{"a", ftInteger}});
    ASSERT_TRUE(create_empty_table(*t, *first, store.workDir));
    // create_empty_table rewrites the kind from 2 to 1 when it is given an empty work folder.
    EXPECT_EQ(t->tip_xran, 1);
    EXPECT_TRUE(t->memoryTable);
}

// A regular file stands where a parent folder is needed, so creating the base fails. The message
// names the base without its star for both settings.
TEST_F(StoreFolders, ABaseBelowARegularFileCannotBeMade) {
    testsupport::WriteBytes(Path("file"), "x");
    for (const char* setting : {"file/base", "file/base*"}) {
        Ttuz_database_xran store;
        store.set_catalog("", "IV");
        std::string work = "x";
        const std::size_t from = log.Size();
        store.set_work_dir(Path(setting), work);
        EXPECT_EQ(work, "") << setting;
        EXPECT_EQ(store.workDir, "") << setting;
        EXPECT_EQ(log.Containing("error|Ttuz_database_xran.Ошибка при создании директории " + Path("file/base"), from),
                  1)
            << setting << "\n"
            << log.Dump();
    }
}

// Nothing is made outside DATA: the user's name is one folder name there, or none.
TEST_F(StoreFolders, TheUsersNameIsOneFolderBelowData) {
    struct Case {
        const char* user;
        const char* stem;  // "" refused
    };
    // Separators, colon, star and tab each become one underscore, while dots and Cyrillic letters
    // stay. Thus "../x" turns into ".._x", an ordinary name that no longer leads upwards, but "."
    // and ".." have nothing to replace and are refused.
    const Case cases[] = {
        {"IV", "DATA/IV"},
        {"a/b", "DATA/a_b"},
        {"../x", "DATA/.._x"},
        {"x\\y:z*", "DATA/x_y_z_"},
        {"tab\tname", "DATA/tab_name"},
        {"Иванов", "DATA/Иванов"},
        {".", ""},
        {"..", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        Ttuz_database_xran store;
        const std::size_t from = log.Size();
        store.set_catalog("APSERV", c.user);
        EXPECT_EQ(store.userStem, c.stem);
        // The server's name is kept even when the user's name is refused.
        EXPECT_EQ(store.serverName, "APSERV");
        store.set_master_dir();
        std::string work;
        // The star puts the user's name into the work folder's path, so both folders are tested
        // with each name.
        store.set_work_dir(Path("W*"), work);
        if (*c.stem) {
            EXPECT_EQ(store.masterDir, Path(std::string(c.stem) + ".DDD"));
            EXPECT_EQ(work, Path("W/" + std::string(c.stem) + ".DAT/"));
        } else {
            EXPECT_EQ(log.Containing("error|Ttuz_database_xran.set_catalog: ", from), 1);
            EXPECT_EQ(store.masterDir, "");
            EXPECT_EQ(work, "");
        }
    }
    std::vector<std::string> made;
    for (const fs::directory_entry& e : fs::directory_iterator(dir.path())) made.push_back(e.path().filename());
    // The directory iterator gives no fixed order, so the names are sorted before they are
    // compared.
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{"DATA", "W"}));
    // Only folders may lie directly here; a lock file belongs inside a user's folder.
    for (const char* top : {"DATA", "W/DATA"})
        for (const fs::directory_entry& e : fs::directory_iterator(Path(top)))
            EXPECT_TRUE(e.is_directory()) << e.path();
}

// The work folder follows the workstation's "path_database"; without settings, the default.
TEST_F(StoreFolders, TheWorkFolderFollowsTheWorkstationsSetting) {
    std::string programDir;
    GetProgramDir(programDir);
    EXPECT_EQ(programDir, Path(""));
    Ttuz_database_xran store;
    store.set_catalog("", "IV");
    std::string work;
    d_server_set_work_dir(&store, work);
    EXPECT_EQ(work, Path("DATA/DATA.DAT/"));
    T_system_control settings(Path("settings.ini"));
    // The blanks around the value must be trimmed, or they would become part of the path.
    settings.path_database = "  " + Path("P*") + " ";
    SetSystemControl(&settings);
    d_server_set_work_dir(&store, work);
    // The installed pointer refers to a local object, so it is withdrawn before that object goes
    // out of scope.
    SetSystemControl(nullptr);
    EXPECT_EQ(work, Path("P/DATA/IV.DAT/"));
    EXPECT_EQ(store.workDir, work);
    // Without a store the result is emptied; work still holds the previous path here, so a call
    // that left it alone would fail the check.
    d_server_set_work_dir(nullptr, work);
    EXPECT_EQ(work, "");
}

// A released folder is free again: here a lock of this process stands for another copy's.
TEST_F(StoreFolders, ReleasedFoldersAreFreeForAnotherCopy) {
    Ttuz_database_xran store;
    store.set_catalog("", "IV");
    store.set_master_dir();
    std::string work;
    store.set_work_dir(Path("W"), work);
    TFolderLock other;
    EXPECT_EQ(other.Take(store.masterDir, "m"), TFolderLock::Claim::Held);
    EXPECT_EQ(other.Take(work, "w"), TFolderLock::Claim::Held);
    // Copied because release_folders empties masterDir; work is the test's own variable and keeps
    // its path.
    const std::string master = store.masterDir;
    store.release_folders();
    EXPECT_EQ(store.masterDir, "");
    EXPECT_EQ(store.workDir, "");
    EXPECT_EQ(other.Take(master, "m"), TFolderLock::Claim::Claimed);
    EXPECT_EQ(other.Take(work, "w"), TFolderLock::Claim::Claimed);
    EXPECT_TRUE(fs::exists(master + "/PROTECT.TXT"));
}

}  // namespace
