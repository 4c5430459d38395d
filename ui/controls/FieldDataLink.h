#pragma once
// The link of one data-aware control to one field of the dataset behind a data source: it tells
// the control when the field's value may have changed (another record, another dataset, a
// cancelled edit) and, when the control was edited, asks it to write its value back at
// UpdateRecord. The dataset or the data source may go first: the link then holds none.
// User-interface thread only.

#include <QMetaObject>
#include <QPointer>

#include <functional>
#include <string>

#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSource.h"

class TFieldDataLink {
public:
    TFieldDataLink();
    ~TFieldDataLink();
    TFieldDataLink(const TFieldDataLink&) = delete;
    TFieldDataLink& operator=(const TFieldDataLink&) = delete;

    TDataSource* DataSource() const { return source_.data(); }
    void SetDataSource(TDataSource* source);
    const std::string& FieldName() const { return fieldName_; }
    void SetFieldName(const std::string& name);
    // The control shows the field only; Edit refuses.
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool on) { readOnly_ = on; }

    TClientDataSet* DataSet() const { return dataSet_; }
    // The field of an open dataset; none otherwise.
    TField* Field() const;
    bool Active() const { return dataSet_ && dataSet_->Active(); }
    // Puts the dataset into edit mode when it is not already; whether it is editing now.
    bool Edit();
    // The control changed its value: UpdateRecord will ask for it.
    void Modified() { modified_ = true; }
    bool IsModified() const { return modified_; }
    // Calls OnUpdateData when the control was modified; what it raises goes to the caller.
    void UpdateRecord();
    // Forgets the modification and shows the field again.
    void Reset();

    std::function<void()> OnDataChange;
    std::function<void()> OnUpdateData;

private:
    // Hears the dataset: each change that may touch the current record's field, and its end.
    class Listener : public TDataSetListener {
    public:
        explicit Listener(TFieldDataLink& link) : link_(link) {}
        void DataSetChanged(TClientDataSet& sender, TDataChange change, int recNo) override;
        void DataSetDestroying(TClientDataSet& sender) override;

    private:
        TFieldDataLink& link_;
    };

    void Bind(TClientDataSet* dataSet);
    void DataChanged();

    QPointer<TDataSource> source_;
    QMetaObject::Connection replaced_;
    TClientDataSet* dataSet_ = nullptr;
    std::string fieldName_;
    bool readOnly_ = false;
    bool modified_ = false;
    // Set while the link posts the control's value, so that the post's own notices do not
    // overwrite the control with what it is writing.
    bool updating_ = false;
    Listener listener_{*this};
};
