/*
 * Builds and runs the main window of the order template list: a grid over the dataset in data_, a
 * details column, a message list, and the menus and buttons that act on templates. User input
 * arrives through QActions, whose handlers call data_ or change the dataset's filter, sort or
 * fields. Changes come back through the OnChanged, OnSheChanged and AfterScroll callbacks, which
 * refresh the labels, messages and enabled states. UpdateActions derives what is allowed from the
 * running operation and the current row. BuildMenus must run again whenever template names or
 * shares change, because the sub-menus hold copies of them.
 */
#include "orders/templates/ZavTMainWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <utility>

#include "foundation/ConfigPaths.h"
#include "foundation/IntText.h"
#include "foundation/MessageDialogs.h"
#include "foundation/mxStrings.h"
#include "orders/OrderSlots.h"
#include "orders/form/ZavForm1.h"
#include "orders/form/ZavPresets.h"
#include "orders/templates/ZavTADD.h"
#include "orders/templates/ZavTAucList.h"
#include "orders/templates/ZavTDropDownStyle.h"
#include "orders/templates/ZavTMain.h"
#include "orders/templates/ZavTProps.h"
#include "orders/templates/ZavTShe.h"
#include "orders/templates/ZavTUtils.h"
#include "platform/AppMessages.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/client/TTorgClientParams.h"
#include "session/client/money_format.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"
#include "session/trading/TShareData.h"
#include "ui/controls/CoolBar.h"
#include "ui/controls/CoolBarBands.h"
#include "ui/controls/ExceptionLog.h"
#include "ui/controls/ShareQueries.h"
#include "ui/controls/TradeTables.h"
#include "ui/controls/mxODMenus.h"
#include "ui/controls/VclColors.h"
#include "ui/controls/mxVCL.h"
#include "ui/grid/DistinctFieldValues.h"
#include "ui/grid/GridCellDrawing.h"
#include "ui/grid/mxDBGrid.h"
#include "ui/layout/RowKindColors.h"
#include "ui/properties/DSListView.h"

namespace {

// The description column: wrapped texts need more height the narrower the column is, and a
// splitter pane asks its widget for its least height without a width. This one answers the
// height its texts take at its present width, so that the panes leave room for every line.
class TWrappedTextColumn : public QWidget {
public:
    using QWidget::QWidget;

    // A word-wrapped label's height depends on its width, which the inherited hint does not take
    // into account. The larger of the two heights is returned, so the result never drops below the
    // ordinary minimum.
    QSize minimumSizeHint() const override {
        QSize size = QWidget::minimumSizeHint();
        if (QLayout* column = layout(); column != nullptr && column->hasHeightForWidth())
            size.setHeight(std::max(size.height(), column->totalHeightForWidth(width())));
        return size;
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // Just a change of width can alter the wrapping. Announcing new geometry on a change of
        // height as well would ask the splitter for a new layout with nothing to gain.
        if (event->size().width() != event->oldSize().width()) updateGeometry();
    }
    bool event(QEvent* event) override {
        // The base class has handled the event by now, so the layout is up to date when the parent
        // asks for minimumSizeHint again.
        const bool done = QWidget::event(event);
        // A changed text re-lays the column out; the panes around it learn its new height.
        if (event->type() == QEvent::LayoutRequest) updateGeometry();
        return done;
    }
};

// Amounts are handled as whole numbers of ten-thousandths, so 12.5 becomes 125000. The division by
// 10000 in GetDBGridDrawString depends on this same scale.
constexpr double kScale = 10000.0;
// The layout store keeps the window's colours under this instance.
constexpr const char* kInstance = "Inst0001";
// Colours 1 to 5: sell rows, buy rows, the instrument's description, the note, a fifth one.
TFormColors DefaultColors() { return TwoRowKindColors(clBlue, clPurple, clWindow); }

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Gives null when there is no data module or when it is of another type, so callers test the
// result before they use it.
TdatmodTorgClient* DataModule() { return dynamic_cast<TdatmodTorgClient*>(torg_data_module()); }

// A field that does not exist and a field that is null both read as empty text, so callers need no
// separate test for either.
std::string FieldText(TClientDataSet& ds, const char* name) {
    TField* f = ds.FindField(name);
    return f == nullptr || f->IsNull() ? std::string() : f->AsString();
}

// Reads a number at kScale, with 0 for a missing or null field. Rounding, rather than cutting off,
// keeps a value that binary floating point holds just under a ten-thousandth from losing one unit.
std::int64_t FieldScaled(TClientDataSet& ds, const char* name) {
    TField* f = ds.FindField(name);
    return f == nullptr || f->IsNull() ? 0 : std::llround(f->AsFloat() * kScale);
}

// Asks the data module for the share's description and falls back on the share code itself, so a
// menu item or cell still shows something when no module or no description is available.
std::string Description(char session, const std::string& share) {
    std::string text;
    if (TdatmodTorgClient* module = DataModule())
        module->GetShareDescription("S2", torg_first_char(std::string(1, session)), share, text);
    return text.empty() ? share : text;
}

// The grid's columns in their order: field, title.
struct TGridColumn {
    // The name need not be that of a stored value: the texts for mnem and summ2 are put together
    // from other fields in GetDBGridDrawString.
    const char* field;
    const char* title;
    // Width in digits of the grid's font; BuildBody turns it into pixels.
    int chars;
};
// The order here is the order on screen, both at the start and after RestoreColumns, since
// BuildBody copies the table into defaultColumns_ as it creates the columns.
const TGridColumn kColumns[] = {
    {"zcount", "ZCount", 6},
    {"unique_id", "№", 4},
    {"ident", "Имя", 12},
    {"account", "Клир. счёт", 8},
    {"mnem", "Мнемон.", 14},
    {"session", "С", 2},
    {"tip_op", "Оп.", 3},
    {"tip_dop", "Тип", 3},
    {"kolich", "Колич.", 8},
    {"summ", "Цена", 10},
    {"summ2", "Сумма", 12},
    {"c_reg", "Рег.", 4},
    {"c_st_pos", "Ст.пос.", 5},
    {"c_st_opl", "Ст.опл.", 5},
    {"c_sr_pos", "Ср.пос.", 5},
    {"c_sr_opl", "Ср.опл.", 5},
    {"c_dop", "Доп.", 8},
    {"br_client", "Код участника", 8},
    {"subclient", "Клиент", 8},
    {"zlocked", "Отлож.", 5},
    {"share", "Товар", 14},
    {"add_time", "Добавлена в список", 19},
    {"write_time", "Выст. на торги", 19},
    {"edit_time", "Отредактирована", 19},
};

}  // namespace

// The order of the steps matters. The menus need the actions, the body needs the drop-down menus
// for its buttons, and the callbacks may fire as soon as they are set, so they are set after the
// widgets they touch exist. BuildMenus and SyncStatus come last to fill in the present contents of
// the list.
TZavTMainWindow::TZavTMainWindow(TZavTMainForm& data) : QMainWindow(nullptr), data_(data) {
    setObjectName(QStringLiteral("TZavTMainForm"));
    CreateHandle();
    BuildActions();
    BuildMenuBar();
    BuildBody();
    LoadCoolBarBands(cbMain, ZavTIniFile());
    SaveSettings();
    data_.OnChanged = [this] { SyncStatus(); };
    // Takes the button's state from SheRunning and not from the click, so a start that did not
    // happen leaves the button unchecked. setChecked does not emit triggered, so this cannot start
    // or stop the scheduler again.
    data_.OnSheChanged = [this] {
        const bool on = data_.SheRunning();
        acToggleShe->setChecked(on);
        const QString text =
            on ? QStringLiteral("Выключить планировщик шаблонов") : QStringLiteral("Включить планировщик шаблонов");
        acToggleShe->setToolTip(text);
        acToggleShe->setStatusTip(text);
    };
    // Called once by hand, because the action has no tool tip yet and the scheduler may already be
    // running when the window is made.
    data_.OnSheChanged();
    source_.SetDataSet(&data_.cdsZavT());
    data_.cdsZavT().AfterScroll = [this](TClientDataSet& ds) {
        // While controls are disabled, code is walking through the dataset; refreshing the details
        // and actions for every record passed would be wasted work.
        if (ds.ControlsDisabled()) return;
        ShowTemplateDetails();
        UpdateActions();
    };
    SetBarsColor(this, clWhite, false);
    SetPanelShown(data_.Settings().showpanel);
    BuildMenus();
    SyncStatus();
    // Wide enough for the whole tool bar, whatever the font.
    resize(std::max(fontMetrics().averageCharWidth() * 150, cbMain->sizeHint().width() + 8),
           fontMetrics().height() * 36);
}

// The callbacks hold a pointer to this window, while data_ can live on after it. They are cleared
// so that a later change in the data does not call into a destroyed object. data_ must still exist
// at this point.
TZavTMainWindow::~TZavTMainWindow() {
    DestroyHandle();
    data_.OnChanged = nullptr;
    data_.OnSheChanged = nullptr;
    data_.cdsZavT().AfterScroll = nullptr;
}

// Creates an action owned by the window. The name becomes the object name, by which the action can
// be found and from which SubMenu derives the names of its menus.
QAction* TZavTMainWindow::MakeAction(const char* name, const char* text, const QKeySequence& key) {
    auto* action = new QAction(QString::fromUtf8(text), this);
    action->setObjectName(QString::fromUtf8(name));
    if (!key.isEmpty()) action->setShortcut(key);
    // Adding the action to the window itself makes its shortcut work even when the action sits in
    // a closed menu or in none.
    addAction(action);
    return action;
}

// Creates the six actions of one operation and stores them through the pointers in into, which
// must follow the order of kScopes. For "acWrite" the names run acWrite, acWrite2,
// acWriteSelected, acWriteIdent, acWriteShare, acWriteAll.
void TZavTMainWindow::MakeScopeActions(const char* name, const char* text, const QKeySequence& key,
                                       const std::array<QAction**, 6>& into) {
    // The suffix of each action's name and its text; the first two carry the operation's own.
    static constexpr std::pair<const char*, const char*> kScopes[] = {
        {"", nullptr},
        {"2", nullptr},
        {"Selected", "Шаблон заявки"},
        {"Ident", "Шаблоны заявок с именем"},
        {"Share", "Шаблоны заявок по"},
        {"All", "Шаблоны всех заявок"},
    };
    static_assert(std::size(kScopes) == 6);
    for (std::size_t i = 0; i < std::size(kScopes); ++i) {
        // The key goes to the action with suffix "2" alone, which opens the drop-down menu. F9
        // therefore offers the choice of scope and does not start writing at once. Giving the key
        // to two actions would make it ambiguous, and Qt would trigger neither.
        const std::string actionName = std::string(name) + kScopes[i].first;
        *into[i] = MakeAction(actionName.c_str(), kScopes[i].second != nullptr ? kScopes[i].second : text,
                              i == 1 ? key : QKeySequence());
    }
}

// Creates the actions first and then connects them. The Ident and Share actions get no handler
// here: they serve as the text and enabled state of sub-menus, whose items BuildMenus connects.
// The actions that open drop-down menus are connected in BuildMenuBar, once those menus exist.
void TZavTMainWindow::BuildActions() {
    acNewZav = MakeAction("acNewZav", "Создать новую заявку", QKeySequence(Qt::Key_Insert));
    acNewZavs = MakeAction("acNewZavs", "Создать заявки из списка...", QKeySequence(Qt::CTRL | Qt::Key_Insert));
    acDBFileCreate = MakeAction("acDBFileCreate", "Создать файл шаблонов...", QKeySequence(Qt::CTRL | Qt::Key_N));
    acDBFileLoad = MakeAction("acDBFileLoad", "Открыть файл шаблонов...", QKeySequence(Qt::CTRL | Qt::Key_O));
    acDBFileSave = MakeAction("acDBFileSave", "Экспорт шаблонов...", QKeySequence(Qt::CTRL | Qt::Key_S));
    MakeScopeActions("acWrite", "Выставить на торги", QKeySequence(Qt::Key_F9),
                     {&acWrite, &acWrite2, &acWriteSelected, &acWriteIdent, &acWriteShare, &acWriteAll});
    acWriteAll2 = MakeAction("acWriteAll2", "Шаблоны всех заявок");
    MakeScopeActions("acDelete", "Удалить из списка", QKeySequence(Qt::Key_F8),
                     {&acDelete, &acDelete2, &acDeleteSelected, &acDeleteIdent, &acDeleteShare, &acDeleteAll});
    acOperStop = MakeAction("acOperStop", "Остановить операцию", QKeySequence(Qt::Key_Escape));
    acExit = MakeAction("acExit", "Выход", QKeySequence(Qt::ALT | Qt::Key_F4));
    acView = MakeAction("acView", "Смотреть");
    acView2 = MakeAction("acView2", "Смотреть", QKeySequence(Qt::CTRL | Qt::Key_V));
    acViewIdent = MakeAction("acViewIdent", "Шаблоны заявок с именем");
    acViewShare = MakeAction("acViewShare", "Шаблоны заявок по");
    acViewAll = MakeAction("acViewAll", "Шаблоны всех заявок", QKeySequence(Qt::ALT | Qt::Key_F3));
    acEditZav = MakeAction("acEditZav", "Шаблон выделенной заявки", QKeySequence(Qt::Key_F4));
    acEditZavIdent = MakeAction("acEditZavIdent", "Имя шаблона...", QKeySequence(Qt::CTRL | Qt::Key_I));
    acEditZavZCount = MakeAction("acEditZavZCount", "Кол-во заявок...");
    acSort = MakeAction("acSort", "Сортировка...", QKeySequence(Qt::Key_F2));
    acEditParams = MakeAction("acEditParams", "Параметры...", QKeySequence(Qt::CTRL | Qt::Key_P));
    acSettings = MakeAction("acSettings", "Настройки");
    acRecInfo = MakeAction("acRecInfo", "Record info", QKeySequence(Qt::Key_F3));
    acDefColumns = MakeAction("acDefColumns", "Установки полей по умолчанию");
    acTogglePanel = MakeAction("acTogglePanel", "Правая панель", QKeySequence(Qt::CTRL | Qt::Key_B));
    acTogglePanel->setCheckable(true);
    acViewMsg = MakeAction("acViewMsg", "Просмотр сообщения");
    acDeleteMsg = MakeAction("acDeleteMsg", "Удалить сообщение", QKeySequence(Qt::Key_Delete));
    acClearMsgs = MakeAction("acClearMsgs", "Удалить все сообщения", QKeySequence(Qt::CTRL | Qt::Key_Delete));
    acShowShe = MakeAction("acShowShe", "Планировщик шаблонов");
    acStartShe = MakeAction("acStartShe", "Включить планировщик шаблонов");
    acStopShe = MakeAction("acStopShe", "Выключить планировщик шаблонов");
    acToggleShe = MakeAction("acToggleShe", "Планировщик");
    acToggleShe->setCheckable(true);
    // The message list's keys act only there, the grid's Esc only as the stop.
    for (QAction* a : {acDeleteMsg, acClearMsgs}) a->setShortcutContext(Qt::WidgetWithChildrenShortcut);

    connect(acNewZav, &QAction::triggered, this, [this] { NewZav(); });
    connect(acNewZavs, &QAction::triggered, this, [this] { NewZavs(); });
    // A file switched shows its name and its templates.
    connect(acDBFileCreate, &QAction::triggered, this, [this] {
        // A false result leaves the title, menus and filter as they are.
        if (data_.DBFileCreate()) ShowOpenedFile();
    });
    connect(acDBFileLoad, &QAction::triggered, this, [this] {
        if (data_.DBFileLoad()) ShowOpenedFile();
    });
    connect(acDBFileSave, &QAction::triggered, this, [this] { data_.DBFileSave(); });
    connect(acWriteSelected, &QAction::triggered, this, [this] { data_.GroupWriteSelected(0, ""); });
    for (QAction* a : {acWriteAll, acWriteAll2})
        connect(a, &QAction::triggered, this, [this] { data_.GroupWriteAll(0, ""); });
    connect(acDeleteSelected, &QAction::triggered, this, [this] { data_.GroupDeleteSelected(); });
    connect(acDeleteAll, &QAction::triggered, this, [this] { data_.GroupDeleteAll(); });
    connect(acOperStop, &QAction::triggered, this, [this] { data_.acOperStop(); });
    connect(acExit, &QAction::triggered, this, [this] { close(); });
    connect(acViewAll, &QAction::triggered, this, [this] { ViewAll(); });
    connect(acEditZav, &QAction::triggered, this, [this] { EditZav(); });
    connect(acEditZavIdent, &QAction::triggered, this, [this] { RenameZav(); });
    connect(acEditZavZCount, &QAction::triggered, this, [this] { EditZCount(); });
    connect(acSort, &QAction::triggered, this, [this] {
        // The enabled state may date from before the last change of the list, so it is worked out
        // afresh before it is tested.
        UpdateActions();
        if (!acSort->isEnabled()) return;
        SyncSortFields();
        TZavTSortForm dialog(sortList_, this);
        if (dialog.exec() != QDialog::Accepted) return;
        // The dialog's list is taken over after acceptance alone, so a cancelled dialog causes no
        // new sorting.
        sortList_ = dialog.List();
        ApplySort();
    });
    // The action stays disabled (UpdateActions), so only a caller of EditParams opens the dialog.
    connect(acEditParams, &QAction::triggered, this, [this] { EditParams(); });
    connect(acRecInfo, &QAction::triggered, this, [this] {
        // The record shown is the grid's current one, so the key does nothing while the focus is
        // elsewhere, for example in the message list.
        if (dbgrdZavT->hasFocus()) ShowRecordInfo(&data_.cdsZavT(), this);
    });
    connect(acDefColumns, &QAction::triggered, this, [this] { RestoreColumns(); });
    // Connected to toggled, so a change of state made in code also shows or hides the panel.
    // SetPanelShown calls setChecked in turn, but with the state already reached, which emits
    // nothing and ends the loop.
    connect(acTogglePanel, &QAction::toggled, this, [this](bool on) { SetPanelShown(on); });
    connect(acViewMsg, &QAction::triggered, this, [this] { ViewMsg(); });
    connect(acDeleteMsg, &QAction::triggered, this, [this] {
        // The line's position serves directly as the index into data_.Messages(). This holds
        // because SyncStatus adds the lines in the order of the messages and the list is not
        // sorted; turning on sorting would delete the wrong message.
        const int at = lvMsgs->currentItem() ? lvMsgs->indexOfTopLevelItem(lvMsgs->currentItem()) : -1;
        if (at < 0 || MessageDlgQuiet("Удалить сообщение ?", "", TMsgDlgType::mtConfirmation, mbYes | mbNo, 0) != mrYes)
            return;
        data_.DeleteMsg(static_cast<std::size_t>(at));
    });
    connect(acClearMsgs, &QAction::triggered, this, [this] {
        if (data_.Messages().empty() ||
            MessageDlgQuiet("Удалить сообщения ?", "", TMsgDlgType::mtConfirmation, mbYes | mbNo, 0) != mrYes)
            return;
        data_.ClearMsgs();
    });
    connect(acShowShe, &QAction::triggered, this, [this] { ShowShe(); });
    connect(acStartShe, &QAction::triggered, this, [this] { ToggleShe(true); });
    connect(acStopShe, &QAction::triggered, this, [this] { ToggleShe(false); });
    // Connected to triggered, not toggled: OnSheChanged sets the check mark itself, and with
    // toggled that would call ToggleShe again.
    connect(acToggleShe, &QAction::triggered, this, [this](bool on) { ToggleShe(on); });
}

// Creates a sub-menu in place of the action and records it under its operation for BuildMenus to
// fill. The kind is 0 for viewing, 1 for writing and 2 for deleting, and byShare picks between the
// lists by share and by name. Every sub-menu must go through here, or it stays empty.
QMenu* TZavTMainWindow::SubMenu(QMenu* parent, QAction* action, int kind, bool byShare) {
    auto* menu = new QMenu(action->text(), parent);
    menu->setObjectName(action->objectName() + QStringLiteral("Menu"));
    menu->menuAction()->setObjectName(action->objectName() + QStringLiteral("Item"));
    parent->addMenu(menu);
    (byShare ? shareMenus : identMenus)[kind].push_back(menu);
    // The action itself is not in the menu, so its enabled state is passed on by hand. The menu is
    // the context object, so the connection ends with it.
    connect(action, &QAction::changed, menu, [menu, action] { menu->setEnabled(action->isEnabled()); });
    return menu;
}

// Builds the menu bar, the grid's and the message list's pop-up menus, and the three drop-downs
// shared by the tool bar and the right-hand buttons. The same fill functions serve several menus,
// so each operation has several sub-menus with the same contents.
void TZavTMainWindow::BuildMenuBar() {
    // The three drop-down menus of the tool bar and the right-hand buttons: a disabled title
    // line first, shown only when opened from the tool bar.
    auto dropDown = [this](const char* name, const char* title) {
        auto* menu = new QMenu(this);
        menu->setObjectName(QString::fromUtf8(name));
        // This line must stay the first item of its menu: the right-hand buttons hide the first
        // action before they open the menu.
        QAction* line = menu->addAction(QStringLiteral("<convex>") + QString::fromUtf8(title));
        line->setEnabled(false);
        return menu;
    };
    pmWrite = dropDown("pmWrite", "Выставить на торги");
    pmDelete = dropDown("pmDelete", "Удалить из списка");
    pmView = dropDown("pmView", "Смотреть");
    pmGrid = new QMenu(this);
    pmGrid->setObjectName(QStringLiteral("pmGrid"));

    // Slot 0 takes acWriteAll and slot 1 takes acWriteAll2. Both actions lead to the same handler,
    // and slot 1 is used for the tool bar's drop-down.
    auto fillWrite = [this](QMenu* m, int slot) {
        m->addAction(acWriteSelected);
        SubMenu(m, acWriteIdent, 1, false);
        SubMenu(m, acWriteShare, 1, true);
        m->addAction(slot == 0 ? acWriteAll : acWriteAll2);
    };
    auto fillDelete = [this](QMenu* m) {
        m->addAction(acDeleteSelected);
        SubMenu(m, acDeleteIdent, 2, false);
        SubMenu(m, acDeleteShare, 2, true);
        m->addAction(acDeleteAll);
    };
    auto fillView = [this](QMenu* m) {
        m->addAction(acViewAll);
        SubMenu(m, acViewIdent, 0, false);
        SubMenu(m, acViewShare, 0, true);
    };

    QMenu* oper = menuBar()->addMenu(QStringLiteral("Операция"));
    oper->setObjectName(QStringLiteral("miOperation"));
    oper->addAction(acNewZav);
    oper->addAction(acNewZavs);
    oper->addSeparator();
    oper->addAction(acDBFileCreate);
    oper->addAction(acDBFileLoad);
    oper->addAction(acDBFileSave);
    oper->addSeparator();
    QMenu* write = oper->addMenu(acWrite->text());
    write->setObjectName(QStringLiteral("miWrite"));
    fillWrite(write, 0);
    QMenu* del = oper->addMenu(acDelete->text());
    del->setObjectName(QStringLiteral("miDelete"));
    fillDelete(del);
    oper->addSeparator();
    oper->addAction(acOperStop);
    oper->addSeparator();
    oper->addAction(acShowShe);
    oper->addAction(acStartShe);
    oper->addAction(acStopShe);
    oper->addSeparator();
    oper->addAction(acExit);

    QMenu* view = menuBar()->addMenu(QStringLiteral("Смотреть"));
    view->setObjectName(QStringLiteral("miView"));
    fillView(view);
    view->addSeparator();
    view->addAction(acTogglePanel);
    view->addAction(acRecInfo);
    view->addAction(acDefColumns);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("Править"));
    edit->setObjectName(QStringLiteral("miEdit"));
    edit->addAction(acEditZav);
    edit->addAction(acEditZavIdent);
    edit->addAction(acEditZavZCount);
    edit->addSeparator();
    edit->addAction(acSort);
    edit->addAction(acEditParams);
    edit->addAction(acSettings);

    fillWrite(pmWrite, 1);
    fillDelete(pmDelete);
    fillView(pmView);

    pmGrid->addAction(acNewZav);
    pmGrid->addAction(acEditZav);
    pmGrid->addAction(acEditZavIdent);
    pmGrid->addAction(acEditZavZCount);
    pmGrid->addSeparator();
    QMenu* gridWrite = pmGrid->addMenu(acWrite->text());
    fillWrite(gridWrite, 0);
    QMenu* gridDelete = pmGrid->addMenu(acDelete->text());
    fillDelete(gridDelete);
    QMenu* gridView = pmGrid->addMenu(acView->text());
    fillView(gridView);
    pmGrid->addSeparator();
    pmGrid->addAction(acRecInfo);
    pmGrid->addAction(acDefColumns);
    pmMsgs = new QMenu(this);
    pmMsgs->setObjectName(QStringLiteral("pmMsgs"));
    pmMsgs->addActions({acViewMsg, acDeleteMsg, acClearMsgs});
    // Called after both menus have been filled, so that their items exist. Items that BuildMenus
    // adds later to the grid's sub-menus are hooked there one by one.
    ODMenusHook({pmGrid, pmMsgs});
    // The drop-downs draw their lines, their sub-menus' too, in their own way; set after the
    // hook, which gives every menu of a hooked item its style.
    auto* dropDownStyle = new TZavTDropDownStyle;
    // A widget does not take ownership of the style given to it. Making the window the parent
    // keeps the style alive as long as the menus that use it and deletes it with the window.
    dropDownStyle->setParent(this);
    for (QMenu* menu : {pmWrite, pmDelete, pmView}) {
        menu->setStyle(dropDownStyle);
        // A style set on one widget does not pass to its children, so the sub-menus get it
        // separately. BuildMenus clears their items but keeps the menus, so this has to be done
        // just once.
        for (QMenu* sub : menu->findChildren<QMenu*>()) sub->setStyle(dropDownStyle);
    }
    // The three opening actions open their drop-down menus under the pointer.
    auto opens = [this](QAction* action, QMenu* menu) {
        connect(action, &QAction::triggered, this, [this, menu] {
            // Brings the enabled states and the number in the item texts up to date before the
            // menu shows them.
            UpdateActions();
            menu->popup(QCursor::pos());
        });
    };
    opens(acWrite2, pmWrite);
    opens(acDelete2, pmDelete);
    opens(acView2, pmView);
}

// Lays out the tool bar on top and, below it, a vertical splitter: details, grid and buttons side
// by side, with the messages underneath. It must run after BuildActions and BuildMenuBar, whose
// actions and menus the buttons capture here.
void TZavTMainWindow::BuildBody() {
    cbMain = new TCoolBar(this);
    cbMain->setObjectName(QStringLiteral("cbMain"));
    auto* tools = new QToolBar(cbMain);
    tools->setObjectName(QStringLiteral("tbMain"));
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (QAction* a : {acNewZav, acWrite2, acDelete2, acView2, acOperStop}) tools->addAction(a);
    tools->addSeparator();
    tools->addAction(acToggleShe);
    tools->addAction(acShowShe);
    cbMain->AddBand(tools, true);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(2, 2, 2, 2);
    column->addWidget(cbMain);

    auto* vertical = new QSplitter(Qt::Vertical, central);
    vertical->setObjectName(QStringLiteral("spMsgs"));
    auto* horizontal = new QSplitter(Qt::Horizontal, vertical);
    horizontal->setObjectName(QStringLiteral("spDetails"));

    auto* details = new TWrappedTextColumn(horizontal);
    details->setObjectName(QStringLiteral("pnDetails"));
    auto* detailsColumn = new QVBoxLayout(details);
    detailsColumn->setContentsMargins(0, 0, 0, 0);
    auto* gbShare = new QGroupBox(QStringLiteral("Товар"), details);
    gbShare->setObjectName(QStringLiteral("gbShare"));
    lbShare = new QLabel(gbShare);
    lbShare->setObjectName(QStringLiteral("lbShare"));
    lbShare->setWordWrap(true);
    (new QVBoxLayout(gbShare))->addWidget(lbShare);
    auto* gbPrim = new QGroupBox(QStringLiteral("Примечание"), details);
    gbPrim->setObjectName(QStringLiteral("gbPrim"));
    lbPrim = new QLabel(gbPrim);
    lbPrim->setObjectName(QStringLiteral("lbPrim"));
    lbPrim->setWordWrap(true);
    (new QVBoxLayout(gbPrim))->addWidget(lbPrim);
    detailsColumn->addWidget(gbShare);
    detailsColumn->addWidget(gbPrim);
    detailsColumn->addStretch(1);

    pnMain = new QWidget(horizontal);
    pnMain->setObjectName(QStringLiteral("pnMain"));
    auto* gridColumn = new QVBoxLayout(pnMain);
    gridColumn->setContentsMargins(0, 0, 0, 0);
    auto* gridStatus = new QHBoxLayout;
    lbFilter = new QLabel(pnMain);
    lbFilter->setObjectName(QStringLiteral("lbFilter"));
    lbCount = new QLabel(pnMain);
    lbCount->setObjectName(QStringLiteral("lbCount"));
    gridStatus->addWidget(lbFilter, 1);
    gridStatus->addWidget(lbCount);
    dbgrdZavT = new TmxDBGrid(pnMain);
    dbgrdZavT->setObjectName(QStringLiteral("dbgrdZavT"));
    dbgrdZavT->SetOptions(dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines | dgTabs | dgRowSelect);
    dbgrdZavT->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Widths are measured in digits of the grid's own font, so the columns keep their proportions
    // at any font size.
    const int digit = dbgrdZavT->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    for (const TGridColumn& c : kColumns) {
        TColumn& col = dbgrdZavT->Columns().Add();
        col.SetFieldName(c.field);
        col.Title().SetCaption(c.title);
        // The 8 pixels are added on top of the digits: with a digit 7 pixels wide, a column of 12
        // characters becomes 7 * 12 + 8 = 92 pixels.
        col.SetWidth(digit * c.chars + 8);
        // Keeps the same figures for RestoreColumns; a change to the width formula has to be made
        // in both places on this and the line above.
        defaultColumns_.push_back({c.field, c.title, digit * c.chars + 8});
    }
    dbgrdZavT->SetDataSource(&source_);
    // The grid asks for each cell's drawing, so colours and texts are made at paint time and
    // nothing derived is stored in the dataset.
    dbgrdZavT->OnDrawColumnCell = [this](QObject*, const QRect& rect, int dataCol, TColumn* col, TGridDrawState state) {
        DrawCell(rect, dataCol, col, state);
    };
    dbgrdZavT->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(dbgrdZavT, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The menu shows the current template's number in its texts, so they are refreshed before
        // it opens.
        UpdateActions();
        pmGrid->popup(dbgrdZavT->viewport()->mapToGlobal(at));
    });
    connect(dbgrdZavT, &QAbstractItemView::doubleClicked, this, [this] {
        // With no template in view there is nothing to edit, and a double click offers a new order
        // instead.
        if (data_.cdsZavT().IsEmpty())
            acNewZav->trigger();
        else
            acEditZav->trigger();
    });
    gridColumn->addLayout(gridStatus);
    gridColumn->addWidget(dbgrdZavT, 1);

    pnButtons = new QWidget(horizontal);
    pnButtons->setObjectName(QStringLiteral("pnButtons"));
    auto* buttons = new QVBoxLayout(pnButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    const struct {
        const char* name;
        QAction* action;
        QMenu* menu;
    } panelButtons[] = {{"btNewZav", acNewZav, nullptr},
                        {"btWrite", acWrite, pmWrite},
                        {"btDelete", acDelete, pmDelete},
                        {"btView", acView, pmView},
                        {"btOperStop", acOperStop, nullptr}};
    for (const auto& b : panelButtons) {
        auto* button = new QPushButton(b.action->text(), pnButtons);
        button->setObjectName(QString::fromUtf8(b.name));
        QAction* action = b.action;
        QMenu* menu = b.menu;
        // A push button does not follow a QAction by itself, so its enabled state is copied on
        // every change of the action. UpdateActions thus reaches these buttons without knowing
        // them.
        connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
        connect(button, &QPushButton::clicked, this, [this, action, menu] {
            if (menu == nullptr) {
                action->trigger();
                return;
            }
            // From the right-hand buttons the menus show no title line.
            UpdateActions();
            const QList<QAction*> items = menu->actions();
            if (!items.isEmpty()) items.first()->setVisible(false);
            // exec returns when the menu has closed, and just then may the title line be shown
            // again. With popup, which returns at once, the title would reappear while the menu is
            // still open.
            menu->exec(QCursor::pos());
            if (!items.isEmpty()) items.first()->setVisible(true);
        });
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    // The order of these three calls fixes the panes from left to right; the stretch factor for
    // index 1 then falls on the grid, which takes up the extra width.
    horizontal->addWidget(details);
    horizontal->addWidget(pnMain);
    horizontal->addWidget(pnButtons);
    horizontal->setStretchFactor(1, 1);

    auto* gbMsgs = new QGroupBox(QStringLiteral("Сообщения"), vertical);
    gbMsgs->setObjectName(QStringLiteral("gbMsgs"));
    lvMsgs = new QTreeWidget(gbMsgs);
    lvMsgs->setObjectName(QStringLiteral("lvMsgs"));
    lvMsgs->setRootIsDecorated(false);
    lvMsgs->setHeaderLabels({"№", "Время", "Сообщение"});
    lvMsgs->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    lvMsgs->header()->setStretchLastSection(true);
    // The list holds the actions for their keys; its pop-up menu is the owner-drawn one.
    lvMsgs->addActions({acViewMsg, acDeleteMsg, acClearMsgs});
    lvMsgs->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lvMsgs, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        UpdateActions();
        pmMsgs->popup(lvMsgs->viewport()->mapToGlobal(at));
    });
    // Connected besides currentItemChanged, because a click on the line that is already current
    // changes no item but should still bring the grid back to its template.
    connect(lvMsgs, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* line) { MsgClicked(line); });
    connect(lvMsgs, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* line) {
        // The item is null when the list has been emptied; the actions are still refreshed then,
        // so that viewing and deleting a message become disabled.
        if (line != nullptr) MsgClicked(line);
        UpdateActions();
    });
    connect(lvMsgs, &QTreeWidget::itemDoubleClicked, this, [this] { acViewMsg->trigger(); });
    (new QVBoxLayout(gbMsgs))->addWidget(lvMsgs);
    vertical->addWidget(horizontal);
    vertical->addWidget(gbMsgs);
    vertical->setStretchFactor(0, 3);
    vertical->setStretchFactor(1, 1);
    column->addWidget(vertical, 1);
    setCentralWidget(central);

    sbOperation = new QLabel(this);
    sbOperation->setObjectName(QStringLiteral("sbOperation"));
    sbProgress = new QLabel(this);
    sbProgress->setObjectName(QStringLiteral("sbProgress"));
    statusBar()->addWidget(sbOperation);
    statusBar()->addWidget(sbProgress, 1);
    // Reserves room for a long operation text, so the progress text beside it does not shift as
    // operations start and end.
    sbOperation->setMinimumWidth(
        fontMetrics().horizontalAdvance(QStringLiteral(" удаление заявок из списка шаблонов ")));
}

// Formats a date value, or gives "?" for one that cannot be shown: zero, negative, infinite or
// above the upper bound. The test is written as !(value > 0) so that NaN, for which every
// comparison is false, is caught too.
std::string TZavTMainWindow::TimeFieldText(double value) {
    if (!(value > 0) || !std::isfinite(value) || value > 2958465.0) return "?";
    return FormatDateTime("hh:nn:ss  dd.mm.yyyy", value);
}

// Gives the text for one column of the dataset's current record. Columns that need neither session
// nor share are answered first; without these two the raw field is shown, since lot and rate
// cannot be looked up. A failure is logged and yields empty text, so one bad record does not stop
// the painting.
std::string TZavTMainWindow::GetDBGridDrawString(const std::string& name) {
    TClientDataSet& ds = data_.cdsZavT();
    try {
        const std::string session = FieldText(ds, "session");
        const std::string share = FieldText(ds, "share");
        if (name == "add_time" || name == "write_time" || name == "edit_time") {
            TField* f = ds.FindField(name);
            // A missing or null time is passed on as 0, which TimeFieldText shows as "?".
            return TimeFieldText(f == nullptr || f->IsNull() ? 0.0 : f->AsDateTime());
        }
        if (name == "mnem") return session.empty() || share.empty() ? std::string() : Description(session[0], share);
        // Any value other than "s", an empty one included, is shown as a buy, in line with the row
        // colour chosen in DrawCell.
        if (name == "tip_op") return FieldText(ds, "tip_op") == "s" ? "П" : "К";
        if (name == "zlocked") {
            TField* f = ds.FindField("zlocked");
            return f != nullptr && !f->IsNull() && f->AsBoolean() ? "да" : "нет";
        }
        if (session.empty() || share.empty()) return FieldText(ds, name.c_str());
        if (name == "summ" || name == "rsumm" || name == "summ2") {
            // A lot of one and a rate of zero stay in force when there is no data module to ask.
            Currency lot = Currency::FromInt(1);
            bool flot = false;
            double rate = 0;
            if (TdatmodTorgClient* module = DataModule())
                module->GetShareLotRate(torg_first_char(session), share, lot, flot, rate);
            std::int64_t denom = FieldScaled(ds, "denom");
            // A missing, zero or negative denomination is replaced by a default at the same scale,
            // where 10000000 means 1000.
            if (denom <= 0) denom = 10000000;
            // The price column reads summ, while the total is worked out from rsumm.
            std::int64_t amount = FieldScaled(ds, name == "summ" ? "summ" : "rsumm");
            // Both factors carry the scale of 10000, so their product carries it twice and one
            // division restores it. For rsumm 12.5 and kolich 3: 125000 * 30000 / 10000 = 375000,
            // which is 37.5.
            if (name == "summ2") amount = amount * FieldScaled(ds, "kolich") / 10000;
            return money_lot_denom_to_str(amount, lot.raw, rate, denom);
        }
        if (name == "kolich") return summ_with_unit_to_str(false, true, false, FieldScaled(ds, "kolich"), 0);
        return FieldText(ds, name.c_str());
    } catch (const std::exception& e) {
        LogException("ZavTMain.TZavTMainForm.GetDBGridDrawString", e, true);
    }
    return {};
}

// Paints one cell in the row's colour, sell or buy, or in the highlight colours when it is
// selected. The fields are read from the dataset's current record, so the grid must have the drawn
// row current while it calls this.
void TZavTMainWindow::DrawCell(const QRect& rect, int dataCol, TColumn* column, std::uint8_t state) {
    try {
        TClientDataSet& ds = data_.cdsZavT();
        // Without a record there is neither a colour nor a text to work out, so the grid's own
        // drawing does the job.
        if (column == nullptr || !ds.Active() || ds.IsEmpty()) {
            dbgrdZavT->DefaultDrawColumnCell(rect, dataCol, column, state);
            return;
        }
        QPainter& p = *dbgrdZavT->Canvas();
        const bool selected = state & gdSelected;
        const bool sell = FieldText(ds, "tip_op") == "s";
        // The background is filled before the text is drawn over it. Colours 1 and 2 are looked up
        // at each painting, so a repaint is enough to show changed ones.
        p.fillRect(rect, selected ? palette().color(QPalette::Highlight) : FormColor(sell ? 1 : 2));
        p.setPen(selected ? palette().color(QPalette::HighlightedText) : palette().color(QPalette::Text));
        DrawGridCellText(dbgrdZavT, rect, dataCol, column, state, GetDBGridDrawString(column->FieldName()), true, true,
                         false);
    } catch (const std::exception& e) {
        LogException("ZavTMain.TZavTMainForm.dbgrdZavTDrawColumnCell", e, true);
    }
}

// The number of the current template, or -1 when the list is closed or empty or the field is null.
// Callers treat a negative result as no template.
std::int32_t TZavTMainWindow::CurrentNumber() {
    TClientDataSet& ds = data_.cdsZavT();
    if (!ds.Active() || ds.IsEmpty()) return -1;
    TField* f = ds.FindField("unique_id");
    return f == nullptr || f->IsNull() ? -1 : f->AsInteger();
}

// True for a closed or empty list as well, since a new order can then still be started by choosing
// a share. It is false just when the current template has a blank session.
bool TZavTMainWindow::HasSession() {
    TClientDataSet& ds = data_.cdsZavT();
    return !ds.Active() || ds.IsEmpty() || !FieldText(ds, "session").empty();
}

int TZavTMainWindow::VisibleCount() {
    TClientDataSet& ds = data_.cdsZavT();
    return ds.Active() ? ds.RecordCount() : 0;
}

// Sets the enabled state of the actions from four facts: whether no operation is running, how many
// records there are, whether the tables are ready and whether the current template has a session.
// Handlers call it before testing isEnabled, because not every change of these facts calls it by
// itself.
void TZavTMainWindow::UpdateActions() {
    const bool idle = data_.OperState() == TZavTOperation::None;
    const int n = VisibleCount();
    const bool ready = data_.TablesReady();
    const bool session = HasSession();
    acNewZav->setEnabled(idle && session);
    acNewZavs->setEnabled(true);
    // No other file while an operation works on the list.
    for (QAction* a : {acDBFileCreate, acDBFileLoad, acDBFileSave}) a->setEnabled(idle);
    // These open a menu, so they stay enabled on an empty list; the items inside are disabled by
    // the conditions on n below.
    for (QAction* a : {acWrite, acWrite2}) a->setEnabled(idle && ready);
    acWriteSelected->setEnabled(idle && n > 0 && ready && session);
    for (QAction* a : {acWriteIdent, acWriteShare, acWriteAll, acWriteAll2}) a->setEnabled(idle && n > 0 && ready);
    for (QAction* a : {acDelete, acDelete2, acExit, acView, acView2, acViewAll, acSettings}) a->setEnabled(idle);
    for (QAction* a : {acDeleteSelected, acDeleteIdent, acDeleteShare, acDeleteAll, acViewIdent, acViewShare, acEditZav,
                       acEditZavIdent})
        a->setEnabled(idle && n > 0);
    // The opposite of the others: stopping makes sense just while an operation runs.
    acOperStop->setEnabled(!idle);
    // A single record has no order to change.
    acSort->setEnabled(idle && n > 1);
    // The parameters' times are read by no operation, so their dialog stays out of reach.
    acEditParams->setEnabled(false);
    acViewMsg->setEnabled(lvMsgs->currentItem() != nullptr);
    acDeleteMsg->setEnabled(lvMsgs->currentItem() != nullptr);
    acClearMsgs->setEnabled(lvMsgs->topLevelItemCount() > 0);
    // Keeps the user from moving to another row while an operation works on the list.
    dbgrdZavT->setEnabled(idle);
    const std::int32_t number = CurrentNumber();
    const QString selected =
        number < 0 ? QStringLiteral("Шаблон заявки") : QStringLiteral("Шаблон заявки ( № %1 )").arg(number);
    for (QAction* a : {acWriteSelected, acDeleteSelected}) a->setText(selected);
    acEditZav->setText(number < 0 ? QStringLiteral("Шаблон выделенной заявки") : selected);
}

// Collects the distinct template names and the distinct "session|share" pairs. With the dataset
// closed, both arrays stay as they were passed in.
void TZavTMainWindow::DistinctChoices(TStrArray& names, TStrArray& pairs) {
    TClientDataSet& ds = data_.cdsZavT();
    if (!ds.Active()) return;
    // Every template counts, whatever the view shows.
    TClientDataSet all;
    // The filter is switched off on a second cursor over the same records, so the grid's own
    // filter and position are left alone.
    all.CloneCursor(ds, true);
    all.SetFiltered(false);
    GetDistinctFieldValues(&all, "ident", &names);
    GetDistinctFieldValues2(&all, "session", "share", &pairs, '|');
}

// Climbs the parents from the menu itself up to the window. It works because each sub-menu is
// created with its containing menu as parent.
bool TZavTMainWindow::InGridMenu(const QMenu* menu) const {
    for (const QWidget* w = menu; w != nullptr && w != this; w = w->parentWidget())
        if (w == pmGrid) return true;
    return false;
}

// Empties and refills the sub-menus by name and by share for the three operations. It has to run
// after a template is renamed, templates are added or another file is opened; otherwise the items
// would go on offering the old names.
void TZavTMainWindow::BuildMenus() {
    TStrArray names, pairs;
    DistinctChoices(names, pairs);
    for (int kind = 0; kind < 3; ++kind) {
        for (QMenu* menu : identMenus[kind]) {
            // Items that belong to the menu alone are deleted by this call, and their connections
            // go with them, so repeated calls do not pile up handlers.
            menu->clear();
            for (const std::string& name : names) {
                QAction* item = menu->addAction(Q(name));
                item->setData(Q(name));
                // The grid's menu was hooked when it was built, before this item existed. The
                // other menus are drawn differently, so their items are left out.
                if (InGridMenu(menu)) ODMenusHook({item});
                // The name is captured by value, since the local arrays are gone by the time the
                // item is chosen.
                connect(item, &QAction::triggered, this, [this, kind, name] {
                    if (kind == 0) ViewIdent(name);
                    if (kind == 1) data_.GroupWriteIdent(name, 0, "");
                    if (kind == 2) data_.GroupDeleteIdent(name);
                });
            }
        }
        for (QMenu* menu : shareMenus[kind]) {
            menu->clear();
            for (const std::string& pair : pairs) {
                // A pair "T|ABC" splits into session "T" and share "ABC". If there is no bar, the
                // whole text counts as the session and the share is empty.
                const std::size_t bar = pair.find('|');
                const std::string session = pair.substr(0, bar);
                const std::string share = bar == std::string::npos ? std::string() : pair.substr(bar + 1);
                const char letter = session.empty() ? 0 : session[0];
                const std::string description = Description(letter, share);
                // The item shows the description, but its handler works with the session letter
                // and share code, since two shares may have the same description.
                QAction* item = menu->addAction(Q(description));
                item->setData(QStringList{Q(session), Q(share)});
                if (InGridMenu(menu)) ODMenusHook({item});
                connect(item, &QAction::triggered, this, [this, kind, letter, share] {
                    if (kind == 0) ViewShare(letter, share);
                    if (kind == 1) data_.GroupWriteShare(letter, share, 0, "");
                    if (kind == 2) data_.GroupDeleteShare(letter, share);
                });
            }
        }
    }
}

// Fills the two labels of the details column from the current template: the note with its times,
// and the share with its price limits. It runs on every scroll of the dataset and after a filter
// change.
void TZavTMainWindow::ShowTemplateDetails() {
    TClientDataSet& ds = data_.cdsZavT();
    TZavTData t;
    if (!ds.Active() || ds.IsEmpty() || !GetZavTData(ds, t)) {
        lbShare->setText(QStringLiteral("Не найден товар"));
        lbPrim->clear();
        return;
    }
    // Set before the share is looked up, so the note stays visible even when the share is unknown.
    lbPrim->setText(Q(t.prim + "\r\nВремя добавления шаблона в список\t: " + TimeFieldText(t.add_time) +
                      "\r\nВремя записи шаблона заявки в БД\t: " + TimeFieldText(t.write_time)));
    std::unique_ptr<TShareData> share;
    if (!t.share.empty())
        if (TdatmodTorgClient* module = DataModule())
            share = module->GetShareData(t.share, torg_first_char(std::string(1, t.session)));
    if (!share) {
        lbShare->setText(QStringLiteral("Не найден товар"));
        return;
    }
    // Prices per lot are the lot's: the bounds times the lot, the step times the lot; else the
    // step is a price of one unit, kept in whole units.
    const bool perLot = TorgClientParams.summshowlot;
    const std::int64_t lot = share->lot.raw;
    // Price and lot are both scaled, so the product is divided once by the scale. A lower bound of
    // 2.5 with a lot of 10 is shown as 25.
    const std::int64_t minSum = perLot ? share->min_sum.raw * lot / Currency::kScale : share->min_sum.raw;
    const std::int64_t maxSum = perLot ? share->max_sum.raw * lot / Currency::kScale : share->max_sum.raw;
    // The step is an unscaled number, so multiplying it by the raw lot, or by the scale for a
    // single unit, gives a scaled amount directly. A step of 0.01 with a lot of 10 comes out as
    // 0.1.
    const std::int64_t step = std::llround(share->c_chag * static_cast<double>(perLot ? lot : Currency::kScale));
    // A zero limit or step is shown as "X" rather than as a price of nothing.
    auto money = [](std::int64_t v) { return v == 0 ? std::string("X") : money_to_str_kind('2', false, v); };
    lbShare->setText(Q(share->GetTitle() + "\r\nСессия: " + std::string(1, t.session) + "; " +
                       (perLot ? "Цена лота мин-макс-шаг: " : "Цена мин-макс-шаг: ") + money(minSum) + " - " +
                       money(maxSum) + " - " + money(step)));
}

// The one place that changes which templates are shown. An empty filter switches filtering off;
// otherwise the view goes to the first match. The details and actions are refreshed explicitly,
// which also covers a closed dataset, where no scroll takes place.
void TZavTMainWindow::SetViewFilter(const std::string& filter) {
    TClientDataSet& ds = data_.cdsZavT();
    if (ds.Active()) {
        ds.SetFilter(filter);
        ds.SetFiltered(!filter.empty());
        ds.First();
    }
    lbFilter->setText(filter.empty() ? QString() : Q(" фильтр: " + filter));
    lbCount->setText(QStringLiteral("кол-во записей : %1").arg(VisibleCount()));
    ShowTemplateDetails();
    UpdateActions();
}

void TZavTMainWindow::ViewAll() { SetViewFilter(""); }

void TZavTMainWindow::ViewIdent(const std::string& name) {
    if (data_.cdsZavT().IsEmpty()) return ViewAll();
    SetViewFilter(ZavTIdentFilter(name));
}

void TZavTMainWindow::ViewShare(char session, const std::string& share) {
    if (data_.cdsZavT().IsEmpty()) return ViewAll();
    SetViewFilter(ZavTShareFilter(session, share));
    // A share without a match brings back the whole list, so the user is not left with an empty
    // grid.
    if (data_.cdsZavT().IsEmpty()) ViewAll();
}

// Brings the status bar, message list and record count into line with data_. Messages are appended
// and not rebuilt: shownMsgs_ counts those already in the list, so a call with nothing new adds no
// line.
void TZavTMainWindow::SyncStatus() {
    sbOperation->setText(Q(data_.StatusOperation()));
    sbProgress->setText(Q(data_.StatusProgress()));
    const std::vector<TZavTMsg>& messages = data_.Messages();
    // Fewer messages than shown means some were deleted, and the list is refilled from the start:
    // with 5 shown and 4 left, all 4 are added again. Just the sizes are compared, so this must
    // run after a deletion before new messages arrive.
    if (messages.size() < shownMsgs_) {
        lvMsgs->clear();
        shownMsgs_ = 0;
    }
    for (; shownMsgs_ < messages.size(); ++shownMsgs_) {
        const TZavTMsg& m = messages[shownMsgs_];
        // A negative number marks a message that belongs to no template; its first column stays
        // blank.
        auto* line = new QTreeWidgetItem(lvMsgs, {m.number < 0 ? QString() : QString::number(m.number),
                                                  Q(FormatDateTime("hh:nn:ss", m.time)), Q(m.text)});
        // The kind is kept with the line, because ViewMsg later chooses its dialog type from the
        // line alone.
        line->setData(0, Qt::UserRole, m.kind);
        const QColor color = m.kind == 0    ? QColor(Qt::blue)
                             : m.kind == 1  ? QColor(Qt::red)
                             : m.kind == 10 ? QColor(Qt::darkGreen)
                                            : palette().color(QPalette::ButtonText);
        for (int c = 0; c < 3; ++c) line->setForeground(c, color);
    }
    if (data_.cdsZavT().Active()) lbCount->setText(QStringLiteral("кол-во записей : %1").arg(VisibleCount()));
    UpdateActions();
}

// Moves the grid to the template named by the message's number. While an operation runs the
// dataset's position is left alone. A number whose template is gone or filtered out is simply
// searched for without a further notice.
void TZavTMainWindow::MsgClicked(QTreeWidgetItem* line) {
    TClientDataSet& ds = data_.cdsZavT();
    if (line == nullptr || !ds.Active() || data_.OperState() != TZavTOperation::None) return;
    std::int32_t number = 0;
    if (TryStrToInt(line->text(0).toStdString(), number)) ds.Locate("unique_id", Variant(number));
}

void TZavTMainWindow::ViewMsg() {
    QTreeWidgetItem* line = lvMsgs->currentItem();
    if (line == nullptr) return;
    std::string text;
    // Messages take one line in the list, with non-breaking spaces where a line break is meant;
    // the dialog turns them back into breaks.
    StrReplace(line->text(2).toStdString(), "\u00A0", "\r\n", text, true);
    MessageDlgQuiet(text, " ШАБЛОН №" + line->text(0).toStdString(),
                    line->data(0, Qt::UserRole).toInt() == 1 ? TMsgDlgType::mtError : TMsgDlgType::mtInformation, mbOK,
                    0);
}

// Opens the order form for a new order, with the session and share of the current template. If
// there is none, the user is asked for a share first, and cancelling that ends the whole command.
void TZavTMainWindow::NewZav() {
    // Refreshed first, because the method can be reached in other ways than through the enabled
    // action.
    UpdateActions();
    if (!acNewZav->isEnabled()) return;
    TClientDataSet& ds = data_.cdsZavT();
    std::string session, share;
    if (ds.Active() && !ds.IsEmpty() && !FieldText(ds, "session").empty()) {
        session = FieldText(ds, "session");
        share = FieldText(ds, "share");
    } else if (!OrderSlots().SelectShareObject || !OrderSlots().SelectShareObject(session, share)) {
        return;
    }
    TZavPresets presets;
    ZavPresetsInit(presets);
    presets.account = 0;
    presets.session = torg_first_char(session);
    presets.share = share;
    presets.tip_op = 's';
    presets.tip_dop = '6';
    ShowZavForm(std::string(), &presets);
}

// Opens the current template in the order form. Nothing happens while an operation runs, with an
// empty list or when the record cannot be read.
void TZavTMainWindow::EditZav() {
    UpdateActions();
    TZavTData t;
    if (!acEditZav->isEnabled() || !GetZavTData(data_.cdsZavT(), t)) return;
    ZavTEditInForm(t);
}

void TZavTMainWindow::RenameZav() {
    UpdateActions();
    TClientDataSet& ds = data_.cdsZavT();
    if (!acEditZavIdent->isEnabled()) return;
    const std::string old = FieldText(ds, "ident");
    std::string name = old;
    if (!InputQuery("Имя шаблона заявки ( № " + std::to_string(CurrentNumber()) + " )",
                    "Введите новое имя шаблона заявки", name))
        return;
    // Trimmed before the comparison, so adding blanks around the old name does not count as a
    // change and nothing is saved.
    name = TrimEx(name);
    if (name.empty() || name == old) return;
    // Names become menu texts in BuildMenus, where Qt takes an ampersand as the mark of a shortcut
    // letter and does not show it. NewZavsFromFile applies the same rule.
    if (name.find('&') != std::string::npos) {
        MessageDlgQuiet("Имя шаблона заявки не может содержать символ < && >", "", TMsgDlgType::mtError, mbOK, 0);
        return;
    }
    // The change is posted and merged before SaveTemplates, so the file receives the new name; the
    // menus are rebuilt afterwards, because they still hold the old one.
    ds.Edit();
    ds.FieldByName("ident").SetAsString(name);
    ds.Post();
    ds.MergeChangeLog();
    data_.SaveTemplates();
    BuildMenus();
    ShowTemplateDetails();
}

void TZavTMainWindow::EditZCount() {
    TClientDataSet& ds = data_.cdsZavT();
    if (!ds.Active() || ds.IsEmpty()) return;
    std::string text = FieldText(ds, "zcount");
    if (!InputQuery("Имя шаблона заявки ( № " + std::to_string(CurrentNumber()) + " )",
                    "Введите новое количество заявок", text))
        return;
    std::int32_t count = 0;
    if (!TryStrToInt(TrimEx(text), count)) {
        MessageDlgQuiet("Некорректное числовое значение", "", TMsgDlgType::mtError, mbOK, 0);
        return;
    }
    // A negative entry is turned into 0 and not refused: -3 is stored as 0.
    count = std::max(count, 0);
    TField& field = ds.FieldByName("zcount");
    // An unchanged count causes no write. A null field is not the same as 0, so entering 0 there
    // is still stored.
    if (!field.IsNull() && field.AsInteger() == count) return;
    ds.Edit();
    field.SetAsInteger(count);
    ds.Post();
    ds.MergeChangeLog();
    data_.SaveTemplates();
    BuildMenus();
    dbgrdZavT->viewport()->update();
}

// Just asks for the file; the work is done in NewZavsFromFile, which can thus be called with a
// known path.
void TZavTMainWindow::NewZavs() {
    const std::optional<std::string> chosen =
        ChooseFileName({false, "Открыть список товаров", GetConfigDir("FORMS"), "", "Список аукционов (*.AUC)|*.AUC"});
    if (!chosen) return;
    NewZavsFromFile(*chosen);
}

// Creates templates from the share keys in a list file. Name and count are checked before the file
// is read, so a wrong entry ends the command with nothing added.
void TZavTMainWindow::NewZavsFromFile(const std::string& fileName) {
    // The file's name without its folder is offered as the template name, and the dialog may
    // change it.
    std::string name = std::filesystem::path(fileName).filename().string();
    std::int32_t count = 1;
    if (!ZavTAddDialog(name, count)) return;
    if (name.empty()) {
        MessageDlgQuiet("Не введено имя шаблона.\r\nШаблоны заявки не были добавлены", "", TMsgDlgType::mtError, mbOK,
                        0);
        return;
    }
    if (name.find('&') != std::string::npos) {
        MessageBoxQuiet("Имя шаблона заявки не может содержать символ <&&>", "", 0);
        return;
    }
    // A count of 0 is accepted; just a negative one is refused.
    if (count < 0) {
        MessageDlgQuiet("Не введено количество шаблонов.\r\nШаблоны заявки не были добавлены", "", TMsgDlgType::mtError,
                        mbOK, 0);
        return;
    }
    std::vector<std::string> keys;
    std::string error;
    if (!ReadAucListKeys(fileName, keys, error)) {
        MessageDlgQuiet(error, "", TMsgDlgType::mtError, mbOK, 0);
        return;
    }
    const TZavTAucListResult result = ZavTCreateFromAucKeys(data_, pnMain, keys, name, count, [](QWidget* panel) {
        // repaint draws at once, while update would wait for the event loop, which does not get
        // its turn while the templates are being created.
        if (auto* window = qobject_cast<TZavTMainWindow*>(panel->window())) window->dbgrdZavT->viewport()->repaint();
    });
    // Kind 10 gives the line its green colour in SyncStatus, and -1 leaves the number column
    // blank, as the summary belongs to no single template.
    data_.AddMsg(10, -1, result.logLine);
    BuildMenus();
    // Applies the filter already in use once more, which refreshes the count, details and actions
    // without changing what the user has chosen to see.
    SetViewFilter(data_.cdsZavT().Filter());
}

// Hands the scheduler's window the names and shares of the whole list, whatever the grid's filter
// shows at the moment.
void TZavTMainWindow::ShowShe() {
    TStrArray names, pairs;
    DistinctChoices(names, pairs);
    ShowZavTShe(names, pairs);
}

// Does not touch the button's check mark; that follows through OnSheChanged from the scheduler's
// real state.
void TZavTMainWindow::ToggleShe(bool on) {
    if (on)
        data_.StartShe();
    else
        data_.StopShe();
}

void TZavTMainWindow::SetPanelShown(bool shown) {
    // The panel is hidden, not destroyed, so its buttons go on following their actions and are
    // right when it is shown again.
    pnButtons->setVisible(shown);
    acTogglePanel->setChecked(shown);
    const QString hint = shown ? QStringLiteral("Спрятать правую панель с кнопками")
                               : QStringLiteral("Показать правую панель с кнопками");
    acTogglePanel->setToolTip(hint);
}

// Throws away the present columns with their order and widths and creates them anew from the copy
// made in BuildBody. The update bracket lets the grid take the change as one step.
void TZavTMainWindow::RestoreColumns() {
    TDBGridColumns& columns = dbgrdZavT->Columns();
    columns.BeginUpdate();
    columns.Clear();
    for (const TColumnCopy& c : defaultColumns_) {
        TColumn& col = columns.Add();
        col.SetFieldName(c.field);
        col.Title().SetCaption(c.title);
        col.SetWidth(c.width);
    }
    columns.EndUpdate();
}

// Offers for sorting just those grid columns that are real fields of the dataset, since an index
// cannot be built on a column that exists in the grid alone.
void TZavTMainWindow::SyncSortFields() {
    std::vector<std::pair<std::string, std::string>> dataColumns;
    const TDBGridColumns& columns = dbgrdZavT->Columns();
    for (int i = 0; i < columns.Count(); ++i) {
        const TColumn* c = columns.Items(i);
        if (data_.cdsZavT().FindField(c->FieldName()) != nullptr)
            dataColumns.emplace_back(c->FieldName(), c->TitleText());
    }
    ::SyncSortFields(sortList_, dataColumns);
}

// Turns the sort list into the dataset's index fields and goes to the first record. The list is
// matched with the columns first, because they may have changed since it was made.
void TZavTMainWindow::ApplySort() {
    SyncSortFields();
    std::string fields = SortIndexFields(sortList_);
    // Cuts off the last character, which relies on SortIndexFields ending its text with a
    // separator. The test for empty is needed, as pop_back on an empty string is undefined.
    if (!fields.empty()) fields.pop_back();
    TClientDataSet& ds = data_.cdsZavT();
    if (!ds.Active()) return;
    ds.SetIndexFieldNames(fields);
    ds.First();
}

// Closing hides the window and saves the templates. The registration is undone here and made again
// by the next showEvent, with registered_ keeping the two in pairs.
void TZavTMainWindow::closeEvent(QCloseEvent* event) {
    // No window goes away under a running operation: it would be left without its stop.
    if (data_.OperState() != TZavTOperation::None) {
        event->ignore();
        return;
    }
    event->accept();
    if (registered_) {
        // Without a stored layout the next showing starts from the default colours again.
        if (!HasFormLayout(this, kInstance)) SetFormColors(this, DefaultColors());
        UnregActiveForm(this);
        registered_ = false;
    }
    data_.acOperStop();
    data_.SaveTemplates();
}

void TZavTMainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Show events can come more than once without a close between them; the flag keeps the window
    // from being registered twice.
    if (registered_) return;
    registered_ = true;
    RegActiveFormColors(this, kInstance, DefaultColors());
    // Follows the registration, because FormColor uses stored colours just for a registered
    // window.
    ApplyColors();
}

// Answers the application's own messages. A result of 1 means the message was dealt with, and 0
// leaves it to further handling, which a system command still needs after the settings are saved.
LResult TZavTMainWindow::HandleMessage(MessageId msg, WParam wParam, LParam) {
    switch (msg) {
        case WM_APP_COOLBAR_LAYOUT: SetCoolBarHeight(cbMain, coolBarHeight_, CoolBarHeight(cbMain)); return 1;
        case WM_APP_APPLY_FORM_SETTINGS: ApplyColors(); return 1;
        case WM_SYSCOMMAND:
            // The layout store has saved the window's layout by now; its own settings follow.
            if (wParam == SC_SAVEFORM) SaveSettings();
            return 0;
        default: return 0;
    }
}

// Colours are counted from 1, so n = 1 reads element 0 of the defaults; n must lie within that
// list. A stored colour wins when it is set, and system colours are resolved through the window's
// palette.
QColor TZavTMainWindow::FormColor(int n) {
    const TColor fallback = DefaultColors()[static_cast<std::size_t>(n - 1)];
    const TColor stored = FindActiveForm(Handle()) != nullptr ? GetFormColor(this, n) : 0;
    return ResolveColor(ColorIsSet(stored) ? stored : fallback, palette());
}

void TZavTMainWindow::ApplyColors() {
    for (auto [label, n] : {std::pair{lbShare, 3}, std::pair{lbPrim, 4}}) {
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText, FormColor(n));
        label->setPalette(colours);
    }
    // The row colours are looked up in DrawCell while painting, so the grid needs no more than a
    // repaint.
    dbgrdZavT->viewport()->update();
}

// Saves the tool bar's bands and the settings held by data_. It runs at the end of setting up the
// bands and when the layout is saved by system command.
void TZavTMainWindow::SaveSettings() {
    SaveCoolBarBands(cbMain, ZavTIniFile(), true);
    data_.SaveSettings();
}

// Shows the file just opened. The menus take its names and shares, the filter of the previous file
// is dropped, and the chosen sorting is put on the new contents. The dataset must be open by now.
void TZavTMainWindow::ShowOpenedFile() {
    setWindowTitle(QStringLiteral("Шаблоны заявок - ") +
                   QString::fromStdString(std::filesystem::path(data_.TemplateFile()).filename().string()).toUpper());
    BuildMenus();
    ViewAll();
    ApplySort();
}

void TZavTMainWindow::EditParams() {
    TZavTPropsForm dialog(data_, this);
    dialog.exec();
}

// Shows the window, creating it on the first call and reusing it afterwards. In inform mode it
// does nothing.
void ShowZavTMain() {
    if (IsInformMode()) return;
    TZavTMainForm& data = ZavTMainFormNeeded();
    auto* window = qobject_cast<TZavTMainWindow*>(data.Face());
    if (window == nullptr) {
        auto made = std::make_unique<TZavTMainWindow>(data);
        // The plain pointer is taken before ownership passes to data, because made is empty after
        // the move.
        window = made.get();
        data.SetFace(std::move(made));
    }
    // Opened before ShowOpenedFile, which reads the names, shares and records from the dataset.
    data.OpenDataSet(true);
    window->ShowOpenedFile();
    // A window never shown has no native window yet, which ShowFormNormal needs.
    window->show();
    ShowFormNormal(window);
}

// Looks up the window without creating anything: null when there is no data yet or it has no
// window of this type.
TZavTMainWindow* ZavTMainWindowFind() {
    TZavTMainForm* data = ZavTMainFormFind();
    return data == nullptr ? nullptr : qobject_cast<TZavTMainWindow*>(data->Face());
}
