/*
 * Keeps one read-only window with the description of a share, its lot structure and its delivery
 * and payment terms. ShowCommInfo, reached through the OrderSlots hook, creates the window or
 * reuses the open one, passes session, share and data set to SetShare, then calls Fill, which
 * picks the page and writes the texts. The window does not own the data set: it listens for its
 * end and drops the pointer then. A share bounds notice refills the window if it shows that same
 * share. The registration object installs the hook and the subscription; its destructor clears the
 * hook and deletes the window.
 */
#include "market/comminfo/CommInfoForm.h"

#include <QAction>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

#include "foundation/DebugLog.h"
#include "foundation/TracedCriticalSection.h"
#include "foundation/mxWordProcs.h"
#include "orders/OrderSlots.h"
#include "session/client/TTorgSessionValues.h"
#include "session/store/d_table1.h"
#include "ui/controls/CBSLotsProcs.h"
#include "ui/controls/ShareQueries.h"
#include "ui/controls/TradeTables.h"

namespace {

// The one window; it clears this when it goes.
QPointer<TCommInfoForm> gInstance;

// A column the data set lacks reads as an empty string, so callers need no check of their own.
std::string Text(TClientDataSet& ds, const char* field) {
    const TField* f = ds.FindField(field);
    return f ? f->AsString() : std::string();
}

std::string Trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

void SetEdit(QLineEdit* edit, const std::string& text, const std::string& hint) {
    edit->setText(QString::fromStdString(text));
    // setText leaves the cursor at the end, which would scroll a long text to its tail; position 0
    // shows its beginning.
    edit->setCursorPosition(0);
    edit->setToolTip(QString::fromStdString(hint));
}

void SetEdit(QLineEdit* edit, const std::string& text) { SetEdit(edit, text, text); }

// "Срок поставки: 3 дня".
std::string DaysText(const char* prefix, std::int64_t days) {
    std::string word;
    PluralWord("", "дней", "день", days, "дня", "дней", word);
    return std::string(prefix) + std::to_string(days) + " " + word;
}

// The name of a term in the reference list; empty when the list or the term is not there.
bool TermName(TClientDataSet& spis, const char* list, const std::string& code, std::string& name) {
    // Locate moves the cursor of spis to the row found, and the name is read from that row. On a
    // miss the caller's name stays untouched, so it counts only after true.
    if (!spis.Locate("spis;kod", {Variant(std::string(list)), Variant(code)}, loCaseInsensitive)) return false;
    name = Trimmed(Text(spis, "name"));
    return true;
}

}  // namespace

// Each control character becomes one space, so the length stays the same: "a\r\nb" turns into "a",
// two spaces, "b". The cast matters where char is signed: a UTF-8 byte such as 0xD0 would compare
// as -48 and Cyrillic text would be blanked.
std::string BlankControlChars(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 32) c = ' ';
    return text;
}

TCommInfoForm::TCommInfoForm(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("CommInfoForm"));
    setWindowTitle(QStringLiteral("Информация по товару"));
    // Freed on close; the process-wide reference clears itself as the window goes.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    PC_Share = new QStackedWidget(this);
    PC_Share->setObjectName(QStringLiteral("PC_Share"));
    column->addWidget(PC_Share);

    TS_Empty = new QWidget(PC_Share);
    TS_Empty->setObjectName(QStringLiteral("TS_Empty"));
    PC_Share->addWidget(TS_Empty);

    TS_TorShare = new QWidget(PC_Share);
    TS_TorShare->setObjectName(QStringLiteral("TS_TorShare"));
    auto* form = new QFormLayout(TS_TorShare);
    form->setContentsMargins(0, 0, 0, 0);
    const auto edit = [this](const char* name) {
        auto* e = new QLineEdit(TS_TorShare);
        e->setObjectName(QString::fromUtf8(name));
        e->setReadOnly(true);
        return e;
    };
    edCCRegion = edit("edCCRegion");
    edCCBasis = edit("edCCBasis");
    edCCZavod = edit("edCCZavod");
    edCCUpack = edit("edCCUpack");
    edCSection = edit("edCSection");
    edCDescr = edit("edCDescr");
    edCUnit = edit("edCUnit");
    edCStPos = edit("edCStPos");
    edCStOpl = edit("edCStOpl");
    edCSrPos = edit("edCSrPos");
    edCSrOpl = edit("edCSrOpl");
    meCDop = new QPlainTextEdit(TS_TorShare);
    meCDop->setObjectName(QStringLiteral("meCDop"));
    meCDop->setReadOnly(true);
    meCDop->setToolTip(QStringLiteral("Доп. условия по нестандартным лотам"));
    meCDop->setMaximumHeight(fontMetrics().height() * 4);
    form->addRow(QStringLiteral("Регион:"), edCCRegion);
    form->addRow(QStringLiteral("Базис:"), edCCBasis);
    form->addRow(QStringLiteral("Завод:"), edCCZavod);
    form->addRow(QStringLiteral("Упаковка:"), edCCUpack);
    form->addRow(QStringLiteral("Отдел / группа:"), edCSection);
    form->addRow(QStringLiteral("Товар:"), edCDescr);
    form->addRow(QString(), edCUnit);
    form->addRow(QStringLiteral("Доп. условия:"), meCDop);
    form->addRow(QStringLiteral("Поставка:"), edCStPos);
    form->addRow(QStringLiteral("Оплата:"), edCStOpl);
    form->addRow(QString(), edCSrPos);
    form->addRow(QString(), edCSrOpl);
    PC_Share->addWidget(TS_TorShare);

    TS_ObjShare = new QWidget(PC_Share);
    TS_ObjShare->setObjectName(QStringLiteral("TS_ObjShare"));
    auto* objColumn = new QVBoxLayout(TS_ObjShare);
    objColumn->setContentsMargins(0, 0, 0, 0);
    ED_c_descr_obj = new QPlainTextEdit(TS_ObjShare);
    ED_c_descr_obj->setObjectName(QStringLiteral("ED_c_descr_obj"));
    ED_c_descr_obj->setReadOnly(true);
    objColumn->addWidget(ED_c_descr_obj);
    PC_Share->addWidget(TS_ObjShare);
    // The empty page stays up until the first Fill chooses one of the other two.
    PC_Share->setCurrentWidget(TS_Empty);

    acClose = new QAction(QStringLiteral("Закрыть"), this);
    acClose->setObjectName(QStringLiteral("acClose"));
    acClose->setShortcut(QKeySequence(Qt::Key_Escape));
    // Escape works while the focus is in this window or one of its child fields, and not from
    // other windows.
    acClose->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(acClose);
    connect(acClose, &QAction::triggered, this, &QWidget::close);
    resize(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 80, sizeHint().height());
}

// Unregisters first, so that a data set outliving the window does not call a destroyed listener.
TCommInfoForm::~TCommInfoForm() {
    if (dataSet_) dataSet_->RemoveListener(this);
}

void TCommInfoForm::Listen(TClientDataSet* dataSet) {
    // The same data set again must not register the window twice. A null data set passes through
    // and only detaches the old one.
    if (dataSet_ == dataSet) return;
    if (dataSet_) dataSet_->RemoveListener(this);
    dataSet_ = dataSet;
    if (dataSet_) dataSet_->AddEndListener(this);
}

// The data set is already going, so the pointer is just dropped, without RemoveListener. A later
// Fill then finds no rows, and the destructor has nothing to detach from.
void TCommInfoForm::DataSetDestroying(TClientDataSet&) { dataSet_ = nullptr; }

// Only stores the choice and moves the listener; the texts change at the next Fill.
void TCommInfoForm::SetShare(TTorgChar session, const std::string& share, TClientDataSet* dataSet) {
    session_ = session;
    share_ = share;
    Listen(dataSet);
}

void TCommInfoForm::Fill() {
    setWindowTitle(QString::fromStdString("Информация по товару:   " + session_.str() + "/" + share_));
    TShareDescr descr;
    ShareDescr(session_, share_, false, descr);
    // The lot structure and the terms come from the current row, so both need an open data set
    // with at least one row.
    const bool rows = dataSet_ && dataSet_->Active() && !dataSet_->IsEmpty();
    std::string lots;
    if (rows) {
        const TField* summ = dataSet_->FindField("summ");
        const double amount = summ ? static_cast<double>(summ->AsCurrency().raw) * cen_factor() : 0.0;
        FormatLotQuantity(session_, share_, true, std::llround(amount), lots);
    }
    // The heading appears only together with a lot text; an empty one leaves no trace in the
    // description.
    const std::string lotPart = lots.empty() ? std::string() : "Структура сложного лота\r\n" + lots;
    // Class 'o' has a page with a single text, so the method ends here and the separate fields and
    // terms are not touched.
    if (descr.klas == TTorgChar::Ascii('o')) {
        PC_Share->setCurrentWidget(TS_ObjShare);
        std::string text = descr.descr;
        if (!lotPart.empty()) text += (text.empty() ? "" : "\r\n\r\n") + lotPart;
        QString shown = QString::fromStdString(text);
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        ED_c_descr_obj->setPlainText(shown);
        return;
    }
    PC_Share->setCurrentWidget(TS_TorShare);
    SetEdit(edCCRegion, descr.region);
    SetEdit(edCCBasis, descr.basis);
    SetEdit(edCCZavod, descr.zavod);
    SetEdit(edCCUpack, descr.upack);
    SetEdit(edCSection, descr.section + " / " + descr.group);
    std::string full = descr.name;
    if (!descr.descr.empty()) full += " / " + descr.descr;
    if (!lotPart.empty()) full += (full.empty() ? "" : "\r\n\r\n") + lotPart;
    // A line edit has one line, so line breaks are blanked in the field while the tooltip keeps
    // them.
    SetEdit(edCDescr, BlankControlChars(full), full);
    SetEdit(edCUnit, "Цена: " + descr.cen + " @ Ед.изм: " + descr.unit);
    if (rows) FillTerms();
}

// Call only with dataSet_ set and on a row, as Fill checks: the pointer is used here without a
// test.
void TCommInfoForm::FillTerms() {
    meCDop->setPlainText(QString::fromStdString(Text(*dataSet_, "c_dop")));
    std::shared_ptr<Td_table_description> table = FindTradeTable("sys_tab_spis30", false);
    if (table && TableReady(table.get())) {
        try {
            T_CS_Guard hold(table->tableLock);  // the dispatcher changes the reference rows under it
            TClientDataSet spis;
            // The clone has its own cursor, so Locate does not move the shared table's position.
            // Being declared after the guard, it is destroyed before the lock is released.
            spis.CloneCursor(*table->get_dataset(), true);
            std::string name;
            if (TermName(spis, "CSTP", Text(*dataSet_, "c_st_pos"), name)) SetEdit(edCStPos, name);
            if (TermName(spis, "CSTO", Text(*dataSet_, "c_st_opl"), name)) SetEdit(edCStOpl, name);
        } catch (const std::exception& e) {
            // Without the reference list the terms keep their last texts.
            WriteLog(1, 1, std::string("TCommInfoForm.Fill: ") + e.what(), "error");
        }
    }
    const TField* pos = dataSet_->FindField("c_sr_pos");
    const TField* opl = dataSet_->FindField("c_sr_opl");
    // Outside the try block, so the day counts are written even when the reference list is absent
    // or fails. A missing column counts as 0 days.
    SetEdit(edCSrPos, DaysText("Срок поставки: ", pos ? pos->AsInteger() : 0));
    SetEdit(edCSrOpl, DaysText("Срок оплаты: ", opl ? opl->AsInteger() : 0));
}

// Null while no window is open, since the QPointer clears itself when the window is deleted.
TCommInfoForm* CommInfoFormInstance() { return gInstance.data(); }

void ShowCommInfo(TTorgChar session, const std::string& share, TClientDataSet* dataSet) {
    // Taken before the creation, because gInstance is set afterwards in both cases. Only a new
    // window is shown, and after Fill, so it appears with its texts; an open one is refilled in
    // place.
    const bool made = !gInstance;
    if (made) gInstance = new TCommInfoForm();
    gInstance->SetShare(session, share, dataSet);
    gInstance->Fill();
    if (made) gInstance->show();
}

// Accepts a null window. Session and share must both match, so notices for other shares cost no
// refill.
void CommInfoShareChanged(TCommInfoForm* window, const std::string& session, const std::string& share) {
    if (window && window->Session().str() == session && window->Share() == share) window->Fill();
}

TCommInfoRegistration::TCommInfoRegistration()
    : bounds_(SubscribeShareBounds([](TTorgChar session, const std::string& share) {
          // The window is looked up at each notice and not captured, as it may have been closed
          // and created anew since the subscription.
          CommInfoShareChanged(CommInfoFormInstance(), session.str(), share);
      })) {
    OrderSlots().ShowCommInfo = ShowCommInfo;
}

// The hook goes first, so no new window can be requested through it while the old one is deleted.
// Deleting null is harmless when none is open. The member bounds_ is destroyed only after this
// body; a notice arriving in between finds a null instance and does nothing.
TCommInfoRegistration::~TCommInfoRegistration() {
    OrderSlots().ShowCommInfo = nullptr;
    delete gInstance.data();
}
