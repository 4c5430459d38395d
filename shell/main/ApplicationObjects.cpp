#include "shell/main/ApplicationObjects.h"

#include <QCoreApplication>
#include <QEvent>

#include "export/TTCSQLData.h"
#include "foundation/DebugLog.h"
#include "foundation/HOLT_IPC.h"
#include "net/ecm/ecmClientData.h"
#include "session/datamodule/DatModTorgCli.h"
#include "shell/main/ChartsWiring.h"
#include "shell/main/MarketWiring.h"
#include "shell/main/TablesWiring.h"
#include "shell/main/MessagesWiring.h"
#include "shell/main/OrdersWiring.h"
#include "shell/main/QtRussian.h"
#include "shell/main/RefdataWiring.h"
#include "shell/main/VBSdelWiring.h"
#include "shell/main/TdmTorgMainForm.h"
#include "shell/main/TorgMainForm.h"
#include "shell/main/ExportWiring.h"
#include "shell/main/AccountsWiring.h"
#include "shell/main/client_main.h"
#include "shell/monitor/Tfor_main.h"
#include "shell/settings/TBroc_Param.h"
#include "ui/controls/CBSLotsProcs.h"
#include "ui/controls/ClearingAccounts.h"
#include "ui/controls/TradeTables.h"
#include "ui/layout/TCBaseData.h"

TApplicationObjects::TApplicationObjects()
    : qtRussian_(std::make_unique<TQtRussian>()),
      baseData_(std::make_unique<TTCBaseData>()),
      ecmClient_(std::make_unique<TEcmClientBaseData>()),
      publisher_(std::make_unique<TTCSQLData>()),
      dataModule_(std::make_unique<TdatmodTorgClient>()),
      mainData_(std::make_unique<TdmTorgMainForm>()) {
    set_torg_data_module(dataModule_.get());
    // The instruments' titles name their code's parts from the reference lists from the first
    // window on.
    SetShareCodeNamesSource(ShareCodeNames);
    SetTraderAllAccountsSource(TraderAllAccountsOfTorg);
    client_init();
    main_ = std::make_unique<Tfor_TorgClient_main>();
    InstallRefdataWiring(true);
    InstallAccountsWiring(true);
    InstallVBSdelWiring(true);
    InstallMessagesWiring(true);
    orders_ = std::make_unique<TOrdersWiring>(main_->MainActionList);
    InstallMarketWiring(true);
    InstallChartsWiring(true);
    InstallTablesWiring(true);
    InstallTorgClientParamsDialog(true);
    InstallExportWiring(*main_);
    // The trading program's monitor: menu kept, console hidden, the client started by the main
    // window. Its creation ends by letting the log lines buffered so far through.
    SetSysMonitorStartSwitches({.menu = true, .consolePanel = false, .selfStart = false});
    monitor_ = std::make_unique<Tfor_main>();
    monitor_->DecoderServices = client_decoder_services;
    monitor_->Reconnect = client_reconnect;
    monitor_->MainWindow = main_->Handle();
    agentWindow_ = std::make_unique<THOLT_IPC_FORM>();
}

TApplicationObjects::~TApplicationObjects() {
    // The windows the exit closed are deleted later, by whichever event loop runs next: here, while
    // the data module, the store and the monitor they read still exist, rather than inside a wait
    // that some step of the teardown below pumps, with half of what they read already gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    agentWindow_.reset();
    // The heartbeat goes before the session it drives.
    monitor_->FreeHeartbeat();
    monitor_.reset();
    InstallTorgClientParamsDialog(false);
    InstallChartsWiring(false);
    InstallTablesWiring(false);
    InstallMarketWiring(false);
    orders_.reset();
    InstallAccountsWiring(false);
    InstallVBSdelWiring(false);
    InstallMessagesWiring(false);
    InstallRefdataWiring(false);
    main_.reset();
    SetShareCodeNamesSource(nullptr);
    set_torg_data_module(nullptr);
    SetTraderAllAccountsSource(nullptr);
    dataModule_.reset();
    client_done();
    mainData_.reset();
    publisher_.reset();
    ecmClient_.reset();
    baseData_.reset();
}
