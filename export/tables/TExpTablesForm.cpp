/*
 * Shows the export window and starts exports in two ways, by the user's action and by a one-second
 * timer. The controls and Settings are separate copies: FillControls writes Settings into the
 * controls, and ApplySettings reads them back, normalises them, rebuilds the schedule and the list
 * of tables, and saves. Edits therefore have no effect on the automatic export until they are
 * applied. Both ways take a file lock shared between program copies before RunExport, and the
 * engine reports back through callbacks set by the constructor. The single window is kept in
 * theForm, and closing it merely hides it, so its timers go on.
 */
#include "export/tables/TExpTablesForm.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "export/tables/ExportFieldValue.h"
#include "foundation/ConfigPaths.h"
#include "foundation/DebugLog.h"
#include "foundation/MessageDialogs.h"
#include "foundation/mxWordProcs.h"
#include "net/tuz_shared.h"
#include "session/client/TTorgSessionValues.h"
#include "session/store/d_server.h"
#include "session/store/d_table1.h"
#include "session/trading/TApserv_internal_data.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/TradeTables.h"
#include "ui/controls/mxODMenus.h"
#include "ui/controls/v_table1.h"
#include "ui/layout/TCInformer.h"

namespace {

// Copies of the program exclude one another only if they open a file of the same name, so a
// changed name would let an older and a newer copy export together.
constexpr const char* kLockName = "EXPORT-4B588BAE-4A0C-4919-9E09-F71E69FDEE5A";
constexpr int kTimerMs = 1000;
// TDateTime counts days, so two seconds are 2 / 86400 of one.
constexpr double kTwoSeconds = 2.0 / 86400.0;
constexpr std::uint32_t kExportingRowColour = 13158655;  // $00C8C8FF: a light red

int lockFd = -1;  // the lock file, open while the program runs
// Kept beside the descriptor because flock grants a lock again on a descriptor that already holds
// it; the system call alone would not stop a second export in this copy.
bool lockHeld = false;
TExpTablesForm* theForm = nullptr;

// The time of day is dropped on the way to the control, so FromQDate gives back midnight of that
// date.
QDate ToQDate(TDateTime d) {
    int y, m, day;
    DecodeDate(d, y, m, day);
    return QDate(y, m, day);
}
TDateTime FromQDate(const QDate& d) { return EncodeDate(d.year(), d.month(), d.day()); }

QSpinBox* TimeBox(const char* name, int max) {
    auto* box = new QSpinBox;
    box->setObjectName(name);
    box->setRange(0, max);
    // Stepping up from the maximum goes to 0 and down from 0 to the maximum, as on a clock.
    box->setWrapping(true);
    return box;
}

}  // namespace

std::function<void(int image)>& SetExportActionImage() {
    static std::function<void(int)> slot;
    return slot;
}

std::string ExportLockFileName() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An unset and an empty variable are treated alike. Copies that see different values here use
    // different files and do not exclude each other.
    const std::string folder = runtime && *runtime ? runtime : "/tmp";
    return folder + "/" + kLockName;
}

bool ExportSynchroInit() {
    if (lockFd >= 0) return true;
    // O_CLOEXEC keeps a program started from here from inheriting the descriptor; an inherited one
    // would keep the lock after this program closed its own. The file's content is not used, just
    // the lock on it.
    lockFd = ::open(ExportLockFileName().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    return lockFd >= 0;
}

void ExportSynchroDone() {
    if (lockFd < 0) return;
    ::close(lockFd);  // releases a lock still held
    lockFd = -1;
    lockHeld = false;
}

// False means that the export must not start: the file could not be opened, this copy holds the
// lock, or another one does. After true the caller must call ReleaseExportLock on every way out.
bool TryExportLock() {
    if (lockFd < 0 && !ExportSynchroInit()) return false;
    if (lockHeld) return false;  // this copy is exporting already
    // LOCK_NB makes the call return at once when another copy holds the lock; waiting would freeze
    // the window for that copy's whole export.
    lockHeld = flock(lockFd, LOCK_EX | LOCK_NB) == 0;
    return lockHeld;
}

void ReleaseExportLock() {
    // The file stays open for the next export; ExportSynchroDone closes it.
    if (lockFd >= 0 && lockHeld) flock(lockFd, LOCK_UN);
    lockHeld = false;
}

// The order matters: the controls must exist before anything fills them, and Settings must be
// loaded before the automatic start at the end. Without autostart the controls stay unfilled until
// ExpTablesShow.
TExpTablesForm::TExpTablesForm(QWidget* parent) : QWidget(parent) {
    setObjectName("TExpTablesForm");
    setWindowTitle(kBaseCaption);
    BuildControls();
    SettingsChanged = true;
    LoadSettings();
    pnProgress->clear();
    TablesInit = TablesInitialized();
    theForm = this;
    // This callback looks the window up through theForm instead of capturing it, so a late
    // notification finds null and does nothing.
    ExpTablesNotify = [](WParam state) {
        if (theForm) theForm->TablesInit = state != 0;
    };
    ExportWindowSteps().begin = [this] {
        Exporting = true;
        // The group boxes hold the table list and the settings, which thus cannot be edited during
        // a run. The buttons lie outside them, which is why acExportExecute checks Exporting
        // itself.
        for (QGroupBox* g : findChildren<QGroupBox*>()) g->setEnabled(false);
    };
    ExportWindowSteps().end = [this] {
        Exporting = false;
        for (QGroupBox* g : findChildren<QGroupBox*>()) g->setEnabled(true);
        clbExpTables->viewport()->update();
    };
    ExportWindowSteps().failed = [this](const std::string& table, const std::string& why) {
        FailedTables.push_back(table + ": " + why);
    };
    ExportWindowSteps().showTable = [this](const std::string& table) {
        // Rows are matched by the table index stored in the item, not by row number: when
        // non-public tables are left out, row 3 need not be table 3.
        const int index = ExpTableIndex(table);
        for (int row = 0; row < clbExpTables->count(); ++row)
            if (clbExpTables->item(row)->data(Qt::UserRole).toInt() == index) clbExpTables->setCurrentRow(row);
        // Called directly because currentRowChanged does not come when the row was already
        // current, as with the first table exported.
        UpdateStatusPath();
    };
    // The starting point for TimeChanged; it has to be set before ApplySettings can start the
    // timers.
    lastWall_ = ProcessClock().WallNow();
    lastMono_ = ProcessClock().Now();
    if (Settings.autostart) {
        // ApplySettings reads the controls back into Settings, so they must be filled first, or
        // the blank controls would replace the loaded settings and be saved.
        FillControls();
        ApplySettings();
    }
}

TExpTablesForm::~TExpTablesForm() {
    tmExport->stop();
    tmTimeChange->stop();
    if (theForm == this) {
        theForm = nullptr;
        ExpTablesNotify = nullptr;
        // The steps capture this window, so they are emptied before it goes away.
        ExportWindowSteps() = TExportWindowSteps{};
    }
}

void TExpTablesForm::BuildControls() {
    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    root->addLayout(top);

    auto* tablesGroup = new QGroupBox("Экспортируемые таблицы ");
    auto* tablesLayout = new QVBoxLayout(tablesGroup);
    clbExpTables = new QListWidget;
    clbExpTables->setObjectName("clbExpTables");
    clbExpTables->setFrameShape(QFrame::NoFrame);
    clbExpTables->setMouseTracking(true);
    tablesLayout->addWidget(clbExpTables);
    top->addWidget(tablesGroup, 1);

    auto* right = new QVBoxLayout;
    top->addLayout(right);
    auto* kindGroup = new QGroupBox("Тип таблицы ");
    auto* kindLayout = new QHBoxLayout(kindGroup);
    auto radio = [&](QRadioButton*& b, const char* name, const char* text) {
        b = new QRadioButton(text);
        b->setObjectName(name);
        kindLayout->addWidget(b);
        // toggled comes from the button switched off as well as from the one switched on, so one
        // change of kind runs the handler twice; the handler just recomputes its state.
        connect(b, &QRadioButton::toggled, this, [this] { ExpSettingsChange(); });
    };
    radio(RB_DBase, "RB_DBase", "dBase");
    radio(RB_Paradox, "RB_Paradox", "Paradox");
    radio(RB_Excel, "RB_Excel", "Excel");
    radio(RB_CDS, "RB_CDS", "CDS");
    radio(RB_MSXML, "RB_MSXML", "MS XML");
    RB_Paradox->setEnabled(false);
    right->addWidget(kindGroup);

    // Returns the new box so that it can be created and placed in the layout in one expression.
    auto check = [this](QCheckBox*& b, const char* name, const char* text) {
        b = new QCheckBox(text);
        b->setObjectName(name);
        connect(b, &QCheckBox::toggled, this, [this] { ExpSettingsChange(); });
        return b;
    };
    auto* autoGroup = new QGroupBox;
    auto* autoLayout = new QGridLayout(autoGroup);
    autoLayout->addWidget(check(cbAutoExport, "cbAutoExport", "Автоэкспорт"), 0, 0, 1, 5);
    edExpPeriodHours = TimeBox("edExpPeriodHours", 23);
    edExpPeriodMinutes = TimeBox("edExpPeriodMinutes", 59);
    edExpStartHours = TimeBox("edExpStartHours", 23);
    edExpStartMinutes = TimeBox("edExpStartMinutes", 59);
    edExpStopHours = TimeBox("edExpStopHours", 23);
    edExpStopMinutes = TimeBox("edExpStopMinutes", 59);
    lbPeriodHours = new QLabel;
    lbPeriodMinutes = new QLabel;
    autoLayout->addWidget(new QLabel("Экспортировать таблицы каждые :"), 1, 0);
    autoLayout->addWidget(edExpPeriodHours, 1, 1);
    autoLayout->addWidget(lbPeriodHours, 1, 2);
    autoLayout->addWidget(edExpPeriodMinutes, 1, 3);
    autoLayout->addWidget(lbPeriodMinutes, 1, 4);
    autoLayout->addWidget(new QLabel("Начиная в :"), 2, 0);
    autoLayout->addWidget(edExpStartHours, 2, 1);
    autoLayout->addWidget(new QLabel(":"), 2, 2);
    autoLayout->addWidget(edExpStartMinutes, 2, 3);
    autoLayout->addWidget(check(cbExpStop, "cbExpStop", "Заканчивая в :"), 3, 0);
    autoLayout->addWidget(edExpStopHours, 3, 1);
    autoLayout->addWidget(new QLabel(":"), 3, 2);
    autoLayout->addWidget(edExpStopMinutes, 3, 3);
    for (QSpinBox* box :
         {edExpPeriodHours, edExpPeriodMinutes, edExpStartHours, edExpStartMinutes, edExpStopHours, edExpStopMinutes}) {
        // A typed value counts once Enter or leaving the field takes it, not at every digit.
        box->setKeyboardTracking(false);
        // CheckStartStop goes first, so that ExpSettingsChange already sees the field put back
        // when the new value was refused.
        connect(box, &QSpinBox::valueChanged, this, [this, box] {
            CheckStartStop(box);
            ExpSettingsChange();
        });
    }
    auto* images = new QHBoxLayout;
    auto image = [&](QLabel*& l, const char* name, const char* hint, QStyle::StandardPixmap pixmap) {
        l = new QLabel;
        l->setObjectName(name);
        l->setToolTip(hint);
        l->setPixmap(style()->standardIcon(pixmap).pixmap(24, 24));
        images->addWidget(l);
    };
    image(imAlarmD, "imAlarmD", "Экспортный таймер выключен", QStyle::SP_MediaStop);
    image(imAlarmE, "imAlarmE", "Экспортный таймер включен", QStyle::SP_MediaPlay);
    image(imAlarming, "imAlarming", "Идёт экспорт таблиц", QStyle::SP_BrowserReload);
    images->addStretch();
    autoLayout->addLayout(images, 4, 0, 1, 5);
    right->addWidget(autoGroup);

    auto* optionsGroup = new QGroupBox;
    auto* optionsLayout = new QVBoxLayout(optionsGroup);
    optionsLayout->addWidget(check(cbExpAppend, "cbExpAppend", "дописывать таблицы"));
    optionsLayout->addWidget(check(cbExpShortName, "cbExpShortName", "использовать короткие имена таблиц"));
    optionsLayout->addWidget(check(cbCloseOnExport, "cbCloseOnExport", "закрывать форму после экспорта таблиц"));
    optionsLayout->addWidget(check(cbAutoStart, "cbAutoStart", "автозапуск"));
    optionsLayout->addWidget(check(cbSoundOnExport, "cbSoundOnExport", "звуковой сигнал при экспорте"));
    right->addWidget(optionsGroup);

    auto* dateGroup = new QGroupBox;
    auto* dateLayout = new QGridLayout(dateGroup);
    dateLayout->addWidget(check(cbExpDateFilter, "cbExpDateFilter", "Фильтр"), 0, 0, 1, 4);
    dateLayout->addWidget(check(cbExpDateToday, "cbExpDateToday", "Экспорт за сегодняшний день"), 1, 0, 1, 4);
    dateLayout->addWidget(check(cbExpDateLimits, "cbExpDateLimits", "Экспорт за период"), 2, 0, 1, 4);
    dtpExpDateFrom = new QDateEdit;
    dtpExpDateFrom->setObjectName("dtpExpDateFrom");
    dtpExpDateUpto = new QDateEdit;
    dtpExpDateUpto->setObjectName("dtpExpDateUpto");
    for (QDateEdit* d : {dtpExpDateFrom, dtpExpDateUpto}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat("dd.MM.yyyy");
        connect(d, &QDateEdit::dateChanged, this, [this] { ExpSettingsChange(); });
    }
    dateLayout->addWidget(new QLabel("с"), 3, 0);
    dateLayout->addWidget(dtpExpDateFrom, 3, 1);
    dateLayout->addWidget(new QLabel("по"), 3, 2);
    dateLayout->addWidget(dtpExpDateUpto, 3, 3);
    right->addWidget(dateGroup);
    right->addStretch();

    auto* bar = new QHBoxLayout;
    pnBar = new QLabel;
    pnBar->setObjectName("pnBar");
    pnBar->setFrameShape(QFrame::StyledPanel);
    pnProgress = new QLabel;
    pnProgress->setObjectName("pnProgress");
    pnProgress->setFrameShape(QFrame::StyledPanel);
    pnProgress->setMinimumWidth(60);
    bar->addWidget(pnBar, 1);
    bar->addWidget(pnProgress);
    root->addLayout(bar);

    auto action = [this](QAction*& a, const char* name, const char* text, const char* key) {
        // The action belongs to the window and is also added to it below, because a shortcut works
        // only for an action that some widget holds.
        a = new QAction(text, this);
        a->setObjectName(name);
        if (key) a->setShortcut(QKeySequence(key));
        addAction(a);
    };
    action(acApply, "acApply", "Применить", "F5");
    acApply->setToolTip("Установить настройки");
    action(acExport, "acExport", "Экспорт", nullptr);
    action(acExit, "acExit", "Выход", nullptr);
    action(acCheckAll, "acCheckAll", "Отметить все таблицы", nullptr);
    action(acUncheckAll, "acUncheckAll", "Очистить все таблицы", nullptr);
    action(acViewTable, "acViewTable", "Просмотр таблицы...", "F3");
    connect(acApply, &QAction::triggered, this, [this] { acApplyExecute(); });
    connect(acExport, &QAction::triggered, this, [this] { acExportExecute(); });
    connect(acExit, &QAction::triggered, this, [this] { acExitExecute(); });
    connect(acCheckAll, &QAction::triggered, this, [this] { acCheckAllExecute(); });
    connect(acUncheckAll, &QAction::triggered, this, [this] { acUncheckAllExecute(); });
    connect(acViewTable, &QAction::triggered, this, [this] { acViewTableExecute(); });
    // With this policy the list builds its context menu from its own actions, the three added
    // below.
    clbExpTables->setContextMenuPolicy(Qt::ActionsContextMenu);
    clbExpTables->addActions({acCheckAll, acUncheckAll, acViewTable});
    connect(clbExpTables, &QListWidget::itemDoubleClicked, this, [this] { acViewTableExecute(); });
    connect(clbExpTables, &QListWidget::itemActivated, this, [this] { acViewTableExecute(); });
    connect(clbExpTables, &QListWidget::itemChanged, this, [this] {
        // The signal reports a change of an item's data, not just of its check mark; filling_
        // silences it while the code itself fills the list.
        if (filling_) return;
        UpdateExportEnabled();
        ExpSettingsChange();
    });
    connect(clbExpTables, &QListWidget::currentRowChanged, this, [this] { UpdateStatusPath(); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto button = [&](QPushButton*& b, QAction* a) {
        b = new QPushButton(a->text());
        // acApply gives btApply, so a button's object name follows from its action's.
        b->setObjectName(a->objectName().replace("ac", "bt"));
        // A click goes through the action, so the button, menu and shortcut share one handler, and
        // a disabled action blocks the button's click too.
        connect(b, &QPushButton::clicked, a, &QAction::trigger);
        buttons->addWidget(b);
    };
    button(btApply, acApply);
    button(btExport, acExport);
    QPushButton* btExit = nullptr;
    button(btExit, acExit);
    root->addLayout(buttons);

    // Both timers are created stopped; ApplySettings starts them when the automatic export is on.
    tmExport = new QTimer(this);
    tmExport->setObjectName("tmExport");
    tmExport->setInterval(kTimerMs);
    connect(tmExport, &QTimer::timeout, this, [this] { tmExportProc(); });
    tmTimeChange = new QTimer(this);
    tmTimeChange->setObjectName("tmTimeChange");
    tmTimeChange->setInterval(kTimerMs);
    connect(tmTimeChange, &QTimer::timeout, this, [this] { tmTimeChangeProc(); });
    ODMenusHook({clbExpTables});
}

void TExpTablesForm::SetDefaults() { Settings.SetDefaults(); }

void TExpTablesForm::LoadSettings() {
    settingsFile_ = GetConfigDir("FORMS") + "Export.ini";
    if (Settings.Load(settingsFile_)) Settings.CheckDates(DateOf(ClockDateTime()));
    // Saved at once, so a first run creates the file and a later one writes back the corrected
    // times and dates.
    SaveSettings();
}

void TExpTablesForm::SaveSettings() {
    if (!Settings.Save(settingsFile_))
        WriteLog(1, 1, "TExpTablesForm.SaveSettings: не удалось записать " + settingsFile_, "error");
}

// Brings Settings into range, then shows the result. The spin boxes are set one by one, so
// filling_ must be on: going from 9:00-18:00 to 19:00-22:00, the start would be 19:00 while the
// stop is still 18:00, and CheckStartStop would put it back. The silenced handlers' work, the
// remembered values and the word labels, is done at the end.
void TExpTablesForm::NormalizeTimes() {
    Settings.NormalizeTimes();
    filling_ = true;
    edExpPeriodHours->setValue(Settings.expperiodhours);
    edExpPeriodMinutes->setValue(Settings.expperiodminutes);
    edExpStartHours->setValue(Settings.expstarthours);
    edExpStartMinutes->setValue(Settings.expstartminutes);
    edExpStopHours->setValue(Settings.expstophours);
    edExpStopMinutes->setValue(Settings.expstopminutes);
    filling_ = false;
    RememberStartStop();
    UpdateWordLabels();
}

void TExpTablesForm::RememberStartStop() {
    // The order of the four values must match the boxes in CheckStartStop, which picks one by
    // position.
    lastStartStop_ = {edExpStartHours->value(), edExpStartMinutes->value(), edExpStopHours->value(),
                      edExpStopMinutes->value()};
}

// Keeps the start strictly before the stop while the user edits. From 9:00-18:00, setting the
// start hour to 19 compares 1140 with 1080 minutes, and the hour returns to 9. The stop counts
// here even when cbExpStop is off.
void TExpTablesForm::CheckStartStop(QSpinBox* changed) {
    if (filling_) return;
    const std::array<QSpinBox*, 4> boxes{edExpStartHours, edExpStartMinutes, edExpStopHours, edExpStopMinutes};
    const auto slot = std::find(boxes.begin(), boxes.end(), changed);
    // The two period boxes are not among the four and need no check against the start and stop.
    if (slot == boxes.end()) return;
    const int start = edExpStartHours->value() * 60 + edExpStartMinutes->value();
    const int stop = edExpStopHours->value() * 60 + edExpStopMinutes->value();
    if (start < stop) {
        RememberStartStop();
        return;
    }
    // A start not before the stop, or a stop not after the start: the field goes back.
    filling_ = true;
    // The old value is restored with filling_ on, or the change would call this method again.
    changed->setValue(lastStartStop_[static_cast<std::size_t>(slot - boxes.begin())]);
    filling_ = false;
}

void TExpTablesForm::ScheduleNext() {
    // The time is read when this is called, so after a long export the next slot is counted from
    // its end.
    Schedule.ScheduleNext(ClockDateTime());
    const std::string line = NextExportText(Schedule.next);
    imAlarmE->setToolTip(QString::fromStdString("Экспортный таймер включен.\r\n" + line));
    setWindowTitle(QString::asprintf("%s   (%s)", kBaseCaption, line.c_str()));
}

// In this state FillControls lists, and BuildExportList takes, public tables only.
bool TExpTablesForm::Restricted() const { return !TablesInit || IsInformMode(); }

void TExpTablesForm::FillControls() {
    // Setting a control emits its change signal; without the flag, ExpSettingsChange would run on
    // half-filled controls.
    filling_ = true;
    // The program writes workbooks itself: the kind is offered whatever opens ".xls" here.
    RB_Excel->setEnabled(true);
    clbExpTables->clear();
    if (TablesInit) {
        Ttuz_database_xran* store = tuz_database_xran();
        const std::string torg = cur_torg_system_get();
        for (int i = 0; i < kExpTableCount; ++i) {
            const TExpTable& t = ExpTablesConst()[i];
            if (Restricted() && !t.isPublic) {
                // A table that is not listed must not stay selected, since the user could not see
                // or clear its mark. The cleared mark is also what the next save writes.
                Settings.selected[i] = false;
                continue;
            }
            auto* item = new QListWidgetItem(t.table);
            // The index among the 26 tables, by which ReadControls, SelectedTable and the
            // showTable step find the table of a row.
            item->setData(Qt::UserRole, i);
            item->setToolTip(t.caption);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Settings.selected[i] ? Qt::Checked : Qt::Unchecked);
            // A table the store does not hold is shown engraved.
            if (!store || !store->find_table(t.table, torg))
                item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
            clbExpTables->addItem(item);
        }
    }
    if (clbExpTables->count() > 0 && clbExpTables->currentRow() < 0) clbExpTables->setCurrentRow(0);
    clbExpTables->setEnabled(clbExpTables->count() > 0);
    // Kinds 0 and 1, and numbers outside the range, show as dBase.
    const int kind = Settings.exptabletype;
    (kind == 2 ? RB_Excel : kind == 3 ? RB_CDS : kind == 4 ? RB_MSXML : RB_DBase)->setChecked(true);
    cbAutoExport->setChecked(Settings.autoexport);
    cbExpStop->setChecked(Settings.expstop);
    cbExpAppend->setChecked(Settings.expappend);
    cbExpShortName->setChecked(Settings.expshortname);
    cbCloseOnExport->setChecked(Settings.closeonexport);
    cbAutoStart->setChecked(Settings.autostart);
    cbSoundOnExport->setChecked(Settings.soundonexport);
    cbExpDateFilter->setChecked(Settings.expdatefilter);
    cbExpDateToday->setChecked(Settings.expdatetoday);
    cbExpDateLimits->setChecked(Settings.expdatelimits);
    // Dates never set are 0 and become today before they reach the date fields.
    Settings.CheckDates(DateOf(ClockDateTime()));
    dtpExpDateFrom->setDate(ToQDate(Settings.expdatefrom));
    dtpExpDateUpto->setDate(ToQDate(Settings.expdateupto));
    // The flag has to be off before the next calls: ExpSettingsChange returns at once while it is
    // on, and the enabled states would stay as they were.
    filling_ = false;
    NormalizeTimes();
    ExpSettingsChange();
    SettingsChanged = true;
    btApply->setEnabled(true);
    UpdateExportEnabled();
    ShowImage(tmExport->isActive() ? imAlarmE : imAlarmD);
}

// Copies the controls into Settings. Values without a control, such as locktables, keep what was
// loaded, and so does the selection when the list is empty.
void TExpTablesForm::ReadControls() {
    for (int row = 0; row < clbExpTables->count(); ++row) {
        const QListWidgetItem* item = clbExpTables->item(row);
        Settings.selected[item->data(Qt::UserRole).toInt()] = item->checkState() == Qt::Checked;
    }
    Settings.exptabletype = RB_Excel->isChecked() ? 2 : RB_CDS->isChecked() ? 3 : RB_MSXML->isChecked() ? 4 : 0;
    if (RB_Paradox->isChecked()) RB_DBase->setChecked(true);
    Settings.autoexport = cbAutoExport->isChecked();
    Settings.autostart = cbAutoStart->isChecked();
    Settings.expdatefilter = cbExpDateFilter->isChecked();
    Settings.expdatetoday = cbExpDateToday->isChecked();
    Settings.expdatelimits = cbExpDateLimits->isChecked();
    Settings.expdatefrom = FromQDate(dtpExpDateFrom->date());
    Settings.expdateupto = FromQDate(dtpExpDateUpto->date());
    Settings.CheckDates(DateOf(ClockDateTime()));
    Settings.expstop = cbExpStop->isChecked();
    Settings.expperiodhours = edExpPeriodHours->value();
    Settings.expperiodminutes = edExpPeriodMinutes->value();
    Settings.expstarthours = edExpStartHours->value();
    Settings.expstartminutes = edExpStartMinutes->value();
    Settings.expstophours = edExpStopHours->value();
    Settings.expstopminutes = edExpStopMinutes->value();
    Settings.expappend = cbExpAppend->isChecked();
    Settings.expshortname = cbExpShortName->isChecked();
    Settings.closeonexport = cbCloseOnExport->isChecked();
    Settings.soundonexport = cbSoundOnExport->isChecked();
}

// Makes the edits effective. The controls are read first, the times are normalised before the
// schedule uses them, and the file is saved last, so it holds the corrected values. Also called
// when the system clock was changed, which means that pending edits are applied then too.
void TExpTablesForm::ApplySettings() {
    ReadControls();
    tmExport->stop();
    NormalizeTimes();
    // The schedule starts afresh from today, so an earlier next is forgotten: applied at 9:40 with
    // start 9:00 and a period of 30 minutes, it gives 10:00.
    Schedule.Reset(Settings, DateOf(ClockDateTime()));
    if (Settings.autoexport) {
        ScheduleNext();
    } else {
        setWindowTitle(kBaseCaption);
    }
    // RunExport uses this list and not the check marks, so the automatic export keeps to the
    // tables last applied.
    BuildExportList();
    // A change of the system time is looked for while the auto-export is on, whether its timer
    // runs or stopped after the stop time.
    if (Settings.autoexport)
        tmTimeChange->start();
    else
        tmTimeChange->stop();
    if (Settings.autoexport) {
        tmExport->start();
        ShowImage(imAlarmE);
        SetActionImage(kExportImageOn);
    } else {
        ShowImage(imAlarmD);
        SetActionImage(kExportImageOff);
    }
    SaveSettings();
    SettingsChanged = false;
    // Asked before the button is disabled, because disabling it takes the focus away.
    const bool focused = btApply->hasFocus();
    btApply->setEnabled(false);
    if (focused) btExport->setFocus();
}

void TExpTablesForm::BuildExportList() {
    TExpTablesNames.clear();
    if (!TablesInit || !tuz_database_xran()) return;
    for (int i = 0; i < kExpTableCount; ++i)
        if (Settings.selected[i] && (!Restricted() || ExpTablesConst()[i].isPublic))
            TExpTablesNames.push_back(ExpTablesConst()[i].table);
}

void TExpTablesForm::RunExport() {
    // Set anew for each run, so that the writers use the factor in force at its start.
    ExportMoneyFactor() = cen_factor();
    if (!TablesInit || TExpTablesNames.empty()) return;
    SetActionImage(kExportImageExporting);
    FailedTables.clear();
    const bool filter = Settings.expdatefilter;
    // Today and the period count only under the main filter; a period not in use goes out as two
    // zeros. With the filter off, the run gets false, 0 and 0 whatever the boxes below it say.
    const bool limits = filter && Settings.expdatelimits;
    ExportTables(TExpTablesNames, Settings.exptabletype, Settings.expappend, Settings.expshortname,
                 filter && Settings.expdatetoday, limits ? Settings.expdatefrom : 0, limits ? Settings.expdateupto : 0,
                 Settings.soundonexport, Settings.locktables, [this](double p) { ShowProgress(p); });
    // Ends on the off image in every case; a caller whose automatic export goes on sets the on
    // image afterwards.
    SetActionImage(kExportImageOff);
}

void TExpTablesForm::ShowProgress(double percent) {
    pnProgress->setText(QString::number(static_cast<int>(std::lround(percent))) + " %");
}

void TExpTablesForm::acExportExecute() {
    // The action can be triggered while a run is under way; the begin step has set Exporting by
    // then.
    if (Exporting) return;
    // Applied first, so that the export uses what the window shows. This also saves the settings
    // and restarts the automatic schedule.
    ApplySettings();
    // A manual export takes the export lock too: two copies must not write one file at once.
    if (!TryExportLock()) {
        MessageDlgQuiet("Экспорт таблиц уже выполняется другой копией программы", "Экспорт таблиц",
                        TMsgDlgType::mtWarning, mbOK, 0);
        return;
    }
    try {
        RunExport();
    } catch (...) {
        // Without this a failed export would keep the lock, and further exports of this and other
        // copies would be refused while the program runs.
        ReleaseExportLock();
        throw;
    }
    ReleaseExportLock();
    if (Settings.autoexport) SetActionImage(kExportImageOn);
    // The user who asked for the export is told what it could not write; the other tables are
    // written. (The auto-export's run, with nobody waiting for it, has the log.)
    if (!FailedTables.empty()) {
        std::string text = "Не выгружены таблицы:";
        for (const std::string& line : FailedTables) text += "\n" + line;
        MessageDlgQuiet(text, "Экспорт таблиц", TMsgDlgType::mtWarning, mbOK, 0);
    }
    // closeEvent turns this into hiding, so the automatic export continues.
    if (Settings.closeonexport) close();
}

// Compares how far the wall clock and the steady clock moved since the last call. A tick 10
// seconds late moves both by 10 and gives no drift; a clock set an hour ahead gives 3600 seconds
// and true. Both timers share the two stored points, so a change is reported once, to whichever
// asks first, and either answers it with ApplySettings.
bool TExpTablesForm::TimeChanged() {
    const Clock::WallPoint wall = ProcessClock().WallNow();
    const Clock::TimePoint mono = ProcessClock().Now();
    const auto drift = (wall - lastWall_) - std::chrono::duration_cast<Clock::WallPoint::duration>(mono - lastMono_);
    lastWall_ = wall;
    lastMono_ = mono;
    return drift > std::chrono::seconds(2) || drift < -std::chrono::seconds(2);
}

void TExpTablesForm::tmTimeChangeProc() {
    // The system time was changed: the schedule is worked out again from the new time of day,
    // which also starts a timer that stopped after the stop time.
    if (TimeChanged()) ApplySettings();
}

void TExpTablesForm::tmExportProc() {
    // Stopped for the length of the step, so that events handled during an export cannot start
    // another step. The paths that go on start it again.
    tmExport->stop();
    if (TimeChanged()) {
        // Restarts the timer itself when the automatic export is on, hence the return without a
        // start.
        ApplySettings();
        return;
    }
    const Clock::WallPoint wall = ProcessClock().WallNow();
    const TDateTime now = ClockDateTime(wall);
    // With expstop the timer goes off for good once the stop time is more than two seconds past,
    // or no export is left: only applying the settings again starts it.
    const bool stopped = !Busy && Settings.expstop && (now > Schedule.stop + kTwoSeconds || Schedule.next <= 0);
    ShowImage(imAlarmE);
    // The timer looks once a second, so an export starts shortly after its slot. The two seconds
    // of grace above let the slot at the stop time run: with the stop at 18:00:00, a tick at
    // 18:00:01 is past next but not yet stopped.
    if (!stopped && !Busy && Schedule.next > 0 && now > Schedule.next) {
        // Also refused while a manual export of this copy holds the lock.
        if (!TryExportLock()) {
            // The next step tries again: next stays in the past.
            WriteLog(1, 1, "TExpTablesForm.tmExportProc: EXPORT LOCKED");
            tmExport->start();
            return;
        }
        ShowImage(imAlarming);
        Busy = true;
        try {
            RunExport();
        } catch (const std::exception& e) {
            // The error goes no further, so one failed run does not end the automatic export; the
            // next slot is scheduled as usual.
            WriteLog(1, 1, std::string("TExpTablesForm.tmExportProc: ") + e.what(), "error");
        }
        // Slots that passed during the run are skipped: with start 9:00 and a period of 30
        // minutes, a run from 9:30 to 10:10 is followed by 10:30.
        ScheduleNext();
        Busy = false;
        ShowImage(imAlarmE);
        ReleaseExportLock();
    }
    // stopped was worked out before the export, so after the last run of the day the timer starts
    // once more, and the following step finds next at 0 and leaves it off.
    if (stopped) ShowImage(imAlarmD);
    SetActionImage(stopped ? kExportImageOff : kExportImageOn);
    if (!stopped) tmExport->start();
}

void TExpTablesForm::acCheckAllExecute() {
    for (int row = 0; row < clbExpTables->count(); ++row) clbExpTables->item(row)->setCheckState(Qt::Checked);
}

void TExpTablesForm::acUncheckAllExecute() {
    for (int row = 0; row < clbExpTables->count(); ++row) clbExpTables->item(row)->setCheckState(Qt::Unchecked);
}

int TExpTablesForm::SelectedTable() const {
    const QListWidgetItem* item = clbExpTables->currentItem();
    // An index among the 26 tables, or -1 without a current row; the row number would not do, as
    // tables can be left out of the list.
    return item ? item->data(Qt::UserRole).toInt() : -1;
}

void TExpTablesForm::acViewTableExecute() {
    Ttuz_database_xran* store = tuz_database_xran();
    const int index = SelectedTable();
    if (!store || !TablesInit || index < 0) return;
    const std::string torg = cur_torg_system_get();
    const std::string name = ExpTablesConst()[index].table;
    const std::shared_ptr<Td_table_description> table = store->find_table(name, torg);
    if (!table) {
        tuz_info_box("Экспорт таблиц", "Не найдена таблица " + torg + "." + name);
        return;
    }
    if (table->has_dataset()) v_table1_start_new(table);
}

// Brings the dependent controls in line with the edited ones and marks the settings as not yet
// applied. It reads controls and leaves Settings alone, so it can run at each change.
void TExpTablesForm::ExpSettingsChange() {
    if (filling_) return;
    // The period never becomes 0:00.
    if (edExpPeriodHours->value() == 0 && edExpPeriodMinutes->value() < 1) edExpPeriodMinutes->setValue(1);
    const bool autoOn = cbAutoExport->isChecked();
    for (QSpinBox* box :
         {edExpPeriodHours, edExpPeriodMinutes, edExpStartHours, edExpStartMinutes, edExpStopHours, edExpStopMinutes})
        box->setEnabled(autoOn);
    cbExpStop->setEnabled(autoOn);
    const bool filter = cbExpDateFilter->isChecked();
    cbExpDateToday->setEnabled(filter);
    cbExpDateLimits->setEnabled(filter);
    // The dates can be edited only when both the filter and the period are on.
    dtpExpDateFrom->setEnabled(filter && cbExpDateLimits->isChecked());
    dtpExpDateUpto->setEnabled(filter && cbExpDateLimits->isChecked());
    // Each date bounds the other, so the user cannot pick a from date after the up-to date.
    dtpExpDateFrom->setMaximumDate(dtpExpDateUpto->date());
    dtpExpDateUpto->setMinimumDate(dtpExpDateFrom->date());
    UpdateWordLabels();
    UpdateStatusPath();
    SettingsChanged = true;
    btApply->setEnabled(true);
}

void TExpTablesForm::UpdateWordLabels() {
    std::string text;
    // Russian needs a different word by number, as in 1 час, 2 часа and 5 часов.
    PluralWord("", "часов", "час", edExpPeriodHours->value(), "часа", "часов", text);
    lbPeriodHours->setText(QString::fromStdString(text));
    PluralWord("", "минут", "минуту", edExpPeriodMinutes->value(), "минуты", "минут", text);
    lbPeriodMinutes->setText(QString::fromStdString(text));
}

void TExpTablesForm::UpdateExportEnabled() {
    bool any = false;
    for (int row = 0; row < clbExpTables->count(); ++row)
        any = any || clbExpTables->item(row)->checkState() == Qt::Checked;
    btExport->setEnabled(any);
    acExport->setEnabled(any);
}

void TExpTablesForm::UpdateStatusPath() {
    // Taken from the controls and not from Settings, so the path shows a choice of kind before it
    // is applied.
    const int kind = RB_Excel->isChecked() ? 2 : RB_CDS->isChecked() ? 3 : RB_MSXML->isChecked() ? 4 : 0;
    // For a folder with a trailing slash, such as /opt/app/, parent_path gives /opt/app and
    // filename then gives app.
    const std::string program = std::filesystem::path(ProgramDir()).parent_path().filename().string();
    std::string path = " " + program + " \\ OwnDataExport \\ " + ExportKindFolder(kind) + " \\ ";
    const int index = SelectedTable();
    if (index < 0) {
        path += "...";
    } else {
        const std::string stem = ExportFileName(ExpTablesConst()[index].table, cbExpShortName->isChecked(), index);
        // A workbook holds the tables as sheets of one file, so the table's name stands in
        // brackets after the file name.
        if (kind == 2)
            path += std::string(kExportWorkbookName) + " ( " + stem + " )";
        else
            path += stem + (kind == 3 ? ".CDS" : kind == 4 ? ".XML" : ".DBF");
    }
    pnBar->setText(QString::fromStdString(path));
    if (Exporting && clbExpTables->currentItem()) {
        // The lowest byte is red, then green, then blue, the reverse of the usual RGB notation:
        // FF, C8, C8 gives 255, 200, 200.
        const QColor colour(kExportingRowColour & 0xFF, (kExportingRowColour >> 8) & 0xFF,
                            (kExportingRowColour >> 16) & 0xFF);
        clbExpTables->currentItem()->setBackground(colour);
    }
}

void TExpTablesForm::ShowImage(QLabel* image) {
    // Hides the other two, so one of the three images is seen at a time.
    for (QLabel* l : {imAlarmD, imAlarmE, imAlarming}) l->setVisible(l == image);
}

void TExpTablesForm::SetActionImage(int image) {
    // The slot is empty until someone sets it, and calling an empty std::function throws.
    if (SetExportActionImage()) SetExportActionImage()(image);
}

void TExpTablesForm::closeEvent(QCloseEvent* event) {
    // The close is refused and the window hidden, which keeps the object, its timers and its
    // engine callbacks alive for the automatic export.
    event->ignore();
    hide();
}

bool TExpTablesForm::event(QEvent* e) {
    // Asked again whenever the window becomes active, in addition to the notification set in the
    // constructor.
    if (e->type() == QEvent::WindowActivate) TablesInit = TablesInitialized();
    return QWidget::event(e);
}

TExpTablesForm* ExpTablesForm() { return theForm; }

void CreateExpTablesForm() {
    // The constructor stores the window in theForm, so the pointer from new is not needed here.
    if (!theForm) new TExpTablesForm;
}

void ExpTablesShow() {
    ProcessMessagesTraced();
    if (!TablesInitialized()) {
        MessageDlgQuiet("Не проинициализированы таблицы.", "", TMsgDlgType::mtInformation, mbOK, 0);
        return;
    }
    CreateExpTablesForm();
    theForm->TablesInit = true;
    // The controls are filled from Settings at every showing, so edits that were not applied
    // before the window was hidden are dropped.
    theForm->FillControls();
    theForm->show();
    theForm->raise();
}

// The destructor sets theForm back to null, so a second call deletes null, which does nothing, and
// CreateExpTablesForm can build a new window.
void FreeExpTablesForm() { delete theForm; }
