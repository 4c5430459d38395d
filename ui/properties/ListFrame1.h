#pragma once
// The frame the trade lists embed: a tool bar (navigator, record count, refresh, top panel,
// options, close) over a read-only grid of a clone cursor of one stored table. Its record
// filter reads the selection the owning list window keeps (all records, the user's own
// instruments, or one instrument of one session); "Отбор..." opens the owner's options dialog.
// The owner is the nearest parent window that implements TListFrameOwner; without one every
// record passes and "Отбор..." does nothing. User-interface thread only.

#include <QWidget>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSource.h"
#include "session/trading/TorgChar.h"

class QAction;
class QDialog;
class QToolButton;
class TCoolBar;
class TDBGrid;
class TmxDBNavigator;

// The selection a list window keeps in its settings; the client list adds the client code's
// prefix and number (-1: none).
struct TListSelection {
    std::string session;
    std::string share;
    std::uint8_t mode = 0;  // 0 "Все", 1 "Свои", 2 "Один"
    std::int32_t order = 0;
    std::string schet1;
    std::int32_t schet2 = -1;
};

// What the frame asks of the list window it sits in.
class TListFrameOwner {
public:
    virtual ~TListFrameOwner() = default;
    // The window's class: "Tfor_ShareList", "Tfor_ZavList", "Tfor_SdelsList", "Tfor_ClientsList".
    virtual std::string ListClassName() const = 0;
    virtual TListSelection& ListSelection() = 0;
    virtual QWidget* ListWindow() = 0;
    // The options dialog of the instrument and order lists, made by their own subsystem; none.
    virtual QDialog* MakeListOptionsDialog() { return nullptr; }
};

class Tframe_List_1 : public QWidget {
    Q_OBJECT

public:
    explicit Tframe_List_1(QWidget* parent = nullptr);
    ~Tframe_List_1() override;

    // Binds the frame to the stored table of the trading system; raises what the store raised.
    void PostCreateForm(const std::string& instance, const std::string& table, const std::string& torgSystem);
    void SetDetailedView(bool visible);
    bool GetDetailedView() const;

    void RecNumberExecute();
    void HardRefreshExecute();
    void DetailedViewExecute();
    void ListOptionsExecute();
    void CloseFormActExecute();
    // The engine's filter callback of clidsCL1.
    bool clidsCL1FilterRecord(TClientDataSet& dataSet);
    // The grid's cell: drawn as the grid draws it, a selected one with a focus frame inside.
    void DBGrid1DrawColumnCell(const QRect& rect, int dataCol, class TColumn* column, std::uint8_t state);

    TListFrameOwner* Owner() const;
    const std::vector<std::string>& IndexList() const { return indexList_; }
    bool OptionsAccepted() const { return optionsAccepted_; }
    TClientDataSet clidsCL1;
    TClientDataSet clidsOwnList;
    TDataSource DataSource1;

    QAction* RecNumber = nullptr;
    QAction* HardRefreshOld = nullptr;
    QAction* HardRefresh = nullptr;
    QAction* DetailedView = nullptr;
    QAction* ListOptions = nullptr;
    QAction* CloseFormAct = nullptr;
    QAction* Empty = nullptr;
    // The owning window draws the grid's cells and reads its columns.
    TDBGrid* DBGrid1 = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ReleaseClone();

    std::string instance_;
    std::string table_;
    std::string torgSystem_;
    std::vector<std::string> indexList_;
    // The own-list answers of one filter pass, by session letter and share: a list holds few
    // instruments over many rows. Emptied whenever the filter is evaluated anew.
    std::map<std::pair<TTorgChar, std::string>, bool> ownShares_;
    bool optionsAccepted_ = false;
    bool cloneHeld_ = false;
    int resizes_ = 0;

    TCoolBar* cbMain = nullptr;
    TmxDBNavigator* DBNavigator1 = nullptr;
    QToolButton* RecordsNumb = nullptr;
};
