#include "refdata/spis/mxSpisEdit.h"

#include <QFontMetrics>

#include "platform/dataset/ClientDataSet.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The toolkit's masks match without regard to case.
QRegularExpression GroupMask(const std::string& mask) {
    return QRegularExpression(QRegularExpression::wildcardToRegularExpression(Q(mask)),
                              QRegularExpression::CaseInsensitiveOption);
}

// Gives the dataset its position and controls back however the reading ends.
class TPositionKeeper {
public:
    explicit TPositionKeeper(TClientDataSet& ds) : ds_(ds), position_(ds.GetBookmark()) { ds_.DisableControls(); }
    ~TPositionKeeper() {
        try {
            if (!position_.IsNull() && ds_.BookmarkValid(position_)) ds_.GotoBookmark(position_);
        } catch (const std::exception&) {
            // The position is gone with the failed step; the controls still come back.
        }
        ds_.EnableControls();
    }
    TPositionKeeper(const TPositionKeeper&) = delete;
    TPositionKeeper& operator=(const TPositionKeeper&) = delete;

private:
    TClientDataSet& ds_;
    TBookmark position_;
};

}  // namespace

TmxSpisEdit::TmxSpisEdit(QWidget* parent) : QLineEdit(parent), groupMask_(GroupMask(spisGroup_)) {
    setReadOnly(true);
    setFixedHeight(std::max(21, sizeHint().height()));
    clear();
    dataLink_.OnDataChange = [this] { DataChange(); };
}

TmxSpisEdit::~TmxSpisEdit() = default;

std::string TmxSpisEdit::Trimmed(const std::string& text) const {
    return disableTrim_ ? text : Q(text).trimmed().toStdString();
}

void TmxSpisEdit::SetSpisDataSet(TClientDataSet* v) {
    spisDataSet_ = v;
    Reload();
}
void TmxSpisEdit::SetSpis(const std::string& v) {
    spis_ = v;
    Reload();
}
void TmxSpisEdit::SetSpisGroup(const std::string& v) {
    spisGroup_ = v;
    groupMask_ = GroupMask(v);
    Reload();
}
void TmxSpisEdit::SetSpisField(const std::string& v) {
    spisField_ = v;
    Reload();
}
void TmxSpisEdit::SetSpisGroupField(const std::string& v) {
    spisGroupField_ = v;
    Reload();
}
void TmxSpisEdit::SetSpisCodeField(const std::string& v) {
    spisCodeField_ = v;
    Reload();
}
void TmxSpisEdit::SetSpisDescrField(const std::string& v) {
    spisDescrField_ = v;
    Reload();
}
void TmxSpisEdit::SetSpisActive(bool v) {
    spisActive_ = v;
    Reload();
}
void TmxSpisEdit::SetDisableTrim(bool v) {
    disableTrim_ = v;
    Reload();
}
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
    if (!spisActive_ || customValues_ || !spisDataSet_) return;
    TClientDataSet& ds = *spisDataSet_;
    if (!ds.Active() || spis_.empty()) {
        values_.clear();
        items_.clear();
        ShowText();
        return;
    }
    values_.clear();
    items_.clear();
    {
        const TField* listField = ds.FindField(spisField_);
        const TField* descrField = ds.FindField(spisDescrField_);
        if (listField && descrField) {
            const TField* groupField = ds.FindField(spisGroupField_);
            const TField* codeField = ds.FindField(spisCodeField_);
            TPositionKeeper keep(ds);
            for (ds.First(); !ds.Eof(); ds.Next()) {
                if (listField->IsNull()) continue;
                const std::string list = Trimmed(listField->AsString());
                if (spis_ != "*" && Q(list).compare(Q(spis_), Qt::CaseInsensitive) != 0) continue;
                if (groupField) {
                    const std::string group = groupField->IsNull() ? std::string() : Trimmed(groupField->AsString());
                    if (!groupMask_.match(Q(group)).hasMatch()) continue;
                }
                if (descrField->IsNull()) continue;
                std::string code;
                if (codeField) {
                    if (codeField->IsNull()) continue;
                    code = Trimmed(codeField->AsString());
                } else {
                    code = list;
                }
                bool accept = true;
                if (OnFilterSpisCode) OnFilterSpisCode(code, accept);
                if (!accept || code.empty()) continue;
                values_.push_back(Q(code));
                items_.push_back(Q(descrField->AsString()).trimmed());
            }
        }
    }
    ShowText();
}

QString TmxSpisEdit::GetDisplayText() const {
    const TField* field = dataLink_.Field();
    if (!field) return values_.contains(QString()) ? QString() : Q(undefinedItem_);
    const int at = values_.indexOf(Q(field->AsString()));
    return at >= 0 && at < items_.size() ? items_[at] : Q(undefinedItem_);
}

void TmxSpisEdit::DataChange() { ShowText(); }

void TmxSpisEdit::ShowText() {
    const QString text = GetDisplayText();
    setText(text);
    setCursorPosition(0);
    if (autoSize_) setFixedWidth(fontMetrics().horizontalAdvance(text) + (hasFrame() ? 4 : 0));
}
