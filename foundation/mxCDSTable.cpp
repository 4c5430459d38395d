#include "foundation/mxCDSTable.h"

#include "foundation/CDSTableSaves.h"
#include "foundation/DebugLog.h"
#include "foundation/FileNameCase.h"
#include "foundation/ThreadSafety.h"
#include "foundation/mxDataset.h"
#include "foundation/mxFiles.h"
#include "foundation/mxUtils.h"
#include "platform/TextCodec.h"

#include <QSaveFile>
#include <QString>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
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

// ---- background saves ----

// The one thread that writes the files of background saves: one write at a time, in the order
// they were handed over, so that a later save of a file always lands after an earlier one.
class TSaveWorker {
public:
    using Job = std::function<void()>;

    TSaveWorker() : thread_([this] { Run(); }) {}
    // Writes what is still queued, then ends the thread.
    ~TSaveWorker() {
        {
            MutexLock<Mutex> hold(lock_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    TSaveWorker(const TSaveWorker&) = delete;
    TSaveWorker& operator=(const TSaveWorker&) = delete;

    void Post(Job job) {
        {
            MutexLock<Mutex> hold(lock_);
            jobs_.push_back(std::move(job));
        }
        changed_.notify_all();
    }
    // Returns when every job posted so far has run.
    void Drain() {
        MutexLock<Mutex> hold(lock_);
        while (!jobs_.empty() || busy_) changed_.wait(lock_);
    }
    // Returns when done answers true, asked again whenever a job has run (done must not post).
    void WaitUntil(const std::function<bool()>& done) {
        MutexLock<Mutex> hold(lock_);
        while (!done()) changed_.wait(lock_);
    }

private:
    void Run() {
        for (;;) {
            Job job;
            {
                MutexLock<Mutex> hold(lock_);
                while (jobs_.empty() && !stopping_) changed_.wait(lock_);
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
                busy_ = true;
            }
            job();
            {
                MutexLock<Mutex> hold(lock_);
                busy_ = false;
            }
            changed_.notify_all();
        }
    }

    Mutex lock_;                           // guards the queue and the flags between the savers and the worker
    std::condition_variable_any changed_;  // signalled when a job is posted or done, and at the end
    std::deque<Job> jobs_ GUARDED_BY(lock_);
    bool busy_ GUARDED_BY(lock_) = false;
    bool stopping_ GUARDED_BY(lock_) = false;
    std::thread thread_;  // last: it starts once the fields above are made
};

// Whether the worker has been made, and whether it has ended (at program end; saves are then
// written on the saving thread again).
std::atomic<bool> gSaveWorkerMade{false};
std::atomic<bool> gSaveWorkerEnded{false};

TSaveWorker& SaveWorker() {
    struct Owned {
        TSaveWorker worker;
        ~Owned() { gSaveWorkerEnded = true; }
    };
    static Owned owned;
    gSaveWorkerMade = true;
    return owned.worker;
}

// The background writes of one file: how many are on their way, and the write time and size of
// the file the last one wrote.
struct TFileWrites {
    struct Landed {
        std::filesystem::file_time_type time;
        std::uintmax_t size;
    };
    Mutex lock;  // between the saving thread and the save worker
    int onTheirWay GUARDED_BY(lock) = 0;
    std::optional<Landed> landed GUARDED_BY(lock);
};

// The files whose writes went to the worker, by their source's file key, and the folders whose
// saves go there. The saving thread's only.
std::map<std::string, std::shared_ptr<TFileWrites>>& FileWrites() {
    static std::map<std::string, std::shared_ptr<TFileWrites>> writes;
    return writes;
}
std::vector<std::filesystem::path>& BackgroundFolders() {
    static std::vector<std::filesystem::path> folders;
    return folders;
}

// A folder as the sources' file keys name it: canonical, without a closing separator.
std::filesystem::path FolderKey(std::filesystem::path folder) {
    if (!folder.has_filename()) folder = folder.parent_path();
    std::error_code ec;
    const std::filesystem::path key = std::filesystem::weakly_canonical(folder, ec);
    return (ec ? folder : key).lexically_normal();
}

bool SavesInBackground(const std::string& fileKey) {
    if (BackgroundFolders().empty() || gSaveWorkerEnded) return false;
    const std::string folder = FolderKey(std::filesystem::path(fileKey).parent_path()).string();
    for (const std::filesystem::path& f : BackgroundFolders())
        if (SameText(f.string(), folder)) return true;
    return false;
}

// The whole file replaced at once: QSaveFile writes a temporary file beside it, syncs it and
// renames it over the file only when complete, so that no reader ever sees half a file.
void WriteWholeFile(const std::string& path, const std::string& bytes) {
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("не удалось создать файл '" + path + "': " + file.errorString().toStdString());
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
        const std::string why = file.errorString().toStdString();
        file.cancelWriting();
        throw std::runtime_error("не удалось записать файл '" + path + "': " + why);
    }
    if (!file.commit())
        throw std::runtime_error("не удалось заменить файл '" + path + "': " + file.errorString().toStdString());
}

// Hands the data packet to the worker; the file's stamp is noted once it has landed.
void PostWrite(const std::string& path, std::string bytes) {
    std::shared_ptr<TFileWrites>& writes = FileWrites()[path];
    if (!writes) writes = std::make_shared<TFileWrites>();
    {
        MutexLock<Mutex> hold(writes->lock);
        ++writes->onTheirWay;
    }
    SaveWorker().Post([path, bytes = std::move(bytes), writes] {
        std::optional<TFileWrites::Landed> landed;
        try {
            WriteWholeFile(path, bytes);
            std::error_code ec;
            const auto time = std::filesystem::last_write_time(path, ec);
            const auto size = ec ? 0 : std::filesystem::file_size(path, ec);
            if (!ec) landed = TFileWrites::Landed{time, size};
        } catch (const std::exception& e) {
            LogFailure("TCDSTableSource.Save " + path, e.what());
        }
        MutexLock<Mutex> hold(writes->lock);
        --writes->onTheirWay;
        if (landed) writes->landed = landed;
    });
}

// Waits until no write of the file is on its way any more: the writes of other files go on.
void WaitForWrites(const std::string& path) {
    const auto it = FileWrites().find(path);
    if (it == FileWrites().end() || gSaveWorkerEnded) return;
    TFileWrites& writes = *it->second;
    SaveWorker().WaitUntil([&writes] {
        MutexLock<Mutex> hold(writes.lock);
        return writes.onTheirWay == 0;
    });
}

// Takes over into stamp the stamp of the file that the last background write of path wrote;
// true while a write of path is still on its way (the file on disk is then older than the rows
// the source holds). A template, so that it reaches the source's own stamp type.
template <class Stamp>
bool TakeLandedStamp(const std::string& path, Stamp& stamp) {
    const auto it = FileWrites().find(path);
    if (it == FileWrites().end()) return false;
    TFileWrites& writes = *it->second;
    MutexLock<Mutex> hold(writes.lock);
    if (writes.onTheirWay > 0) return true;
    if (writes.landed) {
        stamp.time = writes.landed->time;
        stamp.size = writes.landed->size;
        writes.landed.reset();
    }
    return false;
}

}  // namespace

void SetCDSFolderSavesInBackground(const std::string& folder, bool on) {
    const std::filesystem::path key = FolderKey(folder);
    auto& folders = BackgroundFolders();
    folders.erase(std::remove_if(folders.begin(), folders.end(),
                                 [&](const std::filesystem::path& f) { return SameText(f.string(), key.string()); }),
                  folders.end());
    if (on)
        folders.push_back(key);
    else
        FlushCDSTableSaves();
}

void FlushCDSTableSaves() {
    if (gSaveWorkerMade && !gSaveWorkerEnded) SaveWorker().Drain();
}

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
    // A write of the file may still be on its way from a source released before.
    WaitForWrites(FileKey());
    Open();
    NoteFile();
}

void TCDSTableSource::Reload() {
    if (useCount_ > 0)
        throw std::runtime_error("TCDSTableSource.Reload: файл '" + FileKey() + "' открыт таблицами (" +
                                 std::to_string(useCount_) + ")");
    WaitForWrites(FileKey());
    TakeLandedStamp(FileKey(), stamp_);
    LoadFromFile(FileKey());
    NoteFile();
}

bool TCDSTableSource::ReloadIfReplaced() {
    if (ChangeCount() > 0 || TakeLandedStamp(FileKey(), stamp_)) return false;
    const TFileStamp now = StampNow();
    if (now == TFileStamp{} || now == stamp_) return false;
    Reload();
    return true;
}

void TCDSTableSource::Save() {
    if (SavesInBackground(FileKey())) {
        MergeChangeLog();
        std::ostringstream packet;
        TClientDataSet::SaveToStream(packet, format_);
        PostWrite(FileKey(), std::move(packet).str());
        return;
    }
    // A write of the file still on its way would land over this one.
    WaitForWrites(FileKey());
    TakeLandedStamp(FileKey(), stamp_);
    MergeChangeLog();
    SaveToFile(FileKey(), format_);
    NoteFile();
}

bool TCDSTableSource::SaveUnlessReplaced() {
    if (ChangeCount() == 0 && !TakeLandedStamp(FileKey(), stamp_)) {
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
    // A write still on its way would bring the file back.
    FlushCDSTableSaves();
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
    FlushCDSTableSaves();
}
