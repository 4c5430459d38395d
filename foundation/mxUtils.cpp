/*
 * Implements the small system helpers: memory and descriptor handling, error texts, format
 * separators, modifier keys, hex and path pieces. The closing routines take the descriptor out of
 * the caller's variable first and work on the taken value, so a repeated call finds -1 and does
 * nothing. Their failures become exceptions, on request, through the same text builder that
 * callers use for errno values. The separator routines change shared format settings and hand back
 * the former value for restoring.
 */
#include "foundation/mxUtils.h"

#include "foundation/FormatSettings.h"
#include "platform/TextCodec.h"

#include <QGuiApplication>
#include <QLocale>
#include <QThread>
#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The atomic exchange gives the descriptor to one caller only; a second thread closing the same
// variable gets -1. A double close could hit a descriptor number that has since been reused.
int TakeHandle(int& handle) { return std::atomic_ref<int>(handle).exchange(-1); }

// The code is passed in by value because building the message may itself change errno.
[[noreturn]] void RaiseSystemError(const char* place, int code) {
    throw std::runtime_error(std::string(place) +
                             ": ошибка системы: " + SysErrorText(static_cast<std::uint32_t>(code)));
}

// The result is a view into the caller's bytes and must not outlive them.
std::string_view TrimControls(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32) s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.remove_suffix(1);
    return s;
}

bool IsDelimiter(char c) { return c == '/' || c == '\\'; }

}  // namespace

// ---------------------------------------------------------------- freeing and closing

void* SafeGetMem(std::size_t size, bool reRaise) {
    // malloc(0) may return a non-null pointer, so zero is answered here and never counts as a
    // failure.
    if (size == 0) return nullptr;
    void* block = std::malloc(size);
    if (!block && reRaise)
        throw std::runtime_error("SafeGetMem: не удалось выделить память (" + std::to_string(size) + " байт)");
    return block;
}

void SafeCloseHandle(int& handle, bool reRaise) {
    const int fd = TakeHandle(handle);
    if (fd < 0) return;
    // The descriptor is released even when close reports EINTR: never close it twice.
    if (close(fd) != 0 && errno != EINTR && reRaise) RaiseSystemError("SafeCloseHandle", errno);
}

void SafeCloseMutex(int& handle, bool reRaise) {
    const int fd = TakeHandle(handle);
    if (fd < 0) return;
    int failure = 0;
    // The first failure is kept: an error from unlocking is reported even when close fails too,
    // and the descriptor is closed either way.
    if (flock(fd, LOCK_UN) != 0) failure = errno;
    if (close(fd) != 0 && errno != EINTR && failure == 0) failure = errno;
    if (failure != 0 && reRaise) RaiseSystemError("SafeCloseMutex", failure);
}

void SafeMove(void* destination, const void* source, std::size_t count) {
    // memmove allows the two areas to overlap.
    if (destination && source && count) std::memmove(destination, source, count);
}

// ---------------------------------------------------------------- error texts

std::string SystemMessageText(std::uint32_t code) {
    // strerrordesc_np knows which codes have a message at all; strerror_r gives the
    // message in the user's language.
    if (code > static_cast<std::uint32_t>(INT_MAX) || !strerrordesc_np(static_cast<int>(code))) return {};
    char buffer[4096];
    // This strerror_r returns the message pointer, which may refer to a static text instead of
    // buffer, so the returned pointer is used and not buffer.
    const char* message = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
    std::string_view text = message ? message : "";
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.remove_suffix(1);
    return std::string(text);
}

std::string SysErrorText(std::uint32_t code) {
    char suffix[32];
    // Code 2 gives " [0x00000002:2]". The longest suffix has 24 characters and fits the array. For
    // a code without a message the suffix is the whole text, leading blank included.
    std::snprintf(suffix, sizeof suffix, " [0x%.8X:%u]", code, code);
    return SystemMessageText(code) + suffix;
}

std::string ExceptionText(const std::exception* e) {
    if (!e) return "E=nil";
    const std::string_view message = TrimControls(e->what() ? e->what() : "");
    return message.empty() ? "Undefined error" : std::string(message);
}

std::string ExceptionText(const std::exception_ptr& e) {
    if (!e) return "E=nil";
    // Rethrowing is the way to reach the object behind an exception_ptr; one not derived from
    // std::exception has no message to read.
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return ExceptionText(&x);
    } catch (...) {
        return "Undefined error";
    }
}

// ---------------------------------------------------------------- separators

char GetDecimalSeparator() { return FormatDecimalSeparator(); }

char SetDecimalSeparator(char separator) {
    // Read before the change, so the caller can pass the result back to restore the separator.
    const char previous = FormatDecimalSeparator();
    if (separator == '\0' || separator == ' ') return previous;
    SetFormatDecimalSeparator(separator == '*' ? LocaleDecimalSeparator() : separator);
    return previous;
}

char DecimalSeparatorFromLocale(const std::string& locale) {
    char separator = '.';
    if (locale.empty()) {
        separator = LocaleDecimalSeparator();
    } else {
        const QString point = QLocale(QString::fromStdString(locale)).decimalPoint();
        // Only a single printable ASCII character fits the char setting. For de_DE this gives a
        // comma; a locale whose point is U+066B keeps the '.' set above.
        if (point.size() == 1 && point.at(0).unicode() > 32 && point.at(0).unicode() < 0x80)
            separator = static_cast<char>(point.at(0).unicode());
    }
    const char previous = FormatDecimalSeparator();
    SetFormatDecimalSeparator(separator);
    return previous;
}

void SwapCurrencyString(const std::string& newValue, std::string& oldValue) {
    // Saved before the new value is set, so the two arguments must be different strings: if they
    // were one, newValue would already hold the old text.
    oldValue = FormatCurrencyString();
    SetFormatCurrencyString(newValue);
}

char SwapTimeSeparator(char newValue) {
    const char previous = FormatTimeSeparator();
    SetFormatTimeSeparator(newValue);
    return previous;
}

// ---------------------------------------------------------------- keyboard and bits

bool IsKeyDown(int virtualKey) {
    Qt::KeyboardModifier modifier;
    switch (virtualKey) {
        case VK_SHIFT:
        case VK_LSHIFT:
        case VK_RSHIFT: modifier = Qt::ShiftModifier; break;
        case VK_CONTROL:
        case VK_LCONTROL:
        case VK_RCONTROL: modifier = Qt::ControlModifier; break;
        case VK_MENU:
        case VK_LMENU:
        case VK_RMENU: modifier = Qt::AltModifier; break;
        default: return false;
    }
    // The cast yields null when there is no application or only a non-graphical one; the thread
    // test follows because keyboard state belongs to the application's thread.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread()) return false;
    // Asks the window system for the present state, not the state at the last event handled.
    return QGuiApplication::queryKeyboardModifiers().testFlag(modifier);
}

bool IsCtrlDown() { return IsKeyDown(VK_CONTROL); }

// With set 0x0F and mask 0x05 the result is 0x0A; mask bits that are already clear change nothing.
void ExcludeFlags(std::uint32_t& set, std::uint32_t mask) { set &= ~mask; }

// ---------------------------------------------------------------- other

std::string BinToHexText(const void* bytes, std::size_t count) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (!bytes) return {};
    const auto* b = static_cast<const unsigned char*>(bytes);
    std::string text(count * 2, '0');
    for (std::size_t i = 0; i < count; ++i) {
        // The high half of the byte comes first: 0x3F gives '3' and then 'F'.
        text[2 * i] = kHex[b[i] >> 4];
        text[2 * i + 1] = kHex[b[i] & 0x0F];
    }
    return text;
}

std::string OemToAnsiText(std::string_view text) { return Cp866ToUtf8(text); }

bool IsPathDelimiterAt(std::string_view text, std::int64_t index) {
    // The range is tested first, so index - 1 stays inside the text: for a/b, index 2 looks at
    // text[1] and answers true, while 0 and 4 answer false.
    return index >= 1 && static_cast<std::uint64_t>(index) <= text.size() && IsDelimiter(text[index - 1]);
}

std::string DirWithSlash(std::string_view path) {
    if (path.empty()) return "./";
    std::string out(path);
    // A closing backslash counts as a delimiter and is kept, so no '/' is added after it.
    if (!IsDelimiter(out.back())) out.push_back('/');
    return out;
}

// The new string is complete before the assignment, so the view of path stays valid while it is
// read.
void AppendSlash(std::string& path) { path = DirWithSlash(path); }

// All trailing delimiters go, so "a//" gives "a" and the root "/" gives an empty text.
// DirWithSlash turns that into "./", so the pair does not restore the root.
std::string StripTrailingSlash(std::string_view path) {
    while (!path.empty() && IsDelimiter(path.back())) path.remove_suffix(1);
    return std::string(path);
}
