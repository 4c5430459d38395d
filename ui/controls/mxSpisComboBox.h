#pragma once
// mxSpisComboBox: a drop-down list of one reference list of the "sys_tab_spis30" kind (rows of
// list name, group, code and description side by side): it shows the descriptions of one list,
// sorted, and works in codes. Its value is the code of the chosen entry; through an optional
// data link it reads and writes that code in a field of another dataset. Windows set the
// reference dataset once they found it; every list property reloads the entries.
// User-interface thread only.

#include <QComboBox>
#include <QRegularExpression>
#include <QStringList>

#include <functional>
#include <string>

#include "platform/Currency.h"
#include "ui/controls/FieldDataLink.h"

class TClientDataSet;
class TDataSource;

// Where a reference list stands in its dataset and how its rows are read: the list's name, its
// group mask and columns, whether it is read at all and whether its texts are trimmed. The
// controls that show such a list (this box, the reference edit) read it through one of these.
class TSpisListSource {
public:
    TSpisListSource();

    TClientDataSet* dataSet = nullptr;
    std::string spis = "*";
    std::string spisField = "spis";
    std::string spisGroupField = "group";
    std::string spisCodeField = "kod";
    std::string spisDescrField = "name";
    bool active = true;
    bool disableTrim = false;

    const std::string& Group() const { return group_; }
    // The wildcard mask a row's group must match, case ignored.
    void SetGroup(const std::string& mask);
    // Without blanks at both ends, unless disableTrim.
    std::string Trimmed(const std::string& text) const;
    // The dataset is open and a list is named.
    bool Ready() const;
    // Reads the rows in place (the dataset's cursor, views and controls stay as they are): each
    // row of the list (its name compared without regard to case; "*" any) whose group (null as
    // empty) matches the mask and that has a description gives its code, the list's name where
    // there is no code column; a null or empty code is passed over, acceptCode may refuse one
    // (what it raises ends the reading), and entry takes the code and the untrimmed description.
    void Read(const std::function<bool(const std::string& code)>& acceptCode,
              const std::function<void(const std::string& code, const std::string& descr)>& entry) const;

private:
    std::string group_ = "*";
    QRegularExpression groupMask_;
};

// The settings of the reference list a control shows, as the control's properties: each change
// has the control read its list again (ReloadList).
class TSpisListSettings {
public:
    virtual ~TSpisListSettings() = default;

    TClientDataSet* SpisDataSet() const { return list_.dataSet; }
    void SetSpisDataSet(TClientDataSet* v);
    const std::string& Spis() const { return list_.spis; }
    void SetSpis(const std::string& v);
    const std::string& SpisGroup() const { return list_.Group(); }
    void SetSpisGroup(const std::string& v);
    const std::string& SpisField() const { return list_.spisField; }
    void SetSpisField(const std::string& v);
    const std::string& SpisGroupField() const { return list_.spisGroupField; }
    void SetSpisGroupField(const std::string& v);
    const std::string& SpisCodeField() const { return list_.spisCodeField; }
    void SetSpisCodeField(const std::string& v);
    const std::string& SpisDescrField() const { return list_.spisDescrField; }
    void SetSpisDescrField(const std::string& v);
    bool SpisActive() const { return list_.active; }
    void SetSpisActive(bool v);
    bool DisableTrim() const { return list_.disableTrim; }
    void SetDisableTrim(bool v);

protected:
    // Reads the list again after a setting changed.
    virtual void ReloadList() = 0;

    TSpisListSource list_;
};

class TmxSpisComboBox : public QComboBox, public TSpisListSettings {
    Q_OBJECT

public:
    using TFilterSpisCodeEvent = std::function<void(const std::string& spisCode, bool& accept)>;
    using TAcceptSpisValueEvent = std::function<void(const std::string& value, bool& accept)>;

    explicit TmxSpisComboBox(QWidget* parent = nullptr);
    ~TmxSpisComboBox() override;

    // Reloads the entries from the reference dataset; keepValue makes the next SetValue select
    // whatever the current value was.
    void Reload(bool keepValue);
    // Selects the entry of the code (exact comparison); a code no entry has is kept as the
    // value with no entry selected.
    void SetValue(const std::string& code);
    const std::string& Value() const { return value_; }
    std::string GetValueByIndex(int index) const;
    // The code of the first entry whose text equals the text without regard to case.
    std::string FindValueByText(const std::string& text) const;
    void SetValueByIndex(int index) { SetValue(GetValueByIndex(index)); }
    void SetValueByText(const std::string& text) { SetValue(FindValueByText(text)); }

    bool CustomValues() const { return customValues_; }
    void SetCustomValues(bool v) { customValues_ = v; }
    const QStringList& Values() const { return values_; }
    void SetValues(const QStringList& v);
    bool Bypass() const { return bypass_; }
    void SetBypass(bool v);
    const QStringList& BypassValues() const { return bypassValues_; }
    void SetBypassValues(const QStringList& v);
    bool SortByValue() const { return sortByValue_; }
    void SetSortByValue(bool v);
    bool AutoEnabled() const { return autoEnabled_; }
    void SetAutoEnabled(bool v);
    bool LeadingSpace() const { return leadingSpace_; }
    void SetLeadingSpace(bool v);
    bool TrailingSpace() const { return trailingSpace_; }
    void SetTrailingSpace(bool v);
    TDataSource* DataSource() const { return dataLink_.DataSource(); }
    void SetDataSource(TDataSource* source) { dataLink_.SetDataSource(source); }
    const std::string& DataField() const { return dataLink_.FieldName(); }
    void SetDataField(const std::string& field) { dataLink_.SetFieldName(field); }
    TFieldDataLink& DataLink() { return dataLink_; }

    // Kept for the windows' use.
    int DefaultInteger = 0;
    double DefaultFloat = 0;
    Currency DefaultCurrency;

    TFilterSpisCodeEvent OnFilterSpisCode;
    TAcceptSpisValueEvent OnAcceptSpisValue;

signals:
    // The user picked an entry (after the value followed it).
    void Changed();

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void ReloadList() override { Reload(false); }

private:
    // The user's pick: the value follows and the data link hears of it.
    void Change(int index);
    void DataChange();
    void UpdateData();
    // Trims every entry's text and gives it the blanks given.
    void Respace(const QString& leading, const QString& trailing);
    void ApplyAutoEnabled();

    bool customValues_ = false;
    QStringList values_;
    bool bypass_ = true;
    QStringList bypassValues_;
    bool sortByValue_ = false;
    bool autoEnabled_ = false;
    bool leadingSpace_ = false;
    bool trailingSpace_ = false;
    std::string value_;
    // Set while the box moves its own selection, so that it takes no pick of the user's.
    bool busy_ = false;
    TFieldDataLink dataLink_;
};
