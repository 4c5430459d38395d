// The order-template window over templates of the demo day's first instruments, a sell and a buy
// of each, one of them placed, with messages of the three kinds and the first template's
// description; the same window with its placing menu dropped down from the tool bar and the
// by-instrument sub-menu open; its parameters dialog; and its scheduler window with a fired and
// two pending entries.
#include <QLabel>
#include <QMenu>
#include <QObject>
#include <QPainter>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "foundation/ConfigPaths.h"
#include "orders/order/WOX_Zav1.h"
#include "orders/templates/ZavTMain.h"
#include "orders/templates/ZavTMainWindow.h"
#include "orders/templates/ZavTProps.h"
#include "orders/templates/ZavTShe.h"
#include "orders/templates/ZavTSort.h"
#include "platform/Clock.h"
#include "platform/MessageLoop.h"
#include "platform/dataset/ClientDataSet.h"
#include "tests/screenshots/Screenshots.h"
#include "ui/controls/CoolBar.h"
#include "ui/controls/mxODMenus.h"

namespace {

// Template data of its own, freed with the window that shows it, on a file of the picture's own
// that starts empty: its templates are numbered from 0, whatever an earlier picture left.
TZavTMainForm* DemoTemplates(const screenshots::TReplica& replica, const std::string& picture) {
    auto* data = new TZavTMainForm;
    data->LoadSettings();
    const std::string file = GetConfigDir("FORMS") + picture + ".XML";
    std::error_code ec;
    std::filesystem::remove(file, ec);
    std::filesystem::remove(file + ".times", ec);
    data->SwitchTemplateFile(file);
    std::unique_ptr<screenshots::TReplicaTable> shares = replica.Table("tor_tab_share");
    TClientDataSet& rows = **shares;
    if (rows.IsEmpty()) throw std::runtime_error("в tor_tab_share нет инструментов");
    int made = 0;
    for (rows.First(); !rows.Eof() && made < 6; rows.Next(), made += 2) {
        for (char side : {'s', 'b'}) {
            TWOXZav order;
            order.session = torg_first_char(rows.FieldByName("session").AsString());
            order.share = rows.FieldByName("share").AsString();
            order.tip_op = side;
            order.tip_dop = side == 's' ? '6' : '1';
            order.kolich = Currency::FromInt(made + 1);
            order.summ = order.rsumm =
                side == 's' ? rows.FieldByName("max_sum").AsCurrency() : rows.FieldByName("min_sum").AsCurrency();
            order.subclient = "K1";
            order.prim = side == 's' ? "продажа по верхней границе" : "покупка по нижней границе";
            std::int32_t added = 0;
            data->AddZavTemplates(&order, made == 0 ? "утро" : "день", added, side == 's' ? 2 : 1);
        }
    }
    data->SetWriteTime(0, ClockDateTime());
    data->AddMsg(0, 0, "заявка выставлена на торги");
    data->AddMsg(1, 1, "oшибка : цена выходит за границы min..max для этого товара");
    data->AddMsg(10, -1, "Добавили 4 шаблона; Пропущено 1 товар; Обработано 100.00% товаров");
    data->SetTablesReady(true);
    return data;
}

TZavTMainWindow* DemoWindow(const screenshots::TReplica& replica, const std::string& picture) {
    TZavTMainForm* data = DemoTemplates(replica, picture);
    auto* window = new TZavTMainWindow(*data);
    QObject::connect(window, &QObject::destroyed, [data] { delete data; });
    window->setWindowTitle(QStringLiteral("Шаблоны заявок - ZAVT.XML"));
    window->BuildMenus();
    window->ViewAll();
    data->cdsZavT().First();
    window->ShowTemplateDetails();
    return window;
}

const screenshots::TScreenshot kShot("TZavTMainForm", [](const screenshots::TReplica& replica) -> QWidget* {
    TZavTMainWindow* window = DemoWindow(replica, "TZavTMainForm");
    window->show();
    return window;
});

// The placing menu as the tool bar's button drops it down, its by-instrument sub-menu open: the
// window and both menus drawn together as the screen shows them, on a form named after the
// window's class.
const screenshots::TScreenshot kMenu("TZavTMainForm.menu", [](const screenshots::TReplica& replica) -> QWidget* {
    // The menus drawn as the main window sets them up.
    mxODMenusInit(9990);
    SetODMenuParams(0xB8B8DC, 0x5050A0);
    SetODMenuParam2(-1);
    std::unique_ptr<TZavTMainWindow> window(DemoWindow(replica, "TZavTMainForm.menu"));
    window->setObjectName(QStringLiteral("TZavTMainFormUnderMenu"));
    window->show();
    if (!pumpFor(10000, [&] { return window->isVisible() && window->windowHandle()->isExposed(); }))
        throw std::runtime_error("окно шаблонов не показано");
    QToolButton* button = nullptr;
    for (QToolButton* b : window->cbMain->findChildren<QToolButton*>())
        if (b->defaultAction() == window->acWrite2) button = b;
    if (button == nullptr) throw std::runtime_error("нет кнопки acWrite2");
    window->UpdateActions();
    QMenu* menu = window->pmWrite;
    // The by-instrument sub-menu of this drop-down (the menu bar and the grid's pop-up have their own).
    QMenu* shares = nullptr;
    for (QMenu* m : window->shareMenus[1])
        if (menu->actions().contains(m->menuAction())) shares = m;
    if (shares == nullptr) throw std::runtime_error("в меню выставления нет подменю по товарам");
    if (shares->actions().isEmpty()) throw std::runtime_error("в меню по товарам нет товаров");
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    if (!pumpFor(10000, [&] { return menu->isVisible(); })) throw std::runtime_error("меню не открылось");
    menu->setActiveAction(shares->menuAction());
    // Beside its line, as the pointer would open it.
    const QPoint beside = menu->mapToGlobal(menu->actionGeometry(shares->menuAction()).topRight());
    shares->popup(beside);
    if (!pumpFor(10000, [&] { return shares->isVisible() && shares->geometry().topLeft() == beside; }))
        throw std::runtime_error("подменю не открылось");
    shares->setActiveAction(shares->actions().first());
    ProcessMessages();
    const QRect windowRect = window->frameGeometry();
    const QRect all = windowRect.united(menu->geometry()).united(shares->geometry()).adjusted(-8, -8, 8, 8);
    QPixmap picture(all.size());
    picture.fill(QColor(0x3a, 0x6e, 0xa5));
    QPainter canvas(&picture);
    canvas.drawPixmap(window->geometry().topLeft() - all.topLeft(), window->grab());
    canvas.drawPixmap(menu->geometry().topLeft() - all.topLeft(), menu->grab());
    canvas.drawPixmap(shares->geometry().topLeft() - all.topLeft(), shares->grab());
    canvas.end();
    shares->hide();
    menu->hide();
    window->hide();
    auto* form = new QLabel;
    form->setObjectName(QStringLiteral("TZavTMainForm"));
    form->setPixmap(picture);
    form->show();
    return form;
});

// The parameters dialog over the settings as a new program folder has them.
const screenshots::TScreenshot kProps("TZavTPropsForm", [](const screenshots::TReplica&) -> QWidget* {
    TZavTMainForm data;
    data.LoadSettings();
    TZavTPropsForm dialog(data);
    dialog.exec();
    return nullptr;  // modal: grabbed and closed inside its loop
});

const screenshots::TScreenshot kShe("TZavTSheForm", [](const screenshots::TReplica&) -> QWidget* {
    auto* she = new TZavTSheForm;
    TZavTSheItems& items = she->Items();
    items.AddItem(true, false, "NT", 0, "", TZavTSheType::ztsAll, EncodeTime(9, 0, 0, 0));
    items.AddItem(true, true, "N", 2, "утро", TZavTSheType::ztsIdent, EncodeTime(10, 30, 0, 0));
    items.AddItem(false, true, "", 0, "T|KRD-FCA-PSH401-EL1-NAV", TZavTSheType::ztsShare, EncodeTime(12, 15, 0, 0));
    items.SortByTime();
    she->FillChoices({"день", "утро"}, {"T|KRD-FCA-PSH401-EL1-NAV", "T|RST-FCA-PSH301-EL1-NAV"});
    she->Refresh();
    she->resize(she->sizeHint().width() + 120, she->sizeHint().height() + 60);
    she->show();
    return she;
});

const screenshots::TScreenshot kSort("TZavTSortForm", [](const screenshots::TReplica& replica) -> QWidget* {
    std::unique_ptr<TZavTMainWindow> window(DemoWindow(replica, "TZavTSortForm"));
    window->SyncSortFields();
    TZavTSortForm dialog(window->SortList());
    dialog.exec();
    return nullptr;  // modal: grabbed and closed inside its loop
});

}  // namespace
