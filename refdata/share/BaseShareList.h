#pragma once
// The base goods window "Базовые товары": the central data module's base goods with their
// section and group, filtered by the commodity groups the user ticks (kept per instance in the
// window's settings, section "c_group:" + instance). It opens once as a window of its own
// ("NORMAL") or as the off-exchange deal form's modal chooser ("SELECT"), in which a double
// click or Enter chooses the row. User-interface thread only.

#include <string>

#include "refdata/spis/SpisList.h"
#include "ui/grid/TCBaseTableForm.h"

class QLineEdit;
class TDBEdit;
class TDBMemo;
class TmxSpisEdit;

// The group filter of the ticked groups: "([c_group] LIKE '%<code>%')" for each, joined by
// " OR "; empty when every group or none is ticked.
std::string BaseShareGroupFilter(const TSpisList& groups);

class TBaseShareListForm : public TTCBaseTableForm {
    Q_OBJECT

public:
    using TTCBaseTableForm::TTCBaseTableForm;
    ~TBaseShareListForm() override;

    // The user filter of the ticked groups, in force at once.
    void ApplyGroupFilter();
    // The name text of the current row: the trimmed name, and the separator and the trimmed
    // description when there is one.
    std::string NameDescr(const std::string& separator);
    TSpisList& Groups() { return groups_; }

    TmxSpisEdit* SE_Section = nullptr;  // c_section in CDEP
    TmxSpisEdit* SE_Group = nullptr;    // c_group in CGRP
    TDBEdit* DBE_Name = nullptr;
    TDBMemo* DBM_Descr = nullptr;
    TAction* acCGroupFilter = nullptr;

    void acCGroupFilterExecute();

protected:
    void InitFields() override;
    void CreateForm() override;
    void FormCreate() override;

private:
    void CreateEditPanel();
    std::string GroupSection() const { return "c_group:" + InstName; }

    // Every commodity group with its tick, loaded with the window and freed with it.
    TSpisList groups_;
};

// The window over the data module's base goods; the user is told when the tables are not
// initialised.
void ShowBaseShareList();
// The chooser: starts on the base good given (exact code) when one is given; on a choice the
// code and the name text (NameDescr) of the row and true; false, both untouched, when cancelled
// or without initialised tables.
bool SelectBaseShare(std::string& share, std::string& nameText, const std::string& separator);
// The name text of the base good of the code, read from a clone of the base goods; true when the
// good was found; nothing, false, when the tables are not initialised.
bool BaseShareNameDescr(const std::string& share, std::string& nameText, const std::string& separator);
// The open window "NORMAL", none.
TBaseShareListForm* BaseShareListWindow();
