// Order templates placed as orders end to end: a template kept in the template file, read back
// and written as a signed order call, reaches the test server's order desk with its 24 values;
// the checks before the call refuse what the order desk must never see. Templates stored from a
// typed order form and written back from a form opened on them, removal from the list, and the
// program's end during a placement.

#include <gtest/gtest.h>

#include <QLabel>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "orders/OrderSlots.h"
#include "orders/templates/ZavTMain.h"
#include "orders/templates/ZavTUtils.h"
#include "session/client/Tclient_full_description.h"
#include "shell/main/TorgMainFormData.h"
#include "tests/shell/trading/ZavFormOrderDesk.h"
#include "tests/shell/trading/ZavTemplateDesk.h"
#include "ui/layout/TAction.h"

namespace {

using namespace orderdesk;

// The template of the order, stored in the list and read back from it as the placing reads it.
TZavTData Stored(TZavTMainForm& form, const TWOXZav& order) {
    // The name is fixed and the count is 1, so each call adds exactly one record. The list is not
    // cleared here, and templates of earlier calls stay in front of the new one.
    EXPECT_EQ(AddTemplate(form, order, "шаблон", 1), 1);
    TClientDataSet& ds = form.cdsZavT();
    // The new template is taken to be the last record. GetZavTData reads the record the cursor is
    // on, so without this move it could return an older template.
    ds.Last();
    TZavTData data;
    EXPECT_TRUE(GetZavTData(ds, data));
    return data;
}

// Each case goes through the list, as a stored template would, and is then handed straight to
// ZavWriteWait instead of a group run. That gives the outcome, the error text and the code of a
// single order to compare.
TEST_F(OrderDeskDemoDay, ATemplateIsSentAsTheOrderItHoldsAndRefusedBeforeTheDeskWhenItsCheckFails) {
    demoday::Terminal terminal;
    Start(terminal);
    TZavTMainForm form;
    ASSERT_TRUE(OpenTemplateList(form));

    struct Case {
        const char* what;
        std::function<void(TWOXZav&)> change;
        int outcome;
        const char* error;
        const char* desk;  // what the desk takes; nullptr: no call reaches it
    };
    // The first two rows differ in two of the 24 values: the eighth is '6' or '1', and the
    // eleventh is 15250 or 0. The step row changes only rsumm to 15251 and leaves summ at 15250,
    // which shows that the price sent is the one checked. The bounds row moves both prices to
    // 17000. An expected error is the whole text, so a row must fail on its own check and not on
    // an earlier one.
    const Case cases[] = {
        {"a plain buy", [](TWOXZav&) {}, kZavWritePlaced, "",
         "'000/000/00000000','K1','KRD-FCA-PSH401-EL1-NAV','T','b',1,15250,'6','до ”обеда”',0,15250,'',0,0,0,'',"
         "'01','01','',0,0,'',0,'SID-7'"},
        {"type 1 sends no reverse price", [](TWOXZav& o) { o.tip_dop = '1'; }, kZavWritePlaced, "",
         "'000/000/00000000','K1','KRD-FCA-PSH401-EL1-NAV','T','b',1,15250,'1','до ”обеда”',0,0,'',0,0,0,'',"
         "'01','01','',0,0,'',0,'SID-7'"},
        {"no instrument", [](TWOXZav& o) { o.share.clear(); }, kZavWriteFailed, "oшибка : не выбран товар для заявки",
         nullptr},
        {"an unknown instrument", [](TWOXZav& o) { o.share = "NOPE"; }, kZavWriteFailed,
         "oшибка : SHARE_DATA T/NOPE = nil", nullptr},
        {"no client", [](TWOXZav& o) { o.subclient.clear(); }, kZavWriteFailed,
         "oшибка : не указан или неверно указан счет клиента", nullptr},
        {"no quantity", [](TWOXZav& o) { o.kolich = Currency{}; }, kZavWriteFailed, "oшибка : не задано количество",
         nullptr},
        {"no price", [](TWOXZav& o) { o.rsumm = Currency{}; }, kZavWriteFailed, "oшибка : не задана цена", nullptr},
        {"the price sent off the step while the entered one is on it",
         [](TWOXZav& o) { o.rsumm = Currency::FromInt(15251); }, kZavWriteFailed,
         "oшибка : цена не отвечает установленному шагу цены для товара", nullptr},
        {"above the day's bounds", [](TWOXZav& o) { o.summ = o.rsumm = Currency::FromInt(17000); }, kZavWriteFailed,
         "oшибка : цена выходит за границы min..max для этого товара", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh order for each case, so that one row's change does not carry over into the next.
        TWOXZav order = NewOrder('b', 1, 15250);
        // The apostrophes would end the quoted value in the order call. The desk must get them as
        // ” while the stored note keeps them.
        order.prim = "до 'обеда'";
        c.change(order);
        TZavTData data = Stored(form, order);
        // Set on the data read back, not in the list. It comes out as the last of the 24 values.
        data.sid = "SID-7";
        const std::size_t calls = DeskCalls();
        // Both results start from values that no case expects, so a call that left them untouched
        // would fail: the text must become empty or the error, and the 5 must become 0 or -1.
        std::string error = "previous";
        std::int32_t code = 5;
        EXPECT_EQ(ZavWriteWait(data, error, code), c.outcome) << terminal.log.Dump();
        EXPECT_EQ(error, c.error);
        if (c.desk) {
            EXPECT_EQ(DeskText(), c.desk);
            EXPECT_EQ(code, 0);
        } else {
            // An unchanged count shows that the refusal came before any call was made.
            EXPECT_EQ(DeskCalls(), calls);
            EXPECT_EQ(code, -1);
        }
    }
    // The template keeps its own note; only the call carries it cleaned.
    TClientDataSet& ds = form.cdsZavT();
    // Every case stored the same note, so the first record can stand for them all.
    ds.First();
    EXPECT_EQ(ds.FieldByName("prim").AsString(), "до 'обеда'");
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty list of boxes.
    EXPECT_TRUE(boxes.Shown().empty()) << BoxTexts(0).front();
}

// The quantities of the orders the desk took from the call count on, in their order.
std::vector<std::string> QuantitiesSince(const appserver::OrderDesk& desk, std::size_t from) {
    std::vector<std::string> out;
    // A copy taken once: orders that arrive later do not change the result. A count equal to the
    // size gives an empty list.
    const std::vector<appserver::DeskEntry> received = desk.Received();
    for (std::size_t i = from; i < received.size(); ++i) {
        // The sixth value of the order call is its quantity.
        std::string text = received[i].text;
        // Each pass cuts the text up to and including its first comma, so
        // "'000/000/00000000','K1',…,'T','b',1,15250,…" becomes "1,15250,…". This holds while none
        // of the first five values has a comma inside it. With no comma left, npos + 1 wraps to 0
        // and nothing is cut.
        for (int skip = 0; skip < 5; ++skip) text.erase(0, text.find(',') + 1);
        out.push_back(text.substr(0, text.find(',')));
    }
    return out;
}

TEST_F(OrderDeskDemoDay, AGroupPlacementPlacesEachTemplateItsCountInStorageOrder) {
    demoday::Terminal terminal;
    Start(terminal);
    TZavTMainForm form;
    ASSERT_TRUE(OpenTemplateList(form));
    // Each template is told apart by its quantity; the second one's count of 0 places it once.
    const std::int32_t counts[] = {3, 0, 2};
    // Quantities 1, 2 and 3 identify the templates in the desk's calls. The first two share a name
    // and the third has another, which the run by name must pass over.
    for (int i = 0; i < 3; ++i) {
        const TWOXZav order = NewOrder('b', i + 1, 14000);
        AddTemplate(form, order, i == 2 ? "другой" : "шаблон", 1);
        TClientDataSet& ds = form.cdsZavT();
        ds.Last();
        // The count is written into the stored record afterwards, between Edit and Post; the field
        // cannot be set outside edit mode.
        ds.Edit();
        ds.FieldByName("zcount").SetAsInteger(counts[i]);
        ds.Post();
    }
    struct Case {
        const char* what;
        std::function<void()> start;
        std::vector<std::string> quantities;
    };
    // With counts 3, 0 and 2 the first run gives three orders of 1, one of 2 and two of 3, six in
    // all. The run by name uses its own 4 in place of the stored counts and gives eight. The last
    // repeats only the record under the cursor.
    const Case cases[] = {
        {"all, by their counts", [&] { form.GroupWriteAll(0, ""); }, {"1", "1", "1", "2", "3", "3"}},
        {"by name, four each",
         [&] { form.GroupWriteIdent("шаблон", 4, "S"); },
         {"1", "1", "1", "1", "2", "2", "2", "2"}},
        {"the current one repeated",
         [&] {
             form.cdsZavT().First();
             form.GroupWriteSelected(2, "");
         },
         {"1", "1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken before the start, so that orders of the earlier runs are left out.
        const std::size_t from = DeskCalls();
        c.start();
        // The start returns with the run still going; the orders are placed while pumpFor turns
        // the event loop.
        ASSERT_TRUE(form.GroupRunning());
        ASSERT_TRUE(pumpFor(kHungMs, [&] { return !form.GroupRunning(); })) << terminal.log.Dump();
        EXPECT_EQ(QuantitiesSince(*desk, from), c.quantities);
        // rfind from position 0 can match only at the start, so this is a prefix test. The word is
        // cut at its stem because its ending changes with the number.
        EXPECT_EQ(form.StatusProgress().rfind(" • выставлено - " + std::to_string(c.quantities.size()) + " заяв", 0),
                  0u)
            << form.StatusProgress();
        // The state must be back to None before the next case starts a run on the same form.
        EXPECT_EQ(form.OperState(), TZavTOperation::None);
    }
    // Every template placed has its write time, in the file too.
    TZavTMainForm reread;
    // A second form reads the file anew, so the times seen are those saved and not those held in
    // memory.
    ASSERT_TRUE(OpenTemplateList(reread));
    for (TClientDataSet& ds = reread.cdsZavT(); !ds.Eof(); ds.Next())
        EXPECT_GT(ds.FieldByName("write_time").AsDateTime(), 0);
    EXPECT_EQ(form.Messages().back().text, "заявка выставлена на торги");
    EXPECT_TRUE(boxes.Shown().empty()) << BoxTexts(0).front();
}

TEST_F(TemplateDesk, AStoppedGroupPlacementEndsAfterItsCurrentOrder) {
    demoday::Terminal terminal;
    Start(terminal);
    TZavTMainForm form;
    const std::size_t from = StartBuys(form, 5);
    // Stopping only after the first call has reached the desk makes the expected count exact: one
    // order of the five.
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return DeskCalls() > from; }));
    form.acOperStop();
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return !form.GroupRunning(); }));
    EXPECT_EQ(DeskCalls(), from + 1);
    EXPECT_EQ(form.StatusProgress().rfind(" • выставлено - 1 заявка за ", 0), 0u) << form.StatusProgress();
}

// The one form opened on a template.
Tfor_ZavForm1* TemplateForm() {
    // Template numbers start at 0, so the test is >= 0; a form of a new order is passed over.
    // Hidden forms are skipped too, and the first match is returned.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<Tfor_ZavForm1*>(widget); form && form->TemplateNo >= 0 && form->isVisible())
            return form;
    return nullptr;
}

TEST_F(ZavFormOrderDesk, ATemplateFromTheTypedFormIsPlacedAsTypedAndWrittenBackFromAFormOpenedOnIt) {
    demoday::Terminal terminal;
    Open(terminal);
    TypeOrder("2", "15250");
    // Set past the typed fields: 77 must appear neither in the desk's call nor in the template
    // read back at the end.
    form->Zav->c_reg = "77";
    ASSERT_EQ(ZavTMainFormFind(), nullptr);
    ASSERT_TRUE(OrderSlots().ZavTAddFromFormQuiet);
    ASSERT_TRUE(ZavTAddFromFormNamed("пшеница", 1, form));
    TZavTMainForm* window = ZavTMainFormFind();
    ASSERT_NE(window, nullptr) << "made hidden by the first template";
    EXPECT_EQ(terminal.log.Containing("Добавили 1 шаблон PERIOD ="), 1);

    // Placed, the template is the order the form would have sent (less the form's own cleaning).
    const std::size_t from = DeskCalls();
    window->GroupWriteAll(0, "");
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return !window->GroupRunning(); })) << terminal.log.Dump();
    ASSERT_EQ(DeskCalls(), from + 1) << window->Messages().back().text;
    // The typed quantity 2 arrives as 120, 60 for each unit typed. The conversion belongs to the
    // form, since orders made without it reach the desk with their quantity unchanged.
    EXPECT_EQ(DeskText(),
              "'000/000/00000000','ДЕМ/002/00042','KRD-FCA-PSH401-EL1-NAV','T','b',120,15250,'1','до ‘обеда‘, "
              "срочно',0,0,'',0,0,0,'',"
              "'01','01','',0,0,'',0,''");

    // Opened in a form of its own, changed there and written back: number, name, add and write
    // times stay.
    TClientDataSet& ds = window->cdsZavT();
    ds.First();
    TZavTData before;
    ASSERT_TRUE(GetZavTData(ds, before));
    // The run above must have set the time; were it 0, the later check that the write-back keeps
    // it would prove little.
    ASSERT_GT(before.write_time, 0);
    ZavTEditInForm(before);
    // A QPointer turns null if the form is destroyed, where a plain pointer would dangle.
    QPointer<Tfor_ZavForm1> edited = TemplateForm();
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->text_record_Status->text().toStdString(), "Шаблон (№0)");
    EXPECT_EQ(edited->edClientNum->text().trimmed().toStdString(), "00042");
    // The form turns the stored quantity back into the 2 that was typed.
    EXPECT_DOUBLE_EQ(edited->edKolich->GetAsFloat(), 2);
    EXPECT_DOUBLE_EQ(edited->edSummRUR->GetAsFloat(), 15250);
    EXPECT_TRUE(edited->rbBuy->isChecked());
    // Update re-evaluates the action's state, so it has to come before isEnabled is read.
    edited->acZavTRefresh->Update();
    EXPECT_TRUE(edited->acZavTRefresh->isEnabled());
    form->acZavTRefresh->Update();
    EXPECT_FALSE(form->acZavTRefresh->isEnabled()) << "a form of a new order has no template to update";
    Type(edited->edSummRUR, "15200");
    ASSERT_TRUE(ZavTUpdateFromForm(edited));
    edited->close();

    TZavTMainForm reread;
    ASSERT_TRUE(OpenTemplateList(reread));
    TClientDataSet& file = reread.cdsZavT();
    // Still one record: the write-back changed the template and did not add another.
    ASSERT_EQ(file.RecordCount(), 1);
    TZavTData after;
    ASSERT_TRUE(GetZavTData(file, after));
    // Currency amounts are held as integers of ten-thousandths, so 15200 reads as 152000000.
    EXPECT_EQ(after.rsumm, 152000000);
    EXPECT_EQ(after.unique_id, before.unique_id);
    EXPECT_EQ(after.ident, "пшеница");
    EXPECT_DOUBLE_EQ(after.add_time, before.add_time);
    EXPECT_DOUBLE_EQ(after.write_time, before.write_time);
    EXPECT_EQ(after.c_reg, "");
    EXPECT_TRUE(BoxTexts(0).empty()) << BoxTexts(0).front();
}

TEST_F(OrderDeskDemoDay, RemovalTakesTheSelectedTemplatesFromTheListAndKeepsTheView) {
    demoday::Terminal terminal;
    Start(terminal);
    TZavTMainForm& window = ZavTMainFormNeeded();
    // Clears what the former case left, so that each removal starts from the same four templates.
    // Two share a name, and one has an apostrophe that would break a filter built without escaping
    // it.
    const auto fill = [&] {
        window.GroupDelete("");
        for (const char* name : {"а", "б", "а", "в'г"}) {
            const TWOXZav order = NewOrder('b', 1, 14000);
            AddTemplate(window, order, name, 1);
        }
    };
    // Walks the records in view and leaves the cursor at the end, so a caller must not count on
    // its old position.
    const auto names = [](TClientDataSet& ds) {
        std::vector<std::string> out;
        for (ds.First(); !ds.Eof(); ds.Next()) out.push_back(ds.FieldByName("ident").AsString());
        return out;
    };
    struct Case {
        const char* what;
        std::function<void()> remove;
        std::vector<std::string> left;  // in the file, in storage order
    };
    // All four templates hold the same instrument, so removal by instrument empties the list just
    // as removal of all does.
    const Case cases[] = {
        {"by name", [&] { window.GroupDeleteIdent("а"); }, {"б", "в'г"}},
        {"by a name with an apostrophe", [&] { window.GroupDeleteIdent("в'г"); }, {"а", "б", "а"}},
        {"by instrument", [&] { window.GroupDeleteShare('T', "KRD-FCA-PSH401-EL1-NAV"); }, {}},
        {"the current one",
         [&] {
             // Moves to the second record, "б". The filter is already on, but it matches all four
             // and does not shift the position.
             window.cdsZavT().First();
             window.cdsZavT().Next();
             window.GroupDeleteSelected();
         },
         {"а", "а", "в'г"}},
        {"all", [&] { window.GroupDeleteAll(); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fill();
        // The view shows the instrument's templates; it stays so after the removal.
        window.cdsZavT().SetFilter(ZavTShareFilter('T', "KRD-FCA-PSH401-EL1-NAV"));
        window.cdsZavT().SetFiltered(true);
        const std::size_t asked = dialogs.Asked().size();
        // The answer must be queued before the removal asks its question.
        dialogs.Script({mrYes, false});
        c.remove();
        ASSERT_EQ(dialogs.Asked().size(), asked + 1);
        EXPECT_EQ(dialogs.Asked().back().text, "Продолжить операцию удаления заявок ?");
        EXPECT_EQ(window.cdsZavT().Filter(), ZavTShareFilter('T', "KRD-FCA-PSH401-EL1-NAV"));
        EXPECT_TRUE(window.cdsZavT().Filtered());
        EXPECT_EQ(window.OperState(), TZavTOperation::None);
        TZavTMainForm reread;
        ASSERT_TRUE(OpenTemplateList(reread));
        EXPECT_EQ(names(reread.cdsZavT()), c.left);
        // Compares two truths, so it checks both directions: the number is -1 when the list is
        // empty and is not -1 while a template remains.
        EXPECT_EQ(window.LastTemplateNumber() == -1, c.left.empty());
    }
    // Any answer but Yes removes nothing.
    fill();
    dialogs.Script({mrNo, false});
    window.GroupDeleteAll();
    // The filter of the last case is still on, but the refilled templates all match it, so the
    // count is of the whole list.
    EXPECT_EQ(window.cdsZavT().RecordCount(), 4);
    // This window is shared and not owned by the test, so it is closed here; a test that expects
    // ZavTMainFormFind to return null depends on that.
    ZavTMainClose();
}

TEST_F(TemplateDesk, TheProgramsEndStopsAPlacementAndSavesAndClosesTheTemplates) {
    demoday::Terminal terminal;
    Start(terminal);
    TZavTMainForm& window = ZavTMainFormNeeded();
    // A count of 1000 keeps the run busy long enough for the program's end to fall in the middle
    // of it.
    const std::size_t from = StartBuys(window, 1000);
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return DeskCalls() > from; }));
    TorgClientParams.questexit = false;
    ASSERT_TRUE(CloseQueryApplication(*terminal.main));
    // The flag is global to the process, so it is put back before the file is reread and other
    // tests run.
    prog_terminating = false;
    // The reference window must not be used from here on; the remaining checks go through the desk
    // and a new form.
    EXPECT_EQ(ZavTMainFormFind(), nullptr) << "closed with the program";
    EXPECT_LT(DeskCalls(), from + 1000) << "the placement stopped";
    // The orders placed before the end have their write time in the file.
    TZavTMainForm reread;
    ASSERT_TRUE(OpenTemplateList(reread));
    reread.cdsZavT().First();
    EXPECT_GT(reread.cdsZavT().FieldByName("write_time").AsDateTime(), 0);
}

}  // namespace
