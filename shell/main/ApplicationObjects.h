#pragma once
// The application's objects, made in the program's order and freed in the reverse: Qt's own
// texts in Russian (before any window), the base data module, the secure-socket client module, the table publisher, the
// central data module, the main window's data module, then the client's process-wide objects (client_init, which the
// main window's creation runs) and the main window with the libraries' wiring, the system monitor and the agent's
// window. The central data module's clones go before the store (client_done). A QApplication must exist. User-interface
// thread only.

#include <memory>

class TEcmClientBaseData;
class TQtRussian;
class THOLT_IPC_FORM;
class TTCSQLData;
class TOrdersWiring;
class TTCBaseData;
class TdatmodTorgClient;
class TdmTorgMainForm;
class Tfor_TorgClient_main;
class Tfor_main;

class TApplicationObjects {
public:
    TApplicationObjects();
    ~TApplicationObjects();
    TApplicationObjects(const TApplicationObjects&) = delete;
    TApplicationObjects& operator=(const TApplicationObjects&) = delete;

    Tfor_TorgClient_main& Main() const { return *main_; }
    Tfor_main& Monitor() const { return *monitor_; }

private:
    std::unique_ptr<TQtRussian> qtRussian_;
    std::unique_ptr<TTCBaseData> baseData_;
    std::unique_ptr<TEcmClientBaseData> ecmClient_;
    std::unique_ptr<TTCSQLData> publisher_;
    std::unique_ptr<TdatmodTorgClient> dataModule_;
    std::unique_ptr<TdmTorgMainForm> mainData_;
    std::unique_ptr<Tfor_TorgClient_main> main_;
    std::unique_ptr<TOrdersWiring> orders_;
    std::unique_ptr<Tfor_main> monitor_;
    std::unique_ptr<THOLT_IPC_FORM> agentWindow_;
};
