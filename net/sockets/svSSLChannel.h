#pragma once
// What a socket asks of its TLS object. The socket owns one (or none, when TLS is not
// built in): sends and receives go through it once its connection is established, its
// failure closes the socket, and a fatal write error ends a send.

#include "net/sockets/svSockProcs.h"

class TsvSSLChannel {
public:
    virtual ~TsvSSLChannel() = default;

    // TLS is switched on and the TLS library is loaded.
    virtual bool IsReady() const = 0;
    // IsReady, and a session exists.
    virtual bool IsActive() const = 0;
    // The handshake has completed.
    virtual bool IsConnected() const = 0;
    // The object failed beyond repair.
    virtual bool IsFailed() const = 0;
    // The last operation left an error that retrying cannot clear.
    virtual bool IsFatalError() const = 0;
    // The socket's TLS switch, copied in when the socket opens.
    virtual void SetUseTLS(bool on) = 0;
    // The handle the session runs on.
    virtual TSocket Socket() const = 0;
    // One TLS read or write of at most size bytes: the byte count, or a negative value.
    virtual int Read(void* buffer, int size) = 0;
    // Decrypted bytes that the session holds and no read has taken yet (a record longer than
    // the last read); a channel that buffers nothing has none.
    virtual int Pending() const { return 0; }
    virtual int Write(const void* data, int size) = 0;
    // Closes the session.
    virtual void Shutdown() = 0;
};
