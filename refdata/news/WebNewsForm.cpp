/*
 * Shows the stored news as a list above the text of the current item, with a line at the bottom
 * for the latest title. OpenDataSets is the centre: it works out the bounds when asked, copies the
 * accepted rows into items_, fills the grid from them and restores the current item. Grid row and
 * items_ index are the same number, and the navigation, the text and the record window rely on
 * that. The text is not set directly: PostText posts a message and HandleMessage fills the memo
 * when it arrives. Settings are read while the window is made and written when it closes.
 */
#include "refdata/news/WebNewsForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFontDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStyle>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <exception>
#include <filesystem>
#include <fstream>

#include "foundation/ConfigPaths.h"
#include "foundation/DebugLog.h"
#include "foundation/MessageDialogs.h"
#include "foundation/mxDataset.h"
#include "market/sharemsgs/ShareMsgsDay.h"
#include "platform/AppMessages.h"
#include "refdata/news/WebNewsProps.h"
#include "session/store/d_table1.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/CoolBar.h"
#include "ui/controls/CoolBarBands.h"
#include "ui/controls/ExceptionLog.h"
#include "ui/controls/FormCaption.h"
#include "ui/controls/TradeTables.h"
#include "ui/controls/VclColors.h"
#include "ui/controls/mxVCL.h"
#include "ui/grid/DataSetRowCopy.h"
#include "ui/layout/SettingTransfer.h"
#include "ui/properties/DSListView.h"

namespace {

constexpr const char* kIni = "WebNews.ini";
constexpr const char* kDesignCaption = "Новости";
constexpr const char* kInstance = "WEBNEWS";
// Serves three purposes: the least height of the grid's pane, the floor for a height read from the
// settings, and the room ShowGrid leaves for the text below.
constexpr int kGridMinHeight = 40;

std::string FormsFolder() {
    const std::string dir = ProgramDir() + "CONFIG/FORMS/";
    // The error code overload keeps a failed creation from throwing; the path is returned all the
    // same.
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    return dir;
}

// The open windows; the user-interface thread alone touches the list.
std::vector<TWebNewsForm*>& Forms() {
    // Made at the first call, so no other static object's construction order matters.
    static std::vector<TWebNewsForm*> forms;
    return forms;
}

QAction* MakeAction(QWidget* window, const char* name, const char* text,
                    std::initializer_list<QKeySequence> keys = {}) {
    auto* a = new QAction(QString::fromUtf8(text), window);
    a->setObjectName(QString::fromUtf8(name));
    a->setShortcuts(QList<QKeySequence>(keys));
    // The shortcut works only while the focus is in this window or its children, so several
    // windows can use the same keys. It also needs the action to be added to the window, which is
    // done below.
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    window->addAction(a);
    return a;
}

}  // namespace

// ---- settings ----

TWebNewsUserData::TWebNewsUserData() : T_FormUserData(FormsFolder(), kIni, "UserData") {}

void TWebNewsUserData::Load() { Transfer(false); }

void TWebNewsUserData::Save() { Transfer(true); }

// One routine serves both directions, so that reading and writing cannot drift apart in their
// keys. The prefix separates the two selections in one section: "Def" gives DefDateType, an empty
// prefix gives DateType.
void TWebNewsUserData::Transfer(bool write) {
    Open();
    const auto filter = [&](const std::string& prefix, TWebNewsFilter& f) {
        if (write) {
            WriteInteger(prefix + "DateType", f.DateType);
            WriteInteger(prefix + "DatePeriod", f.DatePeriod);
            WriteFloatPair(prefix + "DateRange", f.DateRange.begin, f.DateRange.end);
        } else {
            ReadInt01Var(prefix + "DateType", f.DateType);
            ReadInt08Var(prefix + "DatePeriod", f.DatePeriod);
            ReadFloatPairVar(prefix + "DateRange", f.DateRange.begin, f.DateRange.end);
        }
        TransferSetting(*this, write, prefix + "Istoch", f.Istoch);
        TransferSetting(*this, write, prefix + "UseLikeName", f.UseLikeName);
        TransferSetting(*this, write, prefix + "LikeName", f.LikeName);
    };
    TransferSetting(*this, write, "UpPanelVis", UpPanelVis);
    filter("Def", Def);
    // The current selection starts from the defaults: a key it lacks keeps the default's value.
    if (!write) Cur = Def;
    filter("", Cur);
    // These keys are not reset before reading, so what the constructor put into the fields
    // beforehand serves as their default.
    TransferSetting(*this, write, "GridHeight", GridHeight);
    TransferSetting(*this, write, "GridHideHeight", GridHideHeight);
    TransferSetting(*this, write, "ShowNewsGrid", ShowNewsGrid);
    TransferSetting(*this, write, "WordWrap", WordWrap);
    TransferSetting(*this, write, "MemoFont", MemoFont);
    Close();
}

// ---- making ----

TWebNewsForm::TWebNewsForm() {
    setObjectName(QStringLiteral("WebNewsForm"));
    setWindowTitle(QString::fromUtf8(kDesignCaption));
    // Closing frees the window, so it has to be made with new and no pointer to it may be used
    // after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    // The handle comes first because RegisterAndRead does nothing without one and PostText posts
    // to it. The actions come before the controls because the tool bars and context menus are
    // filled with them.
    CreateHandle();
    BuildActions();
    BuildControls();
    savedCaption_ = kDesignCaption;
    std::string directory, fileName;
    // Names the file that WithRows falls back on when the store has no live table.
    if (SavedTradeTableFile("web_tab_news", directory, fileName)) {
        table_.SetDirectory(directory);
        table_.SetName(std::filesystem::path(fileName).stem().string());
    }
    table_.SetReadOnly(true);
    // The filter reads Bounds at the moment a row is tested, so a new selection needs only
    // BuildFilter, not a new filter. WithRows hands the same function to its clone of the live
    // table.
    table_.SetOnFilterRecord([this](TClientDataSet& ds) {
        return Bounds.Accepts(ds.FieldByName("vdat").AsDateTime(), ds.FieldByName("istoch").AsString(),
                              ds.FieldByName("name").AsString());
    });
    // The history, read and cut to its limits, and the bands as the file left them, written back
    // at once.
    {
        T_FormUserData history(FormsFolder(), kIni, "HISTORY");
        history.Open();
        History = NewsHistoryFromText(history.ReadString("strings", ""));
        history.Close();
    }
    LoadCoolBarBands(cbNews, IniPath());
    // Must stay after both reads: earlier it would overwrite the file with an empty history and
    // the bands' initial layout.
    SaveHistoryAndBands();
    // Defaults for a settings file that lacks these keys, hence set before RegisterAndRead loads
    // it. A font height of 16 gives a grid of 160 pixels.
    Settings.GridHeight = std::max(kGridMinHeight, fontMetrics().height() * 10);
    Settings.WordWrap = true;
    const QFont font = meNews->font();
    Settings.MemoFont = {font.family().toStdString(), 1, font.pointSize(), clWindowText, 0};
    ClearFormColors(FormColors);
    FormColors[0] = clWhite;
    FormColors[1] = clWhite;
    coolBarHeight_ = CoolBarHeight(cbNews);
    RegisterAndRead();
    ApplySettings();
    // From here on WebNewsRefreshAll can reach the window, so it is listed only when its controls
    // and settings are ready.
    Forms().push_back(this);
    OpenDataSets(true, true);
}

TWebNewsForm::~TWebNewsForm() {
    // Taken off the list first, so that a refresh cannot reach a window that is being destroyed.
    std::erase(Forms(), this);
    DestroyHandle();
    History.clear();
    table_.CloseSave();
}

void TWebNewsForm::BuildActions() {
    acExit = MakeAction(this, "acExit", "Закрыть форму", {QKeySequence(Qt::ALT | Qt::Key_F4)});
    acUpPanelVis = MakeAction(this, "acUpPanelVis", "Верхняя панель", {QKeySequence(Qt::CTRL | Qt::Key_U)});
    acUpPanelVis->setCheckable(true);
    // Checked before the handler is connected: toggled would otherwise run it while the cool bar
    // does not exist yet.
    acUpPanelVis->setChecked(true);
    acWordWrap = MakeAction(this, "acWordWrap", "Word wrap");
    acWordWrap->setCheckable(true);
    acWordWrap->setVisible(false);
    acMemoFont = MakeAction(this, "acMemoFont", "Шрифт", {QKeySequence(Qt::ALT | Qt::Key_F)});
    acDefColumns = MakeAction(this, "acDefColumns", "Установки полей по умолчанию");
    acRecInfo = MakeAction(this, "acRecInfo", "Информация о записи", {QKeySequence(Qt::Key_F3)});
    acShowNewsGrid = MakeAction(this, "acShowNewsGrid", "Список новостей");
    acSaveToFile = MakeAction(this, "acSaveToFile", "Записать");
    acSave2ToFile = MakeAction(this, "acSave2ToFile", "Записать вслед");
    acFirstNews = MakeAction(this, "acFirstNews", "Первая новость", {QKeySequence(Qt::ALT | Qt::Key_Home)});
    acLastNews = MakeAction(this, "acLastNews", "Последняя новость", {QKeySequence(Qt::ALT | Qt::Key_End)});
    acPriorNews = MakeAction(this, "acPriorNews", "Предыдущая новость",
                             {QKeySequence(Qt::ALT | Qt::Key_Up), QKeySequence(Qt::ALT | Qt::Key_Left)});
    acNextNews = MakeAction(this, "acNextNews", "Следующая новость",
                            {QKeySequence(Qt::ALT | Qt::Key_Down), QKeySequence(Qt::ALT | Qt::Key_Right)});
    acParams = MakeAction(this, "acParams", "Отбор...");
    acDefParams = MakeAction(this, "acDefParams", "Отбор по умолчанию");

    connect(acExit, &QAction::triggered, this, &QWidget::close);
    connect(acUpPanelVis, &QAction::toggled, this, [this](bool on) {
        cbNews->setVisible(on);
        Settings.UpPanelVis = on;
    });
    connect(acWordWrap, &QAction::toggled, this, [this](bool on) {
        meNews->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        Settings.WordWrap = on;
    });
    connect(acMemoFont, &QAction::triggered, this, [this] {
        bool ok = false;
        const QFont font = QFontDialog::getFont(&ok, meNews->font(), this);
        // Cancelling leaves both the memo and the settings as they were. Only the family and the
        // size are kept, so a bold or italic choice lasts no longer than the window.
        if (!ok) return;
        meNews->setFont(font);
        Settings.MemoFont.name = font.family().toStdString();
        Settings.MemoFont.size = font.pointSize();
    });
    connect(acDefColumns, &QAction::triggered, this, [this] { dbgrdNews->resizeColumnsToContents(); });
    connect(acRecInfo, &QAction::triggered, this, &TWebNewsForm::ShowCurrentRecordInfo);
    connect(acShowNewsGrid, &QAction::triggered, this, [this] { ShowGrid(!Settings.ShowNewsGrid); });
    connect(acSaveToFile, &QAction::triggered, this, [this] {
        // Exceptions are caught inside the handler because Qt does not support letting them pass
        // through a signal. The free numbered name is only a proposal, and a cancelled dialog
        // returns an empty name.
        try {
            const std::string folder = NewsFolder();
            const QString chosen =
                QFileDialog::getSaveFileName(this, QStringLiteral("Выберите (создайте) файл для экспорта"),
                                             QString::fromStdString(NextNewsFileName(folder)), QStringLiteral("*.txt"));
            if (!chosen.isEmpty()) SaveTextTo(chosen.toStdString());
        } catch (const std::exception& e) {
            LogException("WebNews.TWebNewsForm.acSaveToFileExecute", e, true);
        }
    });
    connect(acSave2ToFile, &QAction::triggered, this, &TWebNewsForm::Save2ToFile);
    // Moves to a row and stops at the ends of the list. With 5 items, previous from row 0 asks for
    // -1 and stays at 0, next from row 4 asks for 5 and stays at 4. With no current row (-1), next
    // gives row 0. The empty list is left out first because clamp needs its upper limit, here -1,
    // not to lie below the lower one.
    const auto step = [this](int to) {
        if (items_.empty()) return;
        SetCurrentIndex(std::clamp(to, 0, static_cast<int>(items_.size()) - 1));
    };
    connect(acFirstNews, &QAction::triggered, this, [step] { step(0); });
    connect(acLastNews, &QAction::triggered, this, [this, step] { step(static_cast<int>(items_.size()) - 1); });
    connect(acPriorNews, &QAction::triggered, this, [this, step] { step(CurrentIndex() - 1); });
    connect(acNextNews, &QAction::triggered, this, [this, step] { step(CurrentIndex() + 1); });
    connect(acParams, &QAction::triggered, this, [this] {
        TWebNewsPropsForm dialog(this);
        dialog.exec();
    });
    connect(acDefParams, &QAction::triggered, this, [this] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The bounds must be recomputed after this copy, since the filter looks at Bounds and not
        // at the settings. The copy also becomes the selection that is saved at closing.
        Settings.Cur = Settings.Def;
        OpenDataSets(true, false);
        QApplication::restoreOverrideCursor();
    });
}

void TWebNewsForm::BuildControls() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    cbNews = new TCoolBar(this);
    cbNews->setObjectName(QStringLiteral("cbNews"));
    cbNews->setAutoFillBackground(true);
    QPalette white = cbNews->palette();
    white.setColor(QPalette::Window, Qt::white);
    cbNews->setPalette(white);
    const std::pair<QAction*, QStyle::StandardPixmap> pictures[] = {
        {acExit, QStyle::SP_DialogCloseButton},      {acParams, QStyle::SP_FileDialogDetailedView},
        {acDefParams, QStyle::SP_DialogResetButton}, {acFirstNews, QStyle::SP_MediaSkipBackward},
        {acPriorNews, QStyle::SP_ArrowUp},           {acNextNews, QStyle::SP_ArrowDown},
        {acLastNews, QStyle::SP_MediaSkipForward}};
    for (const auto& [action, picture] : pictures) action->setIcon(style()->standardIcon(picture));
    // Pictures on the buttons, their names in the hints, so that the bands fit the window.
    const auto bar = [this](const char* name, std::initializer_list<QAction*> actions) {
        auto* tools = new QToolBar(cbNews);
        tools->setObjectName(QString::fromUtf8(name));
        tools->setToolButtonStyle(Qt::ToolButtonIconOnly);
        for (QAction* a : actions) tools->addAction(a);
        return tools;
    };
    ToolBar1 = bar("ToolBar1", {acExit, acParams, acDefParams});
    DBNavigator1 = bar("DBNavigator1", {acFirstNews, acPriorNews, acNextNews, acLastNews});
    lbCount = new QLabel(QStringLiteral("кол-во записей : 0"), cbNews);
    lbCount->setObjectName(QStringLiteral("lbCount"));
    cbNews->AddBand(ToolBar1, true);
    cbNews->AddBand(DBNavigator1);
    cbNews->AddBand(lbCount);
    column->addWidget(cbNews);

    HSplitter = new QSplitter(Qt::Vertical, this);
    HSplitter->setObjectName(QStringLiteral("HSplitter"));
    pnGrid = new QFrame(HSplitter);
    pnGrid->setObjectName(QStringLiteral("pnGrid"));
    pnGrid->setMinimumHeight(kGridMinHeight);
    auto* gridColumn = new QVBoxLayout(pnGrid);
    gridColumn->setContentsMargins(0, 0, 0, 0);
    dbgrdNews = new QTableWidget(0, 4, pnGrid);
    dbgrdNews->setObjectName(QStringLiteral("dbgrdNews"));
    dbgrdNews->setHorizontalHeaderLabels(
        {QStringLiteral("Время"), QStringLiteral("Аннотация"), QStringLiteral("Источн."), QStringLiteral("Номер")});
    dbgrdNews->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbgrdNews->setSelectionBehavior(QAbstractItemView::SelectRows);
    dbgrdNews->setSelectionMode(QAbstractItemView::SingleSelection);
    dbgrdNews->verticalHeader()->hide();
    // The annotation takes the width the other columns leave.
    dbgrdNews->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    dbgrdNews->installEventFilter(this);
    dbgrdNews->viewport()->installEventFilter(this);
    // Refilling the grid changes the current cell several times. While reopening_ is set these
    // changes are ignored, and OpenDataSets decides at its end whether the text has to be shown
    // anew.
    connect(dbgrdNews, &QTableWidget::currentCellChanged, this, [this] {
        if (!reopening_) PostText();
    });
    // A click on the cell that is already current changes nothing and raises no
    // currentCellChanged, so the click itself also asks for the text.
    connect(dbgrdNews, &QTableWidget::cellClicked, this, [this] { PostText(); });
    gridColumn->addWidget(dbgrdNews);
    meNews = new QPlainTextEdit(HSplitter);
    meNews->setObjectName(QStringLiteral("meNews"));
    meNews->setReadOnly(true);
    meNews->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    meNews->installEventFilter(this);
    meNews->viewport()->installEventFilter(this);
    HSplitter->addWidget(pnGrid);
    HSplitter->addWidget(meNews);
    HSplitter->setStretchFactor(1, 1);
    // A drag is remembered in the height that belongs to the present state, so the shown and the
    // reduced list each keep their own size.
    connect(HSplitter, &QSplitter::splitterMoved, this,
            [this] { (Settings.ShowNewsGrid ? Settings.GridHeight : Settings.GridHideHeight) = pnGrid->height(); });
    column->addWidget(HSplitter, 1);
    stLastNews = new QLabel(QStringLiteral(" "), this);
    stLastNews->setObjectName(QStringLiteral("stLastNews"));
    stLastNews->setAutoFillBackground(true);
    stLastNews->installEventFilter(this);
    column->addWidget(stLastNews);

    addAction(acShowNewsGrid);
    setContextMenuPolicy(Qt::NoContextMenu);
    // The list and the text offer the same menu made of the window's actions, which replaces the
    // memo's standard edit menu.
    for (QWidget* w : {static_cast<QWidget*>(dbgrdNews), static_cast<QWidget*>(meNews)}) {
        w->setContextMenuPolicy(Qt::ActionsContextMenu);
        for (QAction* a : {acParams, acDefParams, acSaveToFile, acSave2ToFile, acDefColumns, acMemoFont, acWordWrap})
            w->addAction(a);
    }
    // The size follows the font but has a floor: a digit 8 pixels wide gives 640 pixels, one 6
    // pixels wide gives 480 and is raised to 560.
    const int em = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    resize(std::max(560, em * 80), std::max(380, fontMetrics().height() * 28));
}

void TWebNewsForm::RegisterAndRead() {
    // At the program's end or without a handle the settings and colours simply stay as they are.
    // The constructor and showEvent both come through here.
    if (IsProgTerminated() || !Handle()) return;
    RegActiveFormColors(this, kInstance, FormColors);
    Settings.Load();
    ApplyCaptionAndColors();
}

void TWebNewsForm::ApplyCaptionAndColors() {
    MakeFormCaption(this, false, savedCaption_, kDesignCaption);
    // Runs at creation and again whenever form settings are applied. Without a saved layout the
    // colours return to white instead of keeping the previous ones. Colour 0 is the background of
    // the bottom line, colour 1 that of the text.
    if (HasFormLayout(this, kInstance)) {
        GetFormColors(this, FormColors);
    } else {
        ClearFormColors(FormColors);
        FormColors[0] = clWhite;
        FormColors[1] = clWhite;
    }
    QPalette last = stLastNews->palette();
    last.setColor(QPalette::Window, ResolveColor(FormColors[0], last));
    stLastNews->setPalette(last);
    QPalette text = meNews->palette();
    text.setColor(QPalette::Base, ResolveColor(FormColors[1], text));
    meNews->setPalette(text);
}

void TWebNewsForm::ApplySettings() {
    acUpPanelVis->setChecked(Settings.UpPanelVis);
    // Set explicitly although the action's handler does the same: toggled is raised only on a real
    // change, and this action already starts checked. The word wrap below needs it too, since its
    // action starts unchecked while a new memo wraps.
    cbNews->setVisible(Settings.UpPanelVis);
    Settings.GridHeight = std::max(Settings.GridHeight, kGridMinHeight);
    acWordWrap->setChecked(Settings.WordWrap);
    meNews->setLineWrapMode(Settings.WordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    QFont font = meNews->font();
    // An empty family or a size that is not positive keeps the memo's own font. Qt reports a point
    // size of -1 for a font measured in pixels, and such a saved size is passed over here.
    if (!Settings.MemoFont.name.empty()) font.setFamily(QString::fromStdString(Settings.MemoFont.name));
    if (Settings.MemoFont.size > 0) font.setPointSize(Settings.MemoFont.size);
    meNews->setFont(font);
    ShowGrid(Settings.ShowNewsGrid);
}

// Hiding the list does not make its pane invisible; it only switches the pane to its second
// remembered height and gives the focus to the text.
void TWebNewsForm::ShowGrid(bool shown) {
    Settings.ShowNewsGrid = shown;
    const int height = shown ? Settings.GridHeight : Settings.GridHideHeight;
    // The text's share cannot fall below the minimum: a height of 160 in a splitter of 400 gives
    // 160 and 240, in a splitter of 100 the total becomes 200 and gives 160 and 40. QSplitter then
    // scales the shares to the room it has.
    const int total = std::max(HSplitter->height(), height + kGridMinHeight);
    HSplitter->setSizes({height, total - height});
    (shown ? static_cast<QWidget*>(dbgrdNews) : static_cast<QWidget*>(meNews))->setFocus();
}

// ---- the table ----

void TWebNewsForm::BuildFilter() { Bounds = BuildWebNewsBounds(Settings.Cur); }

// Calls use at most once, with the filter switched on, and not at all when there is neither a live
// table nor a file that opens. Callers therefore prepare their empty result beforehand. The data
// set is valid only during the call, so whatever is needed later has to be copied out of it.
void TWebNewsForm::WithRows(const std::function<void(TClientDataSet&)>& use) {
    // The store's live table when it has it, else the table its last save left in the file.
    const std::shared_ptr<Td_table_description> stored = FindTradeTable("web_tab_news", true);
    if (stored && stored->has_dataset()) {
        // The store's thread writes the news rows under the table's lock.
        const T_CS_Guard hold(stored->tableLock);
        // Declared after the guard and so destroyed before the lock is released. The filter, the
        // order and the position are set on this clone rather than on the store's own data set.
        TClientDataSet clone;
        clone.CloneCursor(*stored->get_dataset(), true);
        clone.SetOnFilterRecord(table_.OnFilterRecord());
        clone.SetFiltered(true);
        use(clone);
        return;
    }
    // Closed and opened again at each call, so that the read does not continue on a table left
    // open by the one before.
    table_.CloseSave();
    if (!table_.Open()) return;
    table_.SetFiltered(true);
    use(table_);
}

void TWebNewsForm::ShowCurrentRecordInfo() {
    const int current = CurrentIndex();
    if (current < 0) return;
    // The items hold only the columns the window shows, so the whole record is looked up again by
    // its number. It may have gone since the list was read, and then nothing is shown.
    const std::int32_t news = items_[current].news;
    bool found = false;
    WithRows([&](TClientDataSet& rows) {
        if (!rows.Locate("news", Variant(static_cast<int>(news)))) return;
        CopyClientDataSet(&recordInfo_, &rows, true, true);
        found = true;
    });
    // Shown from the copy after WithRows has returned, so the table's lock is not held while the
    // user looks at the record.
    if (found) ShowRecordInfo(&recordInfo_, this);
}

void TWebNewsForm::ReadItems() {
    // Cleared here and not in the callback, which may not run: without any table the list has to
    // come out empty.
    items_.clear();
    WithRows([this](TClientDataSet& rows) { ReadItemsFrom(rows); });
}

void TWebNewsForm::ReadItemsFrom(TClientDataSet& source) {
    TClientDataSet* const rows = &source;
    TIndexDef byTime;
    byTime.name = "web_tab_news_vdat";
    // Oldest first, and by number within the same time. The bottom line, the last-item command and
    // the default choice in OpenDataSets all take the final element as the latest news, so this
    // order must stay.
    byTime.fields = "vdat;news";
    rows->SetCursorIndex(byTime);
    const TField& vdat = rows->FieldByName("vdat");
    const TField& name = rows->FieldByName("name");
    const TField& istoch = rows->FieldByName("istoch");
    const TField& news = rows->FieldByName("news");
    // This field may be absent, hence the search that can return null. Without it, or when it is
    // no memo field, the item keeps an empty text.
    const TField* telo = rows->FindField("telo");
    for (rows->First(); !rows->Eof(); rows->Next())
        items_.push_back({vdat.AsDateTime(), name.AsString(), istoch.AsString(),
                          telo && telo->DataType() == ftMemo ? telo->AsString() : std::string(), news.AsInteger()});
}

void TWebNewsForm::FillGrid() {
    // Rows are written in the order of items_ and must not be sorted in the grid, because
    // CurrentIndex uses the row as the index. The table owns the cells given to it and deletes
    // those they replace.
    dbgrdNews->setRowCount(static_cast<int>(items_.size()));
    for (int row = 0; row < static_cast<int>(items_.size()); ++row) {
        const TWebNewsItem& item = items_[row];
        auto* time = new QTableWidgetItem(QString::fromStdString(FormatDateTime("dd.mm.yyyy hh:nn:ss", item.vdat)));
        time->setBackground(QColor(255, 255, 0));
        time->setForeground(QColor(255, 0, 0));
        auto* source = new QTableWidgetItem(QString::fromStdString(WebNewsSourceName(item.istoch)));
        source->setTextAlignment(Qt::AlignCenter);
        source->setBackground(QColor(0, 255, 255));
        auto* number = new QTableWidgetItem(QString::number(item.news));
        number->setForeground(QColor(0, 0, 255));
        dbgrdNews->setItem(row, 0, time);
        dbgrdNews->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(item.name)));
        dbgrdNews->setItem(row, 2, source);
        dbgrdNews->setItem(row, 3, number);
    }
    dbgrdNews->resizeColumnToContents(0);
}

// With recompute the bounds are worked out from the current selection; without it the previous
// ones stay in force. With force the text is posted even when the current item is the same as
// before.
void TWebNewsForm::OpenDataSets(bool recompute, bool force) {
    if (IsProgTerminated() && Forms().empty()) return;
    reopening_ = true;
    dbgrdNews->setUpdatesEnabled(false);
    try {
        const int current = CurrentIndex();
        // The number is remembered rather than the row, since rows shift when items come or drop
        // out. It has to be taken before ReadItems clears the list.
        const std::int32_t remembered = current >= 0 ? items_[current].news : -1;
        if (recompute) BuildFilter();
        ReadItems();
        FillGrid();
        stLastNews->setText(QString::fromStdString(" " + (items_.empty() ? std::string() : items_.back().name)));
        RecordCount = static_cast<int>(items_.size());
        lbCount->setText(QStringLiteral("кол-во записей : %1").arg(RecordCount));
        int found = -1;
        for (int i = 0; remembered > 0 && i < static_cast<int>(items_.size()); ++i)
            if (items_[i].news == remembered) found = i;
        // If number 105 was current in row 3 and the new list is 103, 105, row 1 becomes current.
        // When the item is gone the latest one is chosen, and an empty list gives -1, which is no
        // current cell.
        dbgrdNews->setCurrentCell(found >= 0 ? found : RecordCount - 1, 0);
        // When the same item stays current its text is left alone, so a refresh does not throw the
        // reader back to the beginning.
        if (force || found < 0) PostText();
    } catch (const std::exception& e) {
        LogException("WebNews.TWebNewsForm.OpenDataSets", e, true);
    }
    // Placed after the handler so that a failed read also leaves the grid painting and reacting to
    // selection again.
    dbgrdNews->setUpdatesEnabled(true);
    reopening_ = false;
}

int TWebNewsForm::CurrentIndex() const {
    const int row = dbgrdNews->currentRow();
    // Also covers a grid row that has no item behind it; callers treat -1 as no current item.
    return row >= 0 && row < static_cast<int>(items_.size()) ? row : -1;
}

void TWebNewsForm::SetCurrentIndex(int index) {
    // Keeps the user's column while moving between rows, and takes the first when there is none.
    dbgrdNews->setCurrentCell(index, dbgrdNews->currentColumn() < 0 ? 0 : dbgrdNews->currentColumn());
}

// The message carries no item: the handler looks up the row that is current when it arrives.
void TWebNewsForm::PostText() { PostMessageUnique(Handle(), WM_APP_NEWS_TEXT, 0, 0, 1024); }

// ---- texts ----

std::string TWebNewsForm::NewsFolder() { return ProgramDir() + "News/"; }

bool TWebNewsForm::SaveTextTo(const std::string& fileName) {
    // Binary mode writes the line ends as the memo gives them. What is saved is the text on
    // display, encoded as UTF-8, and an existing file is replaced.
    std::ofstream out(std::filesystem::path(fileName), std::ios::binary | std::ios::trunc);
    const std::string text = meNews->toPlainText().toStdString();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closed before the test because buffered bytes may fail only when they are flushed. Failure
    // is reported by an exception, which both callers catch and log; the result is otherwise true.
    out.close();
    if (!out) throw std::runtime_error("не удалось записать файл " + fileName);
    return true;
}

void TWebNewsForm::Save2ToFile() {
    try {
        const std::string folder = NewsFolder();
        std::filesystem::create_directories(folder);
        const std::string fileName = NextNewsFileName(folder);
        std::error_code error;
        // NextNewsFileName returns an existing file only when all 999 names are taken, so normally
        // the text is saved without a question.
        if (std::filesystem::exists(fileName, error) &&
            MessageDlgQuiet("Файл " + fileName + " уже существует. Заменить?", "Записать вслед",
                            TMsgDlgType::mtConfirmation, mbYes | mbNo, 1) != mrYes)
            return;
        SaveTextTo(fileName);
    } catch (const std::exception& e) {
        LogException("WebNews.TWebNewsForm.acAddToFileExecute", e, true);
    }
}

void TWebNewsForm::SaveHistory() {
    T_FormUserData history(FormsFolder(), kIni, "HISTORY");
    history.Open();
    history.WriteString("strings", NewsHistoryToText(History));
    history.Close();
}

void TWebNewsForm::SaveHistoryAndBands() {
    SaveHistory();
    SaveCoolBarBands(cbNews, IniPath(), true);
}

std::string TWebNewsForm::IniPath() { return FormsFolder() + kIni; }

// ---- messages and events ----

LResult TWebNewsForm::HandleMessage(MessageId msg, WParam wParam, LParam) {
    if (msg == WM_APP_NEWS_TEXT) {
        const int current = CurrentIndex();
        // Without a current item the memo is emptied, so no text of a vanished item stays on the
        // screen.
        meNews->setPlainText(current >= 0 ? QString::fromStdString(items_[current].telo) : QString());
    } else if (msg == WM_APP_APPLY_FORM_SETTINGS) {
        ApplyCaptionAndColors();
    } else if (msg == WM_APP_COOLBAR_LAYOUT) {
        SetCoolBarHeight(cbNews, coolBarHeight_, CoolBarHeight(cbNews));
    } else if (msg == WM_SYSCOMMAND && wParam == SC_SAVEFORM) {
        // Saves only the history and the bands; the other settings are written in closeEvent.
        SaveHistoryAndBands();
    }
    return 0;
}

void TWebNewsForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The first two showings only count; from the third on the settings and colours are read
    // again.
    if (++showCount_ >= 3) RegisterAndRead();
}

void TWebNewsForm::closeEvent(QCloseEvent* event) {
    try {
        // The pane's height goes to the field of the present state, and before Save, or it would
        // miss the file. A failure is logged and the window closes all the same.
        if (Settings.ShowNewsGrid)
            Settings.GridHeight = pnGrid->height();
        else
            Settings.GridHideHeight = pnGrid->height();
        setWindowTitle(QString::fromStdString(savedCaption_));
        UnregActiveForm(this);
        Settings.Save();
    } catch (const std::exception& e) {
        LogException("WebNews.TWebNewsForm.FormClose", e, true);
    }
    event->accept();
}

bool TWebNewsForm::eventFilter(QObject* watched, QEvent* event) {
    // Events of the grid arrive while the rest of the window is still being made.
    if (!meNews || !stLastNews) return QWidget::eventFilter(watched, event);
    // The bottom line shows the latest title, so a click on it goes to that item.
    if (watched == stLastNews && event->type() == QEvent::MouseButtonPress) {
        acLastNews->trigger();
        return true;
    }
    // Keys reach the list and the memo themselves, while mouse events reach their viewports, which
    // is why the filter is installed on both. Returning true keeps the widget from handling the
    // event as well.
    const bool gridOrMemo = watched == dbgrdNews || watched == meNews;
    if (gridOrMemo && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            acShowNewsGrid->trigger();
            return true;
        }
    }
    if ((watched == dbgrdNews->viewport() || watched == meNews->viewport()) &&
        event->type() == QEvent::MouseButtonDblClick) {
        acParams->trigger();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- the windows ----

void ShowWebNews() {
    ProcessMessagesLogged();
    if (!TablesInitialized()) {
        MessageDlgQuiet("Не проинициализированы таблицы.", "", TMsgDlgType::mtWarning, mbOK, 0);
        return;
    }
    // An open window is brought back instead of making a second one. A new one needs no owner
    // here, since it frees itself on closing.
    if (auto* open = FindOpenForm<TWebNewsForm>()) {
        ShowFormNormal(open);
        return;
    }
    auto* form = new TWebNewsForm;
    form->show();
}

void WebNewsRefreshAll() {
    // Walks over a copy, so a change of the list during a refresh does not upset the loop. Hidden
    // windows are skipped; visible ones keep their bounds, and their text too if the current item
    // remains.
    for (TWebNewsForm* form : std::vector<TWebNewsForm*>(Forms()))
        if (form->isVisible()) form->OpenDataSets(false, false);
}

// Returns a copy of the list; the pointers in it are good only as long as their windows stay open.
std::vector<TWebNewsForm*> WebNewsForms() { return Forms(); }
