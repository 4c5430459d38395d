#include "foundation/mxCDSTable.h"

#include "foundation/DebugLog.h"
#include "foundation/FileNameCase.h"
#include "foundation/mxDataset.h"
#include "foundation/mxFiles.h"
#include "foundation/mxUtils.h"
#include "platform/TextCodec.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <vector>

namespace {

using SourcePtr = std::shared_ptr<TCDSTableSource>;

// The registered sources in the order they were registered. Used from the user-interface
// thread only, so it has no lock.
std::vector<SourcePtr>& Registry() {
    static std::vector<SourcePtr> registry;
    return registry;
}

void LogFailure(const std::string& place, const std::string& message) {
    WriteLog(1, 1, place + ": Exception=" + message, "error");
}

void LogOlderCopyKept(const char* place, const TCDSTableSource& source) {
    WriteLog(1, 1,
             std::string(place) + ": файл " + source.FileKey() +
                 " записан другим после чтения, его старая копия не записана",
             "debug");
}

bool IsDelimiter(char c) { return c == '/' || c == '\\'; }

// The name with its extension replaced (or added).
std::string WithExtension(const std::string& name, const std::string& extension) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (IsDelimiter(name[i])) start = i + 1;
    const std::size_t dot = name.rfind('.');
    const std::string stem = dot != std::string::npos && dot >= start ? name.substr(0, dot) : name;
    return stem + extension;
}

// The file on disk that the name means, found without regard to case; empty when none.
std::string FileOnDisk(const std::string& fileName) {
    if (fileName.empty()) return {};
    const std::string path = MatchFileNameCase(fileName);
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) ? path : std::string();
}

SourcePtr AcquireSource(const std::string& fileName, TDataPacketFormat format) {
    const std::string path = FileOnDisk(fileName);
    if (path.empty()) return nullptr;
    std::string key = LongPathName(path);
    if (key.empty()) key = path;
    for (const SourcePtr& source : Registry())
        if (SameText(source->FileKey(), key)) return source;
    auto source = std::make_shared<TCDSTableSource>(key, format);
    source->OpenFile();
    Registry().push_back(source);
    return source;
}

std::vector<SourcePtr>::iterator FindRegistered(const TCDSTableSource* source) {
    auto& registry = Registry();
    return std::find_if(registry.begin(), registry.end(), [&](const SourcePtr& s) { return s.get() == source; });
}

}  // namespace

// ---- TCDSTableSource ----

TCDSTableSource::TCDSTableSource(std::string fileKey, TDataPacketFormat format) : format_(format) {
    SetFileName(std::move(fileKey));
}

void TCDSTableSource::AddUse() {
    ++useCount_;
    peakUseCount_ = std::max(peakUseCount_, useCount_);
}

void TCDSTableSource::DropUse() { --useCount_; }

TCDSTableSource::TFileStamp TCDSTableSource::StampNow() const {
    std::error_code ec;
    TFileStamp stamp;
    stamp.time = std::filesystem::last_write_time(FileKey(), ec);
    if (ec) return {};
    stamp.size = std::filesystem::file_size(FileKey(), ec);
    if (ec) return {};
    return stamp;
}

void TCDSTableSource::NoteFile() { stamp_ = StampNow(); }

void TCDSTableSource::OpenFile() {
    Open();
    NoteFile();
}

void TCDSTableSource::Reload() {
    if (useCount_ > 0)
        throw std::runtime_error("TCDSTableSource.Reload: файл '" + FileKey() + "' открыт таблицами (" +
                                 std::to_string(useCount_) + ")");
    LoadFromFile(FileKey());
    NoteFile();
}

bool TCDSTableSource::ReloadIfReplaced() {
    if (ChangeCount() > 0) return false;
    const TFileStamp now = StampNow();
    if (now == TFileStamp{} || now == stamp_) return false;
    Reload();
    return true;
}

void TCDSTableSource::Save() {
    MergeChangeLog();
    SaveToFile(FileKey(), format_);
    NoteFile();
}

bool TCDSTableSource::SaveUnlessReplaced() {
    if (ChangeCount() == 0) {
        const TFileStamp now = StampNow();
        if (now != TFileStamp{} && now != stamp_) return false;
    }
    Save();
    return true;
}

void TCDSTableSource::SaveToStream(std::ostream& out) {
    MergeChangeLog();
    TClientDataSet::SaveToStream(out, format_);
}

// ---- TCDSTable ----

TCDSTable::~TCDSTable() { DropUse(); }

void TCDSTable::DropUse() {
    if (SourcePtr used = usedSource_.lock()) used->DropUse();
    usedSource_.reset();
}

TCDSTableProps TCDSTable::SaveProps() const {
    TCDSTableProps props;
    props.readOnly = ReadOnly();
    props.indexName = IndexName();
    props.filter = Filter();
    props.filterOptions = FilterOptions();
    props.onFilterRecord = OnFilterRecord();
    props.filtered = Filtered();
    return props;
}

void TCDSTable::RestoreProps(const TCDSTableProps& props) {
    SetReadOnly(props.readOnly);
    SetIndexName(props.indexName);
    SetFilterOptions(props.filterOptions);
    SetFilter(props.filter);
    SetOnFilterRecord(props.onFilterRecord);
    SetFiltered(props.filtered);
}

void TCDSTable::BuildFileName() {
    bool built = false;
    if (fullFileName_.empty()) {
        if (!name_.empty() && !extension_.empty()) name_ = WithExtension(name_, extension_);
        if (!directory_.empty()) {
            directory_ = DirWithSlash(directory_);
            fullFileName_ = directory_ + name_;
        } else {
            fullFileName_ = name_;
            std::size_t split = 0;
            for (std::size_t i = 0; i < name_.size(); ++i)
                if (IsDelimiter(name_[i])) split = i + 1;
            directory_ = name_.substr(0, split);
            name_ = name_.substr(split);
        }
        built = true;
    }
    // A rebuilt name may mean another file; a released source is looked up again.
    if (!built && !source_.expired()) return;
    try {
        source_ = AcquireSource(fullFileName_, TDataPacketFormat::dfBinary);
    } catch (const std::exception& e) {
        source_.reset();
        LogFailure("TCDSTable.BuildFileName " + fullFileName_, e.what());
    }
}

bool TCDSTable::FileExists() {
    BuildFileName();
    return !FileOnDisk(fullFileName_).empty();
}

void TCDSTable::ClearFileName() { fullFileName_.clear(); }

bool TCDSTable::Open() {
    try {
        BuildFileName();
        const SourcePtr source = source_.lock();
        if (!source) {
            TClientDataSet::Open();
            return Active();
        }
        // Another writer (the store saving its tables) may have replaced the file since the
        // source read it: with no other table on the source and no change of this one pending,
        // the source reads it again, as a source released with its last table would.
        if (changes_ == 0 && source->UseCount() == (usedSource_.lock() == source ? 1 : 0)) {
            DropUse();
            source->ReloadIfReplaced();
        }
        const TCDSTableProps props = SaveProps();
        const std::vector<TIndexDef> ownIndexes = IndexDefs().Items();
        std::exception_ptr failure;
        try {
            CloneCursor(*source, true);
            for (const TIndexDef& d : ownIndexes) {
                if (IndexDefs().Find(d.name)) continue;
                try {
                    // Only an order for the table: a key of the file's writer does not bind the rows.
                    AddIndex(d.name, d.fields, d.options & static_cast<TIndexOptions>(~(ixUnique | ixPrimary)),
                             d.descFields, d.caseInsFields);
                } catch (const std::exception& e) {
                    // An index over fields the file lacks is left out: only a table ordered by it
                    // fails to open, below.
                    LogFailure("TCDSTable.Open " + fullFileName_ + " " + d.name, e.what());
                }
            }
        } catch (...) {
            failure = std::current_exception();
        }
        try {
            RestoreProps(props);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
        if (failure) {
            // Closed, the table keeps its settings for the next attempt.
            Close();
            RestoreProps(props);
            std::rethrow_exception(failure);
        }
        if (usedSource_.lock() != source) {
            DropUse();
            source->AddUse();
            usedSource_ = source;
        }
        return true;
    } catch (const std::exception& e) {
        LogFailure("TCDSTable.Open " + fullFileName_, e.what());
        return false;
    }
}

void TCDSTable::CloseSave(const std::string& copyFileName) {
    Close();
    const SourcePtr source = usedSource_.lock();
    if (source && changes_ > 0) {
        if (!copyFileName.empty()) {
            try {
                std::ofstream copy(copyFileName, std::ios::binary | std::ios::trunc);
                source->SaveToStream(copy);
            } catch (...) {
                // The copy is a courtesy; the table's own file below is what counts.
            }
        }
        source->Save();
    }
    changes_ = 0;
    DropUse();
}

void TCDSTable::PostChange() {
    Post();
    ++changes_;
}

void TCDSTable::DeleteChange() {
    Delete();
    ++changes_;
}

void TCDSTable::UndoChange() {
    RevertRecord();
    if (changes_ > 0) --changes_;
}

void TCDSTable::DeleteFile() {
    CloseSave();
    if (TCDSTableSource* source = Source()) ReleaseCDSTableSource(source, false);
    const std::string path = FileOnDisk(fullFileName_);
    if (path.empty()) return;
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

void TCDSTable::CreateEmpty() {
    CreateDataSet();
    SetLogChanges(false);
}

// ---- free functions ----

bool ClearClientDataSet2(TClientDataSet* dataSet) { return ClearClientDataSet(dataSet); }

void CloseDataSetEx(TClientDataSet* dataSet, const std::string& copyFileName) {
    CloseDataSetEx(dataSet, copyFileName, false);
}

void CloseDataSetEx(TClientDataSet* dataSet, const std::string& copyFileName, bool release) {
    if (!dataSet) return;
    auto* table = dynamic_cast<TCDSTable*>(dataSet);
    if (!table) {
        dataSet->Close();
        return;
    }
    table->CloseSave(copyFileName);
    if (release) {
        if (TCDSTableSource* source = table->Source()) ReleaseCDSTableSource(source, false);
    }
}

void CollectTableDates(const std::string& directory, const std::string& name, const std::string& fieldName,
                       TIntArray* list) {
    if (!list) return;
    list->clear();
    std::set<std::int32_t> days;
    TCDSTable table;
    table.SetDirectory(directory);
    table.SetName(name);
    try {
        if (table.Open()) {
            if (const TField* field = table.FindField(fieldName)) {
                for (table.First(); !table.Eof(); table.Next()) {
                    const TDateTime value = field->AsDateTime();
                    days.insert(value > 0 && value < 2147483647.0 ? static_cast<std::int32_t>(value) : 0);
                }
            }
        }
    } catch (const std::exception& e) {
        LogFailure("CollectTableDates " + table.FullFileName(), e.what());
    }
    try {
        table.CloseSave();
    } catch (const std::exception& e) {
        LogFailure("CollectTableDates " + table.FullFileName(), e.what());
    }
    // Day 0 first, then the newest day first.
    if (days.count(0)) list->push_back(0);
    for (auto it = days.rbegin(); it != days.rend(); ++it)
        if (*it != 0) list->push_back(*it);
}

// ---- registry ----

TCDSTableSource* GetCDSTableSource(const std::string& fileName, TDataPacketFormat format) {
    return AcquireSource(fileName, format).get();
}

void ReleaseCDSTableSource(TCDSTableSource*& source, bool force) {
    if (!source || (source->UseCount() > 0 && !force)) return;
    const auto it = FindRegistered(source);
    if (it == Registry().end()) return;
    if (source->Active() && !source->SaveUnlessReplaced()) LogOlderCopyKept("ReleaseCDSTableSource", *source);
    const SourcePtr keep = *it;  // freed when this goes, after the registration
    Registry().erase(it);
    keep->Close();
    source = nullptr;
}

void ReleaseAllCDSTableSources() {
    std::vector<SourcePtr> sources;
    sources.swap(Registry());
    for (const SourcePtr& source : sources) {
        try {
            if (source->Active() && !source->SaveUnlessReplaced())
                LogOlderCopyKept("ReleaseAllCDSTableSources", *source);
        } catch (const std::exception& e) {
            LogFailure("ReleaseAllCDSTableSources " + source->FileKey(), e.what());
        }
        source->Close();
    }
}
