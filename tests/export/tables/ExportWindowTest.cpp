// The export window over a store of the trading system: the auto-export's timer step on the
// manual clock exporting when its time has come, a second copy holding the export lock (another
// open file in this process, then another process that is killed) making it log and export
// later, the tables offered in information mode, a Paradox request written as dBASE, and the
// own-order export of a fixture order table read back by python3-dbf.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "export/tables/ExpTables.h"
#include "export/tables/TExpTablesForm.h"
#include "export/tables/ZavExport.h"
#include "foundation/ConfigPaths.h"
#include "foundation/MessageDialogs.h"
#include "platform/Clock.h"
#include "tests/export/tables/ReaderSupport.h"
#include "tests/session/LocalStoreFixtures.h"
#include "tests/support/LogRecorder.h"
#include "tests/ui/controls/TradeSession.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr const char* kExported = "--- экспорт tor_tab_share";
constexpr const char* kLocked = "TExpTablesForm.tmExportProc: EXPORT LOCKED";

class ExportWindow : public TradeSession {
protected:
    void SetUp() override {
        TradeSession::SetUp();
        OpenSession();
        mainWindow->SetTablesInitDone(true);
        AddTable("tor_tab_share", {{"kod", ftString, 12}, {"name", ftString, 30}},
                 {{"PSH3", "Пшеница 3 кл."}, {"YACH", "Ячмень"}});
    }
    void TearDown() override {
        SetExportActionImage() = nullptr;
        FreeExpTablesForm();
        ExportSynchroDone();
        TradeSession::TearDown();
    }
    // The settings file: the share list alone, of the kind, by its short name, with the auto-export as given.
    static void WriteSettings(int kind, bool autoexport) {
        std::string tables(kExpTableCount, '0');
        tables[ExpTableIndex("tor_tab_share")] = '1';
        testsupport::WriteBytes(GetConfigDir("FORMS") + "Export.ini",
                                "[EXPORT]\r\nexptables=" + tables + "\r\nexptabletype=" + std::to_string(kind) +
                                    "\r\nautoexport=" + (autoexport ? "1" : "0") +
                                    "\r\nautostart=" + (autoexport ? "1" : "0") + "\r\nsoundonexport=0\r\n");
    }
    // Moves the manual clock a second past the window's next export.
    void PastTheNextExport(const TExpTablesForm& form) {
        const double days = form.Schedule.next - ClockDateTime();
        clock.Advance(std::chrono::milliseconds(std::llround(std::max(0.0, days) * 86400000.0) + 1000));
    }
    // Moves the manual clock on to the next h:m of the local day.
    void OnTo(int h, int m) {
        const TDateTime now = ClockDateTime();
        TDateTime target = DateOf(now) + EncodeTime(h, m, 0, 0);
        if (target <= now) target += 1;
        clock.Advance(std::chrono::milliseconds(std::llround((target - now) * 86400000.0)));
    }
    static std::string File(const char* kind, const char* name) {
        return ProgramDir() + "OwnDataExport/" + kind + "/" + name;
    }

    ManualClock clock;  // before the window: its timer step reads it
    testsupport::TempDir folder;
    ProgramIn program{folder.path().string()};
    LogLines log;
};

TEST_F(ExportWindow, TheTimerExportsWhenItsTimeHasComeAndWaitsForAnotherCopysLock) {
    WriteSettings(3, true);
    OnTo(9, 10);  // the day's exports ahead, whenever the test runs
    CreateExpTablesForm();
    TExpTablesForm& form = *ExpTablesForm();
    ASSERT_TRUE(form.tmExport->isActive());
    const TDateTime first = form.Schedule.next;
    ASSERT_GT(first, ClockDateTime());

    form.tmExportProc();  // before its time: nothing
    EXPECT_EQ(log.Containing(kExported), 0);
    PastTheNextExport(form);
    form.tmExportProc();
    EXPECT_EQ(log.Containing(kExported), 1) << log.Dump();
    EXPECT_TRUE(std::filesystem::exists(File("CDS", "share.CDS")));
    EXPECT_GT(form.Schedule.next, ClockDateTime());
    EXPECT_TRUE(form.tmExport->isActive());

    // Another copy's open file holds the lock: the step logs and keeps its time.
    const int other = ::open(ExportLockFileName().c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    PastTheNextExport(form);
    const TDateTime due = form.Schedule.next;
    form.tmExportProc();
    EXPECT_EQ(log.Containing(kLocked), 1);
    EXPECT_EQ(log.Containing(kExported), 1);
    EXPECT_EQ(form.Schedule.next, due);
    ::close(other);  // that copy ends
    form.tmExportProc();
    EXPECT_EQ(log.Containing(kExported), 2);
    EXPECT_GT(form.Schedule.next, due);
}

TEST_F(ExportWindow, AnotherProcessHoldingTheLockDelaysTheExportUntilItDies) {
    WriteSettings(0, true);
    OnTo(9, 10);
    CreateExpTablesForm();
    TExpTablesForm& form = *ExpTablesForm();
    QProcess holder;
    holder.start(QString::fromStdString(testsupport::BuildPath(TORG_EXPORT_LOCK_HELPER)), {});
    ASSERT_TRUE(holder.waitForStarted());
    while (!holder.canReadLine()) ASSERT_TRUE(holder.waitForReadyRead()) << holder.readAllStandardError().toStdString();
    ASSERT_EQ(holder.readLine().trimmed().toStdString(), "locked");

    PastTheNextExport(form);
    form.tmExportProc();
    EXPECT_EQ(log.Containing(kLocked), 1);
    EXPECT_EQ(log.Containing(kExported), 0);
    // A manual export is refused too, with a box; applying its settings set the next time anew.
    form.FillControls();
    form.acExportExecute();
    EXPECT_EQ(log.Containing(kExported), 0);

    holder.kill();  // the kernel frees a dead holder's lock
    ASSERT_TRUE(holder.waitForFinished());
    PastTheNextExport(form);
    form.tmExportProc();
    EXPECT_EQ(log.Containing(kExported), 1) << log.Dump();
    EXPECT_TRUE(std::filesystem::exists(File("DBASE", "share.DBF")));
}

// With expstop (start 9:00, stop 18:00, every 30 minutes) the 18:00 slot is exported and then the
// timer switches itself off, and stays off until the settings are applied again; applied after the
// stop it goes off at its next step. Without expstop the next day's start follows.
TEST_F(ExportWindow, WithExpstopTheTimerGoesOffAfterTheStopUntilTheSettingsAreAppliedAgain) {
    std::vector<int> images;
    SetExportActionImage() = [&](int image) { images.push_back(image); };
    WriteSettings(3, true);
    OnTo(17, 59);
    CreateExpTablesForm();
    TExpTablesForm& form = *ExpTablesForm();
    const auto off = [&] { return !form.findChild<QLabel*>("imAlarmD")->isHidden(); };
    ASSERT_TRUE(form.tmExport->isActive());
    EXPECT_NEAR(form.Schedule.next, DateOf(ClockDateTime()) + EncodeTime(18, 0, 0, 0), 1e-8);

    clock.Advance(std::chrono::seconds(61));  // 18:00:01: the day's last slot
    form.tmExportProc();
    EXPECT_EQ(log.Containing(kExported), 1) << log.Dump();
    EXPECT_EQ(form.Schedule.next, 0);
    EXPECT_TRUE(form.tmExport->isActive());
    clock.Advance(std::chrono::seconds(1));
    form.tmExportProc();
    EXPECT_FALSE(form.tmExport->isActive());
    EXPECT_EQ(images.back(), kExportImageOff);
    EXPECT_TRUE(off());

    // Applied again after the stop: no export is left, and the next step switches it off.
    OnTo(18, 5);
    form.ApplySettings();
    EXPECT_TRUE(form.tmExport->isActive());
    EXPECT_EQ(form.Schedule.next, 0);
    EXPECT_EQ(form.windowTitle(), " Экспорт таблиц   (Время следующего экспорта : )");
    form.tmExportProc();
    EXPECT_FALSE(form.tmExport->isActive());
    EXPECT_EQ(images.back(), kExportImageOff);

    // Without expstop the timer runs on for the next day's start.
    form.findChild<QCheckBox*>("cbExpStop")->setChecked(false);
    form.ApplySettings();
    EXPECT_NEAR(form.Schedule.next, DateOf(ClockDateTime()) + 1 + EncodeTime(9, 0, 0, 0), 1e-8);
    form.tmExportProc();
    EXPECT_TRUE(form.tmExport->isActive());
    EXPECT_EQ(images.back(), kExportImageOn);
    EXPECT_FALSE(off());
    EXPECT_EQ(log.Containing(kExported), 1);
}

// With expstop the timer that switched itself off after the stop time comes on again when the
// system time is changed, on the schedule of the new time of day: set back to 16:00 it exports
// at 16:30, set on to 8:58 of the next day at 9:00.
TEST_F(ExportWindow, AChangeOfTheSystemTimeStartsTheStoppedTimerOnTheNewTimeOfDay) {
    using namespace std::chrono_literals;
    const struct Case {
        const char* name;
        std::chrono::milliseconds move;
        int days, hours, minutes;
    } cases[] = {{"back to 16:00", -2h, 0, 16, 30}, {"on to 8:58 tomorrow", 14h + 58min, 1, 9, 0}};
    WriteSettings(3, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnTo(17, 59);
        CreateExpTablesForm();
        TExpTablesForm& form = *ExpTablesForm();
        clock.Advance(61s);  // 18:00:01, the day's last export
        form.tmExportProc();
        clock.Advance(1s);
        form.tmExportProc();
        ASSERT_FALSE(form.tmExport->isActive());
        const TDateTime day = DateOf(ClockDateTime());
        ASSERT_TRUE(form.tmTimeChange->isActive());
        clock.Advance(1s);
        form.tmTimeChangeProc();  // time only went on
        EXPECT_FALSE(form.tmExport->isActive());

        clock.MoveWall(c.move);
        form.tmTimeChangeProc();
        EXPECT_TRUE(form.tmExport->isActive());
        EXPECT_NEAR(form.Schedule.next, day + c.days + EncodeTime(c.hours, c.minutes, 0, 0), 1e-8);
        FreeExpTablesForm();
    }
}

// A ticked table that the store of the trading system does not hold (its row is drawn engraved)
// is not exported: the Export button's run writes the other tables and then says in a box which
// it could not write and why.
TEST_F(ExportWindow, TheExportButtonWritesWhatItCanAndSaysWhichTablesItCouldNot) {
    std::string tables(kExpTableCount, '0');
    tables[ExpTableIndex("tor_tab_share")] = '1';
    tables[ExpTableIndex("tor_tab_mpoz_client")] = '1';
    testsupport::WriteBytes(GetConfigDir("FORMS") + "Export.ini",
                            "[EXPORT]\r\nexptables=" + tables + "\r\nexptabletype=3\r\nsoundonexport=0\r\n");
    TScriptedMessageDialogs dialogs;
    SetMessageDialogs(&dialogs);
    TExpTablesForm form;
    form.FillControls();
    form.findChild<QPushButton*>("btExport")->click();
    SetMessageDialogs(nullptr);
    EXPECT_TRUE(std::filesystem::exists(File("CDS", "share.CDS"))) << log.Dump();
    const std::vector<TMessageDlgRequest> asked = dialogs.Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Не выгружены таблицы:\ntor_tab_mpoz_client: таблицы нет в хранилище торговой системы " +
                                 std::string(torgfixtures::kGroup));
    EXPECT_EQ(asked[0].caption, "Экспорт таблиц");
    EXPECT_EQ(asked[0].type, TMsgDlgType::mtWarning);
    // Exported again with the table in the store: no box.
    AddTable("tor_tab_mpoz_client", {{"kod", ftString, 12}}, {{"K1"}});
    SetMessageDialogs(&dialogs);
    form.findChild<QPushButton*>("btExport")->click();
    SetMessageDialogs(nullptr);
    EXPECT_EQ(dialogs.Asked().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(File("CDS", "mpoz_client.CDS"))) << log.Dump();
}

// The workbook export writes "KVR_exсel.xlsx"; a workbook earlier exports left under the ".xls"
// name is carried on under the new one.
TEST_F(ExportWindow, TheWorkbookIsNamedXlsxAndAFormerXlsWorkbookGoesOnUnderThatName) {
    WriteSettings(2, false);
    TExpTablesForm form;
    form.FillControls();
    form.findChild<QPushButton*>("btExport")->click();
    const std::string book = File("EXCEL", "KVR_exсel.xlsx");
    ASSERT_TRUE(std::filesystem::exists(book)) << log.Dump();
    const std::string former = File("EXCEL", "KVR_exсel.xls");
    std::filesystem::rename(book, former);
    form.findChild<QPushButton*>("btExport")->click();
    EXPECT_TRUE(std::filesystem::exists(book));
    EXPECT_FALSE(std::filesystem::exists(former));
    EXPECT_EQ(exporttest::Python(folder,
                                 "import openpyxl, sys\nprint(openpyxl.load_workbook(sys.argv[1]).sheetnames)\n", book),
              "['share']\n");
}

TEST_F(ExportWindow, InformationModeOffersThePublicTablesOnly) {
    WriteSettings(0, false);
    const struct Case {
        bool inform;
        int offered;
    } cases[] = {{false, kExpTableCount}, {true, 11}};
    for (const Case& c : cases) {
        torg->s_inform = c.inform;
        TExpTablesForm form;
        form.FillControls();
        auto* list = form.findChild<QListWidget*>("clbExpTables");
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count(), c.offered) << c.inform;
        for (int row = 0; row < list->count(); ++row)
            EXPECT_TRUE(!c.inform || ExpTablesConst()[list->item(row)->data(Qt::UserRole).toInt()].isPublic);
    }
}

TEST_F(ExportWindow, AParadoxRequestWritesDbase) {
    WriteSettings(1, false);
    TExpTablesForm form;
    form.FillControls();
    form.findChild<QRadioButton*>("RB_Paradox")->setChecked(true);
    form.findChild<QPushButton*>("btExport")->click();
    EXPECT_EQ(log.Containing(kExported), 1) << log.Dump();
    EXPECT_TRUE(std::filesystem::exists(File("DBASE", "share.DBF")));
    EXPECT_FALSE(std::filesystem::exists(ProgramDir() + "OwnDataExport/PARADOX"));
    // The engine called with the Paradox kind writes dBASE too.
    std::filesystem::remove_all(ProgramDir() + "OwnDataExport");
    ExportTables({"tor_tab_share"}, 1, false, false, false, 0, 0, false, false, nullptr);
    EXPECT_TRUE(std::filesystem::exists(File("DBASE", "G1_share.DBF")));
}

TEST_F(ExportWindow, OwnOrdersGoToDbaseAsWordsAndIntegerSums) {
    AddTable("tor_tab_zav", torgfixtures::kOrderFields);
    TClientDataSet& orders = *tuz_database_xran()->find_table("tor_tab_zav", torgfixtures::kGroup)->memoryTable;
    const auto order = [&](const char* zav, const char* session, const char* op, std::int64_t price, std::int64_t qty,
                           const char* state) {
        orders.Append();
        orders.FieldByName("zav").SetAsString(zav);
        orders.FieldByName("session").SetAsString(session);
        orders.FieldByName("tip_op").SetAsString(op);
        orders.FieldByName("summ").SetAsCurrency(Currency::FromInt(price));
        orders.FieldByName("kolich").SetAsCurrency(Currency::FromInt(qty));
        orders.FieldByName("state").SetAsString(state);
        orders.Post();
    };
    order("1", "T", "s", 15250, 3, "y");
    order("2", "T", "b", 14700, 2, "n");
    order("3", "A", "b", 100, 1, "1");
    const std::string file = folder.file("zav.DBF");
    ZavExportToTable(TTorgChar::Ascii('T'), file, 0);
    const char* script = R"(import dbf, sys
t = dbf.Table(sys.argv[1]); t.open()
print(';'.join(t.structure()))
for r in t:
    print('|'.join(str(v).strip() for v in (r.tip_op, r.summ, r.kolich, r.summa, r.state)))
)";
    EXPECT_EQ(exporttest::Python(folder, script, file),
              "mnem C(16);tip_op C(1);summ N(20,4);kolich N(20,4);summa N(20,4);summ_cup N(20,4);subclient C(10);"
              "state C(16)\nП|15250.0|3.0|45750.0|обраб\nК|14700.0|2.0|29400.0|отмен\n");
    // No order of the session: the file is written all the same, empty.
    ZavExportToTable(TTorgChar::Ascii('X'), file, 0);
    EXPECT_EQ(exporttest::Python(folder, script, file),
              "mnem C(16);tip_op C(1);summ N(20,4);kolich N(20,4);summa N(20,4);summ_cup N(20,4);subclient C(10);"
              "state C(16)\n");
}

}  // namespace
