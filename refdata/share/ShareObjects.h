#pragma once
// The trading objects window "Торговые объекты": the rows of the central data module's
// instruments whose class (sha_klas) is 'o', with their description and the structure of their
// complex lot in the edit panel. It opens once as a window of its own ("NORMAL") or as the order
// form's modal chooser ("SELECT"), in which a double click or Enter chooses the row; outside the
// chooser a double click opens a new order on the row. User-interface thread only.

#include <QCheckBox>

#include <string>

#include "session/trading/CBSLotsTypes.h"
#include "ui/controls/FieldDataLink.h"
#include "ui/grid/TCBaseTableForm.h"

class QLabel;
class TDBMemo;
struct TZavPresets;

class TShareObjectsForm : public TTCBaseTableForm {
    Q_OBJECT

public:
    using TTCBaseTableForm::TTCBaseTableForm;

    // The order presets of a new order on the current row, as the instruments window makes them.
    void NewZavPresets(TZavPresets& presets);
    // The lots text of the current row as the lots field shows it: the complex lot's list, empty
    // for a null or unreadable value.
    std::string LotsText(const std::string& lots);
    // The current row's instrument; false without a row.
    bool CurrentObject(std::string& session, std::string& share);

    TDBMemo* DBM_Descr = nullptr;   // c_descr
    QCheckBox* DBC_Slot = nullptr;  // slot
    QFrame* P_lots = nullptr;       // the structure of the complex lot
    TDBMemo* DBM_Lots = nullptr;    // lots
    TAction* acZavCreate = nullptr;
    TAction* acTorgCotirsN = nullptr;
    TAction* acZavTList = nullptr;
    TAction* acAssignOnGetTextEvent = nullptr;

    void acAssignOnGetTextEventExecute();
    void acZavCreateExecute();

protected:
    void InitFields() override;
    void CreateForm() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateEditPanel();
    void CreateObjectActions();

    // The complex lot of the row the lots field shows now.
    TCBSLotObjects lot_;
    // The slot check box follows the row through it.
    TFieldDataLink slotLink_;
};

// The window over the data module's instruments, brought up on the instrument given (when it is
// a trading object); nothing when the trading system has no trading objects; the user is told
// when the tables are not initialised.
void ShowShareObjects(const std::string& session, const std::string& share);
// The chooser: starts on the instrument given and answers the one chosen; false, both untouched,
// when cancelled, without trading objects or without initialised tables.
bool SelectShareObject(std::string& session, std::string& share);
// The open window "NORMAL", none.
TShareObjectsForm* ShareObjectsWindow();
