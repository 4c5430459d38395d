// Template-file reader: any bytes as the template file open without crashing; the list then
// reads row by row as templates, and a file the list could not take is kept byte for byte.

#include "foundation/ConfigPaths.h"
#include "foundation/StartParams.h"
#include "orders/templates/ZavTMain.h"
#include "platform/dataset/ClientDataSet.h"
#include "tests/fuzz/FuzzLog.h"
#include "tests/fuzz/FuzzScratch.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzQuietLog();
    static const std::string forms = [] {
        SetProgramPath(FuzzScratchFile("torgclient"));
        return GetConfigDir("FORMS");
    }();
    const std::string file = forms + "ZAVT.XML";
    const std::string kept = file + ".bad";
    std::error_code ec;
    std::filesystem::remove(kept, ec);
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    FuzzStore(file, bytes);

    TZavTMainForm form;
    form.LoadSettings();
    if (!form.OpenDataSet(true)) std::abort();
    TClientDataSet& ds = form.cdsZavT();
    if (std::filesystem::exists(kept) && (ReadAll(kept) != bytes || !ds.IsEmpty())) std::abort();
    TZavTData record;
    for (ds.First(); !ds.Eof(); ds.Next()) GetZavTData(ds, record);
    return 0;
}
