/*
 * Shows a fixed table of build switches in a modal dialog that fits its list exactly. The
 * constructor builds an empty list with its designed column widths, and FillList then adds the
 * rows, sorts them and fixes the sizes of list and dialog from the measured contents.
 * ShowCompilerDirs runs these steps in that order and owns the dialog until it closes.
 */
#include "shell/main/CompilerDirsForm.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "ui/controls/ListViewSort.h"
#include "ui/controls/ScreenForms.h"
#include "ui/controls/WindowUtils.h"

const std::vector<std::pair<std::string, std::string>>& CompilerDirectives() {
    static const std::vector<std::pair<std::string, std::string>> directives{
        {"WIN32", "+"},           {"COMMODITY", "+"},      {"HEXPORT", "--"},
        {"SHOW_INDEX", "+"},      {"DEBUG", "--"},         {"MAIN_THREAD", "+"},
        {"TORGI", "+"},           {"TRADERCLIENT", "+"},   {"NOREPORT", "+"},
        {"ZAVT_XML", "+"},        {"NOFORMCTRL", "--"},    {"HOLT_SERVICE", "+"},
        {"SINGLE_INSTANCE", "+"}, {"SYS_MSG_POST", "+"},   {"SYS_MSG_POST_THREAD", "--"},
        {"THREAD_TIMERS", "--"},  {"DEBUG_LOGGAGE", "--"}, {"SPRDEF_OFF", "--"},
        {"USE_PGP", "+"},         {"BDE_OFF", "+"},        {"BBS", "--"},
    };
    return directives;
}

TCompilerDirsForm::TCompilerDirsForm(QWidget* parent) : QDialog(parent) {
    setObjectName("CompilerDirsForm");
    setWindowTitle(" Compiler directives");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);

    // The read-only report list: switch and sign, sorted by the switch.
    lvCompDirs = new QTreeWidget(this);
    lvCompDirs->setObjectName("lvCompDirs");
    lvCompDirs->setColumnCount(2);
    lvCompDirs->setHeaderLabels({"Директива", "Знак"});
    lvCompDirs->setRootIsDecorated(false);
    lvCompDirs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvCompDirs->setSelectionMode(QAbstractItemView::SingleSelection);
    // No bar is needed, since FillList makes the list as wide as its two columns and the frame.
    lvCompDirs->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A stretched last column would take the spare width and lose the width set for it.
    lvCompDirs->header()->setStretchLastSection(false);
    // Header clicks are off, so the order by name stays as FillList sets it.
    lvCompDirs->header()->setSectionsClickable(false);
    ListViewSetColumnWidths(lvCompDirs, {148, 40});
    layout->addWidget(lvCompDirs, 1);

    auto* buttons = new QHBoxLayout;
    BT_OK = new QPushButton("OK", this);
    BT_OK->setObjectName("BT_OK");
    BT_OK->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(BT_OK);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(BT_OK, &QPushButton::clicked, this, &QDialog::accept);
    RegisterScreenForm(this);
}

// Meant to run once per dialog: the rows are appended without clearing the list, so a second call
// would show every switch twice.
void TCompilerDirsForm::FillList() {
    for (const auto& [name, sign] : CompilerDirectives())
        new QTreeWidgetItem(lvCompDirs, {QString::fromStdString(name), QString::fromStdString(sign)});
    lvCompDirs->sortItems(0, Qt::AscendingOrder);
    ListViewSetSortArrow(lvCompDirs, 0, 1);
    // The designed widths are for the designed font: a column whose texts need more (a wider
    // font) widens to them rather than cut a switch's name.
    for (int column = 0; column < lvCompDirs->columnCount(); ++column) {
        // The larger of the widest cell and the header's text counts. With 148 designed, a need of
        // 170 widens the column to 170, while 120 leaves it at 148. The cast is needed because
        // QTreeView makes sizeHintForColumn protected, while it is public in QAbstractItemView.
        const int need = std::max(static_cast<QAbstractItemView*>(lvCompDirs)->sizeHintForColumn(column),
                                  lvCompDirs->header()->sectionSizeHint(column));
        if (need > lvCompDirs->columnWidth(column)) lvCompDirs->setColumnWidth(column, need);
    }
    // The dialog's border is fixed: the list shows every row without scrolling.
    const int rows = lvCompDirs->topLevelItemCount();
    // The first row's height stands for all rows. With 21 rows of 18 pixels, a header of 24 and a
    // frame of 1 on each side, the list becomes 378 + 24 + 2 + 2 = 406 high.
    const int rowHeight = rows > 0 ? lvCompDirs->sizeHintForRow(0) : 0;
    const int frame = 2 * lvCompDirs->frameWidth();
    lvCompDirs->setFixedSize(lvCompDirs->columnWidth(0) + lvCompDirs->columnWidth(1) + frame,
                             lvCompDirs->header()->sizeHint().height() + rows * rowHeight + frame + 2);
    // Must follow the list's fixed size, from which the layout computes the hint.
    setFixedSize(sizeHint());
    // Centred again, because the size has changed since CreateCompilerDirsForm centred the empty
    // dialog.
    CenterFormOnMonitor(this, 0);
}

TCompilerDirsForm* CreateCompilerDirsForm() {
    auto* form = new TCompilerDirsForm;
    CenterFormOnMonitor(form, 0);
    return form;
}

void ShowCompilerDirs() {
    // The dialog has no parent that would free it, so the pointer does once exec returns.
    std::unique_ptr<TCompilerDirsForm> form(CreateCompilerDirsForm());
    form->FillList();
    form->exec();
}
