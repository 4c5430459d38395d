#include "market/quotewindow/QuoteWindowActions.h"

#include <QAction>
#include <QMenu>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

#include "market/store/SharesStore.h"
#include "orders/OrderSlots.h"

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

void ConnectShareWindowActions(QObject* context, TTorgChar session, const std::string& share,
                               const TShareWindowActions& a) {
    if (a.zavTList)
        QObject::connect(a.zavTList, &QAction::triggered, context, [] {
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

QAction* MakeShareWindowAction(QWidget* window, const char* name, const char* text, const QKeySequence& key) {
    auto* a = new QAction(QString::fromUtf8(text), window);
    a->setObjectName(QString::fromUtf8(name));
    if (!key.isEmpty()) a->setShortcut(key);
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    window->addAction(a);
    return a;
}

QToolButton* AddQuoteToolBarTail(QToolBar* bar, QAction* refresh, QAction* upPanelVis, QAction* close,
                                 const QString& upPanelHint) {
    QStyle* style = bar->style();
    refresh->setIcon(style->standardIcon(QStyle::SP_BrowserReload));
    bar->addAction(refresh);
    auto* upPanel = new QToolButton(bar);
    upPanel->setObjectName(QStringLiteral("tbtnUpPanelVis"));
    upPanel->setDefaultAction(upPanelVis);
    upPanel->setIcon(style->standardIcon(QStyle::SP_TitleBarShadeButton));
    upPanel->setToolTip(upPanelHint);
    upPanel->setAutoRaise(true);
    bar->addWidget(upPanel);
    close->setIcon(style->standardIcon(QStyle::SP_DialogCloseButton));
    bar->addAction(close);
    return upPanel;
}
