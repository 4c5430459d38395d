// The store's event callback and the event store: which events reach the data module's queue and
// the system monitor, the main window's two state changes, the reload's begin at once and its end
// only from a later tick, the deferred viewer of a table still loading (one per table), the work
// items' runner, events with nowhere to go logged once and counted, and a store freed by the
// messages that a window's opening delivers first.

#include "session/datamodule/msg_proc.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/AppMessages.h"
#include "platform/MessageLoop.h"
#include "tests/session/TorgClientFakes.h"
#include "session/store/d_server.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr int kHungMs = 60000;  // only ends a hung test

// Stands for the system monitor: the messages it got, as "message wParam".
class FakeMonitor : public MessageTarget {
public:
    // The previous log window has to be read here, before SetLogWindow replaces it, or the
    // destructor would have nothing to restore.
    FakeMonitor() : saved_(LogWindow()) {
        CreateHandle();
        SetLogWindow(Handle());
    }
    ~FakeMonitor() override {
        // The old window goes back before the handle is destroyed, so the log window never names a
        // dead handle.
        SetLogWindow(saved_);
        DestroyHandle();
    }
    std::vector<std::string> got;

protected:
    LResult HandleMessage(MessageId msg, WParam wParam, LParam) override {
        // The number is kept relative to WM_APP, the same form in which the routing test builds
        // its expected strings.
        got.push_back(std::to_string(msg - WM_APP) + " " + std::to_string(wParam));
        return 0;
    }

private:
    WindowHandle saved_;
};

class EventStorage : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::CoreApp();
        // The tables that AddTable registers live in this store. The message storage is not
        // created here: a test either asks for it or lets an event bring it into being.
        xran_create(nullptr, nullptr);
    }
    // Both calls must cope with an object that is not there: one test ends with no message
    // storage, and two have already freed the store themselves.
    void TearDown() override {
        tuz_msg_storage_free();
        xran_free();
    }
    std::shared_ptr<Td_table_description> AddTable(const std::string& name, TTableState state) {
        auto t = std::make_shared<Td_table_description>(name, "TOR_REPL", "TORG");
        // The state is set before the table is added, so the store never holds it in its initial
        // state.
        t->state.store(state);
        tuz_database_xran()->AddTable(t);
        return t;
    }
    // Calls the store's callback directly on the test's thread, so whatever the handler does at
    // once is visible when this returns. The arguments follow the field order of TStoreEvent.
    static void Event(const std::string& kind, const std::string& code, const std::string& text = {},
                      const std::string& source = {}, const std::string& table = {}) {
        msg_proc_event(TStoreEvent{kind, code, text, source, table});
    }
};

TEST_F(EventStorage, RoutesEventsToTheDataModuleAndTheMonitor) {
    const std::string refresh = std::to_string(WM_APP_REFRESH_VIEWS - WM_APP) + " 0";
    const std::string export1 = std::to_string(WM_APP_TORG_EXPORT - WM_APP) + " 49";
    const std::string export2 = std::to_string(WM_APP_TORG_EXPORT - WM_APP) + " 50";
    struct Case {
        TStoreEvent event;
        bool queued;
        std::string monitor;  // empty: nothing posted
    };
    const std::vector<Case> cases = {
        {{"tabl", "sen1", "1", "TORG", "tor_tab_share"}, true, ""},
        {{"tabl", "err1", "1", "TORG", "art_x"}, true, ""},
        {{"mess", "S", "body", "TORG", "tor_tab_share"}, true, ""},
        {{"mess", "3", "body", "TORG", "tor_tab_share"}, true, ""},
        {{"mess", "i", "text", "TORG", ""}, true, ""},
        {{"mess", "J", "text", "TORG", ""}, false, ""},
        {{"mess", "9", "", "TORG", ""}, false, ""},
        {{"mess", "", "", "TORG", ""}, false, ""},
        {{"tstream", "Q", "body", "TORG", ""}, false, ""},
        {{"mess", "I", "$VC$", "TORG", ""}, true, refresh},
        {{"mess", "I", "$VC$USD~1", "TORG", ""}, true, ""},
        {{"mess", "I", "$TE$", "TORG", ""}, true, export1},
        {{"mess", "I", "$TE:2$", "TORG", ""}, true, export2},
        {{"mess", "B", "$VC$", "TORG", ""}, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event.kind + " " + c.event.code + " " + c.event.text);
        // Both fakes are rebuilt for each row, so their records start empty and one row cannot
        // satisfy the next.
        FakeDataModule module;
        FakeMonitor monitor;
        msg_proc_event(c.event);
        // The notice is posted, not sent, so without this pump the monitor would have recorded
        // nothing.
        ProcessMessages();
        // The first row, for example, is expected as "tabl sen1 1|TORG|tor_tab_share".
        const std::vector<std::string> queued = {c.event.kind + " " + c.event.code + " " + c.event.text + "|" +
                                                 c.event.source + "|" + c.event.table};
        EXPECT_EQ(module.queue, c.queued ? queued : std::vector<std::string>{});
        EXPECT_EQ(monitor.got, c.monitor.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.monitor});
    }
}

TEST_F(EventStorage, MainWindowStatesAndServiceList) {
    FakeMainWindow mainWindow;
    Event("main_form", "close");
    Event("torg_client_state", "init_done");
    EXPECT_EQ(mainWindow.calls, (std::vector<std::string>{"ReleaseSysMonitorButton", "state Working_Init_Done"}));
    // Nothing here creates the message storage explicitly; handling the earlier events did, which
    // is why the pointer can be used.
    EXPECT_FALSE(tuz_msg_storage()->TakeListsChanged());
    Event("syst", "slis");
    EXPECT_TRUE(tuz_msg_storage()->TakeListsChanged());
    // Taking the flag also clears it, so one service list event is reported once.
    EXPECT_FALSE(tuz_msg_storage()->TakeListsChanged());
}

// The store may hold its locks while it calls back: the reload's end must not pump in there.
TEST_F(EventStorage, ReloadEndRebindsFromALaterTick) {
    FakeMainWindow mainWindow;
    FakeDataModule module;
    Event("tuzproc", "begin");
    EXPECT_EQ(module.calls, std::vector<std::string>{"CloseDealMirrors"});
    Event("tuzproc", "end");
    // Checked before any pumping: the end event has returned and the wait for the connection has
    // not yet started.
    EXPECT_TRUE(mainWindow.calls.empty());
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return module.calls.size() == 2; }));
    EXPECT_EQ(mainWindow.calls, std::vector<std::string>{"WaitForConnect"});
    EXPECT_EQ(module.calls[1], "InitTables reinit");
    EXPECT_TRUE(module.queue.empty());

    // The link did not come back: nothing is re-bound.
    mainWindow.onWait = [&] { mainWindow.state = "Working_Disc"; };
    Event("tuzproc", "end");
    // The wait is on the main window's second call, since the data module is expected to get none
    // that could end it.
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return mainWindow.calls.size() == 2; }));
    // Gives a wrongly scheduled rebind the chance to run before the count is checked.
    ProcessMessages();
    EXPECT_EQ(module.calls.size(), 2u);
}

TEST_F(EventStorage, ReloadWithoutDataModuleDoesNothing) {
    FakeMainWindow mainWindow;
    Event("tuzproc", "begin");
    Event("tuzproc", "end");
    // The end of a reload acts from a later tick, so the checks mean something only after pumping.
    ProcessMessages();
    EXPECT_TRUE(mainWindow.calls.empty());
    EXPECT_EQ(tuz_msg_storage(), nullptr);
}

TEST_F(EventStorage, EventsWithoutDataModuleAreLoggedOnceAndCounted) {
    LogLines log;
    Event("tabl", "sen1", "1", "TORG", "a");
    Event("tabl", "sen1", "1", "TORG", "b");
    Event("mess", "S", "x", "TORG", "tor_tab_share");
    EXPECT_EQ(tuz_msg_storage()->Dropped("tabl"), 2);
    EXPECT_EQ(tuz_msg_storage()->Dropped("mess"), 1);
    // Three events give two lines, one for each kind: the second tabl event raises the count but
    // is not logged again, even though it names another table.
    EXPECT_EQ(log.Containing("нет очереди событий модуля данных"), 2) << log.Dump();
}

TEST_F(EventStorage, NoticeWithoutMonitorIsCounted) {
    // With a data module present the events themselves have a queue to go to, so only the missing
    // monitor is counted.
    FakeDataModule module;
    const WindowHandle saved = LogWindow();
    SetLogWindow(0);
    Event("mess", "I", "$VC$", "TORG");
    Event("mess", "I", "$TE$", "TORG");
    SetLogWindow(saved);
    EXPECT_EQ(tuz_msg_storage()->Dropped("monitor"), 2);
}

// A table still loading gets one viewer, opened by the store's timer after the table arrived.
TEST_F(EventStorage, LoadingTableOpensOneViewerAfterItArrives) {
    FakeLaunchers launchers;
    AddTable("tor_tab_news", TTableState::Loading);
    AddTable("tor_tab_index", TTableState::Loading);
    Ttuz_msg_storage& storage = tuz_msg_storage_create();
    EXPECT_EQ(storage.show_table_window("tor_tab_news", "TORG", ""), nullptr);
    // The same table asked for with another window kind adds no second item; the one that runs
    // later opens the plain viewer.
    EXPECT_EQ(storage.show_table_window("tor_tab_news", "TORG", "NORMAL"), nullptr);
    EXPECT_EQ(storage.show_table_window("tor_tab_index", "TORG", ""), nullptr);
    EXPECT_EQ(storage.WorkItemCount(), 2u);
    // Another service's table of that name is not the one waited for.
    Event("tabl", "sen1", "1", "OTHER", "tor_tab_news");
    // The test never changes the table's state itself; this event is what announces the arrival.
    Event("tabl", "sen1", "1", "TORG", "tor_tab_news");
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return !launchers.opened.empty(); }));
    EXPECT_EQ(launchers.opened, std::vector<std::string>{"viewer TORG/tor_tab_news"});
    EXPECT_EQ(storage.WorkItemCount(), 1u);

    // The emptied slot is taken by the next request; both run once their tables arrive.
    AddTable("tor_tab_rates", TTableState::Loading);
    EXPECT_EQ(storage.show_table_window("tor_tab_rates", "TORG", ""), nullptr);
    Event("tabl", "sen1", "1", "TORG", "tor_tab_rates");
    Event("tabl", "sen1", "2", "TORG", "tor_tab_index");
    // The list of opened windows is not cleared, so three means the first viewer plus these two.
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return launchers.opened.size() == 3; }));
    EXPECT_EQ(storage.WorkItemCount(), 0u);
}

TEST_F(EventStorage, ReadyTableOpensByWindowKind) {
    FakeLaunchers launchers;
    LogLines log;
    AddTable("tor_tab_share", TTableState::Active);
    Ttuz_msg_storage& storage = tuz_msg_storage_create();
    // A table that is ready opens within the call, with no work item and no pumping; the third
    // argument picks the launcher.
    storage.show_table_window("tor_tab_share", "TORG", "NORMAL");
    storage.show_table_window("tor_tab_share", "TORG", "");
    EXPECT_EQ(storage.show_table_window("", "TORG", ""), nullptr);
    EXPECT_EQ(launchers.opened, (std::vector<std::string>{"NORMAL TORG/tor_tab_share", "viewer TORG/tor_tab_share"}));
    EXPECT_EQ(storage.WorkItemCount(), 0u);
}

// Frees the store when a message reaches it.
class StoreFreer : public MessageTarget {
public:
    StoreFreer() { CreateHandle(); }
    ~StoreFreer() override { DestroyHandle(); }

protected:
    LResult HandleMessage(MessageId, WParam, LParam) override {
        xran_free();
        return 0;
    }
};

TEST_F(EventStorage, AStoreFreedByTheMessagesDeliveredFirstOpensNothing) {
    FakeLaunchers launchers;
    LogLines log;
    AddTable("tor_tab_share", TTableState::Active);
    Ttuz_msg_storage& storage = tuz_msg_storage_create();
    StoreFreer loggingOff;
    // Posted beforehand, so it is already waiting when the window is requested. The call delivers
    // it before opening anything and must then notice that the store has gone.
    ASSERT_TRUE(PostMessage(loggingOff.Handle(), WM_APP, 0, 0));
    EXPECT_EQ(storage.show_table_window("tor_tab_share", "TORG", "NORMAL"), nullptr);
    EXPECT_EQ(tuz_database_xran(), nullptr);
    EXPECT_TRUE(launchers.opened.empty());
    // The message storage is separate from the store, so this reference is still valid after
    // xran_free.
    EXPECT_EQ(storage.WorkItemCount(), 0u);
    EXPECT_EQ(log.Count("error|Ttuz_msg_storage.show_table_window: TORG.tor_tab_share: система хранения освобождена "
                        "во время ожидания"),
              1)
        << log.Dump();
}

// The pair of kind and subkind decides what run does. wind/main succeeds without opening a viewer,
// so the result and the number of windows are checked apart.
TEST_F(EventStorage, WorkItemRunByPair) {
    FakeLaunchers launchers;
    LogLines log;
    AddTable("tor_tab_share", TTableState::Active);
    struct Case {
        const char* kind;
        const char* subKind;
        const char* table;
        bool result;
        std::size_t opened;
    };
    const std::vector<Case> cases = {
        {"wind", "cons", "tor_tab_share", true, 1},
        {"wind", "main", "tor_tab_share", true, 0},
        {"wind", "cons", "tor_tab_none", false, 0},
        {"xxxx", "cons", "tor_tab_share", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + "/" + c.subKind + " " + c.table);
        // The launchers outlive the loop, so earlier windows must be dropped for the count to
        // belong to this row.
        launchers.opened.clear();
        Tlist_work_item item(c.kind, c.subKind, c.table, "TORG");
        EXPECT_EQ(item.run(), c.result);
        EXPECT_EQ(launchers.opened.size(), c.opened);
    }
    EXPECT_EQ(log.Count("error|Не найден сервисTORG.tor_tab_none"), 1) << log.Dump();
    xran_free();
    // The same arguments succeeded in the first row; with the store freed, run has to return
    // false.
    EXPECT_FALSE(Tlist_work_item("wind", "cons", "tor_tab_share", "TORG").run());
}

}  // namespace
