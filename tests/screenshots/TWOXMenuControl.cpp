// The owner-drawn menus in the main window's colours: a pop-up of the demo day's instruments
// under a title item, with every kind of item the menus draw (tick, radio and special glyphs, a
// default, a disabled and a hint-as-shortcut item) and one item highlighted; and a menu bar with
// the item under the pointer. Neither is a window of its own: the pop-up and the form that shows
// the bar are named after the controller.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/dataset/ClientDataSet.h"
#include "tests/screenshots/Screenshots.h"
#include "ui/controls/mxODMenus.h"

namespace {

const QString kName = QStringLiteral("TWOXMenuControl");

// The controller as the main window sets it up.
void MainWindowMenus() {
    mxODMenusInit(9990);
    SetODMenuParams(0xB8B8DC, 0x5050A0);
    SetODMenuParam2(-1);
}

const screenshots::TScreenshot kPopup("TWOXMenuControl.popup", [](const screenshots::TReplica& replica) -> QWidget* {
    MainWindowMenus();
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(kName);
    menu->addAction(QStringLiteral("<convex>Инструменты дня"));
    const std::unique_ptr<screenshots::TReplicaTable> shares = replica.Table("tor_tab_share");
    TClientDataSet& rows = **shares;
    QAction* highlighted = nullptr;
    int count = 0;
    for (rows.First(); !rows.Eof() && count < 4; rows.Next(), ++count) {
        QAction* item = menu->addAction(QString::fromStdString(rows.FieldByName("share").DisplayText() + " — " +
                                                               rows.FieldByName("name").DisplayText()));
        if (count == 1) highlighted = item;
    }
    if (!highlighted) throw std::runtime_error("в tor_tab_share меньше двух инструментов");
    menu->addSeparator();
    QAction* open = menu->addAction(QStringLiteral("Открыть котировки"));
    open->setShortcut(QKeySequence(Qt::Key_F5));
    menu->setDefaultAction(open);
    QAction* deals = menu->addAction(QStringLiteral("Показывать сделки"));
    deals->setCheckable(true);
    deals->setChecked(true);
    auto* sort = new QActionGroup(menu.get());
    for (const QString& caption : {QStringLiteral("По коду"), QStringLiteral("По наименованию")}) {
        QAction* item = menu->addAction(caption);
        item->setCheckable(true);
        sort->addAction(item);
    }
    sort->actions().front()->setChecked(true);
    menu->addAction(QStringLiteral("Избранное"))->setProperty(kImageIndexProperty, kSpecialImageIndex);
    QAction* order = menu->addAction(QStringLiteral("Новая заявка"));
    order->setProperty(kShortCutProperty, kHintShortCut);
    order->setStatusTip(QStringLiteral("по выбранному инструменту"));
    menu->addAction(QStringLiteral("–"));
    QAction* remove = menu->addAction(QStringLiteral("Удалить из списка"));
    remove->setShortcut(QKeySequence(Qt::Key_F8));
    remove->setEnabled(false);
    ODMenusHook({menu.get()});
    menu->popup(QPoint(40, 40));
    menu->setActiveAction(highlighted);
    return menu.release();
});

const screenshots::TScreenshot kBar("TWOXMenuControl.bar", [](const screenshots::TReplica&) -> QWidget* {
    MainWindowMenus();
    auto form = std::make_unique<QWidget>();
    form->setObjectName(kName);
    form->setWindowTitle(QStringLiteral("Меню"));
    auto* layout = new QVBoxLayout(form.get());
    auto* bar = new QMenuBar(form.get());
    layout->setMenuBar(bar);
    QAction* hot = nullptr;
    for (const QString& caption :
         {QStringLiteral("Файл"), QStringLiteral("Торги"), QStringLiteral("Окна"), QStringLiteral("Справка")}) {
        QMenu* menu = bar->addMenu(caption);
        menu->addAction(QStringLiteral("Пункт меню «") + caption + QStringLiteral("»"));
        if (caption == QStringLiteral("Торги")) hot = menu->menuAction();
    }
    layout->addWidget(new QLabel(QStringLiteral("Пункт «Торги» под указателем"), form.get()));
    ODMenusHook({bar});
    form->resize(bar->sizeHint().width() + 40, form->sizeHint().height());
    form->show();
    // The pointer over the item, no button pressed: the item is hot, its drop-down stays shut.
    const QPoint centre = bar->actionGeometry(hot).center();
    QMouseEvent move(QEvent::MouseMove, centre, bar->mapToGlobal(centre), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    return form.release();
});

}  // namespace
