#pragma once
// TTorgTablesPropsForm, "Отбор": the filter of the tables window's active tab — a date period or
// a date range (with the days found in the table's file to pick from), for deals and prices one
// instrument, for indices the index kind — applied to the window ("Применить", OK) or kept as
// the tab's defaults ("По умолчанию"). Modal, owned by the tables window.
//
// User-interface thread only.

#include <QDialog>

#include <string>

#include "market/tables/TorgTablesForm.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QRadioButton;

class TTorgTablesPropsForm final : public QDialog {
    Q_OBJECT
public:
    // For the tab of the window's TorgTable.
    explicit TTorgTablesPropsForm(TTorgTablesForm* owner);

    // The controls into the tab's filter, the table reopened with it; "Применить" disabled.
    void Apply();
    // The controls into the tab's default filter, not applied.
    void SaveDefaults();
    // The filter the controls stand for now.
    TTorgTableFilter ControlsFilter() const;
    void UpdateCaption();

    QRadioButton *rbPeriod = nullptr, *rbRange = nullptr;
    QComboBox *cbPeriod = nullptr, *cbDateBegin = nullptr, *cbDateEnd = nullptr, *cbIndexTip = nullptr;
    QDateEdit *dtpBegin = nullptr, *dtpEnd = nullptr;
    QCheckBox* chbShare = nullptr;
    QLabel *lbShareDescr = nullptr, *lbSession = nullptr;
    QPushButton *btnSelectShare = nullptr, *btnApply = nullptr, *btnOK = nullptr, *btnDefault = nullptr,
                *btnCancel = nullptr;

private:
    void BuildControls();
    void LoadFilter();
    void ShowShare();
    void DateTypeChanged();
    void Changed();
    void SelectShareClicked();

    TTorgTablesForm* owner_;
    TTorgTableKind kind_;
    std::string session_ = "*";
    std::string share_;
};
