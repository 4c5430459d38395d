#pragma once
// The record inspector: a small stay-on-top window listing every field of a dataset's current
// record with its value (index fields in bold capitals, values coloured by type, empty values
// "null"). It follows the dataset: a scroll refreshes the values once however fast it scrolls,
// and the dataset closing or going, or the window that owns the dataset closing, closes it.
// One inspector in the process at a time. User-interface thread only.

#include <QObject>
#include <QPointer>
#include <QTreeWidget>
#include <QWidget>

#include <string>

#include "platform/MessageLoop.h"
#include "platform/dataset/ClientDataSet.h"

// The list of fields and values, "lvRecInfo"; WM_APP_RECINFO_REFRESH rewrites the values.
class TDSListView : public QTreeWidget, public MessageTarget {
    Q_OBJECT

public:
    explicit TDSListView(QWidget* parent = nullptr);
    ~TDSListView() override;

    TClientDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(TClientDataSet* dataSet) { dataSet_ = dataSet; }
    bool SortedByName() const { return sortedByName_; }

    // One row per field in field order, columns as wide as their texts.
    void Fill();
    // WMRecInfoRefresh: the values of the rows written again.
    void WMRecInfoRefresh();
    // Field order against alphabetical order of the names.
    void SwitchOrder();
    // The message box texts of the selected row's field and of the record.
    std::string FieldInfoText() const;
    std::string RecordInfoText() const;

    // The text a field's value shows: "undefined" without a field, "null" when empty.
    static std::string ValueText(const TField* field);

signals:
    // The values were written again.
    void Refreshed();

protected:
    LResult HandleMessage(MessageId msg, WParam wParam, LParam lParam) override;

private:
    void WriteRow(QTreeWidgetItem& row, const TField* field) const;
    TField* FieldOfRow(const QTreeWidgetItem& row) const;

    TClientDataSet* dataSet_ = nullptr;
    bool sortedByName_ = false;
};

// The inspector's window and its watch over the dataset and the window that owns it. The
// dataset is watched as one of its listeners, so several watchers of one dataset never
// displace each other, and a dataset that goes first only ends the watch.
class TFormManager : public QObject, public TDataSetListener {
    Q_OBJECT

public:
    TFormManager(TClientDataSet& dataSet, QWidget* owner);
    ~TFormManager() override;

    TClientDataSet* DataSet() const { return dataSet_; }
    QWidget* Form() const { return form_; }
    TDSListView* ListView() const { return listView_; }
    // Unhooks at once and frees the inspector once control is back in the event loop.
    void CloseInspector();
    // The window sized to its list within the limits.
    void SizeWindow();

    void DataSetChanged(TClientDataSet& sender, TDataChange change, int recNo) override;
    void DataSetDestroying(TClientDataSet& sender) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Unhook();

    TClientDataSet* dataSet_;
    QPointer<QWidget> owner_;
    QPointer<QWidget> form_;
    TDSListView* listView_ = nullptr;
    bool closing_ = false;
};

// Opens the inspector for an open dataset (owner: the window whose close ends it, may be
// none) and answers its list's handle; an inspector of another dataset closes first. When the
// inspector of this dataset is already showing it comes to the front and the answer is 0, as
// it is for a dataset that is not open.
WindowHandle ShowRecordInfo(TClientDataSet* dataSet, QWidget* owner = nullptr);
// The inspector is on the screen.
bool RecordInfoShowing();
// The inspector in use; none while none is showing.
TFormManager* RecordInfoManager();
