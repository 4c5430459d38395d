// The download of export files against the test application server (scenario
// requests-torg-export): parts sorted and joined per file, one file per name and date, the
// answers that carry no parts, files refused whole while the others are written, and names that
// would leave the export folder. Also the parts' order and the name check on their own.

#include "session/trading/TorgExport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "foundation/StartParams.h"
#include "foundation/mxDates.h"
#include "tests/session/ServerSessionFixtures.h"

namespace {

namespace fs = std::filesystem;

// Every file below the folder, by its path relative to it, with its content.
std::map<std::string, std::string> Files(const fs::path& folder) {
    std::map<std::string, std::string> files;
    // With the error code given, a folder that does not exist yields an empty map and no
    // exception.
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = testsupport::ReadBytes(entry.path().string());
    return files;
}

class TorgExport : public ServerSession {
protected:
    void SetUp() override {
        ServerSession::SetUp();
        savedProgram_ = ProgramPath();
        // The export folder is created beside the program, so pointing the program path into the
        // temporary folder keeps what the tests write inside it.
        SetProgramPath(dir_.file("prog/torgclient"));
        fs::create_directories(dir_.file("prog"));
        auto t = std::make_shared<Td_table_description>("sys_sp_get_torg_export", "TOR_REPL", "TORG_COM/MAIN");
        t->tip_table = 1;
        t->tip_rep = "r0";
        Store().AddTable(t);
        set_request_pause_lookup([](const std::string&) { return 0; });
        set_torg_export_system_lookup([] { return TTorgExportSystem{"TORG_COM/MAIN", "ABX"}; });
        Connect("requests-torg-export");
    }
    // The two lookups and the program path are set through free functions and outlive the fixture,
    // so they are put back here; otherwise later tests would run with this fixture's values.
    void TearDown() override {
        set_torg_export_system_lookup(nullptr);
        set_request_pause_lookup(nullptr);
        SetProgramPath(savedProgram_);
        ServerSession::TearDown();
    }

    // The call must return 0 for every kind, also when the answer is an error, so failures show
    // only in the log and in the files. The folder is passed with a leading backslash and still
    // ends up below the program's folder. The whole temporary folder is listed, so a file written
    // beside the export folder is seen too.
    std::map<std::string, std::string> Get(char kind, const std::string& extra = "") {
        EXPECT_EQ(GetTorgExportData(kind, extra, "\\TORG_EXPORT", kDay), 0);
        return Files(dir_.path());
    }
    // At least one request must have reached the server, since back() on an empty list is
    // undefined.
    std::string LastParam() { return server.Snapshot().requests.back().param; }

    static inline const TDateTime kDay = EncodeDate(2026, 1, 5);
    testsupport::TempDir dir_;
    std::string savedProgram_;
};

TEST_F(TorgExport, PartsAreJoinedInOrderPerKindDateAndName) {
    const std::map<std::string, std::string> files = Get('1');
    // The name day.txt arrives for two dates and gives two files, so the date is part of what
    // keeps parts together. The whole map is compared, and an extra file would fail the test as
    // well.
    EXPECT_EQ(files, (std::map<std::string, std::string>{
                         {"prog/TORG_EXPORT/A_2026-01-05_day.txt", "Hello, world!\n"},
                         {"prog/TORG_EXPORT/A_2026-01-06_day.txt", "11"},
                         {"prog/TORG_EXPORT/A_2026-01-05_Deals.CSV", "1;2"},
                         {"prog/TORG_EXPORT/A_2026-01-05_итоги.txt", "OK"},
                     }))
        << log.Dump();
    EXPECT_EQ(LastParam(), "'1', '2026-01-05T00:00:00.000', 0");
    // The size is that of the joined file and not of a single part: "Hello, world!" is 13 bytes
    // and the line feed makes 14.
    EXPECT_EQ(log.Count("torgI|Получено 14 байт"), 1) << log.Dump();
    EXPECT_EQ(log.Containing("torgI|Сохраняем данные в " + dir_.file("prog/TORG_EXPORT/A_2026-01-05_day.txt")), 1);
    EXPECT_EQ(log.Containing("error|"), 0) << log.Dump();
}

TEST_F(TorgExport, KindZeroCarriesTheExtraTextWithItsQuotesDoubled) {
    Get('0', "Д'Артаньян");
    // With an extra text the third parameter becomes 1 and the text follows as a fourth. The
    // apostrophe is doubled because a single one would end the quoted text early.
    EXPECT_EQ(LastParam(), "'0', '2026-01-05T00:00:00.000', 1, 'Д''Артаньян'");
}

TEST_F(TorgExport, AnswersWithoutPartsWriteNothing) {
    // Kind 2 is logged without the error category, as its answer is a list of names; the other
    // four are logged as errors.
    const struct {
        char kind;
        const char* line;
    } cases[] = {
        {'2', "|GetTorgExportData: A_2026-01-05_day.txt;A_2026-01-05_deals.csv"},
        {'3', "error|GetTorgExportData: доступ запрещён"},
        {'4', "error|GetTorgExportData: Экспорт дня ещё не готов"},
        {'9', "error|GetTorgExportData: Отсутствуют необходимые поля"},
        {'E', "error|GetTorgExportData: Нет данных"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_TRUE(Get(c.kind).empty());
        // The log is kept over all the cases, but the five lines differ, so each may still be
        // counted over the whole log.
        EXPECT_EQ(log.Count(c.line), 1) << log.Dump();
    }
}

TEST_F(TorgExport, ABadFileIsRefusedWholeAndTheOthersAreWritten) {
    const struct {
        char kind;
        const char* line;
        const char* written;
    } cases[] = {
        {'5', "error|GetTorgExportData: Некорректный размер данных: 3", "AB"},
        {'6', "error|GetTorgExportData: Некорректные данные: B_2026-01-05_bad.bin", "CD"},
        {'7', "error|GetTorgExportData: повторная часть 1 файла: B_2026-01-05_twice.bin", "EF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // The three answers write the same file name with different contents. The content
        // therefore shows that this answer was written and that the file is not the one left by
        // the case before.
        EXPECT_EQ(Get(c.kind),
                  (std::map<std::string, std::string>{{"prog/TORG_EXPORT/B_2026-01-05_whole.bin", c.written}}));
        EXPECT_EQ(log.Count(c.line), 1) << log.Dump();
    }
}

TEST_F(TorgExport, NamesThatWouldLeaveTheFolderAreRefused) {
    EXPECT_EQ(Get('8'), (std::map<std::string, std::string>{{"prog/TORG_EXPORT/C_2026-01-05_good.txt", "OK"}}));
    // In the last name the backslashes are doubled, so the log line must hold the visible
    // characters \x0D\x0A and no real line break.
    for (const char* name : {"../x", "/etc/x", "a/b", "a\\b", "..", "", "x\\x0D\\x0A.txt"})
        EXPECT_EQ(log.Count(std::string("error|GetTorgExportData: недопустимое имя файла: ") + name),
                  name == std::string("..") ? 2 : 1)
            << name << "\n"
            << log.Dump();
}

TEST_F(TorgExport, AFileIsReplacedWholeAndAFailedWriteKeepsWhatWasThere) {
    Get('1');
    const std::string path = dir_.file("prog/TORG_EXPORT/A_2026-01-05_day.txt");
    testsupport::WriteBytes(path, "old");
    Get('1');
    EXPECT_EQ(testsupport::ReadBytes(path), "Hello, world!\n");

    // A target that cannot be replaced (a folder by that name): it stays as it was, the failure
    // is logged with its path, no temporary file is left, and the other files are written.
    fs::remove(path);
    // The folder is given a file of its own, so it cannot simply be replaced by a file, and the
    // content of "kept" shows whether it was touched.
    fs::create_directories(path);
    testsupport::WriteBytes(path + "/kept", "kept");
    // Removing this file first makes its return proof that the run went on to write the others
    // after the failure.
    fs::remove(dir_.file("prog/TORG_EXPORT/A_2026-01-06_day.txt"));
    Get('1');
    EXPECT_EQ(testsupport::ReadBytes(path + "/kept"), "kept");
    EXPECT_EQ(log.Containing("error|GetTorgExportData: файл не записан: " + path + ": "), 1) << log.Dump();
    // The four are "kept" and the three other exports; a temporary file left behind would make
    // five.
    EXPECT_EQ(Files(dir_.file("prog/TORG_EXPORT")).size(), 4u);
    EXPECT_EQ(testsupport::ReadBytes(dir_.file("prog/TORG_EXPORT/A_2026-01-06_day.txt")), "11");
}

TEST_F(TorgExport, KindsOfTheCurrentSystemAndWithoutOne) {
    EXPECT_TRUE(torg_export_type_allowed('X'));
    EXPECT_FALSE(torg_export_type_allowed('Z'));
    // The return type is spelled out so that the lookup can answer with no system at all.
    set_torg_export_system_lookup([] { return std::optional<TTorgExportSystem>(); });
    EXPECT_FALSE(torg_export_type_allowed('X'));
    EXPECT_TRUE(Get('1').empty());
    EXPECT_EQ(log.Count("error|GetTorgExportData: Не найдена таблица ?.sys_sp_get_torg_export"), 1) << log.Dump();
    // Without a current system the call stops before anything is sent to the server, and the log
    // shows "?" in place of the system.
    EXPECT_EQ(server.Snapshot().Count("tabl", "get2"), 0u);
}

TEST(TorgExportWithoutStore, NothingHappens) {
    // The test means something only if no earlier test left its store installed.
    ASSERT_EQ(tuz_database_xran(), nullptr);
    testsupport::TempDir dir;
    const std::string saved = ProgramPath();
    // Here the program lies directly in the temporary folder, so an export folder made by mistake
    // would show in the is_empty check.
    SetProgramPath(dir.file("torgclient"));
    LogLines log;
    EXPECT_EQ(GetTorgExportData('1', "", "TORG_EXPORT", 1), 0);
    SetProgramPath(saved);
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_EQ(log.Size(), 0u);
}

TEST(TorgExportItems, OrderAndAccess) {
    TTorgExportItems items;
    items.Add("b", 2, "x", 1, "");
    items.Add("Б", 1, "y", 1, "");
    items.Add("B", 1, "Y", 2, "");
    items.Add("а", 1, "z", 1, "");
    items.Add("B", 1, "x", 1, "");
    items.Sort();
    std::vector<std::string> order;
    for (int i = 0; i < items.Count(); ++i)
        order.push_back(items.Item(i)->etype + items.Item(i)->fname + std::to_string(items.Item(i)->fpart));
    // Type and name are compared without regard to case: x comes before Y and the Cyrillic а
    // before Б, although their byte values run the other way. The second value is compared before
    // the name, which is why b with 2 follows B with 1 and the name Y.
    EXPECT_EQ(order, (std::vector<std::string>{"Bx1", "BY2", "bx1", "аz1", "Бy1"}));
    EXPECT_EQ(items.Item(-1), nullptr);
    // Five items have the indexes 0 to 4, so 5 is the first one past the end; both sides of the
    // range give null.
    EXPECT_EQ(items.Item(5), nullptr);
    items.Clear();
    EXPECT_EQ(items.Count(), 0);
}

TEST(TorgExportNames, Allowed) {
    // Only the exact names "." and ".." are refused, so "..x" passes. The limit is 255 characters.
    // The name with a zero byte is built with its length, because a plain literal would end at the
    // zero and be the valid name "a".
    const struct {
        std::string name;
        bool allowed;
    } cases[] = {
        {"day.txt", true},
        {"Итоги дня.csv", true},
        {"..x", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"a\\b", false},
        {"a\nb", false},
        {std::string("a\0b", 3), false},
        {std::string(255, 'x'), true},
        {std::string(256, 'x'), false},
    };
    for (const auto& c : cases) EXPECT_EQ(torg_export_name_allowed(c.name), c.allowed) << c.name;
}

}  // namespace
