#pragma once
// The link between a dataset and the controls that show it. Data-aware controls publish a
// "DataSource" property of this type (and a "DataField" text naming their field), so that
// windows and helpers can find the dataset behind any control by its properties alone.

#include <QObject>

class TClientDataSet;

class TDataSource : public QObject {
    Q_OBJECT

public:
    explicit TDataSource(QObject* parent = nullptr) : QObject(parent) {}

    // The dataset is owned elsewhere and must outlive its use through this source.
    TClientDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(TClientDataSet* dataSet) { dataSet_ = dataSet; }

private:
    TClientDataSet* dataSet_ = nullptr;
};
