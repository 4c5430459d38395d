/*
 * Keeps the list of order templates in a client data set backed by an XML file, and places or
 * removes them in groups. A group run is a chain of posted messages: GroupWriteStart reads the
 * first record, and WMGroupStep sends one order and posts the next step until the templates run
 * out or the state is no longer Placing. Write times go to a small journal first and reach the XML
 * file with the next full save, after which the journal is removed. One window object is shared by
 * the whole program; closing it during an order is put off until that order returns.
 */
#include "orders/templates/ZavTMain.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QString>
#include <QWidget>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "foundation/ConfigPaths.h"
#include "foundation/DebugLog.h"
#include "foundation/FileNameCase.h"
#include "foundation/MessageDialogs.h"
#include "foundation/SDSIniFiles.h"
#include "foundation/mxWordProcs.h"
#include "orders/order/OrderSession.h"
#include "orders/order/WOX_Zav1.h"
#include "orders/templates/ZavTShe.h"
#include "orders/templates/ZavTUtils.h"
#include "platform/AppMessages.h"
#include "platform/Clock.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/FieldTable.h"
#include "session/client/TTorgSessionValues.h"
#include "session/trading/TApserv_internal_data.h"
#include "session/client/Tclient_full_description.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/ExceptionLog.h"
#include "ui/grid/DataSetRowCopy.h"

namespace {

// Amounts are held as whole numbers with four decimal places: 12.5 is kept as 125000.
constexpr double kScale = 10000.0;
// The multiplier, scaled, of templates stored before the file kept one.
constexpr std::int64_t kMissingDenom = 10000000;

std::string SettingsDir() { return GetConfigDir("FORMS"); }

std::string Quoted(const std::string& text) {
    // Doubles each quote inside the text, as a filter literal needs: O'Neil becomes 'O''Neil'.
    // Without it a name holding a quote would end the literal early.
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

// A missing field and a null one both read as 0, so a file without the column still loads.
std::int64_t Scaled(const TField* field) {
    return field == nullptr || field->IsNull() ? 0 : std::llround(field->AsFloat() * kScale);
}

char FirstChar(const std::string& text) { return text.empty() ? 0 : text[0]; }

// The factor k carries the same scale of 10000, so k = 10000 leaves the value as it is and k = 10
// divides it by a thousand.
std::int64_t Rescaled(std::int64_t value, std::int64_t k) {
    return std::llround(static_cast<double>(value) * static_cast<double>(k) / kScale);
}

std::int32_t Clamped(std::int32_t value, std::int32_t lo, std::int32_t hi) {
    return value < lo ? lo : (value > hi ? hi : value);
}

// The longest journal line SetWriteTime writes, with room to spare; a longer one is no line of it.
constexpr std::size_t kJournalLineMax = 64;
// The calendar's last day (31.12.9999) as a date-time: a later write time is no time.
constexpr TDateTime kLastDay = 2958466;

// A free name beside path for a file that could not be read, so that nothing of it is lost.
std::string FreeBadName(const std::string& path) {
    // The names tried are path.bad, path.bad1, path.bad2 and so on, so an earlier kept file is not
    // overwritten.
    std::string name = path + ".bad";
    for (int n = 1; std::filesystem::exists(name); ++n) name = path + ".bad" + std::to_string(n);
    return name;
}

}  // namespace

std::string ZavTOperationText(TZavTOperation state) {
    switch (state) {
        case TZavTOperation::Placing: return " выставление заявок на торги";
        case TZavTOperation::Removing: return " удаление заявок из списка шаблонов";
        case TZavTOperation::Creating: return " создание заявок из файла";
        case TZavTOperation::None: break;
    }
    return " ";
}

// An empty name gives an empty filter, and GroupWriteStart and GroupDelete take an empty filter as
// the whole list, not as nothing.
std::string ZavTIdentFilter(const std::string& name) { return name.empty() ? std::string() : "ident=" + Quoted(name); }

std::string ZavTShareFilter(char session, const std::string& share) {
    // As with the name, an empty share selects the whole list. With a share but no session, the
    // filter matches that share in all sessions.
    if (share.empty()) return {};
    if (session == 0) return "share=" + Quoted(share);
    return "(session=" + Quoted(std::string(1, session)) + ") AND (share=" + Quoted(share) + ")";
}

void ZavTDefineFields(TClientDataSet& dataSet) {
    static constexpr TFieldRow kFields[] = {
        {"zcount", ftInteger},       {"unique_id", ftInteger}, {"ident", ftString, 32},   {"session", ftString, 1},
        {"share", ftString, 32},     {"zlocked", ftBoolean},   {"tip_op", ftString, 1},   {"tip_dop", ftString, 1},
        {"subclient", ftString, 32}, {"br_client", ftInteger}, {"account", ftInteger},    {"brocer2", ftString, 32},
        {"kolich", ftFloat},         {"summ", ftFloat},        {"rsumm", ftFloat},        {"summ_obr", ftFloat},
        {"prim", ftString, 64},      {"c_reg", ftString, 4},   {"c_st_pos", ftString, 4}, {"c_st_opl", ftString, 4},
        {"c_sr_pos", ftInteger},     {"c_sr_opl", ftInteger},  {"c_dop", ftString, 1024}, {"lots", ftString, 1024},
        {"nodrob_zav", ftBoolean},   {"shlot_num", ftInteger}, {"denom", ftFloat},        {"add_time", ftDateTime},
        {"write_time", ftDateTime},  {"edit_time", ftDateTime}};
    TFieldDefs& defs = dataSet.FieldDefs();
    // Cleared first, because OpenDataSet defines the fields again on the same data set when its
    // first attempt fails.
    defs.Clear();
    AddFields(defs, kFields);
}

bool GetZavTData(TClientDataSet& ds, TZavTData& d) {
    d = TZavTData{};
    // False means there was no row to read or reading it failed. Fields missing from the data set
    // are no failure: the readers below give them an empty text, 0 or false.
    if (!ds.Active() || ds.IsEmpty()) return false;
    auto text = [&ds](const char* name) {
        TField* f = ds.FindField(name);
        return f == nullptr ? std::string() : f->AsString();
    };
    auto integer = [&ds](const char* name) {
        TField* f = ds.FindField(name);
        return f == nullptr || f->IsNull() ? 0 : f->AsInteger();
    };
    auto flag = [&ds](const char* name) {
        TField* f = ds.FindField(name);
        return f != nullptr && !f->IsNull() && f->AsBoolean();
    };
    auto time = [&ds](const char* name) {
        TField* f = ds.FindField(name);
        return f == nullptr || f->IsNull() ? 0.0 : f->AsDateTime();
    };
    try {
        d.session = FirstChar(text("session"));
        d.tip_op = FirstChar(text("tip_op"));
        d.tip_dop = FirstChar(text("tip_dop"));
        if (d.session == 0 || d.tip_op == 0 || d.tip_dop == 0) {
            // Refused later for want of an instrument.
            d = TZavTData{};
            // Marked valid although it is empty, so that WMGroupStep still sends it and reports
            // the refusal instead of passing over it in silence.
            d.valid = 1;
            return true;
        }
        d.zcount = std::max(integer("zcount"), 0);
        // zleft is the run's own countdown; ReadRunRecord may replace it, while zcount keeps the
        // stored number.
        d.zleft = d.zcount;
        d.unique_id = integer("unique_id");
        d.ident = text("ident");
        d.account = integer("account");
        d.kolich = Scaled(ds.FindField("kolich"));
        d.summ = Scaled(ds.FindField("summ"));
        d.rsumm = Scaled(ds.FindField("rsumm"));
        d.summ_obr = Scaled(ds.FindField("summ_obr"));
        d.br_client = integer("br_client");
        d.subclient = text("subclient");
        d.zlocked = flag("zlocked");
        d.share = text("share");
        d.add_time = time("add_time");
        d.write_time = time("write_time");
        d.edit_time = time("edit_time");
        d.brocer2 = text("brocer2");
        d.prim = text("prim");
        d.c_reg = text("c_reg");
        d.c_st_pos = text("c_st_pos");
        d.c_st_opl = text("c_st_opl");
        d.c_sr_pos = integer("c_sr_pos");
        d.c_sr_opl = integer("c_sr_opl");
        d.c_dop = text("c_dop");
        d.lots = text("lots");
        d.nodrob_zav = flag("nodrob_zav");
        d.shlot_num = integer("shlot_num");

        // Prices were stored under the multiplier of their day; they are sent under today's.
        std::int64_t denom = Scaled(ds.FindField("denom"));
        if (denom <= 0) denom = kMissingDenom;
        // denom is scaled by 10000 and cen_value() is not, so the factor 1e8 leaves k scaled by
        // 10000. With a stored multiplier of 1000 (denom 10000000) and 1 today, k is 10, and a
        // summ of 2500000, that is 250, becomes 2500, that is 0.25. The quantity is not a price
        // and is left alone.
        const std::int64_t k = std::llround(cen_value() / static_cast<double>(denom) * 1e8);
        d.summ = Rescaled(d.summ, k);
        d.rsumm = Rescaled(d.rsumm, k);
        d.summ_obr = Rescaled(d.summ_obr, k);
    } catch (const std::exception& e) {
        LogException("ZavTMain.TZavTMainForm.GetZavTData", e, true);
        d = TZavTData{};
        return false;
    }
    d.valid = 1;
    return true;
}

bool ParseWriteTimeLine(std::string_view line, std::int32_t& number, TDateTime& time) {
    // Reads a line such as "12 45000.5" as template 12 and time 45000.5. The whole line must
    // match: a missing blank or anything after the time refuses it, and number and time are
    // written only on success.
    if (line.size() > kJournalLineMax) return false;
    const char* const end = line.data() + line.size();
    std::int32_t n = 0;
    const auto [numberEnd, numberError] = std::from_chars(line.data(), end, n);
    if (numberError != std::errc() || numberEnd == end || *numberEnd != ' ') return false;
    double t = 0;
    const auto [timeEnd, timeError] = std::from_chars(numberEnd + 1, end, t);
    // The range test is written as a negation so that a parsed "nan" is refused too. The upper
    // bound itself is excluded.
    if (timeError != std::errc() || timeEnd != end || !(t >= 0 && t < kLastDay)) return false;
    number = n;
    time = t;
    return true;
}

// Gives the auction list an instrument belongs to, as a pointer that a run compares only for
// identity. While the hook is not set, the pointer stays null and no order is skipped on account
// of its list.
std::function<const void*(char session, const std::string& share)> ZavTAucsFormOf;

std::string ZavTIniFile() { return MatchFileNameCase(SettingsDir() + "ZavT.ini"); }

TZavTMainForm::TZavTMainForm() : cdsZavT_(std::make_unique<TClientDataSet>()) { ZavTDefineFields(*cdsZavT_); }

TZavTMainForm::~TZavTMainForm() {
    // A window dropped without closing leaves its journal to the next opening of the file.
    EndWriteTimeJournal(false);
    // The face shows this data: it goes while the data still stands.
    OnChanged = nullptr;
    face_.reset();
    DestroyHandle();
}

void TZavTMainForm::SetDefaults() { settings_ = TZavTSettings{}; }

// Called on both ways in, from SetTimes and from LoadSettings, before the values are saved; a
// writetimeout of 900 becomes 500, and a negative value becomes 0.
void TZavTMainForm::ClampTimes() {
    settings_.groupstarttimeout = Clamped(settings_.groupstarttimeout, 0, 5000);
    settings_.writetimeout = Clamped(settings_.writetimeout, 0, 500);
    settings_.deletetimeout = Clamped(settings_.deletetimeout, 0, 5000);
}

void TZavTMainForm::SetTimes(std::int32_t writeTimeout, std::int32_t deleteTimeout, std::int32_t groupStartTimeout) {
    settings_.writetimeout = writeTimeout;
    settings_.deletetimeout = deleteTimeout;
    settings_.groupstarttimeout = groupStartTimeout;
    ClampTimes();
    SaveSettings();
}

void TZavTMainForm::LoadSettings() {
    const std::string dir = SettingsDir();
    const std::string xml = MatchFileNameCase(dir + "ZavT.XML");
    const std::string cds = MatchFileNameCase(dir + "ZavT.CDS");
    std::error_code ec;
    // Once an XML file exists it is the one kept, and a CDS file beside it is removed.
    if (std::filesystem::exists(xml, ec) && std::filesystem::exists(cds, ec)) std::filesystem::remove(cds, ec);

    // The defaults come first because each read below passes the current value as its fallback, so
    // a key missing from the file keeps its default.
    SetDefaults();
    const std::string iniName = ZavTIniFile();
    if (std::filesystem::exists(iniName, ec)) {
        TSDS_MemIniFile ini(iniName);
        settings_.dbfile = ini.ReadString("COMMON", "dbfile", settings_.dbfile);
        settings_.showpanel = ini.ReadBool("COMMON", "showpanel", settings_.showpanel);
        settings_.groupstarttimeout = ini.ReadInteger("TIMES", "groupstarttimeout", settings_.groupstarttimeout);
        settings_.writetimeout = ini.ReadInteger("TIMES", "writetimeout", settings_.writetimeout);
        settings_.deletetimeout = ini.ReadInteger("TIMES", "deletetimeout", settings_.deletetimeout);
    }
    if (settings_.dbfile.empty()) settings_.dbfile = TZavTSettings{}.dbfile;
    // Only the file name of dbfile is used, so a path stored in the settings still leads to a file
    // in the settings folder: "other/My.XML" becomes "My.XML" there.
    templateFile_ = MatchFileNameCase(dir + std::filesystem::path(settings_.dbfile).filename().string());
    operState_ = TZavTOperation::None;
    ClampTimes();
    SaveSettings();
}

void TZavTMainForm::SaveSettings() {
    TSDS_MemIniFile ini(ZavTIniFile());
    ini.WriteString("COMMON", "dbfile", settings_.dbfile);
    ini.WriteBool("COMMON", "showpanel", settings_.showpanel);
    ini.WriteInteger("TIMES", "groupstarttimeout", settings_.groupstarttimeout);
    ini.WriteInteger("TIMES", "writetimeout", settings_.writetimeout);
    ini.WriteInteger("TIMES", "deletetimeout", settings_.deletetimeout);
    ini.UpdateFile();
}

void TZavTMainForm::SaveTemplates() {
    if (!cdsZavT_->Active() || templateFile_.empty()) return;
    // The order matters: the journal goes only after the file holds its times. If the save throws,
    // the journal is not touched and its times can be replayed at the next opening.
    cdsZavT_->SaveToFile(templateFile_, TDataPacketFormat::dfXML);
    EndWriteTimeJournal(true);
}

void TZavTMainForm::SaveWriteTimes() {
    // With no journal open there are no write times waiting for the file, so nothing is saved.
    if (journal_ < 0) return;
    try {
        SaveTemplates();
    } catch (const std::exception& e) {
        // The journal stays beside the file, for its next opening.
        LogException("ZavTMain.TZavTMainForm.SaveWriteTimes", e, true);
    }
}

bool TZavTMainForm::OpenDataSet(bool reload) {
    TClientDataSet& ds = *cdsZavT_;
    // Without reload an open list is left as it is, so AddZavTemplates can call this before each
    // addition at no cost.
    if (!reload && ds.Active()) return true;
    if (reload) numbered_ = false;
    try {
        ds.Close();
        std::error_code ec;
        if (std::filesystem::exists(templateFile_, ec)) {
            // The file is loaded into a data set of its own and its rows are then copied, so the
            // list keeps the fields set by ZavTDefineFields even when the file carries other
            // columns.
            TClientDataSet loaded;
            try {
                loaded.LoadFromFile(templateFile_);
            } catch (const std::exception& e) {
                // The file stays whole beside the new list: the user may mend it.
                const std::string kept = FreeBadName(templateFile_);
                std::filesystem::rename(templateFile_, kept, ec);
                WriteLog(1, 1,
                         "Файл шаблонов заявок " + templateFile_ + " не прочитан (" + e.what() + "), он сохранён как " +
                             kept + ", список шаблонов начат заново",
                         "error");
                if (ec) throw;
            }
            ds.CreateDataSet();
            if (loaded.Active() && !loaded.IsEmpty()) AppendDataSetRows(&ds, &loaded, false);
        } else {
            ds.CreateDataSet();
        }
        // The replay comes before the save, which removes the journal, and before the renumbering,
        // because the journal's lines name templates by the numbers they had in the file.
        ReplayWriteTimeJournal();
        SaveTemplates();
    } catch (const std::exception& e) {
        LogException("ZavTMain.TZavTMainForm.OpenDataSet(1)", e, true);
        try {
            ds.Close();
            ZavTDefineFields(ds);
            ds.CreateDataSet();
            SaveTemplates();
        } catch (const std::exception& e2) {
            LogException("ZavTMain.TZavTMainForm.OpenDataSet(2)", e2, true);
        }
    }
    if (reload) RenumberTemplates();
    return ds.Active();
}

void TZavTMainForm::SwitchTemplateFile(const std::string& path) {
    // Runs while templateFile_ still names the old file, so the waiting times go there. The
    // journal is then closed, so that the next write time opens one for the new file, and
    // journalFailed_ is cleared to give journalling another try.
    SaveWriteTimes();
    EndWriteTimeJournal(false);
    cdsZavT_->Close();
    journalFailed_ = false;
    templateFile_ = path;
    OpenDataSet(true);
}

namespace {

constexpr char kTemplateFilter[] = "Файлы шаблонов заявок|*.XML";

// The file dialog's answer with the extension ".XML", whatever was typed.
std::optional<std::string> ChosenTemplateFile(bool save, const char* caption, const std::string& offered) {
    const std::optional<std::string> chosen = ChooseFileName({save, caption, SettingsDir(), offered, kTemplateFilter});
    if (!chosen) return std::nullopt;
    // "list.txt" and "list" both become "list.XML".
    return std::filesystem::path(*chosen).replace_extension(".XML").string();
}

// Asks before an existing file is replaced; true when it may be (or is no file yet).
bool MayReplace(const std::string& name) {
    std::error_code ec;
    return !std::filesystem::exists(name, ec) ||
           MessageDlgQuiet("Файл с именем <" + name + "> уже существует.\r\nЗаменить его?", "",
                           TMsgDlgType::mtConfirmation, mbYes | mbNo, 0) == mrYes;
}

// Copies from over to through a temporary beside to, renamed over it once whole: a failure
// leaves to as it was. On failure the system's text for it is shown as an error.
bool CopyOver(const std::string& from, const std::string& to) {
    const std::string part = to + ".part";
    std::error_code ec;
    // The copy is made beside the target because a rename replaces the target in one step only
    // within one file system.
    if (std::filesystem::copy_file(from, part, std::filesystem::copy_options::overwrite_existing, ec))
        std::filesystem::rename(part, to, ec);
    if (!ec) return true;
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
    MessageDlgQuiet(std::strerror(ec.value()), "", TMsgDlgType::mtError, mbOK, 0);
    return false;
}

bool SameFileName(const std::string& a, const std::string& b) {
    // Compared as QString so that letter case is ignored for Cyrillic names as well as Latin ones.
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

bool TZavTMainForm::DBFileCreate() {
    const std::optional<std::string> chosen = ChosenTemplateFile(true, "Создать новый файл шаблонов", settings_.dbfile);
    if (!chosen || !MayReplace(*chosen)) return false;
    // The chosen file may be the list's own: its write times reach it before it goes.
    SaveWriteTimes();
    std::error_code ec;
    // With the old file gone, OpenDataSet finds nothing to load, creates an empty list and saves
    // it under the chosen name.
    std::filesystem::remove(*chosen, ec);
    if (ec) {
        MessageDlgQuiet(std::strerror(ec.value()), "", TMsgDlgType::mtError, mbOK, 0);
        return false;
    }
    SwitchTemplateFile(*chosen);
    lastNumber_ = -1;
    settings_.dbfile = std::filesystem::path(*chosen).filename().string();
    SaveSettings();
    Notify();
    return true;
}

bool TZavTMainForm::DBFileLoad() {
    const std::optional<std::string> chosen = ChosenTemplateFile(false, "Открыть файл шаблонов", settings_.dbfile);
    // Choosing the file already open changes nothing and returns false, as a cancelled dialog
    // does.
    if (!chosen || SameFileName(*chosen, templateFile_)) return false;
    const std::string name = std::filesystem::path(*chosen).filename().string();
    const std::string target = SettingsDir() + name;
    // The copy may replace the list's own file: its write times reach it before.
    SaveWriteTimes();
    // A file from another folder is copied into the settings folder under its own name and used
    // there; one already in that folder is opened in place.
    if (!SameFileName(std::filesystem::path(*chosen).parent_path().string(),
                      std::filesystem::path(target).parent_path().string())) {
        if (!MayReplace(target) || !CopyOver(*chosen, target)) return false;
    }
    SwitchTemplateFile(target);
    settings_.dbfile = name;
    SaveSettings();
    Notify();
    return true;
}

void TZavTMainForm::DBFileSave() {
    const std::optional<std::string> chosen = ChosenTemplateFile(true, "Сохранить файл шаблонов", settings_.dbfile);
    if (!chosen || !MayReplace(*chosen)) return;
    // The copy is taken from the file on disk. Adding, updating and deleting templates save that
    // file at once, so only write times can still be waiting in the journal.
    SaveWriteTimes();
    CopyOver(SettingsDir() + settings_.dbfile, *chosen);
}

void TZavTMainForm::RenumberTemplates() {
    TClientDataSet& ds = *cdsZavT_;
    // Runs once per load: numbered_ is cleared by a reload and set below, so numbers do not change
    // while messages and journal lines refer to them.
    if (numbered_ || !ds.Active() || ds.FindField("unique_id") == nullptr) return;
    TClientDataSet clone;
    clone.CloneCursor(ds, true);
    std::int32_t number = -1;
    // Gives the rows the numbers 0, 1, 2 and so on in their order: stored numbers 0, 2 and null
    // become 0, 1 and 2, and lastNumber_ ends as 2. An empty list leaves it at -1, so the first
    // template added gets 0. Walking a clone keeps the list's own current row in place.
    for (clone.First(); !clone.Eof(); clone.Next()) {
        ++number;
        if (clone.FieldByName("unique_id").IsNull() || clone.FieldByName("unique_id").AsInteger() != number) {
            clone.Edit();
            clone.FieldByName("unique_id").SetAsInteger(number);
            clone.Post();
        }
    }
    ds.MergeChangeLog();
    lastNumber_ = number;
    numbered_ = true;
    SaveTemplates();
}

void TZavTMainForm::PutOrderFields(TClientDataSet& ds, const TWOXZav& o) {
    // The caller must have put the row into insert or edit state and posts it afterwards. The
    // count, the number, the name, the time of adding and the write time are not touched here, so
    // an update keeps them.
    auto money = [&ds](const char* name, Currency value) { ds.FieldByName(name).SetAsFloat(value.ToDouble()); };
    ds.FieldByName("account").SetAsInteger(o.account);
    ds.FieldByName("session").SetAsString(o.session.view());
    ds.FieldByName("tip_op").SetAsString(std::string(1, o.tip_op));
    ds.FieldByName("tip_dop").SetAsString(std::string(1, o.tip_dop));
    money("kolich", o.kolich);
    money("summ", o.summ);
    money("rsumm", o.rsumm);
    money("summ_obr", o.summ_obr);
    ds.FieldByName("br_client").SetAsInteger(o.brocer_client);
    ds.FieldByName("subclient").SetAsString(o.subclient);
    ds.FieldByName("zlocked").SetAsBoolean(o.zlocked != 0);
    ds.FieldByName("share").SetAsString(o.share);
    ds.FieldByName("brocer2").SetAsString(o.brocer2);
    ds.FieldByName("prim").SetAsString(o.prim);
    ds.FieldByName("c_reg").SetAsString(o.c_reg);
    ds.FieldByName("c_st_pos").SetAsString(o.c_st_pos);
    ds.FieldByName("c_st_opl").SetAsString(o.c_st_opl);
    ds.FieldByName("c_sr_pos").SetAsInteger(o.c_sr_pos);
    ds.FieldByName("c_sr_opl").SetAsInteger(o.c_sr_opl);
    ds.FieldByName("c_dop").SetAsString(o.c_dop);
    ds.FieldByName("lots").SetAsString(o.lots);
    ds.FieldByName("nodrob_zav").SetAsBoolean(o.nodrob_zav);
    ds.FieldByName("shlot_num").SetAsInteger(o.shlot_num);
    ds.FieldByName("edit_time").SetAsDateTime(Now());
    // The multiplier of the day is stored with the prices, rounded to four places, because
    // GetZavTData needs it to convert them later.
    ds.FieldByName("denom").SetAsFloat(static_cast<double>(std::llround(cen_value() * kScale)) / kScale);
}

void TZavTMainForm::AddZavTemplates(const TWOXZav* order, const std::string& name, std::int32_t& added,
                                    std::int32_t count) {
    added = 0;
    // One call makes at most one row: count is stored as the number of orders to place, so a count
    // of 5 gives one template with zcount 5, and added is 1.
    if (order == nullptr || count <= 0 || !OpenDataSet(false)) return;
    AppendZavTemplate(*order, name, count);
    added = 1;
}

void TZavTMainForm::AppendZavTemplate(const TWOXZav& order, const std::string& name, std::int32_t count) {
    TClientDataSet& ds = *cdsZavT_;
    // Numbers go up and are not reused while the list has rows, so an old message cannot point at
    // a newer template.
    ++lastNumber_;
    ds.Append();
    ds.FieldByName("zcount").SetAsInteger(count);
    ds.FieldByName("unique_id").SetAsInteger(lastNumber_);
    ds.FieldByName("ident").SetAsString(name);
    PutOrderFields(ds, order);
    ds.FieldByName("add_time").SetAsDateTime(Now());
    // A write time of 0 stands for not placed; WMGroupStep sets it back to 0 when an order is
    // refused.
    ds.FieldByName("write_time").SetAsDateTime(0);
    ds.Post();
    ds.MergeChangeLog();
    SaveTemplates();
}

bool TZavTMainForm::UpdateZavTemplate(const TWOXZav& order, std::int32_t number) {
    if (!EditTemplateRow(number, [&order](TClientDataSet& row) { PutOrderFields(row, order); })) return false;
    SaveTemplates();
    return true;
}

// Finds the row by its number through a clone, so the list's current row does not move, and posts
// whatever put changes. False means the list is closed or has no such number. Nothing is saved
// here: UpdateZavTemplate writes the whole file, while SetWriteTime prefers the journal.
bool TZavTMainForm::EditTemplateRow(std::int32_t number, const std::function<void(TClientDataSet& row)>& put) {
    TClientDataSet& ds = *cdsZavT_;
    if (!ds.Active()) return false;
    TClientDataSet clone;
    clone.CloneCursor(ds, true);
    if (!clone.Locate("unique_id", Variant(number))) return false;
    clone.Edit();
    put(clone);
    clone.Post();
    ds.MergeChangeLog();
    return true;
}

bool TZavTMainForm::PutWriteTime(std::int32_t number, TDateTime time) {
    // Changes the row in memory only. The replay uses it for that reason, as SetWriteTime would
    // append to the very journal being read.
    return EditTemplateRow(number, [time](TClientDataSet& row) { row.FieldByName("write_time").SetAsDateTime(time); });
}

bool TZavTMainForm::SetWriteTime(std::int32_t number, TDateTime time) {
    // The row changes first, so a true result means the list shows the time even if writing it to
    // disk fails. A journal line costs far less than saving the whole file after each order.
    if (!PutWriteTime(number, time)) return false;
    if (templateFile_.empty() || (!journalFailed_ && JournalWriteTime(number, time))) return true;
    // Without its journal the time reaches the file at once, so that a process killed meanwhile
    // loses none.
    if (!journalFailed_)
        WriteLog(1, 1, "Журнал времени записи шаблонов " + WriteTimeJournal() + ": " + std::strerror(errno), "error");
    // Stays set until another file is opened, so later times go straight to a full save and the
    // failure is logged once.
    journalFailed_ = true;
    EndWriteTimeJournal(false);
    try {
        SaveTemplates();
    } catch (const std::exception& e) {
        LogException("ZavTMain.TZavTMainForm.SetWriteTime", e, true);
    }
    return true;
}

bool TZavTMainForm::JournalWriteTime(std::int32_t number, TDateTime time) {
    // The journal is opened at the first write time and kept open. On a false return the
    // descriptor may still be open; SetWriteTime then closes it.
    if (journal_ < 0) {
        // Owner only, as the template file. A journal still there holds times the file lacks:
        // it is added to, past the cut line a killed process may have left at its end.
        journal_ = ::open(WriteTimeJournal().c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (journal_ < 0) return false;
        struct stat st {};
        if (::fstat(journal_, &st) != 0) return false;
        if (st.st_size > 0) {
            char tail[kJournalLineMax + 1];
            // Reads at most the last 65 bytes, one more than the longest line, which is enough to
            // hold the final line end if the last line is a valid one.
            const off_t from = std::max<off_t>(0, st.st_size - static_cast<off_t>(sizeof tail));
            const ssize_t got = ::pread(journal_, tail, static_cast<std::size_t>(st.st_size - from), from);
            if (got != st.st_size - from) return false;
            const char* lineEnd = static_cast<const char*>(::memrchr(tail, '\n', static_cast<std::size_t>(got)));
            if (lineEnd == nullptr && from > 0) {
                // A last line longer than any line is no line: it is ended, and read as none.
                if (::write(journal_, "\n", 1) != 1) return false;
            } else if (lineEnd != tail + got - 1) {
                // Cuts the file just after its last line end. With "12 45000.5\n13 450", 17 bytes
                // long, the line end is at offset 10, so 11 bytes remain. A short file without a
                // line end is cut to nothing. Otherwise the next line would be glued to the broken
                // piece.
                const off_t whole = lineEnd == nullptr ? 0 : from + (lineEnd - tail) + 1;
                if (::ftruncate(journal_, whole) != 0) return false;
            }
        }
    }
    // One whole line per write, its digits the same in every locale: a line cut short by a kill is
    // no line at replay.
    char line[kJournalLineMax + 1];
    char* const end = line + kJournalLineMax;
    // to_chars without a precision writes the shortest digits that read back as the same double,
    // so the replayed time equals the one set.
    std::to_chars_result put = std::to_chars(line, end, number);
    if (put.ec == std::errc() && put.ptr != end) {
        *put.ptr++ = ' ';
        put = std::to_chars(put.ptr, end, time);
    }
    // One place must be left for the line end; a line that does not fit is not written.
    if (put.ec != std::errc() || put.ptr == end) return false;
    *put.ptr++ = '\n';
    const auto size = static_cast<ssize_t>(put.ptr - line);
    return ::write(journal_, line, static_cast<std::size_t>(size)) == size;
}

void TZavTMainForm::EndWriteTimeJournal(bool remove) {
    if (journal_ >= 0) {
        ::close(journal_);
        journal_ = -1;
    }
    // With remove false only the descriptor is closed and the times stay for a later opening. With
    // true the journal is deleted even if it was not open, which clears one left by an earlier
    // process; a file that is not there does no harm.
    if (!remove) return;
    std::error_code ec;
    std::filesystem::remove(WriteTimeJournal(), ec);
}

void TZavTMainForm::ReplayWriteTimeJournal() {
    std::ifstream in(WriteTimeJournal(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // A last line without its end was cut short by the kill.
        if (in.eof()) break;
        std::int32_t number = 0;
        TDateTime time = 0;
        // Lines apply in file order, so for a template written twice the later time stands. Lines
        // that do not parse and numbers not in the list are passed over.
        if (ParseWriteTimeLine(line, number, time)) PutWriteTime(number, time);
    }
}

void TZavTMainForm::AddMsg(int kind, std::int32_t number, const std::string& text) {
    // A run uses kind 0 for a placed order and 1 for one refused or skipped.
    messages_.push_back({kind, number, text, ClockDateTime()});
    Notify();
}

void TZavTMainForm::DeleteMsg(std::size_t index) {
    if (index >= messages_.size()) return;
    // The messages after this one move down by one, so indexes taken earlier no longer fit.
    messages_.erase(messages_.begin() + static_cast<std::ptrdiff_t>(index));
    Notify();
}

void TZavTMainForm::ClearMsgs() {
    messages_.clear();
    Notify();
}

// Takes ownership; a face set before is destroyed.
void TZavTMainForm::SetFace(std::unique_ptr<QWidget> face) { face_ = std::move(face); }

void TZavTMainForm::acOperStop() {
    // Only the state changes here. A placement in progress sees it at its next check in
    // WMGroupStep and ends itself there, and list creation sees it before its next line.
    operState_ = TZavTOperation::None;
    Notify();
}

void TZavTMainForm::SetOperState(TZavTOperation state) {
    operState_ = state;
    statusOperation_ = ZavTOperationText(state);
    Notify();
}

void TZavTMainForm::ShowProgress(double percent) {
    // A negative percent clears the text; 37.5 is shown as " 37.50 %".
    if (percent < 0) {
        statusProgress_.clear();
    } else {
        char text[64];
        std::snprintf(text, sizeof text, " %.2f %%", percent);
        statusProgress_ = text;
    }
    Notify();
}

void TZavTMainForm::ReadRunRecord(TClientDataSet& source, std::int32_t count) {
    GetZavTData(source, record_);
    // A count above 0 overrides the template's own. For a template with zcount 5, count 0 gives 5
    // orders and count 2 gives 2; with zcount 0 and count 0 it gives one.
    if (count > 0) record_.zleft = count;
    // A count of 0 or less is one order, wherever the template stands.
    if (record_.zleft <= 0) record_.zleft = 1;
    recordAucs_ = ZavTAucsFormOf && record_.valid ? ZavTAucsFormOf(record_.session, record_.share) : nullptr;
}

void TZavTMainForm::GroupWriteStart(const std::string& filter, std::int32_t count, const std::string& sid) {
    TClientDataSet& ds = *cdsZavT_;
    if (operState_ != TZavTOperation::None || !ds.Active() || ds.IsEmpty()) return;
    bool walk = false;
    TClientDataSet* source = &ds;
    // The filter "*" means the current row alone, without a walk. An empty filter walks the whole
    // list, and another text walks the rows it matches. The walk has its own cloned cursor, so
    // moving through the window's list does not disturb it.
    if (filter != "*") {
        work_ = std::make_unique<TClientDataSet>();
        work_->CloneCursor(ds, true);
        work_->SetFilter(filter);
        work_->SetFiltered(!filter.empty());
        if (work_->IsEmpty()) {
            work_.reset();
            return;
        }
        work_->First();
        walk = true;
        source = work_.get();
    }
    // The record is read before messages are processed, so the first order is the one that was
    // chosen even if the current row moves meanwhile.
    ReadRunRecord(*source, count);
    GroupBegin(count, sid);
    ProcessMessages();
    // Posting instead of looping lets the window handle input between orders, which is how a stop
    // gets through.
    PostMessage(CreateHandle(), WM_APP_ZAVT_GROUP_STEP, walk ? 1 : 0, count);
}

void TZavTMainForm::GroupBegin(std::int32_t, const std::string& sid) {
    inactiveAucs_.clear();
    placed_ = 0;
    startMs_ = ClockMs();
    lastMs_ = 0;
    // Set before the first message is processed or posted: WMGroupStep ignores a step when no run
    // is on.
    running_ = true;
    runSid_ = sid;
    statusProgress_ = " идёт обработка очереди запросов";
    operState_ = TZavTOperation::Placing;
    statusOperation_ = ZavTOperationText(operState_);
    Notify();
}

void TZavTMainForm::ShowRate(const char* lead) {
    std::string word;
    PluralWord("", "заявок", "заявка", placed_, "заявки", "заявок", word);
    // Callers set lastMs_ just before, since the duration ends there. 30 orders in 12000 ms give
    // 2.5 orders a second; with no time elapsed the rate is 0 instead of a division by zero.
    const std::int64_t elapsed = lastMs_ - startMs_;
    std::string duration;
    DurationText(false, false, duration, static_cast<double>(elapsed) / 86400000.0);
    const double rate = elapsed > 0 ? placed_ * 1000.0 / static_cast<double>(elapsed) : 0.0;
    char line[256];
    std::snprintf(line, sizeof line, "%s%d %s за %s (%.1f з/с)", lead, placed_, word.c_str(), duration.c_str(), rate);
    statusProgress_ = line;
    Notify();
}

LResult TZavTMainForm::HandleMessage(MessageId msg, WParam wParam, LParam lParam) {
    // wParam carries the walk flag and lParam the count, as GroupWriteStart and WMGroupStep post
    // them.
    if (msg == WM_APP_ZAVT_GROUP_STEP) WMGroupStep(wParam == 1, static_cast<std::int32_t>(lParam));
    // The tick takes the program's clock, so that tests move the day on instead of waiting.
    if (msg == WM_TIMER && wParam == kZavTSheTimerId && sheTicking_) SheTimerTimer(ClockDateTime());
    return 0;
}

void TZavTMainForm::StartShe() {
    // sheOn_ says the schedule is on, and sheTicking_ that the timer is armed. They differ while
    // SheTimerTimer handles an entry, and a timer message arriving then is dropped by
    // HandleMessage.
    sheOn_ = sheTicking_ = true;
    SetTimer(CreateHandle(), kZavTSheTimerId, kZavTSheTimerMs);
    if (OnSheChanged) OnSheChanged();
}

void TZavTMainForm::StopShe() {
    sheOn_ = sheTicking_ = false;
    if (Handle() != 0) KillTimer(Handle(), kZavTSheTimerId);
    if (OnSheChanged) OnSheChanged();
}

void TZavTMainForm::SheTimerTimer(TDateTime now) {
    // A running placement or removal keeps the entry due for a later tick.
    if (!sheOn_ || operState_ != TZavTOperation::None) return;
    // The timer rests while an entry starts, because starting a group processes messages and a
    // second tick could come in the middle.
    sheTicking_ = false;
    KillTimer(CreateHandle(), kZavTSheTimerId);
    TZavTSheItem* item = ZavTSheDueItem(now);
    if (item != nullptr) {
        // Cleared before the group starts, so the same entry is not taken again at the next tick.
        // One tick takes one entry; others that are due wait until this run has ended.
        item->pending = false;
        const std::string sid = item->SidText(DateOf(now));
        switch (item->type) {
            case TZavTSheType::ztsAll: GroupWriteAll(item->zcount, sid); break;
            case TZavTSheType::ztsIdent: GroupWriteIdent(item->ident, item->zcount, sid); break;
            case TZavTSheType::ztsShare: GroupWriteShare(item->session, item->share, item->zcount, sid); break;
            case TZavTSheType::ztsNone: break;
        }
        ZavTSheRefresh();
    }
    if (ZavTShePendingCount() == 0) {
        StopShe();
    } else {
        sheTicking_ = true;
        SetTimer(CreateHandle(), kZavTSheTimerId, kZavTSheTimerMs);
    }
}

void TZavTMainForm::WMGroupStep(bool walk, std::int32_t count) {
    if (!running_) return;  // a step left over from a run already ended
    // Stopped by the user between two orders, or the program ends.
    if (operState_ != TZavTOperation::Placing || IsProgTerminated()) {
        GroupEnd();
        return;
    }
    const bool valid = record_.valid != 0;
    // Copied before the countdown and the wait, so that the messages and the write time below name
    // the template this order came from, even though record_ changes.
    const TZavTData current = record_;
    const void* aucs = recordAucs_;
    bool done = false;
    bool reload = false;
    // The next position is taken before this order goes, from the record already read.
    if (--record_.zleft <= 0) {
        if (walk) {
            work_->Next();
            done = work_->Eof();
            reload = !done;
        } else {
            done = true;
        }
    }
    if (valid) {
        if (aucs != nullptr && std::find(inactiveAucs_.begin(), inactiveAucs_.end(), aucs) != inactiveAucs_.end()) {
            AddMsg(1, current.unique_id, "заявка относится к неактивному списку аукционов");
            // An order of a list already found inactive is not sent at all; it gets a message and
            // a write time of 0, as a refusal does.
            SetWriteTime(current.unique_id, 0);
        } else {
            TZavTData order = current;
            order.sid = runSid_;
            std::string error;
            std::int32_t code = -1;
            // ZavTMainClose can be called while the order waits. This flag makes it leave the
            // object alive, since this method is still running on it.
            writing_ = true;
            const int outcome = ZavWriteWait(order, error, code);
            writing_ = false;
            // Tested straight after the wait, before the outcome is used: when the program or the
            // session is ending, no message or write time is recorded for this order.
            if (ProgTerminating() || ClientSessionStopping() || closeWhenWritten_) {
                GroupEnd();
                // A close that came during the wait left the window to this step; it goes now,
                // once the step is off the stack.
                if (closeWhenWritten_)
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(), [] { ZavTMainClose(); }, Qt::QueuedConnection);
                return;
            }
            if (outcome == kZavWritePlaced) {
                AddMsg(0, current.unique_id, "заявка выставлена на торги");
                SetWriteTime(current.unique_id, Now());
                ++placed_;
                lastMs_ = ClockMs();
                ShowRate(" ~ выставлено - ");
            } else {
                AddMsg(1, current.unique_id, error.empty() ? "неизвестная ошибка" : error);
                SetWriteTime(current.unique_id, 0);
                // With the blocking setting on, either of these two refusals marks the whole
                // auction list as inactive for the rest of the run, so its other instruments are
                // skipped without a request. Each list is entered once.
                if (torg_auc_shabl_block(cur_torg_system_get()) &&
                    (outcome == kZavWriteCounterForbidden || outcome == kZavWriteOutsidePeriod) && aucs != nullptr &&
                    std::find(inactiveAucs_.begin(), inactiveAucs_.end(), aucs) == inactiveAucs_.end())
                    inactiveAucs_.push_back(aucs);
            }
        }
    }
    if (done || !cl_is_connected() || operState_ != TZavTOperation::Placing) {
        GroupEnd();
        return;
    }
    // Read only when the walk has moved. Otherwise record_ goes on with its reduced zleft; reading
    // it again would restart the countdown and the run would not end.
    if (reload) ReadRunRecord(*work_, count);
    ProcessMessages();
    PostMessage(Handle(), WM_APP_ZAVT_GROUP_STEP, walk ? 1 : 0, count);
}

void TZavTMainForm::GroupEnd() {
    inactiveAucs_.clear();
    // Only a placement is cleared here, so a different operation's state would not be lost.
    if (operState_ == TZavTOperation::Placing) operState_ = TZavTOperation::None;
    statusOperation_ = ZavTOperationText(operState_);
    if (running_) {
        lastMs_ = ClockMs();
        // The closing line needs placed_ and startMs_, so it is made before they are reset below.
        ShowRate(" • выставлено - ");
    } else {
        statusProgress_.clear();
    }
    placed_ = 0;
    startMs_ = lastMs_ = 0;
    // From here on a step still in the message queue is ignored.
    running_ = false;
    work_.reset();
    Notify();
}

void TZavTMainForm::AskAndDelete(const std::string& filter) {
    if (MessageDlgQuiet("Продолжить операцию удаления заявок ?", "", TMsgDlgType::mtConfirmation, mbYes | mbNo, 0) !=
        mrYes)
        return;
    GroupDelete(filter);
}

void TZavTMainForm::GroupDelete(const std::string& filter) {
    TClientDataSet& ds = *cdsZavT_;
    // Refused while any operation runs, so rows are not removed under a placement's cursor.
    if (operState_ != TZavTOperation::None || !ds.Active() || ds.IsEmpty()) return;
    operState_ = TZavTOperation::Removing;
    statusOperation_ = ZavTOperationText(operState_);
    // The deletion borrows the view's own filter to select rows; it is put back after the catch,
    // so the view returns to what it showed even when a deletion throws.
    const std::string viewFilter = ds.Filter();
    const bool viewFiltered = ds.Filtered();
    try {
        // The filter is read as in GroupWriteStart: "*" is the current row, an empty text the
        // whole list.
        if (filter == "*") {
            ds.Delete();
        } else {
            ds.SetFilter(filter);
            ds.SetFiltered(!filter.empty());
            if (!ds.IsEmpty()) {
                if (filter.empty()) {
                    ds.EmptyDataSet();
                } else {
                    // Each deleted row drops out of the filtered view, so taking the first one
                    // again and again ends when none match.
                    while (!ds.IsEmpty()) {
                        ds.First();
                        ds.Delete();
                    }
                }
            }
        }
        ds.MergeChangeLog();
    } catch (const std::exception& e) {
        LogException("ZavTMain.TZavTMainForm.GroupDelete", e, true);
    }
    ds.SetFilter(viewFilter);
    ds.SetFiltered(viewFiltered);
    // Counted without the view's filter: the numbering starts again only on an empty list.
    TClientDataSet all;
    all.CloneCursor(ds, true);
    all.SetFiltered(false);
    // After deleting number 4 of 0 to 4, the next template still gets 5; only an emptied list
    // starts again from 0.
    if (all.IsEmpty()) lastNumber_ = -1;
    SaveTemplates();
    operState_ = TZavTOperation::None;
    statusOperation_ = ZavTOperationText(operState_);
    Notify();
}

void TZavTMainForm::SetTablesReady(bool ready) {
    tablesReady_ = ready;
    // During a run the status text belongs to ShowRate and is left alone.
    if (!running_) statusProgress_ = ready ? std::string() : " таблицы не проинициализированы";
    Notify();
}

namespace {

// Made on first need, freed at the program's end.
std::unique_ptr<TZavTMainForm> gZavTMain;

}  // namespace

TZavTMainForm* ZavTMainFormFind() { return gZavTMain.get(); }

TZavTMainForm& ZavTMainFormNeeded() {
    if (!gZavTMain) {
        auto form = std::make_unique<TZavTMainForm>();
        form->LoadSettings();
        form->OpenDataSet(true);
        form->SetTablesReady(TablesInitialized());
        // Stored only once fully loaded, so ZavTMainFormFind does not give out a half-made window,
        // and an exception above leaves none behind.
        gZavTMain = std::move(form);
    }
    return *gZavTMain;
}

void ZavTStopAll() {
    if (gZavTMain) gZavTMain->acOperStop();
}

void ZavTMainClose() {
    if (!gZavTMain) return;
    // The state is cleared first, so that a step waiting for its order finds the run stopped when
    // it returns.
    gZavTMain->acOperStop();
    // The window's own step is waiting for its order: the step frees the window when it returns.
    if (gZavTMain->Writing()) {
        gZavTMain->CloseWhenWritten();
        return;
    }
    // A step already posted finds the window gone, so the run ends here.
    if (gZavTMain->GroupRunning()) gZavTMain->GroupEnd();
    try {
        // Saving here moves the journal's times into the file. If it fails, the window still
        // closes, and the destructor leaves the journal for the next opening.
        gZavTMain->SaveTemplates();
        gZavTMain->SaveSettings();
    } catch (const std::exception& e) {
        LogException("ZavTMain.TZavTMainForm.FormClose", e, true);
    }
    gZavTMain.reset();
    ZavTSheClose();
}

void ZavTMainTablesNotify(WParam state) {
    // Without a window the notice can be dropped: ZavTMainFormNeeded asks TablesInitialized() when
    // it makes one.
    if (gZavTMain) gZavTMain->SetTablesReady(state != 0);
}
