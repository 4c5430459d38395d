/*
 * Checks the ownership helpers, class tests, error texts, separators, flags and path pieces with
 * small cases and tables. The helpers that free or close take the caller's variable and empty it,
 * so most of those tests look at the variable and at what happened to the object behind it.
 * Counted and FakeDataSet keep their records in statics that outlive a test, so a test compares
 * with an earlier count or clears the list first. The separator tests change shared format
 * settings and put the earlier value back at the end, which later tests rely on.
 */
#include "foundation/mxUtils.h"

#include "foundation/FormatSettings.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// ---------------------------------------------------------------- freeing

struct Counted {
    // Atomic because two threads may free objects at once. It is not reset between tests, so a
    // test takes the count beforehand and checks the difference.
    static inline std::atomic<int> destroyed{0};
    virtual ~Counted() { ++destroyed; }
};

// Offers Active and Close as a data set does, and logs closing and destruction in order, so a test
// can see whether the close came before the free.
struct FakeDataSet {
    static inline std::vector<std::string> events;
    bool open = true;
    bool failClose = false;
    bool Active() const { return open; }
    void Close() {
        events.push_back("close");
        // Thrown before open is cleared, so after a failed close the destructor logs "free-open".
        if (failClose) throw std::runtime_error("close failed");
        open = false;
    }
    ~FakeDataSet() { events.push_back(open ? "free-open" : "free-closed"); }
};

TEST(SafeFree, NilVariableDoesNothing) {
    Counted* nothing = nullptr;
    const int before = Counted::destroyed;
    SafeFree(nothing);
    // Asking for exceptions changes nothing for a null variable, as there is no close that could
    // fail.
    SafeFree(nothing, true);
    EXPECT_EQ(Counted::destroyed, before);
    EXPECT_EQ(nothing, nullptr);
}

TEST(SafeFree, OpenDataSetIsClosedBeforeItIsFreed) {
    FakeDataSet::events.clear();
    auto* ds = new FakeDataSet;
    SafeFree(ds);
    EXPECT_EQ(ds, nullptr);
    EXPECT_EQ(FakeDataSet::events, (std::vector<std::string>{"close", "free-closed"}));

    // An object that is already inactive must not be closed again, so the only event expected is
    // its destruction.
    FakeDataSet::events.clear();
    auto* closed = new FakeDataSet;
    closed->open = false;
    SafeFree(closed);
    EXPECT_EQ(FakeDataSet::events, (std::vector<std::string>{"free-closed"}));
}

TEST(SafeFree, FailedCloseStillFreesAndRaisesOnlyWhenAsked) {
    FakeDataSet::events.clear();
    auto* quiet = new FakeDataSet;
    quiet->failClose = true;
    EXPECT_NO_THROW(SafeFree(quiet));
    EXPECT_EQ(quiet, nullptr);
    EXPECT_EQ(FakeDataSet::events, (std::vector<std::string>{"close", "free-open"}));

    auto* loud = new FakeDataSet;
    loud->failClose = true;
    // The variable is emptied even when the exception reaches the caller, so a handler that frees
    // it again finds null.
    EXPECT_THROW(SafeFree(loud, true), std::runtime_error);
    EXPECT_EQ(loud, nullptr);
}

TEST(SafeFree, TwoThreadsFreeingOneVariableFreeItOnce) {
    constexpr int kRounds = 500;
    Counted* shared = nullptr;
    // Lines up the main thread and both freeing threads at the start and end of a round.
    std::barrier<> sync(3);
    auto freer = [&] {
        for (int i = 0; i < kRounds; ++i) {
            // The first wait holds the thread until the main thread has stored a new object, and
            // the second reports that this thread has finished with the variable.
            sync.arrive_and_wait();
            SafeFree(shared);
            sync.arrive_and_wait();
        }
    };
    const int before = Counted::destroyed;
    // Two threads race on the same variable each round.
    std::thread a(freer), b(freer);
    for (int i = 0; i < kRounds; ++i) {
        shared = new Counted;
        // This wait lets both threads go, and the next one returns only after both have called
        // SafeFree. Without the second, reading shared here or storing the next object would race
        // with them.
        sync.arrive_and_wait();
        sync.arrive_and_wait();
        EXPECT_EQ(shared, nullptr);
    }
    a.join();
    b.join();
    // 500 rounds must give exactly 500 destructions: an object freed twice would raise the
    // difference, a leaked one would lower it.
    EXPECT_EQ(Counted::destroyed - before, kRounds);
}

TEST(SafeFree, MemoryAndPointerHelpers) {
    EXPECT_EQ(SafeGetMem(0), nullptr);
    char* block = static_cast<char*>(SafeGetMem(16));
    ASSERT_NE(block, nullptr);
    // Seven bytes are the six letters and the terminating zero, which the string comparison below
    // needs.
    SafeMove(block, "abcdef", 7);
    EXPECT_STREQ(block, "abcdef");
    // A null target, a null source and a zero count each make the move do nothing, so the block
    // still reads "abcdef".
    SafeMove(nullptr, "x", 1);
    SafeMove(block, nullptr, 1);
    SafeMove(block, "x", 0);
    EXPECT_STREQ(block, "abcdef");
    // Reading the pointer leaves the variable filled, so the block can still be freed through it.
    EXPECT_EQ(InterlockedGetPtr(block), block);
    SafeFreeMem(block);
    EXPECT_EQ(block, nullptr);
    // The variable is null by now, so a repeated call is harmless.
    SafeFreeMem(block);

    int value = 1;
    int* p = &value;
    // Taking hands over the old pointer and leaves null behind without freeing. Here it points to
    // a local variable, which must not be freed.
    EXPECT_EQ(InterlockedTakePtr(p), &value);
    EXPECT_EQ(p, nullptr);
}

TEST(SafeFree, ResumeStartsAThreadObjectWhenThereIsOne) {
    struct Thread {
        int resumed = 0;
        void Resume() { ++resumed; }
    } thread;
    SafeResume(&thread);
    // The cast gives the null pointer its type, which a bare nullptr would not carry.
    SafeResume(static_cast<Thread*>(nullptr));
    EXPECT_EQ(thread.resumed, 1);
}

TEST(SafeClose, HandleIsEmptiedAndClosedOnce) {
    testsupport::TempDir dir;
    int fd = open(dir.file("f").c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    // The number is kept apart because SafeCloseHandle overwrites fd with -1. Asking fcntl about
    // it then shows that the descriptor itself was closed.
    const int raw = fd;
    SafeCloseHandle(fd);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(fcntl(raw, F_GETFD), -1);
    EXPECT_NO_THROW(SafeCloseHandle(fd, true));  // empty variable: nothing to do

    int bogus = 1 << 20;  // far above any open descriptor
    EXPECT_NO_THROW(SafeCloseHandle(bogus));
    EXPECT_EQ(bogus, -1);
    // Set again because the call before left -1, and an empty variable would not raise even when
    // asked to.
    bogus = 1 << 20;
    EXPECT_THROW(SafeCloseHandle(bogus, true), std::runtime_error);
    EXPECT_EQ(bogus, -1);
}

TEST(SafeClose, MutexIsReleasedAndClosed) {
    testsupport::TempDir dir;
    const std::string lockFile = dir.file("lock");
    int held = open(lockFile.c_str(), O_CREAT | O_RDWR, 0600);
    // A flock lock belongs to the open file description, so a second open of the same file
    // conflicts with it even within one process.
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    int other = open(lockFile.c_str(), O_RDWR);
    // LOCK_NB makes the attempt fail at once; a blocking request would wait forever for a lock
    // this same thread holds.
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    SafeCloseMutex(held);
    EXPECT_EQ(held, -1);
    // The second descriptor gets the lock only if the first one has really let it go.
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);
}

// ---------------------------------------------------------------- class tests

struct Base {
    // The virtual destructor makes the hierarchy polymorphic, so an object's real type can be
    // found through a Base pointer.
    virtual ~Base() = default;
};
struct Derived : Base {};
struct MoreDerived : Derived {};
struct Other : Base {};

TEST(ClassTests, TableOfObjects) {
    Base base;
    Derived derived;
    MoreDerived more;
    Other other;
    struct Case {
        Base* object;
        bool isDerived;
    };
    // A class derived further still counts as Derived, while the base itself and a sibling do not.
    // Null belongs to no class, so SafeIsNotClass answers true for it.
    const Case cases[] = {{nullptr, false}, {&base, false}, {&derived, true}, {&more, true}, {&other, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(SafeIsClass<Derived>(c.object), c.isDerived);
        EXPECT_EQ(SafeIsNotClass<Derived>(c.object), !c.isDerived);
        Derived* out = reinterpret_cast<Derived*>(&base);  // must be overwritten
        EXPECT_EQ(SafeAsClass(c.object, out), c.isDerived);
        EXPECT_EQ(out, c.isDerived ? static_cast<Derived*>(c.object) : nullptr);
        // Filled again with a non-null pointer, since the call above has replaced it. The pointer
        // is only compared, never followed.
        out = reinterpret_cast<Derived*>(&base);
        // Only the answer is reversed: out still receives the object when it is a Derived, and
        // null otherwise.
        EXPECT_EQ(SafeNotAsClass(c.object, out), !c.isDerived);
        EXPECT_EQ(out, c.isDerived ? static_cast<Derived*>(c.object) : nullptr);
    }
}

TEST(ClassTests, ListIndexInvalid) {
    const std::vector<int> list{1, 2, 3};
    const std::vector<int>* none = nullptr;
    // A bare nullptr and a typed null list are both accepted, and no index is valid for either.
    // With three items the valid range is 0 to 2.
    EXPECT_TRUE(ListIndexInvalid(nullptr, 0));
    EXPECT_TRUE(ListIndexInvalid(none, 0));
    EXPECT_TRUE(ListIndexInvalid(&list, -1));
    EXPECT_FALSE(ListIndexInvalid(&list, 0));
    EXPECT_FALSE(ListIndexInvalid(&list, 2));
    EXPECT_TRUE(ListIndexInvalid(&list, 3));
}

// ---------------------------------------------------------------- error texts

bool EndsWith(const std::string& s, const std::string& tail) {
    // The size test comes first because the subtraction is unsigned and would wrap for a string
    // shorter than the tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The tail holds the code as eight hex digits, padded with zeros, and as an unsigned decimal:
// 123456 gives 0x0001E240. A code without a system message yields the tail alone, with its leading
// space.
TEST(ErrorTexts, SysErrorTextAppendsHexAndDecimalCode) {
    struct Case {
        std::uint32_t code;
        const char* tail;
        bool hasMessage;
    };
    const Case cases[] = {
        {5, " [0x00000005:5]", true},
        {2, " [0x00000002:2]", true},
        {123456, " [0x0001E240:123456]", false},
        {0xFFFFFFFFu, " [0xFFFFFFFF:4294967295]", false},
    };
    for (const Case& c : cases) {
        const std::string text = SysErrorText(c.code);
        const std::string message = SystemMessageText(c.code);
        EXPECT_TRUE(EndsWith(text, c.tail)) << text;
        EXPECT_EQ(text, message + c.tail);
        EXPECT_EQ(!message.empty(), c.hasMessage) << message;
        if (!message.empty()) {
            // The message must not end in a blank or line break, or one would stand before the
            // code. The cast keeps bytes above 127 from comparing as negative where char is
            // signed.
            EXPECT_GT(static_cast<unsigned char>(message.back()), 32);
        }
    }
}

// Surrounding blanks and line breaks are trimmed, and a text with nothing left becomes "Undefined
// error". So does a thrown value that is no std::exception, such as 42, while a missing exception
// answers "E=nil".
TEST(ErrorTexts, ExceptionText) {
    const std::runtime_error padded("  Сбой чтения \r\n");
    const std::runtime_error blank(" \t ");
    EXPECT_EQ(ExceptionText(nullptr), "E=nil");
    EXPECT_EQ(ExceptionText(&padded), "Сбой чтения");
    EXPECT_EQ(ExceptionText(&blank), "Undefined error");
    EXPECT_EQ(ExceptionText(std::exception_ptr()), "E=nil");
    EXPECT_EQ(ExceptionText(std::make_exception_ptr(std::logic_error("x"))), "x");
    EXPECT_EQ(ExceptionText(std::make_exception_ptr(42)), "Undefined error");
}

// ---------------------------------------------------------------- separators

TEST(Separators, DecimalSeparatorSwapAndRestore) {
    const char original = GetDecimalSeparator();
    const char previous = SetDecimalSeparator(',');
    EXPECT_EQ(previous, original);
    EXPECT_EQ(GetDecimalSeparator(), ',');
    // The setter answers the value it replaces, so restoring returns the comma set above.
    EXPECT_EQ(SetDecimalSeparator(previous), ',');
    EXPECT_EQ(GetDecimalSeparator(), original);
}

TEST(Separators, BlankOrNulKeepsTheSeparatorAndAnswersIt) {
    const char original = SetDecimalSeparator(';');
    EXPECT_EQ(SetDecimalSeparator(' '), ';');
    EXPECT_EQ(SetDecimalSeparator('\0'), ';');
    EXPECT_EQ(GetDecimalSeparator(), ';');
    SetDecimalSeparator(original);
}

TEST(Separators, StarTakesTheLocaleSeparator) {
    // A start value unlikely to be any locale's separator makes the change by '*' visible.
    const char original = SetDecimalSeparator('#');
    EXPECT_EQ(SetDecimalSeparator('*'), '#');
    EXPECT_EQ(GetDecimalSeparator(), LocaleDecimalSeparator());
    SetDecimalSeparator(original);
}

TEST(Separators, FromNamedLocale) {
    const char original = GetDecimalSeparator();
    // The answer is the separator in force before the call, not the one just taken from the
    // locale, so the en_US call below answers the comma of ru_RU.
    EXPECT_EQ(DecimalSeparatorFromLocale("ru_RU"), original);
    EXPECT_EQ(GetDecimalSeparator(), ',');
    EXPECT_EQ(DecimalSeparatorFromLocale("en_US"), ',');
    EXPECT_EQ(GetDecimalSeparator(), '.');
    DecimalSeparatorFromLocale();
    EXPECT_EQ(GetDecimalSeparator(), LocaleDecimalSeparator());
    SetDecimalSeparator(original);
}

TEST(Separators, CurrencyStringAndTimeSeparator) {
    std::string old;
    // The first argument goes into the settings and the replaced string comes out through the
    // second. Swapping old back in therefore restores the settings and hands "руб." to mine.
    SwapCurrencyString("руб.", old);
    std::string mine;
    SwapCurrencyString(old, mine);
    EXPECT_EQ(mine, "руб.");
    EXPECT_EQ(FormatCurrencyString(), old);

    const char time = SwapTimeSeparator('.');
    EXPECT_EQ(FormatTimeSeparator(), '.');
    EXPECT_EQ(SwapTimeSeparator(time), '.');
    EXPECT_EQ(FormatTimeSeparator(), time);
}

// ---------------------------------------------------------------- keyboard and bits

TEST(Keyboard, NothingIsHeldWithoutAWindowSystem) {
    testsupport::CoreApp();
    EXPECT_FALSE(IsCtrlDown());
    EXPECT_FALSE(IsKeyDown(VK_SHIFT));
    EXPECT_FALSE(IsKeyDown('A'));  // ordinary keys cannot be queried at all
}

// The first argument is changed in place. With 1010 and mask 0110 the result is 1000; toggling the
// bits instead would give 1100.
TEST(Bits, ExcludeFlagsClearsOnlyTheMaskBits) {
    struct Case {
        std::uint32_t set, mask, result;
    };
    const Case cases[] = {
        {0b1010, 0b0010, 0b1000},
        {0b1010, 0b0100, 0b1010},
        {0b1010, 0b0110, 0b1000},  // a mask bit that was not set stays clear
        {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu},
    };
    for (const Case& c : cases) {
        std::uint32_t set = c.set;
        ExcludeFlags(set, c.mask);
        EXPECT_EQ(set, c.result);
    }
}

TEST(Other, BinToHexTextAndOemText) {
    // Each byte gives two uppercase digits, leading zeros included, so 0x0F becomes "0F".
    const unsigned char bytes[] = {0x00, 0x0F, 0xA5, 0xFF};
    EXPECT_EQ(BinToHexText(bytes, sizeof bytes), "000FA5FF");
    EXPECT_EQ(BinToHexText(bytes, 0), "");
    EXPECT_EQ(BinToHexText(nullptr, 4), "");
    // The six OEM bytes turn into six Cyrillic letters, while the space and the digit stay as they
    // are.
    EXPECT_EQ(OemToAnsiText("\x8F\xE0\xA8\xA2\xA5\xE2 1"), "Привет 1");
}

TEST(Other, InCharSet) {
    // Any type with a suitable Contains serves as a set, and the no-break space shows that
    // characters beyond ASCII reach it whole.
    struct Set {
        bool Contains(char32_t c) const { return c == U';' || c == U'\u00A0'; }
    } set;
    EXPECT_TRUE(InCharSet(U';', set));
    EXPECT_TRUE(InCharSet(U'\u00A0', set));
    EXPECT_FALSE(InCharSet(U',', set));
}

// ---------------------------------------------------------------- path pieces

TEST(Paths, DirWithSlashAndAppendSlash) {
    struct Case {
        const char* path;
        const char* result;
    };
    // An empty path becomes the current folder "./". Either kind of slash counts as an ending, but
    // the one appended is '/', even after a path written with backslashes.
    const Case cases[] = {
        {"", "./"}, {"a", "a/"}, {"a/", "a/"}, {"a\\", "a\\"}, {"/x/y", "/x/y/"}, {"C:\\dir", "C:\\dir/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DirWithSlash(c.path), c.result) << c.path;
        std::string inPlace = c.path;
        AppendSlash(inPlace);
        EXPECT_EQ(inPlace, c.result) << c.path;
    }
}

TEST(Paths, StripTrailingSlash) {
    struct Case {
        const char* path;
        const char* result;
    };
    // All trailing slashes go, mixed kinds too, while inner ones stay. The root "/" comes out
    // empty, just like an empty path.
    const Case cases[] = {{"", ""}, {"/", ""}, {"\\/\\", ""}, {"a/b//", "a/b"}, {"a\\b\\", "a\\b"}, {"a", "a"}};
    for (const Case& c : cases) EXPECT_EQ(StripTrailingSlash(c.path), c.result) << c.path;
}

TEST(Paths, IsPathDelimiterAt) {
    // Positions count bytes from 1: the slash is at 2, the backslash at 4, and the Cyrillic letter
    // fills 5 and 6. Position 0 and anything past the end answer false.
    const std::string text = "a/b\\Ж";
    EXPECT_FALSE(IsPathDelimiterAt(text, 0));
    EXPECT_FALSE(IsPathDelimiterAt(text, 1));
    EXPECT_TRUE(IsPathDelimiterAt(text, 2));
    EXPECT_TRUE(IsPathDelimiterAt(text, 4));
    EXPECT_FALSE(IsPathDelimiterAt(text, 5));
    EXPECT_FALSE(IsPathDelimiterAt(text, static_cast<std::int64_t>(text.size()) + 1));
    EXPECT_FALSE(IsPathDelimiterAt("", 1));
}

}  // namespace
