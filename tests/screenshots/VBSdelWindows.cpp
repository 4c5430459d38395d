// The off-exchange deal windows over the demo day: the registration of a new deal taken from a
// registered one, the cancellation of that deal with its agreement filled in, the deals list on
// a deal waiting for registration with the edit panel shown (one row of each status), the
// notifications on the registered deal, and its latest notification.
#include "platform/DateTime.h"
#include "platform/dataset/ClientDataSet.h"
#include "refdata/vbsdel/VBReport.h"
#include "refdata/vbsdel/VBSdelCancel.h"
#include "refdata/vbsdel/VBSdelEdit.h"
#include "refdata/vbsdel/VBSdelList.h"
#include "refdata/vbsdel/VBSdelReport.h"
#include "tests/screenshots/Screenshots.h"
#include "ui/grid/mxDBGrid.h"

namespace {

constexpr char kRegistered[] = "001/001/00005001";

TVBSdelData RegisteredDeal(const screenshots::TReplica& replica) {
    const std::unique_ptr<screenshots::TReplicaTable> deals = replica.Table("tor_tab_vb_sdel");
    TVBSdelData data;
    if ((*deals)->Locate("sdel", Variant(std::string(kRegistered)))) FillVBSdelData(**deals, data);
    return data;
}

const screenshots::TScreenshot kEdit("TVBSdelEditForm", [](const screenshots::TReplica& replica) -> QWidget* {
    TVBSdelData data = RegisteredDeal(replica);
    data.kolich = Currency::FromInt(75);
    data.summ = Currency::FromInt(13000);
    ShowVBSdelEditRec(data, 'i');
    return VBSdelEditWindow();
});

const screenshots::TScreenshot kCancel("TVBSdelCancelForm", [](const screenshots::TReplica& replica) -> QWidget* {
    TVBSdelData data = RegisteredDeal(replica);
    data.num_can = "Р-2";
    data.dat_can = EncodeDate(2026, 12, 15);
    ShowVBSdelCancel(data);
    return VBSdelCancelWindow();
});

const screenshots::TScreenshot kList("TVBSdelListForm", [](const screenshots::TReplica&) -> QWidget* {
    ShowVBSdelList("001/001/00005002");
    TVBSdelListForm* list = VBSdelListWindow();
    if (!list) return nullptr;
    list->ShowEditPanel();
    // Every status's row above the panel, every column's title whole.
    list->resize(list->width(), list->height() + list->fontMetrics().height() * 6);
    screenshots::FitColumns(list, *list->DBGrid);
    return list;
});

const screenshots::TScreenshot kReports("TVBSdelReportForm", [](const screenshots::TReplica&) -> QWidget* {
    ShowVBSdelReport(kRegistered);
    TVBSdelReportForm* reports = VBSdelReportWindow();
    if (reports) screenshots::FitColumns(reports, *reports->DBGrid);
    return reports;
});

const screenshots::TScreenshot kReport("TVBReportForm", [](const screenshots::TReplica&) -> QWidget* {
    ShowVBReport(kRegistered);
    TVBReportForm* report = VBReportWindow();
    // Wide enough for the longest type's name.
    if (report) report->resize(report->fontMetrics().averageCharWidth() * 110, report->height());
    return report;
});

}  // namespace
