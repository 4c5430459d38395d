#pragma once
// Tickable reference lists: the commodity groups of sys_tab_spis30 (list CGRP) with the names of
// their sections (list CDEP), and the modal dialog "Список" in which the user ticks items of such
// a list. The dialog keeps its sort column and order in its settings file, section SORT.
// User-interface thread only.

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;
class QAction;

// One item of a tickable reference list.
struct TSpisData {
    std::string code;         // kod
    std::string name;         // name
    std::string sectionName;  // the name of the section the item belongs to
    bool ticked = false;
};

using TSpisList = std::vector<std::unique_ptr<TSpisData>>;

// Empties the list, then fills it with every commodity group of the current trading system's
// sys_tab_spis30, all ticked; a group's section is the CDEP item whose code is the group code's
// first character. Stays empty when the table is not kept.
void LoadSpisGroups(TSpisList& list);
void FreeSpisList(TSpisList& list);
void SetSpisListChecked(TSpisList& list, bool ticked);
// The dialog under the instance "SELECT" with the caption on the list: OK copies the ticks back
// into the items and answers true; Cancel leaves them as they were.
bool SelectSpisList(const std::string& caption, TSpisList& list, QWidget* parent = nullptr);

class TSpisListForm : public QDialog {
    Q_OBJECT

public:
    explicit TSpisListForm(const std::string& instance = "NORMAL", QWidget* parent = nullptr);
    ~TSpisListForm() override;

    // One row per item, ticked as the item; the ticks read back into the items, in list order.
    void ShowList(const TSpisList& list);
    void TakeTicks(TSpisList& list) const;
    // Makes the column the sort column and flips the order (a click on its header).
    void SortBy(int column);
    int SortColumn() const { return sortColumn_; }
    bool Ascending() const { return ascending_; }
    // The settings file of the dialog: its sort column and order.
    static std::string SettingsFile();

    QTreeWidget* LV_Spis = nullptr;
    QLabel* LB_Section = nullptr;
    QAction* acSelectAll = nullptr;
    QAction* acSelectNone = nullptr;

protected:
    // Registers the dialog's layout while it is shown; closing writes the sort back.
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    void TickAll(bool ticked);
    void TickOnly(QTreeWidgetItem* item);
    void Paint(QTreeWidgetItem* item);
    void Resort();

    std::string instance_;
    int sortColumn_ = 0;
    bool ascending_ = true;
};
