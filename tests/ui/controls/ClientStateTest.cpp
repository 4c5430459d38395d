/*
 * Checks how the program's state is read from the main window and how messages are posted and
 * pumped. The state queries depend on whether a main window object exists, whether it still has a
 * handle, and on its state text and tables flag. The message tests post to small recording
 * windows, run the queue and compare what arrived, so a posted message counts only after pumping.
 * A last table pins the numbers of the private messages.
 */
#include "ui/controls/ClientState.h"

#include "tests/ui/UiTestSupport.h"
#include "platform/AppMessages.h"
#include "tests/support/LogRecorder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using uitest::FakeMainWindow;

class ClientState : public uitest::WidgetTest {};

// Records the wParam of every message of one number that reaches it.
class RecordingTarget : public MessageTarget {
public:
    // The handle is created at once, because posting needs an address before any message can
    // arrive.
    explicit RecordingTarget(MessageId msg) : msg_(msg) { CreateHandle(); }
    ~RecordingTarget() override { DestroyHandle(); }
    std::vector<WParam> got;

protected:
    LResult HandleMessage(MessageId msg, WParam wParam, LParam) override {
        // Messages of other numbers are answered with 0 and leave no trace in the list.
        if (msg == msg_) got.push_back(wParam);
        return 0;
    }

private:
    MessageId msg_;
};

// A missing main window counts as a program that has ended, so callers stop instead of waiting for
// one.
TEST_F(ClientState, WithoutAMainWindowNothingIsInitialisedAndTheProgramEnds) {
    EXPECT_FALSE(MainFormExists());
    EXPECT_FALSE(TablesInitialized());
    EXPECT_TRUE(IsProgTerminated());
}

TEST_F(ClientState, TheMainWindowsStateDecides) {
    // The tables answer follows the flag alone: it stays true in "BeginProgTerm". The end of the
    // program follows the text alone, and two exact spellings mean it.
    struct Case {
        const char* state;
        bool tablesFlag;
        bool tablesInitialized;
        bool terminated;
    } cases[] = {
        {"Working_Init_Done", true, true, false}, {"Working_Disc", false, false, false},
        {"BeginProgTerm", true, true, true},      {"ProgTerminated", false, false, true},
        {"ProgTerminated ", false, false, false},  // exact comparison: a trailing blank does not count
        {"progterminated", false, false, false},   // nor another case
    };
    // One window serves the whole table, so both state and flag are set anew for each case.
    FakeMainWindow main;
    for (const Case& c : cases) {
        main.SetState(c.state);
        main.SetTablesInitDone(c.tablesFlag);
        EXPECT_TRUE(MainFormExists()) << c.state;
        EXPECT_EQ(TablesInitialized(), c.tablesInitialized) << c.state;
        EXPECT_EQ(IsProgTerminated(), c.terminated) << c.state;
    }
}

TEST_F(ClientState, AMainWindowWhoseHandleWentDoesNotExist) {
    FakeMainWindow main("Working_Init_Done");
    main.SetTablesInitDone(true);
    // The handle goes but the object stays, which separates the two kinds of absence: the form no
    // longer exists, yet the program is not taken as ended.
    main.DestroyHandle();
    EXPECT_FALSE(MainFormExists());
    EXPECT_FALSE(TablesInitialized());
    EXPECT_FALSE(IsProgTerminated());  // the object still lives and is not ending
}

TEST_F(ClientState, PostMessageUniqueLeavesOneFreshCopyAfterTheRemovedOnes) {
    struct Case {
        int queued;
        int maxRemove;
        int removed;
    } cases[] = {
        {5, 0, 0},           // a plain post
        {1500, 1024, 1024},  // 476 old copies stay ahead of the fresh one
        {1500, -1, 1500},    // a negative count empties the queue of that message
        {3, 1024, 3},       {0, 1024, 0},
    };
    // Higher than any queued index, the largest being 1499, so the fresh copy can be told from the
    // old ones.
    constexpr WParam kFresh = 100000;
    for (const Case& c : cases) {
        RecordingTarget target(WM_APP_RECINFO_REFRESH);
        RecordingTarget other(WM_APP_RECINFO_REFRESH);  // another window's copies are not touched
        for (int i = 0; i < c.queued; ++i) {
            // Copies of other parameters are removed as well.
            ASSERT_TRUE(PostMessage(target.Handle(), WM_APP_RECINFO_REFRESH, static_cast<WParam>(i), i));
            ASSERT_TRUE(PostMessage(other.Handle(), WM_APP_RECINFO_REFRESH, static_cast<WParam>(i), i));
        }
        ASSERT_TRUE(PostMessage(target.Handle(), WM_APP_ACC_REPAINT, 0, 0));  // another number stays
        EXPECT_EQ(PostMessageUnique(target.Handle(), WM_APP_RECINFO_REFRESH, kFresh, 0, c.maxRemove), c.removed)
            << c.queued << "/" << c.maxRemove;

        // What was not removed plus the fresh copy: 1500 queued and 1024 removed leave 477.
        const std::size_t expected = static_cast<std::size_t>(c.queued - c.removed + 1);
        // Waits for at least the expected number, with a time limit; the extra pass afterwards
        // delivers any surplus copy, so that the exact comparison can catch it.
        ASSERT_TRUE(pumpFor(60000, [&] {
            return target.got.size() >= expected && other.got.size() >= static_cast<std::size_t>(c.queued);
        }));
        ProcessMessages();
        ASSERT_EQ(target.got.size(), expected) << c.queued << "/" << c.maxRemove;
        EXPECT_EQ(target.got.back(), kFresh);
        if (expected > 1) {
            // Old copies carry their index from 0 upwards. After 1024 removals the first to arrive
            // is 1024, which would differ if newer copies had been taken.
            EXPECT_EQ(target.got.front(), static_cast<WParam>(c.removed));  // the oldest went first
        }
        EXPECT_EQ(other.got.size(), static_cast<std::size_t>(c.queued));
    }
}

TEST_F(ClientState, PostMessageUniqueToAWindowThatIsGoneRemovesNothing) {
    WindowHandle gone = 0;
    {
        // The block ends the target's life; its handle value is kept and no longer names a window.
        RecordingTarget target(WM_APP_NEWS_TEXT);
        gone = target.Handle();
    }
    EXPECT_EQ(PostMessageUnique(gone, WM_APP_NEWS_TEXT, 0, 0, 1024), 0);
}

TEST_F(ClientState, ProcessMessagesLoggedTracesItsCallerAndDeliversWhatIsQueued) {
    LogLines log;
    RecordingTarget target(WM_APP_ACC_ACTIONS);
    ASSERT_TRUE(PostMessage(target.Handle(), WM_APP_ACC_ACTIONS, 7, 0));
    ProcessMessagesLogged();
    ASSERT_EQ(target.got, std::vector<WParam>{7});
    // The line is recognised by its start "EIP 0x" and its last 16 characters, the blank included.
    // The address between them varies, so it is not compared, and the length test keeps the
    // subtraction from wrapping round.
    bool traced = false;
    for (const LoggedLine& line : log.Lines())
        traced = traced || (line.category == "EIP" && line.text.rfind("EIP 0x", 0) == 0 && line.text.size() > 16 &&
                            line.text.substr(line.text.size() - 16) == " ProcessMessages");
    EXPECT_TRUE(traced) << log.Dump();
}

TEST(AppMessages, PrivateMessagesKeepTheirNumbers) {
    // The numbers are written out instead of derived, so inserting or reordering a constant fails
    // here. They all lie above 0x8000, where the Windows range for an application's private
    // messages starts.
    const std::pair<MessageId, MessageId> cases[] = {
        {WM_APP_FIRST_SHOW, 0x800B},          {WM_APP_COOLBAR_LAYOUT, 0x8065},      {WM_APP_PROPEDIT_PLACE, 0x806F},
        {WM_APP_NEWS_TEXT, 0x80C9},           {WM_APP_MESSAGES_SHOW, 0x80D3},       {WM_APP_TABLES_STATE, 0x812D},
        {WM_APP_ACC_REPAINT, 0x8191},         {WM_APP_ACC_ACTIONS, 0x8192},         {WM_APP_HOLT_TE, 0x81F5},
        {WM_APP_MONITOR_CREATED, 0x81F6},     {WM_APP_LOG_MESSAGE, 0x81FA},         {WM_APP_CHECK_SIGN_KEY, 0x81FE},
        {WM_APP_START_DONE, 0x81FF},          {WM_APP_INIT_TIME_SYNC, 0x8200},      {WM_APP_INIT_PUBLISH, 0x8201},
        {WM_APP_INIT_FINISH, 0x8202},         {WM_APP_BUFFER_DRAINED, 0x8208},      {WM_APP_TORG_EXPORT, 0x822B},
        {WM_APP_REFRESH_VIEWS, 0x822C},       {WM_APP_PARAMS_SAVED, 0x822D},        {WM_APP_TORG_SYSTEMS_READY, 0x8258},
        {WM_APP_PUBLISH_TABLES, 0x825E},      {WM_APP_STATUS_REPAINT, 0x826C},      {WM_APP_RECINFO_REFRESH, 0x82BD},
        {WM_APP_APPLY_FORM_SETTINGS, 0x8385}, {WM_APP_APPLY_GRID_SETTINGS, 0x8386}, {WM_APP_SETUP_FORM, 0x8387},
        {WM_APP_SAVE_FORM_SETTINGS, 0x8388},  {WM_APP_SHOWTEXT_NOP, 0x83EA},        {WM_APP_SHOWTEXT_LINEUP, 0x83EB},
        {WM_APP_SHOWTEXT_LINEDOWN, 0x83EC},
    };
    for (const auto& [id, number] : cases) EXPECT_EQ(id, number) << std::hex << number;
}

}  // namespace
