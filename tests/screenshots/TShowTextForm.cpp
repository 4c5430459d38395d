// The text viewer with the description of tor_tab_share's first instrument, and its step
// buttons (the previous and the next instrument).
#include <map>
#include <memory>
#include <string>

#include "platform/dataset/ClientDataSet.h"
#include "tests/screenshots/Screenshots.h"
#include "ui/controls/ShowTextForm.h"

namespace {

// The captions of the instrument table's fields; another field shows under its own name.
std::string Caption(const std::string& field) {
    static const std::map<std::string, std::string> captions{
        {"session", "Сессия"}, {"share", "Инструмент"}, {"name", "Наименование"}, {"lot", "Лот"}, {"vdat", "Изменено"},
    };
    const auto it = captions.find(field);
    return it == captions.end() ? field : it->second;
}

// Shows the instrument at the cursor's row recNo; false when there is no such row.
bool ShowInstrument(const std::shared_ptr<screenshots::TReplicaTable>& table, std::int32_t recNo);

TShowTextStep Step(const std::shared_ptr<screenshots::TReplicaTable>& table, int by) {
    return [table, by](std::int32_t& recNo) { return ShowInstrument(table, recNo + by); };
}

bool ShowInstrument(const std::shared_ptr<screenshots::TReplicaTable>& table, std::int32_t recNo) {
    TClientDataSet& rows = **table;
    if (recNo < 1 || recNo > rows.RecordCount()) return false;
    rows.SetRecNo(recNo);
    std::string text;
    for (int i = 0; i < rows.FieldCount(); ++i) {
        const TField& field = rows.Fields(i);
        text += Caption(field.FieldName()) + ": " + field.DisplayText() + "\n";
    }
    const std::string share = rows.FieldByName("share").DisplayText();
    ShowTextEx(text, "Инструмент " + share, rows.FieldByName("name").DisplayText(), recNo, Step(table, -1),
               Step(table, 1));
    return true;
}

const screenshots::TScreenshot kShot("TShowTextForm", [](const screenshots::TReplica& replica) -> QWidget* {
    std::shared_ptr<screenshots::TReplicaTable> shares = replica.Table("tor_tab_share");
    if (!ShowInstrument(shares, 1)) throw std::runtime_error("в tor_tab_share нет инструментов");
    return nullptr;  // modal: grabbed and closed inside its loop
});

}  // namespace
