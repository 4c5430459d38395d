/*
 * Holds a grid's columns and passes each change on to whatever shows them. A setter that finds a
 * new value stores it and reports a kind of change to the owning collection, which emits
 * ColumnChanged with the column's position; adding, removing or moving columns emits
 * ColumnsChanged instead. Between BeginUpdate and EndUpdate both sorts only set missed_, and the
 * outermost EndUpdate turns that into one ColumnsChanged. A column is bound to its collection for
 * life, so copying makes new columns in the target.
 */
#include "ui/grid/DBGridColumns.h"

#include <algorithm>

// ---- TColumnLook ----

template <class Value>
void TColumnLook::Set(Value& member, const Value& value) {
    if (member == value) return;
    member = value;
    NotifyChanged();
}

void TColumnLook::SetAlignment(TAlignment alignment) { Set(alignment_, alignment); }

void TColumnLook::SetColor(TColor color) { Set(color_, color); }

void TColumnLook::SetFont(const TFont& font) { Set(font_, font); }

// The column and the kind of change stay the target's own; callers send the notice themselves.
void TColumnLook::AssignLook(const TColumnLook& source) {
    alignment_ = source.alignment_;
    color_ = source.color_;
    font_ = source.font_;
}

void TColumnLook::NotifyChanged() const { column_.Changed(change_); }

// ---- TColumnTitle ----

void TColumnTitle::SetCaption(const std::string& caption) {
    if (caption_ == caption) return;
    caption_ = caption;
    NotifyChanged();
}

void TColumnTitle::Assign(const TColumnTitle& source) {
    caption_ = source.caption_;
    AssignLook(source);
    NotifyChanged();
}

// ---- TColumn ----

int TColumn::Index() const {
    const auto& items = owner_.items_;
    for (std::size_t k = 0; k < items.size(); ++k)
        if (items[k].get() == this) return static_cast<int>(k);
    return -1;
}

void TColumn::SetIndex(int index) { owner_.Move(Index(), index); }

void TColumn::Changed(TColumnChange what) { owner_.PropertyChanged(*this, what); }

void TColumn::SetFieldName(const std::string& name) {
    if (fieldName_ == name) return;
    fieldName_ = name;
    Changed(TColumnChange::Field);
}

int TColumn::Width() const {
    constexpr int kUnmeasuredWidth = 64;
    if (width_) return *width_;
    return owner_.DefaultWidth ? owner_.DefaultWidth(*this) : kUnmeasuredWidth;
}

void TColumn::SetWidth(int width) {
    // An empty width_ equals no number, so giving a column exactly its measured width still stores
    // it and tells the views; from then on DefaultWidth is no longer asked.
    if (width_ == width) return;
    width_ = width;
    Changed(TColumnChange::Width);
}

void TColumn::SetVisible(bool visible) {
    if (visible_ == visible) return;
    visible_ = visible;
    Changed(TColumnChange::Visible);
}

std::string TColumn::TitleText() const { return title_.Caption().empty() ? fieldName_ : title_.Caption(); }

void TColumn::Assign(const TColumn& source) {
    owner_.BeginUpdate();
    fieldName_ = source.fieldName_;
    width_ = source.width_;
    AssignLook(source);
    visible_ = source.visible_;
    // The title's Assign sends its own notice, which is why the whole copy runs inside an update:
    // the views hear once, with every property in place.
    title_.Assign(source.title_);
    Changed(TColumnChange::Field);
    owner_.EndUpdate();
}

// ---- TDBGridColumns ----

TDBGridColumns::TDBGridColumns(QObject* parent) : QObject(parent) {}

TDBGridColumns::~TDBGridColumns() = default;

TColumn* TDBGridColumns::Items(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return items_[static_cast<std::size_t>(index)].get();
}

TColumn& TDBGridColumns::Add() {
    items_.push_back(std::unique_ptr<TColumn>(new TColumn(*this)));
    // Set before the notice, so that a listener already finds the columns customized.
    state_ = csCustomized;
    StructureChanged();
    return *items_.back();
}

void TDBGridColumns::Delete(int index) {
    if (index < 0 || index >= Count()) return;
    items_.erase(items_.begin() + index);
    StructureChanged();
}

void TDBGridColumns::Clear() {
    if (items_.empty()) return;
    items_.clear();
    StructureChanged();
}

void TDBGridColumns::Assign(const TDBGridColumns& source) {
    if (&source == this) return;
    BeginUpdate();
    items_.clear();
    for (const auto& c : source.items_) {
        items_.push_back(std::unique_ptr<TColumn>(new TColumn(*this)));
        // This nested update only takes the counter from 2 back to 1, so nothing is emitted until
        // the whole list is copied.
        items_.back()->Assign(*c);
    }
    state_ = source.state_;
    StructureChanged();
    EndUpdate();
}

void TDBGridColumns::Move(int from, int to) {
    if (from < 0 || from >= Count()) return;
    // The target position counts in the finished list: with A B C D, moving 0 to 2 gives B C A D.
    // The check above also guarantees one column at least, which clamp needs for a valid range.
    to = std::clamp(to, 0, Count() - 1);
    if (from == to) return;
    auto item = std::move(items_[static_cast<std::size_t>(from)]);
    items_.erase(items_.begin() + from);
    items_.insert(items_.begin() + to, std::move(item));
    StructureChanged();
}

void TDBGridColumns::BeginUpdate() { ++updates_; }

void TDBGridColumns::EndUpdate() {
    // An EndUpdate without its BeginUpdate is ignored, so the counter cannot go below 0.
    if (updates_ == 0 || --updates_ > 0 || !missed_) return;
    missed_ = false;
    emit ColumnsChanged();
}

void TDBGridColumns::StructureChanged() {
    if (updates_ > 0) {
        missed_ = true;
        return;
    }
    emit ColumnsChanged();
}

void TDBGridColumns::PropertyChanged(const TColumn& column, TColumnChange what) {
    if (updates_ > 0) {
        missed_ = true;  // told as a whole at the end
        return;
    }
    emit ColumnChanged(column.Index(), what);
}
