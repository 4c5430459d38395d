#pragma once
// Tfor_MessagesPanel, "Сообщения": what the trading system broadcasts to the user, on four
// pages (deals "Сделки", off-exchange deal notifications "ВБ Сделки", information "Инфо" and
// the talk with other participants "Переговоры"), and the letters the user writes to them. At
// most one window exists (MessagesPanelInstance): the first message makes it, a message brings
// it up unless the trader switched that off (infoautoactivate), closing it frees it and the
// next message makes a new, empty one; the main window's toggle only hides it.
//
// The data module hands every message event to AddMessage; a deal also goes to the
// deal-message window of its instrument. User-interface thread only.

#include <QListWidget>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/MessageLoop.h"
#include "ui/layout/mxBDEFormCtrl.h"

class QAction;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

class Tfor_MessagesPanel final : public QWidget, public MessageTarget {
    Q_OBJECT
public:
    Tfor_MessagesPanel();
    ~Tfor_MessagesPanel() override;

    // Adds the message of the kind to its page; false when the message added nothing or a deal
    // went to a deal-message window that is on the screen (the window then stays where it is).
    bool AddToPage(char kind, const std::string& text);
    // The line(s) a message of the kind adds; empty when it adds nothing. took: a deal that the
    // instrument's shown deal-message window also took.
    std::string FormatMessage(char kind, const std::string& text, bool& took);
    // The deal line of an 11-field deal message; empty when the message is no such deal.
    std::string FormatSdelMessage(const std::vector<std::string>& fields);

    // Hides the window.
    void ActFormCloseExecute();
    // Sends the letter of the talk page to the participant and trader of its edits.
    void SendLetterExecute();
    // The recipient's edits at creation: the identifier's participant in information mode,
    // else the last recipient of the main settings file.
    void LoadRecipient();
    void SaveRecipient();
    // Switches to the talk page with the participant and trader (each emptied when 0).
    void ShowLetterTo(std::int32_t participant, std::int32_t trader);

    // The lines of a list, and of the talk memo.
    static std::vector<std::string> Lines(const QListWidget* list);
    std::vector<std::string> TalkLines() const;

    // Colours: 1 rising price, 2 falling price, 3 unchanged price, 4 and 5 unused, 6 off-exchange
    // confirmation, 7 off-exchange refusal.
    TFormColors FormColors{};
    TFormColorNames FormColorNames;

    QTabWidget* pcMessages = nullptr;
    QWidget *tsSdel = nullptr, *tsVBSdel = nullptr, *tsInfo = nullptr, *tsTalk = nullptr;
    QListWidget *LB_Sdel = nullptr, *LB_VBSdel = nullptr, *LB_Info = nullptr;
    QPlainTextEdit* ED_TorgLetters = nullptr;
    QLineEdit *edToBrocer1 = nullptr, *edToBrocer2 = nullptr, *edToTrader = nullptr, *edLetterToSend = nullptr;
    QPushButton* btnSendLetter = nullptr;
    QAction *ClearAll = nullptr, *ActFormClose = nullptr, *SendLetter = nullptr;

protected:
    LResult HandleMessage(MessageId msg, WParam wParam, LParam lParam) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void DefaultColors();
    void ApplyCaptionAndColors();
    void AppendLines(QListWidget* list, QWidget* page, const std::string& text);
    void AddLetter(const std::string& text);
    void BringUp();

    std::string iniName_;
    std::string savedCaption_;
};

// The window, none.
Tfor_MessagesPanel* MessagesPanelInstance();
// A message event of the data module: kind 'i', 'I', 'S', 'B', 'Z', 'u' and its text; kind 0 or
// an empty text only brings the window up. Makes the window when there is none.
void AddMessage(char kind, const std::string& text);
// Posts WM_APP_MESSAGES_SHOW with the kind to the window when it exists.
void PostMessagesShow(char kind);
// The window on its talk page, ready for a letter to the participant and trader; true.
bool MessagesPanelLetter(std::int32_t participant, std::int32_t trader);
// The window exists and is on the screen.
bool MessagesPanelVisible();
// Frees the window when it exists (the program's end).
void MessagesPanelFree();
