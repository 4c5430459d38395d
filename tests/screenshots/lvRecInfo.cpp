// The record inspector over the demo day's first instrument, framed as the screen shows it.
#include <QLabel>

#include <stdexcept>

#include "tests/screenshots/Screenshots.h"
#include "ui/properties/DSListView.h"

namespace {

const screenshots::TScreenshot kShot("lvRecInfo", [](const screenshots::TReplica& replica) -> QWidget* {
    auto* picture = new QLabel;
    picture->setObjectName("lvRecInfo");
    TClientDataSet& shares = **screenshots::KeepWith(picture, replica.Table("tor_tab_share"));
    if (!ShowRecordInfo(&shares)) throw std::runtime_error("инспектор не открыт");
    TFormManager* manager = RecordInfoManager();
    picture->setPixmap(manager->Form()->grab());
    manager->CloseInspector();
    picture->show();
    return picture;
});

}  // namespace
