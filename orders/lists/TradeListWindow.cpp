/*
 * Provides the common base of the trade list windows: frames with grids, shared actions, settings,
 * captions and messages. A derived constructor adds frames and columns, Bind has the derived
 * CloneCursors attach the data, and the first show reads the settings. Later table messages lead
 * to a new clone or a refresh, and closing writes the settings back. The frame list is shared by
 * nearly all of this, with its first frame supplying the sort orders and the saved view state. The
 * free functions at the end set up columns and draw cells for the derived lists.
 */
#include "orders/lists/TradeListWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QHeaderView>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <type_traits>

#include "foundation/ConfigPaths.h"
#include "orders/OrderSlots.h"
#include "platform/AppMessages.h"
#include "ui/controls/BrClientCodes.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/ExceptionLog.h"
#include "ui/controls/FormCaption.h"
#include "ui/controls/ShareQueries.h"
#include "ui/grid/DBGrid.h"
#include "ui/grid/DBGridColumns.h"
#include "ui/grid/GridCellDrawing.h"
#include "ui/properties/DSListView.h"

namespace {

// The folder is created on demand. A failure goes into the error code, which is not examined, so
// the path is returned either way. ProgramDir() is joined without a separator and has to end in
// one.
std::string FormsFolder() {
    const std::string dir = ProgramDir() + "CONFIG/FORMS/";
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    return dir;
}

// Whether the per-instrument window of the action's place is there to open, and opening it.
bool HasOpener(int which) {
    const TOrderSlots& s = OrderSlots();
    // The numbers are places in the action list used by the constructor and UpdateActions, from 0
    // for acCotirsChart to 5 for acCensTable. Open below has to keep the same order.
    switch (which) {
        case 0: return static_cast<bool>(s.ShowShareCotirsChart);
        case 1: return static_cast<bool>(s.ShowShareSdelsChart);
        case 2: return static_cast<bool>(s.ShowShareCensChart);
        case 3: return static_cast<bool>(s.ShowShareMsgs);
        case 4: return static_cast<bool>(s.ShowTorgTablesSdels);
        default: return static_cast<bool>(s.ShowTorgTablesCens);
    }
}

void Open(int which, TTorgChar session, const std::string& share) {
    // Calling an empty std::function throws, so the slot is tested again here and not just when
    // the action is enabled.
    if (!HasOpener(which)) return;
    const TOrderSlots& s = OrderSlots();
    switch (which) {
        case 0: s.ShowShareCotirsChart(session, share); break;
        case 1: s.ShowShareSdelsChart(session, share); break;
        case 2: s.ShowShareCensChart(session, share); break;
        case 3: s.ShowShareMsgs(session, share); break;
        case 4: s.ShowTorgTablesSdels(session, share); break;
        default: s.ShowTorgTablesCens(session, share); break;
    }
}

}  // namespace

TListUserData::TListUserData(const std::string& fileName) : T_FormUserData(FormsFolder(), fileName, "UserData") {}

TTradeListWindow::TTradeListWindow(const char* listClass, const char* caption, const char* iniFile)
    : QWidget(nullptr), listClass_(listClass), caption_(caption), iniFile_(iniFile) {
    // Drops the leading T of the class name: "Tfor_SdelsList" gives "for_SdelsList".
    setObjectName(QString::fromUtf8(listClass).mid(1));
    setWindowTitle(QString::fromUtf8(caption));
    // Qt deletes the window once a close is accepted, so it must be made with new, and pointers to
    // it end with the close.
    setAttribute(Qt::WA_DeleteOnClose);
    initCaption_ = caption_;
    CreateHandle();
    pmList = new QMenu(this);
    pmList->setObjectName(QStringLiteral("pmList"));
    acRecInfo = MakeAction("acRecInfo", "Record Info", QKeySequence(Qt::Key_F3));
    acRecInfoRefresh = MakeAction("acRecInfoRefresh", "Record Info Refresh");
    acTableRefresh = MakeAction("acTableRefresh", "Обновить таблицу");
    acDefColumns = MakeAction("acDefColumns", "Установки полей по умолчанию");
    acCotirsChart = MakeAction("acCotirsChart", "Котировки", QKeySequence(Qt::CTRL | Qt::Key_K));
    acSdelsChart = MakeAction("acSdelsChart", "Сделки", QKeySequence(Qt::CTRL | Qt::Key_S));
    acCensChart = MakeAction("acCensChart", "Цены", QKeySequence(Qt::CTRL | Qt::Key_C));
    acShareMsgs = MakeAction("acShareMsgs", "Окно сообщений о сделках", QKeySequence(Qt::CTRL | Qt::Key_M));
    acSdelsTable = MakeAction("acSdelsTable", "Сделки");
    acCensTable = MakeAction("acCensTable", "Цены");
    connect(acRecInfo, &QAction::triggered, this, &TTradeListWindow::RecInfoExecute);
    connect(acRecInfoRefresh, &QAction::triggered, this, &TTradeListWindow::RecInfoRefreshExecute);
    connect(acTableRefresh, &QAction::triggered, this, &TTradeListWindow::acTableRefreshExecute);
    connect(acDefColumns, &QAction::triggered, this, &TTradeListWindow::DefColumnsExecute);
    int which = 0;
    // The capture w = which++ is evaluated as each lambda is made, so the actions get the fixed
    // places 0 to 5.
    for (QAction* a : {acCotirsChart, acSdelsChart, acCensChart, acShareMsgs, acSdelsTable, acCensTable})
        connect(a, &QAction::triggered, this, [this, w = which++] { ShareOpen(w); });
    // Made with its native window as the framework's windows are: the launcher shows only a
    // window that has one (WinControlAlive) and would take a new one for a dead one.
    create();
}

TTradeListWindow::~TTradeListWindow() { DestroyHandle(); }

QAction* TTradeListWindow::MakeAction(const char* name, const char* text, const QKeySequence& key) {
    auto* action = new QAction(QString::fromUtf8(text), this);
    action->setObjectName(QString::fromUtf8(name));
    if (!key.isEmpty()) action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    // Added to the window itself so that the shortcut works without the pop-up menu ever having
    // been opened.
    addAction(action);
    // Every action evaluates the row first, as opening the pop-up does.
    connect(action, &QAction::hovered, this, &TTradeListWindow::UpdateActions);
    return action;
}

// The order of calls matters: frames_ keeps it, the first frame has a special part in sorting and
// settings, and the column backups are matched to frames by index.
Tframe_List_1* TTradeListWindow::AddFrame(QBoxLayout* into, const char* name, int stretch) {
    auto* holder = new TListFrameHolder(into->parentWidget());
    auto* box = new QVBoxLayout(holder);
    box->setContentsMargins(0, 0, 0, 0);
    auto* frame = new Tframe_List_1(holder);
    box->addWidget(frame);
    into->addWidget(holder, stretch);
    frame->setObjectName(QString::fromUtf8(name));
    frames_.push_back(frame);
    // Any frame's close closes the window.
    connect(frame->CloseFormAct, &QAction::triggered, this, &QWidget::close);
    // The top panel goes on and off for every frame together.
    disconnect(frame->DetailedView, &QAction::triggered, frame, nullptr);
    connect(frame->DetailedView, &QAction::triggered, this, [this, frame] {
        // The new state is the opposite of the clicked frame's, so frames that differed come out
        // alike.
        const bool on = !frame->GetDetailedView();
        for (Tframe_List_1* f : frames_) f->SetDetailedView(on);
    });
    return frame;
}

// Called by a derived constructor when its columns are complete. The copies stand in the order of
// frames_, and a repeated call replaces them.
void TTradeListWindow::BackupColumns() {
    defColumns_.clear();
    for (Tframe_List_1* f : frames_) {
        auto copy = std::make_unique<TDBGridColumns>();
        copy->Assign(f->DBGrid1->Columns());
        defColumns_.push_back(std::move(copy));
    }
}

void TTradeListWindow::DefColumnsExecute() { RestoreColumns(ActiveFrame()); }

void TTradeListWindow::RestoreColumns(Tframe_List_1* frame) {
    // Bounded by both lists, so a frame without a backup keeps its columns as they are.
    for (std::size_t i = 0; i < frames_.size() && i < defColumns_.size(); ++i)
        if (frames_[i] == frame) frame->DBGrid1->Columns().Assign(*defColumns_[i]);
}

void TTradeListWindow::SetListCaption(const std::string& caption) {
    caption_ = caption;
    SetCaption();
}

// Sets created_ only after the cursors are attached. Until then refreshes are ignored, and a
// failed binding is logged and passed on to the caller with the window still counted as not
// created.
void TTradeListWindow::Bind(const std::string& instance, const char* place) {
    try {
        instance_ = instance;
        CloneCursors();
        created_ = true;
    } catch (const std::exception& e) {
        LogException(place, e, true);
        throw;
    }
}

// Entries have the form "caption [index]", and the part in brackets is set as the index name.
// "Number [num]" has 12 characters with " [" at 6, so the name is the 12 - 6 - 3 = 3 characters
// from 8: "num".
void TTradeListWindow::ApplySortOrder() {
    TClientDataSet& ds = frames_.front()->clidsCL1;
    if (!ds.Active()) return;
    // Falls back on the frame's own indexes when the maker supplied no orders.
    if (SortOrders.empty()) SortOrders = frames_.front()->IndexList();
    const int order = selection_.order;
    // The number comes from saved settings and may not fit the present list; the order is then
    // left unchanged.
    if (order < 0 || order >= static_cast<int>(SortOrders.size())) return;
    const std::string& entry = SortOrders[order];
    const std::size_t open = entry.rfind(" [");
    // The search result is tested first: once " [" is found the entry is not empty and back() may
    // be called.
    if (open == std::string::npos || entry.back() != ']') return;
    try {
        ds.SetIndexName(entry.substr(open + 2, entry.size() - open - 3));
    } catch (const std::exception& e) {
        // Logged under the unit and class of the list, e.g. "ZavList.Tfor_ZavList.Order".
        LogException(listClass_.substr(listClass_.rfind('_') + 1) + "." + listClass_ + ".Order", e, true);
    }
}

void TTradeListWindow::acTableRefreshExecute() {
    // Refresh messages can arrive before the data is attached or the connection's start is
    // finished; they are dropped.
    if (!AfterConnectInitDone() || !created_) return;
    RefreshLists();
    // Rows come and go with a refresh: the row actions' keys follow them.
    UpdateActions();
}

void TTradeListWindow::RefreshLists() {
    for (Tframe_List_1* f : frames_) f->HardRefreshExecute();
}

// Default for lists without messages of their own; HandleMessage sends here whatever it does not
// handle itself.
LResult TTradeListWindow::ListMessage(MessageId, WParam, LParam) { return 0; }

void TTradeListWindow::WMTablesState(WParam state) {
    if (state == lastTablesState_) return;
    // Stored before the test for 1, so that leaving that state is remembered. A second 1 in a row
    // does nothing, while 0 followed by 1 clones again.
    lastTablesState_ = state;
    if (state != 1) return;
    // Cloned before the refresh, so that the refresh works on the new cursors.
    CloneCursors();
    acTableRefreshExecute();
}

void TTradeListWindow::WMBufferDrained() { acTableRefreshExecute(); }

LResult TTradeListWindow::HandleMessage(MessageId msg, WParam wParam, LParam lParam) {
    switch (msg) {
        case WM_APP_TABLES_STATE: WMTablesState(wParam); return 0;
        case WM_APP_BUFFER_DRAINED: WMBufferDrained(); return 0;
        case WM_APP_APPLY_FORM_SETTINGS: SetCaption(); return 0;
        default: return ListMessage(msg, wParam, lParam);
    }
}

void TTradeListWindow::ReadSettings() { ExchangeSettings(false); }

void TTradeListWindow::WriteSettings() { ExchangeSettings(true); }

// Reading and writing share one list of keys, so a setting added here is both saved and restored.
void TTradeListWindow::ExchangeSettings(bool write) {
    TListUserData data(iniFile_);
    data.Open();
    // The branch is chosen at compile time from the type of the value: bool, string, and anything
    // else as an integer.
    const auto exchange = [&data, write](const char* key, auto& value) {
        using T = std::remove_reference_t<decltype(value)>;
        if constexpr (std::is_same_v<T, bool>)
            write ? data.WriteBool(key, value) : data.ReadBoolVar(key, value);
        else if constexpr (std::is_same_v<T, std::string>)
            write ? data.WriteString(key, value) : data.ReadStringVar(key, value);
        else
            write ? data.WriteInteger(key, value) : data.ReadIntegerVar(key, value);
    };
    // selection_.mode is a single byte, but the integer read stores into a wider variable by
    // reference, so a copy is exchanged and narrowed back afterwards.
    std::int32_t mode = selection_.mode;
    exchange("CompactView", CompactView);
    exchange("HpanDetailed", HpanDetailed);
    exchange("Session", selection_.session);
    exchange("Share", selection_.share);
    exchange("ShareMode", mode);
    exchange("Order", selection_.order);
    selection_.mode = static_cast<std::uint8_t>(mode);
    // The derived list's own settings go through the same object, so this has to come before
    // Close.
    write ? WriteMoreSettings(data) : ReadMoreSettings(data);
    data.Close();
}

// Only remembers the request; the width is worked out at the first show, when the window and the
// grid have their sizes.
void TTradeListWindow::OpenWideThrough(Tframe_List_1* frame, const char* field) {
    openingFrame_ = frame;
    openingField_ = field;
}

// Widens or narrows the window so that the columns up to the chosen field fit. Without a request
// the size is left alone.
void TTradeListWindow::FitOpeningWidth() {
    if (openingFrame_ == nullptr) return;
    const TDBGrid* grid = openingFrame_->DBGrid1;
    const TDBGridColumns& columns = grid->Columns();
    int shown = 0;
    for (int i = 0; i < columns.Count(); ++i) {
        const TColumn& column = *columns.Items(i);
        // A hidden column adds no width but can still be the one that ends the count. If the field
        // is not found, the visible columns are all counted.
        if (column.Visible()) shown += column.Width();
        if (column.FieldName() == openingField_) break;
    }
    // Beside the columns: the window's parts beside the grid, the grid's frame, its row titles
    // and the room of a vertical scroll bar.
    const QHeaderView* rows = grid->verticalHeader();
    const int rowTitles = rows->isVisibleTo(grid) ? rows->width() : 0;
    // For a window of 820 and a grid of 800 with a frame of 1, no row titles and a scroll bar of
    // 16, this is 20 + 2 + 16 = 38; columns of 600 then ask for 638.
    const int around = width() - grid->width() + 2 * grid->frameWidth() + rowTitles +
                       grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid);
    int wanted = around + shown;
    if (const QScreen* s = screen()) wanted = std::min(wanted, s->availableGeometry().width());
    resize(wanted, height());
}

void TTradeListWindow::RegisterLayout() { RegActiveForm(this, instance_); }

void TTradeListWindow::SetCaption() { MakeFormCaption(this, false, savedCaption_, caption_); }

void TTradeListWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt sends a show event each time a hidden window comes back, while the setup below belongs to
    // the first one.
    if (shown_) return;
    shown_ = true;
    FitOpeningWidth();
    RegisterLayout();
    // Comes before the steps below, which use the selection and CompactView read here.
    ReadSettings();
    MakeFormCaption(this, true, savedCaption_, caption_);
    // A saved instrument that fails the check is dropped, both parts together, so the list does
    // not open on a selection that no longer applies.
    if (!IsShareTradableS(selection_.session, selection_.share)) {
        selection_.session.clear();
        selection_.share.clear();
    }
    for (Tframe_List_1* f : frames_) f->SetDetailedView(CompactView);
    AfterShowSettings();
    UpdateActions();
}

void TTradeListWindow::closeEvent(QCloseEvent* event) {
    if (!closed_) {
        // Set first, so a close arriving while the frames are being closed does not write the
        // settings a second time.
        closed_ = true;
        // Taken from the first frame before the settings are written; the toggle keeps the other
        // frames in the same state.
        CompactView = frames_.front()->GetDetailedView();
        setWindowTitle(QString::fromStdString(initCaption_));
        UnregActiveForm(this);
        WriteSettings();
        for (Tframe_List_1* f : frames_) f->CloseFormActExecute();
    }
    QWidget::closeEvent(event);
}

void TTradeListWindow::contextMenuEvent(QContextMenuEvent* event) {
    UpdateActions();
    pmList->popup(event->globalPos());
}

// Gives the instrument of the active page's current row. The texts may be used only when the
// result is true: for a totals row, whose session is "*", they are filled in but the result is
// false.
bool TTradeListWindow::CurrentShare(std::string& session, std::string& share) const {
    session.clear();
    share.clear();
    TClientDataSet& ds = ActiveFrame()->clidsCL1;
    if (!ds.Active() || ds.IsEmpty()) return false;
    const TField* s = const_cast<TClientDataSet&>(ds).FindField("session");
    const TField* c = const_cast<TClientDataSet&>(ds).FindField("share");
    if (!s || !c) return false;
    session = s->AsString();
    share = c->AsString();
    return !session.empty() && session != "*" && !share.empty();
}

void TTradeListWindow::AddTemplatesAction() {
    acZavTList = MakeAction("acZavTList", "Шаблоны заявок", QKeySequence(Qt::ALT | Qt::Key_F3));
    connect(acZavTList, &QAction::triggered, this, [] {
        // The slot is looked up when the action is triggered, so it may be filled after the window
        // was made.
        if (OrderSlots().ShowZavTMain) OrderSlots().ShowZavTMain();
    });
}

void TTradeListWindow::UpdateActions() {
    std::string session, share;
    const bool row = CurrentShare(session, share);
    int which = 0;
    // Without a row HasOpener is not evaluated and the counter stays at 0, which does not matter,
    // as every action is then disabled.
    for (QAction* a : {acCotirsChart, acSdelsChart, acCensChart, acShareMsgs, acSdelsTable, acCensTable})
        a->setEnabled(row && HasOpener(which++));
}

void TTradeListWindow::ShareOpen(int which) {
    // A shortcut can arrive without the menu having been opened, so the row is examined afresh
    // here and read again below.
    UpdateActions();
    std::string session, share;
    if (!CurrentShare(session, share)) return;
    Open(which, torg_first_char(session), share);
}

// Without charts the menu gets just the column defaults and the record inspector.
void TTradeListWindow::AddShareMenus(QMenu* menu, bool charts) {
    if (charts) {
        QMenu* chart = menu->addMenu(QStringLiteral("График"));
        chart->setObjectName(QStringLiteral("miChart"));
        chart->addActions({acCotirsChart, acSdelsChart, acCensChart});
        QMenu* table = menu->addMenu(QStringLiteral("Таблица"));
        table->setObjectName(QStringLiteral("miTable"));
        table->addActions({acSdelsTable, acCensTable});
        menu->addAction(acShareMsgs);
        menu->addSeparator();
    }
    menu->addAction(acDefColumns);
    menu->addAction(acRecInfo);
}

void TTradeListWindow::RecInfoExecute() {
    // The stored handle is replaced only when a window was really opened, so an earlier inspector
    // goes on being refreshed.
    if (const WindowHandle h = ShowRecordInfo(&ActiveFrame()->clidsCL1, this)) recInfo_ = h;
}

void TTradeListWindow::RecInfoRefreshExecute() {
    // The inspector may have been closed on its own, so the stored handle is checked before
    // anything is posted.
    if (recInfo_ && IsWindow(recInfo_)) PostMessageUnique(recInfo_, WM_APP_RECINFO_REFRESH, 0, 0, 1024);
}

void DrawListCell(QObject* grid, const QRect& rect, int dataCol, TColumn* column, std::uint8_t state,
                  const std::string& text, const QColor& background, const QColor& textColor) {
    auto* g = qobject_cast<TDBGrid*>(grid);
    // The canvas can be missing, and nothing is drawn then.
    if (!g || !g->Canvas()) return;
    QPainter& p = *g->Canvas();
    const bool selected = state & gdSelected;
    // On a selected cell the highlight colours win over the colours passed in.
    p.fillRect(rect, selected ? g->palette().color(QPalette::Highlight) : background);
    p.setPen(selected ? g->palette().color(QPalette::HighlightedText) : textColor);
    DrawGridCellText(grid, rect, dataCol, column, state, text, true, true, false);
}

// A missing field reads as empty text, which lets the same cell code serve datasets with different
// fields.
std::string ListFieldText(TClientDataSet& ds, const char* name) {
    const TField* f = ds.FindField(name);
    return f ? f->AsString() : std::string();
}

Currency ListFieldCurrency(TClientDataSet& ds, const char* name) {
    const TField* f = ds.FindField(name);
    // A missing field and a null value both give the default Currency.
    return f && !f->IsNull() ? f->AsCurrency() : Currency{};
}

void SetColumnChars(Tframe_List_1* frame, std::initializer_list<const char*> fields, int chars) {
    constexpr int kMargins = 8;  // 3 pixels either side of the text and the grid line
    // Measured in zeros of the grid's present font: at 7 pixels a digit, 22 characters give 22 * 7
    // + 8 = 162. A later change of font does not alter the width.
    const int width = frame->DBGrid1->fontMetrics().horizontalAdvance(QString(chars, QLatin1Char('0'))) + kMargins;
    TDBGridColumns& cols = frame->DBGrid1->Columns();
    for (int i = 0; i < cols.Count(); ++i)
        for (const char* field : fields)
            if (cols.Items(i)->FieldName() == field) cols.Items(i)->SetWidth(width);
}

std::string ListCodeText(const std::string& code) {
    std::string text;
    BrClientDisplay(code, text);
    // A code without a display form is shown as it is, so the cell does not go blank.
    return text.empty() ? code : text;
}

// Appends to the columns already there, so a grid may be filled by several calls in the order
// wanted.
void SetListColumns(Tframe_List_1* frame, std::span<const std::pair<const char*, const char*>> columns) {
    TDBGridColumns& cols = frame->DBGrid1->Columns();
    for (auto [field, caption] : columns) {
        TColumn& c = cols.Add();
        c.SetFieldName(field);
        c.Title().SetCaption(caption);
    }
}
