/*
 * Keeps a timed schedule of template operations and the window that edits it. The list of entries
 * is the master copy: the rows of the tree are rebuilt from it in the same order, so a row's
 * number is also the entry's index. A change goes from the editor fields into the list, which is
 * sorted by time, then the tree is redrawn and the entry selected again. Selecting a row fills the
 * editor from its entry. The single window is made on first showing and holds the list, so the
 * free functions at the end answer with nothing until then.
 */
#include "orders/templates/ZavTShe.h"

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <filesystem>
#include <memory>

#include "foundation/ConfigPaths.h"
#include "foundation/IntText.h"
#include "foundation/MessageDialogs.h"
#include "foundation/mxStrings.h"
#include "platform/Clock.h"
#include "ui/controls/WaitCursor.h"
#include "ui/controls/mxVCL.h"

namespace {

constexpr char kCaption[] = "Планировщик шаблонов заявок";

QString Q(const std::string& text) { return QString::fromStdString(text); }

// name with the extension ".CFG" in place of its own.
std::string WithCfg(const std::string& name) { return std::filesystem::path(name).replace_extension(".CFG").string(); }

// Replaces the choices but keeps the current one if it is still offered, compared without regard
// to case. With "B" chosen, the new items "A", "B" leave index 1 selected, while "A", "C" fall
// back to index 0; an empty list gives -1.
void FillCombo(QComboBox* combo, const std::vector<std::string>& items) {
    const QString current = combo->currentText();
    combo->clear();
    for (const std::string& item : items) combo->addItem(Q(item));
    const int keep = combo->findText(current, Qt::MatchFixedString);
    combo->setCurrentIndex(keep >= 0 ? keep : (combo->count() > 0 ? 0 : -1));
}

// Owns the window and, through it, the schedule; empty before the first showing and after
// ZavTSheClose.
std::unique_ptr<TZavTSheForm> gSheForm;

}  // namespace

// The actions come first because the buttons below copy their texts and enabled states. The three
// calls at the end need every field and button to exist already.
TZavTSheForm::TZavTSheForm(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("TZavTSheForm"));
    acADDItem = MakeAction("acADDItem", "Добавить", [this] { AddItem(); });
    acEDITItem = MakeAction("acEDITItem", "Обновить", [this] { EditItem(); });
    acDROPItem = MakeAction("acDROPItem", "Удалить", [this] { DropItem(); });
    acDROPItems = MakeAction("acDROPItems", "Удалить всё", [this] { DropItems(); });
    acSetTimeNow = MakeAction("acSetTimeNow", "Сейчас", [this] { SetTimeNow(); });
    acResetItemData = MakeAction("acResetItemData", "Сброс", [this] { ResetItemData(); });
    acLoadFromFile = MakeAction("acLoadFromFile", "Загрузить...", [this] { LoadFromFile(); });
    acSaveToFile = MakeAction("acSaveToFile", "Сохранить", [this] { SaveToFile(false); });
    acSaveAsToFile = MakeAction("acSaveAsToFile", "Сохранить как...", [this] { SaveToFile(true); });
    // Hiding keeps the entries, so the schedule can still be asked for due ones while the window
    // is out of sight.
    acClose = MakeAction("acClose", "Выйти", [this] { hide(); });

    auto* column = new QVBoxLayout(this);
    LV_She = new QTreeWidget(this);
    LV_She->setObjectName(QStringLiteral("LV_She"));
    LV_She->setRootIsDecorated(false);
    LV_She->setHeaderLabels({"Время", "ZCount", "Тип", "Параметр", "SID"});
    LV_She->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The window opens wide enough for every column's whole text.
    LV_She->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    column->addWidget(LV_She, 1);
    connect(LV_She, &QTreeWidget::currentItemChanged, this, [this] {
        // While Refresh rebuilds the rows, the current line does not yet stand for a chosen entry,
        // so the editor must not be overwritten from it.
        if (filling_) return;
        if (TZavTSheItem* item = items_.GetItem(Selected())) ShowItem(*item);
        UpdateActions();
    });
    connect(LV_She, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* line, int) {
        // Setting a line's flags, font or check state raises this signal too. Without the guard a
        // mere redraw would mark the schedule as modified.
        if (filling_) return;
        if (TZavTSheItem* item = items_.GetItem(LV_She->indexOfTopLevelItem(line))) {
            item->enabled = line->checkState(0) == Qt::Checked;
            SetModified(true);
        }
    });

    auto* editor = new QGroupBox(this);
    editor->setObjectName(QStringLiteral("gbEditor"));
    auto* grid = new QGridLayout(editor);
    dtpTime = new QTimeEdit(editor);
    dtpTime->setObjectName(QStringLiteral("dtpTime"));
    dtpTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    auto* now = new QPushButton(editor);
    now->setObjectName(QStringLiteral("btSetTimeNow"));
    now->setText(acSetTimeNow->text());
    connect(now, &QPushButton::clicked, acSetTimeNow, &QAction::trigger);
    grid->addWidget(dtpTime, 0, 0);
    grid->addWidget(now, 0, 1);
    auto* types = new QButtonGroup(editor);
    rbAll = new QRadioButton(QStringLiteral("всех заявок"), editor);
    rbAll->setObjectName(QStringLiteral("rbAll"));
    rbIdent = new QRadioButton(QStringLiteral("заявок с именем"), editor);
    rbIdent->setObjectName(QStringLiteral("rbIdent"));
    rbShare = new QRadioButton(QStringLiteral("заявок по"), editor);
    rbShare->setObjectName(QStringLiteral("rbShare"));
    for (QRadioButton* rb : {rbAll, rbIdent, rbShare}) types->addButton(rb);
    cbIdent = new QComboBox(editor);
    cbIdent->setObjectName(QStringLiteral("cbIdent"));
    cbShare = new QComboBox(editor);
    cbShare->setObjectName(QStringLiteral("cbShare"));
    grid->addWidget(rbAll, 1, 0);
    grid->addWidget(rbIdent, 2, 0);
    grid->addWidget(cbIdent, 2, 1);
    grid->addWidget(rbShare, 3, 0);
    grid->addWidget(cbShare, 3, 1);
    edZCount = new QLineEdit(QStringLiteral("0"), editor);
    edZCount->setObjectName(QStringLiteral("edZCount"));
    cbSID = new QComboBox(editor);
    cbSID->setObjectName(QStringLiteral("cbSID"));
    // Other texts can be typed as well; the five items are only suggestions.
    cbSID->setEditable(true);
    cbSID->addItems({"N", "T", "D", "NT", "ND"});
    grid->addWidget(new QLabel(QStringLiteral("ZCount"), editor), 4, 0);
    grid->addWidget(edZCount, 4, 1);
    grid->addWidget(new QLabel(QStringLiteral("SID"), editor), 5, 0);
    grid->addWidget(cbSID, 5, 1);
    grid->setColumnStretch(1, 1);
    column->addWidget(editor);

    auto* buttons = new QHBoxLayout;
    // acSetTimeNow is left out because its button already stands beside the time field.
    for (QAction* action : {acADDItem, acEDITItem, acDROPItem, acDROPItems, acResetItemData, acLoadFromFile,
                            acSaveToFile, acSaveAsToFile, acClose}) {
        auto* button = new QPushButton(action->text(), this);
        // "acADDItem" gives the button name "btADDItem".
        button->setObjectName(QStringLiteral("bt") + action->objectName().mid(2));
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        // A plain button does not follow its action by itself. The state is copied on each change,
        // which is why UpdateActions runs after these connections are made.
        connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
        buttons->addWidget(button);
    }
    column->addLayout(buttons);
    ResetItemData();
    UpdateCaption();
    UpdateActions();
}

// Makes an action owned by the window and connected to run; the connection stores its own copy of
// run, so the caller's temporary may go.
QAction* TZavTSheForm::MakeAction(const char* name, const char* text, const std::function<void()>& run) {
    auto* action = new QAction(QString::fromUtf8(text), this);
    action->setObjectName(QString::fromUtf8(name));
    addAction(action);
    connect(action, &QAction::triggered, this, run);
    return action;
}

void TZavTSheForm::keyPressEvent(QKeyEvent* event) {
    // The space bar switches the selected entry as its check box does.
    if (event->key() == Qt::Key_Space && LV_She->currentItem() != nullptr) {
        QTreeWidgetItem* line = LV_She->currentItem();
        // Only the check mark is changed here; the tree's itemChanged handler then stores the new
        // state in the entry and marks the schedule as modified.
        line->setCheckState(0, line->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        return;
    }
    QWidget::keyPressEvent(event);
}

void TZavTSheForm::FillChoices(const std::vector<std::string>& names, const std::vector<std::string>& shares) {
    FillCombo(cbIdent, names);
    FillCombo(cbShare, shares);
}

// Rebuilds all rows from the list and selects the same row number as before, not the same entry.
// Callers that have moved or removed entries therefore select again afterwards. Entries no longer
// pending are struck out.
void TZavTSheForm::Refresh() {
    const int keep = Selected();
    filling_ = true;
    LV_She->clear();
    for (int i = 0; i < items_.Count(); ++i) {
        const TZavTSheItem& item = *items_.GetItem(i);
        auto* line = new QTreeWidgetItem(
            LV_She, {Q(item.timeText), Q(item.zcountText), Q(item.typeText), Q(item.parameter), Q(item.sid)});
        line->setFlags(line->flags() | Qt::ItemIsUserCheckable);
        line->setCheckState(0, item.enabled ? Qt::Checked : Qt::Unchecked);
        if (!item.pending) {
            QFont font = LV_She->font();
            font.setStrikeOut(true);
            for (int c = 0; c < LV_She->columnCount(); ++c) line->setFont(c, font);
        }
    }
    // Must be cleared before Select, so that the selection's signal reaches the handler and fills
    // the editor from the entry.
    filling_ = false;
    Select(keep);
    // Needed even after Select, because selecting nothing when nothing was current raises no
    // signal.
    UpdateActions();
}

// An index past the end is pulled back to the last row: with 2 rows left, 2 becomes 1. In an empty
// tree 0 becomes -1, which clears the selection.
void TZavTSheForm::Select(int index) {
    if (index >= LV_She->topLevelItemCount()) index = LV_She->topLevelItemCount() - 1;
    LV_She->setCurrentItem(index < 0 ? nullptr : LV_She->topLevelItem(index));
}

// Gives -1 without a current row; callers pass it to GetItem and test the result for null.
int TZavTSheForm::Selected() const {
    return LV_She->currentItem() == nullptr ? -1 : LV_She->indexOfTopLevelItem(LV_She->currentItem());
}

void TZavTSheForm::ShowItem(const TZavTSheItem& item) {
    int h = 0, m = 0, sec = 0, ms = 0;
    DecodeTime(item.startTime, h, m, sec, ms);
    // The editor works in whole seconds, so the milliseconds are dropped.
    dtpTime->setTime(QTime(h, m, sec));
    switch (item.type) {
        case TZavTSheType::ztsIdent:
            rbIdent->setChecked(true);
            cbIdent->setCurrentText(Q(item.parameter));
            break;
        case TZavTSheType::ztsShare:
            rbShare->setChecked(true);
            cbShare->setCurrentText(Q(item.parameter));
            break;
        default: rbAll->setChecked(true); break;
    }
    edZCount->setText(Q(item.zcountText));
    cbSID->setCurrentText(Q(item.sid));
}

// Turns the editor fields into an entry's values; parameter is left empty when the entry covers
// all templates.
void TZavTSheForm::ReadEditor(TZavTSheType& type, std::string& parameter, std::string& sid, std::int32_t& zcount,
                              TDateTime& time) {
    const QTime t = dtpTime->time();
    time = EncodeTime(t.hour(), t.minute(), t.second(), 0);
    zcount = StrToIntDef(TrimEx(edZCount->text().toStdString()), 0);
    // The number actually taken is written back, so text that is not a number, such as "abc",
    // visibly becomes 0.
    edZCount->setText(QString::number(zcount));
    sid = TrimEx(cbSID->currentText().toStdString());
    if (rbIdent->isChecked()) {
        type = TZavTSheType::ztsIdent;
        parameter = cbIdent->currentText().toStdString();
    } else if (rbShare->isChecked()) {
        type = TZavTSheType::ztsShare;
        parameter = cbShare->currentText().toStdString();
    } else {
        // Also reached when no button is checked; checking this one makes the window show the type
        // that is really used.
        rbAll->setChecked(true);
        type = TZavTSheType::ztsAll;
        parameter.clear();
    }
}

void TZavTSheForm::AddItem() {
    TZavTSheType type;
    std::string parameter, sid;
    std::int32_t zcount = 0;
    TDateTime time = 0;
    ReadEditor(type, parameter, sid, zcount, time);
    const TZavTSheItem& item = items_.AddItem(true, true, sid, zcount, parameter, type, time);
    items_.SortByTime();
    // The index is read only after sorting, which may have moved the entry, and it is what selects
    // the new row once the tree is rebuilt.
    const int at = item.index;
    SetModified(true);
    Refresh();
    Select(at);
}

void TZavTSheForm::EditItem() {
    TZavTSheItem* item = items_.GetItem(Selected());
    if (item == nullptr) return;
    TZavTSheType type;
    std::string parameter, sid;
    std::int32_t zcount = 0;
    TDateTime time = 0;
    ReadEditor(type, parameter, sid, zcount, time);
    item->SetData(type, parameter, sid, zcount, time);
    items_.SortByTime();
    // A changed time can move the entry to another row, so its index is taken again after sorting
    // instead of reusing the old selection.
    const int at = item->index;
    SetModified(true);
    Refresh();
    Select(at);
}

void TZavTSheForm::DropItem() {
    const int at = Selected();
    if (items_.GetItem(at) == nullptr) return;
    items_.RemoveItem(at);
    SetModified(true);
    Refresh();
    // The same row number now holds the entry that followed the removed one. Removing row 1 of 0
    // to 2 selects the former row 2; removing row 2 selects row 1, through the limit in Select.
    Select(at);
}

// The file name is kept, so the caption still shows it, now with the star, and a plain save writes
// the empty schedule to that file.
void TZavTSheForm::DropItems() {
    items_.FreeItems();
    SetModified(true);
    Refresh();
}

void TZavTSheForm::SetTimeNow() {
    int h = 0, m = 0, sec = 0, ms = 0;
    DecodeTime(ClockDateTime(), h, m, sec, ms);
    dtpTime->setTime(QTime(h, m, sec));
}

// Resets the editor only; the list and the selected row stay as they are. The count checks matter
// in the constructor, where both lists of choices are still empty.
void TZavTSheForm::ResetItemData() {
    SetTimeNow();
    edZCount->setText(QStringLiteral("0"));
    cbSID->setCurrentText(QStringLiteral("N"));
    rbAll->setChecked(true);
    if (cbIdent->count() > 0) cbIdent->setCurrentIndex(0);
    if (cbShare->count() > 0) cbShare->setCurrentIndex(0);
}

// The name and the modified mark change only once the list has been read; on failure they stay and
// false is returned.
bool TZavTSheForm::LoadFile(const std::string& fileName) {
    WaitCursor hourglass;
    if (!items_.LoadFromFile(fileName)) return false;
    fileName_ = fileName;
    SetModified(false);
    Refresh();
    // For an empty file Select turns 0 into -1, so no row is selected.
    Select(0);
    return true;
}

bool TZavTSheForm::SaveFile(const std::string& fileName) {
    WaitCursor hourglass;
    // A failed write is reported and leaves the old name and the modified mark in place, so the
    // changes still show as unsaved.
    if (!items_.SaveToFile(fileName)) {
        MessageDlgQuiet("Файл планировщика <" + fileName + "> не записан", "", TMsgDlgType::mtError, mbOK, 0);
        return false;
    }
    fileName_ = fileName;
    SetModified(false);
    return true;
}

void TZavTSheForm::LoadFromFile() {
    const std::string folder = GetConfigDir("FORMS");
    const std::optional<std::string> chosen =
        OpenFileName(folder, std::filesystem::path(fileName_).filename().string());
    if (!chosen) return;
    // The extension is forced whatever was picked, so "day.txt" means "day.CFG", and it is that
    // name which must exist; otherwise nothing happens.
    const std::string name = WithCfg(*chosen);
    std::error_code ec;
    if (!std::filesystem::exists(name, ec)) return;
    LoadFile(name);
}

// Writes to the known file without a question; a name is asked for when askName is set or the
// schedule has none yet. Giving up the choice, or any answer but yes to replacing a file, ends
// without writing.
void TZavTSheForm::SaveToFile(bool askName) {
    std::string name = fileName_;
    if (askName || name.empty()) {
        const std::optional<std::string> chosen =
            OpenFileName(GetConfigDir("FORMS"), std::filesystem::path(fileName_).filename().string());
        if (!chosen) return;
        name = WithCfg(*chosen);
        std::error_code ec;
        // With the error code a failed check does not throw but counts as no such file, and the
        // question is skipped.
        if (std::filesystem::exists(name, ec) &&
            MessageDlgQuiet("Файл с именем <" + name + "> уже существует.\r\nЗаменить его?", "",
                            TMsgDlgType::mtConfirmation, mbYes | mbNo, 0) != mrYes)
            return;
    }
    SaveFile(name);
}

// Every change of the mark passes through here, so caption and actions follow it. Loading and
// saving set fileName_ first because the caption is built from it.
void TZavTSheForm::SetModified(bool modified) {
    modified_ = modified;
    UpdateCaption();
    UpdateActions();
}

// With the file "day.CFG" changed, the caption ends in "• day.CFG*"; a new unchanged schedule
// shows the plain title.
void TZavTSheForm::UpdateCaption() {
    std::string caption = kCaption;
    if (!fileName_.empty()) caption += " • " + std::filesystem::path(fileName_).filename().string();
    if (modified_) caption += "*";
    setWindowTitle(Q(caption));
}

void TZavTSheForm::UpdateActions() {
    const bool selected = items_.GetItem(Selected()) != nullptr;
    acEDITItem->setEnabled(selected);
    acDROPItem->setEnabled(selected);
    acDROPItems->setEnabled(items_.Count() > 0);
}

// Each showing renews the names and instruments on offer, while the entries already in the window
// stay.
TZavTSheForm& ShowZavTShe(const std::vector<std::string>& names, const std::vector<std::string>& shares) {
    if (!gSheForm) gSheForm = std::make_unique<TZavTSheForm>();
    gSheForm->FillChoices(names, shares);
    ShowFormNormal(gSheForm.get());
    return *gSheForm;
}

TZavTSheForm* ZavTSheFormFind() { return gSheForm.get(); }

// The entry still belongs to the window's list, so the pointer must not be kept past its removal
// or ZavTSheClose.
TZavTSheItem* ZavTSheDueItem(TDateTime now) { return gSheForm ? gSheForm->Items().DueItem(now) : nullptr; }

int ZavTShePendingCount() { return gSheForm ? gSheForm->Items().PendingCount() : 0; }

// Redraws the rows after entries were changed from outside the window, for instance to strike out
// one no longer pending.
void ZavTSheRefresh() {
    if (gSheForm) gSheForm->Refresh();
}

// Destroys the window together with its entries, unlike acClose; pointers and references obtained
// from the functions above are invalid afterwards, and the next showing starts with a new window.
void ZavTSheClose() { gSheForm.reset(); }
