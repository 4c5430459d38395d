// The event store's registry of open table windows with real widgets: a second ask brings the
// open window forward, an entry goes with its window, closing every window leaves the registry
// empty while the closing windows forget themselves, and a finished reload re-binds each window.

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "tests/session/DataModuleFakes.h"
#include "session/datamodule/DatModTorgCli.h"
#include "tests/session/TorgClientFakes.h"
#include "session/store/d_server.h"
#include "session/datamodule/msg_proc.h"
#include "tests/ui/UiTestSupport.h"

namespace {

constexpr int kHungMs = 60000;  // only ends a hung test

}  // namespace

// The list windows whose own rebuild the data module runs after a reload, by their class.
class Tfor_ShareList : public QWidget {
    Q_OBJECT
};
// Q_OBJECT gives this class a meta-object name of its own. Without it the meta-object would report
// QWidget, and the window could not be told from a plain one by class name.
class Tfor_ZavList : public QWidget {
    Q_OBJECT
};

namespace {

// A table window as the launchers make them: it registers itself and forgets itself when closed.
class TableWindow : public QWidget {
public:
    TableWindow(const std::string& service, const std::string& table, const std::string& kind) {
        // Qt deletes the window once a close has been accepted, so the launcher's bare pointer
        // needs no owner. The entry holds a plain pointer to the window, while the entry itself
        // passes to the storage.
        setAttribute(Qt::WA_DeleteOnClose);
        auto entry = std::make_unique<Tlist_window_show_item>();
        entry->window = this;
        entry->service = service;
        entry->table = table;
        entry->windowKind = kind;
        tuz_msg_storage()->add_window(std::move(entry));
    }

protected:
    void closeEvent(QCloseEvent* e) override {
        // The entry is taken out while the window is still whole; its deletion follows later,
        // after the close event has been accepted.
        tuz_msg_storage()->forget_window(this);
        QWidget::closeEvent(e);
    }
};

class TableWindowRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip ends SetUp here, but the test framework still runs TearDown, which therefore asks
        // whether a storage exists before closing windows.
        if (!uitest::WidgetApp()) GTEST_SKIP() << "a core application without widgets runs";
        xran_create(nullptr, nullptr);
        for (const char* name : {"tor_tab_share", "tor_tab_zav"}) {
            auto t = std::make_shared<Td_table_description>(name, "TOR_REPL", "TORG");
            t->state.store(TTableState::Active);
            tuz_database_xran()->AddTable(t);
        }
        tuz_msg_storage_create();
        // The window's constructor adds its own entry, so the lambda only creates and shows it. A
        // later ask for the same table, service and kind then finds that entry.
        launchers.makeWindow = [](const std::shared_ptr<Td_table_description>& t, const std::string& kind) {
            auto* w = new TableWindow(t->wservis, t->name, kind);
            w->show();
            return w;
        };
    }
    void TearDown() override {
        // The windows are closed while the storage still exists, because their close events call
        // into it. After that the objects are freed in the reverse order of their creation.
        if (Ttuz_msg_storage* storage = tuz_msg_storage()) storage->close_all_windows();
        ProcessMessages();
        tuz_msg_storage_free();
        xran_free();
    }
    FakeLaunchers launchers;
};

TEST_F(TableWindowRegistry, SecondAskBringsTheOpenWindowForward) {
    Ttuz_msg_storage& storage = *tuz_msg_storage();
    QWidget* first = storage.show_table_window("tor_tab_share", "TORG", "NORMAL");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(storage.show_table_window("tor_tab_share", "TORG", "NORMAL"), first);
    // Another kind of window on the same table is a window of its own.
    QWidget* viewer = storage.show_table_window("tor_tab_share", "TORG", "");
    EXPECT_NE(viewer, first);
    // Three asks led to two launches: the second was answered from the registry, and the third had
    // another kind.
    EXPECT_EQ(launchers.opened.size(), 2u);
    EXPECT_EQ(storage.WindowCount(), 2u);
}

TEST_F(TableWindowRegistry, EntryGoesWithItsWindow) {
    Ttuz_msg_storage& storage = *tuz_msg_storage();
    QWidget* w = storage.show_table_window("tor_tab_share", "TORG", "NORMAL");
    // Mind the order of the arguments: find_window takes the service first, show_table_window the
    // table.
    ASSERT_TRUE(storage.find_window("TORG", "tor_tab_share", "NORMAL"));
    // Destroyed without being closed: nothing forgot it, and still no entry is left behind.
    delete w;
    EXPECT_FALSE(storage.find_window("TORG", "tor_tab_share", "NORMAL"));
    EXPECT_EQ(storage.WindowCount(), 0u);
    EXPECT_NE(storage.show_table_window("tor_tab_share", "TORG", "NORMAL"), nullptr);
    // The second launch shows that the destroyed window was not handed out again.
    EXPECT_EQ(launchers.opened.size(), 2u);
}

TEST_F(TableWindowRegistry, ClosingEveryWindowEmptiesTheRegistry) {
    Ttuz_msg_storage& storage = *tuz_msg_storage();
    std::vector<QPointer<QWidget>> windows = {storage.show_table_window("tor_tab_share", "TORG", "NORMAL"),
                                              storage.show_table_window("tor_tab_zav", "TORG", "NORMAL"),
                                              storage.show_table_window("tor_tab_zav", "TORG", "")};
    storage.close_all_windows();
    // Counted before any events are pumped, so the registry is already empty while the windows may
    // still be waiting for deletion.
    EXPECT_EQ(storage.WindowCount(), 0u);
    ASSERT_TRUE(pumpFor(kHungMs, [&] {
        // Deferred deletions are normally held back until control returns to an event loop, so
        // they are delivered explicitly here. The wait ends when the last of the three pointers
        // has turned null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const QPointer<QWidget>& w : windows)
            if (w) return false;
        return true;
    }));
    // The registry takes new windows afterwards.
    EXPECT_NE(storage.show_table_window("tor_tab_share", "TORG", "NORMAL"), nullptr);
    EXPECT_EQ(storage.WindowCount(), 1u);
}

TEST_F(TableWindowRegistry, ReloadEndRebindsEveryOpenWindow) {
    FakeMainWindow mainWindow;
    FakeDataModule module;
    Ttuz_msg_storage& storage = *tuz_msg_storage();
    storage.show_table_window("tor_tab_share", "TORG", "NORMAL");
    // This window is gone before the reload ends and must not be rebound.
    delete storage.show_table_window("tor_tab_zav", "TORG", "NORMAL");
    storage.show_table_window("tor_tab_zav", "TORG", "");
    msg_proc_event(TStoreEvent{"tuzproc", "end", "", "", ""});
    // Three calls are expected: one reinit of the tables, then one rebind for each of the two
    // windows still open. The viewer with the empty kind is rebound as well.
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return module.calls.size() == 3; }));
    EXPECT_EQ(module.calls, (std::vector<std::string>{"InitTables reinit", "RebindTableWindow TORG/tor_tab_share",
                                                      "RebindTableWindow TORG/tor_tab_zav"}));
}

TEST_F(TableWindowRegistry, RebindRunsTheListWindowsOwnRebuild) {
    std::vector<std::string> calls;
    FakeWindows windows(calls);
    TdatmodTorgClient module;
    Ttuz_msg_storage& storage = *tuz_msg_storage();
    Tfor_ShareList shares;
    Tfor_ZavList orders;
    Tfor_ShareList sharesOverOrders;
    QWidget plainOrders;
    // The own rebuild needs both the window class and the table to fit. The first two entries
    // match. The third is a share list over the other table and the fourth a plain widget, so
    // neither adds a call.
    const struct {
        QWidget* window;
        const char* name;
        const char* table;
        const char* kind;
    } entries[] = {{&shares, "shares", "tor_tab_share", "NORMAL"},
                   {&orders, "orders", "tor_tab_zav", "OWN"},
                   {&sharesOverOrders, "mixed", "tor_tab_zav", "NORMAL"},
                   {&plainOrders, "plain", "tor_tab_zav", ""}};
    for (const auto& e : entries) {
        e.window->setObjectName(e.name);
        auto entry = std::make_unique<Tlist_window_show_item>();
        entry->window = e.window;
        entry->service = "TORG";
        entry->table = e.table;
        entry->windowKind = e.kind;
        storage.add_window(std::move(entry));
    }
    storage.for_each_window([&](const Tlist_window_show_item& entry, std::size_t) { module.RebindTableWindow(entry); });
    EXPECT_EQ(calls, (std::vector<std::string>{"sharelist-post shares NORMAL", "zavlist-post orders OWN"}));
    // The windows live on the stack and did not register themselves, so their entries are removed
    // by hand before the windows are destroyed.
    for (const auto& e : entries) storage.forget_window(e.window);
}

TEST_F(TableWindowRegistry, FocusNeedsAVisibleEnabledControl) {
    QWidget window;
    EXPECT_FALSE(CanFocusWindow(nullptr));
    EXPECT_FALSE(CanFocusWindow(&window));
    window.show();
    // A top-level window passes with its default focus policy, whereas the child below is refused
    // until it is given one.
    EXPECT_TRUE(CanFocusWindow(&window));
    QWidget child(&window);
    child.show();
    EXPECT_FALSE(CanFocusWindow(&child));
    child.setFocusPolicy(Qt::StrongFocus);
    EXPECT_TRUE(CanFocusWindow(&child));
    child.setEnabled(false);
    EXPECT_FALSE(CanFocusWindow(&child));
}

}  // namespace

#include "TableWindowRegistryTest.moc"
