#pragma once
// System helpers used everywhere: freeing and closing that never leaves a dangling
// variable, class tests that never raise, system error texts, the program's separators,
// keyboard state, bits and path pieces. The machine's identity and the currency texts
// are units of their own, included here so that one include gives the whole set.
//
// Style: a routine that could raise takes a reRaise flag; without it the failure is
// swallowed and the answer is nil, false or empty.

#include "foundation/CurrencyText.h"
#include "foundation/SystemInfo.h"

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>

// ---------------------------------------------------------------- freeing and closing

// Takes the pointer out of its variable with one atomic exchange, leaving nullptr.
template <class T>
T* InterlockedTakePtr(T*& variable) {
    return std::atomic_ref<T*>(variable).exchange(nullptr);
}

// Reads a pointer variable that other threads may exchange at the same time.
template <class T>
T* InterlockedGetPtr(T*& variable) {
    return std::atomic_ref<T*>(variable).load();
}

// A dataset that is open: it is closed before it is freed, so that its close handlers
// run while the whole object still exists.
template <class T>
concept OpenableDataSet = requires(T& t) {
    { t.Active() } -> std::convertible_to<bool>;
    t.Close();
};

// Customisation point of SafeFree: what to do with an object before it is deleted.
template <class T>
void CloseBeforeFree(T* object) {
    if constexpr (OpenableDataSet<T>) {
        if (object->Active()) object->Close();
    }
}

// Deletes the object that variable held; variable is nullptr before anything is
// released, and two threads freeing one variable delete the object once. The object is
// deleted even when closing it fails; a failure is raised again only when reRaise is set.
template <class T>
void SafeFree(T*& variable, bool reRaise = false) {
    T* object = InterlockedTakePtr(variable);
    if (!object) return;
    std::exception_ptr failure;
    try {
        CloseBeforeFree(object);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        delete object;
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure && reRaise) std::rethrow_exception(failure);
}

// Memory of std::malloc. Freeing cannot fail, so there is nothing to raise again.
void* SafeGetMem(std::size_t size, bool reRaise = false);  // nullptr on failure and for 0
template <class T>
void SafeFreeMem(T*& variable) {
    void* block = const_cast<void*>(static_cast<const void*>(InterlockedTakePtr(variable)));
    std::free(block);
}

// File descriptors: -1 is the empty value. The variable is emptied before the close.
void SafeCloseHandle(int& handle, bool reRaise = false);
// A lock file held with flock() (the program's named mutex): unlocks, then closes, and
// closes also when unlocking fails.
void SafeCloseMutex(int& handle, bool reRaise = false);

// Copies count bytes when destination, source and count are all non-zero.
void SafeMove(void* destination, const void* source, std::size_t count);

// Starts a suspended thread object when there is one.
template <class TThread>
void SafeResume(TThread* thread) {
    if (!thread) return;
    try {
        thread->Resume();
    } catch (...) {}
}

// ---------------------------------------------------------------- class tests

// True when object is not null and is a T or a descendant of T.
template <class T, class U>
requires std::is_polymorphic_v<U>
bool SafeIsClass(const U* object) { return object && dynamic_cast<const T*>(object) != nullptr; }

template <class T, class U>
requires std::is_polymorphic_v<U>
bool SafeIsNotClass(const U* object) { return !SafeIsClass<T>(object); }

// True and the object as a T in out when it is one; false and nullptr otherwise.
template <class T, class U>
requires std::is_polymorphic_v<U>
bool SafeAsClass(U* object, T*& out) {
    out = object ? dynamic_cast<T*>(object) : nullptr;
    return out != nullptr;
}

// The inverse answer: false and the object in out when it is a T; true and nullptr otherwise.
template <class T, class U>
requires std::is_polymorphic_v<U>
bool SafeNotAsClass(U* object, T*& out) { return !SafeAsClass(object, out); }

// True when there is no list or index is outside 0 .. size-1.
template <class List>
bool ListIndexInvalid(const List* list, std::int64_t index) {
    return !list || index < 0 || static_cast<std::uint64_t>(index) >= static_cast<std::uint64_t>(list->size());
}
inline bool ListIndexInvalid(std::nullptr_t, std::int64_t) { return true; }

// ---------------------------------------------------------------- error texts

// The system's message for an errno value followed by " [0x%.8X:%u]".
std::string SysErrorText(std::uint32_t code);
// The system's message alone without trailing blanks; empty when the system has none.
std::string SystemMessageText(std::uint32_t code);
// "E=nil" without an exception; its message trimmed, or "Undefined error" when empty.
std::string ExceptionText(const std::exception* e);
std::string ExceptionText(const std::exception_ptr& e);
inline std::string ExceptionText(std::nullptr_t) { return ExceptionText(static_cast<const std::exception*>(nullptr)); }

// ---------------------------------------------------------------- separators
// They act on the program's format settings (never on the C locale) and answer the
// previous value so that the caller can restore it. User-interface thread only.

char GetDecimalSeparator();
// NUL or blank keep the separator, '*' takes the user locale's, anything else is set.
char SetDecimalSeparator(char separator);
// Sets the separator of the named locale (the user's when empty).
char DecimalSeparatorFromLocale(const std::string& locale = {});
void SwapCurrencyString(const std::string& newValue, std::string& oldValue);
char SwapTimeSeparator(char newValue);

// ---------------------------------------------------------------- keyboard and bits

// Virtual key codes of the keys that can be queried.
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;
constexpr int VK_LSHIFT = 0xA0;
constexpr int VK_RSHIFT = 0xA1;
constexpr int VK_LCONTROL = 0xA2;
constexpr int VK_RCONTROL = 0xA3;
constexpr int VK_LMENU = 0xA4;
constexpr int VK_RMENU = 0xA5;

// Whether a Shift, Ctrl or Alt key is held (left and right are not told apart). Other
// keys cannot be queried without a window of our own under the window system: false.
// Only with the graphical application running, on its thread; false otherwise.
bool IsKeyDown(int virtualKey);
bool IsCtrlDown();

// Clears the bits of mask in set.
void ExcludeFlags(std::uint32_t& set, std::uint32_t mask);

// ---------------------------------------------------------------- other

// Two upper-case hex digits per byte.
std::string BinToHexText(const void* bytes, std::size_t count);
// Bytes of the OEM code page (866) as the program's text.
std::string OemToAnsiText(std::string_view text);

// Path pieces: '\' and '/' are both taken as delimiters; '/' is written.
// index is 1-based.
bool IsPathDelimiterAt(std::string_view text, std::int64_t index);
// The path with '/' appended unless it ends in a delimiter; "./" for an empty path.
std::string DirWithSlash(std::string_view path);
// The same in place. An empty path also becomes "./": a bare "/" would name the root
// folder instead of the current one.
void AppendSlash(std::string& path);
// The path without its trailing delimiters (empty when it has nothing else).
std::string StripTrailingSlash(std::string_view path);

// Membership of a character in a character set: the text routines' TCharSet, or any
// set that answers Contains for a code point.
template <class Set>
requires requires(const Set& s, char32_t c) {
    { s.Contains(c) } -> std::convertible_to<bool>;
}
bool InCharSet(char32_t c, const Set& set) { return set.Contains(c); }
