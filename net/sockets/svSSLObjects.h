#pragma once
// Every live TLS object of the process. OpenSSL's callbacks know only the session they run
// for; this list is how they find the object (and so the socket) that owns that session,
// and how they tell a live object from a stale pointer.

#include <mutex>
#include <vector>

#include <openssl/ssl.h>

class TsvSSLObject;

class TsvSSLObjects {
public:
    // The list's lock, for callers that look up and use an object in one step.
    void Lock();
    void Unlock();
    bool Contains(const TsvSSLObject* object);
    // Adds object unless it is listed already.
    void Add(TsvSSLObject* object);
    void Remove(TsvSSLObject* object);
    // object := the listed object whose session is session; false (and nullptr) when none.
    bool FindBySession(const SSL* session, TsvSSLObject*& object);

private:
    // Objects are made and freed on every thread that makes or frees sockets, and looked up
    // from OpenSSL's callbacks on the sockets' event threads; Lock may be taken around calls.
    std::recursive_mutex lock_;
    std::vector<TsvSSLObject*> items_;
};

// The one list, made on first use.
TsvSSLObjects& SSLObjects();
