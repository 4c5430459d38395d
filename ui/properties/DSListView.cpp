/*
 * Shows the fields and values of a data set's current record in a window that stays on top.
 * ShowRecordInfo keeps one TFormManager at a time, which builds the window and its list and
 * listens to the data set. A scroll posts a message to the list, which then rewrites its values
 * from the fields its captions name. Closing the inspector or its owner, or the data set closing
 * or being destroyed, leads to CloseInspector, which unhooks first and leaves the deletion to the
 * event loop.
 */
#include "ui/properties/DSListView.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

#include "foundation/MessageBoxes.h"
#include "foundation/MessageDialogs.h"
#include "platform/AppMessages.h"
#include "platform/DateTime.h"
#include "platform/TextCodec.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/VclColors.h"

namespace {

const char* const kCaption = " Информация о текущей записи";
constexpr int kMinWidth = 280;
constexpr int kMargin = 16;
constexpr int kColumnExtra = 40;

// The guarded pointer empties itself when the manager is deleted, so a deferred deletion needs no
// extra step to allow a new inspector.
QPointer<TFormManager>& Manager() {
    static QPointer<TFormManager> manager;
    return manager;
}

// The desktop the inspector is bounded by: a third of its width, its height less 100.
QRect Desktop() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// TColor keeps blue in the high byte, as in the VCL: 0x0000FF for ftBCD is red and 0xFF0000 for
// the date types is blue.
TColor TypeColor(TFieldType type) {
    switch (type) {
        case ftString:
        case ftWideString: return 0xFF00FF;
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftLargeint:
        case ftAutoInc: return 0x808000;
        case ftBoolean: return 0x000080;
        case ftFloat: return 0x800000;
        case ftCurrency: return 0x800080;
        case ftBCD: return 0x0000FF;
        case ftDate:
        case ftTime:
        case ftDateTime: return 0xFF0000;
        default: return clBtnText;
    }
}

// Compares addresses, so the field must be the data set's own object and not a copy.
bool IsIndexField(TClientDataSet& ds, const TField* field) {
    for (int i = 0; i < ds.IndexFieldCount(); ++i)
        if (&ds.IndexField(i) == field) return true;
    return false;
}

// Fifteen significant digits without trailing zeros: a quarter prints as 0.25. The longest such
// text fits the buffer easily.
std::string FloatText(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", v);
    return text;
}

// Turns string into String by shifting the first character, which must be a small Latin letter; an
// empty name stays empty.
std::string TypeName(TFieldType type) {
    std::string name = FieldTypeName(type);
    if (!name.empty()) name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return name;
}

}  // namespace

// ---- TDSListView ----

TDSListView::TDSListView(QWidget* parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("lvRecInfo"));
    setColumnCount(2);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // All rows share one height, which lets SizeWindow measure the first row and multiply.
    setUniformRowHeights(true);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    setFont(f);
    QPalette p = palette();
    p.setColor(QPalette::Base, ResolveColor(clWindow));
    setPalette(p);
    // The message handle is what DataSetChanged posts the refresh to; the destructor gives it
    // back.
    CreateHandle();
}

TDSListView::~TDSListView() { DestroyHandle(); }

std::string TDSListView::ValueText(const TField* field) {
    if (!field) return "undefined";
    if (field->IsNull()) return "null";
    switch (field->DataType()) {
        case ftTime:
            return FormatDateTime("hh:nn:ss.zzz", field->AsDateTime()) + "  (" + FloatText(field->AsDateTime()) + ")";
        case ftDateTime:
            return FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", field->AsDateTime()) + "  (" +
                   FloatText(field->AsDateTime()) + ")";
        case ftBlob: return "(BLOB)";
        case ftMemo: return "(MEMO)";
        // The program speaks Russian: not the engine's English words.
        case ftBoolean: return field->AsBoolean() ? "Да" : "Нет";
        default: return QString::fromStdString(field->AsString()).trimmed().toStdString();
    }
}

// Null and undefined are set in bold and in the plain text colour, which tells them apart from a
// string field that really contains the word null.
void TDSListView::WriteRow(QTreeWidgetItem& row, const TField* field) const {
    row.setText(1, QString::fromStdString(ValueText(field)));
    QFont valueFont = font();
    valueFont.setBold(!field || field->IsNull());
    row.setFont(1, valueFont);
    if (field && !field->IsNull())
        row.setForeground(1, ResolveColor(TypeColor(field->DataType())));
    else
        row.setForeground(1, ResolveColor(clBtnText));
}

// Searches by caption, not by position, because SwitchOrder moves the rows. Case has to be ignored
// since the captions of index fields are upper-cased.
TField* TDSListView::FieldOfRow(const QTreeWidgetItem& row) const {
    if (!dataSet_ || !dataSet_->Active()) return nullptr;
    const std::string caption = row.text(0).toStdString();
    for (int i = 0; i < dataSet_->FieldCount(); ++i)
        if (SameText(dataSet_->Fields(i).FieldName(), caption)) return &dataSet_->Fields(i);
    return nullptr;
}

// Rebuilds all rows in field order, so it also ends a sort by name. With a closed data set the old
// rows stay.
void TDSListView::Fill() {
    if (!dataSet_ || !dataSet_->Active()) return;
    setUpdatesEnabled(false);
    clear();
    QFont bold = font();
    bold.setBold(true);
    for (int i = 0; i < dataSet_->FieldCount(); ++i) {
        TField& field = dataSet_->Fields(i);
        auto* row = new QTreeWidgetItem(this);
        const bool index = IsIndexField(*dataSet_, &field);
        // Index fields are marked twice, by capitals and by bold type.
        row->setText(0, QString::fromStdString(index ? AnsiUpperCase(field.FieldName()) : field.FieldName()));
        row->setFont(0, index ? bold : font());
        row->setForeground(0, ResolveColor(clBtnText));
        WriteRow(*row, &field);
    }
    for (int c = 0; c < 2; ++c) {
        resizeColumnToContents(c);
        // Room beyond the present contents, because later refreshes change the values without
        // measuring the columns again.
        setColumnWidth(c, columnWidth(c) + kColumnExtra);
    }
    sortedByName_ = false;
    setUpdatesEnabled(true);
}

// The rows stand for the fields one to one; should the two ever differ, only the rows there
// are take values, and a row whose caption names no field says so.
void TDSListView::WMRecInfoRefresh() {
    if (!dataSet_) return;
    if (dataSet_->FieldCount() == 0) {
        Fill();
        return;
    }
    const int rows = std::min(topLevelItemCount(), dataSet_->FieldCount());
    for (int i = 0; i < rows; ++i) {
        QTreeWidgetItem& row = *topLevelItem(i);
        // Rows are rewritten in place, so order, selection and column widths survive a refresh. If
        // the data set is closed the look-up gives nothing and the row reads undefined.
        WriteRow(row, FieldOfRow(row));
    }
    emit Refreshed();
}

// Toggles between order by name and field order. The way back is a full Fill, since the original
// order is not kept anywhere.
void TDSListView::SwitchOrder() {
    setUpdatesEnabled(false);
    if (!sortedByName_) {
        // Names compare as the user reads them: without regard to case, Cyrillic too.
        QList<QTreeWidgetItem*> rows;
        while (topLevelItemCount() > 0) rows.append(takeTopLevelItem(0));
        // Taken rows belong to this function until they are added again, and they keep their fonts
        // and colours. The stable sort leaves names that compare equal in field order.
        std::stable_sort(rows.begin(), rows.end(), [](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
            return AnsiCompareText(a->text(0).toStdString(), b->text(0).toStdString()) < 0;
        });
        addTopLevelItems(rows);
        sortedByName_ = true;
    } else {
        Fill();
    }
    setUpdatesEnabled(true);
    if (topLevelItemCount() > 0) setCurrentItem(topLevelItem(0));
}

// The name comes from the field and not from the row, so an index field appears in its own
// spelling. Without a current row or matching field the text is empty.
std::string TDSListView::FieldInfoText() const {
    const QTreeWidgetItem* row = currentItem();
    const TField* field = row ? FieldOfRow(*row) : nullptr;
    if (!field) return {};
    return "Field name\t" + field->FieldName() + "  \r\n" + "Display name\t" + field->FieldName() + "  \r\n" +
           "Data type\t" + TypeName(field->DataType()) + "  \r\n" + "Data size\t\t" +
           std::to_string(field->DataSize()) + "  \r\n";
}

// Adds up the declared sizes: fields of 4, 8 and 20 give 32.
std::string TDSListView::RecordInfoText() const {
    if (!dataSet_ || !dataSet_->Active()) return {};
    int size = 0;
    for (int i = 0; i < dataSet_->FieldCount(); ++i) size += dataSet_->Fields(i).DataSize();
    return "Fields count\t" + std::to_string(dataSet_->FieldCount()) + "  \r\n" + "Fields size\t" +
           std::to_string(size) + "  \r\n";
}

LResult TDSListView::HandleMessage(MessageId msg, WParam, LParam) {
    if (msg == WM_APP_RECINFO_REFRESH) WMRecInfoRefresh();
    return 0;
}

// ---- TFormManager ----

TFormManager::TFormManager(TClientDataSet& dataSet, QWidget* owner) : dataSet_(&dataSet), owner_(owner) {
    form_ = new QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    form_->setObjectName(QStringLiteral("RecInfoForm"));
    // The window has no parent and must outlive its own closing, because the manager's destructor
    // deletes it.
    form_->setAttribute(Qt::WA_DeleteOnClose, false);
    form_->setWindowTitle(QString::fromUtf8(kCaption));
    auto* layout = new QVBoxLayout(form_);
    layout->setContentsMargins(2, 2, 2, 2);
    listView_ = new TDSListView(form_);
    layout->addWidget(listView_);
    listView_->SetDataSet(dataSet_);

    // The action belongs to the window and is added to it, which makes its keys work wherever the
    // focus is inside that window.
    const auto addKey = [this](QList<QKeySequence> keys, auto&& act) {
        auto* action = new QAction(form_);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, act);
        form_->addAction(action);
    };
    // Only asks the window to close; the event filter sees the close event and does the rest.
    addKey({QKeySequence(Qt::Key_Escape)}, [this] { form_->close(); });
    addKey({QKeySequence(Qt::Key_F2)}, [this] { listView_->SwitchOrder(); });
    addKey({QKeySequence(Qt::Key_F5)}, [this] { listView_->WMRecInfoRefresh(); });
    // Return is the main key and Enter the one on the keypad, so both are listed.
    addKey({QKeySequence(Qt::Key_F3), QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)},
           [this] { MessageBoxQuiet(listView_->FieldInfoText(), " Field info", MB_ICONINFORMATION | MB_TOPMOST); });
    addKey({QKeySequence(Qt::ALT | Qt::Key_F3), QKeySequence(Qt::ALT | Qt::Key_Return),
            QKeySequence(Qt::ALT | Qt::Key_Enter)},
           [this] { MessageBoxQuiet(listView_->RecordInfoText(), " Record info", MB_ICONINFORMATION | MB_TOPMOST); });
    connect(listView_, &QTreeWidget::itemDoubleClicked, this,
            [this] { MessageBoxQuiet(listView_->FieldInfoText(), " Field info", MB_ICONINFORMATION | MB_TOPMOST); });

    dataSet_->AddListener(this);
    dataSet_->AddEndListener(this);
    form_->installEventFilter(this);
    if (owner_) owner_->installEventFilter(this);
    listView_->Fill();
    SizeWindow();
}

// Unhooking first keeps the filter from seeing events of a window being deleted. The list is a
// child of the window and goes with it.
TFormManager::~TFormManager() {
    Unhook();
    delete form_.data();
}

// May run twice, from CloseInspector and again from the destructor: each step tests its pointer,
// and those to the data set and owner are cleared.
void TFormManager::Unhook() {
    if (dataSet_) dataSet_->RemoveListener(this);
    dataSet_ = nullptr;
    if (listView_) listView_->SetDataSet(nullptr);
    if (owner_) owner_->removeEventFilter(this);
    owner_ = nullptr;
    if (form_) form_->removeEventFilter(this);
}

void TFormManager::CloseInspector() {
    // Several causes can arrive together, such as the owner closing and then its data set; only
    // the first one acts.
    if (closing_) return;
    closing_ = true;
    Unhook();
    if (form_) form_->hide();
    // This is reached from inside the manager's own event filter and data set callbacks, so
    // deleting it directly would destroy the object while its method is still running.
    deleteLater();
}

// Fits the window to its contents within the desktop's limits and centres it.
void TFormManager::SizeWindow() {
    const QRect desktop = Desktop();
    const int maxHeight = desktop.height() - 100;
    const int maxWidth = desktop.width() / 3;
    const int rows = listView_->topLevelItemCount();
    // An empty list has no row to measure, so the font height stands in. At least 1 is used.
    const int rowHeight = std::max(1, rows > 0 ? listView_->sizeHintForRow(0) : listView_->fontMetrics().height());
    const int frame = 2 * listView_->frameWidth() + form_->layout()->contentsMargins().top() +
                      form_->layout()->contentsMargins().bottom();
    // Grows in steps of 4 until the rows fit or the limit is passed. Ten rows of 17 with a frame
    // of 6 need 176, and the margin makes 192.
    int height = 0;
    while (height - frame < rows * rowHeight && height <= maxHeight - kMargin) height += 4;
    const bool allVisible = height - frame >= rows * rowHeight;
    height += kMargin;
    int width = listView_->columnWidth(0) + listView_->columnWidth(1) + 2 * listView_->frameWidth() +
                form_->layout()->contentsMargins().left() + form_->layout()->contentsMargins().right() + 4;
    // Rows that don't fit bring a vertical scroll bar, which needs width of its own.
    if (!allVisible) width += kMargin;
    // The minimum wins over the third of the desktop: a desktop 800 wide allows 266, but the
    // window gets 280.
    width = std::max(kMinWidth, std::min(width, maxWidth));
    form_->resize(width, height);
    form_->move(desktop.center() - QPoint(width / 2, height / 2));
}

void TFormManager::DataSetChanged(TClientDataSet& sender, TDataChange change, int) {
    if (closing_) return;
    if (!sender.Active()) {
        CloseInspector();
        return;
    }
    // Posted and not called, so the values are read later from the message loop and not in the
    // middle of the data set's move. Other changes don't refresh the list; F5 does.
    if (change == TDataChange::Scrolled && listView_)
        PostMessageUnique(listView_->Handle(), WM_APP_RECINFO_REFRESH, 0, 0, 1024);
}

void TFormManager::DataSetDestroying(TClientDataSet&) {
    dataSet_ = nullptr;  // it is going: nothing may unhook from it any more
    CloseInspector();
}

bool TFormManager::eventFilter(QObject* watched, QEvent* event) {
    // The event is only observed and goes on to its window. It is seen before the owner handles
    // it, so the inspector goes even if the owner then refuses to close.
    if (event->type() == QEvent::Close && (watched == form_ || watched == owner_)) CloseInspector();
    return QObject::eventFilter(watched, event);
}

// ---- opening ----

WindowHandle ShowRecordInfo(TClientDataSet* dataSet, QWidget* owner) {
    if (!dataSet || !dataSet->Active()) return 0;
    QPointer<TFormManager>& manager = Manager();
    // Replaces an inspector of another data set, and also one already closing, whose data set is
    // null by then. Direct deletion cancels the pending deferred one.
    if (manager && (manager->DataSet() != dataSet)) delete manager.data();
    if (manager) {
        QWidget* form = manager->Form();
        form->setWindowState(form->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
        form->show();
        form->raise();
        return 0;
    }
    try {
        manager = new TFormManager(*dataSet, owner);
        manager->Form()->show();
        return manager->ListView()->Handle();
    } catch (const std::exception&) {
        // If the constructor threw, the pointer was never set and this deletes nothing; if a later
        // step threw, it removes the finished manager.
        delete manager.data();
        return 0;
    }
}

bool RecordInfoShowing() { return RecordInfoManager() != nullptr; }

// A manager waiting for its deferred deletion has lost its data set and counts as no inspector.
TFormManager* RecordInfoManager() {
    TFormManager* manager = Manager().data();
    return manager && manager->DataSet() ? manager : nullptr;
}
