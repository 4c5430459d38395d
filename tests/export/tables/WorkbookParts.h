#pragma once
// Workbooks made from their parts, for the workbook reader's tests, fuzz target and benchmark: an
// archive of named parts zipped in memory, the lists of a book around its sheets, and the shapes
// of hostile books that are small files but unzip to much.

#include <zip.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace workbookparts {

using Parts = std::vector<std::pair<std::string, std::string>>;

// The archive of the parts, each deflated; raises when libzip fails.
inline std::string Zip(const Parts& parts) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = buffer ? zip_open_from_source(buffer, ZIP_TRUNCATE, &error) : nullptr;
    zip_error_fini(&error);
    if (!archive) {
        if (buffer) zip_source_free(buffer);
        throw std::runtime_error("Zip: zip_open_from_source");
    }
    zip_source_keep(buffer);  // the archive's bytes stay in it after zip_close
    for (const auto& [name, text] : parts) {
        zip_source_t* source = zip_source_buffer(archive, text.data(), text.size(), 0);
        const zip_int64_t index =
            source ? zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
        // The fastest deflate: the fuzz target zips every input.
        if (index < 0 || zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1) != 0) {
            if (source && index < 0) zip_source_free(source);
            zip_discard(archive);
            zip_source_free(buffer);
            throw std::runtime_error("Zip: zip_file_add " + name);
        }
    }
    std::string bytes;
    if (zip_close(archive) != 0 || zip_source_open(buffer) != 0) {
        zip_discard(archive);
        zip_source_free(buffer);
        throw std::runtime_error("Zip: zip_close");
    }
    char chunk[65536];
    for (zip_int64_t got; (got = zip_source_read(buffer, chunk, sizeof chunk)) > 0;)
        bytes.append(chunk, static_cast<std::size_t>(got));
    zip_source_close(buffer);
    zip_source_free(buffer);
    return bytes;
}

inline constexpr const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// A book whose sheet entries i = 1, 2, ... are named "s<i>" and read the parts given (one part may
// be given for several), with these parts, and shared strings when sharedStrings is not empty.
inline Parts Book(const std::vector<std::string>& sheetParts, const Parts& parts,
                  const std::string& sharedStrings = {}) {
    std::string sheets, relations;
    for (std::size_t i = 0; i < sheetParts.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        sheets += "<sheet name=\"s" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        relations += "<Relationship Id=\"rId" + n +
                     "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                     "Target=\"" +
                     sheetParts[i] + "\"/>";
    }
    if (!sharedStrings.empty())
        relations +=
            R"(<Relationship Id="rIdS" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)";
    Parts out = {
        {"xl/workbook.xml", std::string("<workbook xmlns=\"") + kMainNs +
                                "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                                "<sheets>" +
                                sheets + "</sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + relations +
             "</Relationships>"},
    };
    if (!sharedStrings.empty())
        out.emplace_back("xl/sharedStrings.xml",
                         std::string("<sst xmlns=\"") + kMainNs + "\">" + sharedStrings + "</sst>");
    out.insert(out.end(), parts.begin(), parts.end());
    return out;
}

// A sheet part of these rows.
inline std::string Sheet(const std::string& rows) {
    return std::string("<worksheet xmlns=\"") + kMainNs + "\"><sheetData>" + rows + "</sheetData></worksheet>";
}

// Rows 1 to count, each with one number cell in the last column.
inline std::string FarCellRows(int count) {
    std::string rows;
    for (int i = 1; i <= count; ++i)
        rows += "<row r=\"" + std::to_string(i) + "\"><c r=\"XFD" + std::to_string(i) + "\"><v>1</v></c></row>";
    return rows;
}

// Rows 1 to count of columns cells each, numbers: a sheet as any writer makes it.
inline std::string PlainRows(int count, int columns) {
    std::string rows;
    for (int i = 1; i <= count; ++i) {
        rows += "<row r=\"" + std::to_string(i) + "\">";
        for (int c = 0; c < columns; ++c) rows += "<c><v>" + std::to_string(c) + "</v></c>";
        rows += "</row>";
    }
    return rows;
}

// One sheet of `blanks` blanks and then `rows` rows with one cell in the far column.
inline std::string BlanksThenFarCells(std::size_t blanks, int rows) {
    return Zip(Book({"worksheets/sheet1.xml"},
                    {{"xl/worksheets/sheet1.xml", Sheet(std::string(blanks, ' ') + FarCellRows(rows))}}));
}

// `entries` sheet entries that all name one part of `rows` rows with one cell in the far column.
inline std::string EntriesOnOnePart(int entries, int rows) {
    return Zip(Book(std::vector<std::string>(static_cast<std::size_t>(entries), "worksheets/sheet1.xml"),
                    {{"xl/worksheets/sheet1.xml", Sheet(FarCellRows(rows))}}));
}

// A shared-strings part of `count` empty strings, and a sheet of one cell.
inline std::string EmptySharedStrings(std::size_t count) {
    std::string strings;
    strings.reserve(count * 5);
    for (std::size_t i = 0; i < count; ++i) strings += "<si/>";
    return Zip(Book({"worksheets/sheet1.xml"}, {{"xl/worksheets/sheet1.xml", Sheet(PlainRows(1, 1))}}, strings));
}

// An ordinary book of one sheet of `rows` rows by `columns` number cells.
inline std::string PlainBook(int rows, int columns) {
    return Zip(Book({"worksheets/sheet1.xml"}, {{"xl/worksheets/sheet1.xml", Sheet(PlainRows(rows, columns))}}));
}

}  // namespace workbookparts
