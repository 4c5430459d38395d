/*
 * Keeps signing keys as records of a client dataset supplied by the caller, and writes the dataset
 * to its file after each change when it has a file name. OpenStore attaches the dataset and
 * CloseStore detaches it; adding, changing, removing and reading keys all go through KeyOperation,
 * which finds the record by its four identifier columns. EnumKeys walks matching records on a
 * separate cursor and passes them to the callback. lock_ guards the attached dataset and the
 * callback. Exceptions raised while working on the dataset are logged and answered as codes.
 */
#include "crypto/BSecureKeyStore.h"

#include "foundation/DebugLog.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/FieldTable.h"

#include <stdexcept>
#include <vector>

namespace {

// LocateKey passes its values in this same order; change both together.
constexpr char kKeyFields[] = "Kind;KType;Group;Nid";
// OpenStore refuses a dataset that lacks one of these. A column that ReadRecord or WriteRecord
// comes to use belongs here and in CreateKeyStoreDataSet as well.
constexpr const char* kColumns[] = {"Kind",         "KType",   "Group", "Nid",  "PrivKeyPsw",
                                    "GServiceList", "Purpose", "Notes", "Date", "KeyData"};

// Messages of the store's own refusals carry no place: the log line gives it.
void LogFailure(const char* place, const std::exception& e) {
    WriteLog(1, 1, std::string("TSecurityKeyStore.") + place + " = " + e.what(), "error");
}

// A zero letter becomes an empty string, not a string holding a zero character, and FirstChar
// turns an empty column back into zero, so an unset part survives the round trip.
std::string Letter(char c) { return c ? std::string(1, c) : std::string(); }

char FirstChar(const std::string& s) { return s.empty() ? 0 : s[0]; }

// The date column may be a float column or a date-time column; both hold the date-time.
TDateTime ReadDate(TField& f) { return f.DataType() == ftFloat ? f.AsFloat() : f.AsDateTime(); }

void WriteDate(TField& f, TDateTime value) {
    if (f.DataType() == ftFloat)
        f.SetAsFloat(value);
    else
        f.SetAsDateTime(value);
}

// The stored key of the dataset's current record.
BSecurityKeyId ReadId(TClientDataSet& ds) {
    BSecurityKeyId id;
    id.kind = FirstChar(ds.FieldByName("Kind").AsString());
    id.type = FirstChar(ds.FieldByName("KType").AsString());
    id.name = ds.FieldByName("Group").AsString();
    id.number = ds.FieldByName("Nid").AsInteger();
    return id;
}

TSecurityKeyRecord ReadRecord(TClientDataSet& ds) {
    TSecurityKeyRecord key;
    key.passphrase = ds.FieldByName("PrivKeyPsw").AsString();
    key.keyData = ds.FieldByName("KeyData").AsString();
    key.serviceList = ds.FieldByName("GServiceList").AsString();
    key.purpose = ds.FieldByName("Purpose").AsString();
    key.notes = ds.FieldByName("Notes").AsString();
    key.date = ReadDate(ds.FieldByName("Date"));
    return key;
}

// The pattern's set parts against the record's column values as stored.
bool MatchesPattern(TClientDataSet& ds, const BSecurityKeyId& pattern) {
    // A zero letter, an empty name or number 0 matches anything: a pattern with only kind 'P' set
    // selects every record of that kind, and one with nothing set selects all. Number 0 therefore
    // cannot be asked for by itself.
    return (!pattern.kind || ds.FieldByName("Kind").AsString() == Letter(pattern.kind)) &&
           (!pattern.type || ds.FieldByName("KType").AsString() == Letter(pattern.type)) &&
           (pattern.name.empty() || ds.FieldByName("Group").AsString() == pattern.name) &&
           (pattern.number == 0 || ds.FieldByName("Nid").AsInteger() == pattern.number);
}

void CancelPending(TClientDataSet& ds) {
    // Drops a half-written record after a failure, so that the next operation does not start with
    // it still pending. Outside editing there is nothing to cancel.
    if (ds.State() == dsEdit || ds.State() == dsInsert) ds.Cancel();
}

}  // namespace

void CreateKeyStoreDataSet(TClientDataSet& dataSet) {
    static constexpr TFieldRow kFields[] = {
        {"Kind", ftString, 1},
        {"KType", ftString, 1},
        // The key name is at most 6 characters (BSecurityKeyId.h); the column leaves room.
        {"Group", ftString, 10},
        {"Nid", ftInteger},
        {"PrivKeyPsw", ftMemo},
        {"GServiceList", ftString, 255},
        {"Purpose", ftString, 255},
        {"Notes", ftString, 255},
        {"Date", ftDateTime},
        {"KeyData", ftBlob},
    };
    AddFields(dataSet.FieldDefs(), kFields);
    dataSet.CreateDataSet();
}

// Only lets go of the dataset, which belongs to the caller and is neither closed nor freed here.
TSecurityKeyStore::~TSecurityKeyStore() {
    std::lock_guard guard(lock_);
    dataSet_ = nullptr;
}

int TSecurityKeyStore::OpenStore(TClientDataSet* dataSet) {
    std::lock_guard guard(lock_);
    // The same code answers a null argument and a store that is already open; CloseStore must come
    // before another dataset is attached.
    if (dataSet_ || !dataSet) return kKeyStoreNoDataSet;
    const bool wasActive = dataSet->Active();
    try {
        if (!wasActive) dataSet->Open();
        for (const char* column : kColumns)
            if (!dataSet->FindField(column)) throw std::runtime_error(std::string("в хранилище нет поля ") + column);
    } catch (const std::exception& e) {
        LogFailure("OpenStore", e);
        // Closed again only if it was opened here, so a refused dataset returns to the caller as
        // it came.
        if (!wasActive) dataSet->Close();
        return kKeyStoreOpenFailed;
    }
    // Set last, so that a dataset that fails the column check is never attached.
    dataSet_ = dataSet;
    return kKeyStoreOk;
}

int TSecurityKeyStore::CloseStore() {
    std::lock_guard guard(lock_);
    if (!dataSet_) return kKeyStoreNoDataSet;
    TClientDataSet* ds = dataSet_;
    // Detached before Close, so the store is free for a new OpenStore even when closing raises.
    // The dataset is closed even if it was already active when it was attached.
    dataSet_ = nullptr;
    try {
        ds->Close();
    } catch (const std::exception& e) {
        LogFailure("CloseStore", e);
        return kKeyStoreOpenFailed;
    }
    return kKeyStoreOk;
}

int TSecurityKeyStore::AddKey(const BSecurityKeyId& id, const TSecurityKeyRecord& key) {
    // KeyOperation takes a record it may alter, for instance by emptying a public key's
    // passphrase; the copy keeps the caller's record as it was.
    TSecurityKeyRecord copy = key;
    return KeyOperation('A', id, copy);
}

int TSecurityKeyStore::ModifyKey(const BSecurityKeyId& id, const TSecurityKeyRecord& key) {
    TSecurityKeyRecord copy = key;
    return KeyOperation('M', id, copy);
}

int TSecurityKeyStore::RemoveKey(const BSecurityKeyId& id) {
    TSecurityKeyRecord none;
    return KeyOperation('D', id, none);
}

int TSecurityKeyStore::GetKey(const BSecurityKeyId& id, TSecurityKeyRecord& key) { return KeyOperation('G', id, key); }

int TSecurityKeyStore::GetKey(const BSecurityKeyId& id, std::string& passphrase, std::string& keyData) {
    TSecurityKeyRecord key;
    const int code = GetKey(id, key);
    // Both outputs are overwritten whatever the code: when the key cannot be read they come back
    // empty.
    passphrase = std::move(key.passphrase);
    keyData = std::move(key.keyData);
    return code;
}

void TSecurityKeyStore::SetEnumCallback(TSecurityKeyEnumCallback callback) {
    std::lock_guard guard(lock_);
    enumCallback_ = std::move(callback);
}

int TSecurityKeyStore::EnumKeys(const BSecurityKeyId& pattern) {
    std::lock_guard guard(lock_);
    if (!dataSet_) return kKeyStoreNoDataSet;
    // No callback is not an error: the walk is simply skipped.
    if (!enumCallback_) return kKeyStoreOk;
    // Kept as local copies because the callback may close the store or set another callback while
    // it runs. It runs with lock_ held, so its own calls into the store need a lock that the same
    // thread may take again.
    TClientDataSet* const attached = dataSet_;
    const TSecurityKeyEnumCallback callback = enumCallback_;
    try {
        // A cursor of its own, so that the callback may look keys up (which moves the
        // attached cursor) and the caller's position and filter stay as they were. The
        // pattern is compared in code: a filter text made from it could be widened by a
        // quote or a trailing '*' in a name.
        TClientDataSet walk;
        walk.CloneCursor(*attached, true);
        // Gives the clone the order of the attached cursor, by index name if there is one, else by
        // its field list, so keys are reported in the caller's order.
        if (!attached->IndexName().empty())
            walk.SetIndexName(attached->IndexName());
        else if (!attached->IndexFieldNames().empty())
            walk.SetIndexFieldNames(attached->IndexFieldNames());
        // Bookmarks first: the callback may change or remove records while we go.
        std::vector<TBookmark> matches;
        for (walk.First(); !walk.Eof(); walk.Next())
            if (MatchesPattern(walk, pattern)) matches.push_back(walk.GetBookmark());
        for (const TBookmark& bm : matches) {
            // Skips records removed since they were collected. The pattern is not tested again, so
            // a record changed meanwhile is still reported, with its present values.
            if (!walk.BookmarkValid(bm)) continue;
            walk.GotoBookmark(bm);
            // Also ends when the callback has closed the store or attached another dataset.
            // Stopping early still answers kKeyStoreOk.
            if (callback(ReadId(walk), ReadRecord(walk)) == kKeyStoreEnumStop || dataSet_ != attached) break;
        }
    } catch (const std::exception& e) {
        LogFailure("EnumKeys", e);
        return kKeyStoreEnumFailed;
    }
    return kKeyStoreOk;
}

int TSecurityKeyStore::KeyOperation(char op, const BSecurityKeyId& id, TSecurityKeyRecord& key) {
    if (!IsValidSecurityKeyId(id)) return kKeyStoreBadKeyId;
    // A public key has no passphrase, so one given by mistake is not stored.
    if (id.type == 'U') key.passphrase.clear();
    std::lock_guard guard(lock_);
    if (!dataSet_) return kKeyStoreNoDataSet;
    TClientDataSet& ds = *dataSet_;
    try {
        switch (op) {
            case 'A':
                // A key without data, or a private key without its passphrase, is refused before
                // the dataset is touched.
                if (key.keyData.empty() || (id.type == 'R' && key.passphrase.empty())) return kKeyStoreNoData;
                // A second record under the same identifier could never be read back: every
                // look-up finds the first one.
                if (LocateKey(id))
                    throw std::runtime_error("ключ " + FormatSecurityKeyId(id) + " уже есть в хранилище");
                ds.Append();
                return PostRecord(id, key, true);
            case 'M':
                if (!LocateKey(id)) return kKeyStoreNoData;
                ds.Edit();
                // Empty key data on a change means keep the stored key. The other columns are
                // overwritten even with empty values, so a caller changing only the notes must
                // pass the old passphrase, services and purpose too.
                return PostRecord(id, key, !key.keyData.empty());
            case 'D':
                if (!LocateKey(id)) return kKeyStoreNoData;
                ds.Delete();
                SaveToItsFile();
                return kKeyStoreOk;
            case 'G':
                // Emptied before the look-up, so a key that is not found does not leave the caller
                // with old contents.
                key = {};
                if (!LocateKey(id)) return kKeyStoreNoData;
                key = ReadRecord(ds);
                return kKeyStoreOk;
            default: return kKeyStoreBadOperation;
        }
    } catch (const std::exception& e) {
        CancelPending(ds);
        LogFailure("KeyOperation", e);
        return kKeyStoreFailed;
    }
}

// The dataset must already be in Append or Edit. WriteRecord raises when a value does not fit, and
// Post is then not reached; KeyOperation cancels the pending record.
int TSecurityKeyStore::PostRecord(const BSecurityKeyId& id, const TSecurityKeyRecord& key, bool withKeyData) {
    WriteRecord(id, key, withKeyData);
    dataSet_->Post();
    SaveToItsFile();
    return kKeyStoreOk;
}

bool TSecurityKeyStore::LocateKey(const BSecurityKeyId& id) {
    // Moves the cursor to the record it finds. Edit, Delete and ReadRecord then act on that
    // current record, so nothing may move the cursor in between.
    return dataSet_->Locate(kKeyFields, {Variant(Letter(id.kind)), Variant(Letter(id.type)), Variant(id.name),
                                         Variant(static_cast<int>(id.number))});
}

void TSecurityKeyStore::WriteRecord(const BSecurityKeyId& id, const TSecurityKeyRecord& key, bool withKeyData) {
    TClientDataSet& ds = *dataSet_;
    ds.FieldByName("Kind").SetAsString(Letter(id.kind));
    ds.FieldByName("KType").SetAsString(Letter(id.type));
    ds.FieldByName("Group").SetAsString(id.name);
    ds.FieldByName("Nid").SetAsInteger(id.number);
    ds.FieldByName("PrivKeyPsw").SetAsString(key.passphrase);
    ds.FieldByName("GServiceList").SetAsString(key.serviceList);
    ds.FieldByName("Purpose").SetAsString(key.purpose);
    ds.FieldByName("Notes").SetAsString(key.notes);
    // The date is the moment of writing; the one in the caller's record is not used.
    WriteDate(ds.FieldByName("Date"), Now());
    if (withKeyData) {
        TField& data = ds.FieldByName("KeyData");
        data.SetAsString(key.keyData);
        // A text column cuts what does not fit, and a cut key is worthless.
        if (data.AsString() != key.keyData) throw std::runtime_error("ключ не помещается в поле KeyData");
    }
    // The same holds for the identifier and the passphrase.
    if (ReadId(ds) != id || ds.FieldByName("PrivKeyPsw").AsString() != key.passphrase)
        throw std::runtime_error("ключ " + FormatSecurityKeyId(id) + " не помещается в поля хранилища");
}

// Keys are secrets: a new store file is readable by its owner only.
void TSecurityKeyStore::SaveToItsFile() {
    // A dataset without a file name keeps its changes in memory only.
    if (!dataSet_->FileName().empty()) dataSet_->SaveToFile(dataSet_->FileName(), TDataPacketFormat::dfBinary, true);
}
