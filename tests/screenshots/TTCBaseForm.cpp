// The base windows with the demo day's data: the tool-bar window over the day's instruments,
// the same window as a selection dialog, the dialog window with the first order's price and
// quantity, and the list of open windows popped up over three such windows.
#include <QApplication>
#include <QFont>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/AppMessages.h"
#include "platform/MessageLoop.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSource.h"
#include "tests/screenshots/Screenshots.h"
#include "ui/controls/mxODMenus.h"
#include "ui/grid/DBGridColumns.h"
#include "ui/grid/mxDBGrid.h"
#include "ui/layout/TCBaseCustomDlgForm.h"
#include "ui/layout/TCBaseData.h"

namespace {

using screenshots::TReplica;

// The day's instruments in a sortable grid of a tool-bar window.
TTCBaseCustomForm* SharesForm(const TReplica& replica, const std::string& caption, const std::string& instance,
                              QWidget* owner = nullptr) {
    auto* form = TTCBaseForm::Create<TTCBaseCustomForm>(owner, caption, instance);
    auto* source = new TDataSource(form);
    source->SetDataSet(&**screenshots::KeepWith(form, replica.Table("tor_tab_share")));
    auto* grid = new TmxDBGrid(form);
    grid->setObjectName("dbgMain");
    // The columns are as wide as their fields ask.
    for (const auto& [field, title] : {std::pair{"session", "Сессия"}, std::pair{"share", "Инструмент"},
                                       std::pair{"name", "Наименование"}, std::pair{"lot", "Лот"}}) {
        TColumn& column = grid->Columns().Add();
        column.SetFieldName(field);
        column.Title().SetCaption(title);
    }
    grid->SetDataSource(source);
    form->layout()->addWidget(grid);
    form->resize(form->width(), form->fontMetrics().height() * 20);
    screenshots::FitColumns(form, *grid);
    return form;
}

// The first order of the day in the dialog window's edits.
TTCBaseCustomDlgForm* OrderForm(const TReplica& replica, QWidget* owner = nullptr) {
    auto* form = TTCBaseForm::Create<TTCBaseCustomDlgForm>(owner, "Заявка", "");
    const std::unique_ptr<screenshots::TReplicaTable> orders = replica.Table("tor_tab_orders");
    TClientDataSet& order = **orders;
    if (order.Eof()) throw std::runtime_error("в tor_tab_orders нет заявок");
    auto* fields = new QFormLayout(form->P_Controls);
    auto addEdit = [&](const char* name, const char* label, const std::string& text) {
        auto* edit = new QLineEdit(QString::fromStdString(text), form->P_Controls);
        edit->setObjectName(name);
        fields->addRow(QString::fromUtf8(label), edit);
    };
    addEdit("ED_Share", "Инструмент", order.FieldByName("kod").DisplayText());
    addEdit("ED_Price", "Цена", order.FieldByName("price").DisplayText());
    addEdit("ED_Qty", "Количество", order.FieldByName("qty").DisplayText());
    auto* buttons = new QVBoxLayout(form->P_Buttons);
    for (const auto& [name, caption] : {std::pair{"BT_Send", "Выставить"}, std::pair{"BT_Cancel", "Отмена"}}) {
        auto* button = new QPushButton(QString::fromUtf8(caption), form->P_Buttons);
        button->setObjectName(name);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    const bool buy = order.FieldByName("buysell").DisplayText() == "B";
    form->ED_Status->setText(QString::fromStdString(std::string(buy ? "Покупка " : "Продажа ") +
                                                    order.FieldByName("kod").DisplayText() + ": " +
                                                    order.FieldByName("status").DisplayText()));
    form->resize(460, 220);
    return form;
}

// The window is drawn once its first showing was handled.
void ShowDrawn(QWidget* form) {
    form->show();
    pumpFor(5000, [form] { return form->mask().isEmpty(); });
}

constexpr int kTitleHeight = 24;

// The window as the screen shows it: its grab under a title bar with its caption (a title bar
// draws no control characters) inside a one-pixel border. The run grabs windows without their
// frames, so a picture of several windows, or of a caption, draws the frames itself.
QPixmap Framed(QWidget* window) {
    const QPixmap inside = window->grab();
    QPixmap framed(inside.width() + 2, inside.height() + kTitleHeight + 2);
    framed.fill(QColor(40, 70, 120));
    QPainter painter(&framed);
    QFont font = painter.font();
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    QString caption = window->windowTitle();
    caption.removeIf([](QChar c) { return c.unicode() < 32; });
    painter.drawText(QRect(8, 1, framed.width() - 16, kTitleHeight), Qt::AlignVCenter | Qt::AlignLeft, caption);
    painter.drawPixmap(1, kTitleHeight + 1, inside);
    return framed;
}

// The menus drawn as the main window sets them up, with the shared images.
void MainWindowMenus() {
    mxODMenusInit(9990);
    SetODMenuParams(0xB8B8DC, 0x5050A0);
    SetODMenuParam2(-1);
    if (TTCBaseData* data = TCBaseData()) data->SetMenuImages();
}

const screenshots::TScreenshot kShares("TTCBaseCustomForm", [](const TReplica& replica) -> QWidget* {
    TTCBaseCustomForm* form = SharesForm(replica, "Инструменты", "");
    form->show();
    return form;
});

// A selection dialog's caption carries the "ВЫБОР" tail: the picture shows it in the window's
// title bar. The window is laid out and drawn as its first showing leaves it, without being shown
// as a window of its own, so that the picture is the one window of the class that is shown.
const screenshots::TScreenshot kSelect("TTCBaseCustomForm.select", [](const TReplica& replica) -> QWidget* {
    auto* picture = new QLabel;
    picture->setObjectName("TTCBaseCustomForm");
    TTCBaseCustomForm* form = SharesForm(replica, "Выбор инструмента", "SELECT_SHARE", picture);
    form->layout()->activate();
    SendMessage(form->Handle(), WM_APP_FIRST_SHOW, 0, 0);
    picture->setPixmap(Framed(form));
    picture->show();
    return picture;
});

const screenshots::TScreenshot kOrder("TTCBaseCustomDlgForm", [](const TReplica& replica) -> QWidget* {
    TTCBaseCustomDlgForm* form = OrderForm(replica);
    form->show();
    return form;
});

// Three windows and the list popped up over them, put together as the screen shows them: each
// is a window of its own, so one picture holds their grabs in their places.
const screenshots::TScreenshot kWndList("TTCBaseData.pmWndList", [](const TReplica& replica) -> QWidget* {
    TTCBaseData* data = TCBaseData();
    if (!data) throw std::runtime_error("нет модуля данных");
    MainWindowMenus();
    auto* picture = new QLabel;
    picture->setObjectName("TTCBaseData");
    std::vector<QWidget*> windows{OrderForm(replica, picture),
                                  SharesForm(replica, "Выбор инструмента", "SELECT_SHARE", picture),
                                  SharesForm(replica, "Инструменты", "", picture)};
    QPixmap screen(960, 640);
    screen.fill(QColor(58, 110, 165));
    QPainter painter(&screen);
    QPoint at(20, 20);
    for (QWidget* window : windows) {
        window->move(at);
        ShowDrawn(window);
        painter.drawPixmap(at, Framed(window));
        at += QPoint(140, 110);
    }
    // The list drops from the window-list button of the top window, the active one.
    auto* top = static_cast<TTCBaseCustomForm*>(windows.back());
    QApplication::setActiveWindow(top);
    const QPoint menuAt =
        top->pos() + QPoint(1, kTitleHeight + 1) + top->BT_WndList->mapTo(top, QPoint(0, top->BT_WndList->height()));
    data->pmWndList->popup(menuAt);
    pumpFor(5000, [data] { return data->pmWndList->isVisible() && !data->pmWndList->actions().isEmpty(); });
    const QPixmap list = data->pmWndList->grab();
    painter.drawPixmap(menuAt, list);
    painter.setPen(QColor(120, 120, 120));
    painter.drawRect(QRect(menuAt, list.size()).adjusted(-1, -1, 0, 0));  // the pop-up's own border
    data->pmWndList->hide();
    painter.end();
    for (QWidget* window : windows) window->hide();
    picture->setPixmap(screen);
    picture->show();
    return picture;
});

}  // namespace
