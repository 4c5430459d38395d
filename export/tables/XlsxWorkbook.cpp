/*
 * Reads xlsx workbooks from zip archives into sheets of cells and writes them back, copying
 * deflated parts that did not change without compressing them again. A load fills order_ with the
 * part names and parts_ with texts, or packed_ with compressed parts, whose text in parts_ is then
 * empty. Lists, shared strings and styles are read at load, a sheet's rows when Sheet or
 * AppendSheet first asks; CellOf needs the strings and styles by then. SaveToFile rebuilds the
 * changed sheets, writes a temporary file, renames it over the target and keeps the written pieces
 * in packed_ for the next append.
 */
#include "export/tables/XlsxWorkbook.h"

#include <zip.h>
#include <zlib.h>

#include <QIODevice>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

constexpr const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// The namespace of the id attribute by which a sheet element names its relation. The load asks for
// the attribute by this namespace, not by the prefix "r", which a workbook is free to name
// otherwise.
constexpr const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kWorksheetType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
constexpr const char* kWorksheetContent = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
// The built-in number format "m/d/yy h:mm".
constexpr int kDateTimeFormat = 22;

// TXlsxSheet::Cell returns a reference, so an absent cell needs an object that outlives the call.
// A caller cannot tell an absent cell from one that was set to empty.
const TXlsxCell kEmptyCell{};

// Copies by length, so the XML readers built on the result own their bytes and do not depend on
// the string passed in.
QByteArray Bytes(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }
std::string Std(const QStringView s) { return s.toString().toStdString(); }

// A part name from a relation's target, relative to the folder of the part that names it.
std::string ResolveTarget(const std::string& baseFolder, const std::string& target) {
    // A target with a leading slash counts from the archive's root, and entry names carry no
    // leading slash, so cutting it gives the name as parts_ holds it.
    if (!target.empty() && target[0] == '/') return target.substr(1);
    // From folder "xl" the target "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml", and
    // "../docs/a.xml" gives "docs/a.xml". The result must match an entry name letter for letter,
    // hence the normal form with forward slashes.
    std::filesystem::path p = std::filesystem::path(baseFolder) / target;
    return p.lexically_normal().generic_string();
}

// One line of a relations part. The id is what other parts refer to, the type is matched by its
// ending, and the target is as written, to be passed through ResolveTarget before it is looked up.
struct Relation {
    std::string id, type, target;
};

std::vector<Relation> ReadRelations(const std::string& xml) {
    std::vector<Relation> out;
    QXmlStreamReader r(Bytes(xml));
    while (!r.atEnd()) {
        // The element's local name is compared, so a list that binds its namespace to a prefix is
        // read the same way.
        if (r.readNext() == QXmlStreamReader::StartElement && r.name() == u"Relationship") {
            const QXmlStreamAttributes a = r.attributes();
            out.push_back({Std(a.value("Id")), Std(a.value("Type")), Std(a.value("Target"))});
        }
    }
    // The reader also reports its end after an error, so without this test a list cut off in the
    // middle would pass for a shorter one.
    if (r.hasError())
        throw std::runtime_error("TXlsxWorkbook: повреждён список связей: " + r.errorString().toStdString());
    return out;
}

bool EndsWith(std::string_view s, std::string_view tail) {
    // The size is tested first because the subtraction is unsigned and would wrap for a tail
    // longer than the text.
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The quotation mark is escaped too because the results are placed inside attributes in double
// quotes. Bytes outside the four cases pass unchanged, UTF-8 sequences among them.
std::string XmlEscape(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Inserts text before the closing tag whose local name is name (with whatever prefix the part
// uses); raises when the part has none.
void InsertBeforeClose(std::string& xml, const std::string& name, const std::string& text, const char* place) {
    std::size_t at = std::string::npos;
    // The search runs from the end, so the last closing tag of that name is taken. At position 0
    // it has to stop by itself: pos - 1 would wrap to the largest value and start again from the
    // end.
    for (std::size_t pos = xml.rfind("</"); pos != std::string::npos;
         pos = pos == 0 ? std::string::npos : xml.rfind("</", pos - 1)) {
        const std::size_t end = xml.find('>', pos);
        if (end == std::string::npos) continue;
        // For "</x:sheets>" the tag is first "x:sheets" and then, cut after the colon, "sheets",
        // which is compared with the name asked for.
        std::string tag = xml.substr(pos + 2, end - pos - 2);
        const std::size_t colon = tag.find(':');
        if (colon != std::string::npos) tag = tag.substr(colon + 1);
        if (tag == name) {
            at = pos;
            break;
        }
    }
    // The text is not touched until a place is found, so a refusal leaves the part as it was. An
    // element written in its empty form, such as "<Types/>", has no closing tag and is refused
    // here.
    if (at == std::string::npos) throw std::runtime_error(std::string(place) + ": нет элемента " + name);
    xml.insert(at, text);
}

// Whether a custom number format shows a date or a time: a d, m, y or h outside quotes and
// brackets.
bool DateFormatCode(std::string_view code) {
    // In "[Red]0.00" the d stands in brackets and in 0" dd" it is quoted, so both give false. In
    // "[h]:mm" the bracketed h is passed over and the first m gives true.
    bool quoted = false, bracket = false;
    for (char c : code) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == '[')
            bracket = true;
        else if (!quoted && c == ']')
            bracket = false;
        else if (!quoted && !bracket && std::string_view("dDmMyYhH").find(c) != std::string_view::npos)
            return true;
    }
    return false;
}

// The built-in numbers have no format code in the styles part, so they are known by range, both
// ends included. The number 22 that New and EnsureDateStyle write lies in the first range, so
// dates written here are read back as dates.
bool BuiltinDateFormat(int id) { return (id >= 14 && id <= 22) || (id >= 45 && id <= 47); }

// A text the stream writer would write as it stands: valid UTF-8 of characters XML allows,
// nothing it escapes, no blank at either end (which gets xml:space), not empty.
bool PlainXmlText(std::string_view s) {
    // False never loses a text: SheetPieces then sends it through WriterTextElement, which is
    // slower. A doubtful case should therefore give false.
    if (s.empty() || s.front() == ' ' || s.back() == ' ') return false;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            // Tabs and line breaks lie below 0x20 and are refused with the other control
            // characters, so they too take the writer's way.
            if (b < 0x20 || b == '<' || b == '>' || b == '&' || b == '"') return false;
            ++i;
            continue;
        }
        int length = 0;
        char32_t cp = 0;
        // The leading byte tells the length and gives the first bits, each following byte six
        // more. For 0xD0 0x9F the length is 2, cp starts as 0x10 and becomes 0x10 << 6 | 0x1F,
        // which is 0x41F.
        if ((b & 0xE0) == 0xC0) {
            length = 2;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            length = 3;
            cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            length = 4;
            cp = b & 0x07;
        } else {
            // The byte is a continuation byte with no leading byte before it, or 0xF8 and above,
            // which UTF-8 does not use.
            return false;
        }
        // This test has to come before the loop, which reads the following bytes without looking
        // at the end of the text.
        if (i + length > s.size()) return false;
        for (int k = 1; k < length; ++k) {
            const auto n = static_cast<unsigned char>(s[i + k]);
            if ((n & 0xC0) != 0x80) return false;
            cp = cp << 6 | (n & 0x3F);
        }
        // The least code point for each length, indexed by it; a smaller one is an overlong form.
        // The bytes 0xC0 0xAF give 0x2F, below the 0x80 that two bytes must reach, and are
        // refused. Surrogates, 0xFFFE and 0xFFFF are refused because XML does not allow them.
        constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kLeast[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)
            return false;
        i += length;
    }
    return true;
}

// A text cell's <t> element as the stream writer writes it.
std::string WriterTextElement(const std::string& text) {
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartElement("t");
    // The attribute keeps readers from dropping the blanks at the ends. It has to be written
    // before the characters, while the start tag is still open.
    if (!text.empty() && (text.front() == ' ' || text.back() == ' ')) w.writeAttribute("xml:space", "preserve");
    w.writeCharacters(QString::fromStdString(text));
    w.writeEndElement();
    return out.toStdString();
}

std::string NumberText(double v) {
    char buffer[64];
    // Without a precision to_chars gives the shortest text that reads back as the same double, 0.1
    // as "0.1", whatever the locale. It writes no terminator, so the end comes from r.ptr.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, r.ptr);
}

// Sheets this program wrote are compressed in three pieces, each compressed afresh, so that it
// refers to nothing before it, and ending on a byte boundary: the rows up to row 2, the rows
// after, and the end of the part. An append keeps the middle piece as it is compressed and
// writes the others anew. The archive entry's comment tells where the pieces lie, with the
// part's size and checksum, by which a part changed since by anyone else is told.
constexpr const char* kLayoutTag = "rows-v1";

// Appends one piece of a deflate stream to out. Each call has a compressor of its own, so a piece
// holds no reference into an earlier one and can be copied into another part or inflated alone.
void DeflatePiece(std::string_view text, bool last, std::string& out) {
    z_stream z{};
    // Negative window bits ask for bare deflate data without the zlib header and checksum, which
    // is the form zip entries hold.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("TXlsxWorkbook.SaveToFile: нет памяти для сжатия");
    const std::size_t at = out.size();
    std::size_t done = 0;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    std::size_t room = deflateBound(&z, text.size()) + 64;
    for (;;) {
        out.resize(at + done + room);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + at + done);
        z.avail_out = static_cast<uInt>(room);
        // A full flush ends the piece on a byte boundary with an empty stored block, so another
        // piece can follow directly. Z_FINISH marks the final block, at which a decoder stops, so
        // it must be used for the part's last piece and no other.
        const int rc = deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
        done += room - z.avail_out;
        if (rc == Z_STREAM_ERROR) {
            deflateEnd(&z);
            throw std::runtime_error("TXlsxWorkbook.SaveToFile: ошибка сжатия");
        }
        // A flush is complete when the input is used up and output room is left. With avail_out at
        // 0 there may be more to come, so the loop calls again with another 64 KiB.
        if (last ? rc == Z_STREAM_END : z.avail_in == 0 && z.avail_out > 0) break;
        room = 1 << 16;
    }
    deflateEnd(&z);
    out.resize(at + done);
}

// Inflates a piece compressed afresh, which must give exactly size bytes (and end the stream
// when last).
bool InflatePiece(std::string_view raw, std::uint64_t size, bool last, std::string& out) {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    // One byte more than stated, so that a longer piece shows itself. A piece stated as 100 bytes
    // that holds 150 fills 101, total_out is then not 100 and the result is false.
    out.resize(static_cast<std::size_t>(size) + 1);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_SYNC_FLUSH);
    // Z_BUF_ERROR is what zlib returns when a call could make no progress, as for an empty piece,
    // so it does not count as damage by itself. The byte counts decide: the input used up and
    // exactly the stated size given.
    const bool ok =
        (last ? rc == Z_STREAM_END : rc == Z_OK || rc == Z_BUF_ERROR) && z.avail_in == 0 && z.total_out == size;
    inflateEnd(&z);
    // Drops the spare byte. After a failure out still has the stated length but no meaning, so the
    // caller has to look at the result first.
    out.resize(static_cast<std::size_t>(size));
    return ok;
}

// A long text compressed as pieces of a few megabytes, each compressed afresh by the pieces'
// rule, on several threads at once and joined in order; short texts as one piece.
void DeflatePieces(std::string_view text, std::string& out) {
    constexpr std::size_t kChunk = std::size_t{4} << 20;
    // Rounded up: 9 MiB gives three chunks, two of 4 MiB and one of 1 MiB. An empty text gives 0
    // and goes the way of a single piece.
    const std::size_t count = (text.size() + kChunk - 1) / kChunk;
    if (count <= 1) return DeflatePiece(text, false, out);
    std::vector<std::string> packed(count);
    std::atomic<std::size_t> next{0};  // the next chunk to take, shared by the workers
    std::exception_ptr failure;
    std::mutex failureLock;  // guards failure, set by the first worker that fails
    const auto work = [&] {
        // The atomic increment hands each index to one worker. A worker writes its own element of
        // packed, which has its full size before the threads start, so the results need no lock.
        for (std::size_t k = next++; k < count; k = next++) {
            // An exception leaving a thread's function would end the program, so it is caught here
            // and raised again on the calling thread. The remaining chunks are still worked off
            // after a failure.
            try {
                DeflatePiece(text.substr(k * kChunk, kChunk), false, packed[k]);
            } catch (...) {
                const std::lock_guard<std::mutex> hold(failureLock);
                if (!failure) failure = std::current_exception();
            }
        }
    };
    // hardware_concurrency may return 0, which the clamp raises to 1. With 16 processors and 3
    // chunks there are 3 workers: two helper threads and the calling thread.
    const std::size_t workers = std::min<std::size_t>(count, std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    // Helper threads that compress chunks beside this one; joined before the pieces are used.
    std::vector<std::thread> helpers;
    for (std::size_t i = 1; i < workers; ++i) helpers.emplace_back(work);
    work();
    // After the joins no worker runs, so failure and packed can be read without the lock.
    for (std::thread& t : helpers) t.join();
    if (failure) std::rethrow_exception(failure);
    // Joined by chunk number and not in the order the workers finished, since the text must come
    // out as it went in.
    for (const std::string& piece : packed) out += piece;
}

// The checksum of an empty text is 0, which is also the neutral start for CrcJoin.
std::uint32_t Crc(std::string_view text) {
    return static_cast<std::uint32_t>(
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

// The checksum of two texts one after the other, from their checksums and the second one's length,
// without their bytes. This is what lets an append state the whole part's checksum while its kept
// rows stay compressed.
std::uint32_t CrcJoin(std::uint32_t first, std::uint32_t second, std::uint64_t secondSize) {
    return static_cast<std::uint32_t>(crc32_combine(first, second, static_cast<z_off_t>(secondSize)));
}

// The most that deflate's bytes give: 258 bytes of a match from two bits at best, with the
// block's headers besides, is under 1032 times their number.
constexpr std::uint64_t kDeflateMostRatio = 1032;
constexpr std::uint64_t kDeflateSlack = 1024;

// A part's size as its entry states it is refused when its compressed bytes cannot give it, or
// when the parts together state more than the archive's bytes could give, before any memory is
// taken for it: a damaged or hostile archive of a few kilobytes could otherwise have gigabytes
// taken for parts it then fails to fill. Only the two ways of packing that workbooks use are read.
void CheckDeclaredSize(const zip_stat_t& st, std::size_t archiveBytes, std::uint64_t total) {
    constexpr zip_uint64_t kNeeded = ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD;
    // libzip marks in valid which fields it has filled in, and the others must not be read.
    if ((st.valid & kNeeded) != kNeeded) throw std::runtime_error(std::string("нечитаемый элемент архива ") + st.name);
    if (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE)
        throw std::runtime_error(std::string("часть ") + st.name + " сжата неизвестным способом");
    // Ten deflated bytes may state at most 10 * 1032 + 1024 = 11344 bytes, while a stored part
    // must state no more than it takes up. A comp_size large enough to make the product wrap is
    // larger than the archive and is refused by the first test below.
    const std::uint64_t most =
        st.comp_method == ZIP_CM_STORE ? st.comp_size : st.comp_size * kDeflateMostRatio + kDeflateSlack;
    if (st.comp_size > archiveBytes || st.size > most ||
        total > static_cast<std::uint64_t>(archiveBytes) * kDeflateMostRatio + kDeflateSlack)
        throw std::runtime_error(std::string("повреждена часть ") + st.name + ": заявлено " + std::to_string(st.size) +
                                 " байт из " + std::to_string(st.comp_size) + " сжатых");
}

// Reads a part of the stated size, the memory taken as the bytes come rather than all at once;
// false when it gives fewer or more bytes than stated.
bool ReadPart(zip_file_t* file, std::uint64_t size, std::string& out) {
    constexpr std::size_t kStep = std::size_t{1} << 20;
    out.clear();
    for (;;) {
        const std::size_t at = out.size();
        // Once the stated size is reached one byte more is asked for, to find a part that is
        // longer. For 1.5 MiB the reads are 1 MiB, 0.5 MiB and 1 byte, and the last must give
        // nothing. At the head of the loop out is never longer than size, so the subtraction
        // cannot wrap.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size - at, kStep)) + (at == size);
        out.resize(at + want);
        const zip_int64_t got = zip_fread(file, out.data() + at, want);
        if (got < 0) return false;
        out.resize(at + static_cast<std::size_t>(got));
        // No more bytes or too many bytes both end the reading, and the comparison tells the two
        // from a whole part.
        if (got == 0 || out.size() > size) return out.size() == size;
    }
}

// zlib's full flush ends with an empty stored block, whose length fields are the bytes 00 00 FF
// FF. The load uses this to see that a piece's end, as the entry's comment gives it, falls on such
// a mark. The view is made with its length because the mark begins with zero bytes.
bool EndsOnFlush(std::string_view raw, std::size_t at) {
    return at >= 4 && at <= raw.size() && raw.substr(at - 4, 4) == std::string_view("\0\0\xFF\xFF", 4);
}

// The refusal of a damaged part, led by the place when there is one.
std::string Damaged(const std::string& place, const std::string& part, const std::string& why) {
    return (place.empty() ? std::string() : place + ": ") + "повреждена часть " + part + ": " + why;
}

// Reads an entry's bytes as they are compressed.
void ReadCompressed(zip_t* archive, const zip_stat_t& st, zip_int64_t index, std::string& raw) {
    // The memory follows the size the entry states, so CheckDeclaredSize has to come first: it
    // refuses a comp_size greater than the archive.
    raw.resize(static_cast<std::size_t>(st.comp_size));
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), ZIP_FL_COMPRESSED);
    if (!file) throw std::runtime_error(std::string("не удалось прочитать ") + st.name);
    const zip_int64_t got = zip_fread(file, raw.data(), raw.size());
    zip_fclose(file);
    if (got != static_cast<zip_int64_t>(raw.size()))
        throw std::runtime_error(std::string("повреждена часть ") + st.name);
}

// The longest run of a part's bytes without a '<' that is read: one text or tag, which the XML
// reader holds whole. A cell's text is at most 32767 characters.
constexpr std::uint64_t kMaxRunBytes = std::uint64_t{1} << 20;
// The deepest nesting of elements read: a workbook part nests a few levels.
constexpr int kMaxDepth = 64;

// A part's bytes as the XML reader takes them, a few kilobytes at a time: inflated as read, so
// that the part is never whole in memory, and checked against the size and checksum its entry
// states. It refuses what would make the reader hold much at once or what no workbook part
// holds: a run of more than kMaxRunBytes without a '<', and anything beginning "<!" (a document
// type, whose entities expand, a comment or a CDATA section).
class PartDevice final : public QIODevice {
public:
    // raw: the part deflated (deflated) or as it is; size and crc as stated, checked when deflated.
    PartDevice(std::string_view raw, bool deflated, std::uint64_t size, std::uint32_t crc, std::string part)
        : raw_(raw), deflated_(deflated), size_(size), crc_(crc), part_(std::move(part)) {
        // A constructor's failure is kept like a read's: the first read returns -1 and Check
        // raises it with the part's name. inflating_ then stays false, so the destructor does not
        // end a stream that was never begun.
        if (deflated_ && inflateInit2(&z_, -MAX_WBITS) != Z_OK) failure_ = "нет памяти для распаковки";
        inflating_ = deflated_ && failure_.empty();
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw_.data()));
        z_.avail_in = static_cast<uInt>(std::min<std::size_t>(raw_.size(), UINT32_MAX));
        // Unbuffered, so that the device keeps no second copy and the reader's requests come
        // straight to readData.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    ~PartDevice() override {
        if (inflating_) inflateEnd(&z_);
    }
    PartDevice(const PartDevice&) = delete;
    PartDevice& operator=(const PartDevice&) = delete;
    // The size and position are not known to the reader, which therefore reads on until no more
    // bytes come.
    bool isSequential() const override { return true; }
    // Raises with the part named when its bytes failed, or when the reader stopped with an error.
    void Check(const QXmlStreamReader& reader, const std::string& place) {
        // Must be called after the reader's loop: the loop ends on a failed read as it does at the
        // document's end, and only this call tells them apart.
        if (failure_.empty() && !reader.hasError()) {
            // What follows the document's end is read too, so that size and checksum are checked.
            char rest[4096];
            while (failure_.empty() && readData(rest, sizeof rest) > 0) {}
        }
        // The device's own reason goes first, because an error of the reader is then just the
        // result of the bytes having stopped.
        if (!failure_.empty()) throw std::runtime_error(Damaged(place, part_, failure_));
        if (reader.hasError()) throw std::runtime_error(Damaged(place, part_, reader.errorString().toStdString()));
    }

protected:
    qint64 readData(char* data, qint64 max) override {
        if (!failure_.empty()) return -1;
        std::size_t got = 0;
        if (deflated_) {
            if (ended_) return 0;
            z_.next_out = reinterpret_cast<Bytef*>(data);
            z_.avail_out = static_cast<uInt>(max);
            // A read that gives nothing would tell the reader the data ran out.
            while (got == 0 && !ended_) {
                const int rc = inflate(&z_, Z_NO_FLUSH);
                got = static_cast<std::size_t>(max) - z_.avail_out;
                // Input that is used up before the stream's end, with nothing given, is a part cut
                // short. Any other result than Z_OK means the compressed bytes cannot be read.
                if (rc == Z_STREAM_END)
                    ended_ = true;
                else if (rc != Z_OK || (got == 0 && z_.avail_in == 0))
                    return Fail("сжатые данные повреждены");
            }
        } else {
            got = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(max), raw_.size() - at_));
            std::memcpy(data, raw_.data() + at_, got);
        }
        // Counts the bytes handed out: for a stored text also the place of the next read, for a
        // deflated part the inflated size so far.
        at_ += got;
        sum_ = crc32(sum_, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(got));
        // Too many bytes are refused as soon as they appear; too few, or a wrong checksum, can be
        // told at the end. With 10000 bytes stated, reads of 8192 and 8192 fail at the second, at
        // 16384. Parts held as text are not compared, so their devices are made with 0 for both.
        if (deflated_ && (at_ > size_ || (ended_ && (at_ != size_ || sum_ != crc_))))
            return Fail("размер или контрольная сумма не те, что заявлены");
        // From '<' to '<' (memchr: a look at every byte here would cost more than the reading).
        const char* p = data;
        const char* const end = data + got;
        // The previous read may have ended on '<' with the '!' at the start of this one.
        // afterOpen_ carries that over, so the split does not hide a declaration.
        if (afterOpen_ && p < end && *p == '!') return Fail(kDeclaration);
        for (;;) {
            const char* open = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
            // run_ is carried from read to read, so a long text is counted whole however the
            // reader divides it. It starts from 0 after each '<'.
            run_ += static_cast<std::uint64_t>((open ? open : end) - p);
            if (run_ > kMaxRunBytes) return Fail("текст или элемент длиннее " + std::to_string(kMaxRunBytes) + " байт");
            if (!open) break;
            run_ = 0;
            p = open + 1;
            if (p < end && *p == '!') return Fail(kDeclaration);
        }
        // An empty read keeps the earlier value, for there is no last byte to look at.
        if (got > 0) afterOpen_ = end[-1] == '<';
        return static_cast<qint64>(got);
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    static constexpr const char* kDeclaration = "объявления, комментарии и разделы CDATA не читаются";
    qint64 Fail(std::string why) {
        failure_ = std::move(why);
        return -1;
    }

    // A view, not a copy: the compressed bytes or the text must outlive the device.
    std::string_view raw_;
    bool deflated_;
    std::uint64_t size_;
    std::uint32_t crc_;
    std::string part_;
    z_stream z_{};
    bool inflating_ = false, ended_ = false, afterOpen_ = false;
    std::uint64_t at_ = 0, run_ = 0;
    uLong sum_ = crc32(0, nullptr, 0);
    std::string failure_;
};

// Counts the reader's nesting as it goes; raises past kMaxDepth.
void TrackDepth(QXmlStreamReader::TokenType token, int& depth, const std::string& part, const std::string& place) {
    // At a start tag depth already counts the element, at its end tag it no longer does. An
    // element whose start was noted at depth 3 therefore ends when depth is 2, which is why the
    // readers compare depth + 1 with the depth they noted.
    if (token == QXmlStreamReader::StartElement && ++depth > kMaxDepth)
        throw std::runtime_error(Damaged(place, part, "вложенность глубже " + std::to_string(kMaxDepth)));
    if (token == QXmlStreamReader::EndElement) --depth;
}

}  // namespace

// A part kept compressed, in one of two forms. A sheet of the layout above has its sizes,
// checksums, last row and note filled in. Any other deflated part has just raw, size and crc, and
// its empty comment and bodySize of 0 mark it as having no pieces. The last piece has no fields:
// with size 5000, headSize 400 and bodySize 4500 it is the remaining 100 bytes.
struct TXlsxWorkbook::PackedRows {
    std::string raw;      // the part compressed
    std::string comment;  // the archive entry's comment that describes it
    std::uint64_t size = 0, headSize = 0, bodySize = 0;
    std::uint32_t crc = 0, bodyCrc = 0;
    std::size_t headPacked = 0, bodyPacked = 0;
    int lastRow = 0;
    std::string note;

    // The numbers stand in the order ParseComment reads them, and a change to one needs the other
    // changed and a new tag. The note is in base64 so that blanks or line breaks in it cannot
    // split it, and it stands last because it may be empty.
    std::string Comment() const {
        const QByteArray text = QByteArray::fromStdString(note).toBase64();
        return std::string(kLayoutTag) + ' ' + std::to_string(size) + ' ' + std::to_string(crc) + ' ' +
               std::to_string(headSize) + ' ' + std::to_string(headPacked) + ' ' + std::to_string(bodySize) + ' ' +
               std::to_string(bodyPacked) + ' ' + std::to_string(bodyCrc) + ' ' + std::to_string(lastRow) + ' ' +
               text.toStdString();
    }
    // Reads the comment; false when it describes no part of this layout of these size, checksum
    // and compressed size.
    bool ParseComment(const std::string& text, std::uint64_t partSize, std::uint32_t partCrc, std::uint64_t packed) {
        std::istringstream in(text);
        std::string tag, note64;
        if (!(in >> tag >> size >> crc >> headSize >> headPacked >> bodySize >> bodyPacked >> bodyCrc >> lastRow) ||
            tag != kLayoutTag)
            return false;
        in >> note64;
        // For an empty note the reading before this line finds nothing, note64 stays empty and the
        // note comes out empty, which is no error.
        note = QByteArray::fromBase64(QByteArray::fromStdString(note64)).toStdString();
        comment = text;
        // The sums must be strictly less, since some bytes have to remain for the last piece. The
        // least lastRow is 2, the value SaveToFile writes for a sheet with no rows after the
        // second.
        return size == partSize && crc == partCrc && headSize + bodySize < size && headPacked + bodyPacked < packed &&
               lastRow >= 2 && lastRow <= kMaxRows;
    }
};

namespace {

// An archive source of a part compressed already, written into the archive as it is.
struct PackedSourceState {
    // libzip takes the bytes when the archive is closed, not when the entry is added. The shared
    // pointer keeps the part alive until then, even if packed_ gets another one under the same
    // name.
    std::shared_ptr<const TXlsxWorkbook::PackedRows> part;
    std::size_t at = 0;
};

zip_int64_t PackedSource(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* s = static_cast<PackedSourceState*>(state);
    switch (command) {
        // Reading starts afresh on each opening, so the source can be opened more than once.
        case ZIP_SOURCE_OPEN: s->at = 0; return 0;
        case ZIP_SOURCE_READ: {
            // At the end of the bytes n is 0, which tells libzip that the source has ended.
            const std::size_t n = std::min<std::size_t>(length, s->part->raw.size() - s->at);
            std::memcpy(data, s->part->raw.data() + s->at, n);
            s->at += n;
            return static_cast<zip_int64_t>(n);
        }
        case ZIP_SOURCE_CLOSE: return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            // Stating the deflate method together with the compressed size and the checksum makes
            // libzip copy the bytes as they are. Without them it would take the data for plain
            // bytes and compress it a second time.
            st->valid =
                ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_ENCRYPTION_METHOD;
            st->size = s->part->size;
            st->comp_size = s->part->raw.size();
            st->comp_method = ZIP_CM_DEFLATE;
            st->crc = s->part->crc;
            st->encryption_method = ZIP_EM_NONE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR: {
            // Reading from memory has no failure to tell of, so an error that says "none" is
            // returned.
            zip_error_t error;
            zip_error_init(&error);
            const zip_int64_t n = zip_error_to_data(&error, data, length);
            zip_error_fini(&error);
            return n;
        }
        // Once the source exists libzip owns the state and frees it through this command.
        case ZIP_SOURCE_FREE: delete s; return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default: return -1;
    }
}

zip_source_t* PackedPartSource(zip_t* archive, std::shared_ptr<const TXlsxWorkbook::PackedRows> part) {
    auto* state = new PackedSourceState{std::move(part)};
    zip_source_t* source = zip_source_function(archive, PackedSource, state);
    // With no source made the callback will not be asked to free the state, so it is freed here.
    if (!source) delete state;
    return source;
}

}  // namespace

std::string XlsxColumnName(int col) {
    std::string name;
    // Column letters have no digit for zero, so 1 is taken off before each division. For 28, 27 %
    // 26 = 1 gives 'B' and 27 / 26 = 1 leaves 'A', so the name is "AB". A column of 0 or less
    // gives an empty name.
    for (; col > 0; col = (col - 1) / 26) name.insert(name.begin(), static_cast<char>('A' + (col - 1) % 26));
    return name;
}

int XlsxColumnNumber(std::string_view letters) {
    int col = 0;
    for (char c : letters) {
        // Reading stops at the first character that is not a capital letter, so a whole cell
        // reference can be passed: "AB12" gives 1 * 26 + 2 = 28.
        if (c < 'A' || c > 'Z') break;
        col = col * 26 + (c - 'A' + 1);
        // Tested at each letter, so a long run of letters cannot overflow the number. The 0 is
        // outside the sheet for the callers' range checks, as is the 0 for a reference without
        // letters.
        if (col > TXlsxWorkbook::kMaxColumns) return 0;
    }
    return col;
}

const TXlsxSheet::Row* TXlsxSheet::FindRow(int row) const {
    // The rows are kept in ascending order of number, each number once, and SetCell, ReadSheetXml
    // and SheetPieces rely on it too. lower_bound gives the first row not below the one asked for,
    // so equality still has to be tested.
    const auto it =
        std::lower_bound(rows_.begin(), rows_.end(), row, [](const Row& r, int number) { return r.number < number; });
    return it != rows_.end() && it->number == row ? &*it : nullptr;
}

const TXlsxCell& TXlsxSheet::Cell(int row, int col) const {
    const Row* r = FindRow(row);
    if (!r) return kEmptyCell;
    const auto it = std::lower_bound(r->cells.begin(), r->cells.end(), col,
                                     [](const std::pair<int, TXlsxCell>& c, int number) { return c.first < number; });
    return it != r->cells.end() && it->first == col ? it->second : kEmptyCell;
}

// Sets, replaces or clears one cell, keeping rows and cells in order. Setting an empty cell
// creates neither a row nor a cell; over an existing one it leaves a cell of kind Empty, which
// SheetPieces passes over.
void TXlsxSheet::SetCell(int row, int col, TXlsxCell cell) {
    if (row < 1 || row > TXlsxWorkbook::kMaxRows || col < 1 || col > TXlsxWorkbook::kMaxColumns)
        throw std::runtime_error("TXlsxSheet.SetCell: ячейка вне листа");
    const bool empty = cell.kind == TXlsxCell::Kind::Empty;
    // Rows and cells come in order as a rule: they go at the end.
    auto r = rows_.end();
    if (rows_.empty() || rows_.back().number < row) {
        if (empty) return;
        r = rows_.insert(rows_.end(), Row{row, {}});
    } else {
        // The last row's number is at least row here, so the search cannot return the end and r
        // may be read at once.
        r = std::lower_bound(rows_.begin(), rows_.end(), row,
                             [](const Row& x, int number) { return x.number < number; });
        if (r->number != row) {
            if (empty) return;
            r = rows_.insert(r, Row{row, {}});
        }
    }
    auto& cells = r->cells;
    if (cells.empty() || cells.back().first < col) {
        if (!empty) cells.emplace_back(col, std::move(cell));
        return;
    }
    // As with the rows, the last cell's column is at least col, so c points at a cell. With
    // columns 1 and 4 present, setting 3 finds 4 and inserts before it.
    const auto c = std::lower_bound(cells.begin(), cells.end(), col,
                                    [](const std::pair<int, TXlsxCell>& x, int number) { return x.first < number; });
    if (c->first == col)
        c->second = std::move(cell);
    else if (!empty)
        cells.emplace(c, col, std::move(cell));
}

void TXlsxSheet::Clear() { rows_.clear(); }

std::string TXlsxSheet::Text(int row, int col) const {
    const TXlsxCell& c = Cell(row, col);
    switch (c.kind) {
        case TXlsxCell::Kind::Text: return c.text;
        // A date comes out as its serial number, since the cell's date mark is not looked at here.
        case TXlsxCell::Kind::Number: return NumberText(c.number);
        case TXlsxCell::Kind::Empty: return {};
    }
    return {};
}

TXlsxWorkbook::TXlsxWorkbook() = default;
TXlsxWorkbook::~TXlsxWorkbook() = default;

// Leaves a workbook without sheets. The workbook part, its relations and the content types are
// named in order_ but have no text yet: structureChanged_ makes SaveToFile write them from the
// list of sheets.
void TXlsxWorkbook::New() {
    parts_.clear();
    packed_.clear();
    order_.clear();
    sheets_.clear();
    sharedText_.clear();
    sharedEnds_.clear();
    cellsRead_ = 0;
    textRead_ = 0;
    // One entry for each xf of cellXfs in the text below, in the same order: style 0 is plain,
    // style 1 is the date format. A change to the one list needs the same change to the other,
    // since cells name a style by its index.
    dateStyles_ = {false, true};
    dateStyle_ = 1;
    parts_["xl/styles.xml"] =
        std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") + R"(<styleSheet xmlns=")" + kMainNs +
        R"("><fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>)"
        R"(<fills count="2"><fill><patternFill patternType="none"/></fill>)"
        R"(<fill><patternFill patternType="gray125"/></fill></fills>)"
        R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
        R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
        R"(<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)"
        R"(<xf numFmtId="22" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>)"
        R"(</cellXfs><cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)"
        R"(</styleSheet>)";
    parts_["_rels/.rels"] =
        std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") +
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
        R"(</Relationships>)";
    order_ = {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/styles.xml"};
    workbookPart_ = "xl/workbook.xml";
    structureChanged_ = true;
    stylesChanged_ = false;
}

bool TXlsxWorkbook::LoadFromFile(const std::string& path, std::string& why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = "не удалось открыть файл";
        return false;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        why = "ошибка чтения файла";
        return false;
    }
    return LoadFromBytes(std::move(bytes), why);
}

bool TXlsxWorkbook::LoadFromBytes(std::string bytes, std::string& why) {
    New();
    // What New built for an empty workbook is taken away again, for the archive brings its own
    // parts. With structureChanged_ off a save keeps the lists as read, and dateStyle_ is -1 until
    // a fitting style is found.
    parts_.clear();
    order_.clear();
    dateStyles_.clear();
    dateStyle_ = -1;
    structureChanged_ = false;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer: it reads straight from bytes, which stays in
    // place until the archive is closed below.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        why = std::string("не архив книги: ") + zip_error_strerror(&error);
        // zip_open_from_source takes the source over only when it succeeds, so after a failure it
        // is still this function's to free.
        if (source) zip_source_free(source);
        zip_error_fini(&error);
        return false;
    }
    zip_error_fini(&error);
    try {
        const zip_int64_t count = zip_get_num_entries(archive, 0);
        std::uint64_t total = 0;
        for (zip_int64_t i = 0; i < count; ++i) {
            zip_stat_t st;
            if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
                !(st.valid & ZIP_STAT_SIZE))
                throw std::runtime_error("нечитаемый элемент архива");
            // The sum is kept while going through the entries, so that many parts, each within its
            // own limit, are refused together before their memory is taken.
            total += st.size;
            if (st.size > kMaxPartBytes || total > 2 * kMaxPartBytes)
                throw std::runtime_error("слишком большая часть книги");
            CheckDeclaredSize(st, bytes.size(), total);
            // Its bytes are kept as they come and written back so: they must be plain.
            if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
                throw std::runtime_error(std::string("часть ") + st.name + " зашифрована");
            // A sheet of the layout this program writes is kept compressed until it is read.
            zip_uint32_t commentLength = 0;
            const char* comment =
                zip_file_get_comment(archive, static_cast<zip_uint64_t>(i), &commentLength, ZIP_FL_ENC_RAW);
            constexpr zip_uint64_t kPackedStat = ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
            if (comment && commentLength > std::strlen(kLayoutTag) &&
                std::string_view(comment, commentLength).starts_with(kLayoutTag) &&
                (st.valid & kPackedStat) == kPackedStat && st.comp_method == ZIP_CM_DEFLATE) {
                auto packed = std::make_shared<PackedRows>();
                // A comment that does not fit the entry, or pieces that do not end on flush marks,
                // is no error. The part is then handled as an ordinary one below and read whole.
                if (packed->ParseComment(std::string(comment, commentLength), st.size, st.crc, st.comp_size)) {
                    ReadCompressed(archive, st, i, packed->raw);
                    if (EndsOnFlush(packed->raw, packed->headPacked) &&
                        (packed->bodyPacked == 0 ||
                         EndsOnFlush(packed->raw, packed->headPacked + packed->bodyPacked))) {
                        std::string name = st.name;
                        packed_[name] = std::move(packed);
                        // The empty text keeps the part's name in parts_, so that a count there
                        // answers for compressed parts as well.
                        if (parts_.emplace(name, std::string()).second) order_.push_back(std::move(name));
                        continue;
                    }
                }
            }
            std::string name = st.name;
            if (st.comp_method == ZIP_CM_DEFLATE && (st.valid & ZIP_STAT_CRC)) {
                // Kept as it is compressed: read as it inflates, written back unchanged.
                auto packed = std::make_shared<PackedRows>();
                ReadCompressed(archive, st, i, packed->raw);
                packed->size = st.size;
                packed->crc = st.crc;
                // A name met before keeps what it has, so order_ does not list it again from here.
                if (parts_.emplace(name, std::string()).second) {
                    packed_[name] = std::move(packed);
                    order_.push_back(std::move(name));
                }
                continue;
            }
            // Stored parts and those without a checksum come here and are held as text.
            zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
            if (!file) throw std::runtime_error(std::string("не удалось прочитать ") + st.name);
            std::string data;
            const bool whole = ReadPart(file, st.size, data);
            zip_fclose(file);
            if (!whole) throw std::runtime_error(std::string("повреждена часть ") + st.name);
            if (parts_.emplace(name, std::move(data)).second) order_.push_back(std::move(name));
        }
        zip_close(archive);
        // Keeps the handler below from closing the archive a second time when the reading of the
        // parts raises.
        archive = nullptr;

        // The workbook part from the package relations.
        workbookPart_ = "xl/workbook.xml";
        // Without package relations, or without one of this type, the usual name set before stays.
        // The targets here count from the archive's root, hence the empty folder.
        if (parts_.count("_rels/.rels"))
            for (const Relation& rel : ReadRelations(ListText("_rels/.rels")))
                if (EndsWith(rel.type, "/officeDocument")) workbookPart_ = ResolveTarget("", rel.target);
        if (!parts_.count(workbookPart_)) throw std::runtime_error("нет части " + workbookPart_);
        // Called for its effect: the list becomes plain text in parts_, where AddSheet later
        // inserts into it. The relations, the workbook part and the styles are turned into text in
        // the same way below.
        if (parts_.count("[Content_Types].xml")) ListText("[Content_Types].xml");
        const std::string folder = std::filesystem::path(workbookPart_).parent_path().generic_string();
        // For "xl/workbook.xml" this is "xl/_rels/workbook.xml.rels".
        const std::string relsName =
            folder + "/_rels/" + std::filesystem::path(workbookPart_).filename().string() + ".rels";
        std::map<std::string, std::string> targets;
        std::string sharedPart, stylesPart;
        if (parts_.count(relsName)) {
            for (const Relation& rel : ReadRelations(ListText(relsName))) {
                const std::string target = ResolveTarget(folder, rel.target);
                targets[rel.id] = target;
                if (EndsWith(rel.type, "/sharedStrings")) sharedPart = target;
                if (EndsWith(rel.type, "/styles")) stylesPart = target;
            }
        }
        std::map<std::string, std::string> partSheets;  // the sheet each sheet part belongs to
        QXmlStreamReader r(Bytes(ListText(workbookPart_)));
        while (!r.atEnd()) {
            if (r.readNext() == QXmlStreamReader::StartElement && r.name() == u"sheet") {
                const QXmlStreamAttributes a = r.attributes();
                SheetEntry e;
                e.name = Std(a.value("name"));
                e.relId = Std(a.value(kRelNs, "id"));
                const auto t = targets.find(e.relId);
                if (t == targets.end()) throw std::runtime_error("лист " + e.name + " без части");
                e.part = t->second;
                // One part is one sheet's: two sheets on it would each read and write it as
                // their own.
                if (const auto [other, fresh] = partSheets.emplace(e.part, e.name); !fresh)
                    throw std::runtime_error("листы " + other->second + " и " + e.name + " названы одной частью " +
                                             e.part);
                if (sheets_.size() >= static_cast<std::size_t>(kMaxSheets))
                    throw std::runtime_error("в книге больше " + std::to_string(kMaxSheets) + " листов");
                sheets_.push_back(std::move(e));
            }
        }
        if (r.hasError())
            throw std::runtime_error("повреждена часть " + workbookPart_ + ": " + r.errorString().toStdString());

        // Done before a sheet can be read, since cells name shared strings by index. The part
        // itself stays compressed and is written back as it came.
        if (!sharedPart.empty() && parts_.count(sharedPart)) ReadSharedStrings(sharedPart);

        if (!stylesPart.empty() && parts_.count(stylesPart)) ListText(stylesPart);
        if (auto it = parts_.find(stylesPart); !stylesPart.empty() && it != parts_.end()) {
            // The custom formats by number. The format's order puts them before cellXfs, so they
            // are known when the styles that use them are read.
            std::map<int, bool> customDates;
            QXmlStreamReader s(Bytes(it->second));
            // The element xf also stands in cellStyleXfs, whose entries cells do not refer to.
            // Counting those would shift the indexes in dateStyles_.
            bool inXfs = false;
            while (!s.atEnd()) {
                const QXmlStreamReader::TokenType token = s.readNext();
                if (token == QXmlStreamReader::StartElement && s.name() == u"numFmt") {
                    customDates[s.attributes().value("numFmtId").toInt()] =
                        DateFormatCode(Std(s.attributes().value("formatCode")));
                } else if (token == QXmlStreamReader::StartElement && s.name() == u"cellXfs") {
                    inXfs = true;
                } else if (token == QXmlStreamReader::EndElement && s.name() == u"cellXfs") {
                    inXfs = false;
                } else if (token == QXmlStreamReader::StartElement && s.name() == u"xf" && inXfs) {
                    const int id = s.attributes().value("numFmtId").toInt();
                    const auto custom = customDates.find(id);
                    // One entry per style, so that a cell's style number is an index into the
                    // list. A custom format goes before the built-in ranges.
                    dateStyles_.push_back(custom != customDates.end() ? custom->second : BuiltinDateFormat(id));
                    // The first style with this format serves for the dates written later, and
                    // EnsureDateStyle then has nothing to add.
                    if (id == kDateTimeFormat && dateStyle_ < 0) dateStyle_ = static_cast<int>(dateStyles_.size()) - 1;
                }
            }
            if (s.hasError()) throw std::runtime_error("повреждена часть " + stylesPart);
        }
    } catch (const std::exception& e) {
        // A failed load leaves an empty new workbook, not a half-read one. New clears what was
        // collected, and the reason goes to the caller instead of the exception.
        if (archive) zip_close(archive);
        New();
        why = e.what();
        return false;
    }
    return true;
}

// Names are compared letter for letter, so a difference in case is a different sheet; -1 means
// none.
int TXlsxWorkbook::FindSheet(std::string_view name) const {
    for (std::size_t i = 0; i < sheets_.size(); ++i)
        if (sheets_[i].name == name) return static_cast<int>(i);
    return -1;
}

int TXlsxWorkbook::AddSheet(const std::string& name) {
    // A start for the search, not yet the number: with three sheets and a "sheet4.xml" already
    // among the parts, the new part becomes "sheet5.xml".
    int n = static_cast<int>(sheets_.size()) + 1;
    const std::string folder = std::filesystem::path(workbookPart_).parent_path().generic_string();
    while (parts_.count(folder + "/worksheets/sheet" + std::to_string(n) + ".xml")) ++n;
    SheetEntry e;
    e.name = name;
    e.part = folder + "/worksheets/sheet" + std::to_string(n) + ".xml";
    // The id must be free among the sheets and in the relations' text, where styles and other
    // parts have ids as well. The quotation marks are searched with it, so that "rId1" is not
    // found inside "rId10".
    int rel = 1;
    auto used = [this](const std::string& id) {
        return std::any_of(sheets_.begin(), sheets_.end(), [&](const SheetEntry& s) { return s.relId == id; });
    };
    const auto relsPart = parts_.find(folder + "/_rels/workbook.xml.rels");
    while (
        used("rId" + std::to_string(rel)) ||
        (relsPart != parts_.end() && relsPart->second.find("\"rId" + std::to_string(rel) + "\"") != std::string::npos))
        ++rel;
    e.relId = "rId" + std::to_string(rel);
    e.cells = std::make_unique<TXlsxSheet>();
    e.changed = true;
    parts_[e.part] = {};
    order_.push_back(e.part);
    sheets_.push_back(std::move(e));
    // A new workbook has no text for its workbook part before its first save. After that save it
    // has one, and further sheets are inserted into it like those of a loaded workbook.
    if (!parts_.count(workbookPart_) || parts_[workbookPart_].empty()) {
        structureChanged_ = true;  // a new workbook: its lists are written whole on save
    } else {
        // An existing workbook: the sheet joins its lists; everything else in them stays.
        const SheetEntry& s = sheets_.back();
        // Sheet ids must differ within the workbook but need not follow the order of the sheets,
        // so the first number not in the text is taken.
        int sheetId = 1;
        for (const std::string& text = parts_[workbookPart_];
             text.find("sheetId=\"" + std::to_string(sheetId) + "\"") != std::string::npos;)
            ++sheetId;
        // The element declares the prefix r itself, because the existing text may bind the
        // relations' namespace to another prefix.
        InsertBeforeClose(parts_[workbookPart_], "sheets",
                          std::string("<sheet xmlns:r=\"") + kRelNs + "\" name=\"" + XmlEscape(s.name) +
                              "\" sheetId=\"" + std::to_string(sheetId) + "\" r:id=\"" + s.relId + "\"/>",
                          "TXlsxWorkbook.AddSheet");
        const std::string relsName = folder + "/_rels/workbook.xml.rels";
        // A relation's target counts from the workbook's folder: "xl/worksheets/sheet4.xml"
        // becomes "worksheets/sheet4.xml".
        const std::string target = s.part.substr(folder.size() + 1);
        InsertBeforeClose(
            parts_[relsName], "Relationships",
            "<Relationship Id=\"" + s.relId + "\" Type=\"" + kWorksheetType + "\" Target=\"" + target + "\"/>",
            "TXlsxWorkbook.AddSheet");
        InsertBeforeClose(parts_["[Content_Types].xml"], "Types",
                          "<Override PartName=\"/" + s.part + "\" ContentType=\"" + kWorksheetContent + "\"/>",
                          "TXlsxWorkbook.AddSheet");
    }
    return static_cast<int>(sheets_.size()) - 1;
}

// Gives the sheet's cells for reading and changing, read on the first call. The sheet counts as
// changed from here on, so the next save writes it anew even if the caller just looked.
TXlsxSheet& TXlsxWorkbook::Sheet(int i) {
    SheetEntry& e = sheets_.at(i);
    // A sheet opened for appending holds its first rows and the added ones, without those between.
    // It is dropped and the part read whole, and rows added but not yet saved go with it.
    if (e.appending) {
        e.cells.reset();
        e.appending = false;
    }
    if (!e.cells) ReadSheet(e);
    e.changed = true;
    return *e.cells;
}

// Does not read the part, so it is the quick way to replace a sheet's whole content.
TXlsxSheet& TXlsxWorkbook::ClearedSheet(int i) {
    SheetEntry& e = sheets_.at(i);
    e.cells = std::make_unique<TXlsxSheet>();
    e.appending = false;
    e.changed = true;
    return *e.cells;
}

// Opens a sheet for adding rows while its kept rows stay compressed: the result holds rows 1 and
// 2, and new rows go after KeptLastRow. Null means that this cannot be done and the caller has to
// use Sheet; it comes back when the cells are already in memory, when the part is not of this
// layout or when it has no rows after the second.
TXlsxSheet* TXlsxWorkbook::AppendSheet(int i) {
    SheetEntry& e = sheets_.at(i);
    if (e.appending) return e.cells.get();
    const auto it = packed_.find(e.part);
    if (e.cells || it == packed_.end() || it->second->bodySize == 0) return nullptr;
    const PackedRows& p = *it->second;
    const std::string_view raw(p.raw);
    // Rows 1 and 2 and the part's end are small as this program writes them; larger ones are
    // read as a whole sheet.
    const std::uint64_t tailSize = p.size - p.headSize - p.bodySize;
    std::string head, tail;
    if (p.headSize > kMaxListBytes || tailSize > kMaxListBytes ||
        !InflatePiece(raw.substr(0, p.headPacked), p.headSize, false, head) ||
        !InflatePiece(raw.substr(p.headPacked + p.bodyPacked), tailSize, true, tail))
        return nullptr;
    try {
        // The first piece ends with the rows' element open and the last begins with its closing
        // tag, so the two joined are a whole document without the rows between.
        const std::string text = head + tail;
        PartDevice device(text, false, 0, 0, e.part);
        ReadSheetXml(e, device);
    } catch (const std::exception&) {
        // A part that cannot be read this way is no failure here, and Sheet will give the reason
        // when it reads the whole. ReadSheetXml has already given back the cells and bytes it
        // counted.
        e.cells.reset();
        return nullptr;
    }
    // The first piece holds rows 1 and 2 by the layout, so more rows show that it is not what the
    // comment claims.
    if (e.cells->RowCount() > 2) {
        e.cells.reset();
        return nullptr;
    }
    e.appending = true;
    e.changed = true;
    return e.cells.get();
}

// 0 when the sheet is not open for appending. Otherwise rows from 3 up to this number are in the
// compressed piece, and SaveToFile refuses a row set among them.
int TXlsxWorkbook::KeptLastRow(int i) const {
    const SheetEntry& e = sheets_.at(i);
    const auto it = packed_.find(e.part);
    return e.appending && it != packed_.end() ? it->second->lastRow : 0;
}

// The note as it was read or last written. One given to SetSheetNote shows here after the save
// that writes it.
std::string TXlsxWorkbook::SheetNote(int i) const {
    const auto it = packed_.find(sheets_.at(i).part);
    return it == packed_.end() ? std::string() : it->second->note;
}

// A save takes the note from the sheet's entry and not from the part read before, so a note that
// is to last must be set again before the sheet is written.
void TXlsxWorkbook::SetSheetNote(int i, std::string note) { sheets_.at(i).note = std::move(note); }

// Turns a small part into text that can be searched and changed, and gives a reference that stays
// valid while the map holds the part. A second call finds the part no longer in packed_ and
// returns the same text.
std::string& TXlsxWorkbook::ListText(const std::string& part) {
    std::string& text = parts_[part];
    const auto it = packed_.find(part);
    if (it != packed_.end()) {
        const PackedRows& p = *it->second;
        // The limit is tested before InflatePiece takes memory for the stated size.
        if (p.size > kMaxListBytes)
            throw std::runtime_error("часть " + part + " больше " + std::to_string(kMaxListBytes) + " байт");
        if (!InflatePiece(p.raw, p.size, true, text) || Crc(text) != p.crc) {
            text.clear();
            throw std::runtime_error("повреждена часть " + part);
        }
        packed_.erase(it);  // a text from now on, which a new sheet or style may change
    } else if (text.size() > kMaxListBytes) {
        throw std::runtime_error("часть " + part + " больше " + std::to_string(kMaxListBytes) + " байт");
    }
    return text;
}

void TXlsxWorkbook::Charge(std::uint64_t cells, std::uint64_t bytes, const std::string& place) {
    // Both limits are tested before anything is added, so a refusal leaves the counts as they
    // were. The counts run over the whole workbook, shared strings and sheets together.
    if (cellsRead_ + cells > kMaxCells)
        throw std::runtime_error(place + ": в книге больше " + std::to_string(kMaxCells) +
                                 " ячеек и общих строк, столько не читается");
    if (textRead_ + bytes > kMaxTextBytes)
        throw std::runtime_error(place + ": в книге больше " + std::to_string(kMaxTextBytes) +
                                 " байт текста, столько не читается");
    cellsRead_ += cells;
    textRead_ += bytes;
}

namespace {

// The device a part is read through: inflated as read when it is kept compressed, else its text.
std::unique_ptr<PartDevice> OpenPart(const std::map<std::string, std::string>& parts,
                                     const std::map<std::string, std::shared_ptr<TXlsxWorkbook::PackedRows>>& packed,
                                     const std::string& name) {
    // packed_ is asked first, because a compressed part has an empty text in parts_.
    if (const auto p = packed.find(name); p != packed.end())
        return std::make_unique<PartDevice>(p->second->raw, true, p->second->size, p->second->crc, name);
    return std::make_unique<PartDevice>(parts.at(name), false, 0, 0, name);
}

}  // namespace

// Puts the strings one after another into sharedText_ and the end of each into sharedEnds_. The
// strings "ab", "" and "cde" give "abcde" and the ends 2, 2 and 5. An item without text still adds
// an end, since cells refer to strings by position.
void TXlsxWorkbook::ReadSharedStrings(const std::string& part) {
    // Refusals here are the load's: its caller leads them with its place.
    const std::string place;
    const std::unique_ptr<PartDevice> device = OpenPart(parts_, packed_, part);
    QXmlStreamReader s(device.get());
    std::string current;
    int depth = 0, textDepth = 0, hintDepth = 0;  // where a <t> and a phonetic hint began; 0 outside
    bool inItem = false;
    while (!s.atEnd()) {
        const QXmlStreamReader::TokenType token = s.readNext();
        TrackDepth(token, depth, part, place);
        if (token == QXmlStreamReader::StartElement) {
            if (s.name() == u"si") {
                inItem = true;
                current.clear();
            } else if (s.name() == u"rPh" && !hintDepth) {
                // The depth is noted so that the hint's own <t> elements are passed over until the
                // hint ends.
                hintDepth = depth;  // phonetic hints are not part of the text
            } else if (s.name() == u"t" && inItem && !hintDepth && !textDepth) {
                // An item may hold several <t>, one for each run of formatting, and their texts
                // are joined in current.
                textDepth = depth;
            }
        } else if (token == QXmlStreamReader::Characters && textDepth) {
            current += s.text().toString().toStdString();
            // Stops an overlong text while it is still being gathered. The condition is the one
            // Charge tests, so this call raises and nothing is counted twice.
            if (textRead_ + current.size() > kMaxTextBytes) Charge(0, current.size(), part);
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth + 1 == textDepth) textDepth = 0;
            if (depth + 1 == hintDepth) hintDepth = 0;
            if (s.name() == u"si" && inItem) {
                Charge(1, current.size(), part);
                sharedText_ += current;
                sharedEnds_.push_back(sharedText_.size());
                inItem = false;
            }
        }
    }
    device->Check(s, place);
}

void TXlsxWorkbook::ReadSheet(SheetEntry& entry) {
    if (!parts_.count(entry.part)) throw std::runtime_error("TXlsxWorkbook.Sheet: нет части " + entry.part);
    const std::unique_ptr<PartDevice> device = OpenPart(parts_, packed_, entry.part);
    ReadSheetXml(entry, *device);
}

// Reads a sheet's cells into entry.cells, which is not touched until the whole part has been read
// and checked. The device must be a PartDevice, as the cast before Check assumes.
void TXlsxWorkbook::ReadSheetXml(SheetEntry& entry, QIODevice& device) {
    const std::string place = "TXlsxWorkbook.Sheet";
    // The cells by row and column in the order read, put in place once all are read: a part
    // may list them in any order, and each placed on its own would move those after it.
    std::vector<std::pair<std::pair<int, int>, TXlsxCell>> placed;
    // What this sheet takes is given back when it is refused.
    const std::uint64_t cellsBefore = cellsRead_, textBefore = textRead_;
    QXmlStreamReader r(&device);
    int row = 0, col = 0, depth = 0;
    // The cell being read: its type and style, the text of its value or inline string, and where
    // its <v>, its <is> and a phonetic hint in it began (0 outside).
    bool inCell = false, hasValue = false;
    QString type;
    int style = 0, valueDepth = 0, inlineDepth = 0, hintDepth = 0;
    std::string value;
    try {
        while (!r.atEnd()) {
            const QXmlStreamReader::TokenType token = r.readNext();
            TrackDepth(token, depth, entry.part, place);
            if (token == QXmlStreamReader::StartElement) {
                if (inCell) {
                    // Only <v> and <is> give a cell its value; a formula beside them is passed
                    // over, so a sheet written anew holds the formulas' last results.
                    if (r.name() == u"v" && !valueDepth && !inlineDepth) {
                        valueDepth = depth;
                        value.clear();
                        hasValue = true;
                    } else if (r.name() == u"is" && !valueDepth && !inlineDepth) {
                        inlineDepth = depth;
                        value.clear();
                        hasValue = true;
                    } else if (r.name() == u"rPh" && inlineDepth && !hintDepth) {
                        hintDepth = depth;
                    }
                } else if (r.name() == u"row") {
                    const QStringView n = r.attributes().value("r");
                    // A row without a number follows the one before it: after row 5 it is row 6.
                    // Columns start afresh, so cells without a reference count from 1.
                    row = n.isEmpty() ? row + 1 : n.toInt();
                    col = 0;
                    if (row < 1 || row > kMaxRows)
                        throw std::runtime_error(place + ": строка вне листа в " + entry.part);
                } else if (r.name() == u"c") {
                    const QXmlStreamAttributes a = r.attributes();
                    const std::string ref = Std(a.value("r"));
                    if (!ref.empty()) {
                        // The reference goes before the counting: "B7" sets column 2 and row 7,
                        // whatever the row element said. A cell without a reference takes the next
                        // column.
                        col = XlsxColumnNumber(ref);
                        const std::size_t digits = ref.find_first_of("0123456789");
                        if (digits != std::string::npos) {
                            int refRow = 0;
                            std::from_chars(ref.data() + digits, ref.data() + ref.size(), refRow);
                            if (refRow > 0) row = refRow;
                        }
                    } else {
                        ++col;
                    }
                    // Also catches the 0 that XlsxColumnNumber gives for missing letters or too
                    // high a column.
                    if (row < 1 || row > kMaxRows || col < 1 || col > kMaxColumns)
                        throw std::runtime_error(place + ": ячейка вне листа в " + entry.part);
                    type = a.value("t").toString();
                    style = a.value("s").toInt();
                    inCell = true;
                    hasValue = false;
                    value.clear();
                }
            } else if (token == QXmlStreamReader::Characters && (valueDepth || (inlineDepth && !hintDepth))) {
                value += r.text().toString().toStdString();
                if (textRead_ + value.size() > kMaxTextBytes) Charge(0, value.size(), place + (": " + entry.part));
            } else if (token == QXmlStreamReader::EndElement) {
                if (depth + 1 == valueDepth) valueDepth = 0;
                if (depth + 1 == inlineDepth) inlineDepth = 0;
                if (depth + 1 == hintDepth) hintDepth = 0;
                if (inCell && !valueDepth && !inlineDepth && r.name() == u"c") {
                    inCell = false;
                    // A cell with a style or a formula but no value leaves nothing in the sheet.
                    if (!hasValue) continue;
                    TXlsxCell cell = CellOf(type, style, std::move(value));
                    // Each cell holds its own copy of a shared string, so the copies are counted:
                    // ten cells naming one string of 1000 bytes take 10000.
                    Charge(1, cell.text.size(), place + (": " + entry.part));
                    placed.push_back({{row, col}, std::move(cell)});
                    value = {};
                }
            }
        }
        // Comes before the cells are put in place, so a wrong size or checksum found at the very
        // end still refuses the sheet.
        static_cast<PartDevice&>(device).Check(r, place);
    } catch (...) {
        cellsRead_ = cellsBefore;
        textRead_ = textBefore;
        throw;
    }
    // A stable sort keeps cells of the same place in the order read. The loop below can then pass
    // over each one followed by another of its place, and the last read remains.
    std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    auto cells = std::make_unique<TXlsxSheet>();
    for (std::size_t k = 0; k < placed.size(); ++k) {
        if (k + 1 < placed.size() && placed[k + 1].first == placed[k].first) continue;  // the later one holds
        const auto [rowAt, colAt] = placed[k].first;
        // With the cells sorted, a new row begins where the number changes, and each cell goes at
        // the end without SetCell's search.
        if (cells->rows_.empty() || cells->rows_.back().number != rowAt) cells->rows_.push_back({rowAt, {}});
        cells->rows_.back().cells.emplace_back(colAt, std::move(placed[k].second));
    }
    entry.cells = std::move(cells);
}

// Turns a cell's type, style and raw text into a cell. An empty type means a number, as in the
// file format.
TXlsxCell TXlsxWorkbook::CellOf(const QString& type, int style, std::string value) const {
    if (type == u"s") {
        std::size_t index = 0;
        const auto res = std::from_chars(value.data(), value.data() + value.size(), index);
        if (res.ec != std::errc() || index >= sharedEnds_.size())
            throw std::runtime_error("TXlsxWorkbook.Sheet: нет общей строки " + value);
        // A string begins where the one before it ends. With the ends 2, 2 and 5, index 2 takes
        // the bytes from 2 to 5 and index 1 an empty text.
        const std::uint64_t begin = index == 0 ? 0 : sharedEnds_[index - 1];
        return TXlsxCell::Str(sharedText_.substr(begin, sharedEnds_[index] - begin));
    }
    // Results of text formulas and error values such as "#N/A" are kept as text.
    if (type == u"inlineStr" || type == u"str" || type == u"e") return TXlsxCell::Str(std::move(value));
    if (type == u"b") return TXlsxCell::Num(value == "1" ? 1 : 0);
    double v = 0;
    const auto res = std::from_chars(value.data(), value.data() + value.size(), v);
    // A value that is no number, an empty one included, is kept as text and not refused.
    if (res.ec != std::errc()) return TXlsxCell::Str(std::move(value));
    // A style number outside the list read gives a plain number, so a workbook without styles can
    // still be read.
    const bool isDate = style >= 0 && style < static_cast<int>(dateStyles_.size()) && dateStyles_[style];
    return TXlsxCell::Num(v, isDate);
}

// Makes sure there is a style for dates, adding one to a loaded workbook that has none. Where
// there is no styles part or no cellXfs, dateStyle_ stays -1, and SheetPieces writes dates as
// numbers without a style.
void TXlsxWorkbook::EnsureDateStyle() {
    if (dateStyle_ >= 0) return;
    const std::string folder = std::filesystem::path(workbookPart_).parent_path().generic_string();
    std::string stylesPart;
    if (auto it = parts_.find(folder + "/_rels/workbook.xml.rels"); it != parts_.end())
        for (const Relation& rel : ReadRelations(it->second))
            if (EndsWith(rel.type, "/styles")) stylesPart = ResolveTarget(folder, rel.target);
    const auto styles = parts_.find(stylesPart);
    if (stylesPart.empty() || styles == parts_.end() || styles->second.find("cellXfs") == std::string::npos) return;
    std::string& xml = styles->second;
    // Added at the end, so that the indexes used by cells already in the file keep their meaning.
    InsertBeforeClose(xml, "cellXfs", R"(<xf numFmtId="22" fontId="0" fillId="0" borderId="0" applyNumberFormat="1"/>)",
                      "TXlsxWorkbook.EnsureDateStyle");
    // The list's count follows its new length.
    const std::size_t open = xml.find("cellXfs");
    // With five styles read, the count becomes "6" and the new style's index is 5. The attribute
    // must lie before the tag's '>', or it would be another element's count.
    const std::size_t count = xml.find("count=\"", open);
    const std::size_t close = xml.find('>', open);
    if (count != std::string::npos && count < close) {
        const std::size_t begin = count + 7;
        const std::size_t end = xml.find('"', begin);
        xml.replace(begin, end - begin, std::to_string(dateStyles_.size() + 1));
    }
    dateStyles_.push_back(true);
    dateStyle_ = static_cast<int>(dateStyles_.size()) - 1;
}

// Builds a sheet's part as three texts and returns its last row, at least keptLastRow. When there
// are no rows the whole document is in head and tail is empty, which tells SaveToFile to write a
// single piece.
int TXlsxWorkbook::SheetPieces(const TXlsxSheet& sheet, int keptLastRow, std::string& head, std::string& body,
                               std::string& tail) const {
    // The part is written as text, which at a million rows is several times faster than the
    // stream writer; whatever the writer would escape or change goes through it, so the bytes
    // stay the writer's own: the frame of the document, and every text that is not plainly
    // safe.
    static const std::pair<std::string, std::string> frame = [] {
        // Made once, on the first call: the document is written with an empty sheetData and cut
        // there, giving the text before the rows and the text after them.
        QByteArray out;
        QXmlStreamWriter w(&out);
        w.writeStartDocument("1.0", true);
        w.writeStartElement("worksheet");
        w.writeDefaultNamespace(kMainNs);
        w.writeEmptyElement("sheetData");
        w.writeEndElement();
        w.writeEndDocument();
        const std::string all = out.toStdString();
        const std::size_t at = all.find("<sheetData/>");
        return std::make_pair(all.substr(0, at), all.substr(at + std::strlen("<sheetData/>")));
    }();
    head = frame.first;
    body.clear();
    tail.clear();
    const std::string style = dateStyle_ >= 0 ? " s=\"" + std::to_string(dateStyle_) + "\"" : std::string();
    // Kept rows lie inside the rows' element: it is open from the start.
    bool anyRow = keptLastRow > 2;
    if (anyRow) head += "<sheetData>";
    int lastRow = keptLastRow;
    char digits[64];
    std::vector<std::string> columnNames;  // by column, made once
    for (const TXlsxSheet::Row& r : sheet.rows_) {
        const int row = r.number;
        const auto& cells = r.cells;
        // Rows whose cells were all cleared are left out, and do not count for the last row
        // either.
        if (std::all_of(cells.begin(), cells.end(),
                        [](const auto& c) { return c.second.kind == TXlsxCell::Kind::Empty; }))
            continue;
        // Such a row would stand twice in the part, here and in the compressed piece. When nothing
        // is kept keptLastRow is 2 and the test cannot hold.
        if (row > 2 && row <= keptLastRow)
            throw std::logic_error("TXlsxWorkbook.SaveToFile: строка среди сохранённых строк листа");
        if (!anyRow) head += "<sheetData>";
        anyRow = true;
        lastRow = std::max(lastRow, row);
        // Rows 1 and 2 go into the first piece, which an append reads and writes anew, so they can
        // still change while later rows stay compressed.
        std::string& xml = row <= 2 ? head : body;
        const std::string rowText = std::to_string(row);
        xml += "<row r=\"" + rowText + "\">";
        for (const auto& [column, c] : cells) {
            if (c.kind == TXlsxCell::Kind::Empty) continue;
            const auto col = static_cast<std::size_t>(column);
            // Names are added up to the column needed: if 3 are known and column 5 comes, "D" and
            // "E" are made. Later rows find them ready.
            while (columnNames.size() < col)
                columnNames.push_back(XlsxColumnName(static_cast<int>(columnNames.size()) + 1));
            xml += "<c r=\"";
            xml += columnNames[col - 1];
            xml += rowText;
            if (c.kind == TXlsxCell::Kind::Text) {
                xml += "\" t=\"inlineStr\"><is>";
                if (PlainXmlText(c.text)) {
                    xml += "<t>";
                    xml += c.text;
                    xml += "</t>";
                } else {
                    xml += WriterTextElement(c.text);
                }
                xml += "</is></c>";
            } else {
                xml += '"';
                if (c.date) xml += style;
                const auto r = std::to_chars(digits, digits + sizeof digits, c.number);
                xml += "><v>";
                xml.append(digits, r.ptr);
                xml += "</v></c>";
            }
        }
        xml += "</row>";
    }
    if (anyRow) {
        tail = "</sheetData>" + frame.second;
    } else {
        head += "<sheetData/>" + frame.second;
    }
    return lastRow;
}

// Used for a workbook made by New. The relation ids come from the same entries as in
// WorkbookRelsXml, so the two lists agree.
std::string TXlsxWorkbook::WorkbookXml() const {
    std::string xml = std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") + "<workbook xmlns=\"" +
                      kMainNs + "\" xmlns:r=\"" + kRelNs + "\"><sheets>";
    for (std::size_t i = 0; i < sheets_.size(); ++i)
        xml += "<sheet name=\"" + XmlEscape(sheets_[i].name) + "\" sheetId=\"" + std::to_string(i + 1) + "\" r:id=\"" +
               sheets_[i].relId + "\"/>";
    return xml + "</sheets></workbook>";
}

std::string TXlsxWorkbook::WorkbookRelsXml() const {
    std::string xml = std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") +
                      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    // The first three characters, "xl/", are cut because targets count from that folder; the parts
    // of a workbook made by New lie there.
    for (const SheetEntry& s : sheets_)
        xml += "<Relationship Id=\"" + s.relId + "\" Type=\"" + kWorksheetType + "\" Target=\"" + s.part.substr(3) +
               "\"/>";
    // This id does not have the form of "rId" and a number that AddSheet gives out, so it cannot
    // meet a sheet's id.
    xml +=
        R"(<Relationship Id="rIdStyles" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)";
    return xml + "</Relationships>";
}

std::string TXlsxWorkbook::ContentTypesXml() const {
    std::string xml =
        std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") +
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="xml" ContentType="application/xml"/>)"
        R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
        R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)";
    for (const SheetEntry& s : sheets_)
        xml += "<Override PartName=\"/" + s.part + "\" ContentType=\"" + kWorksheetContent + "\"/>";
    return xml + "</Types>";
}

// Writes the workbook beside the target and renames it into place. The marks of change and the
// kept pieces are updated only after the rename, so after a failure the changed sheets are still
// marked and can be saved again.
void TXlsxWorkbook::SaveToFile(const std::string& path) {
    // Looked for before a sheet is built, because EnsureDateStyle settles the style number that
    // SheetPieces writes into the cells.
    bool dates = false;
    for (const SheetEntry& s : sheets_)
        if (s.changed && s.cells)
            for (const auto& row : s.cells->rows_)
                for (const auto& c : row.cells) dates = dates || c.second.date;
    if (dates) EnsureDateStyle();
    // The sheets written: compressed here, in the pieces the layout asks.
    std::map<std::string, std::shared_ptr<PackedRows>> written;
    for (SheetEntry& s : sheets_) {
        if (!s.changed || !s.cells) continue;
        const auto kept = s.appending ? packed_.at(s.part) : nullptr;
        std::string head, body, tail;
        auto out = std::make_shared<PackedRows>();
        // Without kept rows 2 is passed, so that the first piece takes rows 1 and 2 and the rest
        // go into the body.
        out->lastRow = SheetPieces(*s.cells, kept ? kept->lastRow : 2, head, body, tail);
        out->headSize = head.size();
        // Without rows this is the only piece, so it has to end the deflate stream.
        DeflatePiece(head, tail.empty(), out->raw);
        out->headPacked = out->raw.size();
        out->crc = Crc(head);
        if (!tail.empty()) {
            if (kept) {
                // The kept rows are copied as they are compressed. This holds because the piece
                // was compressed afresh and ends on a byte boundary, so a new piece before it
                // changes nothing in it.
                out->raw.append(kept->raw, kept->headPacked, kept->bodyPacked);
                out->bodySize = kept->bodySize;
                out->bodyCrc = kept->bodyCrc;
            } else {
                out->bodyCrc = Crc({});
            }
            if (!body.empty()) {
                DeflatePieces(body, out->raw);
                // The new rows follow the kept ones, so their checksum is joined after them. With
                // 1000 bytes kept and 50 new, bodySize becomes 1050 and bodyCrc covers them all.
                out->bodyCrc = CrcJoin(out->bodyCrc, Crc(body), body.size());
                out->bodySize += body.size();
            }
            // Taken from what lies in raw by now, so it covers the kept piece and the new ones
            // together, and they are one middle piece for the next append.
            out->bodyPacked = out->raw.size() - out->headPacked;
            DeflatePiece(tail, true, out->raw);
            // The part's checksum is joined from its three pieces in their order, each with its
            // own uncompressed length, so the kept rows need not be inflated.
            out->crc = CrcJoin(CrcJoin(out->crc, out->bodyCrc, out->bodySize), Crc(tail), tail.size());
            out->size = head.size() + out->bodySize + tail.size();
            // An entry's comment holds at most 64 KiB: a longer note is not kept.
            out->note = s.note;
            out->comment = out->Comment();
            if (out->comment.size() > 0xFFFF) {
                out->note.clear();
                out->comment = out->Comment();
            }
        }
        // A sheet without rows gets no comment and no body, so it is an ordinary part and
        // AppendSheet returns null for it.
        if (tail.empty()) out->size = head.size();
        written[s.part] = std::move(out);
    }
    if (structureChanged_) {
        parts_["xl/workbook.xml"] = WorkbookXml();
        parts_["xl/_rels/workbook.xml.rels"] = WorkbookRelsXml();
        parts_["[Content_Types].xml"] = ContentTypesXml();
    }
    // In the same folder, so that the rename stays on one file system and replaces the old file in
    // one step. Until then the old file is untouched.
    const std::string temp = path + ".tmp";
    int error = 0;
    zip_t* archive = zip_open(temp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) throw std::runtime_error("TXlsxWorkbook.SaveToFile: не удалось создать " + temp);
    for (const std::string& name : order_) {
        // A part compressed already (written now, or read so and unchanged) goes in as it is.
        std::shared_ptr<PackedRows> packed;
        // A sheet written now goes before its older compressed form, which is still in packed_ at
        // this point.
        if (const auto w = written.find(name); w != written.end())
            packed = w->second;
        else if (const auto p = packed_.find(name); p != packed_.end())
            packed = p->second;
        zip_source_t* src = nullptr;
        if (packed) {
            src = PackedPartSource(archive, packed);
        } else {
            const std::string& data = parts_[name];
            // The archive refers to the text without copying it and reads it at zip_close, so
            // parts_ must not change before then.
            src = zip_source_buffer(archive, data.data(), data.size(), 0);
        }
        const zip_int64_t index =
            src ? zip_file_add(archive, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0 || (packed && !packed->comment.empty() &&
                          zip_file_set_comment(archive, static_cast<zip_uint64_t>(index), packed->comment.data(),
                                               static_cast<zip_uint16_t>(packed->comment.size()), 0) < 0)) {
            // A source that was added belongs to the archive and is freed with it, so it is freed
            // here only when adding failed.
            if (src && index < 0) zip_source_free(src);
            zip_discard(archive);
            std::remove(temp.c_str());
            throw std::runtime_error("TXlsxWorkbook.SaveToFile: не удалось добавить " + name);
        }
    }
    // The entries are read and written in this call, so most errors show here. After a failure the
    // archive is still open and has to be discarded.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        std::remove(temp.c_str());
        throw std::runtime_error("TXlsxWorkbook.SaveToFile: ошибка записи " + temp);
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::remove(temp.c_str());
        throw std::runtime_error("TXlsxWorkbook.SaveToFile: не удалось заменить " + path + ": " + ec.message());
    }
    structureChanged_ = false;
    for (SheetEntry& s : sheets_) s.changed = false;
    // The sheets written are kept as written; an appended sheet's rows after row 2 are now
    // among its kept rows.
    for (auto& [name, packed] : written) {
        // From now on the compressed piece is the part's content and its text is empty, as after a
        // load.
        packed_[name] = packed;
        parts_[name].clear();
    }
    // The added rows are now in the kept piece, and left here the next save would refuse them as
    // rows among the kept ones. If rows 101 to 110 were added after row 100, they go, rows 1 and 2
    // stay and KeptLastRow gives 110.
    for (SheetEntry& s : sheets_)
        if (s.appending)
            s.cells->rows_.erase(std::find_if(s.cells->rows_.begin(), s.cells->rows_.end(),
                                              [](const TXlsxSheet::Row& r) { return r.number > 2; }),
                                 s.cells->rows_.end());
}
