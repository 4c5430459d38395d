// The editor of the table-saving settings as the system monitor opens it (not modal), on the
// settings beside the program.
#include "shell/settings/Tfor_param_sp.h"
#include "tests/screenshots/Screenshots.h"

namespace {

const screenshots::TScreenshot kShot("Tfor_param_sp",
                                     [](const screenshots::TReplica&) -> QWidget* { return ShowParamSp(); });

}  // namespace
