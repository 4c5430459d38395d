// The monitor's window, headless: what a log record does to the protocol list and the protocol
// file, the list's limit and its stop, how a long or multi-line record is drawn, copied and
// viewed, the day's protocol file shared, numbered, trimmed and reported, and the connect
// panel's wait by the process clock.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFrame>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/ConfigPaths.h"
#include "foundation/DebugLog.h"
#include "foundation/StartParams.h"
#include "platform/AppMessages.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "session/client/T_system_control.h"
#include "shell/main/ApplicationObjects.h"
#include "shell/monitor/ProtocolDisplay.h"
#include "shell/monitor/Tfor_main.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/controls/ShowTextForm.h"

namespace {

namespace fs = std::filesystem;

constexpr int kHungMs = 60000;  // only ends a hung test
const std::string kNbsp = kProtocolNbsp;

// The quoted dashes are literal, which gives a day such as 2020-01-05, the form that the protocol
// file names carry.
std::string Today() { return FormatDateTime("yyyy\"-\"mm\"-\"dd", Now()); }

// A file that can't be opened gives an empty list, because the first getline already fails; a
// count over a missing file is then 0, not an error.
std::vector<std::string> FileLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Counts lines, not occurrences: each comparison adds 0 or 1, so a line that holds the part twice
// still counts once.
int Containing(const std::vector<std::string>& lines, const std::string& part) {
    int n = 0;
    for (const std::string& line : lines) n += line.find(part) != std::string::npos;
    return n;
}

// Each test gets its own folder, and the program path is pointed into it, so protocol files land
// in the LOGs folder below. The window is not made in SetUp: a test first prepares its files,
// settings or path and then calls Make().
class MonitorWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!uitest::WidgetApp()) GTEST_SKIP() << "a core application without widgets exists";
        savedProgram_ = ProgramPath();
        SetProgramPath(dir.file("torgclient"));
        SetSystemControl(&settings);
    }
    void TearDown() override {
        // The window goes first, while the settings and the program path of the test still stand,
        // because its closing writes the last lines of the protocol file.
        monitor.reset();
        SetSystemControl(nullptr);
        SetProgramPath(savedProgram_);
    }
    // May be called several times in one test. The new window is built before the assignment
    // destroys the old one, so tests that need one window at a time call monitor.reset() before
    // the next Make().
    void Make() {
        monitor = std::make_unique<Tfor_main>();
        monitor->ProtocolFileReports() = [this](const std::string& text) { reports.push_back(text); };
    }
    // One record as the log sink posts it.
    void Post(char kind, const std::string& text, LParam flags) {
        // The handler takes over the record and frees it, so it must not be touched here after the
        // send. In the flags, bit 1 means the list and bit 2 the file.
        auto* record = new TSystemMessage{Now(), kind, text};
        // Sent rather than posted: the record is handled before Post returns, and a test can look
        // at the list and the file without running the message loop.
        SendMessage(monitor->Handle(), WM_APP_LOG_MESSAGE, reinterpret_cast<WParam>(record), flags);
    }
    // The tail goes between the day and the extension, as in the numbered sibling's "_00000001".
    std::string DayFile(const std::string& tail = "") const {
        return dir.file("LOGs/CC_" + Today() + tail + kLogFileExt);
    }

    testsupport::TempDir dir;
    T_system_control settings;
    LogLines log;
    // Reset in TearDown and not left to the destructor: reports is declared later, so it would be
    // destroyed earlier, while the window's callback still writes into it.
    std::unique_ptr<Tfor_main> monitor;
    std::vector<std::string> reports;
    std::string savedProgram_;
};

TEST_F(MonitorWindow, TheTwoBitsSendARecordToTheListTheFileBothOrNowhere) {
    struct Case {
        LParam flags;
        int listed;
        bool filed;
    };
    // The window is new in each case, so its list holds 0 or 1 lines, but all four cases share one
    // day file. The flags in the text, as in "запись 3", tell their lines apart there.
    const Case cases[] = {{0, 0, false}, {1, 1, false}, {2, 0, true}, {3, 1, true}};
    for (const Case& c : cases) {
        Make();
        const std::string text = "запись " + std::to_string(c.flags);
        Post('d', text, c.flags);
        // A record with no pointer is nothing at all.
        SendMessage(monitor->Handle(), WM_APP_LOG_MESSAGE, 0, 3);
        // The null record above was sent with both bits set, so a line made from it would show up
        // in this count.
        EXPECT_EQ(monitor->Lines().Count(), c.listed) << c.flags;
        if (c.listed) {
            EXPECT_EQ(monitor->Lines().Line(0).toStdString().substr(0, 1), "d");
            EXPECT_NE(monitor->Lines().Line(0).toStdString().find(kNbsp + kNbsp + text), std::string::npos);
        }
        // The file writes the kind in brackets with one no-break space before the text, while the
        // list has the bare letter first and two no-break spaces before the text.
        EXPECT_EQ(Containing(FileLines(DayFile()), "[d]" + kNbsp + text), c.filed ? 1 : 0) << c.flags;
        monitor.reset();
    }
}

TEST_F(MonitorWindow, AnErrorRecordShowsTheHiddenMonitorAndNoOtherDoes) {
    for (const char kind : {' ', 'd', 'w', 'e'}) {
        Make();
        ASSERT_FALSE(monitor->MonitorVisible());
        Post(kind, "строка", 1);
        EXPECT_EQ(monitor->MonitorVisible(), kind == 'e') << kind;
        monitor.reset();
    }
}

TEST_F(MonitorWindow, TheListKeeps1024LinesUnlessScrollingIsStopped) {
    Make();
    // The current line moves later than the lines are added, so the message loop has to run before
    // it can be checked. Row 1023 is the last of a full list of 1024.
    const auto newestCurrent = [&] {
        return pumpFor(kHungMs, [&] { return monitor->DISPLAY->currentIndex().row() == 1023; });
    };
    for (int i = 0; i < 1025; ++i) Post('d', "n" + std::to_string(i), 1);
    ASSERT_EQ(monitor->Lines().Count(), 1024);
    EXPECT_NE(monitor->Lines().Line(0).toStdString().find(kNbsp + "n1"), std::string::npos);
    // The newest line becomes current once the burst is in.
    EXPECT_TRUE(newestCurrent());
    // A burst longer than the list drops the current line itself, and the newest is current
    // after it.
    for (int i = 0; i < 1100; ++i) Post('d', "k" + std::to_string(i), 1);
    ASSERT_EQ(monitor->Lines().Count(), 1024);
    EXPECT_TRUE(newestCurrent());
    EXPECT_NE(monitor->Lines().Line(1023).toStdString().find(kNbsp + "k1099"), std::string::npos);
    // Lines that fell out must leave no selection behind; just the new current line is selected.
    EXPECT_EQ(monitor->DISPLAY->selectionModel()->selectedRows().size(), 1);

    monitor->ch_scroll_no->setChecked(true);
    monitor->DISPLAY->setCurrentIndex(monitor->Lines().index(10));
    for (int i = 0; i < 5; ++i) Post('d', "m" + std::to_string(i), 1);
    // With scrolling stopped nothing is trimmed: 1024 + 5 = 1029. As no line leaves the top, row
    // 10 is also still the same line.
    EXPECT_EQ(monitor->Lines().Count(), 1029);
    EXPECT_EQ(monitor->DISPLAY->currentIndex().row(), 10);
}

TEST_F(MonitorWindow, AShownListDrawsTheLinesOfABurstAtOnceAndAHiddenOneNeverPauses) {
    Make();
    // Hidden, nothing is drawn: the list never pauses.
    Post('d', "скрыт", 1);
    EXPECT_TRUE(monitor->DISPLAY->updatesEnabled());

    monitor->ShowMonitor();
    ASSERT_TRUE(monitor->DISPLAY->isVisible());
    const auto drawingBack = [&] { return pumpFor(kHungMs, [&] { return monitor->DISPLAY->updatesEnabled(); }); };
    // The second round shows that a pause which has ended can start again with the next burst.
    for (int round = 0; round < 2; ++round) {
        // The lines are in the list at once; the list draws them when its pace ends.
        for (int i = 0; i < 3; ++i) Post('d', "волна" + std::to_string(round) + "-" + std::to_string(i), 1);
        // No message loop has run since the posts, so the pause can't have ended yet.
        EXPECT_FALSE(monitor->DISPLAY->updatesEnabled()) << round;
        EXPECT_NE(monitor->Lines()
                      .Line(monitor->Lines().Count() - 1)
                      .toStdString()
                      .find("волна" + std::to_string(round) + "-2"),
                  std::string::npos);
        // An assertion, because the next round means something only if drawing has really come
        // back.
        ASSERT_TRUE(drawingBack()) << round;
        EXPECT_TRUE(
            pumpFor(kHungMs, [&] { return monitor->DISPLAY->currentIndex().row() == monitor->Lines().Count() - 1; }));
    }
    // Hidden while paused, the list still gets its drawing back.
    Post('d', "до скрытия", 1);
    monitor->HideMonitor();
    EXPECT_TRUE(drawingBack());
}

TEST_F(MonitorWindow, LineBreaksAndTabsStayOnOneLineAndTheViewerBreaksPairsAgain) {
    Make();
    Post('w', "первая\r\nвторая\tтретья", 3);
    const std::string line = monitor->Lines().Line(0).toStdString();
    // The pair \r\n becomes one no-break space and the tab a plain space. A single no-break space
    // can't be mistaken for the pair that separates the fields of a line.
    EXPECT_NE(line.find("первая" + kNbsp + "вторая третья"), std::string::npos);
    EXPECT_EQ(Containing(FileLines(DayFile()), "первая" + kNbsp + "вторая третья"), 1);

    std::string text, comment;
    // Works back from the list's line: the first letter gives the kind for the comment, the next
    // eight characters are the time, and the pair of no-break spaces after them turns into a line
    // break.
    ProtocolViewerText(line, text, comment);
    // The time stands on a line of its own; the single no-break space of the text stays.
    EXPECT_EQ(text, line.substr(1, 8) + "\r\nпервая" + kNbsp + "вторая третья");
    EXPECT_EQ(comment.substr(0, 3), "w: ");
    // An empty line has no kind letter, so the comment falls back to the text for an unknown type.
    ProtocolViewerText("", text, comment);
    EXPECT_EQ(comment, "неизвестный тип сообщения");
}

TEST_F(MonitorWindow, ALongLineIsDrawnCutButCopiedFiledAndViewedWhole) {
    Make();
    std::string longText;
    for (int i = 0; i < 300; ++i) longText += "ж";
    Post('d', longText, 1);
    const QString line = monitor->Lines().Line(0);
    const QString drawn = TProtocolLineDelegate::DrawnText(line);
    // The cut counts characters, not bytes: the 300 letters take 600 bytes in UTF-8, yet 256
    // characters are drawn, plus three dots.
    EXPECT_EQ(drawn.size(), 256 + 3);
    EXPECT_TRUE(drawn.endsWith("жж..."));
    // The stored line starts with the kind letter "d"; what is drawn has a space in its place.
    EXPECT_EQ(drawn[0], QChar(' '));

    monitor->DISPLAY->selectAll();
    monitor->Copy1->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), line + "\r\n");
    monitor->File1->trigger();
    // The record was posted for the list alone, so the one line found in the file comes from the
    // File1 command.
    EXPECT_EQ(Containing(FileLines(DayFile()), longText), 1);

    // The viewer shows the whole text and steps to the neighbours; a step past the end is refused.
    Post('w', "соседняя", 1);
    std::vector<std::string> seen;
    // Starts as true, so that only a refused step can make it false.
    bool pastEnd = true;
    uitest::OnShown<TShowTextForm> viewer([&](TShowTextForm* form) {
        seen.push_back(form->ED_Text->toPlainText().toStdString());
        std::int32_t value = form->UserValue;
        if (form->OnNextText(value)) seen.push_back(form->ED_Text->toPlainText().toStdString());
        // Read again because the first step moved the form on to the second line; from there a
        // further step has no neighbour.
        value = form->UserValue;
        pastEnd = form->OnNextText(value);
        form->close();
    });
    // The double click opens the current line, and the newest may be current by now, so the long
    // one is chosen explicitly.
    monitor->DISPLAY->setCurrentIndex(monitor->Lines().index(0));
    monitor->DISPLAYDblClick();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[0].find(longText), std::string::npos);
    EXPECT_NE(seen[1].find("соседняя"), std::string::npos);
    EXPECT_FALSE(pastEnd);
}

TEST_F(MonitorWindow, EveryRecordIsFreedOnceWhateverItsFlags) {
    Make();
    // Leak-checked by the sanitiser: flags 0 and negative flags free the record too.
    for (const LParam flags : {LParam{0}, LParam{-1}, LParam{1}, LParam{2}}) Post(' ', "x", flags);
    // Records that never reach the window are freed by the message loop's deleter.
    EXPECT_TRUE(PostSystemMessage('d', "поздняя", 1, 1));
    // Nothing runs the message loop between the post and this reset, so the record is still queued
    // when the window goes.
    monitor.reset();
}

TEST_F(MonitorWindow, TwoRunsOfADayShareTheFileAndTheEndOfRunIsWritten) {
    for (const char* text : {"первый запуск", "второй запуск"}) {
        Make();
        Post('d', text, 2);
        monitor.reset();
    }
    const std::vector<std::string> lines = FileLines(DayFile());
    // Each run leaves its own start, closing and end lines, so two runs in one file give two of
    // each; a second run that overwrote the first would leave one.
    EXPECT_EQ(Containing(lines, "НАЧАЛО РАБОТЫ: "), 2);
    EXPECT_EQ(Containing(lines, "первый запуск"), 1);
    EXPECT_EQ(Containing(lines, "второй запуск"), 1);
    EXPECT_EQ(Containing(lines, "CLOSE (message/method) ="), 2);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("ОКОНЧАНИЕ РАБОТЫ: ", 0), 0u);
    EXPECT_EQ(Containing(lines, std::string(64, '-')), 2);
}

TEST_F(MonitorWindow, AFileHeldByAnotherProcessGivesTheNumberedSibling) {
    fs::create_directories(dir.file("LOGs"));
    const std::string day = DayFile();
    // The file must exist before the fork: the child opens it without O_CREAT.
    std::ofstream(day).put('\n');
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    // Pending output is written out now, so that the child doesn't inherit a copy of it in its
    // buffers.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only system calls here: the child holds the file until the parent closes the pipe.
        ::close(ready[0]);
        ::close(release[1]);
        const int fd = ::open(day.c_str(), O_RDWR);
        // The byte is 1 only if the file was both opened and locked. The lock lasts until the
        // child exits, since nothing else holds that open file.
        const char byte = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 1 : 0;
        (void)!::write(ready[1], &byte, 1);
        char done;
        (void)!::read(release[0], &done, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char locked = 0;
    // Blocks until the child has reported, so the window is made only once the lock is held. A
    // child that died without writing gives 0 bytes and fails here.
    ASSERT_EQ(::read(ready[0], &locked, 1), 1);
    ASSERT_EQ(locked, 1);
    Make();
    Post('d', "рядом", 2);
    EXPECT_EQ(monitor->ProtocolFile().FileName(), DayFile("_00000001"));
    EXPECT_EQ(Containing(FileLines(DayFile("_00000001")), "рядом"), 1);
    ::close(release[1]);
    ::close(ready[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
}

TEST_F(MonitorWindow, OnlyTheNewestLogsCountFilesStay) {
    settings.logs_count = 4;
    fs::create_directories(dir.file("LOGs"));
    for (const char* day : {"2020-01-01", "2020-01-02", "2020-01-03", "2020-01-04", "2020-01-05"})
        std::ofstream(dir.file(std::string("LOGs/CC_") + day + kLogFileExt)).put('\n');
    Make();
    // Today's file counts towards the limit of 4: with the five old ones there are six, and the
    // two oldest go.
    Post('d', "строка", 2);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.file("LOGs")))
        if (entry.path().filename().string().rfind("CC_", 0) == 0) names.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order; sorted by name, the files stand by date, as the
    // year comes first.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"CC_2020-01-03.WOXLOG", "CC_2020-01-04.WOXLOG", "CC_2020-01-05.WOXLOG",
                                               "CC_" + Today() + ".WOXLOG"}));
}

TEST_F(MonitorWindow, AnUnopenableFileIsReportedTwiceAndNeverTriedAgain) {
    // The program folder lies under a plain file: neither "LOGs" nor the file can be made.
    std::ofstream(dir.file("plain")).put('x');
    SetProgramPath(dir.file("plain/sub/torgclient"));
    Make();
    for (int i = 0; i < 3; ++i) Post('d', "строка", 2);
    EXPECT_TRUE(monitor->ProtocolFile().Failed());
    // Three records bring two reports, so after the second failure the file is given up and later
    // records stay silent.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].rfind("Ошибка открытия файла протокола: ", 0), 0u);
    EXPECT_EQ(reports[1].rfind("Ошибка открытия файла протокола: ", 0), 0u);
    EXPECT_EQ(monitor->Lines().Count(), 0);
}

// ---- The connect panel's wait ------------------------------------------------------------------

class MonitorWait : public MonitorWindow {
protected:
    // Moves the manual clock on whenever the wait waits, calling at(elapsed) after each step,
    // until the wait is over.
    void Drive(const std::function<void(std::chrono::milliseconds)>& at) {
        // The callback is copied into the thread because Drive returns at once. It runs on the
        // driver's thread, so whatever it shares with the waiting thread must be atomic or queued.
        driver_ = std::thread([this, at] {
            const auto started = clock.Now();
            for (;;) {
                // Sleeps until something waits on the clock and returns how far ahead that wait
                // ends; advancing by just that much wakes it without real time passing. No waiter
                // for 60 s gives nothing and ends the driver.
                const auto ahead = clock.WaitForWaiter(std::chrono::milliseconds(kHungMs));
                if (!ahead || over) break;
                clock.Advance(*ahead);
                at(std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now() - started));
            }
            std::lock_guard lock(endLock_);
            driverDone_ = true;
            endWake_.notify_all();
        });
    }
    // Runs the wait on the test's own thread and returns true if the value came into 5 to 9, false
    // on a time-out or a stop. It then ends and joins the driver, if Drive started one.
    bool Wait(std::int32_t timeoutMs) {
        const bool result = monitor->wait_with_prompt("Ждём\r\nсервер", timeoutMs, value, 5, 9);
        if (driver_.joinable()) {
            // The driver notices the end when something waits on the clock again: this wait.
            std::unique_lock lock(endLock_);
            // Set before the wait below, so the driver that this wait wakes sees it and leaves
            // instead of moving the clock an hour on.
            over = true;
            clock.WaitUntil(lock, endWake_, clock.Now() + std::chrono::hours(1), [this] { return driverDone_; });
            lock.unlock();
            driver_.join();
        }
        // Cleared for the next Drive and Wait in the same test.
        over = false;
        driverDone_ = false;
        return result;
    }
    ManualClock clock;
    std::atomic<std::int32_t> value{0};
    std::atomic<bool> over{false};
    std::mutex endLock_;               // driverDone_, and the end of a wait for the driver
    std::condition_variable endWake_;  // the driver has finished
    bool driverDone_ = false;
    // Each Drive needs a Wait after it: destroying or reassigning a thread that was not joined
    // ends the program.
    std::thread driver_;
};

TEST_F(MonitorWait, AValueInRangeEndsTheWaitWithoutThePanelBeforeFiveSeconds) {
    Make();
    // Already in the range when the wait begins, so no driver is needed to move the clock.
    value = 7;
    EXPECT_TRUE(Wait(60000));
    value = 0;
    Drive([this](std::chrono::milliseconds elapsed) {
        // 5 is the lower bound, which belongs to the range.
        if (elapsed >= std::chrono::milliseconds(1000)) value = 5;
    });
    EXPECT_TRUE(Wait(60000));
    // The hidden panel alone would prove little, as it is hidden after any wait; the prompt keeps
    // its text once shown, so an empty one means the panel never appeared.
    EXPECT_TRUE(monitor->lbPrompt->text().isEmpty());
    EXPECT_TRUE(monitor->Pconnect->isHidden());
}

TEST_F(MonitorWait, ThePanelShowsAfterFiveSecondsAndTheTimeOutEndsTheWait) {
    Make();
    Drive([](std::chrono::milliseconds) {});
    // The value stays 0, outside 5 to 9, so only time can end this wait: the panel comes at 5 s
    // and the time-out at 7 s.
    EXPECT_FALSE(Wait(7000));
    EXPECT_EQ(monitor->lbPrompt->text(), QString("Ждём\nсервер"));
    EXPECT_TRUE(monitor->lbTicker->text().contains("сек."));
    EXPECT_TRUE(monitor->Pconnect->isHidden());
}

TEST_F(MonitorWait, TheStopButtonEndsTheWaitOnceThePanelShows) {
    Make();
    std::atomic<bool> pressed{false};
    Drive([&](std::chrono::milliseconds elapsed) {
        // The callback runs at each step from 6 s on, but the exchange lets only the first one
        // press. The click is queued because widgets belong to the interface thread.
        if (elapsed >= std::chrono::milliseconds(6000) && !pressed.exchange(true))
            QMetaObject::invokeMethod(monitor->bt_Stop, "click", Qt::QueuedConnection);
    });
    EXPECT_FALSE(Wait(600000));
    EXPECT_TRUE(pressed);
}

TEST_F(MonitorWait, AnotherThreadIsRefusedWithALoggedLine) {
    Make();
    bool result = true;
    // Called directly, without a driver: the refusal has to come at once, since nobody moves the
    // clock to end a real wait.
    std::thread other([&] { result = monitor->wait_with_prompt("Ждём", 60000, value, 5, 9); });
    other.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(log.Containing("ожидание отклонено: вызов не из потока интерфейса"), 1) << log.Dump();
}

}  // namespace

// ---- The program's monitor ---------------------------------------------------------------------

TEST(ProgramMonitor, TheProgramsObjectsMakeTheWindowTheMonitorAndTheLogsWindow) {
    if (!uitest::WidgetApp()) GTEST_SKIP() << "a core application without widgets exists";
    testsupport::TempDir dir;
    const std::string savedProgram = ProgramPath();
    SetProgramPath(dir.file("torgclient"));
    {
        // The inner block destroys the objects before the checks that follow it, while the program
        // path still points into the test's folder.
        TApplicationObjects objects;
        Tfor_main& monitor = objects.Monitor();
        EXPECT_EQ(SysMonitor(), &monitor);
        EXPECT_EQ(LogWindow(), monitor.Handle());
        EXPECT_FALSE(monitor.MonitorVisible());
        EXPECT_TRUE(monitor.Panel_main->isHidden());
        WriteLog(1, 1, "строка через сток", "error");
        // The line reaches the window through the message loop, and others may be logged around
        // it, so the whole list is searched after each turn.
        ASSERT_TRUE(pumpFor(kHungMs, [&] {
            for (int i = 0; i < monitor.Lines().Count(); ++i)
                if (monitor.Lines().Line(i).contains("строка через сток")) return true;
            return false;
        }));
        // An error line shows the hidden monitor.
        EXPECT_TRUE(monitor.MonitorVisible());
    }
    // The end of the objects must clear both globals, or later log lines would go to a window that
    // no longer exists.
    EXPECT_EQ(SysMonitor(), nullptr);
    EXPECT_EQ(LogWindow(), 0);
    SetProgramPath(savedProgram);
}
