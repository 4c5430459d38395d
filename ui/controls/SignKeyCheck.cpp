#include "ui/controls/SignKeyCheck.h"

#include <QAction>
#include <QPointer>

#include <string>

#include "foundation/DebugLog.h"
#include "foundation/MessageDialogs.h"
#include "foundation/StartParams.h"
#include "foundation/mxStrings.h"
#include "session/client/TTorgClientParams.h"

namespace {

// Set and read on the user-interface thread only; a guarded pointer, so that an action that
// goes without unregistering is not triggered.
QPointer<QAction> gOptions;

constexpr const char* kNoKey = "Не определён ключ ЭЦП.\r\nОперация не будет выполнена.";

}  // namespace

void SetSignKeyOptionsAction(QAction* options) { gOptions = options; }

bool CheckSignKey(bool offer) {
    if (!TorgClientParams.zavdsignkeyident.empty()) return true;
    WriteLog(1, 1, LineBreaksToNbsp(std::string("Error: ") + kNoKey), "error");
    // The quiet question would answer OK in service mode, which must open nothing.
    if (!offer || ServiceMode()) return false;
    const std::string question = std::string(kNoKey) +
                                 "\r\n\r\nOK\t\t- открыть окно настроек и установить ключ ЭЦП\r\n"
                                 "ОТМЕНА\t- продолжить работу";
    if (MessageDlgQuiet(question, "", TMsgDlgType::mtWarning, mbOK | mbCancel, 1) != mrOk) return false;
    if (QAction* options = gOptions.data()) {
        options->setData(1);
        options->trigger();
    }
    return false;
}
