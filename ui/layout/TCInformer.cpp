/*
 * Relays a change of the tables' state in two posted steps. InformTablesState posts to the hidden
 * informer, whose handler calls the units' notifiers and then posts the message on to the screen's
 * forms. The single informer lives from TCInformerInit to TCInformerDone; outside that span a
 * state is dropped.
 */
#include "ui/layout/TCInformer.h"

#include <QPointer>
#include <QWidget>

#include <exception>
#include <memory>
#include <string>

#include "foundation/DebugLog.h"
#include "platform/AppMessages.h"
#include "ui/controls/ScreenForms.h"
#include "ui/controls/mxVCL.h"

TTablesStateNotify ExpTablesNotify;
TTablesStateNotify ZavTMainNotify;
TTablesStateNotify AccListNotify;
TTablesStateNotify AccDepoNotify;
TTablesStateNotify AccTraderNotify;
TTablesStateNotify SharesStoreNotify;

namespace {

std::unique_ptr<TTCInformer> gInformer;

}  // namespace

TTCInformer::TTCInformer() { CreateHandle(); }

TTCInformer::~TTCInformer() { DestroyHandle(); }

LResult TTCInformer::HandleMessage(MessageId msg, WParam wParam, LParam lParam) {
    if (msg == WM_APP_TABLES_STATE) WMInform(wParam, lParam);
    return 0;
}

void TTCInformer::WMInform(WParam wParam, LParam lParam) {
    // An empty notifier is skipped, since calling an empty std::function throws.
    for (const TTablesStateNotify* notify :
         {&ExpTablesNotify, &ZavTMainNotify, &AccListNotify, &AccDepoNotify, &AccTraderNotify, &SharesStoreNotify})
        if (*notify) (*notify)(wParam);
    for (const QPointer<QWidget>& form : ScreenForms()) {
        const WindowHandle window = FormHandle(form);
        // Leaving out the informer's own handle keeps it from posting the message to itself
        // without end.
        if (window && window != Handle()) PostMessage(window, WM_APP_TABLES_STATE, wParam, lParam);
    }
}

void TCInformerInit() {
    // A second call keeps the existing informer and its handle.
    if (!gInformer) gInformer = std::make_unique<TTCInformer>();
}

void TCInformerDone() {
    // Out of reach first, so that nothing posts to an informer being freed.
    std::unique_ptr<TTCInformer> informer = std::move(gInformer);
    try {
        informer.reset();
    } catch (const std::exception& e) {
        WriteLog(1, 0, std::string("TCInformerDone: ") + e.what(), "error");
    }
}

TTCInformer* TCInformer() { return gInformer.get(); }

void InformTablesState(int state) {
    if (gInformer && IsWindow(gInformer->Handle()))
        PostMessage(gInformer->Handle(), WM_APP_TABLES_STATE, static_cast<WParam>(state), 0);
}
