/*
 * Fills tickable lists from the stored reference table and lets the user change the ticks in a
 * modal dialog. The dialog works on rows of its own: ShowList copies the items in, each row
 * remembering its index in the caller's list, and TakeTicks copies the ticks back once the dialog
 * is accepted. Sorting moves the rows but not the remembered indexes, so the list must keep its
 * order between those two calls. A changed tick reaches Paint through itemChanged. The sort column
 * and order are read in the constructor and written when the dialog finishes.
 */
#include "refdata/spis/SpisList.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>
#include <map>

#include "foundation/ConfigPaths.h"
#include "foundation/SDSIniFiles.h"
#include "platform/TextCodec.h"
#include "platform/dataset/ClientDataSet.h"
#include "ui/controls/ListViewSort.h"
#include "ui/controls/TradeTables.h"
#include "ui/layout/mxBDEFormCtrl.h"

namespace {

constexpr int kIndexRole = Qt::UserRole;  // the item's place in the caller's list
const QColor kTickedColour(192, 192, 192);
constexpr char kSortSection[] = "SORT";

// A row that sorts by its column's text without regard to case; the widget sorts descending by
// reversing the comparison.
class TSpisItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override {
        // The widget's current sort column decides what is compared; a row that belongs to no tree
        // falls back to column 0.
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        return AnsiCompareText(text(column).toStdString(), other.text(column).toStdString()) < 0;
    }
};

// The rows of one list of the stored reference table, in its order.
void ReadList(const char* spis, const std::function<void(TClientDataSet&)>& row) {
    TTradeTableClone clone("sys_tab_spis30");
    // If the table cannot be opened, the callback never runs and the caller's containers stay as
    // they were.
    if (!clone.Opened()) return;
    TClientDataSet& ds = clone.DataSet();
    ds.SetFilter(std::string("spis='") + spis + "'");
    ds.SetFiltered(true);
    for (ds.First(); !ds.Eof(); ds.Next()) row(ds);
}

}  // namespace

void FreeSpisList(TSpisList& list) { list.clear(); }

void SetSpisListChecked(TSpisList& list, bool ticked) {
    for (const std::unique_ptr<TSpisData>& item : list) item->ticked = ticked;
}

void LoadSpisGroups(TSpisList& list) {
    FreeSpisList(list);
    // Sections are read before the groups, because each group looks up its section's name while it
    // is being read.
    std::map<std::string, std::string> sections;
    ReadList("CDEP", [&](TClientDataSet& ds) {
        // emplace keeps the first name when a section code occurs twice.
        sections.emplace(ds.FieldByName("kod").AsString(), ds.FieldByName("name").AsString());
    });
    ReadList("CGRP", [&](TClientDataSet& ds) {
        auto item = std::make_unique<TSpisData>();
        item->code = ds.FieldByName("kod").AsString();
        item->name = ds.FieldByName("name").AsString();
        if (!item->code.empty()) {
            // A group "0112" looks up section "0". Without a match the group still enters the
            // list, with an empty section name.
            const auto section = sections.find(Utf8Left(item->code, 1));
            if (section != sections.end()) item->sectionName = section->second;
        }
        item->ticked = true;
        list.push_back(std::move(item));
    });
}

bool SelectSpisList(const std::string& caption, TSpisList& list, QWidget* parent) {
    TSpisListForm form("SELECT", parent);
    form.setWindowTitle(QString::fromStdString(caption));
    form.ShowList(list);
    // Anything but acceptance, closing the window included, returns before the ticks are copied,
    // so the caller's list is untouched.
    if (form.exec() != QDialog::Accepted) return false;
    form.TakeTicks(list);
    return true;
}

std::string TSpisListForm::SettingsFile() { return GetConfigDir("FORMS") + "TSpisListForm.ini"; }

TSpisListForm::TSpisListForm(const std::string& instance, QWidget* parent) : QDialog(parent), instance_(instance) {
    setObjectName(QStringLiteral("TSpisListForm"));
    setWindowTitle(QStringLiteral("Список"));
    auto* layout = new QVBoxLayout(this);

    LV_Spis = new QTreeWidget(this);
    LV_Spis->setObjectName(QStringLiteral("LV_Spis"));
    LV_Spis->setHeaderLabels({QStringLiteral("Код"), QStringLiteral("Наименование")});
    LV_Spis->setRootIsDecorated(false);
    LV_Spis->setSelectionBehavior(QAbstractItemView::SelectRows);
    LV_Spis->header()->setSectionsClickable(true);
    LV_Spis->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    LV_Spis->header()->setStretchLastSection(true);
    layout->addWidget(LV_Spis, 1);

    LB_Section = new QLabel(this);
    LB_Section->setObjectName(QStringLiteral("LB_Section"));
    layout->addWidget(LB_Section);

    auto* bottom = new QHBoxLayout;
    auto* select = new QGroupBox(QStringLiteral(" Выделить "), this);
    select->setObjectName(QStringLiteral("GB_Select"));
    auto* selectRow = new QHBoxLayout(select);
    acSelectAll = new QAction(QStringLiteral("Всё"), this);
    acSelectAll->setObjectName(QStringLiteral("acSelectAll"));
    acSelectNone = new QAction(QStringLiteral("Ничего"), this);
    acSelectNone->setObjectName(QStringLiteral("acSelectNone"));
    // The buttons only trigger the actions, so the ticking hangs on the actions' signal and works
    // the same when an action is fired in another way.
    for (QAction* action : {acSelectAll, acSelectNone}) {
        auto* button = new QPushButton(action->text(), select);
        button->setObjectName(QStringLiteral("BT_") + action->objectName());
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        selectRow->addWidget(button);
    }
    connect(acSelectAll, &QAction::triggered, this, [this] { TickAll(true); });
    connect(acSelectNone, &QAction::triggered, this, [this] { TickAll(false); });
    bottom->addWidget(select);
    bottom->addStretch(1);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("BT_OK"));
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("BT_Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    bottom->addWidget(buttons, 0, Qt::AlignBottom);
    layout->addLayout(bottom);

    // Setting a background is an item change too and brings Paint back in; the nesting ends
    // because Qt does not signal a value that is already set.
    connect(LV_Spis, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) { Paint(item); });
    // An item view receives its mouse events on the viewport, so a filter on LV_Spis itself would
    // miss the double clicks.
    LV_Spis->viewport()->installEventFilter(this);
    // There is no current item once the tree is empty, hence the test for null, which blanks the
    // label. The role read here is the one ShowList fills with the section name.
    connect(LV_Spis, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        LB_Section->setText(item ? item->data(0, Qt::UserRole + 1).toString() : QString());
    });
    connect(LV_Spis->header(), &QHeaderView::sectionClicked, this, [this](int column) { SortBy(column); });

    TSDS_MemIniFile ini(SettingsFile());
    sortColumn_ = ini.ReadInteger(kSortSection, "Column", 0);
    // Has to come after the header labels are set, since they give the tree its two columns.
    // Stored values 0 and 1 are kept; 2 or -1 becomes 0.
    if (sortColumn_ < 0 || sortColumn_ >= LV_Spis->columnCount()) sortColumn_ = 0;
    // Any stored number but 0 means ascending, and so does a missing key.
    ascending_ = ini.ReadInteger(kSortSection, "Order", 1) != 0;
    resize(480, 420);
}

TSpisListForm::~TSpisListForm() = default;

void TSpisListForm::showEvent(QShowEvent* event) {
    // Paired with UnregActiveForm in done, which must get the same form.
    RegActiveForm(this, instance_);
    QDialog::showEvent(event);
}

// A double click on a row, whether or not the view took the first click as a press on it.
bool TSpisListForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick && watched == LV_Spis->viewport()) {
        const auto* click = static_cast<QMouseEvent*>(event);
        // The event's position is in viewport coordinates, which is what itemAt expects. A click
        // below the last row finds no item and takes the default path; a click on a row is
        // consumed, so the view does not handle it as well.
        if (QTreeWidgetItem* item = LV_Spis->itemAt(click->position().toPoint())) {
            TickOnly(item);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Accepting, rejecting and closing the dialog all end here, so the sort is saved after Cancel too.
// The result of UpdateFile is not looked at: a failed write does not keep the dialog open.
void TSpisListForm::done(int result) {
    TSDS_MemIniFile ini(SettingsFile());
    ini.WriteInteger(kSortSection, "Column", sortColumn_);
    ini.WriteInteger(kSortSection, "Order", ascending_ ? 1 : 0);
    ini.UpdateFile();
    UnregActiveForm(this);
    QDialog::done(result);
}

void TSpisListForm::ShowList(const TSpisList& list) {
    // While the tree's signals are blocked, itemChanged does not reach Paint, which is why each
    // row is painted explicitly in the loop.
    const QSignalBlocker quiet(LV_Spis);
    LV_Spis->clear();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const TSpisData& data = *list[i];
        auto* item = new TSpisItem(LV_Spis);
        item->setText(0, QString::fromStdString(data.code));
        item->setText(1, QString::fromStdString(data.name));
        // The link back to the caller's item; the row's position stops matching it as soon as the
        // rows are sorted.
        item->setData(0, kIndexRole, static_cast<int>(i));
        item->setData(0, Qt::UserRole + 1, QString::fromStdString(data.sectionName));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, data.ticked ? Qt::Checked : Qt::Unchecked);
        Paint(item);
    }
    // Sorting once, after all rows are in, also makes top-level item 0 the first row as displayed,
    // and that one becomes current.
    Resort();
    if (LV_Spis->topLevelItemCount() > 0) LV_Spis->setCurrentItem(LV_Spis->topLevelItem(0));
}

// Goes through the rows in display order and finds each item by its remembered index: after a
// sort, row 0 may well carry index 2.
void TSpisListForm::TakeTicks(TSpisList& list) const {
    for (int row = 0; row < LV_Spis->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = LV_Spis->topLevelItem(row);
        const int index = item->data(0, kIndexRole).toInt();
        // Skips a row whose index the list no longer covers, for instance when the list passed in
        // is shorter than the one shown.
        if (index >= 0 && static_cast<std::size_t>(index) < list.size())
            list[index]->ticked = item->checkState(0) == Qt::Checked;
    }
}

// The order flips even when the column is a new one: from column 0 ascending, a click on header 1
// gives column 1 descending, and a second click gives ascending.
void TSpisListForm::SortBy(int column) {
    sortColumn_ = column;
    ascending_ = !ascending_;
    Resort();
}

void TSpisListForm::Resort() {
    LV_Spis->sortItems(sortColumn_, ascending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
    // The arrow takes 1 for ascending and 2 for descending, unlike the settings file, which stores
    // 1 and 0.
    ListViewSetSortArrow(LV_Spis, sortColumn_, ascending_ ? 1 : 2);
}

// Does no painting itself: each row whose state really changes signals itemChanged, and that
// repaints it.
void TSpisListForm::TickAll(bool ticked) {
    for (int row = 0; row < LV_Spis->topLevelItemCount(); ++row)
        LV_Spis->topLevelItem(row)->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
}

// Clearing comes first, so the given row ends up ticked whatever its state was before; a null item
// leaves nothing ticked.
void TSpisListForm::TickOnly(QTreeWidgetItem* item) {
    TickAll(false);
    if (item) item->setCheckState(0, Qt::Checked);
}

void TSpisListForm::Paint(QTreeWidgetItem* item) {
    // An empty brush takes the colour off again and lets the view's own background show.
    const QBrush background = item->checkState(0) == Qt::Checked ? QBrush(kTickedColour) : QBrush();
    for (int column = 0; column < LV_Spis->columnCount(); ++column) item->setBackground(column, background);
}
