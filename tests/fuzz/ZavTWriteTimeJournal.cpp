// Write-time journal reader: any bytes as the journal a killed process left beside a list of
// three templates open without crashing; every write time the list then holds is a calendar time,
// and the journal is gone once the file holds it. Each line of the bytes is read as a journal line.

#include "foundation/ConfigPaths.h"
#include "foundation/StartParams.h"
#include "orders/templates/ZavTMain.h"
#include "platform/dataset/ClientDataSet.h"
#include "tests/fuzz/FuzzLog.h"
#include "tests/fuzz/FuzzScratch.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>

namespace {

// The list of three templates numbered 0, 1, 2, none placed yet: the bytes of its file, made once
// and written before each input over what the last input left.
const std::string& ListBytes() {
    static const std::string bytes = [] {
        TClientDataSet list;
        ZavTDefineFields(list);
        list.CreateDataSet();
        for (int number = 0; number < 3; ++number) {
            list.Append();
            list.FieldByName("unique_id").SetAsInteger(number);
            list.Post();
        }
        std::ostringstream out;
        list.SaveToStream(out, TDataPacketFormat::dfXML);
        return out.str();
    }();
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzQuietLog();
    static const std::string file = [] {
        SetProgramPath(FuzzScratchFile("torgclient"));
        return GetConfigDir("FORMS") + "ZAVT.XML";
    }();
    FuzzStore(file, ListBytes());
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (std::string_view rest = bytes; !rest.empty();) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        std::int32_t number = 0;
        TDateTime time = 0;
        if (ParseWriteTimeLine(rest.substr(0, end), number, time) && !(time >= 0 && time < 2958466)) std::abort();
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    FuzzStore(file + ".times", bytes);

    TZavTMainForm form;
    form.LoadSettings();
    if (!form.OpenDataSet(true) || std::filesystem::exists(form.WriteTimeJournal())) std::abort();
    TClientDataSet& ds = form.cdsZavT();
    for (ds.First(); !ds.Eof(); ds.Next()) {
        const TDateTime time = ds.FieldByName("write_time").IsNull() ? 0 : ds.FieldByName("write_time").AsDateTime();
        if (!(time >= 0 && time < 2958466)) std::abort();
    }
    return 0;
}
