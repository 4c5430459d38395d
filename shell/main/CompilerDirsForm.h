#pragma once
// The build-directive dialog: the program's build switches with their state signs, sorted by
// name, opened from the main window (Ctrl+F10) and from the system monitor's menu.

#include <QDialog>

#include <string>
#include <utility>
#include <vector>

class QPushButton;
class QTreeWidget;

class TCompilerDirsForm : public QDialog {
    Q_OBJECT
public:
    explicit TCompilerDirsForm(QWidget* parent = nullptr);

    // Adds the switches to the list, which shows them sorted by name.
    void FillList();

    QTreeWidget* lvCompDirs;
    QPushButton* BT_OK;
};

// The switches and their signs in the order they are added: fixed texts that tell how the
// program was built, shown only.
const std::vector<std::pair<std::string, std::string>>& CompilerDirectives();

// A new dialog (the caller owns it), centred on the screen, its list empty.
TCompilerDirsForm* CreateCompilerDirsForm();
// Creates the dialog, fills its list, shows it modally and frees it.
void ShowCompilerDirs();
