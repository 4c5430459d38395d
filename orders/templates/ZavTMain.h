#pragma once
// The order templates' data: the template dataset cdsZavT with its file in the settings folder
// "CONFIG/FORMS/", the template record the placing routines take, the numbering, the selection
// texts and the settings file "ZavT.ini". The template window shows and edits these; its
// visible face is built on top of this class. Every change but a write time reaches the file at
// once, written through a temporary file that replaces the old one, so that a crash loses
// nothing. A write time goes at once into a journal beside the file, one line each, and reaches
// the file with its next write (at the latest when the window closes): rewriting the whole file
// for every order of a placement would slow the placement down by a third. Opening the file
// applies a journal that a killed process left. User-interface thread only.

#include <cstdint>
#include <memory>
#include <string>

#include <functional>
#include <string_view>
#include <vector>

#include "platform/DateTime.h"
#include "platform/MessageLoop.h"
#include "session/trading/ZavTerms.h"

class QWidget;
class TClientDataSet;
class TWOXZav;

// A template as the placing routines take it; prices and amounts are 64-bit counts of
// ten-thousandths.
struct TZavTData : TZavTerms {
    std::uint8_t valid = 0;
    std::int32_t zcount = 0;  // negative counts read as 0
    std::int32_t zleft = 0;   // orders still to place from it in a running group placement
    std::int32_t unique_id = 0;
    std::string ident;
    std::int32_t account = 0;
    std::int32_t br_client = 0;
    std::string subclient;
    char session = 0;
    std::string share;
    char tip_op = 0;
    char tip_dop = 0;
    bool zlocked = false;
    std::int64_t kolich = 0;
    std::int64_t summ = 0;
    std::int64_t rsumm = 0;
    std::string brocer2;
    std::int64_t summ_obr = 0;
    TDateTime add_time = 0;
    TDateTime write_time = 0;
    TDateTime edit_time = 0;
    std::string prim;
    std::string lots;
    bool nodrob_zav = false;
    std::int32_t shlot_num = 0;
    std::string sid;  // empty when read; the group placement sets it
};

// The scheduler's timer on the template window: its id and its period.
inline constexpr WParam kZavTSheTimerId = 1;
inline constexpr unsigned kZavTSheTimerMs = 1000;

// What the template window is busy with.
enum class TZavTOperation : std::uint8_t { None = 0, Placing = 1, Removing = 2, Creating = 3 };

// The first status panel's text of a state: a blank and the state's words (nothing for None).
std::string ZavTOperationText(TZavTOperation state);

// The filter of the templates named name ("" for an empty name), the name quoted with its
// apostrophes doubled.
std::string ZavTIdentFilter(const std::string& name);
// The filter of the templates of a session letter (0: any) and an instrument ("" without one).
std::string ZavTShareFilter(char session, const std::string& share);

// Defines the 30 stored fields of a template dataset, in their order.
void ZavTDefineFields(TClientDataSet& dataSet);

// Reads the current row of a template dataset; prices are brought from the price multiplier
// the template was stored under (its denom; 1000 when missing) to the current one. False, the
// failure logged, when the row cannot be read; false for an empty dataset.
bool GetZavTData(TClientDataSet& dataSet, TZavTData& data);

// One line of the write-time journal (without its line end): the template's number and the
// write time, "<number> <time>", as SetWriteTime writes it. False for anything else, also for a
// line longer than any it writes or a time outside the calendar.
bool ParseWriteTimeLine(std::string_view line, std::int32_t& number, TDateTime& time);

// The settings of "ZavT.ini" that the data keeps.
struct TZavTSettings {
    std::string dbfile = "ZAVT.XML";  // name only, always looked for in the settings folder
    bool showpanel = false;
    std::int32_t groupstarttimeout = 500;  // ms, 0..5000
    std::int32_t writetimeout = 100;       // ms, 0..500
    std::int32_t deletetimeout = 500;      // ms, 0..5000
};

// A line of the template window's messages list: its kind (0 information, 1 error, 10 a
// note of the list itself), the template's number (-1 for none) and the text.
struct TZavTMsg {
    int kind = 0;
    std::int32_t number = -1;
    std::string text;
    TDateTime time = 0;  // when it was added
};

class TZavTMainForm : public MessageTarget {
public:
    TZavTMainForm();
    ~TZavTMainForm();
    TZavTMainForm(const TZavTMainForm&) = delete;
    TZavTMainForm& operator=(const TZavTMainForm&) = delete;

    TClientDataSet& cdsZavT() { return *cdsZavT_; }
    const std::string& TemplateFile() const { return templateFile_; }
    const TZavTSettings& Settings() const { return settings_; }
    std::int32_t LastTemplateNumber() const { return lastNumber_; }
    TZavTOperation OperState() const { return operState_; }
    // The state and its status text.
    void SetOperState(TZavTOperation state);
    // The second status panel: " %.2f %%" of a list's progress; a negative percent clears it.
    void ShowProgress(double percent);
    // Told after every change of the messages, the status texts, the operation state or the
    // list's rows, so that the window's face follows; empty while the window has none.
    std::function<void()> OnChanged;

    // Reads "ZavT.ini" (defaults for what it lacks), drops a legacy "ZavT.CDS" that a "ZavT.XML"
    // replaces, clamps the times and writes the settings back at once.
    void LoadSettings();
    void SaveSettings();
    void SetDefaults();
    void ClampTimes();
    // The parameters dialog's three pauses (ms), clamped and written at once.
    void SetTimes(std::int32_t writeTimeout, std::int32_t deleteTimeout, std::int32_t groupStartTimeout);

    // Opens the template file into cdsZavT (nothing when open and not reload): rows of a file
    // of another field layout keep the fields of the same name. A file that cannot be read is
    // kept beside under a ".bad" name, logged in Russian, and the list starts empty. With reload
    // the templates are renumbered. True when the dataset is open.
    bool OpenDataSet(bool reload);
    // Closes the list and reopens it from another file (a full path).
    void SwitchTemplateFile(const std::string& path);
    // The template-file actions, through the file dialogs (in the settings folder, the current
    // file's name offered; the name chosen always takes the extension ".XML"; replacing a file
    // asks first). Create: a new empty file becomes the list's. Load: another file becomes the
    // list's, copied into the settings folder first when it lies elsewhere. Save: the list's file
    // copied under the name chosen. A copy that fails shows the system's text and changes
    // nothing; a copy replaces its target only once it is whole.
    // Create and Load answer whether the list switched to another file.
    bool DBFileCreate();
    bool DBFileLoad();
    void DBFileSave();
    // Numbers the rows 0, 1, 2 ... in storage order; the next new template continues from them.
    void RenumberTemplates();

    // Appends one template of the order under name with zcount count; added is 1 when it was
    // added, 0 when not (no order, count not positive, no open list).
    void AddZavTemplates(const TWOXZav* order, const std::string& name, std::int32_t& added, std::int32_t count);
    void AppendZavTemplate(const TWOXZav& order, const std::string& name, std::int32_t count);
    // Rewrites the template numbered number from the order, keeping its number, name, add time
    // and write time; false when there is no such template.
    bool UpdateZavTemplate(const TWOXZav& order, std::int32_t number);
    // write_time of the template numbered number (0 clears it): in the journal at once, in the
    // file with its next write. Should the journal fail, in the file at once (logged).
    bool SetWriteTime(std::int32_t number, TDateTime time);
    // Writes the list to its file; the journal, now held by the file, goes.
    void SaveTemplates();
    // The write-time journal beside the file.
    std::string WriteTimeJournal() const { return templateFile_ + ".times"; }

    // The messages list and the two status texts the window shows.
    void AddMsg(int kind, std::int32_t number, const std::string& text);
    const std::vector<TZavTMsg>& Messages() const { return messages_; }
    void DeleteMsg(std::size_t index);
    void ClearMsgs();
    // The window's face, made on first showing and freed before the data it shows.
    QWidget* Face() const { return face_.get(); }
    void SetFace(std::unique_ptr<QWidget> face);
    const std::string& StatusOperation() const { return statusOperation_; }
    const std::string& StatusProgress() const { return statusProgress_; }

    // Group placement: each template the filter selects ("*": the current one, repeated; empty:
    // all) is placed its zcount times (once for a count of 0 or less), or count times when count
    // is above 0, one order per posted step so that the user interface stays live between them.
    // sid goes with every order.
    void GroupWriteStart(const std::string& filter, std::int32_t count, const std::string& sid);
    void GroupWriteSelected(std::int32_t count, const std::string& sid) { GroupWriteStart("*", count, sid); }
    void GroupWriteIdent(const std::string& name, std::int32_t count, const std::string& sid) {
        GroupWriteStart(ZavTIdentFilter(name), count, sid);
    }
    void GroupWriteShare(char session, const std::string& share, std::int32_t count, const std::string& sid) {
        GroupWriteStart(ZavTShareFilter(session, share), count, sid);
    }
    void GroupWriteAll(std::int32_t count, const std::string& sid) { GroupWriteStart("", count, sid); }
    // Ends a run (the count and rate stay in the progress text).
    void GroupEnd();
    // The stop action (Esc): the run ends after its current order.
    void acOperStop();
    // A run lives from its start to its end, also once stopped until its next step ends it.
    bool GroupRunning() const { return running_; }
    // A step's order is out and awaited (the wait pumps the loop).
    bool Writing() const { return writing_; }
    // The program's end came during that wait: the window is freed once the order returns.
    void CloseWhenWritten() { closeWhenWritten_ = true; }

    // Removes from the list (never from the exchange) the templates the filter selects ("*": the
    // current one; empty: all), the view's own filter kept; the file follows at once.
    void GroupDelete(const std::string& filter);
    // The removals the window's menus offer: each first asks the user to go on.
    void GroupDeleteSelected() { AskAndDelete("*"); }
    void GroupDeleteIdent(const std::string& name) { AskAndDelete(ZavTIdentFilter(name)); }
    void GroupDeleteShare(char session, const std::string& share) { AskAndDelete(ZavTShareFilter(session, share)); }
    void GroupDeleteAll() { AskAndDelete(""); }

    // The trading tables' state as the informer passes it on: placing needs them initialised.
    void SetTablesReady(bool ready);
    bool TablesReady() const { return tablesReady_; }

protected:
    LResult HandleMessage(MessageId msg, WParam wParam, LParam lParam) override;

public:
    // The scheduler's switch: its timer ticks every second on the template window while on.
    void StartShe();
    void StopShe();
    bool SheRunning() const { return sheOn_; }
    // One tick at now: fires the first due entry unless an operation runs, and switches the
    // scheduler off once no enabled entry is left pending. Also told after the scheduler fires.
    void SheTimerTimer(TDateTime now);
    std::function<void()> OnSheChanged;

private:
    void Notify() {
        if (OnChanged) OnChanged();
    }
    void AskAndDelete(const std::string& filter);
    void GroupBegin(std::int32_t count, const std::string& sid);
    void WMGroupStep(bool walk, std::int32_t count);
    void ShowRate(const char* lead);
    void ReadRunRecord(TClientDataSet& source, std::int32_t count);

    // Edits the row numbered number through a clone of the dataset's cursor, which leaves the
    // window's current row where it is, in memory only; false when there is no such row.
    bool EditTemplateRow(std::int32_t number, const std::function<void(TClientDataSet& row)>& put);
    // The write time on the row numbered number, in memory only.
    bool PutWriteTime(std::int32_t number, TDateTime time);
    // Appends the line of a write time to the journal, opened on first need; false when it fails.
    bool JournalWriteTime(std::int32_t number, TDateTime time);
    // Closes the journal; with remove it goes as well (the file holds what it says).
    void EndWriteTimeJournal(bool remove);
    // Applies a journal a killed process (or a window dropped unclosed) left on the rows just
    // read.
    void ReplayWriteTimeJournal();
    // Writes the file when write times are only in the journal: before the file is switched,
    // copied or replaced. A failure is logged and leaves the journal for the file's next opening.
    void SaveWriteTimes();
    // Every field a template takes from an order, on the current row of ds (being edited).
    static void PutOrderFields(TClientDataSet& ds, const TWOXZav& order);

    std::unique_ptr<TClientDataSet> cdsZavT_;
    std::string templateFile_;
    TZavTSettings settings_;
    std::int32_t lastNumber_ = -1;
    bool numbered_ = false;
    int journal_ = -1;            // the write-time journal's descriptor while it holds times the file lacks
    bool journalFailed_ = false;  // the journal could not be written: write times go to the file at once
    TZavTOperation operState_ = TZavTOperation::None;
    bool tablesReady_ = false;

    std::vector<TZavTMsg> messages_;
    std::string statusOperation_;
    std::string statusProgress_;

    // The running group placement.
    std::unique_ptr<TClientDataSet> work_;  // the run's own cursor over the templates
    TZavTData record_;
    const void* recordAucs_ = nullptr;
    std::vector<const void*> inactiveAucs_;
    std::string runSid_;
    bool running_ = false;
    bool writing_ = false;
    bool closeWhenWritten_ = false;
    std::int32_t placed_ = 0;
    std::int64_t startMs_ = 0;
    std::int64_t lastMs_ = 0;

    bool sheOn_ = false;       // the scheduler is switched on
    bool sheTicking_ = false;  // its timer runs (off while a tick works)

    std::unique_ptr<QWidget> face_;  // last, so that it goes first
};

// "ZavT.ini" in the settings folder.
std::string ZavTIniFile();

// The auction panel of a session and instrument (nullptr for none): a placement skips, for the
// rest of its run, the templates of an auction one of whose templates the server refused by the
// template rules. Filled by the program's wiring; empty, no template has a panel.
extern std::function<const void*(char session, const std::string& share)> ZavTAucsFormOf;

// The program's one template window: nullptr until something needs it.
TZavTMainForm* ZavTMainFormFind();
// The window, made hidden when it does not exist yet: settings read, the list opened.
TZavTMainForm& ZavTMainFormNeeded();
// Stops a running placement after its current order (the program ends).
void ZavTStopAll();
// The program's end: a running placement stopped, the list and the settings saved, the window
// freed.
void ZavTMainClose();
// The informer's notice of the trading tables' state (0 or 1) for the window, when it exists.
void ZavTMainTablesNotify(WParam state);
