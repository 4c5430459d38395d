#pragma once
// The scheduler window "Планировщик шаблонов заявок": the list of scheduled group placements of
// order templates (LV_She, a check box per entry for its switch, fired entries struck out), the
// editor of one entry, and the scheduler files. The window is made on first use and hidden, not
// freed, when closed; its entries live with it. The template window's timer asks it for the due
// entry. User-interface thread only.

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "orders/templates/ZavTSheTypes.h"

class QAction;
class QButtonGroup;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QTimeEdit;
class QTreeWidget;

class TZavTSheForm : public QWidget {
    Q_OBJECT
public:
    explicit TZavTSheForm(QWidget* parent = nullptr);

    TZavTSheItems& Items() { return items_; }
    const std::string& FileName() const { return fileName_; }
    bool Modified() const { return modified_; }

    // The combo boxes' choices: template names, and session "|" instrument pairs; a combo keeps
    // its text when it is still among them.
    void FillChoices(const std::vector<std::string>& names, const std::vector<std::string>& shares);
    // Shows the entries again (after one fired or the list changed).
    void Refresh();
    // The file read or written without a dialog; false when it cannot be.
    bool LoadFile(const std::string& fileName);
    bool SaveFile(const std::string& fileName);

    QTreeWidget* LV_She = nullptr;
    QTimeEdit* dtpTime = nullptr;
    QRadioButton* rbAll = nullptr;
    QRadioButton* rbIdent = nullptr;
    QRadioButton* rbShare = nullptr;
    QComboBox* cbIdent = nullptr;
    QComboBox* cbShare = nullptr;
    QLineEdit* edZCount = nullptr;
    QComboBox* cbSID = nullptr;

    QAction* acADDItem = nullptr;
    QAction* acEDITItem = nullptr;
    QAction* acDROPItem = nullptr;
    QAction* acDROPItems = nullptr;
    QAction* acSetTimeNow = nullptr;
    QAction* acResetItemData = nullptr;
    QAction* acLoadFromFile = nullptr;
    QAction* acSaveToFile = nullptr;
    QAction* acSaveAsToFile = nullptr;
    QAction* acClose = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // An action of the window that runs run when triggered.
    QAction* MakeAction(const char* name, const char* text, const std::function<void()>& run);
    // The editor's entry: type, parameter, SID, count and time.
    void ReadEditor(TZavTSheType& type, std::string& parameter, std::string& sid, std::int32_t& zcount,
                    TDateTime& time);
    void ShowItem(const TZavTSheItem& item);
    void Select(int index);
    int Selected() const;
    void SetModified(bool modified);
    void UpdateCaption();
    void UpdateActions();
    void AddItem();
    void EditItem();
    void DropItem();
    void DropItems();
    void SetTimeNow();
    void ResetItemData();
    void LoadFromFile();
    void SaveToFile(bool askName);

    TZavTSheItems items_;
    std::string fileName_;
    bool modified_ = false;
    bool filling_ = false;  // the list is being filled: its item changes are no user's
};

// The scheduler window, made when it does not exist yet; its choices refilled and it shown.
TZavTSheForm& ShowZavTShe(const std::vector<std::string>& names, const std::vector<std::string>& shares);
// The window when it exists; nullptr before its first use.
TZavTSheForm* ZavTSheFormFind();
// The entry due at now; nullptr without the window.
TZavTSheItem* ZavTSheDueItem(TDateTime now);
// Enabled entries not fired yet; 0 without the window.
int ZavTShePendingCount();
// The list shown again; nothing without the window.
void ZavTSheRefresh();
// Frees the window at the program's end.
void ZavTSheClose();
