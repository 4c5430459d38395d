/*
 * Hands out a raw store pointer only while the store's weak life token is unexpired.
 */
#include "session/store/TStoreHandle.h"

#include "foundation/DebugLog.h"
#include "session/store/d_server.h"

TStoreHandle::TStoreHandle(Ttuz_database_xran* store) : store_(store) {
    if (store_) life_ = store_->life_;
}

// A default-made life_ counts as expired too.
Ttuz_database_xran* TStoreHandle::get() const { return life_.expired() ? nullptr : store_; }

// store_ is never reset, so non-null here tells a freed store from none given.
Ttuz_database_xran* TStoreHandle::after_wait(const std::string& place) const {
    Ttuz_database_xran* store = get();
    if (!store && store_) WriteLog(1, 1, place + ": система хранения освобождена во время ожидания", "error");
    return store;
}
