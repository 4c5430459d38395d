#pragma once
// The window " Экспорт таблиц": the tables to export, the export kind, the options and the date
// filter, and the auto-export, an export repeated every period between a start and a stop time of
// day, driven by a one-second timer that reads the process clock. Made once per process and then
// only hidden and shown, so the auto-export keeps running while it is closed. An flock lock file
// lets one running copy of the program export at a time. User-interface thread only.

#include <QWidget>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "export/tables/ExportSettings.h"
#include "platform/Clock.h"
#include "platform/MessageLoop.h"

class QAction;
class QCheckBox;
class QDateEdit;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;

// The main window's export action's images: 25 timer off, 26 exporting, 27 timer on.
enum TExportImage : int { kExportImageOff = 25, kExportImageExporting = 26, kExportImageOn = 27 };
// Sets the main window's export action's image; filled by the shell, empty without a main window.
std::function<void(int image)>& SetExportActionImage();

// The export lock: a lock file in the user's runtime folder, "EXPORT-" and the lock's GUID; the
// kernel frees it when its holder ends. Init opens the file (at program start), Done closes it.
bool ExportSynchroInit();
void ExportSynchroDone();
std::string ExportLockFileName();
// Takes the lock without waiting; false when another process holds it (or there is no file).
bool TryExportLock();
void ReleaseExportLock();

class TExpTablesForm : public QWidget {
public:
    // FormCreate: controls made, settings loaded, with autostart applied (which starts the timer
    // when the auto-export is on). Registers as the process's export window.
    explicit TExpTablesForm(QWidget* parent = nullptr);
    ~TExpTablesForm() override;
    TExpTablesForm(const TExpTablesForm&) = delete;
    TExpTablesForm& operator=(const TExpTablesForm&) = delete;

    static constexpr const char* kBaseCaption = " Экспорт таблиц";

    void SetDefaults();
    void LoadSettings();
    void SaveSettings();
    void NormalizeTimes();
    void ScheduleNext();
    void FillControls();
    void ApplySettings();
    void BuildExportList();
    void RunExport();
    void ShowProgress(double percent);
    // One step of the auto-export's timer, at the process clock's time.
    void tmExportProc();
    // One step of the watch for a change of the system time (the calendar time stepping apart
    // from the monotonic one), which applies the settings again; it runs every second while the
    // auto-export is on, also when its timer has stopped.
    void tmTimeChangeProc();

    void acApplyExecute() { ApplySettings(); }
    void acExportExecute();
    void acExitExecute() { close(); }
    void acCheckAllExecute();
    void acUncheckAllExecute();
    void acViewTableExecute();
    void ExpSettingsChange();

    const std::string& SettingsFile() const { return settingsFile_; }
    bool TablesInit = false;
    bool Exporting = false;
    bool SettingsChanged = false;
    bool Busy = false;
    TExportSettings Settings;
    TExportSchedule Schedule;
    std::vector<std::string> TExpTablesNames;
    // The tables the last run could not export, each with why.
    std::vector<std::string> FailedTables;
    QTimer* tmExport = nullptr;
    QTimer* tmTimeChange = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void BuildControls();
    void ReadControls();
    void ShowImage(QLabel* image);
    void SetActionImage(int image);
    void UpdateStatusPath();
    void UpdateExportEnabled();
    void UpdateWordLabels();
    // The start and stop fields as last valid (start before stop, or as normalised).
    void RememberStartStop();
    // A start or stop field's change that would put the start at or after the stop goes back to
    // the field's last valid value.
    void CheckStartStop(QSpinBox* changed);
    bool Restricted() const;
    // Whether the calendar time stepped more than two seconds apart from the monotonic time
    // since the last look.
    bool TimeChanged();
    int SelectedTable() const;

    std::string settingsFile_;
    QListWidget* clbExpTables = nullptr;
    QRadioButton *RB_DBase = nullptr, *RB_Paradox = nullptr, *RB_Excel = nullptr, *RB_CDS = nullptr,
                 *RB_MSXML = nullptr;
    QCheckBox *cbAutoExport = nullptr, *cbExpStop = nullptr, *cbExpAppend = nullptr, *cbExpShortName = nullptr,
              *cbCloseOnExport = nullptr, *cbAutoStart = nullptr, *cbSoundOnExport = nullptr,
              *cbExpDateFilter = nullptr, *cbExpDateToday = nullptr, *cbExpDateLimits = nullptr;
    QSpinBox *edExpPeriodHours = nullptr, *edExpPeriodMinutes = nullptr, *edExpStartHours = nullptr,
             *edExpStartMinutes = nullptr, *edExpStopHours = nullptr, *edExpStopMinutes = nullptr;
    QLabel *lbPeriodHours = nullptr, *lbPeriodMinutes = nullptr;
    QDateEdit *dtpExpDateFrom = nullptr, *dtpExpDateUpto = nullptr;
    QLabel *imAlarmD = nullptr, *imAlarmE = nullptr, *imAlarming = nullptr;
    QLabel *pnBar = nullptr, *pnProgress = nullptr;
    QAction *acApply = nullptr, *acExport = nullptr, *acExit = nullptr, *acCheckAll = nullptr, *acUncheckAll = nullptr,
            *acViewTable = nullptr;
    QPushButton *btApply = nullptr, *btExport = nullptr;
    bool filling_ = false;
    std::array<int, 4> lastStartStop_{};  // start hours, minutes, stop hours, minutes
    // The last step's calendar and monotonic times: a calendar step beside them is a change of
    // the system time.
    Clock::WallPoint lastWall_{};
    Clock::TimePoint lastMono_{};
};

// The process's export window; none while it does not exist.
TExpTablesForm* ExpTablesForm();
// Made hidden when it does not exist (the shell runs it at start).
void CreateExpTablesForm();
// Shown with its controls filled when the tables are initialised; otherwise the message
// "Не проинициализированы таблицы.".
void ExpTablesShow();
// Frees the window (program end).
void FreeExpTablesForm();
