/*
 * Finds the latest notice of a deal in the stored report table and shows it in one reused window.
 * ShowVBReport makes the window when there is none and has FindLastVBReport copy the record found
 * into the window's own dataset, from which the bound controls take their text. The search runs on
 * a clone of the table that is closed on return, so the window depends on the copy alone.
 * ScanLastVBReport picks the record by date under a temporary filter.
 */
#include "refdata/vbsdel/VBReport.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include "foundation/mxStrings.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/FilterExpr.h"
#include "refdata/spis/mxSpisEdit.h"
#include "refdata/vbsdel/VBSdelControls.h"
#include "refdata/vbsdel/VBSdelData.h"
#include "ui/controls/DBEdits.h"
#include "ui/controls/TradeTables.h"

namespace {

constexpr char kCaption[] = "Уведомление по внебиржевой сделке";
constexpr char kReportTable[] = "tor_tab_vb_report";

// Turns null by itself when the window is destroyed, and the next ShowVBReport then makes a new
// one.
QPointer<TVBReportForm> gReport;

// The dataset's filter while it lives: the deal's for a scan, the previous one back afterwards.
class TDealFilter {
public:
    // The initialisers save the old filter and its state before the body changes them. Controls
    // are disabled so that views bound to the dataset do not follow the scan.
    TDealFilter(TClientDataSet& ds, const std::string& sdel) : ds_(ds), filter_(ds.Filter()), filtered_(ds.Filtered()) {
        ds_.DisableControls();
        ds_.SetFiltered(false);
        ds_.SetFilter("sdel=" + QuotedFilterText(sdel));
        ds_.SetFiltered(true);
    }
    ~TDealFilter() {
        // Filtering is off while the text is exchanged, so the old expression takes effect only
        // with its old state; the controls come back last, when everything is restored.
        ds_.SetFiltered(false);
        ds_.SetFilter(filter_);
        ds_.SetFiltered(filtered_);
        ds_.EnableControls();
    }

private:
    TClientDataSet& ds_;
    const std::string filter_;
    const bool filtered_;
};

// Gives the clone of the stored table back however the copy ends.
class TReportClone {
public:
    TReportClone() : open_(OpenTradeTableClone(kReportTable, &clone_)) {}
    ~TReportClone() {
        // Only a clone that was really opened is closed.
        if (open_) CloseTradeTableClone(kReportTable, &clone_);
    }
    TClientDataSet* get() { return open_ && clone_.Active() ? &clone_ : nullptr; }

private:
    // Must stay declared before open_: members are initialised in this order, and the opening call
    // needs a constructed clone_.
    TClientDataSet clone_;
    bool open_;
};

// Compares position by position, so the same fields in another order count as different.
bool SameFields(TClientDataSet& a, TClientDataSet& b) {
    const auto& x = a.FieldDefs().Items();
    const auto& y = b.FieldDefs().Items();
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (x[i].name != y[i].name || x[i].dataType != y[i].dataType || x[i].size != y[i].size) return false;
    return true;
}

}  // namespace

bool ScanLastVBReport(TClientDataSet& reports, const std::string& sdel, TBookmark& found) {
    const std::string number = TrimEx(sdel);
    // A blank number is turned away before a filter is built from it; found is then left as it
    // was.
    if (number.empty() || !reports.Active()) return false;
    // Lives until the return, so the caller gets the bookmark with the previous filter already
    // back in force.
    TDealFilter filter(reports, number);
    TDateTime latest = 0;
    bool any = false;
    for (reports.First(); !reports.Eof(); reports.Next()) {
        const TDateTime rdat = reports.FieldByName("rdat").AsDateTime();
        // Strictly later, starting from 0: a record dated 0 is never taken, and of equal dates the
        // first one met wins. With 45000.5, 45001.25 and 45001.25 the second record is found.
        if (rdat > latest) {
            latest = rdat;
            found = reports.GetBookmark();
            any = true;
        }
    }
    return any;
}

bool FindLastVBReport(const std::string& sdel, TClientDataSet& out) {
    TReportClone clone;
    TClientDataSet* reports = clone.get();
    TBookmark found;
    // The bookmark was taken under the deal's filter, which is gone by now, hence the check before
    // going to it. Every failure returns here, before out is touched.
    if (!reports || !ScanLastVBReport(*reports, sdel, found) || !reports->BookmarkValid(found)) return false;
    reports->GotoBookmark(found);
    // The structure is rebuilt only when out is closed or its fields differ; otherwise the dataset
    // stays open and only its record is replaced.
    if (!out.Active() || !SameFields(out, *reports)) {
        out.Close();
        out.FieldDefs().Clear();
        for (const TFieldDef& def : reports->FieldDefs().Items()) out.FieldDefs().Add(def.name, def.dataType, def.size);
        out.CreateDataSet();
    }
    // Leaves out with exactly one record, however often it is refilled.
    out.EmptyDataSet();
    out.Append();
    out.CopyRecordFrom(*reports);
    out.Post();
    return true;
}

TVBReportForm::TVBReportForm() : dataSet_(std::make_unique<TClientDataSet>()) {}

TVBReportForm::~TVBReportForm() = default;

void TVBReportForm::CreateForm() {
    TTCBaseCustomForm::CreateForm();
    setWindowTitle(QString::fromUtf8(kCaption));
    source_ = new TDataSource(this);
    source_->SetDataSet(dataSet_.get());
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("P_Body"));
    auto* grid = new QGridLayout(body);
    int row = 0;
    auto edit = [&](const char* field) { return MakeVBFieldEdit(body, source_, field); };
    auto spis = [&](const char* field, const char* list) { return MakeVBSpisEdit(body, source_, field, list); };
    auto add = [&](const char* caption, std::initializer_list<QWidget*> controls) {
        grid->addWidget(new QLabel(QString::fromUtf8(caption), body), row, 0);
        int column = 1;
        // A lone control spans both value columns; a pair, such as a number and its date, takes
        // one column each.
        for (QWidget* c : controls) grid->addWidget(c, row, column++, 1, controls.size() == 1 ? 2 : 1);
        ++row;
    };
    add("Номер уведомления", {edit("rept")});
    add("Дата уведомления", {edit("rdat")});
    add("Тип уведомления", {spis("tip_d", "VBTD")});
    add("– Номер отчёта", {edit("sdel")});
    add("– Дата отчёта", {edit("sdat")});
    add("– Состояние", {spis("status", "VBSS")});
    add("Лицо, отчуждающее товар", {edit("csale_name")});
    add("ИНН отчуждающего товар", {edit("csale_inn")});
    grid->addWidget(new QLabel(QStringLiteral("Протокол> Запрос на регистрацию заключения сделки:"), body), row++, 0, 1,
                    3);
    add("Номер, дата", {edit("prot_o"), edit("pdat_o")});
    grid->addWidget(new QLabel(QStringLiteral("Протокол> Запрос на регистрацию расторжения сделки:"), body), row++, 0,
                    1, 3);
    add("Номер, дата", {edit("prot_p"), edit("pdat_p")});
    auto* report = new TDBMemo(body);
    report->setObjectName(QStringLiteral("DBM_report"));
    report->setReadOnly(true);
    report->SetDataSource(source_);
    report->SetDataField("report");
    grid->addWidget(new QLabel(QStringLiteral("Текст уведомления"), body), row++, 0, 1, 3);
    grid->addWidget(report, row++, 0, 1, 3);
    // A number and its date share a line: the date and time take a half, not just their hint.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    layout()->addWidget(body);
    // Wide enough for the longest kind and state names of the lists beside their captions.
    resize(fontMetrics().averageCharWidth() * 100, fontMetrics().height() * 26);
}

// All the list edits share the one cursor spis_. They are found as children, so CreateForm must
// have built them by now.
void TVBReportForm::FormCreate() {
    spis_ = OpenVBSpisCursor();
    for (TmxSpisEdit* e : findChildren<TmxSpisEdit*>()) e->SetSpisDataSet(spis_.get());
    TTCBaseCustomForm::FormCreate();
}

void TVBReportForm::FormDestroy() {
    // The edits let go of the cursor before it is freed; in the reverse order they would keep a
    // pointer to a destroyed dataset.
    for (TmxSpisEdit* e : findChildren<TmxSpisEdit*>()) e->SetSpisDataSet(nullptr);
    spis_.reset();
    TTCBaseCustomForm::FormDestroy();
}

// The list edits are line edits too and are covered as well. Setting the cursor to 0 shows a long
// value from its start, so this is called after the record has been filled in.
void TVBReportForm::AlignFields() {
    for (QLineEdit* e : findChildren<QLineEdit*>())
        if (e->isReadOnly()) {
            e->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            e->setCursorPosition(0);
        }
}

TVBReportForm* VBReportWindow() { return gReport; }

void ShowVBReport(const std::string& sdel) {
    if (!gReport) gReport = TTCBaseForm::Create<TVBReportForm>(nullptr, "", "NORMAL");
    // Without a notice the window is neither shown nor raised, and a window already open keeps its
    // earlier record.
    if (!FindLastVBReport(sdel, gReport->DataSet())) return;
    gReport->AlignFields();
    // On top, where it stands: the flag is set before the showing, which keeps the geometry.
    const QRect where = gReport->geometry();
    // Changing a window flag hides a window that is on screen, so its visibility must be read
    // first and show() called afterwards. The saved geometry is put back only for a window that
    // was showing.
    const bool shown = gReport->isVisible();
    gReport->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (shown) gReport->setGeometry(where);
    gReport->show();
    gReport->raise();
}
