#pragma once
// The window "Адм. управление лимитами трейдеров": the money limits of the participant's
// clients (the data module's client money positions, tor_tab_mpoz_client) in a list frame, and
// below it the current client's code (prefix and number) and the limit typed, with the
// operations that set, change and remove the limit of payment kind '1' ("tor_sp_set_money_client"
// through the administrative call). The code sent is the current client's: the list's row or the
// client chosen from the clients list. The limit is read as a count of ten-thousandths, never
// through a floating-point number, and sent without its sign. User-interface thread only.

#include <cstdint>
#include <optional>
#include <string>

#include "orders/launcher/TradeTableStart.h"
#include "orders/lists/TradeListWindow.h"

class QComboBox;
class QCheckBox;
class QKeyEvent;
class QLineEdit;

// The limit text as a count of ten-thousandths: blanks ignored, '.' or ',' as the decimal
// separator, at most four decimals, an optional leading minus; none for anything else or a
// count beyond 64 bits.
std::optional<std::int64_t> ParseLimitAmount(const std::string& text);
// The count of ten-thousandths as "%.4f" writes it.
std::string LimitAmountText(std::int64_t amount);

class Tfor_AdmLimits : public TTradeListWindow {
    Q_OBJECT

public:
    Tfor_AdmLimits();

    void PostCreateForm(const std::string& instance);
    void CloneCursors() override;

    // Sends the operation for the client and the amount (ten-thousandths, the price multiplier
    // applied); after 'a' and 'd' waits, pumping, until the list shows (or no longer shows) the
    // client's row of payment kind '1', 4000 ms at most. Whether the server took it.
    bool SetMoneyLimit(char operation, const std::string& client, std::int64_t amount);
    // The amount to send (its size, whatever its sign), or none: too large (told in a box) or
    // unreadable (silently).
    std::optional<std::int64_t> ReadLimitAmount();
    void ShowCurrentLimit();
    void SetClientCode(const std::string& code);
    // Puts the row's limit back when the prefix and number make no code or the amount cannot be
    // read; tells when the amount is too large.
    void CheckTypedLimit();
    const std::string& ClientCode() const { return clientCode_; }

    void AddMoneyRegExecute() { RunOperation('a'); }
    void EditMoneyRegExecute() { RunOperation('u'); }
    void DelMoneyRegExecute() { RunOperation('d'); }
    void acSelectDepoExecute();

    Tframe_List_1* frame_List_1_1 = nullptr;
    QComboBox* cbDepo = nullptr;
    QLineEdit* edDepo = nullptr;
    QLineEdit* eSumm = nullptr;
    QCheckBox* cbBrocerClient = nullptr;
    QAction* AddMoneyReg = nullptr;
    QAction* EditMoneyReg = nullptr;
    QAction* DelMoneyReg = nullptr;
    QAction* acSelectDepo = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void RunOperation(char operation);
    void DrawCell(QObject* grid, const QRect& rect, int dataCol, class TColumn* column, std::uint8_t state);
    // The selected row's limit (its summ by the money factor) into the amount edit.
    void PutRowLimit();
    void PutAmountText(std::int64_t amount);
    bool ListShows(const std::string& client);
    // The amount edit's text read (empty reads as 0); none when unreadable.
    std::optional<std::int64_t> TypedAmount() const;
    // A key typed into the amount edit: digits pass, a blank, ',', '.', '/' and '\' become the
    // decimal separator, other characters are refused. Whether the key was taken here.
    bool UFLOATEditKeyPress(const QKeyEvent& key);

    bool busy_ = false;
    std::string clientCode_;
};

// Registers the window with the launcher for tor_tab_mpoz_client and its redraw step while it
// lives. Held by the program's wiring.
class TAdmLimitsMaker {
public:
    TAdmLimitsMaker();
    ~TAdmLimitsMaker();
    TAdmLimitsMaker(const TAdmLimitsMaker&) = delete;
    TAdmLimitsMaker& operator=(const TAdmLimitsMaker&) = delete;

private:
    TTableWindowRegistration maker_;
};
