/*
 * Builds a window that shows one table's rows read-only, wires its controls and lets go of the
 * data when it closes. v_table1_start_new makes the window, then Start picks the dataset, hangs it
 * on source_ and registers the window, and after that fills the bottom panel, the index list and
 * the count. The navigator, grid, edits and memo all read through that one source_, so they share
 * its current row. Release takes back the registration and the cursor; closeEvent and the
 * destructor both go through it.
 */
#include "ui/controls/v_table1.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include "foundation/DebugLog.h"
#include "foundation/MessageDialogs.h"
#include "foundation/mxCDSTable.h"
#include "foundation/mxDataset.h"
#include "net/tuz_shared.h"
#include "session/datamodule/msg_proc.h"
#include "session/store/d_server.h"
#include "session/store/d_table1.h"
#include "ui/controls/DBEdits.h"
#include "ui/controls/VclTypes.h"
#include "ui/controls/mxDBNavigator.h"
#include "ui/grid/DBGrid.h"
#include "ui/grid/DBGridColumns.h"
#include "ui/properties/DSListView.h"

namespace {

// The first memo field in definition order; none.
TField* FirstMemoField(TClientDataSet& ds) {
    for (int i = 0; i < ds.FieldCount(); ++i)
        if (ds.Fields(i).DataType() == ftMemo) return &ds.Fields(i);
    return nullptr;
}

}  // namespace

// The table must not be null: the title is read from it at once, through table_, because the
// parameter has already been moved from. Only widgets and connections are made here; source_ has
// no dataset until Start, so no field can be looked up yet.
Tfor_v_table1::Tfor_v_table1(std::shared_ptr<Td_table_description> table) : QWidget(nullptr), table_(std::move(table)) {
    setObjectName(QStringLiteral("for_v_table1"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromStdString(table_->servis + "." + table_->name));
    auto* column = new QVBoxLayout(this);

    auto* menu = new QMenuBar(this);
    QMenu* updates = menu->addMenu(QStringLiteral("Обновления"));
    N_read_vdat = updates->addAction(QStringLiteral("Последние изменения"));
    N_read_vdat->setObjectName(QStringLiteral("N_read_vdat"));
    N_read_all = updates->addAction(QStringLiteral("Перечитать полностью"));
    N_read_all->setObjectName(QStringLiteral("N_read_all"));
    column->setMenuBar(menu);

    auto* top = new QHBoxLayout;
    navigator_ = new TmxDBNavigator(this);
    navigator_->setObjectName(QStringLiteral("DBNavigator1"));
    // Only the four moving buttons are offered, in keeping with a viewer that changes no rows.
    navigator_->SetVisibleButtons(TmxDBNavigator::Buttons(
        {TmxDBNavigator::nbFirst, TmxDBNavigator::nbPrior, TmxDBNavigator::nbNext, TmxDBNavigator::nbLast}));
    navigator_->SetDataSource(&source_);
    top->addWidget(navigator_);
    GB_kol = new QGroupBox(QStringLiteral("Кол-во записей"), this);
    GB_kol->setObjectName(QStringLiteral("GB_kol"));
    auto* countBox = new QHBoxLayout(GB_kol);
    rec_count = new QLabel(GB_kol);
    rec_count->setObjectName(QStringLiteral("rec_count"));
    // Room for ten digits, so a count up to that length does not shift the controls beside it.
    rec_count->setMinimumWidth(rec_count->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")));
    countBox->addWidget(rec_count);
    top->addWidget(GB_kol);
    l_index = new QComboBox(this);
    l_index->setObjectName(QStringLiteral("l_index"));
    l_index->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    top->addWidget(l_index, 1);
    ch_buttom_visible = new QCheckBox(QStringLiteral("Панель"), this);
    ch_buttom_visible->setObjectName(QStringLiteral("ch_buttom_visible"));
    top->addWidget(ch_buttom_visible);
    BT_Exit = new QPushButton(QStringLiteral("В&ыход"), this);
    BT_Exit->setObjectName(QStringLiteral("BT_Exit"));
    top->addWidget(BT_Exit);
    column->addLayout(top);

    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    // A widget created with the splitter as its parent becomes its next pane. The grid is
    // therefore pane 0 and Panel_buttom pane 1, and the stretch factors below (3 to 1) depend on
    // this order of creation.
    DBGrid1 = new TDBGrid(Splitter1);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->SetOptions((kDefaultDBGridOptions & ~dgEditing) | dgTitles | dgIndicator);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Panel_buttom = new QWidget(Splitter1);
    Panel_buttom->setObjectName(QStringLiteral("Panel_buttom"));
    auto* bottom = new QVBoxLayout(Panel_buttom);
    bottom->setContentsMargins(0, 0, 0, 0);
    editsBox_ = new QWidget(Panel_buttom);
    auto* edits = new QGridLayout(editsBox_);
    edits->setContentsMargins(0, 0, 0, 0);
    // Adds one caption and edit as a grid row and ties the edit to source_. The field name is not
    // set here, since BindBottomPanel must first see which fields the table has.
    const auto addEdit = [&](int row, const char* caption, const char* name) {
        edits->addWidget(new QLabel(QString::fromUtf8(caption), editsBox_), row, 0);
        auto* edit = new TDBEdit(editsBox_);
        edit->setObjectName(QString::fromUtf8(name));
        edit->SetDataSource(&source_);
        edits->addWidget(edit, row, 1);
        return edit;
    };
    ed_name = addEdit(0, "Name", "ed_name");
    ed_prim = addEdit(1, "Prim", "ed_prim");
    ed_vdat = addEdit(2, "Vdat", "ed_vdat");
    bottom->addWidget(editsBox_);
    Memo1 = new TDBMemo(Panel_buttom);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->SetDataSource(&source_);
    Memo1->hide();
    bottom->addWidget(Memo1, 1);
    Panel_buttom->hide();
    Splitter1->setStretchFactor(0, 3);
    Splitter1->setStretchFactor(1, 1);
    column->addWidget(Splitter1, 1);

    acRecInfo = new QAction(QStringLiteral("Record info"), this);
    acRecInfo->setObjectName(QStringLiteral("acRecInfo"));
    acRecInfo->setShortcut(QKeySequence(Qt::Key_F3));
    acRecInfo->setShortcutContext(Qt::WindowShortcut);
    // The action is in no menu, so it has to be added to the window itself for F3 to reach it.
    addAction(acRecInfo);

    cl1_.SetReadOnly(true);
    DBGrid1->OnDrawColumnCell = [this](QObject*, const QRect& rect, int dataCol, TColumn* col, TGridDrawState state) {
        DBGrid1DrawColumnCell(rect, dataCol, col, state);
    };
    connect(BT_Exit, &QPushButton::clicked, this, &Tfor_v_table1::BT_ExitClick);
    connect(ch_buttom_visible, &QCheckBox::clicked, this, &Tfor_v_table1::ch_buttom_visibleClick);
    // The activated signal comes only from the user's choice, not from setCurrentIndex, so filling
    // the list does not switch the index on its own.
    connect(l_index, &QComboBox::activated, this, &Tfor_v_table1::l_indexChange);
    connect(N_read_all, &QAction::triggered, this, [this] { N_read_vdatClick(0); });
    connect(N_read_vdat, &QAction::triggered, this, [this] { N_read_vdatClick(1); });
    connect(acRecInfo, &QAction::triggered, this, &Tfor_v_table1::acRecInfoExecute);
    // Both the box and the label are watched, so that a double click on the number counts as well
    // as one on the frame around it.
    GB_kol->installEventFilter(this);
    rec_count->installEventFilter(this);
}

// The child widgets are deleted by the QWidget destructor, which runs after this class's members
// are gone. They must drop their pointer to source_ here, or they would outlive what they point
// to. After an ordinary close, Release has already run and returns at once.
Tfor_v_table1::~Tfor_v_table1() {
    Release();
    // The grid and the edits let go of the data source before the datasets go.
    DBGrid1->SetDataSource(nullptr);
    navigator_->SetDataSource(nullptr);
    ed_name->SetDataSource(nullptr);
    ed_prim->SetDataSource(nullptr);
    ed_vdat->SetDataSource(nullptr);
    Memo1->SetDataSource(nullptr);
    source_.SetDataSet(nullptr);
}

// Null until Start has chosen a dataset.
TClientDataSet* Tfor_v_table1::ShownDataSet() { return source_.DataSet(); }

// Chooses between two ways to get the rows: with tip_xran equal to 1 cl1_ becomes a cursor
// obtained from the table description, otherwise the window opens a file table of its own. Each
// failure returns before the window is registered, so the caller only has to delete it.
bool Tfor_v_table1::Start() {
    if (table_->tip_xran == 1) {
        if (!table_->clone_cursor_get(&cl1_)) return false;
        // Set only after the cursor was really obtained, so that Release gives back nothing that
        // was never taken.
        cloneHeld_ = true;
        cl1_.SetReadOnly(true);
        source_.SetDataSet(&cl1_);
    } else {
        // A separate table object with the directory, name, extension and index definitions of
        // localTable. These are set before Open, and the window's position and chosen index stay
        // apart from those of localTable.
        fileTable_ = std::make_unique<TCDSTable>();
        if (table_->localTable) {
            fileTable_->SetDirectory(table_->localTable->Directory());
            fileTable_->SetName(table_->localTable->Name());
            fileTable_->SetExtension(table_->localTable->Extension());
            CopyIndexDefs(fileTable_.get(), table_->localTable.get());
        }
        fileTable_->SetReadOnly(true);
        source_.SetDataSet(fileTable_.get());
        if (!fileTable_->Open()) return false;
    }
    DBGrid1->SetDataSource(&source_);
    if (Ttuz_msg_storage* registry = tuz_msg_storage()) {
        // The entry holds plain pointers to the window and its grid, so forget_window must be
        // called before either is destroyed; Release does that.
        auto entry = std::make_unique<Tlist_window_show_item>();
        entry->window = this;
        entry->grid = DBGrid1;
        entry->service = table_->servis;
        entry->table = table_->name;
        registry->add_window(std::move(entry));
    }
    // The dataset must be open by now, because the panel looks its fields up by name.
    BindBottomPanel();
    FillIndexes();
    TClientDataSet& ds = *source_.DataSet();
    for (int i = 0; i < ds.FieldCount(); ++i) {
        TField& field = ds.Fields(i);
        if (field.DataType() != ftCurrency) continue;
        // Currency fields get their text from mxCurrToStr, and a null gives an empty text instead
        // of a zero amount.
        field.OnGetText = [](TField& f, std::string& text, bool) {
            text = f.IsNull() ? std::string() : mxCurrToStr(f.AsCurrency());
        };
    }
    // Each menu entry appears only when its own setting in the table description is above zero: t3
    // for the full read, t4 for the latest changes.
    N_read_all->setVisible(table_->t3 > 0);
    N_read_vdat->setVisible(table_->t4 > 0);
    // The count is there when the window opens; the table goes on changing, and a double click
    // counts it again.
    GB_kolDblClick();
    return true;
}

void Tfor_v_table1::BindBottomPanel() {
    TClientDataSet& ds = *source_.DataSet();
    Memo1->hide();
    // An edit is bound only if its field exists. A table without "prim", for example, leaves
    // ed_prim unbound and the other edits working.
    for (auto [edit, name] : {std::pair{ed_name, "name"}, std::pair{ed_prim, "prim"}, std::pair{ed_vdat, "vdat"}})
        if (ds.FindField(name)) edit->SetDataField(name);
    // A memo field takes over the panel: the edits are hidden as a group and the memo gets the
    // space. None of it is seen until the check box shows Panel_buttom.
    if (TField* memo = FirstMemoField(ds)) {
        editsBox_->hide();
        Memo1->SetDataField(memo->FieldName());
        Memo1->show();
    }
}

void Tfor_v_table1::FillIndexes() {
    l_index->clear();
    // Entry i of indexCodes_ is the code for row i of l_index, so the two are cleared and filled
    // together.
    indexCodes_.clear();
    Ttuz_database_xran* store = tuz_database_xran();
    // With no store or no index list the combo box stays empty and is disabled at the end.
    std::unique_ptr<TClientDataSet> indexes =
        store ? store->get_table_component('i', table_->servis, table_->name) : nullptr;
    if (indexes && indexes->Active()) {
        int selected = -1;
        for (indexes->First(); !indexes->Eof(); indexes->Next()) {
            l_index->addItem(QString::fromStdString(indexes->FieldByName("name").AsString()));
            indexCodes_.push_back(indexes->FieldByName("kod").AsString());
            // The code has just been appended, so its position is the size less one: a mark on the
            // second row gives 2 - 1 = 1. If several rows are marked, the last one wins. The
            // "base" field itself may be missing.
            if (const TField* base = indexes->FindField("base"); base && base->AsBoolean())
                selected = static_cast<int>(indexCodes_.size()) - 1;
        }
        indexes->Close();
        if (selected >= 0) {
            l_index->setCurrentIndex(selected);
            // Called by hand, because setCurrentIndex does not raise the activated signal.
            l_indexChange();
        }
    }
    // With fewer than two entries there is nothing to choose between.
    l_index->setEnabled(l_index->count() >= 2);
}

void Tfor_v_table1::BT_ExitClick() { close(); }

void Tfor_v_table1::ch_buttom_visibleClick() { Panel_buttom->setVisible(ch_buttom_visible->isChecked()); }

void Tfor_v_table1::GB_kolDblClick() {
    TClientDataSet* ds = source_.DataSet();
    // Only a dataset in browse state is counted; otherwise the label is blank, which differs from
    // a real count of 0.
    rec_count->setText(ds && ds->State() == dsBrowse ? QString::number(ds->RecordCount()) : QString());
}

void Tfor_v_table1::l_indexChange() {
    const int i = l_index->currentIndex();
    // An empty combo box reports -1, which must not reach the vector.
    if (i < 0 || i >= static_cast<int>(indexCodes_.size()) || !source_.DataSet()) return;
    try {
        source_.DataSet()->SetIndexName(indexCodes_[static_cast<std::size_t>(i)]);
    } catch (const std::exception& e) {
        // A failed switch of index is logged and the window stays open.
        WriteLog(1, 1, std::string("Tfor_v_table1.l_indexChange: ") + e.what(), "error");
    }
}

void Tfor_v_table1::N_read_vdatClick(int mode) {
    std::string error;
    // A refusal comes back as text in error, and that text is shown to the user.
    if (!table_->read_allowed(mode, error)) tuz_info_box("", error);
}

void Tfor_v_table1::acRecInfoExecute() { ShowRecordInfo(source_.DataSet(), this); }

// Paints currency cells itself and hands every other cell to the grid's default drawing. The
// currency text comes from the field's DisplayText.
void Tfor_v_table1::DBGrid1DrawColumnCell(const QRect& rect, int dataCol, TColumn* column, int state) {
    try {
        TClientDataSet* ds = source_.DataSet();
        TField* field = column && ds ? ds->FindField(column->FieldName()) : nullptr;
        QRect textRect = rect;
        const TAlignment alignment = column ? column->Alignment() : taLeftJustify;
        // The text is set in from the edge it leans on, 1 pixel on the left or 3 on the right. The
        // background still fills the whole cell.
        if (alignment == taLeftJustify) textRect.adjust(1, 0, 0, 0);
        if (alignment == taRightJustify) textRect.adjust(0, 0, -3, 0);
        if (!field || field->DataType() != ftCurrency || !DBGrid1->Canvas()) {
            DBGrid1->DefaultDrawColumnCell(rect, dataCol, column, static_cast<TGridDrawState>(state));
            return;
        }
        QPainter& painter = *DBGrid1->Canvas();
        const bool selected = state & gdSelected;
        // The background goes first, since it covers the cell and would wipe out text drawn before
        // it.
        painter.fillRect(rect, DBGrid1->palette().color(selected ? QPalette::Highlight : QPalette::Base));
        painter.setPen(DBGrid1->palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
        const Qt::Alignment h = alignment == taRightJustify ? Qt::AlignRight
                                : alignment == taCenter     ? Qt::AlignHCenter
                                                            : Qt::AlignLeft;
        painter.drawText(textRect, static_cast<int>(h | Qt::AlignVCenter | Qt::TextSingleLine),
                         QString::fromStdString(field->DisplayText()));
    } catch (const std::exception&) {
        // A cell that cannot be drawn stays as it was; the next paint tries again.
    }
}

void Tfor_v_table1::Release() {
    // Runs once: after an ordinary close both closeEvent and the destructor call it.
    if (released_) return;
    released_ = true;
    // The registry forgets the window before its data is closed, so it no longer holds a window
    // whose rows are gone.
    if (Ttuz_msg_storage* registry = tuz_msg_storage()) registry->forget_window(this);
    if (cloneHeld_) {
        table_->clone_cursor_free(&cl1_);
        cloneHeld_ = false;
        cl1_.Close();
    }
    if (fileTable_) fileTable_->Close();
}

void Tfor_v_table1::closeEvent(QCloseEvent* event) {
    Release();
    QWidget::closeEvent(event);
}

bool Tfor_v_table1::eventFilter(QObject* watched, QEvent* event) {
    // The event is only observed: the base filter returns false, so it still reaches the widget.
    if (event->type() == QEvent::MouseButtonDblClick && (watched == GB_kol || watched == rec_count)) GB_kolDblClick();
    return QWidget::eventFilter(watched, event);
}

Tfor_v_table1* v_table1_start_new(const std::shared_ptr<Td_table_description>& table) {
    if (!table) return nullptr;
    if (!table->has_dataset()) {
        WriteLog(1, 1, "v_table1_start_new: отсутсвуют данные", "error");
        return nullptr;
    }
    // The window has no parent and deletes itself when closed, so a caller must not keep the
    // returned pointer beyond that.
    auto* window = new Tfor_v_table1(table);
    if (!window->Start()) {
        // Never shown, so no close will delete it; the destructor releases whatever Start had
        // obtained.
        delete window;
        return nullptr;
    }
    window->show();
    return window;
}
