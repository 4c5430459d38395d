/*
 * Keeps a control in step with one dataset field through two channels: the data source's signal
 * that its dataset was replaced, and a listener on the dataset itself. Both end in DataChanged,
 * which calls the control's OnDataChange unless the link is just posting that control's value. In
 * the other direction the control calls Edit, then Modified, and UpdateRecord collects the value
 * through OnUpdateData.
 */
#include "ui/controls/FieldDataLink.h"

#include <QObject>

TFieldDataLink::TFieldDataLink() = default;

TFieldDataLink::~TFieldDataLink() {
    // The connected lambda holds this link's address, so the connection must end with the link.
    QObject::disconnect(replaced_);
    Bind(nullptr);
}

void TFieldDataLink::SetDataSource(TDataSource* source) {
    if (source_.data() == source) return;
    QObject::disconnect(replaced_);
    source_ = source;
    if (source)
        replaced_ = QObject::connect(source, &TDataSource::DataSetReplaced, [this](TClientDataSet* ds) {
            Bind(ds);
            Reset();
        });
    // Bound before Reset, because OnDataChange reads the field through the new dataset.
    Bind(source ? source->DataSet() : nullptr);
    Reset();
}

void TFieldDataLink::SetFieldName(const std::string& name) {
    if (fieldName_ == name) return;
    fieldName_ = name;
    Reset();
}

TField* TFieldDataLink::Field() const {
    if (!Active() || fieldName_.empty()) return nullptr;
    return dataSet_->FindField(fieldName_);
}

bool TFieldDataLink::Edit() {
    if (readOnly_ || !Active() || dataSet_->ReadOnly()) return false;
    const TDataSetState state = dataSet_->State();
    if (state == dsEdit || state == dsInsert) return true;
    if (state != dsBrowse) return false;
    dataSet_->Edit();
    return dataSet_->State() == dsEdit || dataSet_->State() == dsInsert;
}

void TFieldDataLink::UpdateRecord() {
    if (!modified_) return;
    updating_ = true;
    // Clears the flag even when OnUpdateData raises. In that case modified_ stays set, so a later
    // UpdateRecord asks again.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{updating_};
    if (OnUpdateData) OnUpdateData();
    modified_ = false;
}

void TFieldDataLink::Reset() {
    modified_ = false;
    DataChanged();
}

void TFieldDataLink::Bind(TClientDataSet* dataSet) {
    // Rebinding the same dataset must not register the listener twice.
    if (dataSet_ == dataSet) return;
    if (dataSet_) dataSet_->RemoveListener(&listener_);
    dataSet_ = dataSet;
    if (dataSet_) {
        dataSet_->AddListener(&listener_);
        dataSet_->AddEndListener(&listener_);
    }
}

void TFieldDataLink::DataChanged() {
    if (!updating_ && OnDataChange) OnDataChange();
}

void TFieldDataLink::Listener::DataSetChanged(TClientDataSet& sender, TDataChange change, int recNo) {
    switch (change) {
        case TDataChange::RowChanged:
            // Another row changed in place: the current one keeps its value.
            if (recNo != 0 && recNo != sender.RecNo()) return;
            break;
        case TDataChange::StateChanged:
            // Entering an edit keeps the values; an insert shows a blank record and leaving
            // an edit may have cancelled it.
            if (sender.State() == dsEdit || sender.State() == dsSetKey) return;
            break;
        case TDataChange::RowInserted:
        case TDataChange::RowDeleted:
        case TDataChange::Reset:
        case TDataChange::Scrolled: break;
    }
    link_.modified_ = false;
    link_.DataChanged();
}

void TFieldDataLink::Listener::DataSetDestroying(TClientDataSet&) {
    // Cleared before the notice, so that Field() answers nullptr and the control does not reach
    // into the dying dataset.
    link_.dataSet_ = nullptr;
    link_.modified_ = false;
    link_.DataChanged();
}
