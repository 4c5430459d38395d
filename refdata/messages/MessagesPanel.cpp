/*
 * Shows incoming messages in one tabbed window and sends letters to other participants. AddMessage
 * is the way in: it drops unwanted texts, makes the window when there is none, and lets AddToPage
 * format the text and append it to the page of its kind. If that page's message deserves
 * attention, a posted WM_APP_MESSAGES_SHOW brings the window up later. The first character of a
 * deal or notification line is a sign that the delegate turns into a background colour and does
 * not draw. Escape hides the window with its lines, while closing it frees it, so the single
 * instance pointer is cleared in both closeEvent and the destructor.
 */
#include "refdata/messages/MessagesPanel.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>

#include "foundation/ConfigPaths.h"
#include "foundation/DebugLog.h"
#include "foundation/IntText.h"
#include "foundation/MessageBoxes.h"
#include "foundation/SDSIniFiles.h"
#include "foundation/mxStrings.h"
#include "market/quotewindow/QuoteWindowActions.h"
#include "market/store/SharesStore.h"
#include "orders/order/ProcedureArgs.h"
#include "platform/AppMessages.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "refdata/messages/MessageTexts.h"
#include "session/client/TTorgClientParams.h"
#include "session/client/money_format.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"
#include "session/store/d_server.h"
#include "session/trading/TApserv_internal_data.h"
#include "ui/controls/CBSLotsProcs.h"
#include "ui/controls/ExceptionLog.h"
#include "ui/controls/FormCaption.h"
#include "ui/controls/ShareQueries.h"
#include "ui/controls/Sound.h"
#include "ui/controls/TradeTables.h"
#include "ui/controls/VclColors.h"
#include "ui/controls/mxODMenus.h"

namespace {

constexpr const char* kDesignCaption = "Сообщения";
constexpr int kMaxLines = 300;
constexpr const char* kMisc = "MISC";

// The one window; the user-interface thread alone touches it.
Tfor_MessagesPanel*& Instance() {
    // Set by AddMessage and MessagesPanelLetter when it is null; cleared by closeEvent and by the
    // destructor.
    static Tfor_MessagesPanel* instance = nullptr;
    return instance;
}

// Null when the current data module is of another class, so callers check the result before using
// it.
TdatmodTorgClient* DataModule() { return dynamic_cast<TdatmodTorgClient*>(torg_data_module()); }

// The time a message came, "hh:nn:ss ", kept on its first line in the off-exchange list: a
// notification shows the time it came, not the time it was last painted.
constexpr int kArrivedRole = Qt::UserRole + 1;

// A list's lines on the colour of their sign, the sign not drawn; the off-exchange list draws
// the time the message came before its first line.
class TMessageLineDelegate final : public QStyledItemDelegate {
public:
    // vbSdel selects the off-exchange colours and the arrival time; place is the name written to
    // the log when painting fails. The pointer is kept, not copied, so it must outlive the
    // delegate; the callers pass literals.
    TMessageLineDelegate(Tfor_MessagesPanel* form, bool vbSdel, const char* place)
        : QStyledItemDelegate(form), form_(form), vbSdel_(vbSdel), place_(place) {}

    // Colours are read from the form at each painting, so a change of FormColors needs no more
    // than a repaint of the list. Exceptions are logged here because they must not pass through
    // Qt's event handling.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        try {
            const QString text = index.data(Qt::DisplayRole).toString();
            const QChar sign = text.isEmpty() ? QChar() : text.front();
            TColor color = clNone;
            if (sign == u'+') color = form_->FormColors[vbSdel_ ? 5 : 0];
            if (sign == u'-') color = form_->FormColors[vbSdel_ ? 6 : 1];
            // A deal line with neither sign takes colour 2; in the off-exchange list such a line
            // keeps the palette's base colour.
            if (!vbSdel_ && sign != u'+' && sign != u'-') color = form_->FormColors[2];
            QColor fill = option.palette.color(QPalette::Base);
            if (ColorIsSet(color)) fill = ResolveColor(color, option.palette);
            painter->fillRect(option.rect, fill);
            const bool selected = (option.state & QStyle::State_Selected) != 0;
            QColor pen = option.palette.color(QPalette::Text);
            // A selected row keeps its fill, and the text takes the inverse colour instead: on
            // lime (0, 255, 0) it is drawn in (255, 0, 255).
            if (selected) pen = QColor(255 - fill.red(), 255 - fill.green(), 255 - fill.blue());
            painter->setPen(pen);
            QRect room = option.rect.adjusted(2, 0, 0, 0);
            // Qt::UserRole holds the line's place within its message, set in AppendLines; 0 marks
            // the first line, the one that carries the arrival time.
            if (vbSdel_ && index.data(Qt::UserRole).toInt() == 0) {
                QFont bold = option.font;
                bold.setBold(true);
                painter->setFont(bold);
                const QString stamp = index.data(kArrivedRole).toString();
                painter->drawText(room, Qt::AlignLeft | Qt::AlignVCenter, stamp);
                // The text starts where the bold stamp ends, so the width must be measured with
                // the bold font.
                room.setLeft(room.left() + QFontMetrics(bold).horizontalAdvance(stamp));
                painter->setFont(option.font);
            }
            painter->drawText(room, Qt::AlignLeft | Qt::AlignVCenter, text.mid(1));
        } catch (const std::exception& e) {
            LogException(place_, e, true);
        }
    }

    // The row height follows the font but never falls below 13: a font 16 high gives 18, one 10
    // high gives 13.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QSize hint = QStyledItemDelegate::sizeHint(option, index);
        return {hint.width(), std::max(13, option.fontMetrics.height() + 2)};
    }

private:
    Tfor_MessagesPanel* form_;
    bool vbSdel_;
    const char* place_;
};

// The marker of a page that got a message while another was shown; drawn once.
const QIcon& MarkerIcon() {
    // Built at the first call rather than at program start, because a QPixmap needs the
    // application object to exist.
    static const QIcon icon = [] {
        QPixmap dot(10, 10);
        dot.fill(Qt::transparent);
        QPainter painter(&dot);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(220, 40, 40));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(1, 1, 8, 8);
        painter.end();
        return QIcon(dot);
    }();
    return icon;
}

QListWidget* MakeList(QWidget* page, const char* name) {
    auto* list = new QListWidget(page);
    list->setObjectName(QString::fromUtf8(name));
    // The list measures one row and uses that height for the others, which holds because
    // AppendLines puts every line of a message in a row of its own.
    list->setUniformItemSizes(true);
    list->setToolTip(QStringLiteral("Удалить указанное сообщение - DblClck"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(list);
    return list;
}

}  // namespace

// ---- making ----

Tfor_MessagesPanel::Tfor_MessagesPanel() {
    setObjectName(QStringLiteral("for_MessagesPanel"));
    setWindowTitle(QString::fromUtf8(kDesignCaption));
    // The handle comes first: the colour registration below depends on it, and PostMessagesShow
    // posts to it.
    CreateHandle();
    iniName_ = GetMainIniName();
    // Must precede the calls below, which fill the edits and hide tabs that this makes.
    BuildControls();
    LoadRecipient();
    const bool vbSdel = GetVbSdelFlag();
    pcMessages->setTabVisible(pcMessages->indexOf(tsVBSdel), vbSdel);
    // The deals page is hidden when GetSVbSdelFlag is set and GetTObjectFlag is not; in the other
    // three combinations it is shown.
    pcMessages->setTabVisible(pcMessages->indexOf(tsSdel), !(GetSVbSdelFlag() && !GetTObjectFlag()));
    edToBrocer1->setText(QString::fromStdString(GetCurTorgVyzel()));
    pcMessages->setCurrentWidget(tsInfo);
    savedCaption_ = kDesignCaption;
    // Colours and their names must be filled before the registration below, which is given both
    // arrays.
    DefaultColors();
    const int em = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    resize(std::max(480, em * 70), std::max(260, fontMetrics().height() * 18));
    if (Handle()) RegActiveFormColorsEx(this, "NORMAL", FormColors, FormColorNames);
    // Runs last because it needs the lists, savedCaption_ and the default colours, and may replace
    // those colours with the ones of a stored layout.
    ApplyCaptionAndColors();
}

Tfor_MessagesPanel::~Tfor_MessagesPanel() {
    DestroyHandle();
    // After closeEvent the window waits for its deferred deletion, and a new one may already be in
    // place; the comparison keeps that newer pointer.
    if (Instance() == this) Instance() = nullptr;
}

void Tfor_MessagesPanel::BuildControls() {
    ClearAll = MakeShareWindowAction(this, "ClearAll", "Удалить все сообщения");
    ActFormClose = MakeShareWindowAction(this, "ActFormClose", "Закрыть окно сообщений", QKeySequence(Qt::Key_Escape));
    SendLetter = new QAction(QStringLiteral("SendMessage"), this);
    SendLetter->setObjectName(QStringLiteral("SendLetter"));
    SendLetter->setToolTip(QStringLiteral("Послать сообщение"));
    // One action serves the three lists, so the shown page decides which is cleared. On the
    // letters page it does nothing.
    connect(ClearAll, &QAction::triggered, this, [this] {
        QWidget* page = pcMessages->currentWidget();
        if (page == tsSdel) LB_Sdel->clear();
        if (page == tsVBSdel) LB_VBSdel->clear();
        if (page == tsInfo) LB_Info->clear();
    });
    connect(ActFormClose, &QAction::triggered, this, &Tfor_MessagesPanel::ActFormCloseExecute);
    connect(SendLetter, &QAction::triggered, this, &Tfor_MessagesPanel::SendLetterExecute);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    pcMessages = new QTabWidget(this);
    pcMessages->setObjectName(QStringLiteral("pcMessages"));
    column->addWidget(pcMessages);
    tsSdel = new QWidget;
    tsVBSdel = new QWidget;
    tsInfo = new QWidget;
    tsTalk = new QWidget;
    pcMessages->addTab(tsSdel, QStringLiteral("Сделки"));
    pcMessages->addTab(tsVBSdel, QStringLiteral("ВБ Сделки"));
    pcMessages->addTab(tsInfo, QStringLiteral("Инфо"));
    pcMessages->addTab(tsTalk, QStringLiteral("Переговоры"));
    LB_Sdel = MakeList(tsSdel, "LB_Sdel");
    LB_Sdel->setItemDelegate(new TMessageLineDelegate(this, false, "MessagePanel.Tfor_MessagesPanel.lbxMsgsDrawItem"));
    LB_VBSdel = MakeList(tsVBSdel, "LB_VBSdel");
    LB_VBSdel->setItemDelegate(
        new TMessageLineDelegate(this, true, "MessagePanel.Tfor_MessagesPanel.LB_VBSdelDrawItem"));
    LB_Info = MakeList(tsInfo, "LB_Info");
    for (QListWidget* list : {LB_Sdel, LB_VBSdel, LB_Info}) {
        // The filter sits on the viewport, since that is the widget of a list which receives the
        // mouse events.
        list->viewport()->installEventFilter(this);
        list->setContextMenuPolicy(Qt::ActionsContextMenu);
        list->addAction(ClearAll);
    }
    // Showing a page removes the marker AppendLines or AddLetter put on its tab.
    connect(pcMessages, &QTabWidget::currentChanged, this,
            [this](int index) { pcMessages->setTabIcon(index, QIcon()); });

    auto* talk = new QVBoxLayout(tsTalk);
    talk->setContentsMargins(2, 2, 2, 2);
    ED_TorgLetters = new QPlainTextEdit(tsTalk);
    ED_TorgLetters->setObjectName(QStringLiteral("ED_TorgLetters"));
    ED_TorgLetters->setReadOnly(true);
    talk->addWidget(ED_TorgLetters, 1);
    auto* address = new QHBoxLayout;
    // Makes one address edit and adds it to the row; chars is the least width, counted in digits
    // of the form's font.
    const auto edit = [this, address](const char* name, const char* hint, int chars) {
        auto* e = new QLineEdit(tsTalk);
        e->setObjectName(QString::fromUtf8(name));
        e->setToolTip(QString::fromUtf8(hint));
        e->setPlaceholderText(QString::fromUtf8(hint));
        e->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars);
        address->addWidget(e);
        return e;
    };
    edToBrocer1 = edit("edToBrocer1", "Участник - префикс", 10);
    edToBrocer2 = edit("edToBrocer2", "Участник - номер", 10);
    edToTrader = edit("edToTrader", "Трейдер", 8);
    address->addStretch(1);
    talk->addLayout(address);
    auto* letter = new QHBoxLayout;
    edLetterToSend = new QLineEdit(tsTalk);
    edLetterToSend->setObjectName(QStringLiteral("edLetterToSend"));
    edLetterToSend->setToolTip(QStringLiteral("Текст письма"));
    edLetterToSend->setPlaceholderText(QStringLiteral("Текст письма"));
    // Typed double quotes and apostrophes become backquotes, as the server's text needs.
    connect(edLetterToSend, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!text.contains(u'"') && !text.contains(u'\'')) return;
        const int at = edLetterToSend->cursorPosition();
        QString clean = text;
        clean.replace(u'"', u'`').replace(u'\'', u'`');
        // setText moves the cursor to the end, so the position is put back; one character replaces
        // one, so it still points to the same place. setText does not emit textEdited, so this
        // handler is not entered again.
        edLetterToSend->setText(clean);
        edLetterToSend->setCursorPosition(at);
    });
    // Enter and the button trigger the same action, so both pass the same checks in
    // SendLetterExecute.
    connect(edLetterToSend, &QLineEdit::returnPressed, SendLetter, &QAction::trigger);
    letter->addWidget(edLetterToSend, 1);
    btnSendLetter = new QPushButton(QStringLiteral("Отправить"), tsTalk);
    btnSendLetter->setObjectName(QStringLiteral("btnSendLetter"));
    btnSendLetter->setToolTip(SendLetter->toolTip());
    connect(btnSendLetter, &QPushButton::clicked, SendLetter, &QAction::trigger);
    letter->addWidget(btnSendLetter);
    talk->addLayout(letter);
}

// Entries 0 to 2 colour the deals list and 5 and 6 the off-exchange list, as the delegate's
// constants expect; changing an index here means changing it there. Entries 3 and 4 get a colour
// but no name.
void Tfor_MessagesPanel::DefaultColors() {
    ClearFormColors(FormColors);
    FormColorNames = {};
    FormColors[0] = clLime;
    FormColors[1] = clRed;
    FormColors[2] = clSilver;
    FormColors[3] = clWindowText;
    FormColors[4] = clWindowText;
    FormColors[5] = clLime;
    FormColors[6] = clRed;
    FormColorNames[0] = "Сделки: цена увеличилась";
    FormColorNames[1] = "Сделки: цена уменьшилась";
    FormColorNames[2] = "Сделки: цена не изменилась";
    FormColorNames[5] = "ВБС уведомление: подтверждение";
    FormColorNames[6] = "ВБС уведомление: отказ";
}

// Run by the constructor and again on WM_APP_APPLY_FORM_SETTINGS. Without a stored "NORMAL" layout
// the defaults return, so colours of a removed layout do not linger.
void Tfor_MessagesPanel::ApplyCaptionAndColors() {
    MakeFormCaption(this, false, savedCaption_, kDesignCaption);
    if (HasFormLayout(this, "NORMAL"))
        GetFormColors(this, FormColors);
    else
        DefaultColors();
    // The two lists with the colouring delegate are repainted; LB_Info has no such delegate and
    // does not depend on FormColors.
    LB_Sdel->viewport()->update();
    LB_VBSdel->viewport()->update();
}

// ---- messages ----

std::string Tfor_MessagesPanel::FormatSdelMessage(const std::vector<std::string>& f) {
    const TTorgChar session = torg_first_char(f[2]);
    const std::string& share = f[1];
    // Without a data module these starting values stay, and the price is formatted with a rate of
    // 0.
    Currency lot;
    bool flot = false;
    double rate = 0;
    if (TdatmodTorgClient* module = DataModule()) module->GetShareLotRate(session, share, lot, flot, rate);
    std::int64_t price = 0, quantity = 0;
    if (!DecimalTextToRaw(f[4], price)) throw std::invalid_argument("цена сделки \"" + f[4] + "\"");
    if (!DecimalTextToRaw(f[7], quantity)) throw std::invalid_argument("количество сделки \"" + f[7] + "\"");
    TShareDescr descr;
    ShareDescr(session, share, false, descr);
    return f[6] + DealTimeText(f[9]) + " : " + session.str() + ", " + f[3] + ", " +
           money_lot_to_str(price, lot.raw, rate) + ", " +
           summ_with_unit_to_str(flot, TorgClientParams.shareshowkol, TorgClientParams.shareshowlot, quantity,
                                 lot.raw) +
           ", " + descr.unit;
}

// Makes the text for the lists; an empty result means the message is not shown. took is set when
// ShareMsgsAddMessage accepted the deal, and AddToPage then does not ask for the window to come
// up.
std::string Tfor_MessagesPanel::FormatMessage(char kind, const std::string& text, bool& took) {
    took = false;
    switch (kind) {
        case 'Z': {
            const std::vector<std::string> f = SplitMessageFields('Z', text);
            const TTorgChar session = torg_first_char(f[2]);
            TdatmodTorgClient* module = DataModule();
            // Orders are shown for shares of the user's own list; without a data module this
            // cannot be told, so the order is dropped.
            if (!module || !module->IsOwnListShare(session, f[1])) return {};
            std::string mnem;
            GetShareMnem(session, f[1], mnem);
            return "ЗАЯВКА " + f[0] + "~" + session.str() + "~" + mnem + "~" + f[3] + "~" + f[4] + "~" + f[5];
        }
        case 'S': {
            // The raw text is counted before splitting, since SplitMessageFields fills up to 11
            // fields and would hide a short message. 10 fields are refused; 12 pass, and the last
            // is dropped.
            if (std::min<std::size_t>(MessageFieldCount(text), 11) != 11) return {};
            const std::vector<std::string> f = SplitMessageFields('S', text);
            const TTorgChar session = torg_first_char(f[2]);
            if (GetShareRazdel(session, f[1]) == 'z') return {};
            const std::string line = FormatSdelMessage(f);
            // A deal without a session is not offered to the share's messages, so took stays false
            // and the window may come up.
            if (!f[2].empty()) took = ShareMsgsAddMessage(session, f[1], 'S', line);
            return line;
        }
        case 'u': {
            const std::vector<std::string> lines = VbSdelNoticeLines(text);
            // Joined with CR LF because AppendLines cuts there again, giving three rows.
            return lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2];
        }
        default: return text;
    }
}

// Adds one message as one or more rows, marks the tab if another page is shown, and cuts the list
// from the top.
void Tfor_MessagesPanel::AppendLines(QListWidget* list, QWidget* page, const std::string& text) {
    if (pcMessages->currentWidget() != page) pcMessages->setTabIcon(pcMessages->indexOf(page), MarkerIcon());
    const QStringList lines = QString::fromStdString(text).split(QStringLiteral("\r\n"));
    const QString arrived = QString::fromStdString(FormatDateTime("hh\":\"nn\":\"ss", ClockDateTime())) + u' ';
    for (int i = 0; i < lines.size(); ++i) {
        auto* item = new QListWidgetItem(lines[i]);
        item->setData(Qt::UserRole, i);
        // The time is stored with the row, once, so later repaints show the same stamp.
        if (list == LB_VBSdel && i == 0) item->setData(kArrivedRole, arrived);
        list->addItem(item);
    }
    while (list->count() > kMaxLines) delete list->takeItem(0);
    // Selecting the newest row also scrolls the list to it. The cut above counts rows, not
    // messages, so a three-row notification can lose its first rows and keep the rest.
    list->setCurrentRow(list->count() - 1);
}

void Tfor_MessagesPanel::AddLetter(const std::string& text) {
    const TDateTime now = ClockDateTime();
    // The day's fraction is rounded to whole seconds before the division, so 10:05:00 held as
    // slightly less still gives 605 minutes and not 604. At 23:59:59.6 the rounding gives 86400
    // seconds, or 1440 minutes, and the "% 24" below turns hour 24 into 0.
    const int minutes = static_cast<int>(std::llround((now - DateOf(now)) * 24 * 60 * 60) / 60);
    ED_TorgLetters->appendPlainText(QString::fromStdString(LetterText(text, minutes / 60 % 24, minutes % 60)));
    // Cut to the last lines after every letter, however many lines it had.
    QTextDocument* document = ED_TorgLetters->document();
    while (document->blockCount() > kMaxLines) {
        QTextCursor cursor(document->firstBlock());
        cursor.select(QTextCursor::BlockUnderCursor);
        // Extending the selection to the next block takes in the line break too. Without it an
        // empty block would remain, the count would not fall and the loop would not end.
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    if (pcMessages->currentWidget() != tsTalk) pcMessages->setTabIcon(pcMessages->indexOf(tsTalk), MarkerIcon());
    for (const int frequency : {1000, 300, 500}) Beep(frequency, 50);
}

// Returns whether the window should be brought up: true for a letter, false for a message that
// gave no text or a deal that ShareMsgsAddMessage took.
bool Tfor_MessagesPanel::AddToPage(char kind, const std::string& text) {
    if (kind == 'B') {
        AddLetter(text);
        return true;
    }
    bool took = false;
    const std::string lines = FormatMessage(kind, text, took);
    if (lines.empty()) return false;
    switch (kind) {
        case 'S': AppendLines(LB_Sdel, tsSdel, lines); break;
        case 'u': AppendLines(LB_VBSdel, tsVBSdel, lines); break;
        // Orders 'Z' and information texts share this page, as does a kind with no case of its
        // own.
        default: AppendLines(LB_Info, tsInfo, lines); break;
    }
    return !took;
}

// ---- showing and closing ----

void Tfor_MessagesPanel::BringUp() {
    // A minimised window stays minimised after show(), so it is restored first.
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

// Hiding keeps the window, its lines and the typed letter; messages go on being added to it.
// Closing by the frame goes through closeEvent and loses them.
void Tfor_MessagesPanel::ActFormCloseExecute() { hide(); }

// Prepares a letter: 0 for the participant or trader leaves that edit blank, and the prefix edit
// is not touched. An unfinished letter is cleared.
void Tfor_MessagesPanel::ShowLetterTo(std::int32_t participant, std::int32_t trader) {
    BringUp();
    pcMessages->setCurrentWidget(tsTalk);
    edToBrocer2->setText(participant == 0 ? QString() : QString::number(participant));
    edToTrader->setText(trader == 0 ? QString() : QString::number(trader));
    edLetterToSend->clear();
}

LResult Tfor_MessagesPanel::HandleMessage(MessageId msg, WParam wParam, LParam) {
    if (msg == WM_APP_MESSAGES_SHOW) {
        // wParam is the message kind. Kind 0 is a plain request to show and is obeyed at any time;
        // 'S', for example, needs the infoautoactivate setting.
        if (!TorgClientParams.infoautoactivate && wParam != 0) return 0;
        BringUp();
    } else if (msg == WM_APP_APPLY_FORM_SETTINGS) {
        ApplyCaptionAndColors();
    }
    return 0;
}

void Tfor_MessagesPanel::closeEvent(QCloseEvent* event) {
    try {
        if (!HasFormLayout(this, "NORMAL")) DefaultColors();
        setWindowTitle(QString::fromStdString(savedCaption_));
        UnregActiveForm(this);
    } catch (const std::exception& e) {
        // A failure here is logged and the closing goes on, so the instance pointer below is
        // cleared in any case.
        LogException("MessagePanel.Tfor_MessagesPanel.FormClose", e, true);
    }
    event->accept();
    // Freed: the next message makes a new, empty window.
    if (Instance() == this) Instance() = nullptr;
    // Deletion is deferred because this runs inside the window's own event handling.
    deleteLater();
}

bool Tfor_MessagesPanel::eventFilter(QObject* watched, QEvent* event) {
    for (QListWidget* list : {LB_Sdel, LB_VBSdel, LB_Info}) {
        if (watched != list->viewport() || event->type() != QEvent::MouseButtonDblClick) continue;
        try {
            // The press that begins a double click has already made the row current. takeItem
            // gives up ownership, so the item must be deleted here. One row goes, not the whole
            // message: a notification's other two rows stay.
            if (QListWidgetItem* item = list->currentItem()) delete list->takeItem(list->row(item));
        } catch (const std::exception& e) {
            LogException("MessagePanel.Tfor_MessagesPanel.lbxMsgsDblClick", e, true);
        }
        // The event is consumed even when the list is empty or the removal failed, so the list
        // does not handle the double click as well.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- letters ----

void Tfor_MessagesPanel::LoadRecipient() {
    for (QLineEdit* e : {edToBrocer1, edToBrocer2, edToTrader}) e->setEnabled(true);
    edToBrocer2->clear();
    edToTrader->clear();
    TApserv_internal_data_item* torg = nullptr;
    if (GetInformMode(torg) && torg && !torg->inform_mrcp_brocer.empty() && torg->inform_mrcp_trader > 0) {
        std::string a, b, c;
        // The participant's number is taken from the third part; if it does not read as a number
        // above 0, the saved pair is used instead.
        SplitAtChar3(torg->inform_mrcp_brocer, a, b, true, U'/', c);
        const std::int32_t number = StrToIntDef(c, 0);
        if (number > 0) {
            edToBrocer2->setText(QString::number(number));
            edToTrader->setText(QString::number(torg->inform_mrcp_trader));
            for (QLineEdit* e : {edToBrocer1, edToBrocer2, edToTrader}) e->setEnabled(false);
            return;
        }
    }
    TSDS_MemIniFile ini(iniName_);
    const std::int32_t brocer = ini.ReadInteger(kMisc, "msgBrocer", 0);
    const std::int32_t trader = ini.ReadInteger(kMisc, "msgTrader", 0);
    // The pair is restored whole or not at all: a saved number 12 with trader 0 leaves both edits
    // blank.
    if (brocer > 0 && trader > 0) {
        edToBrocer2->setText(QString::number(brocer));
        edToTrader->setText(QString::number(trader));
    }
}

void Tfor_MessagesPanel::SaveRecipient() {
    TSDS_MemIniFile ini(iniName_);
    // Text that is no number is saved as 0, which LoadRecipient treats as nothing saved.
    ini.WriteInteger(kMisc, "msgBrocer", StrToIntDef(edToBrocer2->text().trimmed().toStdString(), 0));
    ini.WriteInteger(kMisc, "msgTrader", StrToIntDef(edToTrader->text().trimmed().toStdString(), 0));
    ini.UpdateFile();
}

// Checks the addressee and the text, sends the letter, and adds it to the talk page once the
// server has answered without an error. Each failed check ends with a message box before anything
// is saved or sent, and the typed letter stays in its edit.
void Tfor_MessagesPanel::SendLetterExecute() {
    if (pcMessages->currentWidget() != tsTalk) return;
    constexpr std::uint32_t kBox = MB_ICONWARNING | MB_TOPMOST;
    const char* const kCaption = " Сообщение о событии";
    if (edToBrocer1->text().trimmed().isEmpty()) edToBrocer1->setText(QString::fromStdString(GetCurTorgVyzel()));
    std::int32_t number = 0;
    if (!TryStrToInt(edToBrocer2->text().trimmed().toStdString(), number)) {
        ShowMessageAndLog("SendLetterExecute: плохой параметр \"Участник-номер\"", kCaption, kBox, true);
        return;
    }
    const std::string participant = LetterParticipant(edToBrocer1->text().trimmed().toStdString(), number);
    std::int32_t trader = 0;
    const std::string traderText = edToTrader->text().trimmed().toStdString();
    // A blank trader is allowed and sent as 0; text that is not a number is refused.
    if (!traderText.empty() && !TryStrToInt(traderText, trader)) {
        ShowMessageAndLog("SendLetterExecute: плохой параметр \"Трейдер\"", kCaption, kBox, true);
        return;
    }
    const std::string letter = edLetterToSend->text().toStdString();
    if (letter.empty()) {
        ShowMessageAndLog("SendLetterExecute: нечего отправлять\"", kCaption, kBox, true);
        return;
    }
    std::string error;
    const std::string params = LetterParams(participant, trader, letter);
    const std::shared_ptr<Td_table_description> procedure = FindProcedure("tor_sp_SendTorgLetter");
    if (!procedure) {
        error = "Не найдена таблица (tor_sp_SendTorgLetter)";
    } else {
        // Saved before the call, so the addressee is remembered even if the server refuses the
        // letter.
        SaveRecipient();
        std::unique_ptr<TClientDataSet> answer;
        // Three things count as failure: a result other than 0, no answer set, or a non-empty
        // "error" field. An answer without that field is a success.
        const std::int32_t result = d_server_zapros_get(0, procedure, params, answer);
        if (result != 0)
            error = "iRes=" + std::to_string(result);
        else if (!answer)
            error = "[wDS=nil]";
        else if (const TField* field = answer->FindField("error"))
            error = field->AsString();
    }
    if (!error.empty()) {
        ShowMessageAndLog("tor_sp_SendTorgLetter ERROR: " + error + "\r\nЗапрос не был исполнен",
                          "Запрос SendLetterExecute " + params, kBox, true);
        return;
    }
    // The text has the form of a received letter, so the first ";" separates "ОТПРАВЛЕНО" from the
    // body and later ones stay in it. Cleaning it shows the letter as it was sent. Calling
    // AddToPage directly posts no request to bring up the window.
    AddToPage('B', "ОТПРАВЛЕНО;" + LetterClean(letter));
    edLetterToSend->clear();
}

// ---- reading ----

std::vector<std::string> Tfor_MessagesPanel::Lines(const QListWidget* list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list->count(); ++i) lines.push_back(list->item(i)->text().toStdString());
    return lines;
}

// Gives one entry for each text block, so the head of a letter and its body are separate entries.
std::vector<std::string> Tfor_MessagesPanel::TalkLines() const {
    std::vector<std::string> lines;
    for (QTextBlock b = ED_TorgLetters->document()->firstBlock(); b.isValid(); b = b.next())
        lines.push_back(b.text().toStdString());
    return lines;
}

// ---- the one window ----

Tfor_MessagesPanel* MessagesPanelInstance() { return Instance(); }

// Posting lets the caller finish before the window comes up. The cast through unsigned char keeps
// a negative char from becoming a huge WParam. Without a window nothing is posted.
void PostMessagesShow(char kind) {
    if (Tfor_MessagesPanel* panel = Instance())
        PostMessage(panel->Handle(), WM_APP_MESSAGES_SHOW, static_cast<WParam>(static_cast<unsigned char>(kind)), 0);
}

void AddMessage(char kind, const std::string& text) {
    try {
        // Tested before the window is made, so a server time stamp does not create one.
        if (kind == 'I' && IsDroppedInfoText(text)) return;
        if (!Instance()) Instance() = new Tfor_MessagesPanel;
        // Kind 0 or an empty text adds no line and is a request to show the window, creating it if
        // needed.
        if (kind == 0 || text.empty()) {
            PostMessagesShow(kind);
            return;
        }
        if (Instance()->AddToPage(kind, text)) PostMessagesShow(kind);
    } catch (const std::exception& e) {
        // One message that cannot be shown is dropped; the window and the others stay.
        LogException("MessagePanel.AddMessage", e, true);
    }
}

// Shows the window directly rather than by a posted message, so the infoautoactivate setting plays
// no part. The result is true whenever it returns.
bool MessagesPanelLetter(std::int32_t participant, std::int32_t trader) {
    if (!Instance()) Instance() = new Tfor_MessagesPanel;
    Instance()->ShowLetterTo(participant, trader);
    return true;
}

bool MessagesPanelVisible() { return Instance() && Instance()->isVisible(); }

// The destructor clears the instance pointer, so a second call deletes null and does nothing, and
// a later message makes a new window.
void MessagesPanelFree() { delete Instance(); }
