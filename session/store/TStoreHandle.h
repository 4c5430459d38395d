#pragma once
// The store as a routine keeps it across a wait that pumps the message loop. What the wait lets
// in may free the store (the session is cleared, the user logs off, a new store replaces it):
// the handle learns of that from the store's own end, so that after the wait the routine finds
// the store gone, logs it and ends, instead of touching freed memory. A pointer comparison would
// not do: a new store may take the freed one's address.
//
// The handle never keeps the store alive: its owner (xran_create, xran_free) alone decides when
// it goes. User-interface thread, as the store's end.

#include <memory>
#include <string>

class Ttuz_database_xran;

class TStoreHandle {
public:
    // A handle of no store: it answers none and never reports a store gone.
    TStoreHandle() = default;
    explicit TStoreHandle(Ttuz_database_xran* store);

    // The store while it lives; none once its destruction has begun.
    Ttuz_database_xran* get() const;
    // The same after a wait that pumped; a store gone meanwhile is logged under "error" as
    // place + ": система хранения освобождена во время ожидания".
    Ttuz_database_xran* after_wait(const std::string& place) const;

private:
    Ttuz_database_xran* store_ = nullptr;
    std::weak_ptr<const void> life_;  // the store's life token, expired from its destructor on
};
