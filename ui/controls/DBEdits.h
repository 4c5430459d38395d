#pragma once
// Read-only data-aware edits: a one-line edit and a memo that show one field of the current
// record of the dataset behind a data source, following the record through their field data
// link. User-interface thread only.

#include <QLineEdit>
#include <QPlainTextEdit>

#include <string>

#include "ui/controls/FieldDataLink.h"

class TDBEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit TDBEdit(QWidget* parent = nullptr);
    void SetDataSource(TDataSource* source) { link_.SetDataSource(source); }
    void SetDataField(const std::string& field) { link_.SetFieldName(field); }
    const std::string& DataField() const { return link_.FieldName(); }

private:
    TFieldDataLink link_;
};

class TDBMemo : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit TDBMemo(QWidget* parent = nullptr);
    void SetDataSource(TDataSource* source) { link_.SetDataSource(source); }
    void SetDataField(const std::string& field) { link_.SetFieldName(field); }
    const std::string& DataField() const { return link_.FieldName(); }

private:
    TFieldDataLink link_;
};
