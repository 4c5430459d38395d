// The crypto-context viewer of the screenshot program's demo-day session, with the server list
// of its first context shown.
#include "platform/dataset/ClientDataSet.h"
#include "shell/monitor/TCryptoContextsForm.h"
#include "tests/screenshots/Screenshots.h"

namespace {

const screenshots::TScreenshot kShot("TCryptoContextsForm", [](const screenshots::TReplica&) {
    ShowCryptoContexts();
    TCryptoContextsForm* form = CryptoContextsForm();
    form->DataSet()->First();
    form->ShowServerList();
    return form;
});

}  // namespace
