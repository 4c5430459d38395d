/*
 * Resolves host names, parses and compares IPv4 texts, and wraps waiting, receiving, sending and
 * socket options. IPv4 texts are read by ParseIPv4 into four octets, and the 32-bit form used
 * elsewhere keeps the first octet in the low byte. SockUpdateLocalHosts resolves the local entries
 * and stores them through SetComputerNames; SockResolveHost looks there before it asks the
 * resolver. Socket failures are left in errno, so SockLastError must be read before another call
 * overwrites it.
 */
#include "net/sockets/svSockProcs.h"

#include "foundation/IntText.h"

#include "platform/Clock.h"
#include "platform/TextCodec.h"
#include "net/sockets/svSockErrors.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <mutex>
#include <new>
#include <optional>

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Measures and bounds waits on sockets: no decision by time.
using PollClock = std::chrono::steady_clock;

std::int64_t MicrosecondsSince(PollClock::time_point start) {
    return std::chrono::duration_cast<std::chrono::microseconds>(PollClock::now() - start).count();
}

// ---- Errors -------------------------------------------------------------------------------

struct CodeText {
    int code;
    const char* text;
};

// Both lookups scan from the top, so the order of rows does not matter as long as each code
// appears once. A code without a row, such as WSASYSCALLFAILURE, counts as unknown and gets the
// text "X-Error".
constexpr CodeText kWinSockTexts[] = {
    {WSAEINTR, "Interrupted function call"},
    {WSAEACCES, "Permission denied"},
    {WSAEFAULT, "Bad address"},
    {WSAEINVAL, "Invalid argument"},
    {WSAEMFILE, "Too many open files"},
    {WSAEWOULDBLOCK, "Resource temporarily unavailable"},
    {WSAEINPROGRESS, "Operation now in progress"},
    {WSAEALREADY, "Operation already in progress"},
    {WSAENOTSOCK, "Socket operation on non-socket"},
    {WSAEDESTADDRREQ, "Destination address required"},
    {WSAEMSGSIZE, "Message too long"},
    {WSAEPROTOTYPE, "Protocol wrong type for socket"},
    {WSAENOPROTOOPT, "Bad protocol option"},
    {WSAEPROTONOSUPPORT, "Protocol not supported"},
    {WSAESOCKTNOSUPPORT, "Socket type not supported"},
    {WSAEOPNOTSUPP, "Operation not supported"},
    {WSAEPFNOSUPPORT, "Protocol family not supported"},
    {WSAEAFNOSUPPORT, "Address family not supported by protocol family"},
    {WSAEADDRINUSE, "Address already in use"},
    {WSAEADDRNOTAVAIL, "Cannot assign requested address"},
    {WSAENETDOWN, "Network is down"},
    {WSAENETUNREACH, "Network is unreachable"},
    {WSAENETRESET, "Network dropped connection on reset"},
    {WSAECONNABORTED, "Software caused connection abort"},
    {WSAECONNRESET, "Connection reset by peer"},
    {WSAENOBUFS, "No buffer space available"},
    {WSAEISCONN, "Socket is already connected"},
    {WSAENOTCONN, "Socket is not connected"},
    {WSAESHUTDOWN, "Cannot send after socket shutdown"},
    {WSAETIMEDOUT, "Connection timed out"},
    {WSAECONNREFUSED, "Connection refused"},
    {WSAEHOSTDOWN, "Host is down"},
    {WSAEHOSTUNREACH, "No route to host"},
    {WSAEPROCLIM, "Too many processes"},
    {WSASYSNOTREADY, "Network subsystem is unavailable"},
    {WSAVERNOTSUPPORTED, "WINSOCK.DLL version out of range"},
    {WSANOTINITIALISED, "Successful WSAStartup not yet performed"},
    {WSAEDISCON, "Graceful shutdown in progress"},
    {WSAHOST_NOT_FOUND, "Host not found"},
    {WSATRY_AGAIN, "Non-authoritative host not found"},
    {WSANO_RECOVERY, "This is a non-recoverable error"},
    {WSANO_DATA, "Valid name, no data record of requested type"},
};

// ---- IPv4 texts ---------------------------------------------------------------------------

using Octets = std::array<std::uint32_t, 4>;

// Strips control characters as well as spaces. The casts matter where char is signed: bytes from
// 0x80 up would be negative and be stripped too. The result points into the caller's text.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

// Splits at the dots and trims each part, so " 10 . 0.0.1" reads as 10.0.0.1. Exactly four numbers
// from 0 to 255 are accepted.
std::optional<Octets> ParseIPv4(std::string_view text) {
    Octets octets{};
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::string_view part =
            Trim(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        // Must come before the store below: the fifth part of "1.2.3.4.5" would be written past
        // the end of the array.
        if (count == 4) return std::nullopt;
        std::int32_t number = 0;
        if (!TryStrToInt(part, number) || number < 0 || number > 255) return std::nullopt;
        octets[count++] = static_cast<std::uint32_t>(number);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // Too few parts end the loop normally, as "10.1" does with a count of 2.
    if (count != 4) return std::nullopt;
    return octets;
}

std::string OctetsText(const Octets& o) {
    return std::to_string(o[0]) + '.' + std::to_string(o[1]) + '.' + std::to_string(o[2]) + '.' + std::to_string(o[3]);
}

std::uint32_t OctetsValue(const Octets& o) { return o[0] | (o[1] << 8) | (o[2] << 16) | (o[3] << 24); }

Octets ValueOctets(std::uint32_t value) {
    return {value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF, (value >> 24) & 0xFF};
}

// The address value of an IPv4 socket address (its bytes are in network order).
std::uint32_t AddressValue(const sockaddr_in& addr) {
    // Reading the bytes in memory order gives the same value on little-endian and big-endian
    // machines.
    const auto* b = reinterpret_cast<const unsigned char*>(&addr.sin_addr.s_addr);
    return OctetsValue({b[0], b[1], b[2], b[3]});
}

// ---- Local host entries -------------------------------------------------------------------

bool MatchesAddress(const THostEntry& entry, const std::string& host) {
    // Address 0 marks an entry that did not resolve, and such an entry matches nothing. The octets
    // are compared, not the characters, so blanks around a number make no difference.
    return entry.Address != 0 && SameIPv4(host, entry.IPv4Text);
}

bool MatchesName(const THostEntry& entry, const std::string& host) {
    return entry.Address != 0 && !entry.Alias.empty() && SameText(host, entry.Alias);
}

// ---- Waiting, reading, sending ------------------------------------------------------------

int WaitFor(TSocket s, short events, std::int64_t timeoutMicroseconds, std::int64_t& elapsed) {
    // Returns 1 for ready, 0 for a timeout and -1 for a failure with errno set; elapsed receives
    // the time spent waiting.
    elapsed = 0;
    // Without a timeout nothing is polled; 1 just lets the caller go on to its own call, which
    // finds out the real state.
    if (timeoutMicroseconds <= 0) return 1;
    // poll ignores negative descriptors, so the wait would run its full time and look like a
    // timeout.
    if (s < 0) {
        errno = EBADF;
        return -1;
    }
    const auto start = PollClock::now();
    const auto deadline = start + std::chrono::microseconds(timeoutMicroseconds);
    pollfd fd{s, events, 0};
    int rc;
    // poll rather than select: descriptors above FD_SETSIZE must work too.
    do {
        // The remainder is worked out anew from the deadline in each round, so repeated signals
        // cannot stretch the wait. It is held at zero because ppoll rejects a negative timeout.
        const auto left = std::max(PollClock::duration::zero(), deadline - PollClock::now());
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        // ppoll takes seconds and nanoseconds, so waits below a millisecond keep their length:
        // 1,500,000 microseconds become 1 s and 500,000,000 ns.
        const timespec timeout{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        fd.revents = 0;
        rc = ppoll(&fd, 1, &timeout, nullptr);
    } while (rc < 0 && errno == EINTR);
    elapsed = MicrosecondsSince(start);
    // A descriptor that is not open makes ppoll return a positive count, which would otherwise
    // pass for readiness.
    if (rc > 0 && (fd.revents & POLLNVAL)) {
        errno = EBADF;
        return -1;
    }
    // An error or hang-up counts as ready, as with select: the next call reports it.
    return rc > 0 ? 1 : rc;
}

// Tests replace the wait of a send slice to play a kernel that reports no writability.
std::atomic<TSockSendWaitHook> sendWaitHook{nullptr};

int WaitSendSlice(TSocket s, std::int64_t sliceMicroseconds, std::int64_t& elapsed) {
    // The hook is loaded once, so it cannot turn null between the test and the call.
    if (const TSockSendWaitHook hook = sendWaitHook.load()) return hook(s, sliceMicroseconds, elapsed);
    return WaitFor(s, POLLOUT, sliceMicroseconds, elapsed);
}

ssize_t SendOnce(TSocket s, const char* data, std::size_t length, int flags) {
    ssize_t n;
    do {
        // Without MSG_NOSIGNAL, writing to a closed connection raises SIGPIPE, which ends the
        // process by default. With it, send fails with EPIPE, which SockErrnoToCode turns into
        // WSAECONNRESET.
        n = send(s, data, length, flags | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
}

// Interrupted calls are repeated here because SockIsFatalError would count WSAEINTR as fatal.
ssize_t RecvOnce(TSocket s, char* data, std::size_t length, int flags) {
    ssize_t n;
    do {
        n = recv(s, data, length, flags);
    } while (n < 0 && errno == EINTR);
    return n;
}

int Fionread(TSocket s, int& available) {
    available = 0;
    return ioctl(s, FIONREAD, &available);
}

}  // namespace

// ---- Errors -------------------------------------------------------------------------------

bool SockIsFatalError(int code) { return code != 0 && code != WSAEWOULDBLOCK; }

bool SockLastErrorFatal(int& code) {
    code = SockLastError();
    return SockIsFatalError(code);
}

std::string SockErrorText(int code) {
    for (const auto& row : kWinSockTexts)
        if (row.code == code) return row.text;
    return "X-Error";
}

bool SockWinSockCodeKnown(int code) {
    for (const auto& row : kWinSockTexts)
        if (row.code == code) return true;
    return false;
}

// ---- Resolution and the local host entries ------------------------------------------------

std::uint16_t SockServicePort(const std::string& service, const std::string& protocol) {
    servent entry{};
    servent* found = nullptr;
    std::array<char, 4096> buffer{};
    // The re-entrant call keeps its strings in the local buffer, so threads share no static entry.
    // An unknown service may return 0 with a null result, hence both tests; either way the port is
    // 0.
    if (getservbyname_r(service.c_str(), protocol.empty() ? nullptr : protocol.c_str(), &entry, buffer.data(),
                        buffer.size(), &found) != 0 ||
        found == nullptr)
        return 0;
    return ntohs(static_cast<std::uint16_t>(found->s_port));
}

// Returns the raw getaddrinfo result, to be translated by SockResolverErrorToCode. Only the first
// answer is used, and fields it does not supply are left as they were.
int SockLookUpHost(const std::string& host, TsvHostEntry& entry) {
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    hints.ai_family = AF_INET;
    // Without a socket type getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* answer = nullptr;
    const int result = getaddrinfo(host.c_str(), nullptr, &hints, &answer);
    if (result == 0 && answer != nullptr) {
        if (answer->ai_canonname != nullptr) entry.CanonicalName = answer->ai_canonname;
        if (answer->ai_family == AF_INET && answer->ai_addr != nullptr && answer->ai_addrlen >= sizeof(sockaddr_in))
            entry.Address = *reinterpret_cast<const sockaddr_in*>(answer->ai_addr);
    }
    if (answer != nullptr) freeaddrinfo(answer);
    // Success without an answer becomes EAI_NONAME, so 0 means that an answer came; its address
    // may still be unset.
    return result == 0 && answer == nullptr ? EAI_NONAME : result;
}

std::uint32_t SockResolveIPv4(const std::string& host) {
    if (host.empty()) return 0;
    TsvHostEntry entry;
    if (SockLookUpHost(host, entry) != 0 || !entry.Address) return 0;
    return AddressValue(*entry.Address);
}

std::uint32_t SockResolveIPv4Text(const std::string& host, std::string& text) {
    const std::uint32_t address = SockResolveIPv4(host);
    text = IntToIPv4(address);
    return address;
}

void SockUpdateLocalHosts() {
    TComputerNames hosts;
    hosts.LocalHost.Name = hosts.LocalHost.Alias = "localhost";
    hosts.Computer.Name = hosts.Computer.Alias = GetComputerNameText();
    for (THostEntry* entry : {&hosts.LocalHost, &hosts.Computer})
        if (!entry->Name.empty()) entry->Address = SockResolveIPv4Text(entry->Name, entry->IPv4Text);
    SetComputerNames(hosts);
}

bool SockLookupLocalHost(const TComputerNames& hosts, std::string& host, std::uint32_t& address) {
    const THostEntry* found = nullptr;
    if (IsIPv4(host)) {
        if (MatchesAddress(hosts.Computer, host))
            found = &hosts.Computer;
        else if (MatchesAddress(hosts.LocalHost, host))
            found = &hosts.LocalHost;
    }
    if (found == nullptr) {
        if (MatchesName(hosts.Computer, host))
            found = &hosts.Computer;
        else if (MatchesName(hosts.LocalHost, host))
            found = &hosts.LocalHost;
    }
    if (found == nullptr) return false;
    host = found->Alias;
    address = found->Address;
    return true;
}

bool SockLookupLocalHost(std::string& host, std::uint32_t& address) {
    return SockLookupLocalHost(GetComputerNames(), host, address);
}

// Replaces host by the local alias or the canonical name. An empty host returns 0 with address 0,
// and so can an answer without an IPv4 address, so a result of 0 alone does not prove that an
// address was found.
int SockResolveHost(std::string& host, std::uint32_t& address) {
    address = 0;
    if (host.empty()) return 0;
    if (SockLookupLocalHost(host, address)) return 0;
    TsvHostEntry entry;
    const int result = SockLookUpHost(host, entry);
    if (result == 0) {
        if (!entry.CanonicalName.empty()) host = entry.CanonicalName;
        if (entry.Address) address = AddressValue(*entry.Address);
    }
    // For EAI_SYSTEM this reads errno, so nothing that may change errno belongs between the lookup
    // and this line.
    return SockResolverErrorToCode(result);
}

bool SockResolveHostOK(std::string& host, std::uint32_t& address) { return SockResolveHost(host, address) == 0; }

void SockLocalHostNameAndIP(std::string& name, std::string& ip) {
    name = GetComputerNameText();
    ip.clear();
    if (name.empty()) name = "localhost";
    std::uint32_t address = 0;
    // name is passed by reference and may come back as an alias or canonical name instead of the
    // computer name.
    if (SockResolveHostOK(name, address)) ip = IntToIPv4(address);
    if (ip.empty()) ip = "0.0.0.0";
}

// ---- IPv4 texts ---------------------------------------------------------------------------

bool IsIPv4(std::string_view text) { return ParseIPv4(text).has_value(); }

std::string NormalizeIPv4(std::string_view text) {
    const auto octets = ParseIPv4(text);
    return octets ? OctetsText(*octets) : std::string();
}

// A lone number such as "24" passes as well, matching the prefix lengths that ApplyIPv4Mask takes.
// Its range is not checked here.
bool IsIPv4OrNumber(std::string_view text) {
    std::int32_t number = 0;
    return IsIPv4(text) || TryStrToInt(Trim(text), number);
}

bool IPv4ToInt(std::string_view text, std::uint32_t& value) {
    const auto octets = ParseIPv4(text);
    value = octets ? OctetsValue(*octets) : 0;
    return octets.has_value();
}

std::string IntToIPv4(std::uint32_t value) { return OctetsText(ValueOctets(value)); }

// Two invalid texts are not the same address, even when they are identical.
bool SameIPv4(std::string_view a, std::string_view b) {
    const auto x = ParseIPv4(a);
    const auto y = ParseIPv4(b);
    return x && y && *x == *y;
}

bool ApplyIPv4Mask(std::string_view address, std::string_view mask, std::string& text) {
    const auto octets = ParseIPv4(address);
    if (!octets) return false;
    if (const auto maskOctets = ParseIPv4(mask)) {
        text = IntToIPv4(OctetsValue(*octets) & OctetsValue(*maskOctets));
        return true;
    }
    std::int32_t bits = 0;
    if (!TryStrToInt(Trim(mask), bits)) return false;
    // Prefix lengths outside the range are pulled in rather than refused: 40 acts as 32.
    const int prefix = std::clamp(bits, 0, 32);
    Octets masked{};
    for (int i = 0; i < 4; ++i) {
        const int kept = std::clamp(prefix - 8 * i, 0, 8);
        masked[i] = (*octets)[i] & ((0xFFu << (8 - kept)) & 0xFFu);
    }
    text = OctetsText(masked);
    return true;
}

bool SameIPv4Subnet(std::string_view a, std::string_view b, std::string_view mask) {
    std::string x, y;
    return ApplyIPv4Mask(a, mask, x) && ApplyIPv4Mask(b, mask, y) && x == y;
}

bool ParseIPv4Range(std::string_view text, std::string& first, std::string& last) {
    static constexpr std::string_view kDashes[] = {"-", "\u2013", "\u2014"};
    std::size_t split = std::string_view::npos;
    // The two longer dashes take three bytes each in UTF-8, so the right half cannot simply start
    // at split + 1.
    std::size_t dashLength = 0;
    for (const auto dash : kDashes) {
        const std::size_t at = text.find(dash);
        // npos is the largest size_t, so a dash that is not found never wins, and the leftmost one
        // found does.
        if (at < split) {
            split = at;
            dashLength = dash.size();
        }
    }
    if (split == std::string_view::npos) return false;
    const auto left = ParseIPv4(text.substr(0, split));
    const auto right = ParseIPv4(text.substr(split + dashLength));
    if (!left || !right) return false;
    for (int i = 0; i < 4; ++i)
        if ((*right)[i] < (*left)[i]) return false;
    first = OctetsText(*left);
    last = OctetsText(*right);
    return true;
}

bool IPv4InRange(std::string_view address, std::string_view first, std::string_view last) {
    const auto a = ParseIPv4(address);
    const auto lo = ParseIPv4(first);
    const auto hi = ParseIPv4(last);
    if (!a || !lo || !hi) return false;
    for (int i = 0; i < 4; ++i)
        if ((*a)[i] < (*lo)[i] || (*a)[i] > (*hi)[i]) return false;
    return true;
}

// ---- Waiting, reading, sending, options ---------------------------------------------------

int SockWaitReadable(TSocket s, std::int64_t timeoutMicroseconds, std::int64_t& elapsedMicroseconds) {
    return WaitFor(s, POLLIN, timeoutMicroseconds, elapsedMicroseconds);
}

int SockWaitWritable(TSocket s, std::int64_t timeoutMicroseconds, std::int64_t& elapsedMicroseconds) {
    return WaitFor(s, POLLOUT, timeoutMicroseconds, elapsedMicroseconds);
}

// Returns -1 only when the query fails. 0 can mean that nothing has arrived yet or that the peer
// has closed.
int SockBytesAvailable(TSocket s) {
    int available = 0;
    if (Fionread(s, available) != 0) return -1;
    return available > 0 ? available : 0;
}

std::int64_t SockRecvAvailable(TSocket s, std::string& buffer, int flags, int waitMilliseconds,
                               TSockTransferStats& stats, std::size_t maxBytes) {
    // Reads for as long as FIONREAD reports bytes, up to maxBytes. A fatal error returns 0 and
    // empties the buffer, including what earlier passes read, so 0 can mean a failure as well as
    // no data.
    stats = {};
    buffer.clear();
    std::size_t result = 0;
    int available = 0;
    if (Fionread(s, available) != 0) return 0;
    while (available > 0 && result < maxBytes) {
        if (SockIsInvalid(s)) {
            buffer.clear();
            return 0;
        }
        // With maxBytes 10000, 8192 bytes already read and 5000 waiting, this asks for the
        // remaining 1808.
        const std::size_t want = std::min(static_cast<std::size_t>(available), maxBytes - result);
        try {
            buffer.resize(result + want);
        } catch (const std::bad_alloc&) {
            // What is read so far is the caller's; the rest stays in the socket for the next read.
            buffer.resize(result);
            // Lets SockLastError report WSAENOBUFS although the count returned may be positive.
            errno = ENOBUFS;
            return static_cast<std::int64_t>(result);
        }
        ++stats.calls;
        const ssize_t n = RecvOnce(s, buffer.data() + result, want, flags);
        if (n >= 0) {
            result += static_cast<std::size_t>(n);
            // recv may deliver less than was asked for; the unused tail must not stay in the
            // buffer.
            buffer.resize(result);
        } else {
            buffer.resize(result);
            int code = 0;
            if (SockLastErrorFatal(code)) {
                buffer.clear();
                return 0;
            }
            ++stats.wouldBlockCount;
            if (waitMilliseconds != 0) {
                std::int64_t elapsed = 0;
                // The multiplication is done in 64 bits, so a long wait cannot overflow int. The
                // outcome of the wait is not needed, as the query below decides whether to go on.
                SockWaitReadable(s, std::int64_t{waitMilliseconds} * 1000, elapsed);
                stats.waitedMicroseconds += elapsed;
            }
        }
        // Picks up data that arrived during the loop, so one call can return more than was first
        // reported. If the query fails, the loop ends and the bytes read are kept.
        if (Fionread(s, available) != 0) available = 0;
    }
    return static_cast<std::int64_t>(result);
}

std::int64_t SockSendAll(TSocket s, std::string_view data, int waitMilliseconds, TSockTransferStats& stats, int flags,
                         const std::function<void(std::int64_t elapsedMs)>& stillSending) {
    // Returns the number of bytes once all are sent, or -1 with the reason in errno;
    // stats.bytesSent then still tells how much had gone out.
    stats = {};
    // The deadline and the once-a-second report are decisions by time: the process clock's.
    Clock& clock = ProcessClock();
    const auto started = clock.Now();
    // One bound for the whole call, so that a peer that stops reading cannot hold the caller.
    const auto deadline = started + std::chrono::milliseconds(std::max(waitMilliseconds, 0));
    std::int64_t secondsReported = 0;
    std::int64_t result = 0;
    // The first pass always runs: an empty buffer makes one send of zero bytes.
    bool firstPass = true;
    while (firstPass || !data.empty()) {
        firstPass = false;
        if (SockIsInvalid(s)) return -1;
        ++stats.calls;
        const ssize_t n = SendOnce(s, data.data(), data.size(), flags);
        if (n < 0) {
            int code = 0;
            if (SockLastErrorFatal(code)) return -1;
            ++stats.wouldBlockCount;
            // The deadline is looked at only after a would-block, so sends that make progress are
            // not cut short. With a wait of 0 or less, the first would-block fails with ETIMEDOUT.
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - clock.Now()).count();
            if (left <= 0) {
                errno = ETIMEDOUT;
                return -1;
            }
            // A would-block is not always followed by writability although the next send takes
            // the rest at once: the wait is a short slice, and the send is tried after each.
            std::int64_t elapsed = 0;
            // The last slice is shortened to end at the deadline. The result of the wait is
            // ignored because the next send reports any error.
            WaitSendSlice(s, std::min(left, kSockSendSliceMicroseconds), elapsed);
            stats.waitedMicroseconds += elapsed;
            const std::int64_t elapsedMs =
                std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now() - started).count();
            // Reports at most once per whole second and does not make up for missed ones: if the
            // time jumps from 900 to 3100 ms, there is one call with 3100. The callback runs on
            // the sending thread, so its duration counts against the deadline.
            if (stillSending && elapsedMs / 1000 > secondsReported) {
                secondsReported = elapsedMs / 1000;
                stillSending(elapsedMs);
            }
            continue;
        }
        // send may take only part of the data: after 5 of 12 bytes the next pass offers the other
        // 7.
        data.remove_prefix(static_cast<std::size_t>(n));
        result += n;
        stats.bytesSent = result;
        // An earlier would-block leaves its errno behind, and SockLastError would still show it
        // after a complete send.
        if (data.empty()) SockClearLastError();
    }
    return result;
}

// The hook applies to every send in the process; nullptr brings back the real wait.
void SetSockSendWaitHook(TSockSendWaitHook hook) { sendWaitHook.store(hook); }

// Only options of the SOL_SOCKET level can be reached here; TCP_NODELAY, for one, belongs to
// another level. Returns 0, or -1 with errno set.
int SockSetOption(TSocket s, int option, int value) { return setsockopt(s, SOL_SOCKET, option, &value, sizeof value); }

int SockGetOption(TSocket s, int option, int& value) {
    value = 0;
    socklen_t length = sizeof value;
    return getsockopt(s, SOL_SOCKET, option, &value, &length);
}

// Asking for the socket type changes nothing and fails when the descriptor is closed or is not a
// socket. It says nothing about the connection: a socket reset by its peer still counts as valid.
bool SockIsInvalid(TSocket s) {
    int type = 0;
    socklen_t length = sizeof type;
    return getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &length) != 0;
}
