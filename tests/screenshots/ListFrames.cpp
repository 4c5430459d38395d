// The list frame over the demo day's deals in a deal list, and the options dialogs of the deal
// and client lists opened from it.
#include <QVBoxLayout>

#include <string>

#include "tests/screenshots/Screenshots.h"
#include "ui/properties/ListFrame1.h"
#include "ui/properties/ListOptionsDialogs.h"

namespace {

// A list window holding the frame as the deal and client lists do.
class TDemoList : public QWidget, public TListFrameOwner {
public:
    TDemoList(std::string listClass, const screenshots::TReplica& replica) : listClass_(std::move(listClass)) {
        setObjectName("Tframe_List_1");
        setWindowTitle(QStringLiteral("Сделки"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        frame = new Tframe_List_1(this);
        column->addWidget(frame);
        frame->PostCreateForm("NORMAL", "tor_tab_sdel", replica.TradingSystem());
        selection.order = 1;
        resize(760, 300);
    }
    std::string ListClassName() const override { return listClass_; }
    TListSelection& ListSelection() override { return selection; }
    QWidget* ListWindow() override { return this; }

    TListSelection selection;
    Tframe_List_1* frame = nullptr;

private:
    std::string listClass_;
};

const screenshots::TScreenshot kFrame("Tframe_List_1", [](const screenshots::TReplica& replica) -> QWidget* {
    auto* list = new TDemoList("Tfor_SdelsList", replica);
    list->show();
    list->frame->RecNumberExecute();
    return list;
});

const screenshots::TScreenshot kSdel("Tfor_SdelListOptions", [](const screenshots::TReplica& replica) -> QWidget* {
    TDemoList list("Tfor_SdelsList", replica);
    list.selection.session = "T";
    list.selection.share = "KRD-FCA-PSH401-EL1-NAV";
    list.selection.mode = 2;
    Tfor_SdelListOptions dialog(list, *list.frame);
    dialog.exec();
    return nullptr;  // modal: grabbed and closed inside its loop
});

const screenshots::TScreenshot kClients("Tfor_ClientsListOptions",
                                        [](const screenshots::TReplica& replica) -> QWidget* {
                                            TDemoList list("Tfor_ClientsList", replica);
                                            list.selection.schet1 = "KVR/001/";
                                            list.selection.schet2 = 125;
                                            Tfor_ClientsListOptions dialog(list, *list.frame);
                                            dialog.exec();
                                            return nullptr;
                                        });

}  // namespace
