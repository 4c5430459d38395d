#pragma once
// The base of the lists that several threads share: a list of untyped pointers with a named,
// untraced lock whose waits poll every 8 ms (so that a subclass's Idle can pump or check for
// shutdown meanwhile), a count of holders, and the index of the item being deleted, which a
// reader running inside the deletion's removal notification must treat as invalid.
// Callers hold the lock around every read and change of the items; LockedDelete locks itself.
// The list does not own its items: a subclass decides in Notify what a removal means.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/acSyncObjs.h"

enum class TListNotification { lnAdded, lnDeleted };

class TAC_List {
public:
    explicit TAC_List(std::string name = {});
    virtual ~TAC_List() = default;
    TAC_List(const TAC_List&) = delete;
    TAC_List& operator=(const TAC_List&) = delete;

    // Called between two tries to take the lock.
    virtual void Idle() {}

    void Lock();
    // 0 waits without limit, a negative value tries until it succeeds, a positive one gives
    // up after more than that many milliseconds.
    bool TryLock(std::int32_t timeoutMs);
    void Unlock();

    void SetDeleting(std::int32_t index) { deleting_ = index; }
    void ClearDeleting() { deleting_ = -1; }
    bool IsInvalidIndex(std::int32_t index) const;
    // Deletes one item with its index recorded as the deleting index meanwhile.
    void DeleteGuarded(std::int32_t index);
    void LockedDelete(std::int32_t index);

    // The list of pointers.
    std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
    void* Item(std::int32_t index) const;
    std::int32_t Add(void* item);
    // Raises for an index out of range.
    void Delete(std::int32_t index);
    std::int32_t IndexOf(const void* item) const;
    void Clear();

    const std::string& Name() const { return name_; }
    std::int32_t HolderCount() const { return holders_.Value(); }
    std::int32_t DeletingIndex() const { return deleting_; }

protected:
    // Runs for every item added and removed, inside the operation.
    virtual void Notify(void* item, TListNotification action) {}

private:
    void CheckIndex(std::int32_t index, const char* place) const;

    std::vector<void*> items_;
    TAC_CriticalSection lock_;      // guards items_ for the holder; recursive, waits poll every 8 ms
    T_InterlockedInteger holders_;  // nested holds; changed by holders on different threads
    std::int32_t deleting_ = -1;
    std::string name_;
};

// Absent-list tolerant forms.
void Lock(TAC_List* list);
bool TryLock(TAC_List* list, std::int32_t timeoutMs);
void Unlock(TAC_List* list);
bool IsInvalidIndex(const TAC_List* list, std::int32_t index);
void LockedDelete(TAC_List* list, std::int32_t index);
