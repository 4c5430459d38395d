/*
 * Fills a combo box from the rows of a reference dataset and keeps a code beside each shown text.
 * A reload collects the accepted rows, sorts them and then adds text and code together, so entry i
 * of the box and values_[i] belong to each other, and lookups in both directions rest on that.
 * SetValue moves the selection, whether the code comes from a caller, the linked field or the
 * user's pick. A pick first asks the data link for edit mode; the link later takes value_ through
 * UpdateData, and leaving the box has it update its record.
 */
#include "ui/controls/mxSpisComboBox.h"

#include <QFocusEvent>

#include <algorithm>
#include <exception>
#include <vector>

#include "foundation/MessageDialogs.h"
#include "platform/TextCodec.h"
#include "platform/dataset/ClientDataSet.h"
#include "ui/controls/ExceptionLog.h"

namespace {

// A value no entry has: the next SetValue selects whatever it is given.
const std::string kNoValue(1, '\0');

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::string TrimBlanks(const std::string& s) { return QString::fromStdString(s).trimmed().toStdString(); }

// The toolkit's masks match without regard to case.
QRegularExpression GroupMask(const std::string& mask) {
    // The converted pattern is anchored, so the mask must cover the whole group: "ab*" takes "ABC"
    // but not "xab".
    return QRegularExpression(QRegularExpression::wildcardToRegularExpression(Q(mask)),
                              QRegularExpression::CaseInsensitiveOption);
}

// Text and code go through the sort as one, because the box and values_ are both filled from the
// sorted order.
struct TSpisComboItem {
    std::string text;
    std::string code;
};

}  // namespace

TmxSpisComboBox::TmxSpisComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    dataLink_.OnDataChange = [this] { DataChange(); };
    dataLink_.OnUpdateData = [this] { UpdateData(); };
    // Qt emits activated for the user's choice only, so setCurrentIndex in a reload or in SetValue
    // does not come back through Change.
    connect(this, &QComboBox::activated, this, &TmxSpisComboBox::Change);
}

TmxSpisComboBox::~TmxSpisComboBox() = default;

// group_ is declared before groupMask_, so its default "*" already exists when the mask is built
// from it.
TSpisListSource::TSpisListSource() : groupMask_(GroupMask(group_)) {}

void TSpisListSource::SetGroup(const std::string& mask) {
    group_ = mask;
    groupMask_ = GroupMask(mask);
}

std::string TSpisListSource::Trimmed(const std::string& text) const { return disableTrim ? text : TrimBlanks(text); }

bool TSpisListSource::Ready() const { return dataSet && dataSet->Active() && !spis.empty(); }

void TSpisListSource::Read(const std::function<bool(const std::string& code)>& acceptCode,
                           const std::function<void(const std::string& code, const std::string& descr)>& entry) const {
    if (!Ready()) return;
    TClientDataSet& ds = *dataSet;
    const TField* listField = ds.FindField(spisField);
    const TField* descrField = ds.FindField(spisDescrField);
    // The list and description columns are required. Without a group column the group test is
    // skipped.
    if (!listField || !descrField) return;
    const TField* groupField = ds.FindField(spisGroupField);
    const TField* codeField = ds.FindField(spisCodeField);
    for (int recNo = 1; recNo <= ds.RecordCount(); ++recNo) {
        // The scope lasts for one turn of the loop, so each continue below leaves the row as well.
        const TClientDataSet::RecordScope row(ds, ds.BookmarkAt(recNo));
        if (listField->IsNull()) continue;
        const std::string list = Trimmed(listField->AsString());
        if (spis != "*" && !SameText(list, spis)) continue;
        // A null group is tested as empty text: the mask "*" takes it, "A*" does not.
        if (groupField &&
            !groupMask_.match(Q(groupField->IsNull() ? std::string() : Trimmed(groupField->AsString()))).hasMatch())
            continue;
        if (descrField->IsNull()) continue;
        if (codeField && codeField->IsNull()) continue;
        const std::string code = codeField ? Trimmed(codeField->AsString()) : list;
        if (code.empty() || (acceptCode && !acceptCode(code))) continue;
        entry(code, descrField->AsString());
    }
}

void TmxSpisComboBox::Reload(bool keepValue) {
    // An inactive or custom list leaves entries and enabled state alone. A dataset that is not
    // ready also keeps the old entries, but auto-enabling is still applied.
    if (!list_.active || customValues_) return;
    if (list_.Ready()) {
        clear();
        values_.clear();
        // SetValue returns early on an equal code. The reload drops the selection, so without this
        // marker setting the same code again would select nothing.
        if (keepValue) value_ = kNoValue;
        // Rows are gathered before the box is filled: if a handler throws, the box and values_ are
        // both empty and still in step.
        std::vector<TSpisComboItem> items;
        list_.Read(
            [this](const std::string& code) {
                bool accept = true;
                if (OnFilterSpisCode) OnFilterSpisCode(code, accept);
                // The second handler is asked only about codes the first one let through, and the
                // bypass list is checked last, by exact comparison.
                if (accept && OnAcceptSpisValue) OnAcceptSpisValue(code, accept);
                return accept && !(bypass_ && bypassValues_.contains(Q(code)));
            },
            [&](const std::string& code, const std::string& descr) {
                // The shown text is trimmed even with disableTrim, which governs the list name,
                // group and code.
                std::string text = TrimBlanks(descr);
                if (leadingSpace_) text = " " + text;
                if (trailingSpace_) text += " ";
                items.push_back({std::move(text), code});
            });
        std::sort(items.begin(), items.end(), [this](const TSpisComboItem& a, const TSpisComboItem& b) {
            return sortByValue_ ? AnsiCompareText(a.code, b.code) < 0 : AnsiCompareText(a.text, b.text) < 0;
        });
        for (const TSpisComboItem& item : items) {
            addItem(Q(item.text));
            values_.append(Q(item.code));
        }
        // Adding the first entry to an empty box makes Qt select it; this undoes that.
        setCurrentIndex(-1);
    }
    ApplyAutoEnabled();
}

void TmxSpisComboBox::SetValue(const std::string& code) {
    if (code == value_) return;
    busy_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{busy_};
    // An unknown code gives -1, which clears the selection; of duplicate codes the first entry
    // wins.
    const int index = static_cast<int>(values_.indexOf(Q(code)));
    if (index != currentIndex()) setCurrentIndex(index);
    value_ = code;
}

std::string TmxSpisComboBox::GetValueByIndex(int index) const {
    if (index < 0 || index >= values_.size()) return {};
    return values_[index].toStdString();
}

// Entry texts are compared with their added blanks: with a leading space on, " Abc" is found and
// "Abc" is not. No match gives an empty code.
std::string TmxSpisComboBox::FindValueByText(const std::string& text) const {
    for (int i = 0; i < count(); ++i)
        if (SameText(itemText(i).toStdString(), text)) return GetValueByIndex(i);
    return {};
}

void TSpisListSettings::SetSpisDataSet(TClientDataSet* v) {
    list_.dataSet = v;
    ReloadList();
}

void TSpisListSettings::SetSpis(const std::string& v) {
    list_.spis = v;
    ReloadList();
}

void TSpisListSettings::SetSpisGroup(const std::string& v) {
    list_.SetGroup(v);
    ReloadList();
}

void TSpisListSettings::SetSpisField(const std::string& v) {
    list_.spisField = v;
    ReloadList();
}

void TSpisListSettings::SetSpisGroupField(const std::string& v) {
    list_.spisGroupField = v;
    ReloadList();
}

void TSpisListSettings::SetSpisCodeField(const std::string& v) {
    list_.spisCodeField = v;
    ReloadList();
}

void TSpisListSettings::SetSpisDescrField(const std::string& v) {
    list_.spisDescrField = v;
    ReloadList();
}

// While inactive, the combo box ignores reloads, so several settings can be changed and then read
// once by switching this back on.
void TSpisListSettings::SetSpisActive(bool v) {
    list_.active = v;
    ReloadList();
}

void TSpisListSettings::SetDisableTrim(bool v) {
    list_.disableTrim = v;
    ReloadList();
}

// Replaces the codes alone, so they must follow the order of the entries already in the box.
void TmxSpisComboBox::SetValues(const QStringList& v) {
    values_ = v;
    dataLink_.Reset();
}

void TmxSpisComboBox::SetBypass(bool v) {
    if (bypass_ == v) return;
    bypass_ = v;
    Reload(false);
}

void TmxSpisComboBox::SetBypassValues(const QStringList& v) {
    bypassValues_ = v;
    Reload(false);
}

void TmxSpisComboBox::SetSortByValue(bool v) {
    sortByValue_ = v;
    // A copy is needed because Reload(true) overwrites value_. The destructor below selects it
    // again even when a handler throws during the reload.
    const std::string remembered = value_;
    struct Reselect {
        TmxSpisComboBox& box;
        const std::string& value;
        ~Reselect() { box.SetValue(value); }
    } reselect{*this, remembered};
    Reload(true);
}

void TmxSpisComboBox::SetAutoEnabled(bool v) {
    autoEnabled_ = v;
    ApplyAutoEnabled();
}

void TmxSpisComboBox::ApplyAutoEnabled() {
    // One entry or none disables the box. Turning the property off leaves the enabled state as it
    // was.
    if (autoEnabled_) setEnabled(count() > 1);
}

void TmxSpisComboBox::SetLeadingSpace(bool v) {
    if (leadingSpace_ == v) return;
    leadingSpace_ = v;
    Respace(v ? QStringLiteral(" ") : QString(), QString());
}

void TmxSpisComboBox::SetTrailingSpace(bool v) {
    if (trailingSpace_ == v) return;
    trailingSpace_ = v;
    Respace(QString(), v ? QStringLiteral(" ") : QString());
}

// Only the changed property's blank is put back: the trim drops the other property's blank,
// which returns with the next reload.
void TmxSpisComboBox::Respace(const QString& leading, const QString& trailing) {
    for (int i = 0; i < count(); ++i) setItemText(i, leading + itemText(i).trimmed() + trailing);
}

void TmxSpisComboBox::Change(int index) {
    if (!busy_) {
        std::string code = kNoValue;
        if (index >= 0) code = GetValueByIndex(index);
        if (code != value_) {
            if (!DataField().empty() && dataLink_.Edit()) dataLink_.Modified();
            SetValue(code);
        }
    }
    // Sent even when the pick repeats the current value.
    emit Changed();
}

void TmxSpisComboBox::DataChange() {
    if (const TField* field = dataLink_.Field())
        SetValue(field->AsString());
    else if (!DataField().empty())
        SetValue({});
}

void TmxSpisComboBox::UpdateData() {
    if (TField* field = dataLink_.Field()) field->SetAsString(value_);
}

// Leaving the box writes its value to the record; when the record refuses it the user is told
// and stays in the box to mend it, and the failure does not leave the event handler.
void TmxSpisComboBox::focusOutEvent(QFocusEvent* event) {
    // Opening the drop-down list also takes the focus, but the user has not left the box then.
    if (event->reason() != Qt::PopupFocusReason) {
        try {
            dataLink_.UpdateRecord();
        } catch (const std::exception& e) {
            LogException("mxSpisComboBox.TmxSpisComboBox.CMExit", e, true);
            MessageDlgQuiet(e.what(), "", TMsgDlgType::mtError, mbOK, 0);
            setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    QComboBox::focusOutEvent(event);
}
