// The list combo box over the demo day's delivery terms, dropped down: the box and its list are
// windows of their own, so one picture holds both in their places.
#include <QAbstractItemView>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "platform/MessageLoop.h"
#include "tests/screenshots/Screenshots.h"
#include "ui/controls/mxSpisComboBox.h"

namespace {

const screenshots::TScreenshot kShot("TmxSpisComboBox", [](const screenshots::TReplica& replica) -> QWidget* {
    auto* picture = new QLabel;
    picture->setObjectName("TmxSpisComboBox");
    auto* form = new QWidget(picture, Qt::Window);
    auto* column = new QVBoxLayout(form);
    auto* box = new TmxSpisComboBox(form);
    box->setObjectName("cbDelivery");
    column->addWidget(box);
    column->addStretch(1);
    box->SetSpis("CSTP");
    box->SetSpisDataSet(&**screenshots::KeepWith(picture, replica.Table("sys_tab_spis30")));
    box->SetValue("2");
    form->resize(box->sizeHint().width() + 40, box->sizeHint().height() * 8);
    form->show();
    box->showPopup();
    QWidget* popup = box->view()->window();
    pumpFor(5000, [popup] { return popup->isVisible(); });
    QPixmap screen(form->size());
    QPainter painter(&screen);
    painter.drawPixmap(0, 0, form->grab());
    painter.drawPixmap(popup->mapToGlobal(QPoint(0, 0)) - form->mapToGlobal(QPoint(0, 0)), popup->grab());
    painter.end();
    box->hidePopup();
    form->hide();
    picture->setPixmap(screen);
    picture->show();
    return picture;
});

}  // namespace
