/*
 * Collects the identity of machine and user from /etc/machine-id, the CPUID instruction, /proc,
 * the password database, the environment and Qt. InitSystemInfo is the start step: it fills the
 * global HardwareInfo, which has no lock, and then the computer names, which are copied in and out
 * under gNamesLock. The other queries keep no state here and ask the system again at each call.
 */
#include "foundation/SystemInfo.h"

#include "foundation/OptionalFunctions.h"

#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <pwd.h>
#include <sstream>
#include <unistd.h>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

T_HardwareInfo HardwareInfo;

namespace {

// Replaced and read whole by GetComputerNames/SetComputerNames from any thread.
std::mutex gNamesLock;
TComputerNames gNames;
std::once_flag gNamesOnce;  // the names are set once per process

std::string ProfileGUIDText() {
    std::ifstream in("/etc/machine-id");
    std::string id;
    // The length is tested first because the cuts below rely on 32 characters.
    // "0123456789abcdef0123456789abcdef" becomes "{01234567-89AB-CDEF-0123-456789ABCDEF}".
    if (!(in >> id) || id.size() != 32) return "{*}";
    for (char& c : id) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return "{*}";
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return "{" + id.substr(0, 8) + "-" + id.substr(8, 4) + "-" + id.substr(12, 4) + "-" + id.substr(16, 4) + "-" +
           id.substr(20) + "}";
}

void ReadProcessor(T_HardwareInfo& info) {
#if defined(__x86_64__) || defined(__i386__)
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Leaf 0 returns the highest supported leaf in eax and the vendor text in ebx, edx, ecx, in
    // that order; the copies below must keep it.
    if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx)) return;
    char vendor[12];
    std::memcpy(vendor, &ebx, 4);
    std::memcpy(vendor + 4, &edx, 4);
    std::memcpy(vendor + 8, &ecx, 4);
    info.CPUVendor.assign(vendor, 12);
    if (eax >= 1 && __get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        info.CPUSignature = eax;
        info.CPUFeatures = edx;
    }
#else
    (void)info;  // no portable processor identification elsewhere: neutral values
#endif
}

// The effective user id of another process, from its status file.
bool ProcessUid(pid_t process, uid_t& uid) {
    std::ifstream in("/proc/" + std::to_string(process) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Uid:", 0) != 0) continue;
        // The line lists the real, effective, saved and file-system ids: "Uid: 1000 0 0 0" gives
        // 0.
        std::istringstream fields(line.substr(4));
        unsigned long real = 0, effective = 0;
        if (!(fields >> real >> effective)) return false;
        uid = static_cast<uid_t>(effective);
        return true;
    }
    return false;
}

// The program part of a desktop entry's Exec line.
std::string ExecProgram(const QString& desktopFile) {
    QFile file(desktopFile);
    if (!file.open(QIODevice::ReadOnly)) return {};
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith('[')) {
            // Other groups, such as desktop actions, may have Exec lines of their own; only the
            // main group counts.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry || !line.startsWith(QLatin1String("Exec="))) continue;
        const QString value = line.mid(5).trimmed();
        if (value.startsWith('"')) {
            // For "a b" %f the closing quote is at index 4, so mid(1, 3) gives a b. Without a
            // closing quote the rest of the line is taken.
            const qsizetype close = value.indexOf('"', 1);
            return (close < 0 ? value.mid(1) : value.mid(1, close - 1)).trimmed().toStdString();
        }
        return value.section(' ', 0, 0).trimmed().toStdString();
    }
    return {};
}

}  // namespace

bool GetHardwareInfo(T_HardwareInfo& info) {
    try {
        info = T_HardwareInfo{};
        info.ProfileGUID = ProfileGUIDText();
        ReadProcessor(info);
        // On a processor that was not identified the features are 0, so this flag and the result
        // are false although the texts below are still filled.
        info.HasTSC = (info.CPUFeatures & (1u << 4)) != 0;
        char text[80];
        // Signature 0x906EA and features 0xBFEBFBFF make the text begin with
        // "{000906ea-bfeb-fbff-0000-".
        std::snprintf(text, sizeof text, "{%.8x-%.4x-%.4x-%.4x-%s}", info.CPUSignature, info.CPUFeatures >> 16,
                      info.CPUFeatures & 0xFFFFu, 0u, info.CPUVendor.c_str());
        info.CPUIdText = text;
        info.MachineIdText = info.ProfileGUID + "-" + info.CPUIdText;
        return info.HasTSC;
    } catch (...) {
        return false;
    }
}

void GetWinStationDesktop(std::string& station, std::string& desktop) {
    const char* display = std::getenv("DISPLAY");
    const char* current = std::getenv("XDG_CURRENT_DESKTOP");
    station = display ? display : "";
    desktop = current ? current : "";
}

std::string GetCurrentUserName() {
    try {
        long size = sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
        passwd entry{};
        passwd* found = nullptr;
        // ERANGE means the entry did not fit. Doubling stops at 1 MiB, after six steps from 16384.
        // A user without an entry leaves found null and gives an empty name.
        while (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
               buffer.size() < (1u << 20))
            buffer.resize(buffer.size() * 2);
        return found && found->pw_name ? found->pw_name : "";
    } catch (...) {
        return {};
    }
}

std::string GetComputerNameText() {
    char name[256] = {};
    // The last byte stays zero, so a name cut to fit is still terminated.
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

void InitComputerNames() {
    // Later calls do nothing and so cannot undo SetComputerNames, but a first call made after it
    // replaces the names. The address fields are left alone.
    std::call_once(gNamesOnce, [] {
        const std::string computer = GetComputerNameText();
        std::lock_guard<std::mutex> lock(gNamesLock);
        gNames.LocalHost.Name = gNames.LocalHost.Alias = "localhost";
        gNames.Computer.Name = gNames.Computer.Alias = computer;
    });
}

TComputerNames GetComputerNames() {
    std::lock_guard<std::mutex> lock(gNamesLock);
    return gNames;
}

// The lock covers one copy, not a sequence of get, change and set: two threads doing that at once
// can lose one change.
void SetComputerNames(const TComputerNames& names) {
    std::lock_guard<std::mutex> lock(gNamesLock);
    gNames = names;
}

void InitSystemInfo() {
    GetHardwareInfo(HardwareInfo);
    InitComputerNames();
}

std::string GetProcessUserSID(pid_t process) {
    uid_t uid = geteuid();
    if (process != 0 && process != getpid() && !ProcessUid(process, uid)) return {};
    std::string text;
    if (!ConvertSidToStringSidOpt(uid, text)) return {};
    return text;
}

std::string NewGUIDText() { return QUuid::createUuid().toString(QUuid::WithBraces).toUpper().toStdString(); }

// Goes from the extension to its MIME type, to the id of the default desktop file, to that file
// and to its program; a miss at any step answers false. The query can block the caller for about
// 41 seconds: 10 to start, 30 for the answer and 1 after the kill.
bool HasShellOpenCommand(const std::string& extension) {
    try {
        QString ext = QString::fromStdString(extension).trimmed();
        if (ext.startsWith('.')) ext.remove(0, 1);
        if (ext.isEmpty()) return false;
        // Matches by name alone, so no such file need exist. An unknown extension yields the
        // default type, which the next line rejects.
        const QMimeType type = QMimeDatabase().mimeTypeForFile("file." + ext, QMimeDatabase::MatchExtension);
        if (!type.isValid() || type.isDefault()) return false;

        // Run without a shell; a desktop that does not answer in time counts as none. The
        // limits are generous: the query is a shell script that a busy machine can keep for
        // seconds, and a slow answer must not read as "no program".
        QProcess query;
        query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), type.name()});
        if (!query.waitForStarted(10000)) return false;
        if (!query.waitForFinished(30000)) {
            query.kill();
            query.waitForFinished(1000);
            return false;
        }
        if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) return false;
        const QString desktopId = QString::fromUtf8(query.readAllStandardOutput()).section('\n', 0, 0).trimmed();
        if (desktopId.isEmpty()) return false;

        const QString desktopFile = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktopId);
        if (desktopFile.isEmpty()) return false;
        const std::string program = ExecProgram(desktopFile);
        if (program.empty()) return false;
        return !QStandardPaths::findExecutable(QString::fromStdString(program)).isEmpty();
    } catch (...) {
        return false;
    }
}
