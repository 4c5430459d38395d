#pragma once
// An order form on its own, offscreen: made as the opening makes it, with an instrument
// descriptor handed in (no session behind it: every look-up of the tables answers nothing), the
// boxes and questions recorded and answered by script, the sounds recorded and the clock driven.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "foundation/MessageBoxes.h"
#include "orders/form/ZavForm1.h"
#include "orders/order/WOX_Zav1.h"
#include "platform/Clock.h"
#include "session/client/TTorgClientParams.h"
#include "session/trading/TShareData.h"
#include "tests/session/LocalStoreFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/controls/Sound.h"
#include "ui/controls/Tu_ed1.h"

namespace zavform {

// A good of session 'T': a lot of 10 units, a step of 0.05, bounds 9 .. 12.
inline std::unique_ptr<TShareData> Good(double step = 0.05) {
    auto s = std::make_unique<TShareData>();
    s->SetKlas('t');
    s->share = "PSH4";
    s->session = TTorgChar::Ascii('T');
    s->name = "Пшеница 4 класса";
    s->lot = Currency::FromInt(10);
    s->flot = true;
    s->c_chag = step;
    s->min_sum = Currency::FromInt(9);
    s->max_sum = Currency::FromInt(12);
    s->valut = "RUB";
    s->valut_curs = 1;
    return s;
}

// Answers the questions by script, in order (IDYES when the script ran out), and records them.
class ScriptedBoxes : public TMessageBoxes {
public:
    int Show(const std::string& text, const std::string& caption, std::uint32_t type) override {
        shown.push_back({text, caption, type});
        if (answers.empty()) return (type & 0xF) == MB_YESNO ? IDYES : IDOK;
        const int a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    std::vector<TRecordedMessageBoxes::Box> shown;
    std::vector<int> answers;
};

class Fixture : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(uitest::WidgetApp());
        SetMessageBoxes(&boxes);
        SetSoundRecorder([this](const TSound& s) { sounds.push_back(s); });
        TorgClientParams = TTorgClientParams{};
        TorgClientParams.closezavform = false;
        form = TTCBaseForm::Create<Tfor_ZavForm1>(nullptr, "", "NORMAL");
        form->show();
    }
    void TearDown() override {
        // Closing frees the form (its settings go to the test's folder).
        if (form) form->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetSoundRecorder({});
        SetMessageBoxes(nullptr);
        TorgClientParams = TTorgClientParams{};
    }

    // The form shows a new order of the instrument.
    void Take(std::unique_ptr<TShareData> share) {
        form->ShareData = std::move(share);
        form->Zav->SetFromPresets(form->ShareData.get());
        form->SetEditMode('i');
        form->LoadZav();
    }
    // Types into an edit as the trader does: focus, select all, keys.
    void Type(QWidget* edit, const QString& text) {
        edit->setFocus();
        if (auto* line = qobject_cast<QLineEdit*>(edit)) line->selectAll();
        QTest::keyClicks(edit, text);
    }
    // The messages posted to the form (the exit computations) are delivered.
    void Settle() { QCoreApplication::processEvents(); }
    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const auto& b : boxes.shown) t.push_back(b.text);
        return t;
    }

    testsupport::TempDir folder;
    ProgramIn program{folder.path().string()};
    ManualClock clock;
    ScriptedBoxes boxes;
    std::vector<TSound> sounds;
    QPointer<Tfor_ZavForm1> form;
};

}  // namespace zavform
