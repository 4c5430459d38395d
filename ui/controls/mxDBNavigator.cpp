/*
 * Builds a row of ten tool buttons and turns their clicks into calls on a dataset. The data source
 * names the dataset; Attach moves the listener registration whenever the source or its dataset is
 * replaced. Dataset notifications, a change of the widget's enabled state and the end of each
 * click all lead to UpdateButtons, which works out every button's state afresh. The button's
 * number is the shared key: it indexes the looks, the button array, the enabled flags and the
 * visibility bits.
 */
#include "ui/controls/mxDBNavigator.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QToolButton>

#include "foundation/MessageDialogs.h"

namespace {

// Row i of the table belongs to the button numbered i in TNavigateBtn, so the rows must keep the
// order of that enumeration.
struct ButtonLook {
    const char* name;
    const char* glyph;
    const char* hint;
};

// The toolkit's button names, glyphs drawn as text, and its Russian hints.
constexpr ButtonLook kLooks[TmxDBNavigator::kButtonCount] = {
    {"nbFirst", "|◀", "Первая запись"},      {"nbPrior", "◀", "Предыдущая запись"},
    {"nbNext", "▶", "Следующая запись"},     {"nbLast", "▶|", "Последняя запись"},
    {"nbInsert", "+", "Вставить запись"},    {"nbDelete", "−", "Удалить запись"},
    {"nbEdit", "▲", "Изменить запись"},      {"nbPost", "✓", "Сохранить изменения"},
    {"nbCancel", "✗", "Отменить изменения"}, {"nbRefresh", "↻", "Обновить данные"},
};

}  // namespace

TmxDBNavigator::TmxDBNavigator(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < kButtonCount; ++i) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(kLooks[i].name));
        button->setText(QString::fromUtf8(kLooks[i].glyph));
        button->setToolTip(QString::fromUtf8(kLooks[i].hint));
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setAutoRaise(false);
        // A click leaves the keyboard focus in the control where the user is working.
        button->setFocusPolicy(Qt::NoFocus);
        // The same two-character glyph text is measured for every button, so all get an equal
        // minimum width.
        button->setMinimumWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("▶|")) + 12);
        const auto which = static_cast<TNavigateBtn>(i);
        connect(button, &QToolButton::clicked, this, [this, which] { BtnClick(which); });
        row->addWidget(button);
        buttons_[static_cast<std::size_t>(i)] = button;
    }
    UpdateButtons();
}

TmxDBNavigator::~TmxDBNavigator() {
    // The dataset holds a pointer to this listener, which must be withdrawn before the navigator
    // is gone.
    if (ds_) ds_->RemoveListener(this);
}

void TmxDBNavigator::SetDataSource(TDataSource* source) {
    if (source_ == source) return;
    // Without this the former source could still attach its datasets here.
    if (source_) disconnect(source_, nullptr, this, nullptr);
    source_ = source;
    if (source_) connect(source_, &TDataSource::DataSetReplaced, this, &TmxDBNavigator::Attach);
    Attach(source_ ? source_->DataSet() : nullptr);
}

void TmxDBNavigator::Attach(TClientDataSet* dataSet) {
    // The same dataset is not registered a second time; only the buttons are refreshed.
    if (ds_ == dataSet) {
        UpdateButtons();
        return;
    }
    if (ds_) ds_->RemoveListener(this);
    ds_ = dataSet;
    if (ds_) {
        ds_->AddListener(this);
        ds_->AddEndListener(this);
    }
    UpdateButtons();
}

void TmxDBNavigator::SetVisibleButtons(TButtonSet buttons) {
    // Bits above the tenth button are dropped. First and post together are 1 + 128 = 129.
    visible_ = buttons & kAllButtons;
    for (int i = 0; i < kButtonCount; ++i) buttons_[static_cast<std::size_t>(i)]->setVisible(visible_ & (1u << i));
}

void TmxDBNavigator::DataSetChanged(TClientDataSet&, TDataChange, int) { UpdateButtons(); }

void TmxDBNavigator::DataSetDestroying(TClientDataSet& sender) {
    if (&sender != ds_) return;
    // Cleared before the refresh, so that UpdateButtons does not question a dataset that is being
    // destroyed.
    ds_ = nullptr;
    UpdateButtons();
}

void TmxDBNavigator::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) UpdateButtons();
}

void TmxDBNavigator::UpdateButtons() {
    // Every flag below starts from this one, so a missing dataset is never dereferenced and a
    // disabled navigator has all its buttons disabled.
    const bool active = isEnabled() && ds_ && ds_->Active();
    const bool up = active && !ds_->Bof();
    const bool down = active && !ds_->Eof();
    const bool canModify = active && !ds_->ReadOnly();
    const bool editing = active && (ds_->State() == dsEdit || ds_->State() == dsInsert);
    // Standing at both ends at once is taken as having no record, which leaves nothing to delete.
    const bool empty = active && ds_->Bof() && ds_->Eof();
    const bool enabled[kButtonCount] = {
        up,
        up,
        down,
        down,                   // first, prior, next, last
        canModify,              // insert
        canModify && !empty,    // delete
        canModify && !editing,  // edit
        canModify && editing,
        canModify && editing,  // post, cancel
        canModify,             // refresh
    };
    for (int i = 0; i < kButtonCount; ++i) buttons_[static_cast<std::size_t>(i)]->setEnabled(enabled[i]);
}

void TmxDBNavigator::BtnClick(TNavigateBtn button) {
    // Checked again here because BtnClick can be called directly, whatever the button's enabled
    // state.
    if (ds_ && ds_->Active()) {
        switch (button) {
            case nbFirst: ds_->First(); break;
            case nbPrior: ds_->Prior(); break;
            case nbNext: ds_->Next(); break;
            case nbLast: ds_->Last(); break;
            case nbInsert: ds_->Insert(); break;
            case nbDelete:
                if (!confirmDelete_ ||
                    MessageDlgQuiet("Удалить запись?", "", TMsgDlgType::mtConfirmation, mbOK | mbCancel, 0) == mrOk)
                    ds_->Delete();
                break;
            case nbEdit: ds_->Edit(); break;
            case nbPost: ds_->Post(); break;
            case nbCancel: ds_->Cancel(); break;
            case nbRefresh: {
                // The in-memory dataset has nothing to fetch again: a pending edit is settled and
                // the current record shown again.
                ds_->CheckBrowseMode();
                const TBookmark at = ds_->GetBookmark();
                if (ds_->BookmarkValid(at)) ds_->GotoBookmark(at);
                break;
            }
        }
    }
    UpdateButtons();
    // Emitted even when no dataset is active or the user declined the delete; a listener cannot
    // take it as proof that data changed.
    emit OnClick(button);
}
