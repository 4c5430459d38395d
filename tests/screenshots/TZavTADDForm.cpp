// The add dialog of an order template as the order form opens it, the name proposed after the
// demo day's first instrument.
#include <memory>
#include <stdexcept>
#include <string>

#include "orders/templates/ZavTADD.h"
#include "platform/dataset/ClientDataSet.h"
#include "tests/screenshots/Screenshots.h"

namespace {

const screenshots::TScreenshot kShot("TZavTADDForm", [](const screenshots::TReplica& replica) -> QWidget* {
    std::shared_ptr<screenshots::TReplicaTable> shares = replica.Table("tor_tab_share");
    TClientDataSet& rows = **shares;
    if (rows.IsEmpty()) throw std::runtime_error("в tor_tab_share нет инструментов");
    rows.First();
    std::string name = rows.FieldByName("share").AsString();
    std::int32_t count = 1;
    ZavTAddDialog(name, count);
    return nullptr;  // modal: grabbed and closed inside its loop
});

}  // namespace
