/*
 * Converts a cool bar's band layout to settings text and back, and works out the height its rows
 * take. Loading first reorders the bands by control name and then sets row breaks by position;
 * saving writes names, widths and breaks in one pass over the bands, so their entries correspond.
 * The height is read from the positions the controls already have, so the bar must have arranged
 * them before.
 */
#include "ui/controls/CoolBarBands.h"

#include <QWidget>

#include <exception>
#include <filesystem>
#include <memory>

#include "foundation/DebugLog.h"
#include "foundation/FileNameCase.h"
#include "foundation/SDSIniFiles.h"
#include "foundation/mxStrings.h"
#include "platform/TextCodec.h"
#include "ui/controls/CoolBar.h"

namespace {

const std::string kSection = "COOLBAR";
const std::string kControlsKey = "cbcontrols";
const std::string kWidthsKey = "cbwidths";
const std::string kBreaksKey = "cbbreaks";

// A band whose control is gone gives an empty name, so saving still writes one entry for it.
std::string BandName(const TCoolBand& band) {
    return band.Control ? band.Control->objectName().toStdString() : std::string();
}

}  // namespace

int CoolBarHeight(const TCoolBar* bar) {
    if (!bar) return 0;
    int first = 0;
    while (first < bar->BandCount() && !(bar->Band(first).Control && !bar->Band(first).Control->isHidden())) ++first;
    if (first >= bar->BandCount()) return 0;
    const QWidget* control = bar->Band(first).Control;
    // The 4 is the margin of 2 pixels above and below the rows, the 2 added further down is the
    // gap between rows. Two rows of 24-pixel controls without a border need 24 + 4 + 24 + 2 = 54.
    int height = control->height() + 4;
    // The first row's own top: the other bands of that row lie no lower and add nothing.
    int top = control->y();
    for (int i = first + 1; i < bar->BandCount(); ++i) {
        const TCoolBand& band = bar->Band(i);
        if (!band.Control || !band.Visible || band.Control->isHidden()) continue;
        // A band lying lower than all before it starts a row.
        if (band.Control->y() > top) {
            top = band.Control->y();
            height += band.Control->height() + 2;
        }
    }
    return height + 2 * bar->BorderWidth();
}

void SetCoolBarHeight(TCoolBar* bar, int& cached, int height) {
    if (!bar || height == cached) return;
    // Stored before the constraints change, so that a nested call with the same height returns at
    // once.
    cached = height;
    // The window does not show the bar between the two constraints.
    QWidget* window = bar->window();
    const bool suspended = window->updatesEnabled();
    // Updates are switched back on below only if they were on here; a caller that had suspended
    // them keeps them suspended.
    if (suspended) window->setUpdatesEnabled(false);
    bar->setMaximumHeight(height);
    bar->setMaximumHeight(QWIDGETSIZE_MAX);
    if (suspended) window->setUpdatesEnabled(true);
}

int FindCoolBand(const TCoolBar* bar, const std::string& name) {
    if (!bar) return -1;
    for (int i = 0; i < bar->BandCount(); ++i)
        if (bar->Band(i).Control && SameText(BandName(bar->Band(i)), name)) return i;
    return -1;
}

void ApplyCoolBandOrder(TCoolBar* bar, const TStrArray& names) {
    if (!bar) return;
    int next = 0;
    for (const std::string& name : names) {
        if (name.empty()) continue;
        const int found = FindCoolBand(bar, name);
        // A name given twice finds its band already placed: it stays where it is.
        if (found < next) continue;
        // The positions before next are already filled. Bands A, B, C with the names C, A: C moves
        // from 2 to 0, giving C, A, B; A is then found at 1 and stays there. An unknown name gives
        // -1, which the check above drops too.
        bar->MoveBand(found, next++);
    }
}

void ApplyCoolBandBreaks(TCoolBar* bar, const std::string& breaks) {
    if (!bar) return;
    const int count = std::min(bar->BandCount(), static_cast<int>(breaks.size()));
    for (int i = 0; i < count; ++i) bar->SetBandBreak(i, breaks[static_cast<std::size_t>(i)] == '1');
}

void LoadCoolBarBands(TCoolBar* bar, const std::string& fileName) {
    if (!bar) return;
    try {
        std::error_code error;
        if (!std::filesystem::is_regular_file(MatchFileNameCase(fileName), error)) return;
        TSDS_MemIniFile ini(fileName);
        TStrArray names;
        StrSplit(ini.ReadString(kSection, kControlsKey, ""), false, names, ",");
        // The order must come first: the breaks are stored by position and would otherwise land on
        // the wrong bands.
        ApplyCoolBandOrder(bar, names);
        ApplyCoolBandBreaks(bar, ini.ReadString(kSection, kBreaksKey, ""));
    } catch (const std::exception& e) {
        WriteLog(1, 1, "LoadCoolBarBands: " + fileName + ": " + e.what(), "error");
    }
}

bool SaveCoolBarBands(const TCoolBar* bar, const std::string& fileName, bool clearSection) {
    if (!bar) return false;
    try {
        TSDS_MemIniFile ini(fileName);
        if (clearSection) ini.EraseSection(kSection);
        std::string controls, widths, breaks;
        // Bands A (width 0) and B (width 120, starting a row) give "A,B,", "0,120," and "01".
        for (int i = 0; i < bar->BandCount(); ++i) {
            const TCoolBand& band = bar->Band(i);
            controls += BandName(band) + ",";
            widths += std::to_string(band.Width) + ",";
            breaks += band.Break ? '1' : '0';
        }
        ini.WriteString(kSection, kControlsKey, controls);
        ini.WriteString(kSection, kWidthsKey, widths);
        ini.WriteString(kSection, kBreaksKey, breaks);
        if (ini.UpdateFile()) return true;
        WriteLog(1, 1, "SaveCoolBarBands: файл не записан: " + fileName, "error");
    } catch (const std::exception& e) {
        WriteLog(1, 1, "SaveCoolBarBands: " + fileName + ": " + e.what(), "error");
    }
    return false;
}
