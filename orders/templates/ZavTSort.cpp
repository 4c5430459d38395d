/*
 * Maintains the ordered list of sort fields and lets the user reorder and tick it. SyncSortFields
 * fits the list to the columns, the dialog shows it as tree lines, List reads those lines back,
 * and SortIndexFields joins the ticked fields in list order. The dialog never changes the list it
 * was given: edits live in its tree until List is called.
 */
#include "orders/templates/ZavTSort.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/controls/DialogButtons.h"

void SyncSortFields(std::vector<TZavTSortField>& list,
                    const std::vector<std::pair<std::string, std::string>>& dataColumns) {
    if (list.empty()) {
        for (const auto& [field, title] : dataColumns)
            list.push_back({field, title, field == "ident" || field == "unique_id"});
        // Only ident moves to the front, the others keep column order: columns "a", "unique_id",
        // "ident" become "ident", "a", "unique_id", and the index fields "ident;unique_id;".
        std::stable_partition(list.begin(), list.end(), [](const TZavTSortField& f) { return f.field == "ident"; });
        return;
    }
    // Surviving entries keep their order and tick. If none survives, the columns are all appended
    // unticked below, since the default applies only to a list that was empty on entry.
    std::erase_if(list, [&](const TZavTSortField& f) {
        return std::none_of(dataColumns.begin(), dataColumns.end(), [&](const auto& c) { return c.first == f.field; });
    });
    for (const auto& [field, title] : dataColumns) {
        // The init-capture gives the lambda an ordinary reference, because not every compiler lets
        // a structured binding be captured directly.
        auto at = std::find_if(list.begin(), list.end(),
                               [&name = field](const TZavTSortField& f) { return f.field == name; });
        if (at == list.end())
            list.push_back({field, title, false});
        else
            at->title = title;
    }
}

// With nothing ticked the result is an empty string.
std::string SortIndexFields(const std::vector<TZavTSortField>& list) {
    std::string fields;
    for (const TZavTSortField& f : list)
        if (f.ticked) fields += f.field + ";";
    return fields;
}

TZavTSortForm::TZavTSortForm(const std::vector<TZavTSortField>& list, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TZavTSortForm"));
    setWindowTitle(QStringLiteral("Сортировка записей"));
    auto* column = new QVBoxLayout(this);
    lvFields = new QTreeWidget(this);
    lvFields->setObjectName(QStringLiteral("lvFields"));
    lvFields->setRootIsDecorated(false);
    lvFields->setHeaderLabels({"Колонка", "Поле"});
    lvFields->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    for (const TZavTSortField& f : list) {
        auto* line = new QTreeWidgetItem(lvFields, {QString::fromStdString(f.title), QString::fromStdString(f.field)});
        line->setFlags(line->flags() | Qt::ItemIsUserCheckable);
        line->setCheckState(0, f.ticked ? Qt::Checked : Qt::Unchecked);
    }
    // Gives Move a line to act on before the user has clicked one.
    if (lvFields->topLevelItemCount() > 0) lvFields->setCurrentItem(lvFields->topLevelItem(0));
    column->addWidget(lvFields, 1);

    acSortItemUp = new QAction(QStringLiteral("Вверх"), this);
    acSortItemUp->setObjectName(QStringLiteral("acSortItemUp"));
    acSortItemUp->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up));
    acSortItemDown = new QAction(QStringLiteral("Вниз"), this);
    acSortItemDown->setObjectName(QStringLiteral("acSortItemDown"));
    acSortItemDown->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down));
    // A shortcut works only once its action belongs to a widget, so the actions are added to the
    // dialog itself.
    addActions({acSortItemUp, acSortItemDown});
    connect(acSortItemUp, &QAction::triggered, this, [this] { Move(-1); });
    connect(acSortItemDown, &QAction::triggered, this, [this] { Move(1); });

    auto* buttons = new QHBoxLayout;
    for (QAction* a : {acSortItemUp, acSortItemDown}) {
        auto* b = new QPushButton(a->text(), this);
        // "acSortItemUp" gives the button name "btSortItemUp".
        b->setObjectName(QStringLiteral("bt") + a->objectName().mid(2));
        // The button triggers the action, so click and shortcut both end in Move.
        connect(b, &QPushButton::clicked, a, &QAction::trigger);
        buttons->addWidget(b);
    }
    const TDialogButtons okCancel = AddOkCancelButtons(this, buttons);
    btOK = okCancel.ok;
    btCancel = okCancel.cancel;
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    column->addLayout(buttons);
}

std::vector<TZavTSortField> TZavTSortForm::List() const {
    std::vector<TZavTSortField> list;
    for (int i = 0; i < lvFields->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* line = lvFields->topLevelItem(i);
        // The field is in column 1 and the title in column 0, the reverse of the struct's order.
        list.push_back({line->text(1).toStdString(), line->text(0).toStdString(), line->checkState(0) == Qt::Checked});
    }
    return list;
}

// Does nothing without a current line or when the line is already at that end of the list.
void TZavTSortForm::Move(int by) {
    QTreeWidgetItem* line = lvFields->currentItem();
    if (line == nullptr) return;
    const int from = lvFields->indexOfTopLevelItem(line);
    const int to = from + by;
    if (to < 0 || to >= lvFields->topLevelItemCount()) return;
    // Taking the line out does not delete it, and its tick goes with it. The target needs no
    // correction for the shorter tree: with three lines, moving the second down leaves two, and
    // inserting at 2 appends.
    lvFields->takeTopLevelItem(from);
    lvFields->insertTopLevelItem(to, line);
    // Taking the line out made another one current; restoring it lets repeated presses keep moving
    // the same line.
    lvFields->setCurrentItem(line);
}
