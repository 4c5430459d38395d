#pragma once
// A read-only edit that shows the name of the code held in a bound field, looked up in a
// reference list of sys_tab_spis30 (list code, group mask, code and name columns), read as the
// reference combo box reads it (TSpisListSource). The list is read again whenever one of its
// settings changes; a program may set the codes and names itself
// instead (CustomValues). User-interface thread only.

#include <QLineEdit>
#include <QStringList>

#include <functional>
#include <string>

#include "ui/controls/FieldDataLink.h"
#include "ui/controls/mxSpisComboBox.h"

class TClientDataSet;
class TDataSource;

class TmxSpisEdit : public QLineEdit, public TSpisListSettings {
    Q_OBJECT

public:
    // May reject a code while the list is read.
    using TFilterSpisCodeEvent = std::function<void(const std::string& code, bool& accept)>;

    explicit TmxSpisEdit(QWidget* parent = nullptr);
    ~TmxSpisEdit() override;

    TDataSource* DataSource() const { return dataLink_.DataSource(); }
    void SetDataSource(TDataSource* source) { dataLink_.SetDataSource(source); }
    const std::string& DataField() const { return dataLink_.FieldName(); }
    void SetDataField(const std::string& field) { dataLink_.SetFieldName(field); }

    const std::string& UndefinedItem() const { return undefinedItem_; }
    void SetUndefinedItem(const std::string& v);
    bool CustomValues() const { return customValues_; }
    void SetCustomValues(bool v) { customValues_ = v; }
    const QStringList& Values() const { return values_; }
    void SetValues(const QStringList& v);
    const QStringList& Items() const { return items_; }
    void SetItems(const QStringList& v);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool v);

    TFilterSpisCodeEvent OnFilterSpisCode;

    // Reads the list again from the reference dataset (only when active, not custom and with a
    // dataset); the dataset's position and its controls are given back on every way out.
    void Reload();
    // The text shown for the bound field's value.
    QString GetDisplayText() const;
    // The bound field changed: the text follows.
    void DataChange();

protected:
    void ReloadList() override { Reload(); }

private:
    void ShowText();

    bool customValues_ = false;
    bool autoSize_ = false;
    std::string undefinedItem_;
    QStringList values_;
    QStringList items_;
    TFieldDataLink dataLink_;
};
