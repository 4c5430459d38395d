// The build-directive dialog with its 21 switches.
#include "shell/main/CompilerDirsForm.h"
#include "tests/screenshots/Screenshots.h"

namespace {

const screenshots::TScreenshot kShot("TCompilerDirsForm", [](const screenshots::TReplica&) -> QWidget* {
    ShowCompilerDirs();
    return nullptr;  // modal: grabbed and closed inside its loop
});

}  // namespace
