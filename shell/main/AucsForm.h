#pragma once
// One auction's line in the main window's auction area: the countdown of the current period,
// the state letter and the mnemonic. The data module feeds it from the server's auction
// messages; the current-quotes windows and the order forms of the auction's instrument bind to
// it and mirror its countdown. A panel is identified by its code and mode, and at most one
// exists per pair. User-interface thread only: the data module's timer, the panel's own timer
// and the window handlers all run there.

#include <QColor>
#include <QFrame>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "platform/MessageLoop.h"

class QLabel;
class QTimer;
class TClientDataSet;

// An auction as a record of "tor_tab_share_aucs" gives it.
struct TAucsData {
    std::string aucs_code;
    char aucs_mode = 0;
    std::string mnem;
    bool z_locked = true;
    char z_status = 0;
};

// How a bound current-quotes window shows the countdown in its auction-timer label.
struct TAucsTimerLook {
    bool visible = false;
    QColor colour;
    std::string text;
};

class TAucsBinding;

class TAucsForm final : public QFrame, public MessageTarget {
    Q_OBJECT
public:
    // A panel of the record's auction; without one an empty, locked auction of mode 0.
    explicit TAucsForm(QWidget* owner, const TAucsData* data = nullptr);
    ~TAucsForm() override;

    QFrame* pnAucs;
    QLabel* pnAucsTimeout;
    QLabel* pnAucsZStatus;
    QLabel* lblAucsMnem;
    QTimer* tmAucs;  // every 20 ms while the countdown runs, on the user-interface thread

    bool HighResCounter = false;        // the high-resolution counter could be read
    std::int64_t CounterFrequency = 0;  // counter ticks per second; 1000 for the millisecond count
    std::int64_t LastCounter = 0;       // the counter at the last tick
    TDateTime TimeLeft = 0;             // of the current period, days, never negative
    std::string TimeLeftText;           // TimeLeft as "hh:nn:ss"
    bool CountdownRunning = false;
    std::string aucs_code;
    char aucs_mode = 0;
    std::string mnem;
    bool z_locked = true;
    char z_status = 0;

    // Whether the countdown is shown (the countdown panel's flag).
    bool CountdownShown() const { return countdownShown_; }

    // The counter the countdown measures with: the high-resolution one when it could be read,
    // else milliseconds; both from the process clock, which tests drive.
    std::int64_t aucs_counter_read() const;
    // Takes the time since the last tick off the time left.
    void TickCountdown();
    // The timer's step: the bound quote windows and the panel itself show the countdown.
    void tmAucsTimer();

    // A current-quotes window's auction-timer label takes the countdown's look; an order form
    // refreshes its auction information. Both are told at once and on every change.
    [[nodiscard]] TAucsBinding BindQuotes(std::function<void(const TAucsTimerLook&)> receiver);
    [[nodiscard]] TAucsBinding BindOrders(std::function<void()> receiver);

    // The countdown's look as a bound quote window copies it.
    TAucsTimerLook TimerLook() const;

private:
    friend class TAucsBinding;
    friend void aucs_form_refresh(TAucsForm* panel);
    friend bool aucs_form_set_timer(TAucsForm* panel, const std::string& code, const std::string& mode, bool force,
                                    TDateTime timeLeft, const std::string& sign);
    friend void aucs_form_sync_quotes(TAucsForm* panel);
    friend void aucs_form_sync_orders(TAucsForm* panel);

    LResult HandleMessage(MessageId, WParam, LParam) override { return 0; }
    void Unbind(std::uint64_t id);
    void ShowTimeLeft();
    // The countdown's colour by the state letter: red, grey or the area's own.
    void ColourCountdown();
    void SetCountdownColour(const QColor& colour);

    bool countdownShown_ = false;
    std::uint64_t nextBinding_ = 0;
    std::vector<std::pair<std::uint64_t, std::function<void(const TAucsTimerLook&)>>> quotes_;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> orders_;
};

// A window's binding to a panel; it ends with the handle, or earlier when the panel goes.
class TAucsBinding {
public:
    TAucsBinding() = default;
    TAucsBinding(TAucsForm* panel, std::uint64_t id);
    ~TAucsBinding() { Release(); }
    TAucsBinding(TAucsBinding&& other) noexcept;
    TAucsBinding& operator=(TAucsBinding&& other) noexcept;
    TAucsBinding(const TAucsBinding&) = delete;
    TAucsBinding& operator=(const TAucsBinding&) = delete;

    void Release();

private:
    QPointer<TAucsForm> panel_;
    std::uint64_t id_ = 0;
};

// The text of a state letter ("(?) Статус не определён" for an unknown one) and the title of a
// mode.
std::string AucsStateText(char status);
std::string AucsModeTitle(char mode);

// Creates the panel of the dataset's current record in the area, when the record qualifies and
// none exists for its pair. Answers the existing panel, the new one, or none.
TAucsForm* aucs_panel_create(QWidget* area, TClientDataSet* dataset);
// The panel of the code and mode among all panels; none when there is none.
TAucsForm* aucs_form_find(const std::string& code, const std::string& mode);
// The panel of an instrument, by its auction in the data module's instruments; none when the
// instrument or its panel is missing.
TAucsForm* GetAucsForm(const std::string& session, const std::string& share);
// Every panel, in the order they were made.
const std::vector<TAucsForm*>& AucsPanelList();

// The data module's notices: true when the panel's pair matched and the notice was applied.
bool aucs_form_set_state(TAucsForm* panel, const std::string& code, const std::string& mode, const std::string& state,
                         const std::string& lock);
bool aucs_form_set_timer(TAucsForm* panel, const std::string& code, const std::string& mode, bool force,
                         TDateTime timeLeft, const std::string& sign);

void aucs_form_refresh(TAucsForm* panel);
void aucs_panels_refresh_all();
void aucs_form_sync_quotes(TAucsForm* panel);
void aucs_form_sync_orders(TAucsForm* panel);
