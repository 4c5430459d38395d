/*
 * Brings the program up in layers and takes them down even when the run raised. MainBlock handles
 * what comes before Qt and returns early when the finish time has passed or another copy runs;
 * RunApplication then builds the Qt application and its objects and runs them with or without a
 * window. Its locals are destroyed on return or exception, so the agent's link, the service and
 * the instance guard are released after the objects and Qt are gone.
 */
#include "shell/main/MainBlock.h"

#include <QApplication>
#include <QByteArray>

#include <cstdio>
#include <exception>
#include <string_view>
#include <vector>

#include "foundation/DebugLog.h"
#include "foundation/HOLT_IPC_UTILS.h"
#include "foundation/StartParams.h"
#include "foundation/mxEH.h"
#include "foundation/mxHOLT.h"
#include "foundation/mxNumberText.h"
#include "platform/AppMessages.h"
#include "platform/DateTime.h"
#include "session/logon/ClientLogon.h"
#include "shell/logon/shi_user_logon.h"
#include "shell/main/ApplicationObjects.h"
#include "shell/main/HeadlessRun.h"
#include "shell/main/OffscreenWarnings.h"
#include "shell/main/ProgramAnswers.h"
#include "shell/main/Privileges.h"
#include "shell/main/TorgMainForm.h"
#include "shell/main/WindowRun.h"
#include "ui/controls/ServerClock.h"

namespace {

constexpr const char* kTitle = "Торговый терминал";

// No screen: none named, or Qt told to draw off screen.
bool NoDisplay() {
    return qgetenv("QT_QPA_PLATFORM") == "offscreen" ||
           (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
}

// Flushed at once, so the line is seen even when the output is a pipe or a file, which is buffered
// in blocks.
void Line(const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

// A step of the tear-down that raised is told; the next one runs all the same.
template <class Step>
void TearDownStep(const char* place, const Step& step) {
    try {
        step();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", place, e.what());
    } catch (...) {
        std::fprintf(stderr, "%s: исключение\n", place);
    }
}

// Steps 5 to 10: from the logon profile to the end of the message loop.
int RunApplication(int argc, char** argv, const THeadlessReadyStep& ready) {
    ReadClientLogon();
    EventLogInfo("Application.PreInitialize");
    EnableStartPrivileges();
    EventLogInfo("Application.Initialize");
    const bool noDisplay = NoDisplay();
    // The platform variable must be set before QApplication is constructed, since Qt chooses its
    // platform then. The answer is taken once and kept, so the later choices agree with it.
    if (noDisplay) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        MuteOffscreenPlatformWarnings();
    }
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QString::fromUtf8(kTitle));
    const TProgramAnswers answers(!noDisplay);
    SetLogonWithoutWindow(noDisplay);
    // On a display the logon dialog asks for what the profile lacks.
    if (noDisplay && ClientLogon() == nullptr) {
        Line("Ошибка: профиль входа не полон: нет " + MissingLogonKeys());
        return 2;
    }
    EventLogInfo("Application.CreateMainForm");
    // Declared last, so the objects are destroyed first, while answers and app still exist.
    TApplicationObjects objects;
    // The monitor's creation links the service agent to the main window.
    WriteLog(1, 1, "Tfor_main.FormCreate --> HoltInit");
    HoltInit(objects.Main().Handle(), WM_APP_HOLT_TE, HoltWriteLog);
    EventLogInfo("Application.Run");
    const int result = noDisplay ? RunHeadless(objects, stdout, kHeadlessReadySeconds, ready) : RunWithWindow(objects);
    EventLogInfo("Application.Terminate");
    return result;
}

}  // namespace

std::string MissingLogonKeys() {
    std::string missing;
    for (const char* key : {"srvhost", "srvport", "srvname", "username", "torgsystem"}) {
        const std::string value = StartParamValue(key);
        int port = 0;
        bool ssl = false;
        // srvport counts as given only when it parses as a port; the other keys need just a
        // non-empty value. With srvhost and username lacking, the result is "srvhost, username".
        const bool given = std::string_view(key) == "srvport" ? ParsePortSSL(value, port, ssl) : !value.empty();
        if (!given) missing += (missing.empty() ? "" : ", ") + std::string(key);
    }
    return missing;
}

int MainBlock(int argc, char** argv, const char* version, const THeadlessReadyStep& ready) {
    InstallExceptionHandlers();
    InitHiResClock(ServerClock);
    std::printf("%s, версия %s\n", kTitle, version);
    std::printf("Запущен %s\n", FormatDateTime("dd.mm.yyyy hh:nn:ss", Now()).c_str());
    std::fflush(stdout);
    if (!ReadStartParams(std::vector<std::string>(argv + 1, argv + argc))) {
        Line("Время окончания работы прошло: программа завершает работу");
        RemoveExceptionHandlers();
        return 0;
    }
    std::string message;
    // The agent's link is made later, in RunApplication, so the early returns here skip HoltDone
    // and remove the exception handlers themselves.
    if (!SingleInstanceCheck(message)) {
        EventLogError(message, true);
        Line("Ошибка: " + message);
        RemoveExceptionHandlers();
        return 1;
    }
    // Stays 1 when RunApplication raises, so a failed start does not answer 0.
    int result = 1;
    try {
        result = RunApplication(argc, argv, ready);
    } catch (const std::exception& e) {
        Line(std::string("Ошибка: ") + e.what());
    } catch (...) {
        Line("Ошибка: исключение при работе программы");
    }
    // Runs even when HoltInit was not reached, as with the incomplete profile that answers 2.
    TearDownStep("HoltDone", [] { HoltDone(); });
    TearDownStep("StopService", [] {
        if (ServiceMode()) StopService(ServiceName());
    });
    SingleInstanceDone();
    FreeClientLogon();
    std::fflush(stdout);
    RemoveExceptionHandlers();
    return result;
}
