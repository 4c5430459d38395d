#pragma once
// Tu_ed1: the masked edit box of quantities, prices, amounts, counts, dates and times
// (TTuz_edit_number), the day-month-year reader tuz_StrToDate and the time reader
// tuz_StrToTime. One property chooses the kind of value; BuildMask makes the edit mask for it;
// the key filter drops wrong keys with a beep; values are shown right-aligned with spaces,
// grouped by thousands when asked, and read back as integers, 64-bit integers, floats,
// currency or date-times.
//
// The mask is kept in the toolkit's notation (EditMask, what the Parts and the tests read) and
// applied in Qt's: the toolkit's '9' (digit or blank) is Qt's '0', its '0' (digit) Qt's '9',
// '/' is the date separator '.' (as FormatDateTime writes it), ':' the program's time
// separator; '!' and the ";1" of saved literals stay in the toolkit's text. The decimal
// separator is the program's (FormatDecimalSeparator), never the C locale's; the group
// separator is a blank. User-interface thread only.

#include <QLineEdit>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/Currency.h"
#include "platform/DateTime.h"

class TTuz_edit_number : public QLineEdit {
    Q_OBJECT

public:
    // The kind of value (ted_DateL behaves as ted_Date).
    enum TTuz_edit_number_tip {
        ted_Integer,
        ted_Int64,
        ted_Float,
        ted_Fixed,
        ted_Currency,
        ted_DateTime,
        ted_Date,
        ted_Time,
        ted_DateL,
    };
    Q_ENUM(TTuz_edit_number_tip)
    // Grouping of thousands: none; only while the control has no focus (and then no mask);
    // always (the mask holds the group separators).
    enum TTuz_edit_number_formats { tfo_No, tfo_Say, tfo_Get };
    Q_ENUM(TTuz_edit_number_formats)

private:
    Q_PROPERTY(TTuz_edit_number_tip t_tip READ t_tip WRITE set_t_tip)
    Q_PROPERTY(int t_len READ t_len WRITE set_t_len)
    Q_PROPERTY(int t_dec READ t_dec WRITE set_t_dec)
    Q_PROPERTY(TTuz_edit_number_formats t_picfin READ t_picfin WRITE set_t_picfin)

public:
    static constexpr int kMaxLen = 70;
    static constexpr char kGroupSeparator = ' ';

    explicit TTuz_edit_number(QWidget* parent = nullptr);

    // The four format properties are plain stored values; only SetFormat, SetFormatEx and
    // BuildMask apply them.
    TTuz_edit_number_tip t_tip() const { return tip_; }
    void set_t_tip(TTuz_edit_number_tip tip) { tip_ = tip; }
    int t_len() const { return len_; }
    void set_t_len(int len) { len_ = len; }
    int t_dec() const { return dec_; }
    void set_t_dec(int dec) { dec_ = dec; }
    TTuz_edit_number_formats t_picfin() const { return picfin_; }
    void set_t_picfin(TTuz_edit_number_formats picfin) { picfin_ = picfin; }

    // Kind, width and decimals with no grouping, then BuildMask.
    void SetFormat(TTuz_edit_number_tip tip, int len, int dec);
    // The four properties, then BuildMask.
    void SetFormatEx(TTuz_edit_number_tip tip, int len, TTuz_edit_number_formats picfin, int dec);
    // Corrects width and decimals, builds and applies the mask and shows zero (an empty date);
    // nothing at all for a width of 0 or less.
    void BuildMask();

    // The mask in the toolkit's notation ("#######.##", "!99/99/9999;1"); empty for none.
    const std::string& EditMask() const { return mask_; }
    // The text as shown, with the mask's blanks (the toolkit's Text).
    QString Text() const;
    // Set by a change the control did not make itself, cleared by the setters and GetAsInteger.
    bool Modified() const { return modified_; }

    // Clear the modified flag and show the value (converted for another kind: see the .cpp).
    // They never raise.
    void SetAsInteger(std::int32_t value);
    void SetAsInt64(std::int64_t value);
    void SetAsFloat(double value);
    void SetAsCurrency(Currency value);
    void SetAsDateTime(TDateTime value);

    // The text as a value; an empty text is 0. A text that does not convert raises
    // std::runtime_error ("TTuz_edit_number.GetAsInteger: ..."), for the form that reads.
    // GetAsInteger also clears the modified flag.
    std::int32_t GetAsInteger();
    std::int64_t GetAsInt64() const;
    double GetAsFloat() const;
    Currency GetAsCurrency() const;
    TDateTime GetAsDateTime() const;

    // A form's own key-press handler replaces the key filter: it may change the key, or drop
    // it by setting it to 0. An empty function gives the control's filter back.
    void SetOnKeyPress(std::function<void(QChar& key)> handler) { onKeyPress_ = std::move(handler); }
    // A form's own exit handler replaces the control's handling of leaving it.
    void SetOnExit(std::function<void()> handler) { onExit_ = std::move(handler); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Every change of the text.
    void OnChange();
    // The text was changed (or the grouping is tfo_Say), the control was left and the value
    // shown again in normal form.
    void OnChange_Exit();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool IsIntegerKind() const { return tip_ == ted_Integer || tip_ == ted_Int64; }
    bool IsDateKind() const {
        return tip_ == ted_DateTime || tip_ == ted_Date || tip_ == ted_Time || tip_ == ted_DateL;
    }
    // Grouped now: tfo_Get, or tfo_Say without the focus.
    bool Grouped() const;
    // The toolkit's mask for the current properties.
    std::string PartMask() const;
    void ApplyMask(const std::string& partMask);
    // Writes the text as the control's own change.
    void SetOwnText(const std::string& text);
    void ShowInteger(std::int64_t value);
    void ShowFixedText(const std::string& fixed);
    // The trimmed text without group separators, cut at its first blank (numbers).
    std::string NumberText() const;
    // The number text with the decimals beyond t_dec cut off.
    std::string CutDecimals(std::string text) const;
    // Shows the value read from the text again in normal form; raises when it does not read.
    void ReshowValue();
    void Exit();

    TTuz_edit_number_tip tip_ = ted_Integer;
    int len_ = 0;
    int dec_ = 0;
    TTuz_edit_number_formats picfin_ = tfo_No;
    std::string mask_;
    bool modified_ = false;
    bool settingText_ = false;
    std::function<void(QChar&)> onKeyPress_;
    std::function<void()> onExit_;
};

using TTuz_edit_number_tip = TTuz_edit_number::TTuz_edit_number_tip;
using TTuz_edit_number_formats = TTuz_edit_number::TTuz_edit_number_formats;
inline constexpr TTuz_edit_number_tip ted_Integer = TTuz_edit_number::ted_Integer;
inline constexpr TTuz_edit_number_tip ted_Int64 = TTuz_edit_number::ted_Int64;
inline constexpr TTuz_edit_number_tip ted_Float = TTuz_edit_number::ted_Float;
inline constexpr TTuz_edit_number_tip ted_Fixed = TTuz_edit_number::ted_Fixed;
inline constexpr TTuz_edit_number_tip ted_Currency = TTuz_edit_number::ted_Currency;
inline constexpr TTuz_edit_number_tip ted_DateTime = TTuz_edit_number::ted_DateTime;
inline constexpr TTuz_edit_number_tip ted_Date = TTuz_edit_number::ted_Date;
inline constexpr TTuz_edit_number_tip ted_Time = TTuz_edit_number::ted_Time;
inline constexpr TTuz_edit_number_tip ted_DateL = TTuz_edit_number::ted_DateL;
inline constexpr TTuz_edit_number_formats tfo_No = TTuz_edit_number::tfo_No;
inline constexpr TTuz_edit_number_formats tfo_Say = TTuz_edit_number::tfo_Say;
inline constexpr TTuz_edit_number_formats tfo_Get = TTuz_edit_number::tfo_Get;

// The date of a day-month-year text in the date separator '.'; 0 for ".  .", a text of 3
// characters or fewer and a text beginning with "00". A year below 1000 is completed (above
// 34: + 1900, otherwise + 2000). Raises "tuz_StrToDate: неверна дата day" or "... month" when
// that separator is missing, the integer reader's error for a part that is not a number and
// the date encoder's for a date that does not exist.
TDateTime tuz_StrToDate(std::string_view text);
// A time of day "hh:nn[:ss]" in the program's time separator. Raises, led by place, for a part
// that is no integer, for fewer than two parts and for a time that does not exist.
TDateTime tuz_StrToTime(const char* place, const std::string& text);

// The toolkit's edit mask in Qt's notation (see above); empty for none.
QString QtEditMask(std::string_view partMask);
