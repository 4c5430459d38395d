/*
 * Rebuilds the last file uploaded through the journal's procedure calls. It finds the latest 'c'
 * request, gathers the 'w' requests after it by part number, joins their hex text into bytes and
 * inflates them with zlib. Irregularities go to fault, a later one replacing an earlier, and the
 * file is returned all the same; only a journal without a 'c' request gives none.
 */
#include "tests/appserver/TorgFileUpload.h"

#include <algorithm>
#include <map>
#include <string_view>

#include <zlib.h>

namespace appserver {

namespace {

constexpr std::string_view kProcedure = "sys_sp_torg_file";

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// "'w', F, P, 'HEX'": the file index, the part and its text; false for anything else.
bool ReadWrite(const std::string& param, std::int32_t& findex, std::int32_t& part, std::string& hex) {
    if (param.rfind("'w', ", 0) != 0) return false;
    const std::size_t comma = param.find(", ", 5);
    const std::size_t quote = param.find(", '", comma == std::string::npos ? 0 : comma + 2);
    if (comma == std::string::npos || quote == std::string::npos || param.back() != '\'') return false;
    try {
        findex = std::stoi(param.substr(5, comma - 5));
        part = std::stoi(param.substr(comma + 2, quote - comma - 2));
    } catch (const std::exception&) {
        return false;
    }
    // For "'w', 3, 0, '789C'" comma is 6 and quote is 9: the index is the 1 character at 5, the
    // part the 1 at 8, and the hex the 17 - 9 - 4 = 4 characters from 12, without the quotes.
    hex = param.substr(quote + 3, param.size() - quote - 4);
    return true;
}

bool Inflate(const std::string& in, std::string& out) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    char buffer[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
        if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
    }
    inflateEnd(&z);
    // Input that stops short ends the loop with Z_BUF_ERROR and is refused here, though out
    // already holds what was inflated.
    return rc == Z_STREAM_END;
}

}  // namespace

std::optional<UploadedFile> LastUploadedFile(const Journal& journal) {
    const auto create = std::find_if(journal.requests.rbegin(), journal.requests.rend(), [](const RequestFields& r) {
        return r.table == kProcedure && r.param.rfind("'c'", 0) == 0;
    });
    if (create == journal.requests.rend()) return std::nullopt;
    UploadedFile file;
    file.createParam = create->param;
    std::map<std::int32_t, std::string> parts;
    // The base of a reverse iterator is the element after the one it points to, so the scan starts
    // just past the 'c' request.
    for (auto r = create.base(); r != journal.requests.end(); ++r) {
        std::int32_t findex = 0, part = 0;
        std::string hex;
        if (r->table != kProcedure || !ReadWrite(r->param, findex, part, hex)) continue;
        if (file.findex < 0) file.findex = findex;
        if (findex != file.findex)
            file.fault = "индексы файла " + std::to_string(file.findex) + " и " + std::to_string(findex);
        file.partNumbers.push_back(part);
        // emplace keeps the first text of a repeated part.
        if (!parts.emplace(part, hex).second) file.fault = "часть " + std::to_string(part) + " дважды";
    }
    std::string compressed;
    std::int32_t expected = 0;
    for (const auto& [part, hex] : parts) {
        // The map yields the parts in ascending order, so they may arrive in any order but must
        // count up from 0: with parts 0 and 2, expected is 1 at part 2 and part 1 is reported
        // missing.
        if (part != expected++) file.fault = "нет части " + std::to_string(expected - 1);
        if (hex.size() % 2 != 0) file.fault = "нечётная длина части " + std::to_string(part);
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
            const int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
            if (hi < 0 || lo < 0) {
                file.fault = "не шестнадцатеричная цифра в части " + std::to_string(part);
                break;
            }
            compressed += static_cast<char>(hi * 16 + lo);
        }
    }
    // Inflated only when the parts are whole; an upload with no parts leaves bytes as they were
    // and is no fault.
    if (file.fault.empty() && !parts.empty() && !Inflate(compressed, file.bytes))
        file.fault = "сжатые данные повреждены";
    return file;
}

}  // namespace appserver
