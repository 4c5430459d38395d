#pragma once
// TWebNewsForm, "Новости": the news the trading system distributes in web_tab_news, a list of
// items (time, annotation, source, number) above the full text of the current one. The list is
// the selection of TWebNewsFilter over the local store's saved news table, which the window opens
// as a table of its own on the store's file; the selection dialog TWebNewsPropsForm edits it and
// its defaults. The text of an item is saved into numbered UTF-8 files in "News/" next to the
// program. Settings in "WebNews.ini" of the forms folder. User-interface thread only.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/mxCDSTable.h"
#include "platform/MessageLoop.h"
#include "refdata/news/WebNewsFilter.h"
#include "ui/layout/FormUserData.h"
#include "ui/layout/mxBDEFormCtrl.h"

class QAction;
class QLabel;
class QPlainTextEdit;
class QSplitter;
class QTableWidget;
class QToolBar;
class TCoolBar;

// The window's settings in [UserData] of "WebNews.ini".
class TWebNewsUserData : public T_FormUserData {
public:
    TWebNewsUserData();
    void Load();
    void Save();

    bool UpPanelVis = true;
    TWebNewsFilter Def;
    TWebNewsFilter Cur;
    std::int32_t GridHeight = 0;
    std::int32_t GridHideHeight = 100;
    bool ShowNewsGrid = true;
    bool WordWrap = true;
    TFontProps MemoFont;

private:
    // Reads or writes the settings: one list of keys for both ways.
    void Transfer(bool write);
};

// One item of the list.
struct TWebNewsItem {
    TDateTime vdat = 0;
    std::string name, istoch, telo;
    std::int32_t news = 0;
};

class TWebNewsForm final : public QWidget, public MessageTarget {
    Q_OBJECT
public:
    TWebNewsForm();
    ~TWebNewsForm() override;

    // Reads the table again: with recompute the selection is worked out anew, with force the
    // text of the current item is shown whether or not it changed.
    void OpenDataSets(bool recompute, bool force);
    // The selection's bounds from the current settings, as the table's filter takes them.
    void BuildFilter();
    // The items the selection shows, oldest first, and the current one (-1 for none).
    const std::vector<TWebNewsItem>& Items() const { return items_; }
    int CurrentIndex() const;
    void SetCurrentIndex(int index);

    // The news table's file, for the selection dialog's date lists.
    const std::string& TableDirectory() const { return table_.Directory(); }
    const std::string& TableName() const { return table_.Name(); }

    // The history of annotation texts, kept in HISTORY "strings".
    std::vector<std::string> History;
    void SaveHistory();
    // The history and the cool bar's bands into the settings file (also system command 65001).
    void SaveHistoryAndBands();
    // The settings file's full path.
    static std::string IniPath();

    // The memo's text written to the file (UTF-8), replacing it; false, logged, on failure.
    bool SaveTextTo(const std::string& fileName);
    // acSave2ToFile: the text into the next numbered file; a file to be replaced is asked for.
    void Save2ToFile();
    // The folder the texts are saved into, with its separator.
    static std::string NewsFolder();

    TWebNewsUserData Settings;
    TWebNewsBounds Bounds;
    // The record count of the last opening.
    int RecordCount = 0;
    TFormColors FormColors{};

    TCoolBar* cbNews = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QToolBar* DBNavigator1 = nullptr;
    QLabel* lbCount = nullptr;
    QWidget* pnGrid = nullptr;
    QTableWidget* dbgrdNews = nullptr;
    QSplitter* HSplitter = nullptr;
    QPlainTextEdit* meNews = nullptr;
    QLabel* stLastNews = nullptr;
    QAction *acExit = nullptr, *acUpPanelVis = nullptr, *acWordWrap = nullptr, *acMemoFont = nullptr,
            *acDefColumns = nullptr, *acRecInfo = nullptr, *acShowNewsGrid = nullptr, *acSaveToFile = nullptr,
            *acSave2ToFile = nullptr, *acFirstNews = nullptr, *acLastNews = nullptr, *acPriorNews = nullptr,
            *acNextNews = nullptr, *acParams = nullptr, *acDefParams = nullptr;

protected:
    LResult HandleMessage(MessageId msg, WParam wParam, LParam lParam) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildActions();
    void BuildControls();
    void ApplySettings();
    void RegisterAndRead();
    void ApplyCaptionAndColors();
    void ShowGrid(bool shown);
    void PostText();
    void FillGrid();
    void ReadItems();
    void ReadItemsFrom(TClientDataSet& rows);
    // The news rows under the selection's filter: the store's live table (under its lock) or the
    // saved file's.
    void WithRows(const std::function<void(TClientDataSet&)>& use);
    // acRecInfo: the current item's record in the inspector, from a copy the window keeps.
    void ShowCurrentRecordInfo();

    TCDSTable table_;
    TClientDataSet recordInfo_;  // the inspected record's copy; outlives the clone it came from
    std::vector<TWebNewsItem> items_;
    std::string savedCaption_;
    bool reopening_ = false;
    int showCount_ = 0;
    int coolBarHeight_ = 0;
};

// The first open news window brought up, or a new one; "Не проинициализированы таблицы." and no
// window while the tables are not initialised.
void ShowWebNews();
// Every news window on the screen reads its table again, keeping its selection.
void WebNewsRefreshAll();
// The open news windows.
std::vector<TWebNewsForm*> WebNewsForms();
