/*
 * Shows the name behind a bound field's code by looking the code up in two parallel lists, values_
 * and items_. The lists are filled by Reload from the reference dataset or set by the program. A
 * completed reload, a new list or a change of the field ends in ShowText, which renders the result
 * of GetDisplayText.
 */
#include "refdata/spis/mxSpisEdit.h"

#include <QFontMetrics>

#include "platform/dataset/ClientDataSet.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TmxSpisEdit::TmxSpisEdit(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);
    setFixedHeight(std::max(21, sizeHint().height()));
    clear();
    dataLink_.OnDataChange = [this] { DataChange(); };
}

TmxSpisEdit::~TmxSpisEdit() = default;

void TmxSpisEdit::SetUndefinedItem(const std::string& v) {
    undefinedItem_ = v;
    Reload();
}
void TmxSpisEdit::SetValues(const QStringList& v) {
    values_ = v;
    ShowText();
}
void TmxSpisEdit::SetItems(const QStringList& v) {
    items_ = v;
    ShowText();
}
void TmxSpisEdit::SetAutoSize(bool v) {
    autoSize_ = v;
    ShowText();
}

void TmxSpisEdit::Reload() {
    // Returns before the lists are cleared, so custom values survive a call.
    if (!list_.active || customValues_ || !list_.dataSet) return;
    values_.clear();
    items_.clear();
    list_.Read(
        [this](const std::string& code) {
            bool accept = true;
            if (OnFilterSpisCode) OnFilterSpisCode(code, accept);
            return accept;
        },
        [this](const std::string& code, const std::string& descr) {
            values_.push_back(Q(code));
            items_.push_back(Q(descr).trimmed());
        });
    ShowText();
}

QString TmxSpisEdit::GetDisplayText() const {
    const TField* field = dataLink_.Field();
    if (!field) return values_.contains(QString()) ? QString() : Q(undefinedItem_);
    const int at = values_.indexOf(Q(field->AsString()));
    // The upper bound matters because SetValues and SetItems replace the lists one at a time, so
    // items_ can be the shorter one for a while.
    return at >= 0 && at < items_.size() ? items_[at] : Q(undefinedItem_);
}

void TmxSpisEdit::DataChange() { ShowText(); }

void TmxSpisEdit::ShowText() {
    const QString text = GetDisplayText();
    setText(text);
    // Makes a name longer than the edit show its beginning.
    setCursorPosition(0);
    if (autoSize_) setFixedWidth(fontMetrics().horizontalAdvance(text) + (hasFrame() ? 4 : 0));
}
