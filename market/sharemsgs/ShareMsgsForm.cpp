/*
 * Shows one instrument's deal messages in a list whose items keep the sign as their first
 * character; the delegate turns that character into a fill and paints the rest. Lines come in two
 * ways: LoadDaySdels replaces the list with the day's saved deals, and AppendShareMessage adds one
 * at the end; both then select the last line. The constructor's order matters: actions and
 * controls before the menu and the colours, the description before the first load. Closing hides
 * the window and sets notShown_, which the next show clears. The registration gives the store its
 * maker of kind 6 and deletes the remaining windows when it ends.
 */
#include "market/sharemsgs/ShareMsgsForm.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

#include "foundation/DebugLog.h"
#include "market/quotewindow/QuoteWindowActions.h"
#include "market/sharemsgs/ShareMsgsDay.h"
#include "market/store/SharesStore.h"
#include "orders/OrderSlots.h"
#include "orders/lists/TradeListWindow.h"
#include "platform/AppMessages.h"
#include "platform/Clock.h"
#include "session/client/TTorgClientParams.h"
#include "session/client/TTorgSessionValues.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"
#include "ui/controls/ExceptionLog.h"
#include "ui/controls/PriceDigits.h"
#include "ui/controls/VclColors.h"
#include "ui/controls/mxODMenus.h"
#include "ui/controls/mxVCL.h"

namespace {

constexpr const char* kIni = "ShareMsgs.ini";
constexpr const char* kDesignCaption = "Сообщения о сделках";

// Null when there is no data module or it is of another type, so callers test the result before
// use.
TdatmodTorgClient* DataModule() { return dynamic_cast<TdatmodTorgClient*>(torg_data_module()); }

// Paints a line on the colour of its sign and its text without the sign.
class TShareMsgsDelegate final : public QStyledItemDelegate {
public:
    // The form is also the parent, which frees the delegate; setItemDelegate does not take it
    // over.
    TShareMsgsDelegate(TShareMsgsForm* form) : QStyledItemDelegate(form), form_(form) {}

    // The colours are read from the form at each paint, so a change of FormColors needs just a
    // repaint of the viewport. A sign other than '+', '-' or '*', such as the space of an
    // unchanged price, keeps the palette's base colour, and so does an empty text, whose sign is a
    // null character.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        try {
            const QString text = index.data(Qt::DisplayRole).toString();
            const QChar sign = text.isEmpty() ? QChar() : text.front();
            QColor fill = option.palette.color(QPalette::Base);
            if (sign == u'+') fill = ResolveColor(form_->FormColors[0], option.palette);
            if (sign == u'-') fill = ResolveColor(form_->FormColors[1], option.palette);
            if (sign == u'*') fill = ResolveColor(form_->FormColors[2], option.palette);
            // The selected line keeps the colour of its sign and is marked by a dotted frame.
            painter->fillRect(option.rect, fill);
            painter->setPen(option.palette.color(QPalette::Text));
            painter->drawText(option.rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text.mid(1));
            if (option.state & QStyle::State_Selected) {
                painter->setPen(QPen(option.palette.color(QPalette::Text), 1, Qt::DotLine));
                // A one-pixel outline reaches one pixel past the rectangle's width and height, so
                // the rectangle is shrunk by one to keep the frame inside its own row.
                painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
            }
        } catch (const std::exception& e) {
            LogException("ShareMsgs.TShareMsgsForm.lbShareMsgsDrawItem", e, true);
        }
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The design's item height, or the font's when that is taller, so no line is cut.
        const QSize hint = QStyledItemDelegate::sizeHint(option, index);
        // A font height of 10 gives 12 and is raised to 13; a height of 15 gives 17.
        return {hint.width(), std::max(13, option.fontMetrics.height() + 2)};
    }

private:
    TShareMsgsForm* form_;
};

}  // namespace

// ---- making ----

TShareMsgsForm::TShareMsgsForm(TTorgChar session, const std::string& share)
    : TShareLayoutForm(6, session, share, kIni, kDesignCaption) {
    setObjectName(QStringLiteral("ShareMsgsForm"));
    BuildActions();
    BuildControls();
    BuildMenu();
    DefaultColors();
    acTorgCotirsItog->setVisible(false);
    acTorgCotirsItog->setEnabled(false);
    // Sixty digits wide but at least 420: digits 6 pixels wide give 360 and so 420, digits of 8
    // give 480.
    resize(std::max(420, fontMetrics().horizontalAdvance(QLatin1Char('0')) * 60), 200);
    // Comes before LoadDaySdels, which copies descr_ into its request; without a data module the
    // description stays empty.
    if (TdatmodTorgClient* module = DataModule()) module->GetShareDescription("S2", session, share, descr_);
    // Needed besides ApplySettings, which returns before setting caption and colours when
    // ReadSettings gives false.
    SetCaptionAndColors();
    SharesStoreRegisterWindow(session, share, this);
    AddFormSysMenuItems(this);
    ApplySettings(true);
    ArrangeDocked();
    LoadDaySdels();
}

TShareMsgsForm::~TShareMsgsForm() = default;

void TShareMsgsForm::BuildActions() {
    const auto make = [this](const char* name, const char* text, QKeySequence key = {}) {
        return MakeShareWindowAction(this, name, text, key);
    };
    acDeleteMsgs = make("acDeleteMsgs", "Удалить все сообщения", QKeySequence(Qt::CTRL | Qt::Key_Delete));
    acDeleteMsg = make("acDeleteMsg", "Удалить сообщение", QKeySequence(Qt::Key_Delete));
    acTorgCotirsItog = make("acTorgCotirsItog", "Котировки - итоговые");
    acTorgCotirsN = make("acTorgCotirsN", "Котировки - текущие");
    ShareActions = MakeShareWindowActions(this, false);
    ShareActions.sdelsTable->setShortcut(QKeySequence(Qt::Key_F3));
    acAllMsgs = make("acAllMsgs", "Показать все сообщения");
    MakeLayoutActions();

    connect(acDeleteMsgs, &QAction::triggered, this, [this] { LB_ShareMsgs->clear(); });
    connect(acDeleteMsg, &QAction::triggered, this, [this] {
        if (QListWidgetItem* item = LB_ShareMsgs->currentItem()) delete item;
    });
    const TTorgChar session = Session();
    const std::string share = Share();
    connect(acTorgCotirsN, &QAction::triggered, this, [session, share] { ShowShareCotirs('N', session, share); });
    ConnectShareWindowActions(this, session, share, ShareActions);
    connect(acAllMsgs, &QAction::triggered, this, &TShareMsgsForm::LoadDaySdels);
}

void TShareMsgsForm::BuildControls() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    pnShareMsgs = new QWidget(this);
    pnShareMsgs->setObjectName(QStringLiteral("pnShareMsgs"));
    auto* inner = new QVBoxLayout(pnShareMsgs);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    // The grip that drags the window into its share's host.
    auto* band = new QToolBar(pnShareMsgs);
    band->setObjectName(QStringLiteral("tbDock"));
    band->addWidget(MakeDockGrip(band));
    inner->addWidget(band);
    LB_ShareMsgs = new QListWidget(pnShareMsgs);
    LB_ShareMsgs->setObjectName(QStringLiteral("LB_ShareMsgs"));
    LB_ShareMsgs->setFrameShape(QFrame::NoFrame);
    LB_ShareMsgs->setUniformItemSizes(true);
    LB_ShareMsgs->setItemDelegate(new TShareMsgsDelegate(this));
    LB_ShareMsgs->setContextMenuPolicy(Qt::DefaultContextMenu);
    QPalette palette = LB_ShareMsgs->palette();
    palette.setColor(QPalette::Base, ResolveColor(clBtnFace, palette));
    LB_ShareMsgs->setPalette(palette);
    // Mouse presses and double clicks are taken at the viewport, where they arrive, and the
    // context menu at the list itself, so eventFilter has to watch both.
    LB_ShareMsgs->viewport()->installEventFilter(this);
    LB_ShareMsgs->installEventFilter(this);
    inner->addWidget(LB_ShareMsgs);
    column->addWidget(pnShareMsgs);
}

void TShareMsgsForm::BuildMenu() {
    pmMain = new QMenu(this);
    pmMain->setObjectName(QStringLiteral("pmMain"));
    pmMain->addAction(acDeleteMsg);
    pmMain->addAction(acDeleteMsgs);
    pmMain->addAction(acAllMsgs);
    pmMain->addSeparator();
    pmMain->addAction(acTorgCotirsItog);
    pmMain->addAction(acTorgCotirsN);
    AddShareWindowMenus(pmMain, ShareActions);
    pmMain->addSeparator();
    pmMain->addAction(acFormEdit);
    pmMain->addAction(acFormSave);
    pmMain->addSeparator();
    pmMain->addAction(acDockable);
    ODMenusHook({pmMain});
}

void TShareMsgsForm::DefaultColors() {
    SetOwnFormColors(FormColors, {clLime, clRed, clSilver, clWindowText, clWindowText});
}

void TShareMsgsForm::ArrangeDocked() {
    // The message panel fills the window, docked or not.
    acDockable->setChecked(Dockable);
}

// ---- lines ----

void TShareMsgsForm::LoadDaySdels() {
    // With the setting off the list is left as it is, so lines already received stay.
    if (!TorgClientParams.sdelsautoload) return;
    // Cleared before the table is looked up: without a saved table, or when reading it fails, the
    // list ends empty.
    LB_ShareMsgs->clear();
    TShareMsgsDay day;
    if (SavedTradeTableFile("tor_tab_sdel_all", day.directory, day.fileName)) {
        day.session = Session().str();
        day.share = Share();
        day.day = ClockDateTime();
        day.descr = descr_;
        bool flot = false;
        // Without a data module the lot stays 0, which the request takes as one unit.
        if (TdatmodTorgClient* module = DataModule()) day.lot = module->GetShareLot(Session(), Share(), flot).raw;
        // In ten-thousandths: a rate of 0.0125 becomes 125. Rounding keeps a product just under a
        // whole number from losing one; a positive rate below 0.00005 becomes 0, which means no
        // rate.
        day.rate = std::llround(GetRubUsd(1) * 10000);
        day.multiplier = cen_value();
        try {
            // The whole vector is built before the first line is added, so a file that fails
            // halfway leaves no partial list.
            for (const std::string& line : ShareMsgsDayLines(day)) LB_ShareMsgs->addItem(QString::fromStdString(line));
        } catch (const std::exception& e) {
            LogException("ShareMsgs.TShareMsgsForm.LoadDaySdels", e, true);
        }
    }
    SelectLast();
    UpdateActions();
}

void TShareMsgsForm::ShareMsgsAppendLine(const std::string& text) {
    LB_ShareMsgs->addItem(QString::fromStdString(text));
    SelectLast();
}

// The line is added whether or not the window is visible. The result is false from construction to
// the first show, and again from a close to the next show.
bool TShareMsgsForm::AppendShareMessage(const std::string& text) {
    ShareMsgsAppendLine(text);
    return !notShown_;
}

void TShareMsgsForm::SelectLast() {
    if (LB_ShareMsgs->count() > 0) LB_ShareMsgs->setCurrentRow(LB_ShareMsgs->count() - 1);
    LB_ShareMsgs->viewport()->update();
}

std::vector<std::string> TShareMsgsForm::Lines() const {
    std::vector<std::string> lines;
    for (int i = 0; i < LB_ShareMsgs->count(); ++i) lines.push_back(LB_ShareMsgs->item(i)->text().toStdString());
    return lines;
}

void TShareMsgsForm::UpdateActions() {
    acDeleteMsgs->setEnabled(LB_ShareMsgs->count() > 0);
    acDeleteMsg->setEnabled(LB_ShareMsgs->currentItem() != nullptr);
    ShowFormActions();
}

// ---- settings, showing, closing ----

void TShareMsgsForm::ApplySettings(bool takeDockState) {
    if (!ReadSettings(takeDockState)) return;
    ShowDockable();
    SetCaptionAndColors();
}

void TShareMsgsForm::TransferOwnSettings(T_FormUserData&, bool write) {
    if (!write) TakeDockDefaults(this, acDockable);
}

void TShareMsgsForm::SetCaptionAndColors() {
    setWindowTitle(QString::fromStdString("Сообщения о сделках:  " + GetShareStoreTitle(Session(), Share())));
    // A saved layout under this key decides the colours; without one the defaults are put back,
    // also over colours set earlier.
    if (HasFormLayout(this, LayoutKey()))
        GetFormColors(this, FormColors);
    else
        DefaultColors();
    LB_ShareMsgs->viewport()->update();
}

void TShareMsgsForm::showEvent(QShowEvent* event) {
    TShareWindowForm::showEvent(event);
    // The constructor has read the settings already, so the first two shows skip this; the third
    // and later ones read them again, passing false for the dock state.
    if (++showCount_ >= 3) ApplySettings(false);
    notShown_ = false;
}

void TShareMsgsForm::closeEvent(QCloseEvent* event) {
    try {
        hide();
        // From here AppendShareMessage answers false, though it still adds its lines.
        notShown_ = true;
        SharesStoreDockEvent(Session(), Share(), this, 3, nullptr, DockHostForm(this));
        if (Handle()) GiveBackLayout();
    } catch (const std::exception& e) {
        LogException("ShareMsgs.TShareMsgsForm.FormClose", e, true);
    }
    // Hidden, not freed: its lines stay and messages keep coming in.
    event->accept();
}

bool TShareMsgsForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == LB_ShareMsgs->viewport()) {
        if (event->type() == QEvent::MouseButtonDblClick) {
            try {
                // The press that began the double click has already made the line under the mouse
                // current, so that is the line removed. The event ends here and the list does not
                // see it.
                acDeleteMsg->trigger();
            } catch (const std::exception& e) {
                LogException("ShareMsgs.TShareMsgsForm.lbShareMsgsDblClick", e, true);
            }
            return true;
        }
        if (event->type() == QEvent::MouseButtonPress) {
            try {
                auto* press = static_cast<QMouseEvent*>(event);
                if (press->button() == Qt::LeftButton) {
                    LB_ShareMsgs->setFocus();
                    if (QListWidgetItem* item = LB_ShareMsgs->itemAt(press->position().toPoint()))
                        LB_ShareMsgs->setCurrentItem(item);
                }
            } catch (const std::exception& e) {
                LogException("ShareMsgs.TShareMsgsForm.lbShareMsgsMouseDown", e, true);
            }
        }
    }
    if (watched == LB_ShareMsgs && event->type() == QEvent::ContextMenu) {
        // Refreshed just before the menu opens, since appending and deleting lines do not update
        // the actions.
        UpdateActions();
        pmMain->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    return TShareWindowForm::eventFilter(watched, event);
}

// ---- registration ----

TShareMsgsRegistration::TShareMsgsRegistration() {
    SharesStoreSetMaker(6, [](TTorgChar session, const std::string& share) -> TShareWindowForm* {
        return new TShareMsgsForm(session, share);
    });
    OrderSlots().ShowShareMsgs = ShowShareMsgs;
}

TShareMsgsRegistration::~TShareMsgsRegistration() {
    // The slot and the maker go first, so that no new window of the kind is made through them
    // while the old ones are deleted.
    OrderSlots().ShowShareMsgs = nullptr;
    SharesStoreSetMaker(6, nullptr);
    // Closing only hid the windows; they go with the kind.
    if (TSharesStore* store = SharesStore()) {
        // Collected before anything is deleted, because a window's destruction may change the
        // store's entries under the loop. A QPointer turns null if its window dies along with an
        // earlier one, and deleting null does nothing.
        std::vector<QPointer<QWidget>> windows;
        for (const auto& entry : store->Entries()) windows.emplace_back(entry->Window(6));
        for (const QPointer<QWidget>& window : windows) delete window.data();
    }
}
