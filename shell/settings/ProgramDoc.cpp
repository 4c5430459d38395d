/*
 * Opens the program's description if it is a regular file, else warns with its path.
 */
#include "shell/settings/ProgramDoc.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "foundation/MessageBoxes.h"
#include "ui/controls/HelpLinks.h"

void ShowProgramDoc() {
    const std::string path = ProgramDocPath();
    std::error_code error;
    // With an error_code a failed check gives false, not an exception.
    if (std::filesystem::is_regular_file(std::filesystem::path(path), error)) {
        OpenProgramDoc();
        return;
    }
    ShowWarningAndLog("Описание программы не найдено:\r\n" + path, "Описание программы", true);
}
