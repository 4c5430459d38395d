#pragma once
// Client datasets kept in files of their own (".CDS", the engine's binary form), shared by
// every open table of one file: a TCDSTableSource holds the file's rows once and every
// TCDSTable on that file is a clone cursor of it. Changes posted through a table are
// counted and written back when that table closes, when the source is released, and at
// program end.
//
// Sources are registered under the canonical path of their file, compared without regard
// to case; file names are matched to the files on disk without regard to case, as the
// program's settings name them.
//
// User-interface thread only: the registry takes no lock.

#include "foundation/mxTypes.h"
#include "platform/dataset/ClientDataSet.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

// The rows of one file, shared by every table open on it. Created by the registry.
class TCDSTableSource : public TClientDataSet {
public:
    // fileKey: the canonical path of the file, also the dataset's FileName. The file is
    // loaded by Open (the dataset's own).
    TCDSTableSource(std::string fileKey, TDataPacketFormat format);

    const std::string& FileKey() const { return FileName(); }
    TDataPacketFormat SaveFormat() const { return format_; }
    // Tables currently open on the source, and the most there have been at once.
    int UseCount() const { return useCount_; }
    int PeakUseCount() const { return peakUseCount_; }

    // Reads the file (the dataset's Open) and remembers it as the one the source holds.
    void OpenFile();
    // Loads the file again. Refused while tables are open on the source: they would stay
    // on the rows loaded before, and their changes would no longer reach the file.
    void Reload();
    // Loads the file again when another writer has replaced it since the source read or wrote
    // it (its write time or size differ) and the source holds no change of its own; answers
    // whether it did. Refused, as Reload, while tables are open on it.
    bool ReloadIfReplaced();
    // Merges the change log and writes the file in the source's format.
    void Save();
    // Save, unless another writer has replaced the file since the source read or wrote it and
    // the source holds no change of its own: its rows are then an older copy of that file,
    // and writing them would undo the other writer's save. Answers whether it wrote.
    bool SaveUnlessReplaced();
    // Merges the change log and writes the data packet in the source's format.
    void SaveToStream(std::ostream& out);

private:
    friend class TCDSTable;
    void AddUse();
    void DropUse();
    // Remembers the file as it is now: the one the source holds.
    void NoteFile();

    // The file's write time and size when the source last read or wrote it.
    struct TFileStamp {
        std::filesystem::file_time_type time{};
        std::uintmax_t size = 0;
        bool operator==(const TFileStamp&) const = default;
    };
    TFileStamp StampNow() const;

    TDataPacketFormat format_;
    TFileStamp stamp_;
    int useCount_ = 0;
    int peakUseCount_ = 0;
};

// The settings of a table that opening it as a clone would otherwise reset.
struct TCDSTableProps {
    bool readOnly = false;
    std::string indexName;
    std::string filter;
    TFilterOptions filterOptions = 0;
    TClientDataSet::FilterCallback onFilterRecord;
    bool filtered = false;
};

class TCDSTable : public TClientDataSet {
public:
    TCDSTable() = default;
    // A table freed while open gives its use of the source back (nothing is saved).
    ~TCDSTable() override;

    // Set before opening. The directory gets a trailing '/' and the name the table's
    // extension when the full file name is built.
    const std::string& Directory() const { return directory_; }
    void SetDirectory(std::string directory) { directory_ = std::move(directory); }
    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    const std::string& Extension() const { return extension_; }
    void SetExtension(std::string extension) { extension_ = std::move(extension); }
    // Empty until built.
    const std::string& FullFileName() const { return fullFileName_; }
    // The shared source; none when the file does not exist (or the source was released).
    TCDSTableSource* Source() const { return source_.lock().get(); }
    // Changes posted with PostChange and not yet written.
    int PostedChanges() const { return changes_; }

    // Builds the file name and opens the table as a clone of its source, keeping its own
    // index, filter and read-only settings; without a source it opens as a plain dataset
    // (which needs data of its own). Every failure is logged and answered with false.
    bool Open();
    // Closes. When the table has counted changes, the source's data packet is first
    // written to copyFileName when one is given (a failure there is ignored), then the
    // source saves its file (a failure there raises). The table's use of the source ends
    // and its change count becomes 0.
    void CloseSave(const std::string& copyFileName = {});
    // Posts and counts the change.
    void PostChange();
    // Deletes the current record and counts it as a change, so that the deletion reaches the
    // file when the table closes even when nothing else was posted.
    void DeleteChange();
    // Reverts the current record's changes and counts one change less.
    void UndoChange();
    // Builds the full file name when it is empty, then attaches the registry's source for
    // it (none when the file is missing).
    void BuildFileName();
    // BuildFileName, then whether the file exists.
    bool FileExists();
    // The next open builds the file name again (and looks its source up again).
    void ClearFileName();
    // CloseSave, then the file is deleted. The source goes as well unless another table
    // still uses it, so that no saved rows bring the file back.
    void DeleteFile();
    // Creates the dataset empty from its definitions, without a change log.
    void CreateEmpty();

private:
    TCDSTableProps SaveProps() const;
    void RestoreProps(const TCDSTableProps& props);
    void DropUse();

    std::string directory_;
    std::string name_;
    std::string extension_ = ".CDS";
    std::string fullFileName_;
    std::weak_ptr<TCDSTableSource> source_;      // the registry owns the sources
    std::weak_ptr<TCDSTableSource> usedSource_;  // the source this open table counts a use of
    int changes_ = 0;
};

// ClearClientDataSet of the dataset helpers.
bool ClearClientDataSet2(TClientDataSet* dataSet);
// A TCDSTable closes with CloseSave(copyFileName); any other dataset closes. With release,
// a table then releases its source (when no other table uses it).
void CloseDataSetEx(TClientDataSet* dataSet, const std::string& copyFileName);
void CloseDataSetEx(TClientDataSet* dataSet, const std::string& copyFileName, bool release);
// The distinct whole days of a date-time field over the table's file (negative values
// and nulls as day 0): 0 first, then the others from the newest. Nothing without a list.
void CollectTableDates(const std::string& directory, const std::string& name, const std::string& fieldName,
                       TIntArray* list);

// ---- the registry of sources ----

// None when the file does not exist; otherwise the registered source of the file, or a new
// one loaded from it and registered. A file that cannot be loaded raises.
TCDSTableSource* GetCDSTableSource(const std::string& fileName, TDataPacketFormat format = TDataPacketFormat::dfBinary);
// When no table uses the source (or force is set) and it is registered: saves it, frees it,
// clears the variable and removes the registration. A failure to save raises and keeps it.
void ReleaseCDSTableSource(TCDSTableSource*& source, bool force);
// Saves and frees every source and empties the registry (at program end). A source that
// cannot be saved is logged and freed all the same.
void ReleaseAllCDSTableSources();
