/*
 * Small read-only queries on the session's global state and client list, plus a helper that
 * reduces a field to one letter; they keep nothing between calls.
 */
#include "orders/order/OrderSession.h"

#include "foundation/mxDataset.h"
#include "platform/MessageLoop.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"
#include "session/store/d_server.h"

bool ProgTerminating() {
    if (ApplicationTerminated()) return true;
    const TTorgClientMainFace* main = torg_client_main();
    if (!main) return false;
    const std::string state = main->AppState();
    return state == "BeginProgTerm" || state == "ProgTerminated";
}

bool ClientSessionStopping() { return requests_abort.load(); }

void FirstOwnListClient(std::string& client) {
    client.clear();
    auto* module = dynamic_cast<TdatmodTorgClient*>(torg_data_module());
    if (!module || !module->cdsClientBr.Active()) return;
    // A clone, so that the windows bound to the list keep their row.
    TClientDataSet view;
    view.CloneCursor(module->cdsClientBr, true, false);
    for (view.First(); !view.Eof(); view.Next()) {
        // A list without the own_list column yields null here on each row, so the result stays
        // empty.
        const TField* own = view.FindField("own_list");
        if (own && own->AsString() == "+") {
            client = view.FieldByName("client").AsString();
            return;
        }
    }
}

char FieldFirstChar(const TField* field, char def) {
    const char32_t c = FieldNotBlank(field, def);
    // A plain cast would cut a wider letter down to an unrelated byte: U+041F would become 0x1F.
    return c < 0x80 ? static_cast<char>(c) : def;
}
