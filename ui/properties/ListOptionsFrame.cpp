/*
 * Lets the user choose an instrument, a selection mode and a sort order inside a host dialog. Init
 * loads the controls, and Mode, Order and the instrument's accessors give the choice back; the
 * frame itself never writes to the list's selection. Applying and cancelling only close the
 * nearest enclosing dialog with a result code, so the host has to collect the values. The
 * instrument picker is a hook shared by the whole process, and it must be set before a frame is
 * built for its button to be enabled.
 */
#include "ui/properties/ListOptionsFrame.h"

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/properties/ListFrame1.h"

namespace {
// The static is made on first use, so the hook can be set during start-up whatever the order in
// which other globals are initialised.
TframeListOptions::TSelectShare& SelectShareHook() {
    static TframeListOptions::TSelectShare select;
    return select;
}
}  // namespace

// Frames already built keep the enabled state they read in their constructor.
void TframeListOptions::SetSelectShare(TSelectShare select) { SelectShareHook() = std::move(select); }

TframeListOptions::TframeListOptions(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frameListOptions1"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    auto* shareBox = new QGroupBox(QStringLiteral("Торговый инструмент "), this);
    auto* shareRow = new QHBoxLayout(shareBox);
    ShareName = new QLabel(shareBox);
    ShareName->setObjectName(QStringLiteral("ShareName"));
    shareRow->addWidget(ShareName, 1);
    auto* pick = new QPushButton(QStringLiteral("Выбрать..."), shareBox);
    pick->setObjectName(QStringLiteral("btnShList"));
    shareRow->addWidget(pick);
    column->addWidget(shareBox);

    auto* modeBox = new QGroupBox(QStringLiteral("Отбор"), this);
    modeBox->setObjectName(QStringLiteral("rgShSelMode"));
    auto* modeRow = new QHBoxLayout(modeBox);
    rgShSelMode = new QButtonGroup(this);
    int id = 0;
    for (const char* text : {"Все", "Свои", "Один"}) {
        auto* button = new QRadioButton(QString::fromUtf8(text), modeBox);
        // The ids run 0, 1, 2 in the order of the texts and are the very values of
        // TListSelection::mode, so reordering the texts would change the meaning of stored
        // selections.
        rgShSelMode->addButton(button, id++);
        modeRow->addWidget(button);
    }
    column->addWidget(modeBox);

    auto* orderRow = new QHBoxLayout;
    auto* orderLabel = new QLabel(QStringLiteral("Порядок в списке:"), this);
    cbxOrder = new QComboBox(this);
    cbxOrder->setObjectName(QStringLiteral("cbxOrder"));
    cbxOrder->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    orderLabel->setBuddy(cbxOrder);
    orderRow->addWidget(orderLabel);
    orderRow->addWidget(cbxOrder, 1);
    column->addLayout(orderRow);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    const auto makeAction = [&](const char* name, const char* text, const char* hint, QKeySequence key) {
        auto* action = new QAction(QString::fromUtf8(text), this);
        action->setObjectName(QString::fromUtf8(name));
        action->setToolTip(QString::fromUtf8(hint));
        action->setShortcut(key);
        // The keys work wherever the focus is in the dialog's window, not just inside this frame.
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
        return action;
    };
    Do_It = makeAction("Do_It", "Установить", "Установить и выйти", QKeySequence(Qt::Key_Return));
    Clear = makeAction("Clear", "Очистить", "Установить стандартные значения", QKeySequence(Qt::CTRL | Qt::Key_Delete));
    Cancel = makeAction("Cancel", "Отмена", "Выйти без установки новых значений", QKeySequence(Qt::Key_Escape));
    ShList = makeAction("ShList", "Выбрать...", "Список торговых инструментов для выбора",
                        QKeySequence(Qt::CTRL | Qt::Key_S));
    ShList->setEnabled(static_cast<bool>(SelectShareHook()));
    for (QAction* action : {Do_It, Clear, Cancel}) {
        auto* button = new QPushButton(action->text(), this);
        button->setObjectName(QStringLiteral("btn") + action->objectName());
        button->setToolTip(action->toolTip());
        // The buttons trigger the actions and don't call the methods directly, so a host dialog
        // that reconnects an action catches the button and the shortcut alike.
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        buttons->addWidget(button);
    }
    pick->setToolTip(ShList->toolTip());
    // Copied once; enabling ShList later would not enable this button.
    pick->setEnabled(ShList->isEnabled());
    connect(pick, &QPushButton::clicked, ShList, &QAction::trigger);
    column->addLayout(buttons);

    connect(Do_It, &QAction::triggered, this, &TframeListOptions::Do_ItExecute);
    connect(Cancel, &QAction::triggered, this, &TframeListOptions::CancelExecute);
    connect(Clear, &QAction::triggered, this, &TframeListOptions::ClearExecute);
    connect(ShList, &QAction::triggered, this, &TframeListOptions::ShListExecute);
}

// Session "M" with share "ABC" shows as "M : ABC"; an empty share shows as not set, whatever the
// session. A mode without a button leaves the checked one as it is. A null frame keeps the present
// sort entries, while a given one replaces them.
void TframeListOptions::Init(const std::string& session, const std::string& share, const Tframe_List_1* frame,
                             int order, int mode) {
    session_ = session;
    share_ = share;
    ShareName->setText(share.empty() ? QStringLiteral("Не задан") : QString::fromStdString(session + " : " + share));
    if (QAbstractButton* button = rgShSelMode->button(mode)) button->setChecked(true);
    if (frame) {
        cbxOrder->clear();
        for (const std::string& entry : frame->IndexList()) cbxOrder->addItem(QString::fromStdString(entry));
    }
    // An order outside the list selects nothing: order 5 with 3 entries gives -1, which Order()
    // then reports as 0.
    cbxOrder->setCurrentIndex(order >= 0 && order < cbxOrder->count() ? order : -1);
}

// checkedId is -1 while no button is checked, and that counts as mode 0.
int TframeListOptions::Mode() const { return std::max(0, rgShSelMode->checkedId()); }

int TframeListOptions::Order() const { return std::max(0, cbxOrder->currentIndex()); }

// Climbs to the nearest QDialog, however deeply the frame is nested, and ends its exec with the
// result. Without such a dialog nothing happens.
void TframeListOptions::CloseDialog(int result) {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* dialog = qobject_cast<QDialog*>(w)) {
            dialog->done(result);
            return;
        }
}

void TframeListOptions::Do_ItExecute() { CloseDialog(kApply); }

void TframeListOptions::CancelExecute() { CloseDialog(kCancel); }

// Resets the controls only. The session becomes a string of one NUL character, not an empty
// string, and the null frame keeps the sort entries so that order 0 can select the first.
void TframeListOptions::ClearExecute() { Init(std::string(1, '\0'), {}, nullptr, 0, 0); }

void TframeListOptions::ShListExecute() {
    // Calling an empty std::function would throw, and this method can be reached without the
    // disabled action.
    if (!SelectShareHook()) return;
    std::string session, share;
    // The current order and mode are read before Init runs and handed back to it, so picking an
    // instrument changes nothing else. When the picker answers false the controls stay untouched.
    if (SelectShareHook()(session, share)) Init(session, share, nullptr, Order(), Mode());
}
