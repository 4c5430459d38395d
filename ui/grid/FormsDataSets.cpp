#include "ui/grid/FormsDataSets.h"

#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSource.h"
#include "ui/controls/ScreenForms.h"

#include <QObject>

#include <algorithm>
#include <exception>
#include <vector>

namespace {

enum : int { kOpenAction = 1, kCloseAction = 2 };

void Treat(TClientDataSet& ds, bool enable, int action) {
    if (ds.Active()) ds.First();
    if (enable) {
        if (action == kOpenAction) {
            try {
                ds.Open();
            } catch (const std::exception&) {
                // A dataset that cannot open stays closed; its controls are enabled all the same.
            }
        }
        ds.EnableControls();
    } else {
        if (action == kCloseAction) {
            try {
                ds.Close();
            } catch (const std::exception&) {
                // A dataset that cannot close stays open; its controls are disabled all the same.
            }
        }
        ds.DisableControls();
    }
}

}  // namespace

int WalkDataSets(QObject* owner, bool enable, int action) {
    if (!owner) return 0;
    // Two sources naming one dataset must not disable its controls twice: the engine counts
    // the calls, and the thaw enables each dataset only once.
    std::vector<TClientDataSet*> seen;
    for (TDataSource* source : owner->findChildren<TDataSource*>()) {
        TClientDataSet* ds = source->DataSet();
        if (!ds || std::find(seen.begin(), seen.end(), ds) != seen.end()) continue;
        seen.push_back(ds);
        Treat(*ds, enable, action);
    }
    return static_cast<int>(seen.size());
}

int WalkFormsDataSets(bool enable, int action) {
    int count = 0;
    for (const QPointer<QWidget>& form : ScreenForms())
        if (form) count += WalkDataSets(form.data(), enable, action);
    return count;
}

int FormsDataSetsOpen(bool open) { return WalkFormsDataSets(true, open ? kOpenAction : 0); }

int FormsDataSetsClose(bool close) { return WalkFormsDataSets(false, close ? kCloseAction : 0); }
