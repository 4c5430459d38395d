/*
 * Checks the translation of system error numbers into WinSock codes, and of those codes into
 * texts. Three tables drive it: errno to code, resolver result to code, and code to text. Separate
 * tests cover the cases where errno itself is the hidden input, and the split between fatal and
 * harmless errors. A last sweep joins two of the steps, so that an errno given a code of its own
 * cannot be left without a text.
 */
#include "net/sockets/svSockErrors.h"
#include "net/sockets/svSockProcs.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cerrno>
#include <netdb.h>

namespace {

struct ErrnoCase {
    int err;
    int code;
};

// GoogleTest finds this by argument-dependent look-up, so it must stay in the namespace of the
// struct. Without it a failing row would be printed as raw bytes.
void PrintTo(const ErrnoCase& c, std::ostream* os) { *os << "errno " << c.err; }

class ErrnoTable : public testing::TestWithParam<ErrnoCase> {};

TEST_P(ErrnoTable, MapsToTheWinSockCode) {
    EXPECT_EQ(SockErrnoToCode(GetParam().err), GetParam().code);
    // Set right before the call that reads it, because the expectation above may run library code
    // that changes errno.
    errno = GetParam().err;
    EXPECT_EQ(SockLastError(), GetParam().code);
}

// Several errnos may share a code: EACCES and EPERM both give 10013, and EPIPE counts as a reset,
// 10054. On Linux EAGAIN equals EWOULDBLOCK and ENOTSUP equals EOPNOTSUPP; naming both keeps the
// rows valid where they differ. The last two rows give 10107, the code for whatever has no entry,
// so an unknown errno is never taken for success.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrnoTable,
    testing::Values(ErrnoCase{0, 0}, ErrnoCase{EINTR, 10004}, ErrnoCase{EACCES, 10013}, ErrnoCase{EPERM, 10013},
                    ErrnoCase{EFAULT, 10014}, ErrnoCase{EINVAL, 10022}, ErrnoCase{EMFILE, 10024},
                    ErrnoCase{ENFILE, 10024}, ErrnoCase{EAGAIN, 10035}, ErrnoCase{EWOULDBLOCK, 10035},
                    ErrnoCase{EINPROGRESS, 10036}, ErrnoCase{EALREADY, 10037}, ErrnoCase{ENOTSOCK, 10038},
                    ErrnoCase{EBADF, 10038}, ErrnoCase{EDESTADDRREQ, 10039}, ErrnoCase{EMSGSIZE, 10040},
                    ErrnoCase{EPROTOTYPE, 10041}, ErrnoCase{ENOPROTOOPT, 10042}, ErrnoCase{EPROTONOSUPPORT, 10043},
                    ErrnoCase{ESOCKTNOSUPPORT, 10044}, ErrnoCase{EOPNOTSUPP, 10045}, ErrnoCase{ENOTSUP, 10045},
                    ErrnoCase{EPFNOSUPPORT, 10046}, ErrnoCase{EAFNOSUPPORT, 10047}, ErrnoCase{EADDRINUSE, 10048},
                    ErrnoCase{EADDRNOTAVAIL, 10049}, ErrnoCase{ENETDOWN, 10050}, ErrnoCase{ENETUNREACH, 10051},
                    ErrnoCase{ENETRESET, 10052}, ErrnoCase{ECONNABORTED, 10053}, ErrnoCase{ECONNRESET, 10054},
                    ErrnoCase{EPIPE, 10054}, ErrnoCase{ENOBUFS, 10055}, ErrnoCase{ENOMEM, 10055},
                    ErrnoCase{EISCONN, 10056}, ErrnoCase{ENOTCONN, 10057}, ErrnoCase{ESHUTDOWN, 10058},
                    ErrnoCase{ETIMEDOUT, 10060}, ErrnoCase{ECONNREFUSED, 10061}, ErrnoCase{EHOSTDOWN, 10064},
                    ErrnoCase{EHOSTUNREACH, 10065},
                    // Values without a code of their own still count as failures.
                    ErrnoCase{ENOENT, 10107}, ErrnoCase{EIO, 10107}));

struct ResolverCase {
    int eai;
    int code;
};

void PrintTo(const ResolverCase& c, std::ostream* os) { *os << "EAI " << c.eai; }

class ResolverTable : public testing::TestWithParam<ResolverCase> {};

TEST_P(ResolverTable, MapsToTheWinSockCode) { EXPECT_EQ(SockResolverErrorToCode(GetParam().eai), GetParam().code); }

// Zero stays zero. Some rows give socket codes instead of resolver ones, such as EAI_MEMORY with
// 10055, the same as ENOMEM in the table above. The made-up -12345 stands for any unknown result,
// which must end as 11003.
INSTANTIATE_TEST_SUITE_P(Table, ResolverTable,
                         testing::Values(ResolverCase{0, 0}, ResolverCase{EAI_NONAME, 11001},
                                         ResolverCase{EAI_AGAIN, 11002}, ResolverCase{EAI_FAIL, 11003},
                                         ResolverCase{EAI_NODATA, 11004}, ResolverCase{EAI_ADDRFAMILY, 11004},
                                         ResolverCase{EAI_FAMILY, 10047}, ResolverCase{EAI_SOCKTYPE, 10044},
                                         ResolverCase{EAI_SERVICE, 10109}, ResolverCase{EAI_MEMORY, 10055},
                                         ResolverCase{EAI_BADFLAGS, 10022}, ResolverCase{-12345, 11003}));

// The parametrized suite is registered with the prefix Table/, so this plain test can use the same
// name without a clash.
TEST(ResolverTable, SystemFailureTakesTheErrno) {
    // EAI_SYSTEM means that the real cause is in errno, so ECONNREFUSED gives 10061 here just as
    // it does in the errno table.
    errno = ECONNREFUSED;
    EXPECT_EQ(SockResolverErrorToCode(EAI_SYSTEM), 10061);
    // With errno 0 the plain translation would give 0, which reads as success. A failed look-up
    // must still be reported as a failure, hence 11003.
    errno = 0;
    EXPECT_EQ(SockResolverErrorToCode(EAI_SYSTEM), 11003);
}

TEST(SockErrors, OnlyWouldBlockAndZeroAreNotFatal) {
    EXPECT_FALSE(SockIsFatalError(0));
    EXPECT_FALSE(SockIsFatalError(WSAEWOULDBLOCK));
    EXPECT_TRUE(SockIsFatalError(WSAEINPROGRESS));
    EXPECT_TRUE(SockIsFatalError(WSAECONNRESET));
    // A value that is no known code counts as fatal.
    EXPECT_TRUE(SockIsFatalError(-1));

    // No translation gives -7, so the checks below prove that the code is written in both cases,
    // when the answer is false and when it is true.
    int code = -7;
    errno = EAGAIN;
    EXPECT_FALSE(SockLastErrorFatal(code));
    EXPECT_EQ(code, 10035);
    errno = EPIPE;
    EXPECT_TRUE(SockLastErrorFatal(code));
    EXPECT_EQ(code, 10054);
    // Leaves errno at 0, since the EPIPE set above would otherwise still be reported.
    SockClearLastError();
    EXPECT_EQ(SockLastError(), 0);
}

struct TextCase {
    int code;
    const char* text;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << "code " << c.code; }

class WinSockTexts : public testing::TestWithParam<TextCase> {};

TEST_P(WinSockTexts, AreTheTableTexts) { EXPECT_EQ(SockErrorText(GetParam().code), GetParam().text); }

// "X-Error" is the answer for codes without a text. That includes 10107 and 10109, which the
// translations above do produce, so a caller that shows these texts has to print the code too if
// it wants to tell them apart. 10059 is a gap between two codes that have texts.
INSTANTIATE_TEST_SUITE_P(
    Table, WinSockTexts,
    testing::Values(
        TextCase{10004, "Interrupted function call"}, TextCase{10013, "Permission denied"},
        TextCase{10014, "Bad address"}, TextCase{10022, "Invalid argument"}, TextCase{10024, "Too many open files"},
        TextCase{10035, "Resource temporarily unavailable"}, TextCase{10036, "Operation now in progress"},
        TextCase{10037, "Operation already in progress"}, TextCase{10038, "Socket operation on non-socket"},
        TextCase{10039, "Destination address required"}, TextCase{10040, "Message too long"},
        TextCase{10041, "Protocol wrong type for socket"}, TextCase{10042, "Bad protocol option"},
        TextCase{10043, "Protocol not supported"}, TextCase{10044, "Socket type not supported"},
        TextCase{10045, "Operation not supported"}, TextCase{10046, "Protocol family not supported"},
        TextCase{10047, "Address family not supported by protocol family"}, TextCase{10048, "Address already in use"},
        TextCase{10049, "Cannot assign requested address"}, TextCase{10050, "Network is down"},
        TextCase{10051, "Network is unreachable"}, TextCase{10052, "Network dropped connection on reset"},
        TextCase{10053, "Software caused connection abort"}, TextCase{10054, "Connection reset by peer"},
        TextCase{10055, "No buffer space available"}, TextCase{10056, "Socket is already connected"},
        TextCase{10057, "Socket is not connected"}, TextCase{10058, "Cannot send after socket shutdown"},
        TextCase{10060, "Connection timed out"}, TextCase{10061, "Connection refused"}, TextCase{10064, "Host is down"},
        TextCase{10065, "No route to host"}, TextCase{10067, "Too many processes"},
        TextCase{10091, "Network subsystem is unavailable"}, TextCase{10092, "WINSOCK.DLL version out of range"},
        TextCase{10093, "Successful WSAStartup not yet performed"}, TextCase{10101, "Graceful shutdown in progress"},
        TextCase{11001, "Host not found"}, TextCase{11002, "Non-authoritative host not found"},
        TextCase{11003, "This is a non-recoverable error"},
        TextCase{11004, "Valid name, no data record of requested type"},
        // Codes without a text.
        TextCase{0, "X-Error"}, TextCase{10059, "X-Error"}, TextCase{10107, "X-Error"}, TextCase{10109, "X-Error"},
        TextCase{-1, "X-Error"}));

// Every errno that maps to a code of its own has a text for it.
TEST(WinSockTexts, EveryMappedErrnoHasAText) {
    // Goes by number instead of by name, so a mapping added for another errno in this range is
    // checked without a new row here.
    for (int err = 1; err < 200; ++err) {
        const int code = SockErrnoToCode(err);
        // Skips errnos that have no code of their own, since 10107 has no text: ENOENT ends here,
        // while EPERM goes on as 10013 and must find "Permission denied".
        if (code != WSASYSCALLFAILURE) {
            EXPECT_NE(SockErrorText(code), "X-Error") << "errno " << err << " -> " << code;
        }
    }
}

}  // namespace
