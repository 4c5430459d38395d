/*
 * Lists the traders' money limits and lets the user add, change or remove one client's limit on
 * the server. A scroll in the list runs ShowCurrentLimit, which puts the row's client and amount
 * into the edits; RunOperation reads them back and SetMoneyLimit calls the server procedure, then
 * gives the list time to show the result. Amounts travel as whole ten-thousandths; the edit shows
 * them divided by the price multiplier and ReadLimitAmount multiplies them back. While an
 * operation runs, busy_ holds off a second one, the refill of the edits from the list and the
 * closing of the window.
 */
#include "refdata/accounts/AdmLimits.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "foundation/MessageBoxes.h"
#include "foundation/FormatSettings.h"
#include "foundation/MessageDialogs.h"
#include "foundation/mxWordProcs.h"
#include "orders/launcher/TablePickers.h"
#include "orders/order/WOX_Zav1.h"
#include "platform/Clock.h"
#include "platform/Variant.h"
#include "orders/lists/TradeListMakers.h"
#include "refdata/share/TableChooser.h"
#include "session/client/TTorgSessionValues.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"
#include "ui/controls/BrClientCodes.h"
#include "ui/controls/ClearingAccounts.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/ExceptionLog.h"
#include "ui/controls/ShareQueries.h"
#include "ui/controls/TradingWindowsRedraw.h"
#include "ui/grid/DBGrid.h"
#include "ui/grid/DBGridColumns.h"

namespace {

constexpr const char* kCaption = "Адм. управление лимитами трейдеров";
constexpr const char* kBoxCaption = "Управление лимитами";
constexpr const char* kTooLarge = "Превышен максимально возможный размер лимита";
// Four decimals are held in an integer, so 12.5 is 125000 here. Parsing, formatting and the range
// checks all depend on this scale.
constexpr std::int64_t kScale = 10000;
// The largest amount of the server's money type, in ten-thousandths.
constexpr std::int64_t kMaxRaw = std::numeric_limits<std::int64_t>::max();
// SetMoneyLimit looks at the list again after each step and gives up once more than the limit has
// passed.
constexpr auto kWaitStep = std::chrono::milliseconds(200);
constexpr auto kWaitLimit = std::chrono::milliseconds(4000);

// The first name of a pair is the one DrawCell compares to choose what to paint. A "Vis" column
// added here without a branch there falls through to the frame's own drawing.
constexpr std::pair<const char*, const char*> kColumns[] = {
    {"VisTip", "Тип"},
    {"VisClient", "Код клиента"},
    {"VisCliName", "Имя клиента"},
    {"VisSumm", "Лимит"},
    {"VisVidopl", "Вид опл."},
    {"VisAccount", "Клир. счёт"},
    {"VisAccountName", "Название клир. счёта"},
};

// Every column at least as wide as its title in the header's font, so that no title is cut.
void FitColumnsToTitles(TDBGrid& grid) {
    constexpr int kCellMargins = 8;    // left and right of a cell's text, as the grid draws it
    constexpr int kSortMarkRoom = 12;  // right of a title, where a sorting grid draws its mark
    const QFontMetrics titles = grid.horizontalHeader()->fontMetrics();
    TDBGridColumns& columns = grid.Columns();
    for (int i = 0; i < columns.Count(); ++i) {
        TColumn& column = *columns.Items(i);
        const int title = titles.horizontalAdvance(QString::fromStdString(column.TitleText()));
        // Widths grow here but do not shrink: a title of 50 pixels needs 50 + 12 + 8 = 70, so a
        // column of 60 becomes 70 and one of 90 stays as it is.
        column.SetWidth(std::max(column.Width(), title + kSortMarkRoom + kCellMargins));
    }
}

void Box(const std::string& text, std::uint32_t icon) { MessageBoxQuiet(text, kBoxCaption, icon | MB_TOPMOST); }

// The price multiplier as a whole factor when it is one (the usual 1, 100, 1000), else none.
std::optional<std::int64_t> WholeMultiplier() {
    // A multiplier of zero or below counts as 1, so the callers' fallback with cen_value() itself
    // is reached with a positive value.
    const double cen = cen_value() > 0 ? cen_value() : 1;
    const double whole = std::round(cen);
    // The tolerance absorbs the rounding noise of a double, and the upper bound keeps the cast to
    // an integer in range. A multiplier of 100 gives 100; 0.5 gives none, and the callers then
    // calculate in floating point.
    if (std::fabs(cen - whole) > 1e-9 || whole > 1e12) return std::nullopt;
    return static_cast<std::int64_t>(whole);
}

// The largest amount a user may type: the server's largest over the multiplier, whole units.
std::int64_t MaxTypedRaw() {
    // Dividing before the amount is multiplied is what keeps ReadLimitAmount from overflowing.
    // With a multiplier of 100 the bound is 922337203685477 / 100 = 9223372036854 units, and that
    // many units times 100 still fit the 64-bit amount.
    const std::optional<std::int64_t> whole = WholeMultiplier();
    const std::int64_t units =
        whole ? kMaxRaw / kScale / *whole : static_cast<std::int64_t>((kMaxRaw / kScale) / cen_value());
    return units * kScale;
}

}  // namespace

// Turns typed text into ten-thousandths, or none when it is no amount or does not fit. Blanks are
// dropped wherever they stand and both point and comma part the fraction: "1 234,5" gives whole
// 1234 and fraction 5, padded to 5000, so 12345000. A second separator, a fifth decimal or text
// without a digit gives none.
std::optional<std::int64_t> ParseLimitAmount(const std::string& text) {
    std::string digits;
    for (char c : text)
        if (c != ' ' && c != '\t') digits += c;
    // The grouping of the amount edit uses a no-break space as well.
    for (std::size_t at; (at = digits.find("\xC2\xA0")) != std::string::npos;) digits.erase(at, 2);
    bool negative = false;
    std::size_t i = 0;
    if (i < digits.size() && digits[i] == '-') {
        negative = true;
        ++i;
    }
    std::int64_t whole = 0;
    std::int64_t fraction = 0;
    int decimals = 0;
    bool any = false;
    bool point = false;
    for (; i < digits.size(); ++i) {
        const char c = digits[i];
        if (c == '.' || c == ',') {
            if (point) return std::nullopt;
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        any = true;
        const int d = c - '0';
        if (point) {
            if (++decimals > 4) return std::nullopt;
            fraction = fraction * 10 + d;
        } else {
            // Tested before the multiplication, because a signed overflow is undefined. Passing it
            // means whole * 10 + d is at most 922337203685477, the whole units that fit.
            if (whole > (kMaxRaw / kScale - d) / 10) return std::nullopt;
            whole = whole * 10 + d;
        }
    }
    if (!any) return std::nullopt;
    // Brings the fraction to four places, so "0.5" counts as 5000 and not as 5.
    for (; decimals < 4; ++decimals) fraction *= 10;
    // The largest whole part leaves room for a fraction up to 5807 and no further:
    // 922337203685477.5807 passes, while .5808 is refused.
    if (whole > (kMaxRaw - fraction) / kScale) return std::nullopt;
    const std::int64_t raw = whole * kScale + fraction;
    // The smallest 64-bit value cannot come out of this, so callers may negate the result without
    // overflow.
    return negative ? -raw : raw;
}

// Writes an amount with a point and four decimals whatever the locale, for both the edit and the
// server call: -5000 becomes "-0.5000". The sign is written apart from the digits, since the whole
// part of such a value is 0 and would lose it.
std::string LimitAmountText(std::int64_t amount) {
    const bool negative = amount < 0;
    // Adding 1 before the negation and again after it gives the size of the smallest 64-bit value
    // too, which has no positive counterpart.
    const std::uint64_t magnitude =
        negative ? static_cast<std::uint64_t>(-(amount + 1)) + 1 : static_cast<std::uint64_t>(amount);
    char text[48];
    std::snprintf(text, sizeof text, "%s%llu.%04llu", negative ? "-" : "",
                  static_cast<unsigned long long>(magnitude / kScale),
                  static_cast<unsigned long long>(magnitude % kScale));
    return text;
}

Tfor_AdmLimits::Tfor_AdmLimits() : TTradeListWindow("Tfor_AdmLimits", kCaption, "TraderLimits.ini") {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    frame_List_1_1 = AddFrame(column, "frame_List_1_1", 1);
    SetListColumns(frame_List_1_1, kColumns);
    // A whole row is selected at a time, since the operations go for a client and not for a cell.
    frame_List_1_1->DBGrid1->SetOptions(frame_List_1_1->DBGrid1->Options() | dgRowSelect);
    // The limit's money text and the client's name whole.
    SetColumnChars(frame_List_1_1, {"VisSumm"}, 14);
    SetColumnChars(frame_List_1_1, {"VisCliName"}, 18);
    FitColumnsToTitles(*frame_List_1_1->DBGrid1);
    BackupColumns();
    frame_List_1_1->DBGrid1->OnDrawColumnCell = [this](QObject* grid, const QRect& rect, int dataCol, TColumn* col,
                                                       TGridDrawState state) {
        DrawCell(grid, rect, dataCol, col, state);
    };

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("pnEdit"));
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(6, 4, 6, 4);
    cbDepo = new QComboBox(panel);
    cbDepo->setObjectName(QStringLiteral("cbDepo"));
    // The prefix is set by code alone; the user types the number beside it or picks a client with
    // the chooser.
    cbDepo->setEnabled(false);
    edDepo = new QLineEdit(panel);
    edDepo->setObjectName(QStringLiteral("edDepo"));
    edDepo->setToolTip(QStringLiteral("Номер счета клиента"));
    edDepo->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edDepo));
    auto* chooser = new QToolButton(panel);
    chooser->setObjectName(QStringLiteral("btSelectDepo"));
    eSumm = new QLineEdit(QStringLiteral("0.0"), panel);
    eSumm->setObjectName(QStringLiteral("eSumm"));
    eSumm->setToolTip(QStringLiteral("Величина лимита"));
    // The filter brings the edit's keys and focus changes to eventFilter, which restricts the
    // input and switches between plain and grouped digits.
    eSumm->installEventFilter(this);
    cbBrocerClient = new QCheckBox(QStringLiteral("ФСФР-клиент"), panel);
    cbBrocerClient->setObjectName(QStringLiteral("cbBrocerClient"));
    cbBrocerClient->setChecked(true);
    cbBrocerClient->setEnabled(false);
    grid->addWidget(new QLabel(QStringLiteral("Клиент"), panel), 0, 0);
    grid->addWidget(cbDepo, 0, 1);
    grid->addWidget(edDepo, 0, 2);
    grid->addWidget(chooser, 0, 3);
    grid->addWidget(cbBrocerClient, 0, 4);
    grid->addWidget(new QLabel(QStringLiteral("Лимит"), panel), 1, 0);
    grid->addWidget(eSumm, 1, 1, 1, 2);
    auto* buttons = new QHBoxLayout;
    grid->addLayout(buttons, 2, 0, 1, 5);
    grid->setColumnStretch(2, 1);
    column->addWidget(panel);

    AddMoneyReg = MakeAction("AddMoneyReg", "Создать лимит", QKeySequence(Qt::CTRL | Qt::Key_Insert));
    EditMoneyReg = MakeAction("EditMoneyReg", "Изменить лимит", QKeySequence(Qt::CTRL | Qt::Key_Return));
    DelMoneyReg = MakeAction("DelMoneyReg", "Убрать лимит", QKeySequence(Qt::CTRL | Qt::Key_Delete));
    acSelectDepo = MakeAction("acSelectDepo", "···");
    acSelectDepo->setToolTip(QStringLiteral("Выбор счета"));
    // The buttons take their enabled state from their actions, so RunOperation can block them by
    // disabling the actions alone.
    chooser->setDefaultAction(acSelectDepo);
    for (QAction* action : {AddMoneyReg, EditMoneyReg, DelMoneyReg}) {
        auto* button = new QToolButton(panel);
        button->setObjectName(QStringLiteral("bt") + action->objectName());
        button->setDefaultAction(action);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    connect(AddMoneyReg, &QAction::triggered, this, &Tfor_AdmLimits::AddMoneyRegExecute);
    connect(EditMoneyReg, &QAction::triggered, this, &Tfor_AdmLimits::EditMoneyRegExecute);
    connect(DelMoneyReg, &QAction::triggered, this, &Tfor_AdmLimits::DelMoneyRegExecute);
    connect(acSelectDepo, &QAction::triggered, this, &Tfor_AdmLimits::acSelectDepoExecute);
    connect(frame_List_1_1->DBGrid1, &QAbstractItemView::doubleClicked, this, &Tfor_AdmLimits::acSelectDepoExecute);
    // textEdited is not emitted by setText, so filling the edits from a row does not set off the
    // check by itself.
    connect(edDepo, &QLineEdit::textEdited, this, &Tfor_AdmLimits::CheckTypedLimit);
    connect(eSumm, &QLineEdit::textEdited, this, &Tfor_AdmLimits::CheckTypedLimit);
    // Connected before the prefixes are filled in below, so the handler may already run during
    // construction. PutRowLimit leaves the amount alone as long as the list is closed.
    connect(cbDepo, &QComboBox::currentIndexChanged, this, [this] {
        BrClientBindEdit(cbDepo, edDepo);
        CheckTypedLimit();
    });
    pmList->addActions({AddMoneyReg, EditMoneyReg, DelMoneyReg});
    pmList->addSeparator();
    pmList->addActions({acSelectDepo, frame_List_1_1->ListOptions, frame_List_1_1->DetailedView});
    AddShareMenus(pmList, false);
    BrClientPrefixFill(cbDepo);
    BrClientComboDefault(cbDepo, edDepo);
    // When the default leaves no prefix chosen, the first one is taken, because the check builds a
    // client code from the combo's text.
    if (cbDepo->currentIndex() < 0 && cbDepo->count() > 0) BrClientSelect(0, cbDepo, edDepo);
    SetListCaption(kCaption);
    resize(760, 420);
}

// The edits are filled once the window is bound to its instance; with a closed or empty list they
// keep their initial values.
void Tfor_AdmLimits::PostCreateForm(const std::string& instance) {
    Bind(instance, "AdmTraderLimits.Tfor_AdmLimits.PostCreateForm");
    ShowCurrentLimit();
}

// Puts the list on a cursor of its own over the module's limits, so scrolling here does not move
// the module's position. Without a module or with its table closed the list stays closed, which is
// why the other methods test Active() first.
void Tfor_AdmLimits::CloneCursors() {
    TClientDataSet& ds = frame_List_1_1->clidsCL1;
    ds.Close();
    TdatmodTorgClient* module = ReferenceDataModule();
    if (!module || !module->cdsMpozClient.Active()) return;
    ds.CloneCursor(module->cdsMpozClient, true);
    // Set before First, so that the move to the first row can already fill the edits.
    ds.AfterScroll = [this](TClientDataSet&) { ShowCurrentLimit(); };
    ds.First();
    frame_List_1_1->RecNumberExecute();
}

// Digits are grouped only while the edit lacks the focus; in a focused edit the grouping blanks
// would get in the way of typing. The same switch is made in eventFilter when the focus comes or
// goes.
void Tfor_AdmLimits::PutAmountText(std::int64_t amount) {
    const std::string plain = LimitAmountText(amount);
    if (eSumm->hasFocus()) {
        eSumm->setText(QString::fromStdString(plain));
        return;
    }
    std::string grouped;
    GroupDigits(plain, grouped);
    eSumm->setText(QString::fromStdString(grouped));
}

// Puts the current row's stored limit back into the edit, which also serves as the undo for
// unusable input. With a multiplier of 100 a stored 1234.5678 is 12345678 / 100 = 123456, shown as
// 12.3456: what lies beyond the fourth decimal is cut off. A closed or empty list leaves the edit
// as it was.
void Tfor_AdmLimits::PutRowLimit() {
    TClientDataSet& ds = frame_List_1_1->clidsCL1;
    if (!ds.Active() || ds.IsEmpty()) return;
    const std::int64_t stored = ds.FieldByName("summ").AsCurrency().raw;
    const std::optional<std::int64_t> whole = WholeMultiplier();
    PutAmountText(whole ? stored / *whole : static_cast<std::int64_t>(std::llround(stored * cen_factor())));
}

// Keeps the full code in clientCode_, which is what an operation uses, and shows its number in the
// edit. Leading zeros vanish in the conversion, so "00123" shows as 123. A code that does not
// parse, or whose prefix differs from the combo's, shows as 0 while clientCode_ still holds it.
void Tfor_AdmLimits::SetClientCode(const std::string& code) {
    clientCode_ = code;
    std::string prefix, number;
    const bool parsed = BrClientParse(code, prefix, number);
    const QSignalBlocker quiet(edDepo);
    if (parsed && QString::fromStdString(prefix) == cbDepo->currentText()) {
        edDepo->setText(QString::number(QString::fromStdString(number).toLongLong()));
    } else {
        edDepo->setText(QStringLiteral("0"));
    }
}

// Runs on each scroll of the list and after a successful operation. It does nothing while busy_ is
// set, because rows may come and go during the wait and would overwrite what the user typed.
void Tfor_AdmLimits::ShowCurrentLimit() {
    if (busy_) return;
    TClientDataSet& ds = frame_List_1_1->clidsCL1;
    if (!ds.Active() || ds.IsEmpty()) return;
    const std::string client = ListFieldText(ds, "client");
    if (client.empty()) return;
    SetClientCode(client);
    PutRowLimit();
    // The check reads both edits, so it has to follow the two calls that fill them.
    CheckTypedLimit();
    cbBrocerClient->setChecked(ListFieldText(ds, "tip") == "f");
}

// An empty or blank edit counts as zero; other text that is no amount gives none.
std::optional<std::int64_t> Tfor_AdmLimits::TypedAmount() const {
    std::string text = eSumm->text().toStdString();
    if (text.find_first_not_of(" \t") == std::string::npos) text = "0.0";
    return ParseLimitAmount(text);
}

// Checks the edits as the user types. When number and prefix form no client code, or the text is
// no amount, the row's limit comes back; an amount that is merely too large is left standing with
// a warning, and ReadLimitAmount refuses it later.
void Tfor_AdmLimits::CheckTypedLimit() {
    std::string code;
    const std::optional<std::int64_t> amount = TypedAmount();
    if (!BrClientFormat(cbDepo->currentText().toStdString(), edDepo->text().toStdString(), code) || !amount) {
        PutRowLimit();
        return;
    }
    if ((*amount < 0 ? -*amount : *amount) > MaxTypedRaw()) Box(kTooLarge, MB_ICONWARNING);
}

// Gives the amount in the server's scale, or none when the operation must stop. With a multiplier
// of 100, "12.5" is read as 125000 and returned as 12500000, which is 1250.0000 for the server.
std::optional<std::int64_t> Tfor_AdmLimits::ReadLimitAmount() {
    const std::optional<std::int64_t> typed = TypedAmount();
    if (!typed) {
        // A well-formed number beyond what the server's money holds is too large; anything else
        // is no amount, and stops the operation without a word.
        const QString plain = eSumm->text().remove(QLatin1Char(' ')).remove(QChar(0xA0));
        if (QRegularExpression(QStringLiteral("^-?[0-9]+([.,][0-9]{0,4})?$")).match(plain).hasMatch())
            Box(kTooLarge, MB_ICONWARNING);
        return std::nullopt;
    }
    // A limit has no sign: a negative amount is taken as its size.
    const std::int64_t amount = *typed < 0 ? -*typed : *typed;
    if (amount > MaxTypedRaw()) {
        Box(kTooLarge, MB_ICONWARNING);
        return std::nullopt;
    }
    // The integer product is exact and cannot overflow after the range test above. A fractional
    // multiplier goes through long double and is rounded to the nearest ten-thousandth.
    if (const std::optional<std::int64_t> whole = WholeMultiplier()) return amount * *whole;
    return static_cast<std::int64_t>(std::llround(static_cast<long double>(amount) * cen_value()));
}

// Tells whether the list has the client's limit with vidopl "1", the same value SetMoneyLimit
// sends. The search runs on a clone, because moving the list's own cursor would set off
// AfterScroll and refill the edits. A closed list counts as not showing it.
bool Tfor_AdmLimits::ListShows(const std::string& client) {
    TClientDataSet& ds = frame_List_1_1->clidsCL1;
    if (!ds.Active()) return false;
    TClientDataSet look;
    look.CloneCursor(ds, false, true);
    return look.Locate("client;vidopl", {Variant(client), Variant(std::string("1"))});
}

// Returns whether the server took the change, not whether the list shows it yet. After 'a' it
// waits for the client's row to appear and after 'd' for it to vanish; another operation returns
// at once, as the row's presence would tell nothing.
bool Tfor_AdmLimits::SetMoneyLimit(char operation, const std::string& client, std::int64_t amount) {
    char args[160];
    std::snprintf(args, sizeof args, "'%c','%s','%s',%s", operation, client.c_str(), "1",
                  LimitAmountText(amount).c_str());
    if (!TraderClientAdminProc("tor_sp_set_money_client", args)) return false;
    if (operation != 'a' && operation != 'd') return true;
    const bool wanted = operation == 'a';
    Clock& clock = ProcessClock();
    const Clock::TimePoint start = clock.Now();
    while (ListShows(client) != wanted) {
        const Clock::TimePoint now = clock.Now();
        // Running out of time is no failure, since the server has already accepted the call. With
        // a closed list an 'a' waits the whole time, while a 'd' ends at the first test.
        if (now - start > kWaitLimit) break;
        // Messages must be handled during the wait, or the update that changes the list could not
        // arrive. This also lets user input in, which is why RunOperation sets busy_ and disables
        // the controls beforehand.
        clock.PumpUntil(now + kWaitStep, nullptr);
        ProcessMessagesLogged();
    }
    return true;
}

// Carries one operation from the edits to the server. The amount is read for a removal as well,
// being an argument of the same procedure, so an unreadable amount stops that too. A refused
// question or a failed call leaves the edits as typed.
void Tfor_AdmLimits::RunOperation(char operation) {
    if (busy_) return;
    busy_ = true;
    for (QAction* action : {AddMoneyReg, EditMoneyReg, DelMoneyReg, acSelectDepo}) action->setEnabled(false);
    frame_List_1_1->setEnabled(false);
    bool done = false;
    // The code the operation goes for is the current client's (a row of the list or the client
    // chosen), whatever number the edit shows.
    const std::string client = clientCode_;
    if (const std::optional<std::int64_t> amount = ReadLimitAmount()) {
        // A removal alone is confirmed first, with "No" as the default button, so that a stray
        // Enter deletes nothing.
        const bool asked =
            operation != 'd' || MessageBoxQuiet("Удалить лимит для счета " + client + " ?", kBoxCaption,
                                                MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 | MB_TOPMOST) == IDYES;
        if (asked) done = SetMoneyLimit(operation, client, *amount);
    } else {
        PutRowLimit();
    }
    busy_ = false;
    for (QAction* action : {AddMoneyReg, EditMoneyReg, DelMoneyReg, acSelectDepo}) action->setEnabled(true);
    frame_List_1_1->setEnabled(true);
    // Comes after busy_ is cleared, since ShowCurrentLimit would otherwise return without
    // refreshing the edits.
    if (done) ShowCurrentLimit();
}

// Takes a client from the chooser, who need not have a limit yet: a known limit is shown,
// otherwise the amount starts at 0.0. Cancelling changes nothing. The list stays on its row,
// because the lookup uses a clone, so the following operation goes for the chosen client and not
// for the selected row.
void Tfor_AdmLimits::acSelectDepoExecute() {
    std::string code;
    if (!SelectClient(code)) return;
    cbBrocerClient->setChecked(true);
    SetClientCode(code);
    TClientDataSet& ds = frame_List_1_1->clidsCL1;
    TClientDataSet look;
    if (ds.Active()) look.CloneCursor(ds, false, true);
    if (ds.Active() && look.Locate("client", Variant(code))) {
        const std::optional<std::int64_t> whole = WholeMultiplier();
        const std::int64_t stored = look.FieldByName("summ").AsCurrency().raw;
        PutAmountText(whole ? stored / *whole : static_cast<std::int64_t>(std::llround(stored * cen_factor())));
    } else {
        eSumm->setText(QStringLiteral("0.0"));
    }
}

// Returns true when the key is dealt with and must not reach the edit. Digits pass, and so do keys
// without printable text, such as the arrows and Backspace. A typed minus is swallowed like any
// letter.
bool Tfor_AdmLimits::UFLOATEditKeyPress(const QKeyEvent& key) {
    const QString text = key.text();
    if (text.size() != 1 || !text.at(0).isPrint() || text.at(0).isDigit()) return false;
    // A blank and the usual marks of a fraction all stand for the decimal separator; any other
    // character is no part of an amount.
    if (QStringLiteral(" ,./\\").contains(text.at(0))) eSumm->insert(QString(QLatin1Char(FormatDecimalSeparator())));
    return true;
}

bool Tfor_AdmLimits::eventFilter(QObject* watched, QEvent* event) {
    if (watched == eSumm) {
        if (event->type() == QEvent::KeyPress && UFLOATEditKeyPress(*static_cast<QKeyEvent*>(event))) return true;
        if (event->type() == QEvent::FocusIn) {
            // Takes the grouping blanks out, both the plain and the no-break kind, so the user
            // edits bare digits.
            eSumm->setText(eSumm->text().remove(QLatin1Char(' ')).remove(QChar(0xA0)));
        } else if (event->type() == QEvent::FocusOut ||
                   (event->type() == QEvent::KeyPress && (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return ||
                                                          static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter))) {
            std::string grouped;
            // Grouping on Enter happens while the edit still has the focus; ParseLimitAmount skips
            // the blanks, so the amount reads the same.
            GroupDigits(eSumm->text().toStdString(), grouped);
            eSumm->setText(QString::fromStdString(grouped));
        }
    }
    return TTradeListWindow::eventFilter(watched, event);
}

// RunOperation still uses this window's members once its wait ends, so closing is refused until
// then.
void Tfor_AdmLimits::closeEvent(QCloseEvent* event) {
    if (busy_) {
        event->ignore();
        return;
    }
    TTradeListWindow::closeEvent(event);
}

// Paints the "Vis" columns from the dataset's current row and leaves other columns, and an empty
// list, to the frame. Exceptions are caught and logged here, as they must not travel through Qt's
// event handling.
void Tfor_AdmLimits::DrawCell(QObject* grid, const QRect& rect, int dataCol, TColumn* column, std::uint8_t state) {
    try {
        TClientDataSet& ds = frame_List_1_1->clidsCL1;
        if (!column || !ds.Active() || ds.IsEmpty() || column->FieldName().rfind("Vis", 0) != 0) {
            frame_List_1_1->DBGrid1DrawColumnCell(rect, dataCol, column, state);
            return;
        }
        const std::string& name = column->FieldName();
        const QPalette& pal = frame_List_1_1->DBGrid1->palette();
        const std::int32_t account = ds.FieldByName("account").AsInteger();
        std::string text;
        QColor colour = pal.color(QPalette::Text);
        // One character stands for the value, and "?" marks an empty field.
        const auto letter = [&](const char* field) {
            const std::string value = ListFieldText(ds, field);
            return value.empty() ? std::string("?") : value.substr(0, 1);
        };
        // A client whose account is no trust account of his is shown in red.
        const auto noTrust = [&] {
            std::string shown;
            AccountTrustClientCode(account, shown);
            return shown.empty();
        };
        if (name == "VisTip") {
            text = letter("tip");
        } else if (name == "VisAccount") {
            text = std::to_string(account);
        } else if (name == "VisAccountName") {
            AccountName(account, TAccountKind::Any, text);
        } else if (name == "VisVidopl") {
            text = letter("vidopl");
        } else if (name == "VisTipOp") {
            text = ListFieldText(ds, "tip_op") == "s" ? "П" : "К";
        } else if (name == "VisSumm") {
            const TTorgClientMainFace* main = torg_client_main();
            // The stored amount goes in undivided by the price multiplier, unlike in the edit; the
            // display rate is 1 when there is no main object to ask.
            FormatMoneyStr(text, ds.FieldByName("summ").AsCurrency().raw, main ? main->DisplayCurrencyRate() : 1);
        } else if (name == "VisClient") {
            BrClientDisplay(ListFieldText(ds, "client"), text);
            // A code without a display form is shown as stored, so the cell does not stay blank.
            if (text.empty()) text = ListFieldText(ds, "client");
            if (noTrust()) colour = Qt::red;
        } else if (name == "VisCliName") {
            if (TdatmodTorgClient* module = ReferenceDataModule())
                module->GetClientName(ListFieldText(ds, "client"), text);
            if (noTrust()) colour = Qt::red;
        } else {
            frame_List_1_1->DBGrid1DrawColumnCell(rect, dataCol, column, state);
            return;
        }
        // The selected bit is removed because the selection's colours are passed in explicitly. On
        // a selected row the highlight's text colour therefore replaces the red.
        DrawListCell(grid, rect, dataCol, column, state & ~gdSelected, text,
                     (state & gdSelected) ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base),
                     (state & gdSelected) ? pal.color(QPalette::HighlightedText) : colour);
    } catch (const std::exception& e) {
        LogException("AdmTraderLimits.Tfor_AdmLimits.frame_List_1_1DBGrid1DrawColumnCell", e, true);
    }
}

// Makes the window available for tor_tab_mpoz_client and adds its grid to the common redraw. The
// cast lets the step pass over forms of other kinds.
TAdmLimitsMaker::TAdmLimitsMaker() {
    maker_ = RegisterTableWindowMaker("tor_tab_mpoz_client", TradeListWindowMaker<Tfor_AdmLimits>(false));
    RegisterRedrawStep(TRedrawStepOrder::AdmLimits, [](QWidget* form) {
        if (auto* window = qobject_cast<Tfor_AdmLimits*>(form))
            RefreshGridsAndRecInfo({window->frame_List_1_1->DBGrid1}, window->acRecInfoRefresh);
    });
}

// The redraw step was registered under its order value and not kept in a member, so it is
// withdrawn explicitly with the same value.
TAdmLimitsMaker::~TAdmLimitsMaker() { UnregisterRedrawStep(TRedrawStepOrder::AdmLimits); }
