#include "foundation/acList.h"

#include <stdexcept>

TAC_List::TAC_List(std::string name) : lock_(name), name_(std::move(name)) {}

// The section stays held across calls, counted by holders_: not a scope the analysis can follow.
void TAC_List::Lock() NO_THREAD_SAFETY_ANALYSIS {
    // A negative limit tries every 8 ms, idling between tries, until the lock is taken.
    CSEnterTimeout(&lock_, -1, [this] { Idle(); });
    holders_.Increment();
}

// The section stays held across calls, counted by holders_: not a scope the analysis can follow.
bool TAC_List::TryLock(std::int32_t timeoutMs) NO_THREAD_SAFETY_ANALYSIS {
    const bool ok = CSEnterTimeout(&lock_, timeoutMs, [this] { Idle(); });
    if (ok) holders_.Increment();
    return ok;
}

// The section stays held across calls, counted by holders_: not a scope the analysis can follow.
void TAC_List::Unlock() NO_THREAD_SAFETY_ANALYSIS {
    lock_.Leave();
    holders_.Decrement();
}

bool TAC_List::IsInvalidIndex(std::int32_t index) const { return index == deleting_ || index < 0 || index >= Count(); }

void TAC_List::DeleteGuarded(std::int32_t index) {
    struct Clear {
        TAC_List& list;
        ~Clear() { list.ClearDeleting(); }
    } clear{*this};
    SetDeleting(index);
    Delete(index);
}

void TAC_List::LockedDelete(std::int32_t index) {
    Lock();
    struct Release {
        TAC_List& list;
        ~Release() { list.Unlock(); }
    } release{*this};
    DeleteGuarded(index);
}

void TAC_List::CheckIndex(std::int32_t index, const char* place) const {
    if (index < 0 || index >= Count())
        throw std::runtime_error(std::string("TAC_List.") + place + ": индекс списка вне границ (" +
                                 std::to_string(index) + ")");
}

void* TAC_List::Item(std::int32_t index) const {
    CheckIndex(index, "Item");
    return items_[static_cast<std::size_t>(index)];
}

std::int32_t TAC_List::Add(void* item) {
    items_.push_back(item);
    Notify(item, TListNotification::lnAdded);
    return Count() - 1;
}

void TAC_List::Delete(std::int32_t index) {
    CheckIndex(index, "Delete");
    void* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    Notify(item, TListNotification::lnDeleted);
}

std::int32_t TAC_List::IndexOf(const void* item) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i] == item) return static_cast<std::int32_t>(i);
    return -1;
}

void TAC_List::Clear() {
    while (!items_.empty()) Delete(Count() - 1);
}

void Lock(TAC_List* list) {
    if (list) list->Lock();
}
bool TryLock(TAC_List* list, std::int32_t timeoutMs) { return list && list->TryLock(timeoutMs); }
void Unlock(TAC_List* list) {
    if (list) list->Unlock();
}
bool IsInvalidIndex(const TAC_List* list, std::int32_t index) { return !list || list->IsInvalidIndex(index); }
void LockedDelete(TAC_List* list, std::int32_t index) {
    if (list) list->LockedDelete(index);
}
