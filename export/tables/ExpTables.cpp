#include "export/tables/ExpTables.h"

#include <QFile>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>

#include "export/tables/AdoXml.h"
#include "export/tables/ExportFieldValue.h"
#include "export/tables/T_DBF.h"
#include "foundation/ConfigPaths.h"
#include "foundation/DebugLog.h"
#include "foundation/mxCDSTable.h"
#include "foundation/mxDataset.h"
#include "foundation/mxDateText.h"
#include "foundation/mxDates.h"
#include "foundation/mxFiles.h"
#include "platform/Clock.h"
#include "platform/TextCodec.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/FieldValue.h"
#include "session/store/d_server.h"
#include "session/store/d_table1.h"
#include "session/trading/TApserv_internal_data.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/ExceptionLog.h"
#include "ui/controls/Sound.h"
#include "ui/controls/TradeTables.h"

namespace {

constexpr int kPumpMs = 200;
constexpr std::size_t kBatchRows = 1u << 16;
constexpr int kClockRows = 4096;

// The run's source: a clone cursor of a memory table, or the table's file opened for the run.
class ExportSource {
public:
    ExportSource(const std::shared_ptr<Td_table_description>& table, bool lockTables) : table_(table) {
        if (table->tip_xran == 1) {
            dataset_ = std::make_unique<TClientDataSet>();
            if (!table->clone_cursor_get(dataset_.get()))
                throw std::runtime_error("не удалось открыть копию таблицы " + table->name);
            clone_ = true;
        } else {
            auto file = std::make_unique<TCDSTable>();
            file->SetDirectory(table->localTable->Directory());
            file->SetName(table->localTable->Name());
            file->SetExtension(table->localTable->Extension());
            file->SetReadOnly(lockTables);
            if (!file->Open()) throw std::runtime_error("не удалось открыть файл таблицы " + table->name);
            dataset_ = std::move(file);
        }
    }
    ~ExportSource() {
        if (clone_) {
            table_->clone_cursor_free(dataset_.get());
            dataset_->Close();
        } else {
            CloseDataSetEx(dataset_.get(), {});
        }
    }
    ExportSource(const ExportSource&) = delete;
    ExportSource& operator=(const ExportSource&) = delete;
    TClientDataSet& DataSet() { return *dataset_; }

private:
    std::shared_ptr<Td_table_description> table_;
    std::unique_ptr<TClientDataSet> dataset_;
    bool clone_ = false;
};

// A file kind's target: prepared and opened for the source, then given rows.
class ExportTarget {
public:
    virtual ~ExportTarget() = default;
    // Makes the file ready: kept when it matches (rows dropped unless appending), replaced
    // otherwise (an old file of another structure is kept under a time-stamped name).
    virtual void Prepare(TClientDataSet& source, bool appendNewer) = 0;
    // Opens it; false when its fields do not match the source's.
    virtual bool Open(TClientDataSet& source) = 0;
    // The newest date-time of the date field over the stored rows, and the rows of that second.
    virtual TDateTime Threshold(const std::string& dateField) = 0;
    // Appends the source's rows at the bookmarks, in their order; a row of the threshold
    // second (its check set) only when no equal row was stored.
    virtual void AddRows(TClientDataSet& source, const std::vector<TBookmark>& rows, const std::vector<bool>& check,
                         const std::vector<bool>& flags) = 0;
    // Completes the file from the source's rows given.
    virtual void Finish(TClientDataSet& source, const std::vector<bool>& flags) = 0;
};

std::string RunLine(const std::string& run, const std::string& text) { return run + ": " + text; }

// Keeps an existing file of another structure under a time-stamped name beside it.
void KeepOldFile(const std::string& run, const std::string& path) {
    if (FileMissingOrEmpty(path)) return;
    const std::filesystem::path p(path);
    const std::string kept =
        (p.parent_path() /
         (p.stem().string() + "_" + FormatDateTime("yyyymmdd\"_\"hhnnss", ClockDateTime()) + p.extension().string()))
            .string();
    std::error_code ec;
    std::filesystem::rename(path, kept, ec);
    if (ec)
        WriteLog(1, 1, RunLine(run, "не удалось сохранить старую таблицу " + path + ": " + ec.message()), "error");
    else
        WriteLog(1, 1,
                 RunLine(run, "структура изменилась, старая таблица сохранена как " + p.filename().string() + " --> " +
                                  std::filesystem::path(kept).filename().string()),
                 "txt");
}

class DbfTarget final : public ExportTarget {
public:
    DbfTarget(std::string run, std::string path) : run_(std::move(run)) {
        dbf_.SetDateFormat(R"(yyyy"-"mm"-"dd hh":"nn":"ss"."zzz)");
        dbf_.SetFileName(std::move(path));
    }
    ~DbfTarget() override {
        try {
            dbf_.Close();
        } catch (...) {
            // Close has written what it could; the run's log tells of the table already.
        }
    }
    void Prepare(TClientDataSet& source, bool appendNewer) override {
        dbf_.TableLevel = 4;
        dbf_.AddFieldDefsFrom(source, true);
        bool matches = false;
        if (!FileMissingOrEmpty(dbf_.FileName())) {
            try {
                dbf_.Open();
                matches = dbf_.OpenFields() == dbf_.FieldDefs();
                dbf_.Close();
            } catch (const std::exception&) {
                matches = false;
            }
        }
        dbf_.LanguageID = 0x26;
        if (matches) {
            if (!appendNewer) dbf_.CreateTable();
            return;
        }
        if (appendNewer) KeepOldFile(run_, dbf_.FileName());
        TruncateFile(dbf_.FileName());
        dbf_.CreateTable();
        WriteLog(1, 1,
                 "table_export: создали новую таблицу " + std::filesystem::path(dbf_.FileName()).filename().string(),
                 "txt");
    }
    bool Open(TClientDataSet&) override {
        dbf_.Open();
        return dbf_.OpenFields() == dbf_.FieldDefs();
    }
    TDateTime Threshold(const std::string& dateField) override {
        int column = -1;
        for (std::size_t i = 0; i < dbf_.FieldDefs().size(); ++i)
            if (SameText(dbf_.FieldDefs()[i].sourceName, dateField)) column = static_cast<int>(i);
        if (column < 0) return 0;
        TDateTime latest = 0;
        std::vector<std::pair<TDateTime, int>> dates;
        for (int r = 0; r < dbf_.RecordCount(); ++r) {
            TDateTime v = 0;
            if (!ParseDateTimeNumbers(dbf_.FieldText(r, column), v)) continue;
            dates.emplace_back(v, r);
            if (CompareDateTimes(v, latest) > 0) latest = v;
        }
        for (const auto& [v, r] : dates)
            if (CompareDateTimes(v, latest) == 0) stored_.insert(dbf_.StoredRecordKey(r));
        return latest;
    }
    void AddRows(TClientDataSet& source, const std::vector<TBookmark>& rows, const std::vector<bool>& check,
                 const std::vector<bool>& flags) override {
        for (std::size_t k = 0; k < rows.size(); ++k) {
            const TClientDataSet::RecordScope row(source, rows[k]);
            AddRow(source, flags, check[k]);
        }
    }
    void Finish(TClientDataSet&, const std::vector<bool>&) override { dbf_.Close(); }
    std::string table;

private:
    bool AddRow(TClientDataSet& source, const std::vector<bool>& flags, bool checkEqual) {
        dbf_.Append();
        for (int i = 0; i < source.FieldCount(); ++i) {
            try {
                dbf_.SetFieldValue(source, i, ExportMoneyFactor(), &flags);
            } catch (const std::exception&) {
                WriteLog(1, 1,
                         RunLine(run_, "ошибка при добавлении новой записи " + cur_torg_system_get() + "." + table),
                         "error");
            }
        }
        if (checkEqual && !stored_.insert(dbf_.RecordKey()).second) {
            dbf_.Cancel();
            return false;
        }
        dbf_.Post();
        return true;
    }
    std::string run_;
    T_DBF dbf_;
    std::set<std::string> stored_;
};

// Client-dataset (binary) and XML files: a dataset of the source's fields loaded from and saved
// to the file. A client-dataset file that keeps no stored rows is written straight from the
// source's rows kept, without a copy of them, which would cost as much as the writing.
class DataSetTarget final : public ExportTarget {
public:
    DataSetTarget(std::string run, std::string path, bool xml, std::string dateField)
        : run_(std::move(run)), path_(std::move(path)), xml_(xml), dateField_(std::move(dateField)) {}
    void Prepare(TClientDataSet& source, bool appendNewer) override {
        for (const TFieldDef& d : source.FieldDefs().Items()) {
            TFieldDef& def = data_.FieldDefs().Add(d.name, d.dataType, d.size);
            def.precision = d.precision;
        }
        bool matches = false;
        if (xml_) {
            // The file is read once. An append reads only its newest second's rows at first, and
            // the rest when a row is to be added; otherwise its rows are those read to check it.
            // Read at once into a buffer of the file's size: reading it in growing pieces costs
            // as much again at a hundred megabytes.
            QFile in(QString::fromStdString(path_));
            if (in.open(QIODevice::ReadOnly)) {
                text_.resize(static_cast<qsizetype>(in.size()));
                if (in.read(text_.data(), text_.size()) != text_.size()) text_.clear();
            }
            const std::string_view text(text_.constData(), static_cast<std::size_t>(text_.size()));
            auto file = std::make_unique<TClientDataSet>();
            if (appendNewer && !text.empty() && ReadAdoXmlNewest(text, dateField_, newest_, *file)) {
                matches = ADOFieldsMatch(*file, data_);
                if (matches) newestRows_ = std::move(file);
            } else {
                std::string why;
                matches = !text.empty() && LoadAdoXml(text, *file, why) && ADOFieldsMatch(*file, data_);
                if (matches && appendNewer) file_ = std::move(file);
            }
            if (!newestRows_) text_.clear();
        } else if (appendNewer) {
            // The rows are appended to: the file is read once, its fields compared on it.
            auto file = std::make_unique<TClientDataSet>();
            try {
                file->LoadFromFile(path_);
                matches = FieldsMatchDefs(file.get(), &data_.FieldDefs());
            } catch (const std::exception&) {
                matches = false;  // missing, empty or damaged: made anew
            }
            if (matches) file_ = std::move(file);
        } else {
            matches = CDSFileMatches(path_, &data_);
        }
        direct_ = !xml_ && !(matches && appendNewer);
        if (matches) {
            keptRows_ = appendNewer;
            if (!appendNewer) SaveEmpty();
            return;
        }
        if (appendNewer) KeepOldFile(run_, path_);
        TruncateFile(path_);
        SaveEmpty();
        WriteLog(1, 1, RunLine(run_, "создали новую таблицу " + std::filesystem::path(path_).filename().string()),
                 "txt");
    }
    bool Open(TClientDataSet& source) override {
        TFieldDefs defs;
        for (const TFieldDef& d : data_.FieldDefs().Items()) {
            TFieldDef& def = defs.Add(d.name, d.dataType, d.size);
            def.precision = d.precision;
        }
        if (newestRows_) {
            data_.Close();
            data_.CreateDataSet();
        } else if (file_) {
            data_.Close();
            data_.CloneCursor(*file_, true);
        } else if (xml_) {
            std::string why;
            if (!LoadAdoXmlFile(path_, data_, why)) throw std::runtime_error(RunLine(run_, why));
        } else {
            data_.Close();
            data_.LoadFromFile(path_);
        }
        data_.SetLogChanges(false);
        fields_ = defs.Items();
        direct_ = direct_ && SameFields(source);
        // Room for every row at once: grown a step at a time, the list was copied over and over.
        if (direct_) sourceRows_.reserve(static_cast<std::size_t>(source.RecordCount()));
        return FieldsMatchDefs(&data_, &defs);
    }
    TDateTime Threshold(const std::string& dateField) override {
        if (newestRows_) {
            for (newestRows_->First(); !newestRows_->Eof(); newestRows_->Next()) stored_.insert(RowKey(*newestRows_));
            return newest_;
        }
        const TDateTime latest = MaxFieldDateTime(&data_, dateField);
        const TField* f = data_.FindField(dateField);
        if (!f) return latest;
        for (data_.First(); !data_.Eof(); data_.Next())
            if (CompareDateTimes(FieldAsDateTimeAny(f), latest) == 0) stored_.insert(RowKey(data_));
        return latest;
    }
    void AddRows(TClientDataSet& source, const std::vector<TBookmark>& rows, const std::vector<bool>& check,
                 const std::vector<bool>& flags) override {
        if (direct_) {
            // Only a row of the newest stored second is made here, for its key.
            for (std::size_t k = 0; k < rows.size(); ++k)
                if (!check[k] || NewRow(source, rows[k], flags)) sourceRows_.push_back(rows[k]);
            return;
        }
        // Runs of rows not compared with the stored ones go in at once, the others one by one.
        std::vector<TBookmark>& run = runRows_;
        for (std::size_t k = 0; k < rows.size(); ++k) {
            if (!check[k]) {
                run.push_back(rows[k]);
                continue;
            }
            AppendRun(source, run, flags);
            const TClientDataSet::RecordScope row(source, rows[k]);
            AddRow(source, flags, true);
        }
        AppendRun(source, run, flags);
    }
    void Finish(TClientDataSet& source, const std::vector<bool>& flags) override {
        if (direct_) {
            data_.Close();
            std::vector<bool> scaled(fields_.size());
            for (std::size_t i = 0; i < fields_.size(); ++i)
                scaled[i] = ExportMultiplies(&flags, static_cast<int>(i), fields_[i].dataType);
            source.SaveRecordsToFile(path_, fields_, sourceRows_, nullptr, &scaled, ExportMoneyFactor());
            return;
        }
        // An append that found every row stored leaves the file as it was.
        if (keptRows_ && !added_) {
            data_.Close();
            return;
        }
        if (xml_)
            SaveAdoXml(data_, path_);
        else
            data_.SaveToFile(path_, TDataPacketFormat::dfBinary);
        data_.Close();
    }
    std::string table;

private:
    bool AddRow(TClientDataSet& source, const std::vector<bool>& flags, bool checkEqual) {
        FillRecord(source, flags);
        if (checkEqual && !stored_.insert(RowKey(data_)).second) {
            data_.Cancel();
            return false;
        }
        if (newestRows_) {
            data_.Cancel();
            LoadKeptRows();
            return AddRow(source, flags, false);
        }
        data_.Post();
        added_ = true;
        return true;
    }
    // Whether the source's row at bm, made as the file would hold it, is none of the rows stored.
    bool NewRow(TClientDataSet& source, const TBookmark& bm, const std::vector<bool>& flags) {
        const TClientDataSet::RecordScope row(source, bm);
        FillRecord(source, flags);
        const bool fresh = stored_.insert(RowKey(data_)).second;
        data_.Cancel();
        return fresh;
    }
    // Appends a record to data_ made of the source's current row, left for its post.
    void FillRecord(TClientDataSet& source, const std::vector<bool>& flags) {
        data_.Append();
        // The fields not multiplied are copied as stored, without a value made and converted
        // per field, which at a million rows is most of the export's time; the money fields
        // follow one by one. A record the copy refuses is written field by field, each
        // failure logged.
        if (copyMap_.size() != static_cast<std::size_t>(source.FieldCount())) {
            copyMap_.resize(static_cast<std::size_t>(source.FieldCount()));
            for (int i = 0; i < source.FieldCount(); ++i)
                copyMap_[static_cast<std::size_t>(i)] =
                    i < static_cast<int>(flags.size()) && flags[static_cast<std::size_t>(i)] ? -1 : i;
        }
        bool copied = source.FieldCount() == data_.FieldCount();
        if (copied) {
            try {
                data_.CopyRecordFrom(source, &copyMap_);
            } catch (const std::exception&) {
                copied = false;
            }
        }
        for (int i = 0; i < source.FieldCount(); ++i) {
            if (copied && copyMap_[static_cast<std::size_t>(i)] >= 0) continue;
            try {
                SetExportWideFieldValue(data_, source, i, ExportMoneyFactor(), &flags);
            } catch (const std::exception&) {
                WriteLog(1, 1,
                         RunLine(run_, "ошибка при добавлении новой записи " + cur_torg_system_get() + "." + table),
                         "error");
            }
        }
    }
    // The source's fields have the kinds and sizes of the file's, which the rows copy as stored.
    bool SameFields(TClientDataSet& source) {
        if (source.FieldCount() != data_.FieldCount()) return false;
        for (int i = 0; i < source.FieldCount(); ++i)
            if (source.Fields(i).DataType() != data_.Fields(i).DataType() ||
                source.Fields(i).Size() != data_.Fields(i).Size())
                return false;
        return true;
    }
    // The rows copied at once, their money fields multiplied as SetExportWideFieldValue does;
    // one by one, each failure logged, into a file whose fields differ in kind from the source's.
    void AppendRun(TClientDataSet& source, std::vector<TBookmark>& run, const std::vector<bool>& flags) {
        if (run.empty()) return;
        LoadKeptRows();
        if (!bulk_) bulk_ = SameFields(source);
        if (!*bulk_) {
            for (const TBookmark& bm : run) {
                const TClientDataSet::RecordScope row(source, bm);
                AddRow(source, flags, false);
            }
            run.clear();
            return;
        }
        if (makers_.size() != static_cast<std::size_t>(data_.FieldCount())) {
            makers_.assign(static_cast<std::size_t>(data_.FieldCount()), {});
            for (int i = 0; i < data_.FieldCount(); ++i) {
                const TField& to = data_.Fields(i);
                if (!ExportMultiplies(&flags, i, to.DataType())) continue;
                const TFieldDef def{to.FieldName(), to.DataType(), to.Size(), to.Precision()};
                makers_[static_cast<std::size_t>(i)] = [def, factor = ExportMoneyFactor()](const Variant& v) {
                    return fieldvalue::Scaled(v, def.dataType, def, factor);
                };
            }
        }
        data_.AppendRecordsFrom(source, run, nullptr, &makers_);
        added_ = true;
        run.clear();
    }
    // The first row added to an XML file of which only the newest second's rows were read:
    // the file's rows come first.
    void LoadKeptRows() {
        if (!newestRows_) return;
        std::string why;
        if (!LoadAdoXml(std::string_view(text_.constData(), static_cast<std::size_t>(text_.size())), data_, why))
            throw std::runtime_error(RunLine(run_, why));
        data_.SetLogChanges(false);
        newestRows_.reset();
        text_.clear();
        bulk_.reset();
    }
    void SaveEmpty() {
        data_.Close();
        data_.CreateDataSet();
        if (xml_)
            SaveAdoXml(data_, path_);
        else
            data_.SaveToFile(path_, TDataPacketFormat::dfBinary);
        data_.Close();
    }
    static std::string RowKey(TClientDataSet& data) {
        std::string key;
        for (int i = 0; i < data.FieldCount(); ++i) {
            const TField& f = data.Fields(i);
            key += f.IsNull() ? std::string("\x1E") : f.AsString();
            key += '\x1F';
        }
        return key;
    }
    std::string run_;
    std::string path_;
    bool xml_;
    std::string dateField_;
    // An XML file appended to: its text, the newest stored date-time and the rows of its second,
    // until a row is added and the file's rows are loaded after all.
    QByteArray text_;
    TDateTime newest_ = 0;
    std::unique_ptr<TClientDataSet> newestRows_;
    // The XML file's rows read by Prepare to append to; data_ is a cursor on them (and goes
    // first).
    std::unique_ptr<TClientDataSet> file_;
    TClientDataSet data_;
    std::set<std::string> stored_;
    std::vector<int> copyMap_;                         // source field per field; -1 for the money fields
    std::optional<bool> bulk_;                         // SameFields of data_ as it stands, once asked
    std::vector<TBookmark> runRows_;                   // AddRows' run of rows, its memory kept from batch to batch
    std::vector<TClientDataSet::TValueMaker> makers_;  // the money fields' values
    bool keptRows_ = false;                            // the file's rows are kept and appended to
    bool direct_ = false;                              // written straight from the source's rows
    std::vector<TFieldDef> fields_;                    // the file's fields
    std::vector<TBookmark> sourceRows_;                // the source's rows the file is written from
    bool added_ = false;
};

// Tells the window a table the run could not export.
void TellFailed(const std::string& table, const std::string& why) {
    if (ExportWindowSteps().failed) ExportWindowSteps().failed(table, why);
}

// Looks the table up; logs why it cannot be exported, tells the window and answers none then.
std::shared_ptr<Td_table_description> ExportableTable(const std::string& run, const std::string& name) {
    Ttuz_database_xran* store = tuz_database_xran();
    const std::string torg = cur_torg_system_get();
    std::shared_ptr<Td_table_description> table = store ? store->find_table(name, torg) : nullptr;
    std::string why, told;
    if (!table) {
        why = ": не найдена таблица ";
        told = "таблицы нет в хранилище торговой системы " + torg;
    } else if (table->state.load() != TTableState::Active) {
        why = ": таблица не активна ";
        told = "таблица не активна";
    } else if (table->tip_xran == 1 && !table->memoryTable) {
        why = ": cl=nil ";
        told = "данные таблицы не загружены";
    } else if (table->tip_xran != 1 && !table->localTable) {
        why = ": table=nil ";
        told = "данные таблицы не загружены";
    }
    if (why.empty()) return table;
    WriteLog(1, 1, run + why + torg + "." + name, "error");
    TellFailed(name, told);
    return nullptr;
}

std::string Trimmed(const std::string& s) {
    const std::size_t b = s.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(' ') - b + 1);
}

struct DateFilter {
    bool appendNewer = false, todayOnly = false, range = false;
    TField* field = nullptr;
};

DateFilter FilterFor(TClientDataSet& source, const std::string& dateField, bool append, bool today, TDateTime from,
                     TDateTime upto) {
    DateFilter f;
    f.field = dateField.empty() ? nullptr : source.FindField(dateField);
    const bool hasDate = f.field && f.field->DataType() == ftDateTime;
    if (!hasDate) f.field = nullptr;
    f.appendNewer = hasDate && append;
    f.todayOnly = hasDate && today;
    f.range = hasDate && from > 0 && upto > 0 && from <= upto;
    return f;
}

// The per-table step of the file kinds.
void WriteTable(ExportTarget& target, TClientDataSet& source, const std::string& dateField,
                const std::vector<bool>& flags, bool append, bool today, TDateTime from, TDateTime upto,
                const TExportProgress& progress) {
    const DateFilter filter = FilterFor(source, dateField, append, today, from, upto);
    target.Prepare(source, filter.appendNewer);
    if (!target.Open(source)) return;
    const TDateTime threshold = filter.appendNewer ? target.Threshold(filter.field->FieldName()) : 0;
    const TDateTime todayDate = DateOf(ClockDateTime());
    const int count = std::max(1, source.RecordCount());
    int number = 0;
    std::int64_t lastPump = ClockMs();
    // The rows kept go to the target in batches, each before messages are let through, while
    // the rows are as they were when kept; batches of a bounded size keep reusing the memory
    // of the first, where a batch of a million rows would take fresh pages, dear here.
    std::vector<TBookmark> rows;
    std::vector<bool> check;
    rows.reserve(kBatchRows);
    check.reserve(kBatchRows);
    const auto handOver = [&] {
        target.AddRows(source, rows, check, flags);
        rows.clear();
        check.clear();
    };
    for (source.First(); !source.Eof(); source.Next()) {
        ++number;
        bool keep = true;
        bool checkEqual = false;
        if (filter.field && (filter.appendNewer || filter.todayOnly || filter.range)) {
            const TDateTime when = filter.field->IsNull() ? 0 : filter.field->AsDateTime();
            const TDateTime day = std::floor(when);
            if (filter.todayOnly && filter.range)
                keep = day == todayDate || (day >= from && day <= upto);
            else if (filter.todayOnly)
                keep = day == todayDate;
            else if (filter.range)
                keep = day >= from && day <= upto;
            if (keep && filter.appendNewer) {
                const int order = CompareDateTimes(when, threshold);
                keep = order >= 0;
                // A row of the newest stored second may have come after the last run: it is
                // added unless an equal row is stored.
                checkEqual = order == 0;
            }
        }
        if (keep) {
            rows.push_back(source.GetBookmark());
            check.push_back(checkEqual);
        }
        if (progress) progress(100.0 * number / count);
        if (rows.size() == kBatchRows) handOver();
        // The clock is read every few thousand rows: read for each row, it cost a tenth of a
        // client-dataset file's writing.
        if (number % kClockRows == 0 && ClockMs() - lastPump > kPumpMs) {
            handOver();
            ProcessMessagesTraced();
            lastPump = ClockMs();
        }
    }
    handOver();
    target.Finish(source, flags);
}

// Runs step for each name of the list whose table the store can export, letting messages through
// between tables; the run stops when the program ends, and a failure of one table is logged
// while the run goes on with the next.
template <class Step>
void EachTable(const char* run, const std::vector<std::string>& tables, Step&& step) {
    for (std::size_t n = 0; n < tables.size(); ++n) {
        ProcessMessagesTraced();
        if (IsProgTerminated()) break;
        const std::string name = Trimmed(tables[n]);
        if (name.empty()) continue;
        try {
            const std::shared_ptr<Td_table_description> table = ExportableTable(run, name);
            if (!table) continue;
            WriteLog(1, 1, "--- экспорт " + name, "table");
            step(name, static_cast<int>(n), table);
        } catch (const std::exception& e) {
            LogException(std::string(run) + " (" + name + ")", e, true);
            TellFailed(name, e.what());
        }
    }
}

const char* RunName(int kind) { return kind == 3 ? "CDS_export" : kind == 4 ? "MSXML_export" : "table_export"; }

void FileRun(int kind, const std::string& folder, const std::vector<std::string>& tables, bool append, bool shortNames,
             bool today, TDateTime from, TDateTime upto, bool lockTables, const TExportProgress& progress) {
    const std::string kindFolder = ExportKindFolder(kind);
    WriteLog(1, 1, "Начинаем экспорт в " + kindFolder + " --> " + folder, "debug");
    if (progress) progress(0);
    EachTable(RunName(kind), tables,
              [&](const std::string& name, int n, const std::shared_ptr<Td_table_description>& table) {
                  // The extension is put after the stem: a stem holding '.' keeps all of itself.
                  const std::string stem = folder + ExportFileName(name, shortNames, n);
                  const std::string path = stem + (kind == 3 ? ".CDS" : kind == 4 ? ".XML" : ".DBF");
                  if (ExportWindowSteps().showTable) ExportWindowSteps().showTable(name);
                  ExportSource source(table, lockTables);
                  std::vector<bool> flags;
                  GetMoneyFieldMask(name, &source.DataSet(), flags);
                  ExportDataSetToFile(source.DataSet(), kind, path, name, ExpTableDateField(name), flags, append, today,
                                      from, upto, progress);
              });
    if (progress) progress(100);
    WriteLog(1, 1, "Экспорт в " + kindFolder + " окончен", "debug");
}

}  // namespace

const std::array<TExpTable, kExpTableCount>& ExpTablesConst() {
    static const std::array<TExpTable, kExpTableCount> tables = {{
        {"tor_tab_brocer_list", "brocer_list", " Список участников торгов ", 1, 0, "vdat"},
        {"tor_tab_cen_day", "cen_day", " Цены по дням ", 1, 1, "vdat"},
        {"tor_tab_cotir", "cotir", " Все котировки ", 1, 0, "vdat"},
        {"tor_tab_cotir_best", "cotir_best", " Лучшие стандартные котировки ", 1, 0, "vdat"},
        {"tor_tab_index", "indexes", " Индексы ", 1, 0, "vdat"},
        {"tor_tab_index_cgroup", "indexes_cgroup", " Индексы. Группы ", 1, 0, "vdat"},
        {"tor_tab_sdel_all", "sdel_all", " Все сделки ", 1, 1, "dat"},
        {"tor_tab_share", "share", " Список товаров ", 1, 1, ""},
        {"tor_tab_sharev", "sharev", " Чтение списка своих товаров ", 1, 0, "vdat"},
        {"web_tab_news", "news", " Новости ", 1, 0, "vdat"},
        {"clr_tab_account", "account", " Клиринговые счета ", 0, 0, "vdat"},
        {"clr_tab_account_depo", "account_depo", " Связь клиентов и клиринговых счетов ", 0, 0, "vdat"},
        {"clr_tab_account_trader", "account_trader", " Права трейдеров на клиринговые счета ", 0, 0, "vdat"},
        {"dep_tab_client_br", "client_br", " Список клиентов для трейдера ", 0, 1, "vdat"},
        {"tor_tab_mpoz", "mpoz", " Денежные лимиты ", 0, 1, "vdat"},
        {"tor_tab_mpoz_client", "mpoz_client", " Администрирование клиентских лимитов ", 0, 1, "vdat"},
        {"tor_tab_obuz", "obuz", " Обязательства ", 0, 1, "vdat"},
        {"tor_tab_prava_mm", "prava_mm", " Права \"маркетмейкера\" ", 0, 0, "vdat"},
        {"tor_tab_sdel", "sdel", " Свои сделки ", 0, 1, "vdat"},
        {"tor_tab_spoz", "spoz", " Позиции по товарам ", 0, 1, "vdat"},
        {"tor_tab_trader_br", "trader_br", " Список трейдеров участника для администрирования ", 0, 0, "vdat"},
        {"tor_tab_trader_client", "trader_client", " Права трейдеров по клиентам ", 0, 0, "vdat"},
        {"tor_tab_vidopl", "vidopl", " Список видов оплаты ", 0, 0, "vdat"},
        {"tor_tab_zav", "zav", " Свои заявки ", 0, 1, "vdat"},
        {"tor_tab_zavaddr", "zavaddr", " Адресные заявки ", 0, 1, "vdat"},
        {"sys_tab_spis30", "spis30", " Системный справочник ", 1, 0, ""},
    }};
    return tables;
}

std::string ExportKindFolder(int kind) {
    switch (kind) {
        case 0: return "DBASE";
        case 1: return "PARADOX";
        case 2: return "EXCEL";
        case 3: return "CDS";
        case 4: return "MSXML";
        default: return {};
    }
}

int ExpTableIndex(std::string_view table) {
    for (int i = 0; i < kExpTableCount; ++i)
        if (SameText(ExpTablesConst()[i].table, table)) return i;
    return -1;
}

std::string ExpTableDateField(std::string_view table) {
    if (!tuz_database_xran()) return {};
    const int i = ExpTableIndex(table);
    return i < 0 ? std::string() : ExpTablesConst()[i].dateField;
}

std::string ExportFileName(const std::string& table, bool shortNames, int position) {
    const int i = ExpTableIndex(table);
    if (shortNames) return i < 0 ? "tab_" + std::to_string(position) : ExpTablesConst()[i].shortName;
    if (i < 0) return table;
    Ttuz_database_xran* store = tuz_database_xran();
    const std::string torg = cur_torg_system_get();
    if (store && store->find_table(table, torg))
        return MakeValidFileName(torg, '_') + "_" + ExpTablesConst()[i].shortName;
    return ExpTablesConst()[i].shortName;
}

TExportWindowSteps& ExportWindowSteps() {
    static TExportWindowSteps steps;
    return steps;
}

void ExportDataSetToFile(TClientDataSet& source, int kind, const std::string& path, const std::string& table,
                         const std::string& dateField, const std::vector<bool>& flags, bool append, bool today,
                         TDateTime dateFrom, TDateTime dateUpto, const TExportProgress& progress) {
    std::unique_ptr<ExportTarget> target;
    if (kind == 3 || kind == 4) {
        auto t = std::make_unique<DataSetTarget>(RunName(kind), path, kind == 4, dateField);
        t->table = table;
        target = std::move(t);
    } else {
        auto t = std::make_unique<DbfTarget>(RunName(kind), path);
        t->table = table;
        target = std::move(t);
    }
    WriteTable(*target, source, dateField, flags, append, today, dateFrom, dateUpto, progress);
}

void ExportTables(const std::vector<std::string>& tables, int kind, bool append, bool shortNames, bool today,
                  TDateTime dateFrom, TDateTime dateUpto, bool beep, bool lockTables, const TExportProgress& progress) {
    if (kind == 1) kind = 0;
    const std::string kindFolder = ExportKindFolder(kind);
    if (kindFolder.empty()) return;
    const std::string folder = ProgramDir() + "OwnDataExport/" + kindFolder + "/";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder, ec)) return;
    if (ExportWindowSteps().begin) ExportWindowSteps().begin();
    try {
        switch (kind) {
            case 4:
                MSXML_export(folder, tables, append, shortNames, today, dateFrom, dateUpto, lockTables, progress);
                break;
            case 3:
                CDS_export(folder, tables, append, shortNames, today, dateFrom, dateUpto, lockTables, progress);
                break;
            case 2:
                excel_export(folder, false, tables, append, shortNames, today, dateFrom, dateUpto, lockTables,
                             progress);
                break;
            default:
                table_export(folder, tables, kind, append, shortNames, today, dateFrom, dateUpto, lockTables, progress);
        }
    } catch (const std::exception& e) {
        LogException("ExportTables", e, true);
    }
    if (ExportWindowSteps().end) ExportWindowSteps().end();
    if (beep) Beep(1000, 200);
}

void table_export(const std::string& folder, const std::vector<std::string>& tables, int /*kind*/, bool append,
                  bool shortNames, bool today, TDateTime dateFrom, TDateTime dateUpto, bool lockTables,
                  const TExportProgress& progress) {
    FileRun(0, folder, tables, append, shortNames, today, dateFrom, dateUpto, lockTables, progress);
}

void CDS_export(const std::string& folder, const std::vector<std::string>& tables, bool append, bool shortNames,
                bool today, TDateTime dateFrom, TDateTime dateUpto, bool lockTables, const TExportProgress& progress) {
    FileRun(3, folder, tables, append, shortNames, today, dateFrom, dateUpto, lockTables, progress);
}

void MSXML_export(const std::string& folder, const std::vector<std::string>& tables, bool append, bool shortNames,
                  bool today, TDateTime dateFrom, TDateTime dateUpto, bool lockTables,
                  const TExportProgress& progress) {
    FileRun(4, folder, tables, append, shortNames, today, dateFrom, dateUpto, lockTables, progress);
}

void excel_export(const std::string& folder, bool visible, const std::vector<std::string>& tables, bool append,
                  bool shortNames, bool today, TDateTime dateFrom, TDateTime dateUpto, bool lockTables,
                  const TExportProgress& progress) {
    WriteLog(1, 1, "Начинаем экспорт в EXCEL --> " + folder, "debug");
    TExportToExcel excel(visible);
    const std::string book = folder + kExportWorkbookName;
    // The workbook earlier exports wrote under the ".xls" name goes on under the right one, so that
    // an append continues its rows.
    const std::string formerBook = book.substr(0, book.size() - 1);
    std::error_code ec;
    if (!std::filesystem::exists(book, ec) && std::filesystem::exists(formerBook, ec)) {
        std::filesystem::rename(formerBook, book, ec);
        if (ec) WriteLog(1, 1, "excel_export: " + formerBook + " --> " + book + ": " + ec.message(), "error");
    }
    EachTable("excel_export", tables,
              [&](const std::string& name, int n, const std::shared_ptr<Td_table_description>& table) {
                  const std::string sheet = ExportFileName(name, shortNames, n);
                  if (ExportWindowSteps().showTable) ExportWindowSteps().showTable(name);
                  ExportSource source(table, lockTables);
                  TClientDataSet& ds = source.DataSet();
                  std::vector<bool> flags;
                  GetMoneyFieldMask(name, &ds, flags);
                  const DateFilter filter = FilterFor(ds, ExpTableDateField(name), append, today, dateFrom, dateUpto);
                  if (!filter.appendNewer && !filter.todayOnly && !filter.range)
                      excel.ExportDataSet(book, sheet, progress, true, &flags, &ds);
                  else
                      excel.ExportDataSetFiltered(book, sheet, progress, true, dateFrom, dateUpto, filter.todayOnly,
                                                  filter.appendNewer, &flags, filter.field->FieldName(), &ds);
              });
    WriteLog(1, 1, "Экспорт в EXCEL окончен", "debug");
}
