/*
 * Shows a strip for an auction with its state letter, its name and a countdown to the end of the
 * current period. aucs_panel_create makes the panel from a table record or returns the one already
 * there; aucs_form_set_state and aucs_form_set_timer then change it, provided code and mode match.
 * A 20 ms timer lowers the time left by measured clock time, not by counted ticks. Receivers bound
 * with BindQuotes and BindOrders are told of changes, and the panels are found through one shared
 * list kept by constructor and destructor.
 */
#include "shell/main/AucsForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "foundation/mxDataset.h"
#include "foundation/mxDateText.h"
#include "platform/Clock.h"
#include "platform/TextCodec.h"
#include "platform/Variant.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"
#include "ui/controls/ExceptionLog.h"
#include "ui/controls/TradeTables.h"
#include "ui/controls/VclColors.h"

namespace {

constexpr int kPanelHeight = 32;
constexpr int kTimerMs = 20;
// TimeLeft is a fraction of a day, so seconds are divided by this: 90 s is about 0.00104.
constexpr double kSecondsPerDay = 86400;
constexpr std::size_t kCodeChars = 14;
const char* const kZeroTime = "00:00:00";

// Every live panel, in the order they were made: the screen's panels.
std::vector<TAucsForm*>& Panels() {
    // The pointers are not owned: a panel enters itself in its constructor and takes itself out in
    // its destructor.
    static std::vector<TAucsForm*> panels;
    return panels;
}

QLabel* BoldLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// The first character of a text; 0 for an empty one.
char FirstChar(const std::string& text) { return text.empty() ? '\0' : text.front(); }

bool PairMatches(const TAucsForm& panel, const std::string& code, const std::string& mode) {
    // The mode letter is compared as a text of exactly one character, so an empty or longer mode
    // matches no panel.
    return panel.aucs_code == code && std::string(1, panel.aucs_mode) == mode;
}

// States whose countdown runs: red while the customer's orders are refused or allowed again,
// grey while counter orders are allowed.
bool CountingState(char status) { return status == '2' || status == '3' || status == '5'; }

}  // namespace

TAucsBinding::TAucsBinding(TAucsForm* panel, std::uint64_t id) : panel_(panel), id_(id) {}

TAucsBinding::TAucsBinding(TAucsBinding&& other) noexcept
    : panel_(std::exchange(other.panel_, nullptr)), id_(std::exchange(other.id_, 0)) {}

TAucsBinding& TAucsBinding::operator=(TAucsBinding&& other) noexcept {
    // Moving onto itself must not reach Release, which would unbind the live receiver. Otherwise
    // the old binding is released first, since its id is lost once overwritten.
    if (this != &other) {
        Release();
        panel_ = std::exchange(other.panel_, nullptr);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void TAucsBinding::Release() {
    if (panel_) panel_->Unbind(id_);
    panel_ = nullptr;
    id_ = 0;
}

// A panel without a state carries 0 and gets the same "(?)" text as an unknown letter.
std::string AucsStateText(char status) {
    switch (status) {
        case '0': return "(0) Ожидают открытия";
        case '1': return "(1) Аукционы открыты (разрешён ввод заявок заказчика)";
        case '2': return "(2) Ввод заявок заказчика запрещён";
        case '3': return "(3) Ввод встречных заявок разрешён";
        case '4': return "(4) Ввод встречных заявок запрещён";
        case '5': return "(5) Ввод заявок заказчика разрешён";
        case 'p': return "(p) Обработка заявок";
        case '6': return "(6) Завершена обработка заявок";
        default: return "(?) Статус не определён";
    }
}

std::string AucsModeTitle(char mode) {
    switch (mode) {
        case '1': return "Стандартные аукционы";
        case '6': return "Адресные аукционы";
        default: return "Аукционы";
    }
}

TAucsForm::TAucsForm(QWidget* owner, const TAucsData* data) : QFrame(owner) {
    setFrameShape(QFrame::NoFrame);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    pnAucs = new QFrame(this);
    pnAucs->setObjectName("pnAucs");
    pnAucs->setFrameStyle(QFrame::Panel | QFrame::Raised);
    outer->addWidget(pnAucs);
    auto* row = new QHBoxLayout(pnAucs);
    row->setContentsMargins(4, 2, 4, 2);

    pnAucsTimeout = BoldLabel(pnAucs, "pnAucsTimeout");
    pnAucsTimeout->setFixedSize(65, 18);
    pnAucsTimeout->setAlignment(Qt::AlignCenter);
    pnAucsTimeout->setAutoFillBackground(true);
    QPalette timeout = pnAucsTimeout->palette();
    timeout.setColor(QPalette::WindowText, Qt::white);
    pnAucsTimeout->setPalette(timeout);
    pnAucsTimeout->setText(kZeroTime);
    pnAucsTimeout->setToolTip("Время до окончания текущего периода аукциона");
    row->addWidget(pnAucsTimeout);

    pnAucsZStatus = BoldLabel(pnAucs, "pnAucsZStatus");
    pnAucsZStatus->setFixedSize(20, 18);
    pnAucsZStatus->setAlignment(Qt::AlignCenter);
    QPalette status = pnAucsZStatus->palette();
    status.setColor(QPalette::WindowText, ColorToQColor(clNavy));
    pnAucsZStatus->setPalette(status);
    pnAucsZStatus->setText("?");
    pnAucsZStatus->setToolTip("Состояние аукциона");
    row->addWidget(pnAucsZStatus);

    lblAucsMnem = BoldLabel(pnAucs, "lblAucsMnem");
    row->addWidget(lblAucsMnem, 1);

    tmAucs = new QTimer(this);
    tmAucs->setObjectName("tmAucs");
    tmAucs->setInterval(kTimerMs);
    connect(tmAucs, &QTimer::timeout, this, [this] { tmAucsTimer(); });
    setFixedHeight(kPanelHeight);

    // The process clock's monotonic count is the high-resolution counter, always readable
    // here; the millisecond count remains for a panel told that it is not.
    using Period = std::chrono::steady_clock::period;
    HighResCounter = true;
    // Counts per second: a clock period of 1/1000000000 s gives 1000000000. TickCountdown divides
    // by it, so it must fit the unit aucs_counter_read returns; with HighResCounter off that unit
    // is the millisecond, and the value has to be 1000.
    CounterFrequency = Period::den / Period::num;
    TimeLeftText = TimeToTextL(false, TimeLeft);

    // Without data the fields keep their initial values.
    if (data != nullptr) {
        aucs_code = data->aucs_code;
        aucs_mode = data->aucs_mode;
        mnem = data->mnem;
        z_locked = data->z_locked;
        z_status = data->z_status;
    }
    // The countdown starts in the panel's own background colour and is coloured only for a
    // counting state.
    SetCountdownColour(pnAucs->palette().color(QPalette::Window));
    lblAucsMnem->setText(QString::fromStdString(mnem));
    CreateHandle();
    Panels().push_back(this);
    aucs_form_sync_quotes(this);
    aucs_form_sync_orders(this);
}

TAucsForm::~TAucsForm() {
    std::vector<TAucsForm*>& panels = Panels();
    // The panel leaves the list before its handle goes, so a search made meanwhile cannot return
    // it.
    panels.erase(std::remove(panels.begin(), panels.end(), this), panels.end());
    DestroyHandle();
}

std::int64_t TAucsForm::aucs_counter_read() const {
    const Clock::TimePoint now = ProcessClock().Now();
    if (HighResCounter) return static_cast<std::int64_t>(now.time_since_epoch().count());
    return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
}

void TAucsForm::TickCountdown() {
    const std::int64_t now = aucs_counter_read();
    // At 1000000000 counts per second a difference of 20000000 is 0.02 s, taken off as 0.02 /
    // 86400 of a day. LastCounter then moves on, so the same stretch is not subtracted twice, and
    // a late tick simply takes off more.
    const double elapsed = static_cast<double>(now - LastCounter) / static_cast<double>(CounterFrequency);
    LastCounter = now;
    // Held at zero, so a tick past the end does not show a negative time. Reaching zero does not
    // stop the timer here.
    TimeLeft = std::max(0.0, TimeLeft - elapsed / kSecondsPerDay);
    TimeLeftText = TimeToTextL(false, TimeLeft);
}

void TAucsForm::ShowTimeLeft() {
    // Only a changed text is set, so that the 20 ms ticks repaint once a second.
    const QString text = QString::fromStdString(TimeLeftText);
    if (pnAucsTimeout->text() != text) pnAucsTimeout->setText(text);
}

TAucsTimerLook TAucsForm::TimerLook() const {
    // Read back from the label itself, so receivers get the very text and colour the panel shows.
    return {countdownShown_, pnAucsTimeout->palette().color(QPalette::Window), pnAucsTimeout->text().toStdString()};
}

void TAucsForm::tmAucsTimer() {
    // Each tick measures from the one before, so the extra ticks do not speed the countdown up.
    const auto receivers = quotes_;
    for (const auto& [id, receiver] : receivers) {
        TickCountdown();
        ShowTimeLeft();
        receiver(TimerLook());
    }
    // One more tick outside the loop keeps the countdown moving when no receiver is bound.
    TickCountdown();
    ShowTimeLeft();
}

void TAucsForm::SetCountdownColour(const QColor& colour) {
    QPalette palette = pnAucsTimeout->palette();
    // An unchanged colour is not set again, which spares the label a needless palette change.
    if (palette.color(QPalette::Window) == colour) return;
    palette.setColor(QPalette::Window, colour);
    pnAucsTimeout->setPalette(palette);
}

void TAucsForm::ColourCountdown() {
    // The states named here must stay the same as in CountingState; a counting state missing here
    // would run in the background colour.
    if (z_status == '2' || z_status == '5')
        SetCountdownColour(ColorToQColor(clRed));
    else if (z_status == '3')
        SetCountdownColour(ColorToQColor(clGray));
    else
        SetCountdownColour(pnAucs->palette().color(QPalette::Window));
}

TAucsBinding TAucsForm::BindQuotes(std::function<void(const TAucsTimerLook&)> receiver) {
    // Quotes and orders draw their ids from one counter, so an id is found in one list at most and
    // Unbind can search both.
    const std::uint64_t id = ++nextBinding_;
    quotes_.emplace_back(id, std::move(receiver));
    // Called at once, so a new receiver shows the current countdown without waiting for the next
    // change.
    quotes_.back().second(TimerLook());
    return TAucsBinding(this, id);
}

TAucsBinding TAucsForm::BindOrders(std::function<void()> receiver) {
    const std::uint64_t id = ++nextBinding_;
    orders_.emplace_back(id, std::move(receiver));
    // Order receivers get no values, only the signal; they must fetch the panel's state for
    // themselves.
    orders_.back().second();
    return TAucsBinding(this, id);
}

void TAucsForm::Unbind(std::uint64_t id) {
    std::erase_if(quotes_, [id](const auto& entry) { return entry.first == id; });
    std::erase_if(orders_, [id](const auto& entry) { return entry.first == id; });
}

const std::vector<TAucsForm*>& AucsPanelList() { return Panels(); }

TAucsForm* aucs_panel_create(QWidget* area, TClientDataSet* dataset) {
    // No area, or a dataset that is missing, closed or empty, gives null; otherwise the current
    // record is read.
    if (area == nullptr || dataset == nullptr || !dataset->Active() || dataset->IsEmpty()) return nullptr;
    TAucsData data;
    FieldAsStr(dataset, "aucs_code", true, data.aucs_code);
    std::string text;
    FieldAsStr(dataset, "aucs_mode", false, text);
    data.aucs_mode = FirstChar(text);
    FieldAsStr(dataset, "mnem", true, data.mnem);
    data.z_locked = FieldAsBoolDef(dataset, "z_locked", false);
    FieldAsStr(dataset, "z_status", false, text);
    data.z_status = FirstChar(text);
    // The code is counted in characters: a node text in Cyrillic takes one byte per letter on
    // the wire and two in memory.
    const std::string node = GetCurTorgVyzel();
    // An empty node is refused first, because every code starts with an empty text. With node
    // "ABC" the 14-character code "ABC00000000001" passes, while "XYZ00000000001" or a shorter
    // code gives no panel.
    if (node.empty() || Utf8Length(data.aucs_code) != kCodeChars || !data.aucs_code.starts_with(node) ||
        (data.aucs_mode != '1' && data.aucs_mode != '6'))
        return nullptr;
    // A second record with the same code and mode gets the existing panel as it stands; the state
    // just read is not copied into it.
    if (TAucsForm* existing = aucs_form_find(data.aucs_code, std::string(1, data.aucs_mode))) return existing;
    // The area becomes the Qt parent and deletes the panel with itself.
    auto* panel = new TAucsForm(area, &data);
    // Walked from the last record to the first, each new panel goes on top: the area shows
    // the table's order.
    if (auto* box = qobject_cast<QBoxLayout*>(area->layout()))
        box->insertWidget(0, panel);
    else
        panel->move(0, 0);
    // Refreshed before it is shown, so a locked or not yet opened auction starts at height 0 and
    // does not flash up.
    aucs_form_refresh(panel);
    panel->show();
    return panel;
}

TAucsForm* aucs_form_find(const std::string& code, const std::string& mode) {
    for (TAucsForm* panel : Panels())
        if (PairMatches(*panel, code, mode)) return panel;
    return nullptr;
}

// Goes from session and share to the instrument's record, and from its auction code and mode to
// the panel. Null means no data module, a closed or empty table, no such instrument, or no panel
// for it.
TAucsForm* GetAucsForm(const std::string& session, const std::string& share) {
    try {
        auto* module = dynamic_cast<TdatmodTorgClient*>(torg_data_module());
        if (module == nullptr) return nullptr;
        TClientDataSet& shares = module->cdsShares;
        if (!shares.Active() || shares.IsEmpty()) return nullptr;
        if (!shares.Locate("session;share", {Variant(session), Variant(share)})) return nullptr;
        std::string code, mode;
        FieldAsStr(&shares, "aucs_code", true, code);
        FieldAsStr(&shares, "aucs_mode", false, mode);
        return aucs_form_find(code, mode);
    } catch (const std::exception& e) {
        // Logged and then thrown on, so callers still have to expect the exception.
        LogException("GetAucsForm", e, true);
        throw;
    }
}

bool aucs_form_set_state(TAucsForm* panel, const std::string& code, const std::string& mode, const std::string& state,
                         const std::string& lock) {
    // False tells the caller that the message is for another panel; true means it was addressed to
    // this one, even if nothing changed.
    if (panel == nullptr || !PairMatches(*panel, code, mode)) return false;
    // Any lock text but "1", the empty one included, unlocks.
    panel->z_locked = lock == "1";
    // An empty state keeps the present letter, so a message can change the lock alone.
    if (!state.empty()) panel->z_status = state.front();
    aucs_form_refresh(panel);
    return true;
}

bool aucs_form_set_timer(TAucsForm* panel, const std::string& code, const std::string& mode, bool force,
                         TDateTime timeLeft, const std::string& sign) {
    if (panel == nullptr || !PairMatches(*panel, code, mode)) return false;
    // With any other sign the message counts as delivered, but the countdown stays as it is.
    if (sign != "+" && sign != "-") return true;
    TAucsForm& p = *panel;
    // A "+" starts the countdown only in states 2, 3 and 5, so the state has to be set before the
    // timer. In state 4 a "+" goes to the other branch and stops it, as "-" does.
    if (sign == "+" && CountingState(p.z_status)) {
        // Without force, a repeated "+" does not reset a countdown already running.
        if (p.CountdownRunning && !force) return true;
        p.CountdownRunning = true;
        p.TimeLeft = std::max(0.0, timeLeft);
        p.TimeLeftText = TimeToTextL(false, p.TimeLeft);
        // Shown at once; the timer's ticks take it down from here.
        p.ShowTimeLeft();
        if (!p.tmAucs->isActive()) {
            // Read just before the start; otherwise the first tick would take off all the time
            // since the previous reading. A timer already running keeps the reading of its last
            // tick.
            p.LastCounter = p.aucs_counter_read();
            p.tmAucs->start();
        }
        if (!p.countdownShown_) {
            p.ColourCountdown();
            p.countdownShown_ = true;
        }
    } else {
        p.tmAucs->stop();
        p.CountdownRunning = false;
        p.countdownShown_ = false;
        p.SetCountdownColour(p.pnAucs->palette().color(QPalette::Window));
        p.TimeLeft = 0;
        p.LastCounter = 0;
        p.TimeLeftText = TimeToTextL(false, p.TimeLeft);
        p.ShowTimeLeft();
    }
    // Sent after either branch, so receivers see the new text, colour and shown flag together.
    aucs_form_sync_quotes(panel);
    p.update();
    return true;
}

// Rebuilds the panel's look from its fields, so it must follow a change of z_status or z_locked.
// Besides colour and texts it decides whether the panel takes up room at all.
void aucs_form_refresh(TAucsForm* panel) {
    if (panel == nullptr) return;
    TAucsForm& p = *panel;
    const std::string stateText = AucsStateText(p.z_status);
    // A state of 0 gives an empty label rather than a null character.
    p.pnAucsZStatus->setText(p.z_status == 0 ? QString() : QString(QChar::fromLatin1(p.z_status)));
    p.pnAucsZStatus->setToolTip(QString::fromStdString(stateText));
    if (CountingState(p.z_status)) {
        p.ColourCountdown();
    } else {
        // Only the look is reset; stopping the timer and clearing the time are left to
        // aucs_form_set_timer.
        p.countdownShown_ = false;
        p.SetCountdownColour(p.pnAucs->palette().color(QPalette::Window));
    }
    std::string mode(1, p.aucs_mode);
    const std::string hint =
        AucsModeTitle(p.aucs_mode) + "\r\n" + p.aucs_code + "/" + mode + "\r\n" + p.mnem + "\r\n" + stateText;
    p.pnAucs->setToolTip(QString::fromStdString(hint));
    p.lblAucsMnem->setToolTip(QString::fromStdString(hint));
    // State '0', waiting to open, is not in the list: such a panel is collapsed like a locked one.
    // An unlocked panel in state '3' gets 32 pixels, a locked one 0.
    const bool visible =
        !p.z_locked && p.z_status != 0 && std::string_view("123456p").find(p.z_status) != std::string_view::npos;
    const int height = visible ? kPanelHeight : 0;
    // The panel is collapsed by its height and keeps its place in the layout; an unchanged height
    // is not set again.
    if (p.height() != height) {
        p.setFixedHeight(height);
        p.update();
    }
    aucs_form_sync_quotes(panel);
    aucs_form_sync_orders(panel);
}

void aucs_panels_refresh_all() {
    // Copied because a refresh calls receivers, and a panel made by one of them would change the
    // list under the loop.
    const std::vector<TAucsForm*> panels = Panels();
    for (TAucsForm* panel : panels) aucs_form_refresh(panel);
}

void aucs_form_sync_quotes(TAucsForm* panel) {
    if (panel == nullptr) return;
    const TAucsTimerLook look = panel->TimerLook();
    // The copy keeps the loop valid when a receiver binds or unbinds during its call; the change
    // counts from the next round.
    const auto receivers = panel->quotes_;
    for (const auto& [id, receiver] : receivers) receiver(look);
}

void aucs_form_sync_orders(TAucsForm* panel) {
    if (panel == nullptr) return;
    const auto receivers = panel->orders_;
    for (const auto& [id, receiver] : receivers) receiver();
}
