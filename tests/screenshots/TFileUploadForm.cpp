// The file upload window with a file chosen and its description written. The demo day's trading
// system does not allow uploads, so the window is made here directly rather than through the
// monitor's menu.
#include <QLineEdit>
#include <QPlainTextEdit>

#include "shell/monitor/TFileUploadForm.h"
#include "tests/screenshots/Screenshots.h"

namespace {

const screenshots::TScreenshot kUpload("TFileUploadForm", [](const screenshots::TReplica&) -> QWidget* {
    auto* form = new TFileUploadForm;
    form->ed_FileName->setText("/home/trader/Отчёты/итоги_торгов_14.12.2026.xlsx");
    form->mm_Description->setPlainText("Итоги торгов за 14 декабря\nдля клиринговой службы");
    form->show();
    return form;
});

}  // namespace
