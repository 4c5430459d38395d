/*
 * Collects the deletable orders of a dataset into a window and deletes them one by one in a loop
 * on the user-interface thread. ZavDeleteShow fills the entries and shows the window;
 * acStartExecute runs the loop and pumps messages after each order, which is how clicks, keys and
 * the posted stop get through. A stop changes runFlag_, which the loop reads after the order in
 * hand. Since handlers run in the middle of the loop, running_ bars a second start and
 * closePending_ puts off freeing the window until the loop returns.
 */
#include "orders/lists/TCZavDelete.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

#include "orders/order/WOX_Zav1.h"
#include "platform/AppMessages.h"
#include "platform/dataset/ClientDataSet.h"
#include "ui/controls/ClientState.h"

namespace {

// The one window; cleared as soon as the window closes, so that a new one may open while the
// closed one waits for its run to return.
TTCZavDeleteForm* gForm = nullptr;

const char* StatusWord(int status) {
    switch (status) {
        case 1: return "удаляется";
        case 2: return "удалена";
        case 3: return "ошибка";
        default: return "";
    }
}

// Line breaks (a CR LF pair, or one alone) shown as one non-breaking space each.
std::string OneLine(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\u00A0";
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

TTCZavDeleteForm::TTCZavDeleteForm() {
    setObjectName(QStringLiteral("TCZavDeleteForm"));
    setWindowTitle(QStringLiteral("Удаление заявок"));
    // The stop request is posted to this handle, so it must exist before a run can start; the
    // destructor gives it back.
    CreateHandle();
    const auto makeAction = [this](const char* name, const char* text, const QKeySequence& key) {
        auto* a = new QAction(QString::fromUtf8(text), this);
        a->setObjectName(QString::fromUtf8(name));
        if (!key.isEmpty()) a->setShortcut(key);
        addAction(a);
        return a;
    };
    acStart = makeAction("acStart", "Начали", {});
    acStop = makeAction("acStop", "Стоп", {});
    acExit = makeAction("acExit", "Выход", {});
    acEscape = makeAction("acEscape", "Escape", QKeySequence(Qt::Key_Escape));
    acStop->setEnabled(false);
    connect(acStart, &QAction::triggered, this, &TTCZavDeleteForm::acStartExecute);
    connect(acStop, &QAction::triggered, this, &TTCZavDeleteForm::acStopExecute);
    connect(acExit, &QAction::triggered, this, &TTCZavDeleteForm::acExitExecute);
    connect(acEscape, &QAction::triggered, this, &TTCZavDeleteForm::acEscapeExecute);

    auto* column = new QVBoxLayout(this);
    lvZavList = new QTreeWidget(this);
    lvZavList->setObjectName(QStringLiteral("lvZavList"));
    lvZavList->setRootIsDecorated(false);
    lvZavList->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvZavList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvZavList->setHeaderLabels({QStringLiteral("Заявка"), QStringLiteral("Состояние"), QStringLiteral("Ошибка")});
    lvZavList->header()->resizeSection(0, 150);
    lvZavList->header()->resizeSection(1, 90);
    // An error is shown whole: a long one widens its column and the list scrolls sideways.
    lvZavList->header()->setStretchLastSection(false);
    lvZavList->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    column->addWidget(lvZavList, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QAction* a : {acStart, acStop, acExit}) {
        auto* b = new QPushButton(a->text(), this);
        // Replaces the "ac" prefix: acStart gives btnStart.
        b->setObjectName(QStringLiteral("btn") + a->objectName().mid(2));
        connect(b, &QPushButton::clicked, a, &QAction::trigger);
        connect(a, &QAction::changed, b, [a, b] { b->setEnabled(a->isEnabled()); });
        // acStop was disabled before the connection above existed, so the first state has to be
        // copied by hand.
        b->setEnabled(a->isEnabled());
        buttons->addWidget(b);
    }
    column->addLayout(buttons);
    StatusBar1 = new QLabel(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFrameShape(QFrame::StyledPanel);
    column->addWidget(StatusBar1);
    resize(560, 360);
}

TTCZavDeleteForm::~TTCZavDeleteForm() {
    // Compared first, because a newer window may already hold the pointer while this one was
    // finishing its run.
    if (gForm == this) gForm = nullptr;
    DestroyHandle();
}

// Adds a waiting entry to the data only; the view shows it after the next FillList.
void TTCZavDeleteForm::AddOrder(const std::string& zav) { entries_.push_back({zav, {}}); }

// Row i of the view stands for entries_[i], and ShowEntry relies on it, so any reordering of the
// entries calls for a new FillList.
void TTCZavDeleteForm::FillList() {
    lvZavList->clear();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        // Constructing the item with the tree as parent appends it and hands over ownership;
        // clear() above deletes the former items.
        new QTreeWidgetItem(lvZavList);
        ShowEntry(static_cast<int>(i));
    }
}

void TTCZavDeleteForm::ShowEntry(int index) {
    QTreeWidgetItem* item = lvZavList->topLevelItem(index);
    if (!item) return;
    const Entry& e = entries_[index];
    item->setText(0, QString::fromStdString(e.zav));
    item->setText(1, QString::fromUtf8(StatusWord(e.data.status)));
    item->setText(2, QString::fromStdString(OneLine(e.data.error)));
    const QColor color = e.data.status == 3 ? QColor(Qt::red) : palette().color(QPalette::ButtonText);
    for (int c = 0; c < 3; ++c) item->setForeground(c, color);
}

void TTCZavDeleteForm::acStartExecute() {
    // acStopExecute enables the start button again while the loop is still finishing an order, so
    // a start can arrive from inside the pump. It is ignored here.
    if (running_) return;
    acStart->setEnabled(false);
    acStop->setEnabled(true);
    // Sorted as text, so "10" comes before "9". The list is refilled at once to keep rows and
    // entries in step.
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.zav < b.zav; });
    FillList();
    runFlag_ = 1;
    running_ = true;
    const int count = static_cast<int>(entries_.size());
    int remaining = count;
    // The deletion and the pumps below may close this window: it is freed only after the run.
    QPointer<TTCZavDeleteForm> self(this);
    for (int i = 0; i < count; ++i) {
        // Starting again after a stop goes on with the waiting orders; deleted and failed ones are
        // passed over.
        if (entries_[i].data.status == 0) {
            entries_[i].data.status = 1;
            ShowEntry(i);
            lvZavList->scrollToItem(lvZavList->topLevelItem(i));
            char progress[32];
            // Shows the part done before this order: with four waiting orders the first shows
            // 0.00% and the third 50.00%.
            std::snprintf(progress, sizeof progress, " >> %.2f%%",
                          (1.0 - static_cast<double>(remaining) / count) * 100.0);
            StatusBar1->setText(QString::fromStdString("Удаление заявки: " + entries_[i].zav + progress));
            // Painted at once, since the deletion that follows keeps the loop from returning to
            // Qt's event handling.
            lvZavList->viewport()->repaint();
            std::string error;
            const bool ok = DeleteZavByNum(entries_[i].zav, std::string(), std::string(), error, true, false);
            // If the window was destroyed during the call, self is null and no member may be
            // touched any more; the same holds after the pump below.
            if (!self) return;
            --remaining;
            entries_[i].data.status = ok ? 2 : 3;
            entries_[i].data.error = ok ? std::string() : error;
            ShowEntry(i);
            lvZavList->viewport()->repaint();
            // Delivers a posted stop, which sets runFlag_ to 2 in time for the test below.
            ProcessMessagesLogged();
            if (!self) return;
        }
        // Read after the order's result is stored, so a stop never leaves an order shown as being
        // deleted. The buttons were already switched by acStopExecute.
        if (runFlag_ != 1) {
            StatusBar1->setText(QStringLiteral("Удаление заявок прекращено"));
            runFlag_ = 0;
            running_ = false;
            if (closePending_) deleteLater();
            return;
        }
    }
    StatusBar1->setText(QStringLiteral("Удаление заявок закончено"));
    acStart->setEnabled(true);
    acStop->setEnabled(false);
    runFlag_ = 0;
    running_ = false;
    if (closePending_) deleteLater();
}

// Posted rather than set directly, so the flag changes when the loop pumps messages. Without a run
// there is nothing to stop and nothing is sent.
void TTCZavDeleteForm::RequestStop() {
    if (running_) PostMessage(Handle(), WM_APP_ZAVDEL_STOP, 2, 0);
}

void TTCZavDeleteForm::acStopExecute() {
    acStart->setEnabled(true);
    acStop->setEnabled(false);
    RequestStop();
}

void TTCZavDeleteForm::acExitExecute() {
    // During a run both this call and closeEvent post a stop; the two carry the same value.
    acStopExecute();
    close();
}

void TTCZavDeleteForm::acEscapeExecute() {
    // During a run the first Escape stops it and the next closes the window, because stopping
    // disables acStop.
    if (acStop->isEnabled())
        acStopExecute();
    else
        acExitExecute();
}

LResult TTCZavDeleteForm::HandleMessage(MessageId msg, WParam wParam, LParam) {
    if (msg == WM_APP_ZAVDEL_STOP) WMZavDelStop(wParam);
    return 0;
}

void TTCZavDeleteForm::WMZavDelStop(WParam wParam) { runFlag_ = static_cast<int>(wParam); }

void TTCZavDeleteForm::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (gForm == this) gForm = nullptr;
    if (running_) {
        // The run is on the stack below this close: it ends after the order in hand and frees
        // the window then.
        RequestStop();
        closePending_ = true;
        return;
    }
    // Deletion is deferred, as the window's own close event is still being handled.
    deleteLater();
}

void ZavDeleteShow(TClientDataSet* dataSet) {
    if (!dataSet || !dataSet->Active() || dataSet->IsEmpty()) return;
    if (gForm) {
        gForm->showNormal();
        gForm->raise();
        gForm->activateWindow();
        return;
    }
    auto* form = new TTCZavDeleteForm;
    // The scan moves the caller's dataset, so its position is saved and its controls are detached
    // until the position is back.
    const TBookmark position = dataSet->GetBookmark();
    dataSet->DisableControls();
    for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) {
        const std::string state = dataSet->FieldByName("state").AsString();
        // FindField gives null when the dataset has no such field, and the order is then accepted.
        // With the field, 0 is accepted and 5 is skipped.
        const TField* lot = dataSet->FindField("shlot_num");
        if ((state == "1" || state == "2") && (!lot || lot->AsInteger() <= 0))
            form->AddOrder(dataSet->FieldByName("zav").AsString());
    }
    if (dataSet->BookmarkValid(position)) dataSet->GotoBookmark(position);
    dataSet->EnableControls();
    // The form was neither shown nor stored in gForm, so it can be deleted directly.
    if (form->Entries().empty()) {
        delete form;
        return;
    }
    gForm = form;
    form->FillList();
    form->show();
}

// Returns null as soon as the window is closed, even if its run has not yet returned.
TTCZavDeleteForm* ZavDeleteForm() { return gForm; }

void CloseMassDelete() {
    // Goes through closeEvent, so a run in progress ends after its current order.
    if (gForm) gForm->close();
}
