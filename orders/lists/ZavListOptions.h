#pragma once
// The own-orders list's options dialog "Управление списком заявок": the shared options frame
// (instrument, selection mode, sort order) and the operation, the order types and states, one
// order's number, and the period with its two limits each switched on by a check box. It edits
// the list's settings directly when the user applies, and saves the list's layout at once.
// User-interface thread only.

#include "ui/properties/ListOptionsDialogs.h"

#include "platform/DateTime.h"

class QBoxLayout;
class QButtonGroup;
class QCheckBox;
class QDateEdit;
class QListWidget;
class QTime;
class QTimeEdit;
class Tfor_ZavList;

// One end of the period: a check box that switches the limit on, the date and the time, added
// side by side to the period's row.
class TDateTimeLimit {
public:
    TDateTimeLimit() = default;
    // The controls are named name + "Checked", name and timeName.
    TDateTimeLimit(QWidget* box, QBoxLayout* row, const char* name, const char* timeName);

    void Show(TDateTime value, bool on);
    // Today at the time, switched off.
    void Reset(const QTime& time);
    TDateTime Value() const;
    bool On() const;

    QCheckBox* Checked = nullptr;
    QDateEdit* Date = nullptr;
    QTimeEdit* Time = nullptr;
};

class Tfor_ZavListOptions : public TListOptionsDialog {
    Q_OBJECT

public:
    explicit Tfor_ZavListOptions(Tfor_ZavList& list);

    QButtonGroup* rgOper = nullptr;
    QListWidget* ZavTypes = nullptr;
    QListWidget* ZavStates = nullptr;
    QLineEdit* ZavNumb1 = nullptr;
    QLineEdit* ZavNumb2 = nullptr;
    TDateTimeLimit Beg;
    TDateTimeLimit End;

protected:
    void showEvent(QShowEvent* event) override;
    void Clear() override;
    void Do_It() override;

private:
    Tfor_ZavList& list_;
};
