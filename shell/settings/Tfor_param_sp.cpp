/*
 * Builds the settings window from code and moves values between its widgets and the stored
 * settings. A showing requested by the program refills the switches, path, period and table list
 * from client_save_get(), so edits left unsaved at closing are dropped at the next showing. Adding
 * and deleting rows touches just the list widget; saving is the step that rewrites the two ini
 * sections and then has the settings read again. The window is registered as an open form from
 * showing to closing, and one flag keeps that in balance.
 */
#include "shell/settings/Tfor_param_sp.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

#include <memory>
#include <string>

#include "foundation/IntText.h"
#include "foundation/SDSIniFiles.h"
#include "platform/DateTime.h"
#include "session/store/d_table1.h"
#include "shell/settings/SettingsWidgets.h"
#include "shell/settings/TClient_save_TClientDataSet.h"
#include "ui/layout/mxBDEFormCtrl.h"

namespace {

// One section holds the switches, path and period; the other holds the table list, one numbered
// key for a row.
constexpr const char* kSave = "client_save";
constexpr const char* kTables = "client_save_table";

}  // namespace

Tfor_param_sp::Tfor_param_sp(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("for_param_sp");
    setWindowTitle("for_param_sp");

    bt_exit = new QPushButton("В&ыход", this);
    bt_exit->setObjectName("bt_exit");
    bt_save = new QPushButton("Сохранить", this);
    bt_save->setObjectName("bt_save");
    QFont bold = bt_save->font();
    bold.setBold(true);
    bt_save->setFont(bold);
    auto* top = new QHBoxLayout;
    top->addWidget(bt_exit);
    top->addWidget(bt_save);
    top->addStretch(1);

    auto* pages = new QTabWidget(this);
    pages->setObjectName("pcParamSp");
    QWidget* page = NewNamedPage(pages, "tsClientSave", "Сохранение ClientDataSet");
    ch_client_work = NewNamedCheck(page, "ch_client_work", "Выполнять сохранение заказанных TClientDataSet");
    ch_client_vdat = NewNamedCheck(page, "ch_client_vdat", "Не записывать не измененные таблицы");
    ed_client_path = NewNamedEdit(page, "ed_client_path");
    ed_client_time = NewNumberEdit(page, "ed_client_time", TTuz_edit_number::ted_Integer, 6, 0);
    client_list = new QListWidget(page);
    client_list->setObjectName("client_list");
    ed_client_table = NewNamedEdit(page, "ed_client_table");
    bt_add = new QPushButton("Добавть", page);
    bt_add->setObjectName("bt_add");
    bt_delete = new QPushButton("Удалить", page);
    bt_delete->setObjectName("bt_delete");
    QFormLayout* fields = NewWideForm();
    fields->addRow("Путь на область сохранения", ed_client_path);
    fields->addRow("Частота (в секундах)", ed_client_time);
    auto* tableRow = new QHBoxLayout;
    tableRow->addWidget(new QLabel("Сервис.Таблица", page));
    tableRow->addWidget(ed_client_table, 1);
    tableRow->addWidget(bt_add);
    tableRow->addWidget(bt_delete);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->addWidget(ch_client_work);
    pageLayout->addWidget(ch_client_vdat);
    pageLayout->addLayout(fields);
    pageLayout->addWidget(client_list, 1);
    pageLayout->addLayout(tableRow);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(pages, 1);

    connect(bt_exit, &QPushButton::clicked, this, &QWidget::close);
    connect(bt_save, &QPushButton::clicked, this, &Tfor_param_sp::SaveExecute);
    connect(bt_add, &QPushButton::clicked, this, &Tfor_param_sp::AddExecute);
    connect(bt_delete, &QPushButton::clicked, this, &Tfor_param_sp::DeleteExecute);
    ed_client_table->clear();
    ed_client_path->clear();
    // Paired with DestroyHandle in the destructor.
    CreateHandle();
}

Tfor_param_sp::~Tfor_param_sp() {
    // Covers destruction of a window that was not closed first; closeEvent clears the flag, so the
    // form is not unregistered twice.
    if (registered_) UnregActiveForm(this);
    DestroyHandle();
}

void Tfor_param_sp::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The window system's own show (the window mapped) is no new showing.
    if (event->spontaneous()) return;
    // A failed registration leaves the flag false, so the next showing tries again and closing has
    // nothing to undo.
    if (!registered_) registered_ = RegActiveForm(this, "Inst0001") != nullptr;
    // The same window is shown repeatedly; without clearing, the rows would be added a second
    // time.
    client_list->clear();
    const TClient_save_TClientDataSet& settings = client_save_get();
    ch_client_work->setChecked(settings.client_work);
    ch_client_vdat->setChecked(settings.client_vdat);
    ed_client_path->setText(QString::fromStdString(settings.path));
    int hour = 0, minute = 0, second = 0, msec = 0;
    DecodeTime(settings.period, hour, minute, second, msec);
    // The period is kept as a time value but edited in whole seconds: 0:01:30 gives 0 * 3600 + 1 *
    // 60 + 30 = 90. Milliseconds are dropped.
    ed_client_time->SetAsInteger(hour * 3600 + minute * 60 + second);
    // The settings hold the tables weakly. One that no longer exists gives no row, and SaveExecute
    // writes just the rows in the list.
    for (const auto& held : settings.tables)
        if (const std::shared_ptr<Td_table_description> table = held.lock())
            client_list->addItem(QString::fromStdString(table->wservis + "." + table->name));
}

// Closing hides the window without destroying it, so the next showing registers it anew.
void Tfor_param_sp::closeEvent(QCloseEvent* event) {
    if (registered_) {
        registered_ = false;
        UnregActiveForm(this);
    }
    QWidget::closeEvent(event);
}

void Tfor_param_sp::AddExecute() {
    const QString text = ed_client_table->text();
    // Trimming serves the blank test alone: the row takes the text as typed, and the duplicate
    // search compares that same text.
    if (text.trimmed().isEmpty() || !client_list->findItems(text, Qt::MatchExactly).isEmpty()) return;
    client_list->addItem(text);
}

void Tfor_param_sp::DeleteExecute() {
    // The current row can be unselected, hence both tests. Deleting the item also takes it out of
    // the list widget.
    if (QListWidgetItem* item = client_list->currentItem(); item && item->isSelected()) delete item;
}

void Tfor_param_sp::SaveExecute() {
    {
        TSDS_MemIniFile ini(ClientSaveIniName());
        ini.EraseSection(kSave);
        ini.WriteString(kSave, "client_work", ch_client_work->isChecked() ? "1" : "0");
        ini.WriteString(kSave, "client_vdat", ch_client_vdat->isChecked() ? "1" : "0");
        ini.WriteString(kSave, "client_path", ed_client_path->text().toStdString());
        // Text that is not a number is stored as 0.
        const std::int32_t seconds = StrToIntDef(ed_client_time->text().trimmed().toStdString(), 0);
        ini.WriteString(kSave, "client_time", std::to_string(seconds));
        // Erased first because keys are row numbers: going from three rows to two would otherwise
        // leave the old key "2" behind.
        ini.EraseSection(kTables);
        for (int n = 0; n < client_list->count(); ++n)
            ini.WriteString(kTables, std::to_string(n), client_list->item(n)->text().toStdString());
        ini.UpdateFile();
    }
    // Called for its effect, the answer being unused. It stands after the block so that the file
    // is updated and the ini object gone before the settings are read.
    client_save_get();
}

Tfor_param_sp* ShowParamSp() {
    // The one editor, while it lives; closing it keeps it for the next showing.
    static QPointer<Tfor_param_sp> editor;
    // QPointer turns null when the window is destroyed, and a new one is then made. Showing a
    // window that is already visible sends no show event, so edits in progress survive and raise()
    // just brings it forward.
    if (!editor) editor = new Tfor_param_sp;
    editor->show();
    editor->raise();
    return editor;
}
