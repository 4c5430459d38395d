#pragma once
// The own-orders list's options dialog "Управление списком заявок": the shared options frame
// (instrument, selection mode, sort order) and the operation, the order types and states, one
// order's number, and the period with its two limits each switched on by a check box. It edits
// the list's settings directly when the user applies, and saves the list's layout at once.
// User-interface thread only.

#include "ui/properties/ListOptionsDialogs.h"

class QButtonGroup;
class QCheckBox;
class QDateEdit;
class QListWidget;
class QTimeEdit;
class Tfor_ZavList;

class Tfor_ZavListOptions : public TListOptionsDialog {
    Q_OBJECT

public:
    explicit Tfor_ZavListOptions(Tfor_ZavList& list);

    QButtonGroup* rgOper = nullptr;
    QListWidget* ZavTypes = nullptr;
    QListWidget* ZavStates = nullptr;
    QLineEdit* ZavNumb1 = nullptr;
    QLineEdit* ZavNumb2 = nullptr;
    QCheckBox* BegDateChecked = nullptr;
    QDateEdit* BegDate = nullptr;
    QTimeEdit* BegTime = nullptr;
    QCheckBox* EndDateChecked = nullptr;
    QDateEdit* EndDate = nullptr;
    QTimeEdit* EndTime = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void Clear() override;
    void Do_It() override;

private:
    Tfor_ZavList& list_;
};
