#pragma once
// The machine's and the user's identity: hardware profile and processor, computer and
// user names, the display session, the user id as text, new GUIDs, and whether the
// desktop has a program that opens a file type. Every query swallows failures and
// answers an empty or neutral value.

#include <cstdint>
#include <string>
#include <sys/types.h>

struct T_HardwareInfo {
    // The machine id as an upper-case registry GUID; "{*}" when the system gives none.
    std::string ProfileGUID;
    // Processor vendor (12 characters), signature (family, model, stepping) and feature
    // word of the processor identification; empty and 0 on other processors.
    std::string CPUVendor;
    std::uint32_t CPUSignature = 0;
    std::uint32_t CPUFeatures = 0;
    bool HasTSC = false;  // feature bit 4
    // "{%.8x-%.4x-%.4x-%.4x-%s}" of signature, features' high and low halves, 0, vendor.
    std::string CPUIdText;
    // ProfileGUID + "-" + CPUIdText.
    std::string MachineIdText;
};

// Filled once by InitSystemInfo, before other threads exist; read-only afterwards.
extern T_HardwareInfo HardwareInfo;

// Fills info; answers whether a time-stamp counter is present (false on any failure).
bool GetHardwareInfo(T_HardwareInfo& info);

// The display ($DISPLAY) and the desktop environment ($XDG_CURRENT_DESKTOP) of the
// session, the nearest things to a window station and a desktop; empty when unknown.
void GetWinStationDesktop(std::string& station, std::string& desktop);

// The effective user's login name; empty on failure.
std::string GetCurrentUserName();
// The host name; empty on failure.
std::string GetComputerNameText();

// One local host entry of the name resolution: names filled here, addresses by the
// socket procedures.
struct THostEntry {
    std::string Name;
    std::string Alias;
    std::string IPv4Text;
    std::string IPv4Text2;
    std::uint32_t Address = 0;
};

struct TComputerNames {
    THostEntry LocalHost;  // "localhost"
    THostEntry Computer;   // the computer's own name
};

// Sets, once per process, both names of the local-host entry to "localhost" and both
// names of the computer entry to the computer's name.
void InitComputerNames();
// The entries are replaced and read whole (a reader sees the old or the new entries,
// never a mixture), from any thread.
TComputerNames GetComputerNames();
void SetComputerNames(const TComputerNames& names);

// Start-up step: GetHardwareInfo into HardwareInfo, then InitComputerNames.
void InitSystemInfo();

// The effective user id of the process (this process for 0) as text; empty on failure.
std::string GetProcessUserSID(pid_t process = 0);

// A new GUID in registry form: braces, upper case.
std::string NewGUIDText();
inline std::string NewGUIDText2() { return NewGUIDText(); }

// Whether the desktop has a default application for files with the extension (the
// leading '.' is optional) and that application's program exists.
bool HasShellOpenCommand(const std::string& extension);
