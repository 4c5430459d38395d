#pragma once
// A per-share window kind of the tests: a tool band with the docking grip and a label, its
// docking settings in a settings file of a folder the test gives, written when it closes.

#include <QCloseEvent>
#include <QLabel>
#include <QToolBar>
#include <QVBoxLayout>

#include <memory>
#include <string>

#include "market/store/ShareWindowForm.h"
#include "market/store/SharesStore.h"
#include "ui/controls/mxVCL.h"
#include "ui/layout/FormUserData.h"

class TTestShareWindow : public TShareWindowForm {
    Q_OBJECT
public:
    TTestShareWindow(int kind, TTorgChar session, const std::string& share, const std::string& folder)
        : TShareWindowForm(kind, session, share),
          settings_(std::make_unique<T_FormUserData>(folder, "TestShare" + std::to_string(kind) + ".ini", "UserData")) {
        setObjectName(QStringLiteral("TestShareWindow%1").arg(kind));
        auto* column = new QVBoxLayout(this);
        auto* band = new QToolBar(this);
        band->addWidget(MakeDockGrip(band));
        column->addWidget(band);
        column->addWidget(new QLabel(QStringLiteral("Окно %1").arg(kind), this));
        resize(240, 180);
        settings_->Open();
        ReadDockSettings(*settings_, true);
        settings_->Close();
        SharesStoreRegisterWindow(session, share, this);
    }

    int Arranged = 0;
    void ArrangeDocked() override { ++Arranged; }

protected:
    void closeEvent(QCloseEvent* event) override {
        SharesStoreDockEvent(Session(), Share(), this, 3, nullptr, DockHostForm(this));
        settings_->Open();
        WriteDockSettings(*settings_);
        settings_->Close();
        event->accept();
    }

private:
    std::unique_ptr<T_FormUserData> settings_;
};
