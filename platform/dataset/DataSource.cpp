/*
 * Keeps the dataset pointer and the listener registered on that dataset in step, and signals when
 * either changes.
 */
#include "platform/dataset/DataSource.h"

TDataSource::TDataSource(QObject* parent) : QObject(parent) {}

TDataSource::~TDataSource() {
    if (dataSet_) dataSet_->RemoveListener(&watch_);
}

void TDataSource::SetDataSet(TClientDataSet* dataSet) {
    if (dataSet == dataSet_) return;
    if (dataSet_) dataSet_->RemoveListener(&watch_);
    dataSet_ = dataSet;
    if (dataSet_) dataSet_->AddEndListener(&watch_);
    emit DataSetReplaced(dataSet_);
}

void TDataSource::Watch::DataSetDestroying(TClientDataSet& sender) {
    // A notice from a dataset that was already replaced must not clear the current one.
    if (owner_.dataSet_ != &sender) return;
    owner_.dataSet_ = nullptr;
    emit owner_.DataSetReplaced(nullptr);
}
