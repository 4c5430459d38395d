#pragma once
// Every live TLS object of the process. OpenSSL's callbacks know only the session they run
// for; this list is how they find the object (and so the socket) that owns that session,
// and how they tell a live object from a stale pointer.

#include <vector>

#include <openssl/ssl.h>

#include "foundation/ThreadSafety.h"

class TsvSSLObject;

class TsvSSLObjects {
public:
    bool Contains(const TsvSSLObject* object);
    // Adds object unless it is listed already.
    void Add(TsvSSLObject* object);
    void Remove(TsvSSLObject* object);
    // object := the listed object whose session is session; false (and nullptr) when none.
    bool FindBySession(const SSL* session, TsvSSLObject*& object);

private:
    // Objects are made and freed on every thread that makes or frees sockets, and looked up
    // from OpenSSL's callbacks on the sockets' event threads.
    Mutex lock_;
    std::vector<TsvSSLObject*> items_ GUARDED_BY(lock_);
};

// The one list, made on first use.
TsvSSLObjects& SSLObjects();
