/*
 * Converts the tables of a folder that match a mask, then copies their files into a time-stamped
 * backup folder and, on request, deletes the copied originals. ConvertDBTablesToCDS drives it: it
 * lists the folder once, passes the matches to ConvertTables, and backs up from that same list.
 * The BDEDB functions here load nothing, so ConvertTables returns 0; the backup and deletion do
 * not depend on that count.
 */
#include "foundation/BDEConvert.h"

#include <QRegularExpression>
#include <QString>

#include <cstdio>
#include <filesystem>
#include <set>
#include <vector>

#include "foundation/mxFiles.h"
#include "foundation/mxStrings.h"
#include "foundation/mxUtils.h"
#include "platform/Clock.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDefaultExt = ".CDS";
constexpr const char* kOldExt = ".DB";

bool SameName(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

// The extension of a file name from its last dot on ("" for none), and the name before it.
std::string ExtensionOf(const std::string& name) {
    // A name such as "orders.2.DB" gives ".DB", and BaseOf then gives "orders.2".
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}
std::string BaseOf(const std::string& name) { return name.substr(0, name.size() - ExtensionOf(name).size()); }

// The names of folder's entries that are not folders (links are taken as they are).
std::vector<std::string> FileNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // An error while listing ends the loop, and the names gathered so far are returned.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (!it->is_directory(kind) || it->is_symlink(kind)) names.push_back(it->path().filename().string());
    }
    return names;
}

// The mask's search pattern; empty when its extension is the new one, which ends the run.
std::string SearchMask(const std::string& mask, const std::string& newExt) {
    // An empty mask becomes "*.DB" and "ord*" becomes "ord*.DB", while a mask with another
    // extension than the new one is used as given.
    if (mask.empty()) return std::string("*") + kOldExt;
    const std::string ext = ExtensionOf(mask);
    if (ext.empty()) return mask + kOldExt;
    return SameName(ext, newExt) ? std::string() : mask;
}

std::string Stamp() {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
    const TDateTime now = ClockDateTime();
    DecodeDate(now, year, month, day);
    DecodeTime(now, hour, minute, second, ms);
    char text[32];
    // The day stands before the month: 5 March 2024, 14:07:09 gives "2024_05_03__14_07_09".
    // Milliseconds are dropped, so two runs within a second get the same stamp.
    std::snprintf(text, sizeof text, "%04d_%02d_%02d__%02d_%02d_%02d", year, day, month, hour, minute, second);
    return text;
}

// The stamp folder below dir + backupName, made with its parents; empty when it cannot be made.
std::string MakeBackupFolder(const std::string& dir, const std::string& backupName) {
    std::string folder = dir + backupName + "/" + Stamp();
    std::error_code ec;
    if (fs::exists(folder, ec)) {
        const std::string base = folder;
        // A taken stamp gets a counter in eight hexadecimal digits, "__00000000" first, so that a
        // run does not mix its files with an earlier backup.
        for (unsigned n = 0;; ++n) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, "__%.8X", n);
            folder = base + suffix;
            if (!fs::exists(folder, ec) || n == 0xFFFFFFFFu) break;
        }
    }
    fs::create_directories(folder, ec);
    // The folder itself is tested, so a failure to create it shows here as an empty result.
    return fs::is_directory(folder, ec) ? folder : std::string();
}

int ConvertTables(const std::string& dir, const std::vector<std::string>& tables, const std::string& newExt,
                  TDataPacketFormat format) {
    if (!LoadBDEDB("BDEDB.DLL")) return 0;
    int converted = 0;
    try {
        BDEDBInit();
        TClientDataSet dataSet;
        for (const std::string& table : tables) {
            const std::string file = dir + table;
            int value1 = 0, value2 = 0;
            if (!BDEDBLoadTable(file, 0, value1, value2, dataSet) && !BDEDBLoadTable(file, 1, value1, value2, dataSet))
                continue;
            // The result is written beside its source, "orders.DB" becoming "orders.CDS" with the
            // default extension.
            dataSet.SaveToFile(dir + BaseOf(table) + newExt, format);
            dataSet.Close();
            ++converted;
        }
    } catch (const std::exception&) {
        // A table the reader hands over but that cannot be written shows only in the count.
    }
    // Placed after the catch so that a reader that was loaded is also closed when a table raises.
    // Such an exception ends the loop: later tables are not tried, and the count keeps the earlier
    // ones.
    BDEDBExit();
    UnloadBDEDB();
    return converted;
}

}  // namespace

bool LoadBDEDB(const std::string&) { return false; }

void UnloadBDEDB() {}

int BDEDBInit() { return -1; }

void BDEDBExit() {}

bool BDEDBLoadTable(const std::string&, int, int&, int&, TClientDataSet&) { return false; }

int ConvertDBTablesToCDS(const std::string& folder, const std::string& backupName, const std::string& mask,
                         const std::string& newExt, bool deleteOld, TDataPacketFormat format) {
    try {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) return 0;
        const std::string dir = DirWithSlash(folder);
        // The extension must come with its dot: it is appended directly to the base name and
        // compared with what ExtensionOf returns, dot included.
        std::string ext = TrimEx(newExt);
        if (ext.empty()) ext = kDefaultExt;
        const std::string search = SearchMask(TrimEx(mask), ext);
        if (search.empty()) return 0;

        // The wildcard pattern is anchored at both ends, so "ord*.DB" does not match "x_ord.DB".
        const QRegularExpression pattern =
            QRegularExpression::fromWildcard(QString::fromStdString(search), Qt::CaseInsensitive);
        // Taken before the conversion, so files it newly creates are not in the list that the
        // backup walks.
        const std::vector<std::string> names = FileNames(dir);
        std::vector<std::string> tables;
        for (const std::string& name : names)
            if (pattern.match(QString::fromStdString(name)).hasMatch()) tables.push_back(name);
        if (tables.empty()) return 0;

        const int converted = ConvertTables(dir, tables, ext, format);

        const std::string backup = MakeBackupFolder(dir, backupName);
        // Without a backup folder nothing is copied, and so nothing is deleted either.
        if (backup.empty()) return converted;
        // Deletion waits until all copying is done, since tables that differ only in extension
        // share a stem and visit the same files again. The set holds such a file once.
        std::set<std::string> copied;
        for (const std::string& table : tables) {
            // The dot keeps other tables out: "orders." takes in orders.DB and orders.MB but not
            // orders2.DB.
            const std::string stem = BaseOf(table) + ".";
            for (const std::string& name : names) {
                if (name.size() <= stem.size() || !SameName(name.substr(0, stem.size()), stem)) continue;
                // Files with the new extension are neither copied nor deleted, so converted tables
                // stay in place.
                if (SameName(ExtensionOf(name), ext)) continue;
                // A file is marked for deletion only after its copy succeeded.
                if (FileCopy(dir + name, backup + "/" + name, false) && deleteOld) copied.insert(dir + name);
            }
        }
        // A file that cannot be removed is passed over and does not alter the result.
        for (const std::string& file : copied) fs::remove(file, ec);
        return converted;
    } catch (const std::exception&) {
        // An exception outside ConvertTables, for instance during the backup, gives 0 whatever was
        // converted before it.
        return 0;
    }
}
