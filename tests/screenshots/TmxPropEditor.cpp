// The property grid with three columns over a filter of the demo participant's deals
// (tor_tab_sdel), its values taken from the first deal: one property of each way a value is
// drawn (a colour swatch, an excluded property, combos, dates and times, a field-bound caption
// with its tail), and the expression built from them below. A second picture shows the colour
// list open over the grid. The grid is no window of its own: the form that shows it is named
// after its class.
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "foundation/mxDateText.h"
#include "foundation/mxDates.h"
#include "platform/MessageLoop.h"
#include "platform/dataset/ClientDataSet.h"
#include "tests/screenshots/Screenshots.h"
#include "ui/properties/mxPropEditor.h"

namespace {

constexpr int kPlaceLimitMs = 5000;  // bounds the waits for the placement and the list: a hung run ends
constexpr int kColorRow = 8;         // the row of the colour in the filter below

// The filter text of the first deal: the properties of a stored filter as the table window
// keeps them.
std::string DealFilter(const screenshots::TReplica& replica) {
    const std::unique_ptr<screenshots::TReplicaTable> deals = replica.Table("tor_tab_sdel");
    if ((*deals)->IsEmpty()) throw std::runtime_error("в tor_tab_sdel нет сделок");
    TClientDataSet& deal = **deals;
    deal.First();
    const std::string day = DateToISO(deal.FieldByName("dat").AsDateTime());
    return "Инструмент; share; pkString; " + deal.FieldByName("share").AsString() + "\n" +
           "Сессия; session; pkCombo; Торговая; Все=; Торговая=" + deal.FieldByName("session").AsString() + "\n" +
           "Период; dat; pkDateX; [" + day + "," + day + "]\n" + "День расчётов; vdat; pkDate; " +
           DateToText(deal.FieldByName("vdat").AsDateTime()) + "\n" + "Время с; tm; -pkTime; 09:30\n" +
           "Продавец; bsale; -pkString; " + deal.FieldByName("bsale").AsString() + "\n" +
           "Количество; kolich; pkDouble; " + deal.FieldByName("kolich").AsString() + "\n" +
           "Только свои; own; -pkBoolean; true\n" + "Цвет строк; color; -pkColor; clMaroon\n" +
           "Клиент # из списка; cbuy; pkStringField; " + deal.FieldByName("cbuy").AsString() +
           "; Клиенты; select kod from dep_tab_client_br\n";
}

// The grid over the filter, shown and placed, on a form that is not yet the one grabbed.
QWidget* PlacedForm(const screenshots::TReplica& replica, int row, TmxPropEditor*& editor) {
    auto* form = new QWidget;
    form->setWindowTitle(QStringLiteral("Отбор сделок"));
    auto* layout = new QVBoxLayout(form);
    editor = new TmxPropEditor(form);
    layout->addWidget(editor, 1);
    auto* expression = new QLabel(form);
    expression->setObjectName(QStringLiteral("Expression"));
    expression->setWordWrap(true);
    layout->addWidget(expression);
    editor->SetGrid3C(true);
    editor->List().LoadFromText(DealFilter(replica), true);
    int captions = 0;
    for (int i = 0; i < editor->Count(); ++i)
        captions =
            std::max(captions,
                     editor->fontMetrics().horizontalAdvance(QString::fromStdString(editor->List().Items(i)->Caption)));
    editor->SetColWidth(captions + 8);
    editor->setMinimumSize(editor->ColWidth() * 3,
                           (editor->Count() + 1) * (editor->RowHeight + editor->GridLineWidth()) + 2);
    std::string text;
    editor->BuildExpression(text);
    expression->setText(QString::fromStdString(text));
    form->resize(form->sizeHint().width() + 120, form->sizeHint().height());
    form->show();
    editor->RefreshRows(true);
    editor->SelectRow(row);
    pumpFor(kPlaceLimitMs, [editor] { return !editor->PlacementStale(); });
    return form;
}

const screenshots::TScreenshot kShot("TmxPropEditor", [](const screenshots::TReplica& replica) -> QWidget* {
    TmxPropEditor* editor = nullptr;
    QWidget* form = PlacedForm(replica, 0, editor);
    // Shown again under the control's name once placed: the grab follows that showing.
    form->hide();
    form->setObjectName(QStringLiteral("TmxPropEditor"));
    form->show();
    return form;
});

// The value list is a window of its own: the picture is the form with the list drawn where it
// lies on the screen.
const screenshots::TScreenshot kPopupShot("TmxPropEditor.popup", [](const screenshots::TReplica& replica) -> QWidget* {
    TmxPropEditor* editor = nullptr;
    std::unique_ptr<QWidget> form(PlacedForm(replica, kColorRow, editor));
    editor->OpenPopup();
    pumpFor(kPlaceLimitMs, [editor] { return editor->Popup()->isVisible(); });
    const QPoint popupAt = editor->Popup()->pos() - form->mapToGlobal(QPoint(0, 0));
    const QRect whole = form->rect().united(QRect(popupAt, editor->Popup()->size()));
    QPixmap picture(whole.size());
    picture.fill(form->palette().color(QPalette::Window));
    {
        QPainter painter(&picture);
        painter.drawPixmap(-whole.topLeft(), form->grab());
        painter.drawPixmap(popupAt - whole.topLeft(), editor->Popup()->grab());
    }
    auto* shot = new QLabel;
    shot->setObjectName(QStringLiteral("TmxPropEditor"));
    shot->setWindowTitle(form->windowTitle());
    shot->setPixmap(picture);
    editor->ClosePopup(false);
    shot->show();
    return shot;
});

}  // namespace
