#pragma once
// The link between a dataset and the controls that show it. Data-aware controls publish a
// "DataSource" property of this type (and a "DataField" text naming their field), so that
// windows and helpers can find the dataset behind any control by its properties alone.

#include "platform/dataset/ClientDataSet.h"

#include <QObject>

class TDataSource : public QObject {
    Q_OBJECT

public:
    explicit TDataSource(QObject* parent = nullptr);
    ~TDataSource() override;

    // The dataset is owned elsewhere; when it is destroyed first, the source lets go of it
    // and is left without one.
    TClientDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(TClientDataSet* dataSet);

signals:
    // Another dataset (or none) is behind the source: one was set, or the one there was
    // destroyed.
    void DataSetReplaced(TClientDataSet* dataSet);

private:
    // Hears the dataset's end.
    class Watch : public TDataSetListener {
    public:
        explicit Watch(TDataSource& owner) : owner_(owner) {}
        void DataSetDestroying(TClientDataSet& sender) override;

    private:
        TDataSource& owner_;
    };

    TClientDataSet* dataSet_ = nullptr;
    Watch watch_{*this};
};
