#pragma once
// One notification on an off-exchange deal, "Уведомление по внебиржевой сделке": the latest
// notification of a deal (the greatest notification date; of equal dates the first in the
// table's order), copied from the stored tor_tab_vb_report into the window's own dataset and
// shown on top of the other windows. One window at a time. User-interface thread only.

#include <memory>
#include <string>

#include "platform/dataset/ClientDataSet.h"
#include "ui/layout/TCBaseCustomForm.h"

class TDataSource;

// The latest notification of the deal in the dataset's view: the dataset's filter is the
// deal's for the scan and given back afterwards, its controls disabled meanwhile. found: the
// row; false when the deal has none or the number is blank.
bool ScanLastVBReport(TClientDataSet& reports, const std::string& sdel, TBookmark& found);
// The latest notification of the deal in the stored table, copied into out (made with the
// table's fields when its fields differ); false, out untouched, when there is none.
bool FindLastVBReport(const std::string& sdel, TClientDataSet& out);

class TVBReportForm : public TTCBaseCustomForm {
    Q_OBJECT

public:
    TVBReportForm();
    ~TVBReportForm() override;

    // Every read-only data edit's text to the left.
    void AlignFields();
    TClientDataSet& DataSet() { return *dataSet_; }

protected:
    void CreateForm() override;
    void FormCreate() override;
    void FormDestroy() override;

private:
    std::unique_ptr<TClientDataSet> dataSet_;
    std::unique_ptr<TClientDataSet> spis_;
    TDataSource* source_ = nullptr;
};

// The latest notification of the deal in the window (made once, "NORMAL"), brought up on top
// without moving; nothing opens when the deal has none.
void ShowVBReport(const std::string& sdel);
// The open window; none.
TVBReportForm* VBReportWindow();
