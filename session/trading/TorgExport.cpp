/*
 * Requests a trading system's export through the store, checks the answer, and turns its rows of
 * hexadecimal text into files on disk. GetTorgExportData drives the whole path: it collects the
 * rows as parts, which are sorted so that those of one file lie together, joined, decoded and
 * handed to ReplaceFile. Sorting has to come before grouping, because both grouping and the check
 * for repeated parts look only at neighbours. The current system comes from one shared lookup,
 * which must be installed before a request can succeed. A file that fails a check is logged and
 * passed over, and the remaining ones go on.
 */
#include "session/trading/TorgExport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "foundation/ConfigPaths.h"
#include "foundation/DebugLog.h"
#include "foundation/mxDates.h"
#include "foundation/mxWordProcs.h"
#include "platform/TextCodec.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/store/d_server.h"

namespace {

namespace fs = std::filesystem;

constexpr char kProcedure[] = "sys_sp_get_torg_export";
constexpr std::size_t kMaxNameBytes = 255;

// Returned by reference, so that set_torg_export_system_lookup replaces the same object that
// CurrentSystem reads.
TTorgExportSystemLookup& SystemLookup() {
    static TTorgExportSystemLookup lookup;  // user-interface thread only
    return lookup;
}

// An uninstalled lookup counts as having no system; calling an empty std::function would throw.
std::optional<TTorgExportSystem> CurrentSystem() {
    const TTorgExportSystemLookup& lookup = SystemLookup();
    return lookup ? lookup() : std::nullopt;
}

void Error(const std::string& text) { WriteLog(1, 1, "GetTorgExportData: " + text, "error"); }

// Control characters of a name as \xHH, so that a log line stays one line.
std::string Escaped(std::string_view name) {
    std::string out;
    for (const char c : name) {
        // Where char is signed, the bytes of a Cyrillic letter are negative and would pass for
        // control characters without this cast. With it they go out as they are, and a line feed
        // becomes \x0A.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Has to treat names as equal exactly where Sort does. If the two differed, the parts of one file
// could be split into several groups, each replacing the file written before it.
bool SameFile(const TTorgExportItem& a, const TTorgExportItem& b) {
    return AnsiCompareText(a.etype, b.etype) == 0 && a.fdate == b.fdate && AnsiCompareText(a.fname, b.fname) == 0;
}

// An apostrophe is doubled so that it does not end the quoted text: O'K becomes 'O''K'.
std::string Quoted(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

std::string SystemReason(int code) { return std::error_code(code, std::generic_category()).message(); }

// Writes bytes to a fresh file of the folder, made only by this call, and renames it over path;
// false with the reason when any step fails (the old file then stays, the fresh one goes).
bool ReplaceFile(const std::string& folder, const std::string& path, std::string_view bytes, std::string& reason) {
    // The temporary file lies in the target folder itself, because rename replaces a file
    // atomically only within one file system. The folder must end with a separator, as the name is
    // appended directly.
    std::string temp = folder + ".torg_export.XXXXXX";
    // mkostemp writes the name it chose into temp, which the rename and the unlink below then use.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        reason = SystemReason(errno);
        return false;
    }
    // mkostemp creates the file readable by its owner alone; this lets other users read the
    // finished export.
    bool ok = ::fchmod(fd, 0644) == 0;
    // One write may take only some of the bytes, so the loop goes on from done. A call interrupted
    // by a signal is repeated, and any other failure ends the loop.
    for (std::size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    // The contents are flushed before the rename, so that a crash cannot leave the final name on a
    // file whose data never reached the disk.
    ok = ok && ::fsync(fd) == 0;
    // Saved now, because the close below may overwrite errno. The descriptor is closed on every
    // path, but a close error counts only when nothing failed earlier.
    int code = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        code = errno;
    }
    if (!ok) {
        reason = SystemReason(code);
        ::unlink(temp.c_str());
    }
    return ok;
}

// Checks and writes the file of the parts; true when it was written.
bool SaveFile(const std::vector<const TTorgExportItem*>& parts, const std::string& folder) {
    // parts must not be empty and must be in sorted order. Names that differ only in letter case
    // form one file, which takes the spelling of its lowest-numbered part.
    const TTorgExportItem& head = *parts.front();
    for (const std::string* name : {&head.etype, &head.fname}) {
        if (!torg_export_name_allowed(*name)) {
            Error("недопустимое имя файла: " + Escaped(*name));
            return false;
        }
    }
    const std::string fileName = head.etype + "_" + DateToISO(head.fdate) + "_" + head.fname;
    // Two names that each pass the limit can exceed it once joined with the date and the
    // underscores.
    if (fileName.size() > kMaxNameBytes) {
        Error("недопустимое имя файла: " + Escaped(fileName));
        return false;
    }
    std::string hex;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Sorting put equal part numbers side by side, so comparing with the previous part finds
        // every repetition.
        if (i > 0 && parts[i]->fpart == parts[i - 1]->fpart) {
            Error("повторная часть " + std::to_string(parts[i]->fpart) + " файла: " + Escaped(fileName));
            return false;
        }
        // The digits are joined before decoding, so a byte may be split between parts: "4" ending
        // one and "1" starting the next give 0x41.
        hex += parts[i]->fdata;
    }
    if (hex.size() % 2 != 0) {
        Error("Некорректный размер данных: " + std::to_string(hex.size()));
        return false;
    }
    // Each byte takes two digits: "4F" gives 4 × 16 + 15 = 79. Decoding finishes in memory before
    // the disk is touched, so a bad digit leaves an existing file as it was. Parts without any
    // digits give an empty file.
    std::string bytes(hex.size() / 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int hi = HexValue(hex[2 * i]);
        const int lo = HexValue(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            Error("Некорректные данные: " + Escaped(fileName));
            return false;
        }
        bytes[i] = static_cast<char>(hi * 16 + lo);
    }
    // The name was checked part by part; the whole must still lie directly in the folder.
    const fs::path dir = (fs::path(folder) / "").lexically_normal();
    const fs::path path = dir / fileName;
    // dir ends with a separator, so its parent_path is the folder itself: /a/b/ and /a/b/f both
    // give /a/b.
    if (path.lexically_normal() != path || path.parent_path() != dir.parent_path() || path.filename() != fileName) {
        Error("недопустимое имя файла: " + Escaped(fileName));
        return false;
    }
    std::string grouped;
    IntToGroupedText(grouped, static_cast<std::int64_t>(bytes.size()));
    WriteLog(1, 1, "Получено " + grouped + " байт", "torgI");
    WriteLog(1, 1, "Сохраняем данные в " + path.string(), "torgI");
    std::string reason;
    if (!ReplaceFile(dir.string(), path.string(), bytes, reason)) {
        Error("файл не записан: " + path.string() + ": " + reason);
        return false;
    }
    return true;
}

// The folder name under the program's folder, created when missing; the program's folder when it
// cannot be had.
std::string TargetFolder(std::string name) {
    // A separator is added first, so front() below always has a character to read. "\export\day"
    // becomes "export/day/", and an empty name becomes empty again, which means the program's
    // folder.
    if (name.empty() || (name.back() != '\\' && name.back() != '/')) name += '\\';
    if (name.front() == '\\' || name.front() == '/') name.erase(0, 1);
    for (char& c : name)
        if (c == '\\') c = '/';
    const std::string folder = ProgramDir() + name;
    std::error_code ec;
    fs::create_directories(folder, ec);
    // create_directories also answers false for a folder that already exists, so its result says
    // little; what is on disk decides.
    return fs::is_directory(folder, ec) ? folder : ProgramDir();
}

// For kind '0' the list has four values, the third being the date's sign as 1, 0 or -1 and the
// last the extra text. Any other kind sends three values ending in 0, and extra is ignored.
std::string ParamText(char kind, const std::string& extra, TDateTime date) {
    const std::string head = Quoted(std::string(1, kind)) + ", " + Quoted(DateTimeToISO(date)) + ", ";
    if (kind != '0') return head + "0";
    const int sign = date > 0 ? 1 : (date < 0 ? -1 : 0);
    return head + std::to_string(sign) + ", " + Quoted(extra);
}

}  // namespace

// The pointer stays good through later Add calls and Sort, since only the owning pointers move
// inside the vector. Clear ends it.
TTorgExportItem* TTorgExportItems::Add(std::string etype, TDateTime fdate, std::string fname, std::int32_t fpart,
                                       std::string fdata) {
    auto item = std::make_unique<TTorgExportItem>();
    item->etype = std::move(etype);
    item->fdate = fdate;
    item->fname = std::move(fname);
    item->fpart = fpart;
    item->fdata = std::move(fdata);
    items_.push_back(std::move(item));
    return items_.back().get();
}

// torg_export_save_files relies on the null for the index just past the end.
TTorgExportItem* TTorgExportItems::Item(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return items_[static_cast<std::size_t>(index)].get();
}

// Part numbers compare as integers, so part 10 follows part 9. Parts equal in all four keys keep
// the order in which they were added.
void TTorgExportItems::Sort() {
    std::stable_sort(items_.begin(), items_.end(), [](const auto& a, const auto& b) {
        if (const int c = AnsiCompareText(a->etype, b->etype); c != 0) return c < 0;
        if (a->fdate != b->fdate) return a->fdate < b->fdate;
        if (const int c = AnsiCompareText(a->fname, b->fname); c != 0) return c < 0;
        return a->fpart < b->fpart;
    });
}

void set_torg_export_system_lookup(TTorgExportSystemLookup lookup) { SystemLookup() = std::move(lookup); }

bool torg_export_type_allowed(char kind) {
    const std::optional<TTorgExportSystem> system = CurrentSystem();
    return system && system->exportKinds.find(kind) != std::string::npos;
}

// Bytes from 0x80 up pass, so Cyrillic names are accepted. The limit counts bytes, not letters.
bool torg_export_name_allowed(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.size() > kMaxNameBytes) return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return c == '/' || c == '\\' || u < 0x20 || u == 0x7F;
    });
}

int torg_export_save_files(TTorgExportItems& items, const std::string& folder) {
    items.Sort();
    int written = 0;
    std::vector<const TTorgExportItem*> file;
    // The loop runs one index past the end, where Item gives null and so closes the last group.
    // With parts A1, A2, B1, file A is saved at i = 2 and file B at i = 3. An empty list saves
    // nothing.
    for (int i = 0; i <= items.Count(); ++i) {
        const TTorgExportItem* item = items.Item(i);
        if (!file.empty() && (!item || !SameFile(*file.front(), *item))) {
            written += SaveFile(file, folder) ? 1 : 0;
            file.clear();
        }
        if (item) file.push_back(item);
    }
    return written;
}

int GetTorgExportData(char kind, const std::string& extra, const std::string& folder, TDateTime date) {
    Ttuz_database_xran* store = tuz_database_xran();
    if (!store) return 0;
    // The folder is made before the system is looked up, so it may exist even when the request
    // then fails.
    const std::string target = TargetFolder(folder);
    const std::optional<TTorgExportSystem> system = CurrentSystem();
    const std::string service = system ? system->service : "?";
    // Without a system the store is not asked at all; the "?" serves only the log line below.
    const std::shared_ptr<Td_table_description> procedure = system ? store->find_table(kProcedure, service) : nullptr;
    if (!procedure) {
        Error("Не найдена таблица " + service + "." + kProcedure);
        return 0;
    }
    std::unique_ptr<TClientDataSet> answer;
    const std::int32_t code = d_server_zapros_get(0, procedure, ParamText(kind, extra, date), answer);
    if (code != kZaprosDone) {
        Error("d_server_zapros_get()=" + std::to_string(code));
        return 0;
    }
    if (!answer) {
        Error("[DS=nil]");
        return 0;
    }
    // The status columns are read from the first row. Each is optional, and they are tested in
    // order: an error text, then refused access, then a "files" column, whose mere presence ends
    // the call with its text logged and nothing saved.
    answer->First();
    if (TField* error = answer->FindField("error"); error && !error->AsString().empty()) {
        Error(error->AsString());
        return 0;
    }
    if (TField* dostup = answer->FindField("dostup"); dostup && dostup->AsString() == "0") {
        Error("доступ запрещён");
        return 0;
    }
    if (TField* files = answer->FindField("files")) {
        WriteLog(1, 1, "GetTorgExportData: " + files->AsString());
        return 0;
    }
    // Checked once here, so that the FieldByName calls in the loop below find every column they
    // ask for.
    for (const char* name : {"etype", "fdate", "fname", "fpart", "fdata"}) {
        if (!answer->FindField(name)) {
            Error("Отсутствуют необходимые поля");
            return 0;
        }
    }
    TTorgExportItems items;
    for (answer->First(); !answer->Eof(); answer->Next())
        items.Add(answer->FieldByName("etype").AsString(), answer->FieldByName("fdate").AsDateTime(),
                  answer->FieldByName("fname").AsString(), answer->FieldByName("fpart").AsInteger(),
                  answer->FieldByName("fdata").AsString());
    if (items.Count() == 0) {
        Error("Нет данных");
        return 0;
    }
    // The count of written files is dropped, as SaveFile has already logged each refusal.
    torg_export_save_files(items, target);
    return 0;
}
