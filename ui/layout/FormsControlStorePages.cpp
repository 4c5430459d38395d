// The layout editor's maintenance pages: the rows of the two layout tables ("Содержание БД"),
// deleting stored descriptions ("Управление БД") and copying or deleting the form rows of one
// screen size ("Настройки"). Every deletion is counted and written to its file before the command
// returns, so that closing the program cannot bring the rows back.
#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "foundation/DebugLog.h"
#include "foundation/IntText.h"
#include "foundation/MessageBoxes.h"
#include "foundation/MessageDialogs.h"
#include "foundation/mxWordProcs.h"
#include "platform/dataset/DataSource.h"
#include "ui/controls/WaitCursor.h"
#include "ui/controls/mxDBNavigator.h"
#include "ui/grid/mxDBGrid.h"
#include "ui/layout/BDEFormsControl.h"
#include "ui/layout/FormLayoutStore.h"
#include "ui/properties/DSListView.h"

namespace {

constexpr const char* kBoxCaption = "Управление визуальными формами";
// Must equal the index of the contents page in PageControl1; acRecInfoExecute does nothing on a
// page with another index.
constexpr int kContentsPage = 3;
constexpr int kFormColumnWidth = 160;
constexpr int kInstanceColumnWidth = 80;
constexpr int kCaptionColumnWidth = 220;

QString Q(const std::string& text) { return QString::fromStdString(text); }

// A layout table open for one command: opened when closed, and its counted changes in the file
// when the command ends, whether it opened the table or found it open.
class TableCommand {
public:
    // FormsDBOpen raises when the table cannot be opened; the command then stops here and the
    // destructor does not run.
    explicit TableCommand(TCDSTable& table) : table_(table), opened_(FormsDBOpen(table)) {}
    ~TableCommand() {
        // An exception leaving a destructor would end the program, so a failed write is only
        // logged. A table that was already open is saved but left open, for whoever opened it
        // still uses it; one opened here is closed, which writes its counted changes.
        try {
            if (opened_)
                FormsDBClose(table_);
            else if (table_.PostedChanges() > 0 && table_.Source())
                table_.Source()->Save();
        } catch (const std::exception& e) {
            WriteLog(1, 0, "TBDEFormsControl: таблица " + table_.FullFileName() + " не записана: " + e.what(), "error");
        }
    }
    TableCommand(const TableCommand&) = delete;
    TableCommand& operator=(const TableCommand&) = delete;

private:
    TCDSTable& table_;
    const bool opened_;
};

// Russian needs three forms after a number: 1 запись, 2 записи, 5 записей. PluralWord puts the
// result into its last argument.
std::string RecordsWordOf(int count) {
    std::string word;
    PluralWord("запис", "ей", "ь", count, "и", "ей", word);
    return word;
}

// The screen key of the current row: "0800:0600:NORMAL" gives "0800:0600". It stays empty when
// InstID does not start with two positive integers, and the callers rely on that to pass over such
// rows. The cast is there only to reach FieldByName; the row is just read.
std::string ScreenKeyOf(const TCDSTable& table) {
    std::string key;
    ParseScreenSizeKey(const_cast<TCDSTable&>(table).FieldByName("InstID").AsString(), key);
    return key;
}

bool SameText(const std::string& a, const std::string& b) {
    return QString::compare(Q(a), Q(b), Qt::CaseInsensitive) == 0;
}

// Going back to the first row each time makes the loop independent of where a deletion leaves the
// cursor. DeleteChange counts every deletion, which is what gets the file written.
void DeleteAllRows(TCDSTable& table) {
    while (!table.IsEmpty()) {
        table.First();
        table.DeleteChange();
    }
}

// Copies every field but the key's two from the values of a row.
void CopyRowFields(TCDSTable& table, const std::vector<Variant>& row) {
    // Values are matched by field position, so the row must have been read from this table in
    // field order, and the table must already be in edit or append state.
    for (int i = 0; i < table.FieldCount() && i < static_cast<int>(row.size()); ++i) {
        TField& field = table.Fields(i);
        // Copying these two would put the source's key over the target key and make the row a
        // duplicate of its source.
        if (field.FieldName() == "FormName" || field.FieldName() == "InstID") continue;
        field.SetValue(row[static_cast<std::size_t>(i)]);
    }
}

}  // namespace

QWidget* TBDEFormsControl::BuildContentsPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* top = new QHBoxLayout;
    DBNavigator1 = new TmxDBNavigator(page);
    DBNavigator1->setObjectName("DBNavigator1");
    // No insert, edit or post button is offered.
    DBNavigator1->SetVisibleButtons(
        TmxDBNavigator::Buttons({TmxDBNavigator::nbFirst, TmxDBNavigator::nbPrior, TmxDBNavigator::nbNext,
                                 TmxDBNavigator::nbLast, TmxDBNavigator::nbDelete, TmxDBNavigator::nbRefresh}));
    // A row deleted here is in the file at once, as the other pages' deletions are.
    connect(DBNavigator1, &TmxDBNavigator::OnClick, this, [this](TmxDBNavigator::TNavigateBtn button) {
        if (button != TmxDBNavigator::nbDelete) return;
        // The cast holds because the navigator is only given FormsDS or GridsDS, and FollowTables
        // gives these FormsDB, GridsDB or nothing. Another kind of dataset bound there would break
        // it.
        auto* table =
            static_cast<TCDSTable*>(DBNavigator1->DataSource() ? DBNavigator1->DataSource()->DataSet() : nullptr);
        if (table && table->Source()) table->Source()->Save();
    });
    top->addWidget(DBNavigator1);
    rbForms = new QRadioButton(QStringLiteral("Формы"), page);
    rbForms->setObjectName("rbForms");
    rbGrids = new QRadioButton(QStringLiteral("Таблицы"), page);
    rbGrids->setObjectName("rbGrids");
    // Both buttons share one handler, which looks at rbForms to decide. clicked comes from the
    // user only, so setting a button from code does not switch the grids.
    connect(rbForms, &QRadioButton::clicked, this, [this] { rbSelTableClick(); });
    connect(rbGrids, &QRadioButton::clicked, this, [this] { rbSelTableClick(); });
    top->addWidget(rbForms);
    top->addWidget(rbGrids);
    top->addStretch(1);
    layout->addLayout(top);
    dbgForms = new TmxDBGrid(page);
    dbgForms->setObjectName("dbgForms");
    dbgForms->SetDataSource(FormsDS);
    dbgGrids = new TmxDBGrid(page);
    dbgGrids->setObjectName("dbgGrids");
    dbgGrids->SetDataSource(GridsDS);
    // Matches BindDataSources, which starts the navigator on the forms table. One grid is shown at
    // a time, and acRecInfoExecute picks its table by which one is visible.
    dbgGrids->hide();
    layout->addWidget(dbgForms, 1);
    layout->addWidget(dbgGrids, 1);
    return page;
}

QWidget* TBDEFormsControl::BuildManagePage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* group = new QGroupBox(QStringLiteral("Удалить описание из БД"), page);
    auto* groupLayout = new QGridLayout(group);
    cbEForm = new QCheckBox(QStringLiteral("Общее описание формы"), group);
    cbEForm->setObjectName("cbEForm");
    cbEGrid = new QCheckBox(QStringLiteral("Таблицы в форме"), group);
    cbEGrid->setObjectName("cbEGrid");
    connect(cbEForm, &QCheckBox::clicked, this, [this] { UpdateClearButton(); });
    connect(cbEGrid, &QCheckBox::clicked, this, [this] { UpdateClearButton(); });
    // The two buttons exclude each other because they share the group box as parent. Only
    // rbtnAllForms is read later: when it is off, the command works on the ticked rows.
    rbtnAllForms = new QRadioButton(QStringLiteral("Для всех форм"), group);
    rbtnAllForms->setObjectName("rbtnAllForms");
    rbtnForm = new QRadioButton(QStringLiteral("Для отмеченных форм"), group);
    rbtnForm->setObjectName("rbtnForm");
    btClearDB = CommandButton(group, "btClearDB", "Удалить", &TBDEFormsControl::btClearDBClick);
    groupLayout->addWidget(cbEForm, 0, 0);
    groupLayout->addWidget(rbtnAllForms, 0, 1);
    groupLayout->addWidget(cbEGrid, 1, 0);
    groupLayout->addWidget(rbtnForm, 1, 1);
    groupLayout->addWidget(btClearDB, 0, 2, 2, 1, Qt::AlignRight | Qt::AlignVCenter);
    groupLayout->setColumnStretch(2, 1);
    layout->addWidget(group);
    lvForms = new QTreeWidget(page);
    lvForms->setObjectName("lvForms");
    lvForms->setRootIsDecorated(false);
    lvForms->setHeaderLabels({QStringLiteral("Форма"), QStringLiteral("Экз."), QStringLiteral("Заголовок")});
    lvForms->setColumnWidth(0, kFormColumnWidth);
    lvForms->setColumnWidth(1, kInstanceColumnWidth);
    lvForms->setColumnWidth(2, kCaptionColumnWidth);
    lvForms->setSortingEnabled(true);
    lvForms->sortByColumn(0, Qt::AscendingOrder);
    // A tree view gets its mouse events through its viewport, so a filter on lvForms itself would
    // not see the clicks.
    lvForms->viewport()->installEventFilter(this);
    layout->addWidget(lvForms, 1);
    return page;
}

QWidget* TBDEFormsControl::BuildScreensPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* copy = new QGroupBox(QStringLiteral(" Дублировать настройки "), page);
    auto* copyLayout = new QHBoxLayout(copy);
    LB_CopyScreens = new QListWidget(copy);
    LB_CopyScreens->setObjectName("LB_CopyScreens");
    copyLayout->addWidget(LB_CopyScreens, 1);
    auto* copyRight = new QGridLayout;
    RB_Copy = new QRadioButton(QStringLiteral("Полностью"), copy);
    RB_Copy->setObjectName("RB_Copy");
    RB_Copy->setChecked(true);
    RB_CopyDiff = new QRadioButton(QStringLiteral("Дифференциально"), copy);
    RB_CopyDiff->setObjectName("RB_CopyDiff");
    ED_CopySRC = new QLineEdit(copy);
    ED_CopySRC->setObjectName("ED_CopySRC");
    ED_CopySRC->setReadOnly(true);
    ED_CopyDST_CX = new QLineEdit(copy);
    ED_CopyDST_CX->setObjectName("ED_CopyDST_CX");
    ED_CopyDST_CY = new QLineEdit(copy);
    ED_CopyDST_CY->setObjectName("ED_CopyDST_CY");
    BT_SettingsCopy = CommandButton(copy, "BT_SettingsCopy", "Ага", &TBDEFormsControl::BT_SettingsCopyClick);
    copyRight->addWidget(RB_Copy, 0, 0, 1, 4);
    copyRight->addWidget(RB_CopyDiff, 1, 0, 1, 4);
    copyRight->addWidget(ED_CopySRC, 2, 0);
    copyRight->addWidget(new QLabel(QStringLiteral(">>"), copy), 2, 1);
    copyRight->addWidget(ED_CopyDST_CX, 2, 2);
    copyRight->addWidget(ED_CopyDST_CY, 2, 3);
    copyRight->addWidget(BT_SettingsCopy, 3, 0, 1, 4, Qt::AlignRight);
    copyRight->setRowStretch(4, 1);
    copyLayout->addLayout(copyRight, 2);
    layout->addWidget(copy, 1);

    auto* drop = new QGroupBox(QStringLiteral(" Удалить настройки "), page);
    auto* dropLayout = new QHBoxLayout(drop);
    LB_DropScreens = new QListWidget(drop);
    LB_DropScreens->setObjectName("LB_DropScreens");
    dropLayout->addWidget(LB_DropScreens, 1);
    auto* dropRight = new QVBoxLayout;
    ED_DropSRC = new QLineEdit(drop);
    ED_DropSRC->setObjectName("ED_DropSRC");
    ED_DropSRC->setReadOnly(true);
    BT_SettingsDrop = CommandButton(drop, "BT_SettingsDrop", "Ага", &TBDEFormsControl::BT_SettingsDropClick);
    dropRight->addWidget(ED_DropSRC);
    dropRight->addWidget(BT_SettingsDrop, 0, Qt::AlignRight);
    dropRight->addStretch(1);
    dropLayout->addLayout(dropRight, 2);
    layout->addWidget(drop, 1);

    // itemChanged also fires when code sets a tick. checking_ holds the handler back while
    // SingleCheck or FillScreensList changes ticks, which would otherwise re-enter it.
    connect(LB_CopyScreens, &QListWidget::itemChanged, this, [this] {
        if (!checking_) LB_CopyScreensClickCheck();
    });
    connect(LB_DropScreens, &QListWidget::itemChanged, this, [this] {
        if (!checking_) LB_DropScreensClickCheck();
    });
    // The two copy modes exclude each other, so a switch in either direction toggles RB_Copy and
    // RB_CopyDiff needs no connection. It is made after RB_Copy was ticked above, so building the
    // page does not trigger it.
    connect(RB_Copy, &QRadioButton::toggled, this, [this] { LB_CopyScreensClickCheck(); });
    return page;
}

// The keys are collected before the page is initialised, since its two lists are filled from
// ScreenKeys.
void TBDEFormsControl::BindDataSources() {
    DBNavigator1->SetDataSource(FormsDS);
    CollectScreenKeys();
    InitScreensPage();
}

// Switched off, both sources have no dataset; the navigator's click handler allows for that.
void TBDEFormsControl::FollowTables(bool on) {
    FormsDS->SetDataSet(on ? &FormsDB : nullptr);
    GridsDS->SetDataSet(on ? &GridsDB : nullptr);
}

// The release is only observed: it goes on to the base class, so the tree still handles the click
// itself. The position is relative to the viewport, as itemAt expects, and a click below the last
// row gives a null item, which lvFormsMouseUp ignores.
bool TBDEFormsControl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lvForms->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        lvFormsMouseUp(lvForms->itemAt(mouse->position().toPoint()), mouse->button(), mouse->modifiers());
    }
    return QDialog::eventFilter(watched, event);
}

// ---- "Содержание БД" ----

void TBDEFormsControl::rbSelTableClick() {
    // Each branch reads key fields of the other table, so both have to be open before anything is
    // switched.
    if (!FormsDB.Active() || !GridsDB.Active()) return;
    if (rbForms->isChecked()) {
        dbgForms->show();
        dbgGrids->hide();
        DBNavigator1->SetDataSource(FormsDS);
        if (!GridsDB.IsEmpty())
            FormsDB.Locate("FormName;InstID",
                           {GridsDB.FieldByName("FormName").Value(), GridsDB.FieldByName("InstID").Value()});
    } else {
        dbgGrids->show();
        dbgForms->hide();
        DBNavigator1->SetDataSource(GridsDS);
        // FindNearest searches along the current index, so the index has to be chosen before the
        // search.
        GridsDB.SetIndexName("PK");
        if (!FormsDB.IsEmpty())
            GridsDB.FindNearest({FormsDB.FieldByName("FormName").Value(), FormsDB.FieldByName("InstID").Value()});
    }
}

void TBDEFormsControl::acRecInfoExecute() {
    if (PageControl1->currentIndex() != kContentsPage) return;
    if (dbgForms->isVisible())
        ShowRecordInfo(&FormsDB, this);
    else if (dbgGrids->isVisible())
        ShowRecordInfo(&GridsDB, this);
}

// ---- "Управление БД" ----

void TBDEFormsControl::FillFormsList() {
    // Rebuilds the list with every row unticked, so earlier ticks are lost. The table is opened
    // only when it was closed and is left in the state it was found in.
    lvForms->clear();
    const bool opened = FormsDBOpen(FormsDB);
    QList<QTreeWidgetItem*> items;
    // Walks from the last row to the first; the IsEmpty test ends the loop at once on an empty
    // table.
    for (FormsDB.Last(); !FormsDB.Bof() && !FormsDB.IsEmpty(); FormsDB.Prior()) {
        auto* item = new QTreeWidgetItem({Q(FormsDB.FieldByName("FormName").AsString()),
                                          Q(FormsDB.FieldByName("InstID").AsString()),
                                          Q(FormsDB.FieldByName("FrCaption").AsString())});
        // Setting a state is what gives the item its check box; without one the tree draws none.
        item->setCheckState(0, Qt::Unchecked);
        items << item;
    }
    FormsDBCloseIf(FormsDB, opened);
    // The items hold their own copies of the texts, so the table may be closed by now. Adding them
    // in one call spares the sorted tree an insertion per row.
    lvForms->addTopLevelItems(items);
    // The columns' widths are their least: a longer class or instance widens its column.
    for (const auto& [column, width] : {std::pair{0, kFormColumnWidth}, std::pair{1, kInstanceColumnWidth}}) {
        lvForms->resizeColumnToContents(column);
        lvForms->setColumnWidth(column, std::max(lvForms->columnWidth(column), width));
    }
}

void TBDEFormsControl::UpdateClearButton() { btClearDB->setEnabled(cbEForm->isChecked() || cbEGrid->isChecked()); }

bool TBDEFormsControl::IsFormChecked(const QTreeWidgetItem* item) const {
    return item && item->checkState(0) == Qt::Checked;
}

// Alt and a left click set all rows of the clicked row's class, whatever their instance or screen
// size, to the opposite of that row's state. With three rows of one class and an unticked one
// clicked, all three become ticked. Class names are compared exactly here, case included.
void TBDEFormsControl::lvFormsMouseUp(QTreeWidgetItem* item, Qt::MouseButton button, Qt::KeyboardModifiers keys) {
    if (!item || button != Qt::LeftButton || !(keys & Qt::AltModifier)) return;
    const Qt::CheckState state = IsFormChecked(item) ? Qt::Unchecked : Qt::Checked;
    const QString formClass = item->text(0);
    for (int i = 0; i < lvForms->topLevelItemCount(); ++i)
        if (QTreeWidgetItem* other = lvForms->topLevelItem(i); other->text(0) == formClass)
            other->setCheckState(0, state);
}

void TBDEFormsControl::btClearDBClick() {
    if (!cbEForm->isChecked() && !cbEGrid->isChecked()) return;
    // With neither radio button chosen this is false, so the command falls to the ticked rows and
    // not to all of them.
    const bool all = rbtnAllForms->isChecked();
    const std::string question = all ? "Будут удалены описания всех форм" : "Будут удалены описания отмеченных форм";
    // Any answer but Yes, closing the box included, leaves before a table is opened.
    if (MessageDlgQuiet(question, "", TMsgDlgType::mtConfirmation, mbYes | mbNo, 0) != mrYes) return;
    struct Checked {
        std::string formName, instID;
    };
    // The ticked keys are copied out of the tree first and serve both tables below; they are not
    // used when all forms are cleared.
    std::vector<Checked> checked;
    for (int i = 0; i < lvForms->topLevelItemCount(); ++i)
        if (const QTreeWidgetItem* item = lvForms->topLevelItem(i); IsFormChecked(item))
            checked.push_back({item->text(0).toStdString(), item->text(1).toStdString()});
    {
        WaitCursor hourglass;
        if (cbEForm->isChecked()) {
            // The enclosing block sets the moment of writing: the command's destructor saves the
            // table at its closing brace, before the grids are touched and before the list is
            // filled again.
            TableCommand command(FormsDB);
            if (all) {
                DeleteAllRows(FormsDB);
            } else {
                // The whole InstID is part of the key, so only the ticked screen size of an
                // instance is removed. A row that has gone in the meantime is passed over.
                for (const Checked& item : checked)
                    if (FormsDB.FindKey({Variant(item.formName), Variant(item.instID)})) FormsDB.DeleteChange();
            }
            // Folds the deletions into the data while the command is still alive, so the file its
            // destructor writes no longer carries them as a change log.
            FormsDB.MergeChangeLog();
        }
        if (cbEGrid->isChecked()) {
            TableCommand command(GridsDB);
            if (all) {
                DeleteAllRows(GridsDB);
            } else {
                // Grid rows carry no screen size, so the ticked InstID is cut to its instance:
                // "0800:0600:NORMAL" becomes "NORMAL". Ticking one screen size therefore removes
                // the grid rows that all sizes of that instance share.
                std::vector<std::pair<std::string, std::string>> instances;
                for (const Checked& item : checked) {
                    std::string tail;
                    if (InstIDTail(item.instID, tail)) instances.emplace_back(item.formName, tail);
                }
                // An instance can have many rows, one per column of each grid, so the whole table
                // is walked instead of looking up a single key.
                GridsDB.First();
                while (!GridsDB.Eof()) {
                    const std::string formName = GridsDB.FieldByName("FormName").AsString();
                    const std::string instance = GridsDB.FieldByName("InstID").AsString();
                    const bool hit = std::any_of(instances.begin(), instances.end(), [&](const auto& one) {
                        return SameText(one.first, formName) && SameText(one.second, instance);
                    });
                    if (hit)
                        GridsDB.DeleteChange();  // the next row becomes current
                    else
                        GridsDB.Next();
                }
            }
            GridsDB.MergeChangeLog();
        }
    }
    FillFormsList();
}

// ---- "Настройки" ----

void TBDEFormsControl::CollectScreenKeys() {
    // The set drops duplicates and sorts. Zero padding makes text order follow the numbers up to
    // four digits: "0800:0600" comes before "1024:0768".
    std::set<std::string> keys;
    const bool opened = FormsDBOpen(FormsDB);
    for (FormsDB.First(); !FormsDB.Eof(); FormsDB.Next())
        if (std::string key = ScreenKeyOf(FormsDB); !key.empty()) keys.insert(key);
    FormsDBCloseIf(FormsDB, opened);
    ScreenKeys.assign(keys.begin(), keys.end());
}

// Works from ScreenKeys as it stands, so CollectScreenKeys has to run first once rows were added
// or removed. The closing two calls bring the fields and buttons in line with whatever ticks
// survived the refill.
void TBDEFormsControl::InitScreensPage() {
    ED_CopySRC->clear();
    ED_DropSRC->clear();
    BT_SettingsCopy->setEnabled(false);
    BT_SettingsDrop->setEnabled(false);
    FillScreensList(LB_CopyScreens);
    FillScreensList(LB_DropScreens);
    LB_CopyScreensClickCheck();
    LB_DropScreensClickCheck();
}

void TBDEFormsControl::FillScreensList(QListWidget* list) {
    // Read before the list is cleared, so the tick can be put back on the same key. If that key no
    // longer exists, nothing is ticked afterwards.
    const std::string was = GetCheckedScreen(list);
    checking_ = true;
    list->clear();
    for (const std::string& key : ScreenKeys) {
        auto* item = new QListWidgetItem(Q(key), list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(key == was ? Qt::Checked : Qt::Unchecked);
        // SingleCheck keeps a tick only on the current, selected row; without this the restored
        // tick would be removed straight away.
        if (key == was) list->setCurrentItem(item);
    }
    checking_ = false;
}

// Leaves at most one tick, and only on the row that is both current and selected. With rows 0 and
// 2 ticked and row 2 current, row 0 loses its tick; with no current row, all of them do.
void TBDEFormsControl::SingleCheck(QListWidget* list) {
    const int selected = list->currentRow();
    checking_ = true;
    for (int i = 0; i < list->count(); ++i)
        if (i != selected || !list->item(i)->isSelected()) list->item(i)->setCheckState(Qt::Unchecked);
    checking_ = false;
}

std::string TBDEFormsControl::GetCheckedScreen(const QListWidget* list) const {
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked) return list->item(i)->text().toStdString();
    return {};
}

// The key of the size typed in, or an empty text when either number is missing, not a number or
// not above 0; the fields then keep what was typed. For 800 and 600 they are rewritten as "0800"
// and "0600", and the key is "0800:0600".
std::string TBDEFormsControl::GetCopyTargetKey() {
    std::int32_t width = 0, height = 0;
    if (!TryStrToInt(ED_CopyDST_CX->text().trimmed().toStdString(), width)) width = 0;
    if (!TryStrToInt(ED_CopyDST_CY->text().trimmed().toStdString(), height)) height = 0;
    if (width <= 0 || height <= 0) return {};
    ED_CopyDST_CX->setText(QStringLiteral("%1").arg(width, 4, 10, QLatin1Char('0')));
    ED_CopyDST_CY->setText(QStringLiteral("%1").arg(height, 4, 10, QLatin1Char('0')));
    return ScreenSizeKey(width, height);
}

// SingleCheck goes first, so that GetCheckedScreen, which returns the first tick it meets, finds
// the one just chosen. The target size is not tested here but when the copy starts.
void TBDEFormsControl::LB_CopyScreensClickCheck() {
    SingleCheck(LB_CopyScreens);
    const std::string source = GetCheckedScreen(LB_CopyScreens);
    ED_CopySRC->setText(Q(source));
    BT_SettingsCopy->setEnabled(!source.empty() && (RB_Copy->isChecked() || RB_CopyDiff->isChecked()));
}

void TBDEFormsControl::LB_DropScreensClickCheck() {
    SingleCheck(LB_DropScreens);
    const std::string source = GetCheckedScreen(LB_DropScreens);
    ED_DropSRC->setText(Q(source));
    BT_SettingsDrop->setEnabled(!source.empty());
}

void TBDEFormsControl::BT_SettingsCopyClick() {
    if (!RB_Copy->isChecked() && !RB_CopyDiff->isChecked()) return;
    const std::string source = GetCheckedScreen(LB_CopyScreens);
    ED_CopySRC->setText(Q(source));
    const std::string target = GetCopyTargetKey();
    int edited = 0, added = 0;
    // Copying a size onto itself or without a valid target changes nothing, yet the report below
    // still appears, with both counts 0.
    if (!source.empty() && !target.empty() && source != target) {
        {
            TableCommand command(FormsDB);
            // The source rows are taken into memory before anything is written: FindKey and Append
            // move the cursor, and appended rows would otherwise turn up in the walk.
            std::vector<std::vector<Variant>> rows;
            for (FormsDB.First(); !FormsDB.Eof(); FormsDB.Next()) {
                if (ScreenKeyOf(FormsDB) != source) continue;
                std::vector<Variant> row;
                for (int i = 0; i < FormsDB.FieldCount(); ++i) row.push_back(FormsDB.Fields(i).Value());
                rows.push_back(std::move(row));
            }
            // Rows are held by field position, so the places of the two key fields are looked up
            // once for reading them back.
            const int nameField = FormsDB.FieldByName("FormName").Index();
            const int instField = FormsDB.FieldByName("InstID").Index();
            for (const std::vector<Variant>& row : rows) {
                std::string tail;
                if (!InstIDTail(row[static_cast<std::size_t>(instField)].ToString(), tail)) continue;
                const Variant formName = row[static_cast<std::size_t>(nameField)];
                // Only the screen part changes: "0800:0600:NORMAL" copied to "1024:0768" becomes
                // "1024:0768:NORMAL".
                const std::string instID = target + ":" + tail;
                if (FormsDB.FindKey({formName, Variant(instID)})) {
                    if (!RB_Copy->isChecked()) continue;  // a differential copy leaves existing rows
                    // A full copy overwrites the existing target row in everything but its key.
                    FormsDB.Edit();
                    CopyRowFields(FormsDB, row);
                    FormsDB.PostChange();
                    ++edited;
                } else {
                    FormsDB.Append();
                    // The key has to be set here, since CopyRowFields leaves both of its fields
                    // out.
                    FormsDB.FieldByName("FormName").SetValue(formName);
                    FormsDB.FieldByName("InstID").SetAsString(instID);
                    CopyRowFields(FormsDB, row);
                    FormsDB.PostChange();
                    ++added;
                }
            }
        }
        // Runs after the inner block, when the command has written the table. A target size that
        // is new then shows up in both lists.
        CollectScreenKeys();
        InitScreensPage();
    }
    const std::string text = source + " >> " + target + "\r\nОтредактировано " + std::to_string(edited) + " " +
                             RecordsWordOf(edited) + "\r\nДобавлено " + std::to_string(added) + " " +
                             RecordsWordOf(added) + "\r\n";
    WriteLog(1, 0, "FormsControl.CopySettings :: " + text, "debug");
    MessageBoxQuiet(text, kBoxCaption, MB_ICONINFORMATION);
}

// Deletes the form rows of the ticked screen size. Grid rows stay, as they belong to no particular
// size.
void TBDEFormsControl::BT_SettingsDropClick() {
    const std::string source = GetCheckedScreen(LB_DropScreens);
    ED_DropSRC->setText(Q(source));
    int count = 0;
    if (!source.empty()) {
        {
            TableCommand command(FormsDB);
            // Each pass deletes one matching row and starts again from the end, so nothing depends
            // on where the cursor stands after a deletion. Three matching rows take four passes,
            // the last finding none and ending the loop.
            bool found = true;
            while (found) {
                found = false;
                for (FormsDB.Last(); !FormsDB.IsEmpty() && !FormsDB.Bof(); FormsDB.Prior()) {
                    if (ScreenKeyOf(FormsDB) != source) continue;
                    FormsDB.DeleteChange();
                    ++count;
                    found = true;
                    break;
                }
            }
            FormsDB.MergeChangeLog();
        }
        // Collecting the keys anew takes the dropped size out of both lists, and with it the tick,
        // so the fields empty and the delete button is disabled.
        CollectScreenKeys();
        InitScreensPage();
    }
    // Built from the source read at the start, because the refresh above has already cleared the
    // field and the tick.
    const std::string text = source + "\r\nУдалено " + std::to_string(count) + " " + RecordsWordOf(count) + "\r\n";
    WriteLog(1, 0, "FormsControl.DropSettings :: " + text, "debug");
    MessageBoxQuiet(text, kBoxCaption, MB_ICONINFORMATION);
}
