#pragma once
// The plain procedures under the socket classes: error texts, name resolution with the two
// local host entries, IPv4 address texts, waits for a socket, reading everything that is
// waiting and sending a whole buffer, and socket options. They never raise; they run on the
// caller's thread and share nothing but the local host entries. Errors are left in the
// calling thread's last socket error (see svSockErrors.h).

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <functional>
#include <string>

#include "foundation/SystemInfo.h"
#include <string_view>

using TSocket = int;
inline constexpr TSocket INVALID_SOCKET = -1;

// ---- Errors -------------------------------------------------------------------------------

// True unless code is 0 or WSAEWOULDBLOCK.
bool SockIsFatalError(int code);
// code := the last socket error; the answer of SockIsFatalError for it.
bool SockLastErrorFatal(int& code);
// The text of a WinSock code; "X-Error" for a code without one.
std::string SockErrorText(int code);
// Whether SockErrorText has a text of its own for the code.
bool SockWinSockCodeKnown(int code);

// ---- Resolution and the local host entries ------------------------------------------------

// The first IPv4 TCP entry getaddrinfo gives for a host: its canonical name (empty without
// one) and its address when the entry carries one.
struct TsvHostEntry {
    std::string CanonicalName;
    std::optional<sockaddr_in> Address;
};
// The system resolver's one IPv4 look-up of host, which every resolution of the library goes
// through; answers getaddrinfo's result (0: entry filled).
int SockLookUpHost(const std::string& host, TsvHostEntry& entry);

// An IPv4 address value keeps the first octet of the dotted text in its lowest byte: a.b.c.d
// is d*2^24 + c*2^16 + b*2^8 + a (the four address bytes in network order, read little-endian).

// The port of a service in host byte order; 0 when the service is not known.
std::uint16_t SockServicePort(const std::string& service, const std::string& protocol);
// The address value of the host's first IPv4 address; 0 when it is not found.
std::uint32_t SockResolveIPv4(const std::string& host);
// As SockResolveIPv4; text := the result as IPv4 text ("0.0.0.0" when not found).
std::uint32_t SockResolveIPv4Text(const std::string& host, std::string& text);

// The local host entries are the computer-name records of the system helpers
// (GetComputerNames/SetComputerNames): names answered locally, without the resolver.
// Refreshes both entries: "localhost" and this computer's name, each with its address.
void SockUpdateLocalHosts();

// Whether host names one of the entries (the computer entry is tried first): by IPv4 text or by
// name without regard to case. On a match host := the entry's alias and address := its address;
// otherwise both are left alone. Entries whose address is unknown never match.
bool SockLookupLocalHost(const TComputerNames& hosts, std::string& host, std::uint32_t& address);
bool SockLookupLocalHost(std::string& host, std::uint32_t& address);
// Resolves host to its first IPv4 address, locally when it is one of the local host entries;
// host may become the canonical name. Answers the resolver's error as a WinSock code (0 = success).
int SockResolveHost(std::string& host, std::uint32_t& address);
bool SockResolveHostOK(std::string& host, std::uint32_t& address);
// This workstation's host name ("localhost" when it has none) and its IPv4 text ("0.0.0.0"
// when the name does not resolve).
void SockLocalHostNameAndIP(std::string& name, std::string& ip);

// ---- IPv4 texts ---------------------------------------------------------------------------
// A valid text is four parts separated by '.', each part (blanks around it ignored) a whole
// number from 0 to 255.

bool IsIPv4(std::string_view text);
// "%u.%u.%u.%u" of a valid text; empty otherwise.
std::string NormalizeIPv4(std::string_view text);
// A valid IPv4 text or a whole number.
bool IsIPv4OrNumber(std::string_view text);
// value := the address value of a valid text, else 0.
bool IPv4ToInt(std::string_view text, std::uint32_t& value);
std::string IntToIPv4(std::uint32_t value);
// Both are valid texts of the same address.
bool SameIPv4(std::string_view a, std::string_view b);
// text := the address under the mask, given as an IPv4 text (octet-wise AND) or as a bit count
// (0 or less: "0.0.0.0"; 32 or more: the address; else the leading bits are kept).
bool ApplyIPv4Mask(std::string_view address, std::string_view mask, std::string& text);
bool SameIPv4Subnet(std::string_view a, std::string_view b, std::string_view mask);
// "first-last", split at the first '-', en dash or em dash; every octet of last must be at least
// the same octet of first. first and last come out normalised.
bool ParseIPv4Range(std::string_view text, std::string& first, std::string& last);
// Every octet of the address lies between the same octets of first and last: the range is a box
// of octets, so 10.0.0.5 lies in 10.0.0.1-10.0.1.9 and 10.0.1.20 does not.
bool IPv4InRange(std::string_view address, std::string_view first, std::string_view last);

// ---- Waiting, reading, sending, options ---------------------------------------------------

// What one read or send loop did: microseconds spent waiting, calls that would have blocked,
// recv or send calls made, and the bytes a send loop handed to the socket (also when it then
// failed: those bytes are on their way and must not be sent again).
struct TSockTransferStats {
    std::int64_t waitedMicroseconds = 0;
    int wouldBlockCount = 0;
    int calls = 0;
    std::int64_t bytesSent = 0;
};

// Wait until the socket is readable (writable): 1 ready, 0 time-out, -1 error. A time-out of 0
// or less answers 1 at once. elapsed := the microseconds the wait took.
int SockWaitReadable(TSocket s, std::int64_t timeoutMicroseconds, std::int64_t& elapsedMicroseconds);
int SockWaitWritable(TSocket s, std::int64_t timeoutMicroseconds, std::int64_t& elapsedMicroseconds);
// Bytes waiting to be read: the count when above 0, -1 when the query fails, else 0.
int SockBytesAvailable(TSocket s);
// The most one receive takes off a socket: what a reader holds of a stream stays this size
// however fast the peer sends. Smaller chunks cost the link's receive path over loopback more
// than half its records per second (measured in bench/link_receive).
inline constexpr std::size_t kSockRecvChunkBytes = 1024 * 1024;
// Reads what is waiting on the socket, at most maxBytes, into buffer (which then holds exactly
// the bytes read) and answers their count; the rest stays in the socket. A would-block waits up
// to waitMilliseconds for readability before the next try. A fatal error empties the buffer and
// answers 0.
std::int64_t SockRecvAvailable(TSocket s, std::string& buffer, int flags, int waitMilliseconds,
                               TSockTransferStats& stats, std::size_t maxBytes = kSockRecvChunkBytes);
// Sends all of data on a non-blocking socket and answers the bytes sent, or -1 on a fatal error
// or time-out (stats.bytesSent then says how much of data had already left).
// A would-block waits for writability for at most kSockSendSliceMicroseconds and then tries
// again, but never past waitMilliseconds from the start of the call: then the send fails with
// WSAETIMEDOUT. Sends never raise SIGPIPE. A caller that reports a long send gives
// stillSending: it is called once for each further whole second the send has gone on while it
// waits, with the milliseconds since the call began.
std::int64_t SockSendAll(TSocket s, std::string_view data, int waitMilliseconds, TSockTransferStats& stats,
                         int flags = 0, const std::function<void(std::int64_t elapsedMs)>& stillSending = {});
// The longest wait for writability between two tries of a send.
inline constexpr std::int64_t kSockSendSliceMicroseconds = 50'000;
// For tests: replaces the writability wait of SockSendAll's slices (nullptr restores poll). The
// hook answers as SockWaitWritable; it is called with the slice's length.
using TSockSendWaitHook = int (*)(TSocket s, std::int64_t sliceMicroseconds, std::int64_t& elapsedMicroseconds);
void SetSockSendWaitHook(TSockSendWaitHook hook);
// setsockopt / getsockopt at SOL_SOCKET with a 4-byte integer; the call's result.
int SockSetOption(TSocket s, int option, int value);
int SockGetOption(TSocket s, int option, int& value);
// True when s is no usable socket.
bool SockIsInvalid(TSocket s);
