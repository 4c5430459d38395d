/*
 * Walks the auction table backwards and hands each record to aucs_panel_create, then runs the
 * window's resize hook; the installer puts that walk and the refresh of all panels behind the main
 * window's hooks.
 */
#include "shell/main/AucsPanels.h"

#include <memory>

#include "platform/dataset/ClientDataSet.h"
#include "session/store/d_table1.h"
#include "shell/main/AucsForm.h"
#include "shell/main/MainWindowHooks.h"
#include "ui/controls/TradeTables.h"

namespace {

// The clone cursors' controls stay off while the walk moves the table's cursor, and come back
// on every way out.
class CloneControlsOff {
public:
    explicit CloneControlsOff(Td_table_description& table) : table_(table) { set_enable_clone_control(table_, false); }
    ~CloneControlsOff() { set_enable_clone_control(table_, true); }
    CloneControlsOff(const CloneControlsOff&) = delete;
    CloneControlsOff& operator=(const CloneControlsOff&) = delete;

private:
    Td_table_description& table_;
};

}  // namespace

void CreateAucsPanels(QWidget* area) {
    // The shared pointer keeps the table description alive for the whole walk, since the guard
    // below holds only a reference to it.
    const std::shared_ptr<Td_table_description> table = FindTradeTable("tor_tab_share_aucs", false);
    if (area == nullptr || !TableReady(table.get())) return;
    {
        CloneControlsOff off(*table);
        TClientDataSet* dataset = table->get_dataset();
        for (dataset->Last(); !dataset->Bof(); dataset->Prior()) aucs_panel_create(area, dataset);
    }
    // The guard's block has ended, so the clone controls are on again before the window resizes.
    RunHook(MainWindowHooks().AucsPanelResize);
}

void InstallAucsPanelHooks() {
    TMainWindowHooks& hooks = MainWindowHooks();
    hooks.CreateAucsPanels = [] {
        const TMainWindowHooks& current = MainWindowHooks();
        // The host is asked for at each call, not at installation; an unset one gives null, and
        // CreateAucsPanels then does nothing.
        CreateAucsPanels(current.AucsPanelHost ? current.AucsPanelHost() : nullptr);
    };
    hooks.RefreshAucsPanels = aucs_panels_refresh_all;
}
