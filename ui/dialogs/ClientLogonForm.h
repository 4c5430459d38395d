#pragma once
// The window in which the user picks one of several logon profiles: one row per profile file,
// showing its middle name ("Test" of "CLIENTLOGON.Test.INI"). Enter or a double-click takes
// the selected row, Esc takes none.

#include <QDialog>

#include <optional>
#include <string>

#include "foundation/mxTypes.h"
#include "session/logon/ClientLogon.h"

class QListWidget;
class QListWidgetItem;

class TClientLogonForm : public QDialog {
    Q_OBJECT

public:
    // files: full paths; the first row is selected and focused.
    explicit TClientLogonForm(const TStrArray& files, QWidget* parent = nullptr);

    QListWidget* lvProfiles;

    // The chosen file after the window was accepted.
    std::optional<std::string> Chosen() const;

private:
    void ItemActivated(QListWidgetItem* item);
    TStrArray files_;
};

// The program's chooser: the window, modal; not shown for an empty list.
class TClientLogonFormChooser : public TClientLogonChooser {
public:
    std::optional<std::string> Choose(const TStrArray& files) override;
};
