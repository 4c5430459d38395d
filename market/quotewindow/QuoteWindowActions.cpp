/*
 * Makes the named actions of the per-share windows, connects them to what they open and arranges
 * them in pop-up menus and the tool bar. A window first gets its set of share actions, then has
 * them connected to its session and share; their enabled state is worked out separately, against
 * the charts and order slots present at that moment. The layout actions are made singly and mostly
 * connect themselves to the window. Every action here comes from MakeShareWindowAction, which ties
 * it to its window, so the menus only refer to actions and do not own them.
 */
#include "market/quotewindow/QuoteWindowActions.h"

#include <QAction>
#include <QMenu>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

#include "market/store/ShareWindowForm.h"
#include "market/store/SharesStore.h"
#include "orders/OrderSlots.h"
#include "platform/AppMessages.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/mxODMenus.h"
#include "ui/layout/mxBDEFormCtrl.h"

// Without quoteWindow the templates and deal-message members stay null, which the connecting and
// the sub-menu code test before use.
TShareWindowActions MakeShareWindowActions(QWidget* window, bool quoteWindow) {
    TShareWindowActions a;
    if (quoteWindow)
        a.zavTList = MakeShareWindowAction(window, "acZavTList", "Шаблоны заявок", QKeySequence(Qt::ALT | Qt::Key_F3));
    a.cotirsChart = MakeShareWindowAction(window, "acCotirsChart", "Котировки", QKeySequence(Qt::CTRL | Qt::Key_K));
    a.sdelsChart = MakeShareWindowAction(window, "acSdelsChart", "Сделки", QKeySequence(Qt::CTRL | Qt::Key_S));
    a.censChart = MakeShareWindowAction(window, "acCensChart", "Цены", QKeySequence(Qt::CTRL | Qt::Key_C));
    if (quoteWindow)
        a.shareMsgs = MakeShareWindowAction(window, "acShareMsgs", "Окно сообщений о сделках",
                                            QKeySequence(Qt::CTRL | Qt::Key_M));
    a.sdelsTable = MakeShareWindowAction(window, "acSdelsTable", "Сделки");
    a.censTable = MakeShareWindowAction(window, "acCensTable", "Цены");
    return a;
}

// The handlers keep their own copies of session and share, because they run long after the
// caller's arguments are gone. Call it once for a set: a second call would add a second
// connection, and each trigger would open its target twice.
void ConnectShareWindowActions(QObject* context, TTorgChar session, const std::string& share,
                               const TShareWindowActions& a) {
    if (a.zavTList)
        QObject::connect(a.zavTList, &QAction::triggered, context, [] {
            // The slot is looked up at each trigger, not when connecting, so one filled later
            // still works and an empty one does nothing.
            if (OrderSlots().ShowZavTMain) OrderSlots().ShowZavTMain();
        });
    QObject::connect(a.cotirsChart, &QAction::triggered, context,
                     [session, share] { ShowShareCotirsChart(session, share); });
    QObject::connect(a.sdelsChart, &QAction::triggered, context,
                     [session, share] { ShowShareSdelsChart(session, share); });
    QObject::connect(a.censChart, &QAction::triggered, context,
                     [session, share] { ShowShareCensChart(session, share); });
    if (a.shareMsgs)
        QObject::connect(a.shareMsgs, &QAction::triggered, context,
                         [session, share] { ShowShareMsgs(session, share); });
    QObject::connect(a.sdelsTable, &QAction::triggered, context, [session, share] {
        if (OrderSlots().ShowTorgTablesSdels) OrderSlots().ShowTorgTablesSdels(session, share);
    });
    QObject::connect(a.censTable, &QAction::triggered, context, [session, share] {
        if (OrderSlots().ShowTorgTablesCens) OrderSlots().ShowTorgTablesCens(session, share);
    });
}

// Takes the full set of a quote window, as the templates and deal-message actions are used without
// a null test. The state is a snapshot: a chart opened or closed afterwards shows only at the next
// call. With trading false the templates are disabled even when their slot is filled, while the
// two tables depend on their slots alone.
void EnableShareWindowActions(TTorgChar session, const std::string& share, const TShareWindowActions& a, bool trading) {
    const TOrderSlots& s = OrderSlots();
    a.zavTList->setEnabled(trading && static_cast<bool>(s.ShowZavTMain));
    a.sdelsTable->setEnabled(static_cast<bool>(s.ShowTorgTablesSdels));
    a.censTable->setEnabled(static_cast<bool>(s.ShowTorgTablesCens));
    a.cotirsChart->setEnabled(GetShareCotirsChart(session, share) != nullptr);
    a.sdelsChart->setEnabled(GetShareSdelsChart(session, share) != nullptr);
    a.censChart->setEnabled(GetShareCensChart(session, share) != nullptr);
    a.shareMsgs->setEnabled(GetShareMsgs(session, share) != nullptr);
}

void AddShareWindowMenus(QMenu* menu, const TShareWindowActions& a) {
    QMenu* charts = menu->addMenu(QStringLiteral("График"));
    charts->addAction(a.cotirsChart);
    charts->addAction(a.sdelsChart);
    charts->addAction(a.censChart);
    QMenu* tables = menu->addMenu(QStringLiteral("Таблица"));
    tables->addAction(a.sdelsTable);
    tables->addAction(a.censTable);
    if (a.shareMsgs) menu->addAction(a.shareMsgs);
}

// The window owns the action as its parent. Adding the action to the window as well is what makes
// the shortcut work, since Qt matches a widget shortcut only through widgets the action was added
// to; being in a menu that is closed would not do.
QAction* MakeShareWindowAction(QWidget* window, const char* name, const char* text, const QKeySequence& key) {
    auto* a = new QAction(QString::fromUtf8(text), window);
    a->setObjectName(QString::fromUtf8(name));
    if (!key.isEmpty()) a->setShortcut(key);
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    window->addAction(a);
    return a;
}

QAction* MakeDockableAction(TShareWindowForm* window) {
    QAction* a = MakeShareWindowAction(window, "acDockable", "Плавающая");
    a->setCheckable(true);
    a->setChecked(window->Dockable);
    QObject::connect(a, &QAction::triggered, window, [window, a] {
        window->ToggleDockable();
        // Qt has already flipped the check when this runs, so it is set again from the window's
        // Dockable, which decides. The check thus stays right even if the toggle leaves Dockable
        // as it was.
        a->setChecked(window->Dockable);
    });
    return a;
}

// The same bounds go out in two forms: DockRect holds the edges, the UD fields the position and
// size. A window at 100, 50 of 300 by 200 gives DockRect 100, 50, 400, 250 and UD values 100, 50,
// 300, 200. It has to run before the dock settings are read, or it would overwrite them.
void TakeDockDefaults(TShareWindowForm* window, const QAction* dockable) {
    window->Dockable = dockable->isChecked();
    window->DockRect = {window->x(), window->y(), window->x() + window->width(), window->y() + window->height()};
    window->UDLeft = window->x();
    window->UDTop = window->y();
    window->UDWidth = window->width();
    window->UDHeight = window->height();
}

QAction* MakeFormEditAction(TShareWindowForm* window) {
    QAction* a = MakeShareWindowAction(window, "acFormEdit", "Настройка формы...");
    QObject::connect(a, &QAction::triggered, window, [window] { EditFormSettings(window->Handle()); });
    return a;
}

QAction* MakeFormSaveAction(TShareWindowForm* window) {
    QAction* a = MakeShareWindowAction(window, "acFormSave", "Сохранение формы");
    QObject::connect(a, &QAction::triggered, window, [window] { SaveFormSettings(window->Handle()); });
    return a;
}

// Starts checked to agree with the quote form's UpPanelVis, which is true by default. The window
// connects the action itself.
QAction* MakeUpPanelVisAction(QWidget* window) {
    QAction* a = MakeShareWindowAction(window, "acUpPanelVis", "Верхняя панель", QKeySequence(Qt::CTRL | Qt::Key_U));
    a->setCheckable(true);
    a->setChecked(true);
    return a;
}

QAction* MakeCloseQuoteAction(QWidget* window) {
    QAction* a = MakeShareWindowAction(window, "CloseCotirsView", "Закрыть окно");
    // MakeShareWindowAction takes a single key, so the pair is set here; the shortcut context it
    // chose holds for both.
    a->setShortcuts({QKeySequence(Qt::ALT | Qt::Key_F4), QKeySequence(Qt::Key_Escape)});
    QObject::connect(a, &QAction::triggered, window, &QWidget::close);
    return a;
}

// Qt ignores the shortcut of a disabled action, so Ctrl+Z does nothing in this state.
QAction* MakeAutosizeAction(QWidget* window) {
    QAction* a = MakeShareWindowAction(window, "acAutosize", "Autosize", QKeySequence(Qt::CTRL | Qt::Key_Z));
    a->setEnabled(false);
    a->setVisible(false);
    return a;
}

// Meant for a quote window's set, whose templates action is there to be added between the order
// actions and the group information.
void AddQuoteOrderMenus(QMenu* menu, QAction* editZav, QAction* delZav, QAction* groupInfo,
                        const TShareWindowActions& actions) {
    menu->addActions({editZav, delZav, actions.zavTList});
    menu->addSeparator();
    menu->addAction(groupInfo);
    AddShareWindowMenus(menu, actions);
    menu->addSeparator();
}

void EndQuoteMenu(QMenu* menu, QAction* formEdit, QAction* formSave, QAction* defColumns, QAction* autosize,
                  QAction* dockable, QAction* upPanelVis) {
    menu->addSeparator();
    menu->addActions({formEdit, formSave});
    menu->addSeparator();
    menu->addActions({defColumns, autosize, dockable});
    menu->addSeparator();
    menu->addAction(upPanelVis);
    // Hooked after the last item is added, so that the hook is given the complete menu.
    ODMenusHook({menu});
}

// The stored handle can outlive the window it names, hence the IsWindow test before posting; zero
// means there is no window to refresh.
void RefreshRecordInfo(WindowHandle window) {
    if (window != 0 && IsWindow(window)) PostMessageUnique(window, WM_APP_RECINFO_REFRESH, 0, 0, 1024);
}

QToolButton* AddQuoteToolBarTail(QToolBar* bar, QAction* refresh, QAction* upPanelVis, QAction* close,
                                 const QString& upPanelHint) {
    QStyle* style = bar->style();
    refresh->setIcon(style->standardIcon(QStyle::SP_BrowserReload));
    bar->addAction(refresh);
    auto* upPanel = new QToolButton(bar);
    upPanel->setObjectName(QStringLiteral("tbtnUpPanelVis"));
    upPanel->setDefaultAction(upPanelVis);
    // Icon and hint are set after setDefaultAction, which copies the action's own icon and tool
    // tip to the button and would replace them if it came later.
    upPanel->setIcon(style->standardIcon(QStyle::SP_TitleBarShadeButton));
    upPanel->setToolTip(upPanelHint);
    upPanel->setAutoRaise(true);
    bar->addWidget(upPanel);
    close->setIcon(style->standardIcon(QStyle::SP_DialogCloseButton));
    bar->addAction(close);
    return upPanel;
}
