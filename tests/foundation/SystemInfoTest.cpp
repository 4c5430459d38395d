/*
 * Checks what the program learns about its machine, user and session: hardware ids, computer
 * names, GUIDs, the display, and whether a file type has a program to open it. Most answers depend
 * on the host, so the tests compare them with the operating system's own answer, with a fixed
 * shape, or with each other. Where an answer comes from the environment, EnvVar sets the variables
 * and puts them back, and the ShellOpen fixture builds a private XDG tree on top of it. The
 * computer names and HardwareInfo are process-wide, so values set by one test are still there for
 * the next.
 */
#include "foundation/SystemInfo.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <pwd.h>
#include <unistd.h>

namespace {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with upper-case hex digits.
bool IsRegistryGUID(const std::string& s) {
    const std::string shape = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
    if (s.size() != shape.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool hex = (s[i] >= '0' && s[i] <= '9') || (s[i] >= 'A' && s[i] <= 'F');
        // An X in the shape asks for a hex digit and every other character must match itself. So
        // "{" is compared literally at index 0, while a lower-case "a" at index 1 is refused.
        if (shape[i] == 'X' ? !hex : s[i] != shape[i]) return false;
    }
    return true;
}

// Sets an environment variable for the life of the object and puts the old value back.
class EnvVar {
public:
    EnvVar(const char* name, const std::optional<std::string>& value) : name_(name) {
        // The old value is copied before the variable changes, because setenv and unsetenv may
        // invalidate the pointer getenv returned. An empty old_ means the variable did not exist,
        // which differs from one set to an empty string.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~EnvVar() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(SystemInfo, HardwareInfoFieldsAndFormats) {
    T_HardwareInfo info;
    const bool tsc = GetHardwareInfo(info);
    EXPECT_EQ(tsc, info.HasTSC);
    // HasTSC must agree with bit 4 of CPUFeatures as well as with the function's result.
    EXPECT_EQ(info.HasTSC, (info.CPUFeatures & 0x10u) != 0);
    EXPECT_TRUE(info.ProfileGUID == "{*}" || IsRegistryGUID(info.ProfileGUID)) << info.ProfileGUID;
    // "{*}" is accepted only on a machine without this file; where it exists, a real GUID is
    // required.
    if (std::filesystem::exists("/etc/machine-id")) {
        EXPECT_NE(info.ProfileGUID, "{*}");
    }
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_EQ(info.CPUVendor.size(), 12u);
    EXPECT_NE(info.CPUSignature, 0u);
#endif
    char expected[80];
    // The feature word is printed as two halves: 0x178BFBFF becomes "178b-fbff". With a vendor of
    // 12 characters the text is 38 long, well within the buffer.
    std::snprintf(expected, sizeof expected, "{%.8x-%.4x-%.4x-0000-%s}", info.CPUSignature, info.CPUFeatures >> 16,
                  info.CPUFeatures & 0xFFFF, info.CPUVendor.c_str());
    EXPECT_EQ(info.CPUIdText, expected);
    EXPECT_EQ(info.MachineIdText, info.ProfileGUID + "-" + info.CPUIdText);
}

TEST(SystemInfo, InitSystemInfoFillsTheGlobals) {
    InitSystemInfo();
    EXPECT_FALSE(HardwareInfo.MachineIdText.empty());
    const TComputerNames names = GetComputerNames();
    EXPECT_EQ(names.LocalHost.Name, "localhost");
    EXPECT_EQ(names.LocalHost.Alias, "localhost");
    EXPECT_EQ(names.Computer.Name, GetComputerNameText());
    EXPECT_EQ(names.Computer.Alias, GetComputerNameText());
}

TEST(SystemInfo, ComputerNamesAreSetOnlyOnce) {
    InitComputerNames();
    TComputerNames filled = GetComputerNames();
    filled.Computer.IPv4Text = filled.Computer.IPv4Text2 = "10.0.0.1";
    // The same address as the text above, with the first octet in the lowest byte: 0x0A is 10 and
    // the top byte 0x01 is the final 1.
    filled.Computer.Address = 0x0100000A;
    SetComputerNames(filled);
    // The second call must keep the filled names; a fresh fill would lose the address set above.
    InitComputerNames();
    const TComputerNames again = GetComputerNames();
    EXPECT_EQ(again.Computer.IPv4Text, "10.0.0.1");
    EXPECT_EQ(again.Computer.Address, 0x0100000Au);
}

TEST(SystemInfo, UserAndComputerNames) {
    EXPECT_FALSE(GetComputerNameText().empty());
    const passwd* user = getpwuid(geteuid());
    // Stops the test before the null entry of an unknown user id would be dereferenced.
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(GetCurrentUserName(), user->pw_name);
}

TEST(SystemInfo, ProcessUserIdAsText) {
    const std::string me = std::to_string(geteuid());
    EXPECT_EQ(GetProcessUserSID(), me);
    EXPECT_EQ(GetProcessUserSID(getpid()), me);
    // The parent may run as another user, so only the presence of an id can be asked.
    EXPECT_EQ(GetProcessUserSID(getppid()).empty(), false);
    EXPECT_EQ(GetProcessUserSID(0x7FFFFFF0), "");  // no such process
}

TEST(SystemInfo, NewGUIDTextIsARegistryGUID) {
    testsupport::CoreApp();
    const std::string a = NewGUIDText();
    const std::string b = NewGUIDText2();
    EXPECT_TRUE(IsRegistryGUID(a)) << a;
    EXPECT_TRUE(IsRegistryGUID(b)) << b;
    EXPECT_NE(a, b);
}

TEST(SystemInfo, WindowStationAndDesktopFromTheSession) {
    {
        // The block ends the life of this pair, so the old values are back before the second pair
        // saves them.
        EnvVar display("DISPLAY", ":7");
        EnvVar desktop("XDG_CURRENT_DESKTOP", "XFCE");
        std::string station, name;
        GetWinStationDesktop(station, name);
        EXPECT_EQ(station, ":7");
        EXPECT_EQ(name, "XFCE");
    }
    EnvVar display("DISPLAY", std::nullopt);
    EnvVar desktop("XDG_CURRENT_DESKTOP", std::nullopt);
    // Non-empty start values show that the call clears its outputs when the variables are absent.
    std::string station = "x", name = "y";
    GetWinStationDesktop(station, name);
    EXPECT_EQ(station, "");
    EXPECT_EQ(name, "");
}

// A private desktop set-up: plain text files open with a desktop entry whose Exec line
// the test writes, so the answer does not depend on the machine's applications.
class ShellOpen : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::CoreApp();
        std::filesystem::create_directories(dir_.path() / "config");
        std::filesystem::create_directories(dir_.path() / "data" / "applications");
        // The cache ties text/plain to an entry file that does not exist yet; a test must call
        // WriteEntry before it asks about "txt".
        testsupport::WriteBytes(dir_.file("data/applications/mimeinfo.cache"),
                                "[MIME Cache]\ntext/plain=torgtest-viewer.desktop;\n");
        config_.emplace("XDG_CONFIG_HOME", dir_.file("config"));
        data_.emplace("XDG_DATA_HOME", dir_.file("data"));
        current_.emplace("XDG_CURRENT_DESKTOP", "X-Generic");  // skips the desktop detection
    }
    void WriteEntry(const std::string& exec) {
        testsupport::WriteBytes(dir_.file("data/applications/torgtest-viewer.desktop"),
                                "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" + exec + "\n");
    }

    testsupport::TempDir dir_;
    // Declared after dir_ and so destroyed before it: the variables stop pointing at the directory
    // before the directory object goes.
    std::optional<EnvVar> config_, data_, current_;
};

TEST_F(ShellOpen, ExistingProgramWithAndWithoutDot) {
    WriteEntry("sh %f");
    EXPECT_TRUE(HasShellOpenCommand("txt"));
    EXPECT_TRUE(HasShellOpenCommand(".txt"));
    // The program may be a bare name, as above, or a quoted absolute path, and the extension may
    // be in upper case.
    WriteEntry("\"/bin/sh\" %f");
    EXPECT_TRUE(HasShellOpenCommand("TXT"));
    EXPECT_TRUE(HasShellOpenCommand(".txt"));
}

TEST_F(ShellOpen, MissingProgramWithAndWithoutDot) {
    WriteEntry("torg-no-such-viewer %f");
    EXPECT_FALSE(HasShellOpenCommand("txt"));
    EXPECT_FALSE(HasShellOpenCommand(".txt"));
}

TEST_F(ShellOpen, UnknownOrEmptyExtension) {
    WriteEntry("sh %f");
    EXPECT_FALSE(HasShellOpenCommand(""));
    EXPECT_FALSE(HasShellOpenCommand("."));
    EXPECT_FALSE(HasShellOpenCommand("torgnosuchext"));
    // The fixture sets up nothing for pdf, so the answer itself is open; only the dot must make no
    // difference.
    EXPECT_EQ(HasShellOpenCommand("pdf"), HasShellOpenCommand(".pdf"));
}

}  // namespace
