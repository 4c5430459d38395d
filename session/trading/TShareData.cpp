/*
 * Turns an instrument's descriptor into its kind flags, display texts and auction state. The title
 * needs just the descriptor's own fields, while the code parts depend on a process-wide look-up
 * that has to be installed first. The auction state prefers a live panel to the stored row.
 */
#include "session/trading/TShareData.h"

#include <optional>
#include <utility>

#include "foundation/CurrencyText.h"
#include "session/datamodule/TorgClientWindows.h"

void TShareData::SetKlas(char letter) {
    klas = letter;
    is_object = letter == 'o';
    is_good = !is_object;
}

namespace {
TShareCodeNamesSource& CodeNamesSource() {
    // Built on first use, so the source can be installed before other statics of the program are
    // ready.
    static TShareCodeNamesSource source;
    return source;
}
}  // namespace

void SetShareCodeNamesSource(TShareCodeNamesSource source) { CodeNamesSource() = std::move(source); }

std::string TShareData::GetTitle() const {
    std::string kind;
    if (klas == 'f')
        kind = "фьючерс (" + FormatDateTime("dd.mm.yyyy", dat_end) + "),";
    else if (klas == 'o')
        kind = "объект,";
    else
        kind = "товар,";
    // The kind words bring their own comma: mnem "AB", klas 'o' and sha_tip "T" give
    // "AB,объект,T".
    std::string title = mnem + "," + kind + sha_tip;
    if (lot.raw > 0) title += ",лот:" + CurrToStrNoSymbol(lot);
    return title;
}

std::string TShareData::GetCodeParts() const {
    TShareCodeNames names;
    if (!CodeNamesSource() || !CodeNamesSource()(share, names)) return {};
    std::string text = names.region;
    for (const std::string* part : {&names.basis, &names.plant, &names.packing}) {
        if (!text.empty()) text += ", ";
        text += *part;
    }
    return text;
}

char TShareData::GetAucPeriod(const TShareData* data) {
    if (!data) return 0;
    // The panel is not owned: the windows say whether it is still open before it is read.
    TTorgClientWindows* windows = torg_client_windows();
    // If the windows no longer know the panel, the result falls through to the row's state.
    if (data->aucs_form && windows)
        if (const std::optional<char> status = windows->aucs_form_status(data->aucs_form)) return *status;
    return data->auc_z_status;
}
