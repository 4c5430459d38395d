/*
 * Edits a copy of an instruments filter in a modal dialog and hands the result to the caller's
 * callbacks. ShowShareSelect sets the record and the callbacks, then DataToControls fills the
 * controls before the dialog runs; OK and Apply both go through ControlsToData before they call
 * back. One routine builds both mode boxes, whose state is kept in pairs picked by the flag own.
 * The group list depends on the section: a change there reloads it, and chosenGroup_ carries the
 * user's group across the reload.
 */
#include "refdata/share/ShareSelect.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "orders/launcher/TablePickers.h"
#include "platform/dataset/ClientDataSet.h"
#include "ui/controls/TradeTables.h"
#include "ui/controls/mxSpisComboBox.h"
#include "ui/layout/mxBDEFormCtrl.h"

namespace {

struct TCriterionView {
    const char* name;  // the control names' ending
    const char* caption;
    const char* spis;
    const char* hint;
};
// BuildBox indexes this table by criterion, so the rows must keep the order of the sc constants.
// The goods code has no list because it is typed or picked; an empty hint means no tooltip.
constexpr TCriterionView kViews[scCount] = {
    {"Share", "Tовар", "", ""},
    {"Region", "Регион", "REGZ", ""},
    {"Basis", "Базис", "BAZZ", ""},
    {"Zavod", "Завод", "ZAVZ", ""},
    {"Upack", "Упаковка", "CUPA", ""},
    {"CSection", "Отделение", "CDEP", "Товарное отделение"},
    {"CGroup", "Группа", "CGRP", "Группа товаров"},
};

// Pads but never cuts: with width 6 and '0', "123" becomes "000123", an empty text becomes
// "000000" and a text of seven characters comes back whole.
std::string PadLeft(const std::string& text, std::size_t width, char fill) {
    return text.size() >= width ? text : std::string(width - text.size(), fill) + text;
}

}  // namespace

TShareSelectForm::TShareSelectForm(QWidget* parent) : QDialog(parent) {
    // Paired with DestroyHandle in the destructor.
    CreateHandle();
    setObjectName(QStringLiteral("ShareSelectForm"));
    setWindowTitle(QStringLiteral("Отбор товаров"));
    auto* column = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    CB_Active = new QCheckBox(QStringLiteral("Активность фильтра"), this);
    CB_Active->setObjectName(QStringLiteral("CB_Active"));
    CB_Session = new QCheckBox(QStringLiteral("Сессия"), this);
    CB_Session->setObjectName(QStringLiteral("CB_Session"));
    ED_Session = new QLineEdit(this);
    ED_Session->setObjectName(QStringLiteral("ED_Session"));
    top->addWidget(CB_Active);
    top->addStretch(1);
    top->addWidget(CB_Session);
    top->addWidget(ED_Session);
    column->addLayout(top);

    // Must exist before BuildBox runs, which takes the button's text from it and connects the
    // button to it.
    acAllSelectShare = new QAction(QStringLiteral("Выбрать..."), this);
    acAllSelectShare->setObjectName(QStringLiteral("acAllSelectShare"));
    connect(acAllSelectShare, &QAction::triggered, this, &TShareSelectForm::acAllSelectShareExecute);

    auto* boxes = new QHBoxLayout;
    GB_All = new QGroupBox(this);
    GB_All->setObjectName(QStringLiteral("GB_All"));
    RB_All = new QRadioButton(QStringLiteral("Все"), GB_All);
    RB_All->setObjectName(QStringLiteral("RB_All"));
    GB_Own = new QGroupBox(this);
    GB_Own->setObjectName(QStringLiteral("GB_Own"));
    RB_Own = new QRadioButton(QStringLiteral("Свои"), GB_Own);
    RB_Own->setObjectName(QStringLiteral("RB_Own"));
    // The two radios sit in separate boxes and exclude each other by hand.
    RB_All->setAutoExclusive(false);
    RB_Own->setAutoExclusive(false);
    // The signal is clicked, not toggled, so setChecked from code does not come through
    // RadioClicked.
    connect(RB_All, &QRadioButton::clicked, this, [this] { RadioClicked(RB_All); });
    connect(RB_Own, &QRadioButton::clicked, this, [this] { RadioClicked(RB_Own); });
    // Both boxes are built before the reference lists are opened, since the loop below hands the
    // data set to the combos made here.
    BuildBox(GB_All, RB_All, false);
    BuildBox(GB_Own, RB_Own, true);
    boxes->addWidget(GB_All, 1);
    boxes->addWidget(GB_Own, 1);
    column->addLayout(boxes, 1);

    // The reference lists: the stored sys_tab_spis30, its items in the order of dop when it has one.
    if (TableReady(FindTradeTable("sys_tab_spis30", false).get())) {
        // The form holds the clone because the combos are given a pointer to its data set. When
        // the table is not ready or does not open, the dialog still comes up, its combos without a
        // data set.
        spis_ = std::make_unique<TTradeTableClone>("sys_tab_spis30");
        if (spis_->Opened()) {
            TClientDataSet& ds = spis_->DataSet();
            if (ds.FindField("dop")) {
                try {
                    ds.SetIndexFieldNames("spis;dop;kod");
                } catch (const std::exception&) {
                    // An index that cannot be set leaves the store's order, which serves as well.
                }
            }
            // The goods code has no combo, so its place in both arrays is null and has to be
            // skipped.
            for (auto* boxes2 : {&SCB_All, &SCB_Own})
                for (TmxSpisComboBox* box : *boxes2)
                    if (box) box->SetSpisDataSet(&ds);
        }
    }

    acApply = new QAction(QStringLiteral("Применить"), this);
    acApply->setObjectName(QStringLiteral("acApply"));
    acOK = new QAction(QStringLiteral("OK"), this);
    acOK->setObjectName(QStringLiteral("acOK"));
    acCancel = new QAction(QStringLiteral("Отмена"), this);
    acCancel->setObjectName(QStringLiteral("acCancel"));
    connect(acApply, &QAction::triggered, this, &TShareSelectForm::acApplyExecute);
    connect(acOK, &QAction::triggered, this, &TShareSelectForm::acOKExecute);
    connect(acCancel, &QAction::triggered, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // Buttons only trigger their actions, so the work stays in the actions' handlers. OK is the
    // default button and answers Enter.
    for (auto [action, name] :
         {std::pair{acApply, "BT_Apply"}, std::pair{acOK, "BT_OK"}, std::pair{acCancel, "BT_Cancel"}}) {
        auto* button = new QPushButton(action->text(), this);
        button->setObjectName(QString::fromUtf8(name));
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        buttons->addWidget(button);
        if (action == acOK) button->setDefault(true);
    }
    column->addLayout(buttons);
}

TShareSelectForm::~TShareSelectForm() { DestroyHandle(); }

// Lays out one box: the radio in grid row 0 and criterion c in row c + 1. The arrays filled here
// are the ones that DataToControls, ControlsToData and ReloadGroups read later.
void TShareSelectForm::BuildBox(QGroupBox* box, QRadioButton* radio, bool own) {
    auto* grid = new QGridLayout(box);
    grid->addWidget(radio, 0, 0, 1, 3);
    const QString prefix = own ? QStringLiteral("Own") : QStringLiteral("All");
    auto& checks = own ? CB_Own : CB_All;
    auto& combos = own ? SCB_Own : SCB_All;
    for (int c = 0; c < scCount; ++c) {
        const TCriterionView& v = kViews[c];
        // The own list has no goods code; its grid row stays empty and the other criteria keep
        // their row numbers.
        if (c == scShare && own) continue;
        auto* check = new QCheckBox(QString::fromUtf8(v.caption), box);
        check->setObjectName("CB_" + prefix + v.name);
        grid->addWidget(check, c + 1, 0);
        // The goods code gets a text box and a picker button instead of a combo. The early
        // continue leaves its places in checks and combos null, which is why the loops over the
        // criteria elsewhere start at scRegion.
        if (c == scShare) {
            CB_AllShare = check;
            ED_AllShare = new QLineEdit(box);
            ED_AllShare->setObjectName(QStringLiteral("ED_AllShare"));
            BT_AllSelectShare = new QPushButton(acAllSelectShare->text(), box);
            BT_AllSelectShare->setObjectName(QStringLiteral("BT_AllSelectShare"));
            connect(BT_AllSelectShare, &QPushButton::clicked, acAllSelectShare, &QAction::trigger);
            grid->addWidget(ED_AllShare, c + 1, 1);
            grid->addWidget(BT_AllSelectShare, c + 1, 2);
            continue;
        }
        checks[c] = check;
        auto* combo = new TmxSpisComboBox(box);
        combo->setObjectName("SCB_" + prefix + v.name);
        combo->SetSpis(v.spis);
        combo->SetSpisGroup("*");
        combo->SetSpisField("spis");
        combo->SetSpisGroupField("group");
        combo->SetSpisCodeField("kod");
        combo->SetSpisDescrField("name");
        if (*v.hint) {
            combo->setToolTip(QString::fromUtf8(v.hint));
            check->setToolTip(QString::fromUtf8(v.hint));
        }
        // Lets eventFilter see the combo's keys, for clearing it with Ctrl+Delete.
        combo->installEventFilter(this);
        grid->addWidget(combo, c + 1, 1, 1, 2);
        combos[c] = combo;
    }
    grid->setColumnStretch(1, 1);
    // The stretch goes to the empty row below the last criterion, which keeps the rows together at
    // the top.
    grid->setRowStretch(scCount + 1, 1);
    // A group list within the chosen section: it follows the section's check box and choice.
    TmxSpisComboBox* group = combos[scCGroup];
    TmxSpisComboBox* section = combos[scCSection];
    QCheckBox* sectionCheck = checks[scCSection];
    // A group belongs to a section when its code begins with the section's code: section "12"
    // accepts "1203" and refuses "1303". With the check box off or no section chosen, accept keeps
    // the value it came with.
    group->OnAcceptSpisValue = [section, sectionCheck](const std::string& code, bool& accept) {
        const std::string& chosen = section->Value();
        if (sectionCheck->isChecked() && !chosen.empty()) accept = code.rfind(chosen, 0) == 0;
    };
    // The flag own serves as the index: 0 is the box of all instruments, 1 the own list.
    connect(group, &TmxSpisComboBox::Changed, this, [this, own, group] { chosenGroup_[own] = group->Value(); });
    // The check box and the section's value both decide which groups are accepted, so a change of
    // either one reloads the list.
    connect(sectionCheck, &QCheckBox::toggled, this, [this, own] { ReloadGroups(own); });
    connect(section, &TmxSpisComboBox::Changed, this, [this, own] { ReloadGroups(own); });
}

void TShareSelectForm::ReloadGroups(bool own) {
    // While DataToControls fills the controls, reloads are held back, as the section and the group
    // may not match yet. The flag per box stops a reload from starting itself again through the
    // signals it causes.
    if (filling_ || reloading_[own]) return;
    reloading_[own] = true;
    TmxSpisComboBox* group = (own ? SCB_Own : SCB_All)[scCGroup];
    group->Reload(true);
    // The reload may have dropped the choice, so the remembered group is set again.
    group->SetValue(chosenGroup_[own]);
    reloading_[own] = false;
}

// Sets both radios from the one clicked. With auto-exclusion off, a click on the radio that is
// already on turns it off; setting it again here keeps one of the two on.
void TShareSelectForm::RadioClicked(QRadioButton* radio) {
    if (radioBusy_) return;
    radioBusy_ = true;
    RB_All->setChecked(radio == RB_All);
    RB_Own->setChecked(radio == RB_Own);
    radioBusy_ = false;
}

bool TShareSelectForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::ControlModifier)
            if (auto* box = qobject_cast<TmxSpisComboBox*>(watched)) {
                box->SetValue({});
                // The remembered group has to go as well, or the next reload would bring the
                // cleared value back.
                if (box == SCB_All[scCGroup]) chosenGroup_[0].clear();
                if (box == SCB_Own[scCGroup]) chosenGroup_[1].clear();
                return true;
            }
    }
    return QDialog::eventFilter(watched, event);
}

void TShareSelectForm::DataToControls() {
    // Setting the section's controls fires the handlers that reload the groups; the flag makes
    // them return at once until all values are in place.
    filling_ = true;
    CB_Active->setChecked(Data.active);
    // A mode other than 0 or 1 is shown as 0: both 2 and -1 select all instruments.
    const int mode = Data.mode > 1 || Data.mode < 0 ? 0 : Data.mode;
    RB_All->setChecked(mode == 0);
    RB_Own->setChecked(mode == 1);
    CB_Session->setChecked(Data.session.use);
    ED_Session->setText(QString::fromStdString(Data.session.value));
    CB_AllShare->setChecked(Data.all[scShare].use);
    ED_AllShare->setText(QString::fromStdString(Data.all[scShare].value));
    for (int c = scRegion; c < scCount; ++c) {
        CB_All[c]->setChecked(Data.all.items[c].use);
        SCB_All[c]->SetValue(Data.all.items[c].value);
        CB_Own[c]->setChecked(Data.own.items[c].use);
        SCB_Own[c]->SetValue(Data.own.items[c].value);
    }
    // Taken from the record after the loop, so whatever the Changed handlers stored meanwhile is
    // overwritten.
    chosenGroup_ = {Data.all[scCGroup].value, Data.own[scCGroup].value};
    filling_ = false;
    // Makes up for the reloads held back above; it works only once filling_ is down.
    ReloadGroups(false);
    ReloadGroups(true);
}

void TShareSelectForm::ControlsToData() {
    Data.active = CB_Active->isChecked();
    // Anything but the own list counts as mode 0, and the radios are then set to match the mode
    // stored.
    Data.mode = RB_Own->isChecked() ? 1 : 0;
    RB_All->setChecked(Data.mode == 0);
    RB_Own->setChecked(Data.mode == 1);
    Data.session.use = CB_Session->isChecked();
    Data.session.value = ED_Session->text().toStdString();
    Data.all[scShare].use = CB_AllShare->isChecked();
    // The code is padded with zeros on the left whether or not its check box is on, so an empty
    // box becomes all zeros. The padded text is written back, so after Apply the user sees the
    // value that was handed over.
    Data.all[scShare].value = PadLeft(ED_AllShare->text().toStdString(), kShareSelectLengths[scShare], '0');
    ED_AllShare->setText(QString::fromStdString(Data.all[scShare].value));
    for (int c = scRegion; c < scCount; ++c) {
        Data.all.items[c] = {CB_All[c]->isChecked(), SCB_All[c]->Value()};
        Data.own.items[c] = {CB_Own[c]->isChecked(), SCB_Own[c]->Value()};
    }
}

// The callback gets the record before the dialog closes; an unset callback is skipped.
void TShareSelectForm::acOKExecute() {
    ControlsToData();
    if (OnOK) OnOK(Data);
    accept();
}

// The dialog stays open, so this can run many times, each time with the controls as they are then.
void TShareSelectForm::acApplyExecute() {
    ControlsToData();
    if (OnApply) OnApply(Data);
}

void TShareSelectForm::acAllSelectShareExecute() {
    // Only the share code is used, not the session picked with it. "ABCDEFGH123456XY" puts
    // "123456" in the box; a code shorter than 14 characters, or a cancelled pick, leaves the box
    // as it was.
    std::string session, share;
    if (!SelectShare(session, share)) return;
    // Characters 9-14 of a structured code are its goods code.
    if (share.size() >= 14) ED_AllShare->setText(QString::fromStdString(share.substr(8, 6)));
}

void TShareSelectForm::showEvent(QShowEvent* event) {
    // The registration made on showing is ended in done.
    QDialog::showEvent(event);
    RegActiveForm(this, "NORMAL");
}

void TShareSelectForm::done(int result) {
    // OK, Cancel and the window's close all end here: the layout store keeps the size and place.
    UnregActiveForm(this);
    // The base hides the dialog, so it comes after the form is unregistered.
    QDialog::done(result);
}

bool ShowShareSelect(const TShareSelectData& data, TShareSelectCallback onOK, TShareSelectCallback onApply,
                     QWidget* parent) {
    TShareSelectForm form(parent);
    form.Data = data;
    form.OnOK = std::move(onOK);
    form.OnApply = std::move(onApply);
    // Needs Data set first, and must come before exec: the dialog does not fill its controls by
    // itself.
    form.DataToControls();
    // The answer tells only how the dialog closed: after Apply and then Cancel it is false, though
    // onApply has already received a filter.
    return form.exec() == QDialog::Accepted;
}
