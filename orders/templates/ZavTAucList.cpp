/*
 * Turns a stored auction list into order templates. ReadAucListKeys takes the record keys out of
 * the file, ParseAucLine cuts one key into its columns, and ZavTCreateFromAucKeys walks the keys
 * and opens the order form for those that pass its tests. No row is added here directly, so the
 * run learns what it made by counting the data set's rows before and after. The operation state is
 * shared with the window's stop action: it is set before the loop, read before each line and
 * cleared at the end.
 */
#include "orders/templates/ZavTAucList.h"

#include <QWidget>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "foundation/DebugLog.h"
#include "foundation/SDSIniFiles.h"
#include "foundation/mxStrings.h"
#include "foundation/mxWordProcs.h"
#include "orders/form/ZavForm1.h"
#include "orders/form/ZavPresets.h"
#include "orders/templates/ZavTMain.h"
#include "platform/Clock.h"
#include "platform/MessageLoop.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"
#include "ui/controls/ExceptionLog.h"
#include "ui/controls/ShareQueries.h"
#include "ui/controls/WaitCursor.h"

namespace {

constexpr char kSection[] = "AUCTIONS";
// How often the window is brought up to date while a long list is worked through.
constexpr std::int64_t kRepaintMs = 500;

// The characters of a UTF-8 text, each as its bytes; a malformed byte is a character of its own.
std::vector<std::string> Characters(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length: 0xD0 shifted right by 5 is 6, so a Cyrillic letter takes
        // two bytes. A stray continuation byte such as 0x90 matches no pattern and stands alone.
        std::size_t len = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 1;
        // A sequence cut off by the end of the text falls back to single bytes, which keeps the
        // index in the loop below inside the text.
        if (i + len > text.size()) len = 1;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) len = 1;
        out.push_back(text.substr(i, len));
        i += len;
    }
    return out;
}

char Letter(const std::string& character) { return character.size() == 1 ? character[0] : 0; }

}  // namespace

bool ParseAucLine(const std::string& key, TTorgChar& session, std::string& code, bool& active, char& mode, char& kind) {
    session = TTorgChar();
    code.clear();
    active = false;
    mode = 0;
    kind = 0;
    const std::vector<std::string> c = Characters(key);
    // Columns count from 1, and a modeCol of 0 means the form has no mode column. In the
    // 20-character form the code fills columns 3 to 16, the kind is column 18 and the active mark
    // column 20; in the 32-character form the code runs on to column 26.
    std::size_t codeFrom = 3, codeLen = 14, kindCol = 18, modeCol = 0, activeCol = 20;
    switch (c.size()) {
        case 20: break;
        case 22:
            modeCol = 20;
            activeCol = 22;
            break;
        case 32:
            codeLen = 24;
            kindCol = 28;
            modeCol = 30;
            activeCol = 32;
            break;
        default: return false;
    }
    session = torg_first_char(c[0]);
    for (std::size_t i = codeFrom; i < codeFrom + codeLen; ++i) code += c[i - 1];
    kind = Letter(c[kindCol - 1]);
    mode = modeCol == 0 ? '?' : Letter(c[modeCol - 1]);
    active = c[activeCol - 1] == "1";
    return true;
}

bool ReadAucListKeys(const std::string& fileName, std::vector<std::string>& keys, std::string& error) {
    keys.clear();
    error.clear();
    std::ifstream in(fileName, std::ios::binary);
    if (!in) {
        error = "Файл списка аукционов <" + fileName + "> не открыт: " + std::strerror(errno);
        return false;
    }
    // The raw bytes serve only to find a zero byte; the ini reader opens the file again, so binary
    // data is refused before it is parsed.
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.find('\0') != std::string::npos) {
        error = "Файл <" + fileName + "> не является списком аукционов: в нём двоичные данные";
        return false;
    }
    TSDS_MemIniFile ini(fileName);
    if (!ini.SectionExists(kSection)) {
        error = "Файл <" + fileName + "> не является списком аукционов: в нём нет раздела [AUCTIONS]";
        return false;
    }
    TStrArray lines;
    ini.GetSectionLines(kSection, lines);
    for (const std::string& line : lines) {
        const std::size_t eq = line.find('=');
        // An empty key stays in the list: ParseAucLine refuses it, yet it counts as a line in the
        // totals and the progress.
        keys.push_back(eq == std::string::npos ? std::string() : TrimEx(line.substr(0, eq)));
    }
    return true;
}

TZavTAucListResult ZavTCreateFromAucKeys(TZavTMainForm& form, QWidget* panel, const std::vector<std::string>& keys,
                                         const std::string& name, std::int32_t count, void (*repaint)(QWidget*)) {
    TZavTAucListResult result;
    WaitCursor hourglass;
    form.SetOperState(TZavTOperation::Creating);
    form.ShowProgress(0);
    TClientDataSet& ds = form.cdsZavT();
    // Counts through an unfiltered clone, so the window's filter hides no row from the count and
    // the window's current row stays where it is.
    auto total = [&ds] {
        TClientDataSet all;
        all.CloneCursor(ds, true);
        all.SetFiltered(false);
        return all.RecordCount();
    };
    result.lines = static_cast<int>(keys.size());
    const int before = ds.Active() ? total() : 0;
    std::int64_t lastRepaint = ClockMs();
    try {
        auto* module = dynamic_cast<TdatmodTorgClient*>(torg_data_module());
        // The state is read again before each line because ProcessMessages below can run the stop
        // action, which sets it to None.
        for (int i = 1; i <= result.lines && form.OperState() != TZavTOperation::None; ++i) {
            TTorgChar session;
            std::string code;
            bool active = false;
            char mode = 0, kind = 0;
            if (ParseAucLine(keys[static_cast<std::size_t>(i - 1)], session, code, active, mode, kind) && active &&
                (kind == 'u' || kind == 'v') && IsShareTradable(session, code) && count > 0) {
                TZavPresets presets;
                ZavPresetsInit(presets);
                presets.account = 0;
                presets.session = session;
                presets.share = code;
                presets.tip_op = kind == 'u' ? 's' : 'b';
                presets.tip_dop = '1';
                bool flot = false;
                // Without the data module the quantity keeps what ZavPresetsInit put there.
                if (module) presets.kolich = module->GetShareLot(session, code, flot);
                ShowZavFormForTemplate(panel, name, count, presets);
            }
            result.percent = static_cast<double>(i) / result.lines * 100.0;
            form.ShowProgress(result.percent);
            if (ClockMs() - lastRepaint > kRepaintMs) {
                lastRepaint = ClockMs();
                if (repaint) repaint(panel);
                ProcessMessages();
            }
        }
    } catch (const std::exception& e) {
        // An exception ends the loop but not the method: the rows made so far are still saved and
        // counted, and the progress and the state are still reset.
        LogException("ZavTMain.TZavTMainForm.acNewZavsExecute", e, true);
    }
    if (ds.Active()) {
        ds.MergeChangeLog();
        form.SaveTemplates();
    }
    // Lines not reached count as skipped. Stopped after 4 of 10 lines with 3 rows added, the log
    // line gives 3 added, 7 skipped and 40.00%.
    result.added = (ds.Active() ? total() : 0) - before;
    std::string added, skipped;
    PluralWord("", "шаблонов", "шаблон", result.added, "шаблона", "шаблонов", added);
    PluralWord("", "товаров", "товар", result.lines - result.added, "товара", "товаров", skipped);
    char percent[64];
    std::snprintf(percent, sizeof percent, "Обработано %.2f%% товаров", result.percent);
    result.logLine = "Добавили " + std::to_string(result.added) + " " + added + "; Пропущено " +
                     std::to_string(result.lines - result.added) + " " + skipped + "; " + percent;
    WriteLog(1, 1, result.logLine, "");
    form.ShowProgress(-1);
    form.SetOperState(TZavTOperation::None);
    return result;
}
