/*
 * Shows the clients in a grid over a clone of the data module's client dataset, lets the user
 * toggle the own-list mark and hands a picked client to the caller. PostCreateForm binds the
 * window, CloneCursors opens the clone, fits the columns and switches the filter on, and
 * AfterShowSettings filters once more. The filter reads the shared list selection as it tests a
 * record, so a changed selection shows only after the filter has run again. A pick is written
 * through pointers that the caller sets beforehand and must keep valid until then; modalResult_ is
 * set before the window closes.
 */
#include "orders/lists/ClientsList.h"

#include <QAction>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

#include "foundation/MessageDialogs.h"
#include "platform/TextCodec.h"
#include "session/client/TTorgClientParams.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"
#include "ui/controls/ExceptionLog.h"
#include "ui/grid/DBGrid.h"
#include "ui/grid/DBGridColumns.h"

namespace {

// The field names are also keys: FitColumnsToTexts looks the fields up by them, and
// AfterShowSettings finds the column to stretch by "name".
constexpr std::pair<const char*, const char*> kColumns[] = {
    {"client", "Код клиента"}, {"name", "Наименование"}, {"own_list", "Свой"}};

// Each column as wide as the widest of its title and its texts in the rows, so that neither a code
// nor a name is cut and no column runs on empty: the clients' names are far shorter than their
// field. Read through a cursor of its own, which leaves the list's row where it is.
void FitColumnsToTexts(TDBGrid& grid, TClientDataSet& rows) {
    constexpr int kCellMargins = 8;    // left and right of a cell's text, as the grid draws it
    constexpr int kSortMarkRoom = 12;  // right of a title, where a sorting grid draws its mark
    TClientDataSet cursor;
    cursor.CloneCursor(rows, true);
    const QFontMetrics cells = grid.fontMetrics();
    const QFontMetrics titles = grid.horizontalHeader()->fontMetrics();
    TDBGridColumns& cols = grid.Columns();
    for (int i = 0; i < cols.Count(); ++i) {
        TColumn& column = *cols.Items(i);
        // A column starts from its title plus the sort mark and grows to its widest text. With a
        // title of 60 pixels and a widest text of 90, the result is max(60 + 12, 90) + 8 = 98.
        int width = titles.horizontalAdvance(QString::fromStdString(column.TitleText())) + kSortMarkRoom;
        // A column whose field the dataset lacks keeps its title's width.
        if (const TField* field = cursor.FindField(column.FieldName()))
            for (cursor.First(); !cursor.Eof(); cursor.Next())
                width = std::max(width, cells.horizontalAdvance(QString::fromStdString(field->AsString())));
        column.SetWidth(width + kCellMargins);
    }
}

// Only the ASCII letters change, so the bytes of multi-byte UTF-8 characters pass untouched:
// "Select" becomes "SELECT".
std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

}  // namespace

Tfor_ClientsList::Tfor_ClientsList() : TTradeListWindow("Tfor_ClientsList", "Список клиентов", "ClientsList.ini") {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    frame_List_11 = AddFrame(column, "frame_List_11");
    SetListColumns(frame_List_11, kColumns);
    frame_List_11->DBGrid1->SetOptions(frame_List_11->DBGrid1->Options() | dgRowSelect);
    BackupColumns();
    // Esc belongs to this window's own close, which acts in "SELECT" only.
    frame_List_11->CloseFormAct->setShortcuts({});
    SelectClient = MakeAction("SelectClient", "Выбрать клиента", QKeySequence(Qt::Key_Return));
    // Replaces the single shortcut given above, so that both the main Return key and the keypad's
    // Enter pick the client.
    SelectClient->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    OwnListToggle = MakeAction("OwnListToggle", "В свой список Доб. / Удал.", QKeySequence(Qt::Key_Space));
    acClose = MakeAction("acClose", "Закрыть");
    acClose->setShortcuts({QKeySequence(Qt::ALT | Qt::Key_F4), QKeySequence(Qt::Key_Escape)});
    connect(SelectClient, &QAction::triggered, this, &Tfor_ClientsList::SelectClientExecute);
    connect(OwnListToggle, &QAction::triggered, this, &Tfor_ClientsList::OwnListToggleExecute);
    connect(acClose, &QAction::triggered, this, &Tfor_ClientsList::acCloseExecute);
    connect(frame_List_11->DBGrid1, &QAbstractItemView::doubleClicked, this, &Tfor_ClientsList::SelectClientExecute);
    pmList->addAction(SelectClient);
    pmList->setDefaultAction(SelectClient);
    pmList->addAction(OwnListToggle);
    pmList->addSeparator();
    AddShareMenus(pmList, false);
    pmList->addActions({frame_List_11->ListOptions, frame_List_11->DetailedView});
    // With schet2 at 0 the one-client filter lets every row through until a number is set.
    ListSelection().schet1 = TorgClientParams.schetprefix;
    ListSelection().schet2 = 0;
    resize(520, 400);
}

void Tfor_ClientsList::PostCreateForm(const std::string& mode) {
    Bind(mode, "ClientsList.Tfor_ClientsList.PostCreateForm");
}

void Tfor_ClientsList::CloneCursors() {
    auto* module = dynamic_cast<TdatmodTorgClient*>(torg_data_module());
    TClientDataSet& ds = frame_List_11->clidsCL1;
    // Closed before the checks, so that a missing module or an inactive source leaves the list
    // closed and not on its old clone.
    ds.Close();
    if (!module || !module->cdsClientBr.Active()) return;
    ds.CloneCursor(module->cdsClientBr, true);
    FitColumnsToTexts(*frame_List_11->DBGrid1, module->cdsClientBr);
    // The widths were measured on the source's rows, not on this filtered clone. First comes after
    // the filter is on, so that the list starts at a row that passes it.
    ds.SetOnFilterRecord([this](TClientDataSet& d) { return clidsCL1FilterRecord(d); });
    ds.SetFiltered(true);
    ds.First();
    frame_List_11->RecNumberExecute();
}

bool Tfor_ClientsList::clidsCL1FilterRecord(TClientDataSet& ds) {
    const TListSelection& sel = ListSelection();
    if (sel.mode == 0) return true;
    if (sel.mode == 2) {
        // An incomplete code passes every row instead of emptying the list.
        if (sel.schet1.empty() || sel.schet2 <= 0) return true;
        char number[16];
        // The number is padded with zeros to eight digits: schet1 "AB" and schet2 42 match the
        // client "AB00000042". A positive int has at most ten digits, so it fits the buffer with
        // its terminator.
        std::snprintf(number, sizeof number, "%8.8d", sel.schet2);
        return ListFieldText(ds, "client") == sel.schet1 + number;
    }
    return ListFieldText(ds, "own_list") == "+";
}

void Tfor_ClientsList::ReadMoreSettings(T_FormUserData& data) {
    // The keys must match those in WriteMoreSettings, or a saved selection is not found again.
    data.ReadStringVar("SelSchet1", ListSelection().schet1);
    data.ReadIntegerVar("SelSchet2", ListSelection().schet2);
}

void Tfor_ClientsList::WriteMoreSettings(T_FormUserData& data) {
    data.WriteString("SelSchet1", ListSelection().schet1);
    data.WriteInteger("SelSchet2", ListSelection().schet2);
}

void Tfor_ClientsList::showEvent(QShowEvent* event) {
    // Taken before the base class handles the event, so that whatever title it sets can be
    // replaced by the caller's.
    const QString kept = windowTitle();
    TTradeListWindow::showEvent(event);
    if (Upper(InstanceName()) == "SELECTCAP") setWindowTitle(kept);
}

void Tfor_ClientsList::AfterShowSettings() {
    // The names take what the grid has beyond the fitted columns, so that it does not run on
    // empty at the right.
    TDBGrid& grid = *frame_List_11->DBGrid1;
    TDBGridColumns& cols = grid.Columns();
    // With a viewport of 500 pixels and columns of 380 in total, "name" gets 120 more. When the
    // columns already fill the viewport, spare is zero or negative and the loop does not run.
    const int spare = grid.viewport()->width() - grid.horizontalHeader()->length();
    for (int i = 0; i < cols.Count() && spare > 0; ++i)
        if (cols.Items(i)->FieldName() == "name") cols.Items(i)->SetWidth(cols.Items(i)->Width() + spare);
    TClientDataSet& ds = frame_List_11->clidsCL1;
    if (!ds.Active()) return;
    // Switching the filter off and on makes it test the rows again with the selection as it is
    // now.
    ds.SetFiltered(false);
    ds.SetFiltered(true);
    frame_List_11->RecNumberExecute();
}

void Tfor_ClientsList::SelectClientExecute() {
    TClientDataSet& ds = frame_List_11->clidsCL1;
    if (ds.Active() && !ds.IsEmpty()) {
        const std::string code = ListFieldText(ds, "client");
        if (Upper(InstanceName()) != "SELECTEX") {
            if (choice_) {
                choice_->text = Utf8Left(code, 255);
                choice_->chosen = true;
            }
        } else if (pickCode_ && pickName_) {
            *pickCode_ = code;
            *pickName_ = ListFieldText(ds, "name");
        }
    }
    // Set before the closing calls, because closeEvent turns a result that is still 0 into
    // mrCancel.
    modalResult_ = mrOk;
    frame_List_11->CloseFormActExecute();
    close();
}

void Tfor_ClientsList::OwnListToggleExecute() {
    TClientDataSet& ds = frame_List_11->clidsCL1;
    if (!ds.Active() || ds.IsEmpty()) return;
    TField& mark = ds.FieldByName("own_list");
    // A mark other than "+" counts as not own and becomes "+"; a "+" is cleared. Under the
    // own-list filter a cleared row no longer passes.
    const bool own = mark.AsString() == "+";
    ds.Edit();
    mark.SetAsString(own ? "" : "+");
    ds.Post();
    frame_List_11->HardRefreshExecute();
}

void Tfor_ClientsList::acCloseExecute() {
    if (InstanceName() != "SELECT") return;
    modalResult_ = mrCancel;
    close();
}

void Tfor_ClientsList::closeEvent(QCloseEvent* event) {
    // Covers a close that went through neither action, such as the window's frame button; a result
    // already set is kept.
    if (modalResult_ == 0) modalResult_ = mrCancel;
    TTradeListWindow::closeEvent(event);
}
