#pragma once
// What the own-orders, deals, positions and clients lists share: a window over one or more list
// frames (Tframe_List_1), the per-window settings every list keeps (CompactView, HpanDetailed,
// Session, Share, ShareMode, Order), the tables-state, buffer-drained and form-settings
// messages, the refresh that waits for the client's after-connect initialisation, the record
// inspector, the default columns, the per-instrument actions of the current row, and showing and
// closing with the layout store. Each window keeps its own last tables-state value, so that a
// second window of a class rebinds as the first does. User-interface thread only.

#include <QWidget>

#include <initializer_list>
#include <memory>
#include <span>
#include <utility>
#include <string>
#include <vector>

#include "platform/Currency.h"
#include "platform/MessageLoop.h"
#include "ui/controls/TFrame.h"
#include "ui/layout/FormUserData.h"
#include "ui/layout/mxBDEFormCtrl.h"
#include "ui/properties/ListFrame1.h"

class QAction;
class QBoxLayout;
class QMenu;
class TDBGridColumns;

// The settings file of a list: "CONFIG/FORMS/<file>" beside the program, section "UserData".
// The holder of one list frame in a list window: the layout store's walk stops at it, so that each
// holder's grid is kept under a key of its own.
class TListFrameHolder : public TFrame {
    Q_OBJECT

public:
    using TFrame::TFrame;
};

class TListUserData : public T_FormUserData {
public:
    explicit TListUserData(const std::string& fileName);
};

class TTradeListWindow : public QWidget, public MessageTarget, public TListFrameOwner {
    Q_OBJECT

public:
    ~TTradeListWindow() override;

    std::string ListClassName() const override { return listClass_; }
    TListSelection& ListSelection() override { return selection_; }
    QWidget* ListWindow() override { return this; }

    const std::string& InstanceName() const { return instance_; }
    // The frames in their order; the first is the one the settings follow.
    const std::vector<Tframe_List_1*>& ListFrames() const { return frames_; }
    // PostCreateForm has bound the window's data.
    bool Created() const { return created_; }
    // The sort orders of the list (an index name, " [", its code and "]"), filled by the launcher.
    std::vector<std::string> SortOrders;
    bool CompactView = true;
    std::int32_t HpanDetailed = 0;

    // acTableRefresh: once the client's after-connect initialisation has run and the window is
    // bound, RefreshLists.
    void acTableRefreshExecute();
    // The settings read and written as on showing and closing (also for the options dialogs).
    void ReadSettings();
    void WriteSettings();

    QAction* acRecInfo = nullptr;
    QAction* acRecInfoRefresh = nullptr;
    QAction* acTableRefresh = nullptr;
    QAction* acDefColumns = nullptr;
    QAction* acCotirsChart = nullptr;
    QAction* acSdelsChart = nullptr;
    QAction* acCensChart = nullptr;
    QAction* acShareMsgs = nullptr;
    QAction* acSdelsTable = nullptr;
    QAction* acCensTable = nullptr;
    // "Шаблоны заявок", the order templates window, in the lists that offer it
    // (AddTemplatesAction); null in the others.
    QAction* acZavTList = nullptr;

protected:
    TTradeListWindow(const char* listClass, const char* caption, const char* iniFile);

    // A list frame named so, in a holder of its own added to the layout: the layout store keeps
    // the grid of each holder apart (every frame's grid has the same name).
    Tframe_List_1* AddFrame(QBoxLayout* into, const char* name, int stretch = 0);
    // The frame the user works in (the active page's); the first by default.
    virtual Tframe_List_1* ActiveFrame() const { return frames_.front(); }
    // Rebinds every frame to its source.
    virtual void CloneCursors() = 0;
    // HardRefresh of every frame.
    virtual void RefreshLists();
    // The messages of the list's own; 0 for the ones it does not handle.
    virtual LResult ListMessage(MessageId msg, WParam wParam, LParam lParam);
    // A tables-state value other than this window's last: kept; on 1 the frames are bound again
    // and refreshed.
    void WMTablesState(WParam state);
    // The client's message buffer ran dry: acTableRefresh.
    void WMBufferDrained();
    // The list's settings beyond the common ones, inside an open file.
    virtual void ReadMoreSettings(T_FormUserData&) {}
    virtual void WriteMoreSettings(T_FormUserData&) {}
    // Registers with the layout store on showing; RegActiveForm under the instance name.
    virtual void RegisterLayout();
    // After the settings were read on showing.
    virtual void AfterShowSettings() {}
    // Enables the actions for the current row (the pop-up opens, an action runs).
    virtual void UpdateActions();
    // Copies the grid columns as they are now, for acDefColumns.
    void BackupColumns();
    // Opened without a saved layout, the window is as wide as the frame's grid needs to show its
    // columns up to and including the field's (within the screen's free area), so that a list's
    // main columns show without widening it; a saved layout's size wins.
    void OpenWideThrough(Tframe_List_1* frame, const char* field);
    // The current row of the active frame names an instrument: a session other than "*" and a
    // share.
    bool CurrentShare(std::string& session, std::string& share) const;
    // Puts the frame's grid columns back as they were at BackupColumns.
    void RestoreColumns(Tframe_List_1* frame);
    // The caption the window sets (MakeFormCaption) from now on, set at once.
    void SetListCaption(const std::string& caption);
    // PostCreateForm: the instance name taken, CloneCursors, bound; what it raises is logged
    // under the place and raised again.
    void Bind(const std::string& instance, const char* place);
    // The first frame's dataset on the index of the chosen sort order (Order, an entry of
    // SortOrders, which the frame's own index list fills when the launcher gave none); a refused
    // index is logged and the order in force stays.
    void ApplySortOrder();
    // The per-instrument items, the record inspector and the default columns as pop-up items.
    void AddShareMenus(QMenu* menu, bool charts);
    QAction* MakeAction(const char* name, const char* text, const QKeySequence& key = {});
    // Makes acZavTList (Alt+F3): it opens the templates window where one is wired.
    void AddTemplatesAction();

    LResult HandleMessage(MessageId msg, WParam wParam, LParam lParam) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

    QMenu* pmList = nullptr;
    std::string initCaption_;
    std::string savedCaption_;

private:
    void SetCaption();
    // The common settings and the list's own, read or written under the same keys.
    void ExchangeSettings(bool write);
    // The width of OpenWideThrough, taken as the window shows, before the layout store restores.
    void FitOpeningWidth();
    void RecInfoExecute();
    void RecInfoRefreshExecute();
    void DefColumnsExecute();
    void ShareOpen(int which);

    std::string listClass_;
    std::string caption_;
    std::string iniFile_;
    std::string instance_ = "NORMAL";
    TListSelection selection_;
    std::vector<Tframe_List_1*> frames_;
    std::vector<std::unique_ptr<TDBGridColumns>> defColumns_;
    Tframe_List_1* openingFrame_ = nullptr;
    std::string openingField_;
    WindowHandle recInfo_ = 0;
    WParam lastTablesState_ = 0;
    bool created_ = false;
    bool shown_ = false;
    bool closed_ = false;
};

// Adds the grid's columns: field (computed ones begin with "Vis") and caption.
void SetListColumns(Tframe_List_1* frame, std::span<const std::pair<const char*, const char*>> columns);

// Widens the named columns to the grid font's width of that many digits and the cell margins: the
// money columns, whose text carries the amount in the instrument's currency in brackets too.
void SetColumnChars(Tframe_List_1* frame, std::initializer_list<const char*> fields, int chars);

// The field's text or amount of the current row; empty or 0 for a field the dataset lacks.
std::string ListFieldText(TClientDataSet& ds, const char* name);
Currency ListFieldCurrency(TClientDataSet& ds, const char* name);
// A number or client code as the lists show it: the short form of a prefixed code, any other
// code (the day's own short client codes, participants, plain numbers) as it stands.
std::string ListCodeText(const std::string& code);

// Draws a cell's computed text as the lists do (margins 3, 3 and 2, single line, centred
// vertically, the column's alignment) on the row's background, then the focus frame.
void DrawListCell(QObject* grid, const QRect& rect, int dataCol, class TColumn* column, std::uint8_t state,
                  const std::string& text, const QColor& background, const QColor& textColor);
