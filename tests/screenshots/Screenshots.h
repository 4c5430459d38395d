#pragma once
// The windows that `make screenshots` renders. Each window's entry is one file of this folder
// that registers itself at start with a static TScreenshot: its name ("Class" or
// "Class.Variant", the PNG's name and the class of the window it must show; a control that is
// no window of its own is shown on a form whose objectName is the control's class) and a maker
// that builds the window from the live replica and shows it:
//   - a window that is not modal: the maker shows it and answers it; the run grabs it, then
//     closes and frees it;
//   - a modal one: the maker runs its loop (exec) and answers nullptr; the run grabs the
//     window from inside that loop and closes it, which ends the loop.
// A maker that raises, shows no window of its class, or shows one that grabs empty (null or one
// colour) fails the run, named.
//
//   static const screenshots::TScreenshot kShot("TMyForm", [](const screenshots::TReplica& replica) {
//       auto* form = new TMyForm;
//       form->Bind(**KeepWith(form, replica.Table("tor_tab_share")));
//       form->show();
//       return form;
//   });

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMenu;
class QObject;
class QPoint;
class QTableView;
class QWidget;
class TClientDataSet;
class Td_table_description;

namespace screenshots {

// A clone cursor of a stored table, on its first row, handed back to the table when it goes.
class TReplicaTable {
public:
    explicit TReplicaTable(std::shared_ptr<Td_table_description> table);
    ~TReplicaTable();
    TReplicaTable(const TReplicaTable&) = delete;
    TReplicaTable& operator=(const TReplicaTable&) = delete;
    TClientDataSet& operator*() const { return *cursor_; }
    TClientDataSet* operator->() const { return cursor_.get(); }

private:
    std::shared_ptr<Td_table_description> table_;
    std::unique_ptr<TClientDataSet> cursor_;
};

// The live replica as the makers read it.
class TReplica {
public:
    explicit TReplica(std::string tradingSystem) : tradingSystem_(std::move(tradingSystem)) {}
    // The trading system the profile chose (its service group).
    const std::string& TradingSystem() const { return tradingSystem_; }
    // A clone of the active table of that name, of the trading system's service group first;
    // raises when there is none.
    std::unique_ptr<TReplicaTable> Table(const std::string& name) const;

private:
    std::string tradingSystem_;
};

// Hands a table to a window that is not modal: the table is freed when the window goes (after
// its children), so that the window reads it as long as it lives. Answers the table.
TReplicaTable* KeepWith(QObject* window, std::unique_ptr<TReplicaTable> table);

// Makes a window as wide as its grid's columns ask, so that none is cut off at the right and
// none is followed by an empty stretch, but no wider than its screen. The grid's place must be known: the window is
// shown, or the grid sits straight in the window's layout, which is brought up to date first.
void FitColumns(QWidget* window, const QTableView& grid);

// The picture of a pop-up menu: the window, laid out but never shown on its own (so that the run
// does not take it alone), drawn with the menu open at the point (the window's coordinates) on a
// form named after the window's class, which is shown and answered; the window goes with it.
QWidget* WithPopupMenu(QWidget* window, QMenu* menu, const QPoint& at);

using TWindowMaker = std::function<QWidget*(const TReplica&)>;

struct TScreenshotEntry {
    std::string name;
    TWindowMaker make;
};

// Registers an entry; made as a static object of the entry's file.
class TScreenshot {
public:
    TScreenshot(std::string name, TWindowMaker make);
};

// Every registered entry, sorted by name.
std::vector<TScreenshotEntry> ScreenshotEntries();

// With the registry of open windows and the shared data module made as the client start makes
// them: makes, shows, grabs into folder/NAME.png and closes every entry's window, printing a line
// for each; 0 when every one was written, 1 when any failed (each failure printed, named).
int TakeScreenshots(const TReplica& replica, const std::string& folder);

}  // namespace screenshots
