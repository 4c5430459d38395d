#pragma once
// The mass order deletion "Удаление заявок": the orders of a list that can still be withdrawn,
// deleted one after another through the order object's deletion, each with its status and
// error, stoppable between two orders. At most one window exists. The run pumps messages while
// each order is deleted; closing the window during a run asks the run to stop and the window
// goes only after the run has returned. User-interface thread only.

#include <QWidget>

#include <string>
#include <vector>

#include "platform/MessageLoop.h"

class QAction;
class QLabel;
class QTreeWidget;
class TClientDataSet;

// One order of the list: 0 waiting, 1 "удаляется", 2 "удалена", 3 "ошибка".
struct TZavDeleteData {
    int status = 0;
    std::string error;
};

class TTCZavDeleteForm : public QWidget, public MessageTarget {
    Q_OBJECT

public:
    TTCZavDeleteForm();
    ~TTCZavDeleteForm() override;

    // The orders in the list's order, with their records.
    struct Entry {
        std::string zav;
        TZavDeleteData data;
    };
    const std::vector<Entry>& Entries() const { return entries_; }
    void AddOrder(const std::string& zav);
    // Shows the entries in the list view.
    void FillList();
    int RunFlag() const { return runFlag_; }
    bool Running() const { return running_; }

    void acStartExecute();
    void acStopExecute();
    void acExitExecute();
    void acEscapeExecute();

    QAction* acStart = nullptr;
    QAction* acStop = nullptr;
    QAction* acExit = nullptr;
    QAction* acEscape = nullptr;
    QTreeWidget* lvZavList = nullptr;
    QLabel* StatusBar1 = nullptr;

protected:
    LResult HandleMessage(MessageId msg, WParam wParam, LParam lParam) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void WMZavDelStop(WParam wParam);
    void ShowEntry(int index);
    void RequestStop();

    std::vector<Entry> entries_;
    int runFlag_ = 0;
    bool running_ = false;
    bool closePending_ = false;
};

// Opens the window for the rows of the dataset in state '1' or '2' that are not parts of a
// complex lot, or brings an open window forward unchanged; no window without such rows.
void ZavDeleteShow(TClientDataSet* dataSet);
// The open window, none when there is none.
TTCZavDeleteForm* ZavDeleteForm();
// Closes the open window (the program's end).
void CloseMassDelete();
