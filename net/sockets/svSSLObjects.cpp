/*
 * Guards a list of raw pointers it does not own; FindBySession dereferences them, so an object
 * must be removed before it is freed.
 */
#include "net/sockets/svSSLObjects.h"

#include "net/sockets/svSSLObject.h"

#include <algorithm>

bool TsvSSLObjects::Contains(const TsvSSLObject* object) {
    MutexLock<Mutex> g(lock_);
    // Only addresses are compared, so object may point to something already freed.
    return object && std::find(items_.begin(), items_.end(), object) != items_.end();
}

void TsvSSLObjects::Add(TsvSSLObject* object) {
    MutexLock<Mutex> g(lock_);
    if (object && std::find(items_.begin(), items_.end(), object) == items_.end()) items_.push_back(object);
}

void TsvSSLObjects::Remove(TsvSSLObject* object) {
    MutexLock<Mutex> g(lock_);
    // A pointer that is not listed leaves the list unchanged.
    items_.erase(std::remove(items_.begin(), items_.end(), object), items_.end());
}

bool TsvSSLObjects::FindBySession(const SSL* session, TsvSSLObject*& object) {
    MutexLock<Mutex> g(lock_);
    object = nullptr;
    // Objects without a session hold nullptr, which a null session would wrongly match.
    if (!session) return false;
    for (TsvSSLObject* item : items_) {
        if (item->Session() == session) {
            object = item;
            return true;
        }
    }
    return false;
}

// Never destroyed, like the socket list: a socket thread leaving at process end may still
// remove its TLS object from it.
TsvSSLObjects& SSLObjects() {
    // A local static is initialised once, even when threads race to the first call.
    static TsvSSLObjects* list = new TsvSSLObjects;
    return *list;
}
