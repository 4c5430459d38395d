/*
 * Translates errno values and getaddrinfo results into WinSock codes through two switch
 * statements. Success (0) maps to 0 in both, and a failure passed to the resolver table never
 * comes out as 0. That table falls back on the errno table for EAI_SYSTEM, and SockLastError
 * applies the errno table to the calling thread's errno, so both must run before another call
 * changes errno.
 */
#include "net/sockets/svSockErrors.h"

#include <cerrno>
#include <netdb.h>

int SockErrnoToCode(int err) {
    switch (err) {
        case 0: return 0;
        case EINTR: return WSAEINTR;
        case EACCES:
        case EPERM: return WSAEACCES;
        case EFAULT: return WSAEFAULT;
        case EINVAL: return WSAEINVAL;
        case EMFILE:
        case ENFILE: return WSAEMFILE;
        // On Linux EAGAIN and EWOULDBLOCK are the same number, and a duplicate case label does not
        // compile, hence the condition around the second one.
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
            return WSAEWOULDBLOCK;
        case EINPROGRESS: return WSAEINPROGRESS;
        case EALREADY: return WSAEALREADY;
        case ENOTSOCK:
        case EBADF: return WSAENOTSOCK;
        case EDESTADDRREQ: return WSAEDESTADDRREQ;
        case EMSGSIZE: return WSAEMSGSIZE;
        case EPROTOTYPE: return WSAEPROTOTYPE;
        case ENOPROTOOPT: return WSAENOPROTOOPT;
        case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
        case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
        case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
        case ENOTSUP:
#endif
            return WSAEOPNOTSUPP;
        case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
        case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
        case EADDRINUSE: return WSAEADDRINUSE;
        case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
        case ENETDOWN: return WSAENETDOWN;
        case ENETUNREACH: return WSAENETUNREACH;
        case ENETRESET: return WSAENETRESET;
        case ECONNABORTED: return WSAECONNABORTED;
        // A write to a connection that the peer reset or shut down fails with EPIPE here.
        case ECONNRESET:
        case EPIPE: return WSAECONNRESET;
        case ENOBUFS:
        case ENOMEM: return WSAENOBUFS;
        case EISCONN: return WSAEISCONN;
        case ENOTCONN: return WSAENOTCONN;
        case ESHUTDOWN: return WSAESHUTDOWN;
        case ETIMEDOUT: return WSAETIMEDOUT;
        case ECONNREFUSED: return WSAECONNREFUSED;
        case EHOSTDOWN: return WSAEHOSTDOWN;
        case EHOSTUNREACH: return WSAEHOSTUNREACH;
        // An errno value without a row, such as EIO, still gives a nonzero code, so it cannot be
        // taken for success.
        default: return WSASYSCALLFAILURE;
    }
}

int SockResolverErrorToCode(int eaiResult) {
    switch (eaiResult) {
        case 0: return 0;
        case EAI_NONAME: return WSAHOST_NOT_FOUND;
        case EAI_AGAIN: return WSATRY_AGAIN;
        case EAI_FAIL: return WSANO_RECOVERY;
#ifdef EAI_NODATA
        case EAI_NODATA: return WSANO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
        case EAI_ADDRFAMILY: return WSANO_DATA;
#endif
        case EAI_FAMILY: return WSAEAFNOSUPPORT;
        case EAI_SOCKTYPE: return WSAESOCKTNOSUPPORT;
        case EAI_SERVICE: return WSATYPE_NOT_FOUND;
        case EAI_MEMORY: return WSAENOBUFS;
        case EAI_BADFLAGS: return WSAEINVAL;
        case EAI_OVERFLOW: return WSAEFAULT;
        case EAI_SYSTEM: {
            const int code = SockErrnoToCode(errno);
            // EAI_SYSTEM is a failure even when errno holds 0; passing that 0 on would report
            // success.
            return code != 0 ? code : WSANO_RECOVERY;
        }
        default: return WSANO_RECOVERY;
    }
}

int SockLastError() { return SockErrnoToCode(errno); }

// Successful system calls usually leave an old errno in place, so "no error" has to be set
// explicitly.
void SockClearLastError() { errno = 0; }
