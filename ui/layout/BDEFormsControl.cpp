/*
 * Runs the modal editor in which a user changes another window's caption, bounds, font and colours
 * and the columns of its grids, and then applies or saves them. ShowFormsControl records the
 * edited window and its instance in the shared list of active forms, fills the page lists and runs
 * the dialog; the handlers find their target again through EditedForm and EditedGrid. Lines of the
 * column list stand for grid columns by position, so a change to the columns must be matched in
 * the list, mostly by ShowGridColumns building it anew. PageControl1Change opens the layout tables
 * for the contents page and closes them for the other pages.
 */
#include "ui/layout/BDEFormsControl.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

#include "foundation/IntText.h"
#include "foundation/MessageBoxes.h"
#include "foundation/MessageDialogs.h"
#include "foundation/mxUtils.h"
#include "platform/AppMessages.h"
#include "platform/dataset/DataSource.h"
#include "ui/controls/ScreenForms.h"
#include "ui/controls/Sound.h"
#include "ui/controls/WindowUtils.h"
#include "ui/controls/mxDBNavigator.h"
#include "ui/controls/mxODMenus.h"
#include "ui/controls/mxVCL.h"
#include "ui/grid/DBGrid.h"
#include "ui/grid/mxDBGrid.h"
#include "ui/layout/ColsListBox.h"
#include "ui/layout/FormLayoutStore.h"
#include "ui/layout/mxBDEFormCtrl.h"

namespace {

constexpr const char* kBoxCaption = "Управление визуальными формами";
constexpr int kDesignWidth = 630;  // client size at design
constexpr int kDesignHeight = 429;
constexpr int kBoundChars = 4;  // the bound edits take at most four characters
// Lies outside what four characters can express (-999 to 9999), so no typed bound can be taken for
// it.
constexpr int kInvalidBound = -999999;
constexpr int kHighBeepHz = 1300;  // the double beep of a column command without columns
constexpr int kLowBeepHz = 1000;
constexpr int kDoubleBeepMs = 200;
constexpr const char* kBrushProperty = "BrushColor";
constexpr const char* kNewColumnCaption = "<Новая>";

QString Q(const std::string& text) { return QString::fromStdString(text); }

// A round-cornered shape filled with a colour (the property "BrushColor", a TColor). A colour
// that is not set (0, clNone, -1: the store's "none") is drawn as an empty shape crossed by a
// diagonal, not as black, so that a window without selection colours does not look all black.
class TColorShape : public QWidget {
public:
    explicit TColorShape(QWidget* parent) : QWidget(parent) {
        setProperty(kBrushProperty, static_cast<int>(clWhite));
        setMinimumSize(fontMetrics().height(), fontMetrics().height());
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    void SetBrush(TColor color) {
        // The colour is kept in the property alone and paintEvent reads it from there. Setting a
        // dynamic property does not repaint a widget, hence the update.
        setProperty(kBrushProperty, static_cast<int>(color));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(palette().color(QPalette::WindowText));
        const TColor color = property(kBrushProperty).toInt();
        // The half-pixel inset puts the one-pixel outline on pixel centres and keeps it inside the
        // widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const int radius = height() / 4;
        if (!ColorIsSet(color)) {
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box, radius, radius);
            painter.drawLine(box.bottomLeft() + QPointF(radius / 2.0, -radius / 2.0),
                             box.topRight() + QPointF(-radius / 2.0, radius / 2.0));
            return;
        }
        const QColor fill = ResolveColor(color, palette());
        // A colour that is set but does not resolve to a valid one is shown as white.
        painter.setBrush(fill.isValid() ? fill : QColor(Qt::white));
        painter.drawRoundedRect(box, radius, radius);
    }
};

QPushButton* Button(QWidget* parent, const char* name, const char* caption) {
    auto* button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setObjectName(name);
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter would press the
    // focused one. btWriteForm is made the default explicitly.
    button->setAutoDefault(false);
    return button;
}

QLineEdit* Edit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

QComboBox* AlignBox(QWidget* parent, const char* name) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    // The order must match TAlignment's values (left 0, right 1, centre 2), because the index is
    // cast to the enum and back.
    box->addItems({QStringLiteral("слева"), QStringLiteral("справа"), QStringLiteral("по центру")});
    return box;
}

// The trimmed text as an integer, or the invalid bound.
int BoundOf(const QLineEdit* edit) {
    std::int32_t value = 0;
    return TryStrToInt(edit->text().trimmed().toStdString(), value) ? value : kInvalidBound;
}

TFontChoice ChoiceOf(const TFont& font, const QFont& base) {
    TFontChoice choice;
    // A column's font may leave its name or size unset; the base font fills the gap so that the
    // font dialog starts from a complete choice.
    choice.name = (font.Name.isEmpty() ? base.family() : font.Name).toStdString();
    choice.size = font.Size > 0 ? font.Size : base.pointSize();
    choice.style = font.Style;
    choice.color = static_cast<std::uint32_t>(font.Color);
    return choice;
}

TFont FontOf(const TFontChoice& choice) {
    TFont font;
    font.Name = Q(choice.name);
    font.Size = choice.size;
    font.Style = choice.style;
    font.Color = static_cast<TColor>(choice.color);
    return font;
}

std::string Hex8(TColor color) {
    char text[16];
    // Pads to eight digits: 0xE8E8E8 becomes 00E8E8E8, and -1 becomes FFFFFFFF.
    std::snprintf(text, sizeof text, "%.8X", static_cast<unsigned>(color));
    return text;
}

// The custom colours as a two-deep history: the last pair moves to C and D, the column's cell and
// title colours come in front as B and A.
void PushColorHistory(std::vector<std::string>& lines, TColor cell, TColor title) {
    constexpr std::size_t kValueChars = 16;
    std::vector<std::string> kept;
    // From ColorA=000000FF and ColorB=00FF0000, a call with cell 0x00FFFF and title 0x008000 makes
    // the lines ColorB=0000FFFF, ColorA=00008000, ColorC=000000FF, ColorD=00FF0000. The old C and
    // D are dropped, and lines with other names are kept.
    for (const std::string& line : lines) {
        if (line.rfind("ColorC=", 0) == 0 || line.rfind("ColorD=", 0) == 0) continue;
        if (line.rfind("ColorA=", 0) == 0)
            kept.push_back("ColorC=" + line.substr(7, kValueChars));
        else if (line.rfind("ColorB=", 0) == 0)
            kept.push_back("ColorD=" + line.substr(7, kValueChars));
        else
            kept.push_back(line);
    }
    // Both go in at the front, so B, inserted second, ends up as the first line.
    kept.insert(kept.begin(), "ColorA=" + Hex8(title));
    kept.insert(kept.begin(), "ColorB=" + Hex8(cell));
    lines = std::move(kept);
}

}  // namespace

// The order of the steps counts: the actions exist before the pages that connect to them, and the
// pages before FormCreate, which fills their edits and hooks the column menu.
TBDEFormsControl::TBDEFormsControl(QWidget* parent) : QDialog(parent) {
    setObjectName("BDEFormsControl");
    setWindowTitle(QStringLiteral("Управление визуальной формой"));
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    DefineFormsTable(FormsDB);
    FormsDB.SetName("FORM.DB");
    DefineGridsTable(GridsDB);
    GridsDB.SetName("GRID.DB");

    FormsDS = new TDataSource(this);
    FormsDS->setObjectName("FormsDS");
    GridsDS = new TDataSource(this);
    GridsDS->setObjectName("GridsDS");

    acRecInfo = new QAction(QStringLiteral("Record info"), this);
    acRecInfo->setObjectName("acRecInfo");
    acRecInfo->setShortcut(QKeySequence(Qt::Key_F3));
    acRecInfo->setShortcutContext(Qt::WindowShortcut);
    // A shortcut works only once its action belongs to a widget, hence the dialog takes it too.
    addAction(acRecInfo);
    connect(acRecInfo, &QAction::triggered, this, [this] { acRecInfoExecute(); });
    acSetDefFormColors = new QAction(QStringLiteral("Установки по умолчанию"), this);
    acSetDefFormColors->setObjectName("acSetDefFormColors");
    connect(acSetDefFormColors, &QAction::triggered, this, [this] { acSetDefFormColorsExecute(); });

    auto* layout = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    PageControl1->addTab(BuildFormPage(), QStringLiteral("Форма"));
    PageControl1->addTab(BuildGridsPage(), QStringLiteral("Таблицы в форме"));
    PageControl1->addTab(BuildActiveFormsPage(), QStringLiteral("Активные формы"));
    PageControl1->addTab(BuildContentsPage(), QStringLiteral("Содержание БД"));
    PageControl1->addTab(BuildManagePage(), QStringLiteral("Управление БД"));
    PageControl1->addTab(BuildScreensPage(), QStringLiteral("Настройки"));
    layout->addWidget(PageControl1, 1);
    auto* bottom = new QHBoxLayout;
    lblScreen = new QLabel(this);
    lblScreen->setObjectName("lblScreen");
    bottom->addWidget(lblScreen, 1);
    btCancel = Button(this, "btCancel", "Выход");
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    bottom->addWidget(btCancel);
    layout->addLayout(bottom);
    // Connected after the tabs are added, because adding the first tab makes it current and would
    // already run the page change.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });

    FormCreate();

    // At least the design size, and larger where the layout asks for more room.
    resize(sizeHint().expandedTo(QSize(kDesignWidth, kDesignHeight)));
    CreateHandle();
    RegisterScreenForm(this);
}

TBDEFormsControl::~TBDEFormsControl() {
    // The grids let go of the tables before the tables go.
    FollowTables(false);
    DestroyHandle();
}

LResult TBDEFormsControl::HandleMessage(MessageId, WParam, LParam) { return 0; }

// Called once, from the constructor, for what does not depend on the edited window. FormShow does
// the part that is repeated at each showing.
void TBDEFormsControl::FormCreate() {
    std::string width, height;
    CurScreenSizeParts(width, height, CurScreenKey);
    ED_CopySRC->clear();
    ED_DropSRC->clear();
    // The target size of a copy starts as that of the current screen.
    ED_CopyDST_CX->setText(Q(width));
    ED_CopyDST_CY->setText(Q(height));
    ODMenusHook({MenuColList});
    lblScreen->setText(QStringLiteral("Экран: %1 by %2 pixels").arg(VirtualScreenWidth()).arg(VirtualScreenHeight()));
}

QPushButton* TBDEFormsControl::CommandButton(QWidget* parent, const char* name, const char* caption,
                                             void (TBDEFormsControl::*click)()) {
    QPushButton* button = Button(parent, name, caption);
    // The lambda holds the member pointer by value and drops the checked flag of the signal, so
    // the handlers need no parameters.
    connect(button, &QPushButton::clicked, this, [this, click] { (this->*click)(); });
    return button;
}

QWidget* TBDEFormsControl::BuildFormPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    lbFNameInst = new QLabel(page);
    lbFNameInst->setObjectName("lbFNameInst");
    layout->addWidget(lbFNameInst);
    auto* captionRow = new QHBoxLayout;
    captionRow->addWidget(new QLabel(QStringLiteral("Заголовок:"), page));
    edFCaption = Edit(page, "edFCaption");
    captionRow->addWidget(edFCaption, 1);
    layout->addLayout(captionRow);

    auto* middle = new QHBoxLayout;
    auto* bounds = new QGroupBox(QStringLiteral(" Положение и размеры "), page);
    auto* boundsGrid = new QGridLayout(bounds);
    // Pairs each object name with the member that receives the edit, so that one loop creates the
    // four bounds.
    const std::pair<const char*, QLineEdit**> boundEdits[] = {
        {"edFLeft", &edFLeft}, {"edFTop", &edFTop}, {"edFWidth", &edFWidth}, {"edFHeight", &edFHeight}};
    const char* boundCaptions[] = {"Слева", "Сверху", "Ширина", "Высота"};
    for (int i = 0; i < 4; ++i) {
        QLineEdit* edit = Edit(bounds, boundEdits[i].first);
        edit->setMaxLength(kBoundChars);
        edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 12);
        *boundEdits[i].second = edit;
        // Two label and edit pairs to a row: the fourth (i = 3) goes to row 1, with its label in
        // column 2 and its edit in column 3.
        boundsGrid->addWidget(new QLabel(QString::fromUtf8(boundCaptions[i]), bounds), i / 2, (i % 2) * 2);
        boundsGrid->addWidget(edit, i / 2, (i % 2) * 2 + 1);
    }
    middle->addWidget(bounds);

    auto* colors = new QGroupBox(QStringLiteral(" Цвета отбора "), page);
    auto* colorsGrid = new QGridLayout(colors);
    for (int i = 0; i < kShownColors; ++i) {
        // The object names use one character for the position, the tenth being A, while the
        // button's text is the plain number: i = 9 gives BT_SelColorA with the text 10.
        const QString digit = i < 9 ? QString::number(i + 1) : QStringLiteral("A");
        // As wide as its number: ten of them share the group's width.
        auto* button = new QToolButton(colors);
        button->setText(QString::number(i + 1));
        button->setObjectName("BT_SelColor" + digit);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The colour number is read back from the button's text, so changing the caption would
        // change which colour the button edits.
        connect(button, &QToolButton::clicked, this, [this, button] { SelectFormColor(button->text().toInt()); });
        auto* shape = new TColorShape(colors);
        shape->setObjectName("SH_SelColor" + digit);
        BT_SelColor[static_cast<std::size_t>(i)] = button;
        SH_SelColor[static_cast<std::size_t>(i)] = shape;
        colorsGrid->addWidget(button, 0, i);
        colorsGrid->addWidget(shape, 1, i);
    }
    BT_SetDefFormColors = Button(colors, "BT_SetDefFormColors", "Установки по умолчанию");
    // Goes through the action, so the button and any other user of the action run the same code.
    connect(BT_SetDefFormColors, &QPushButton::clicked, acSetDefFormColors, &QAction::trigger);
    colorsGrid->addWidget(BT_SetDefFormColors, 2, 0, 1, kShownColors);
    middle->addWidget(colors, 1);
    layout->addLayout(middle);

    auto* fontRow = new QHBoxLayout;
    btFFont = CommandButton(page, "btFFont", "Шрифт...", &TBDEFormsControl::btFFontClick);
    fontRow->addWidget(btFFont);
    lbFFont = new QLabel(page);
    lbFFont->setObjectName("lbFFont");
    fontRow->addWidget(lbFFont, 1);
    btFColor = CommandButton(page, "btFColor", "Цвет фона...", &TBDEFormsControl::btFColorClick);
    fontRow->addWidget(btFColor);
    layout->addLayout(fontRow);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btApplyForm = CommandButton(page, "btApplyForm", "Установить в форме", &TBDEFormsControl::btApplyFormClick);
    buttons->addWidget(btApplyForm);
    btWriteForm = Button(page, "btWriteForm", "Установить и сохранить");
    // Enter in the dialog presses this button, which applies and also saves.
    btWriteForm->setDefault(true);
    connect(btWriteForm, &QPushButton::clicked, this, [this] { btWriteFormClick(); });
    buttons->addWidget(btWriteForm);
    layout->addLayout(buttons);
    return page;
}

QWidget* TBDEFormsControl::BuildGridsPage() {
    auto* page = new QWidget;
    auto* layout = new QHBoxLayout(page);
    auto* left = new QVBoxLayout;
    cbGridsList = new QComboBox(page);
    cbGridsList->setObjectName("cbGridsList");
    // activated comes only from the user's choice, not from setCurrentIndex, so code that changes
    // the index calls ShowGridColumns itself.
    connect(cbGridsList, &QComboBox::activated, this, [this] { cbGridsListChange(); });
    left->addWidget(cbGridsList);
    lbColsList = new TColsListBox(page);
    lbColsList->setObjectName("lbColsList");
    lbColsList->setContextMenuPolicy(Qt::CustomContextMenu);
    // The four callbacks share DragFrom and DragTo: the start sets both, dragging over moves
    // DragTo, the drop uses the pair, and the end clears DragFrom.
    lbColsList->OnStartDrag = [this](int line) { lbColsListStartDrag(line); };
    lbColsList->OnDragOver = [this](int line) { return lbColsListDragOver(line); };
    lbColsList->OnDragDrop = [this] { lbColsListDragDrop(); };
    lbColsList->OnEndDrag = [this] { lbColsListEndDrag(); };
    // itemClicked is not emitted when code sets the current row; ShowGridColumns and the end of a
    // drag therefore call lbColsListClick directly.
    connect(lbColsList, &QListWidget::itemClicked, this, [this] { lbColsListClick(); });
    left->addWidget(lbColsList, 1);
    layout->addLayout(left, 1);

    MenuColList = new QMenu(this);
    MenuColList->setObjectName("MenuColList");
    mnAddCol = MenuColList->addAction(QStringLiteral("Добавить колонку"), this, [this] { mnAddColClick(); });
    mnAddCol->setObjectName("mnAddCol");
    mnDelCol = MenuColList->addAction(QStringLiteral("Удалить колонку"), this, [this] { mnDelColClick(); });
    mnDelCol->setObjectName("mnDelCol");
    MenuColList->addSeparator();
    mnDelAllCols = MenuColList->addAction(QStringLiteral("Удалить все колонки"), this, [this] { mnDelAllColsClick(); });
    mnDelAllCols->setObjectName("mnDelAllCols");
    mnAddAllCols =
        MenuColList->addAction(QStringLiteral("Добавить все колонки"), this, [this] { mnAddAllColsClick(); });
    mnAddAllCols->setObjectName("mnAddAllCols");
    // The position comes in the coordinates of the list's viewport, so it is the viewport that
    // maps it to the screen.
    connect(lbColsList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { MenuColList->popup(lbColsList->viewport()->mapToGlobal(pos)); });

    auto* right = new QVBoxLayout;
    PageControl2 = new QTabWidget(page);
    PageControl2->setObjectName("PageControl2");
    // Each page: its labelled controls in rows, then its two buttons side by side.
    const auto lookPage = [this](const char* caption, std::initializer_list<std::pair<const char*, QWidget*>> rows,
                                 QPushButton* font, QPushButton* color) {
        auto* lookPage = new QWidget;
        auto* grid = new QGridLayout(lookPage);
        int row = 0;
        for (const auto& [label, control] : rows) {
            // The controls were created as children of the outer page; here they move to the tab
            // they are shown on.
            control->setParent(lookPage);
            grid->addWidget(new QLabel(QString::fromUtf8(label), lookPage), row, 0);
            grid->addWidget(control, row++, 1);
        }
        font->setParent(lookPage);
        color->setParent(lookPage);
        // By now row is one past the last labelled control. The stretch on the row after the
        // buttons keeps everything at the top.
        grid->addWidget(font, row, 0);
        grid->addWidget(color, row, 1);
        grid->setRowStretch(row + 1, 1);
        PageControl2->addTab(lookPage, QString::fromUtf8(caption));
    };
    cbFieldName = new QComboBox(page);
    cbFieldName->setObjectName("cbFieldName");
    lbColWidth = Edit(page, "lbColWidth");
    cbColAlign = AlignBox(page, "cbColAlign");
    btColFontSel = CommandButton(page, "btColFontSel", "Шрифт...", &TBDEFormsControl::btColFontSelClick);
    btColColor = CommandButton(page, "btColColor", "Цвет фона...", &TBDEFormsControl::btColColorClick);
    lookPage("Колонка", {{"Поле в БД", cbFieldName}, {"Ширина", lbColWidth}, {"Выравнив.", cbColAlign}}, btColFontSel,
             btColColor);
    edTitCaption = Edit(page, "edTitCaption");
    cbColTitAlign = AlignBox(page, "cbColTitAlign");
    btTitFontSel = CommandButton(page, "btTitFontSel", "Шрифт...", &TBDEFormsControl::btTitFontSelClick);
    btCoTitlColor = CommandButton(page, "btCoTitlColor", "Цвет фона...", &TBDEFormsControl::btCoTitlColorClick);
    lookPage("Заголовок", {{"Текст", edTitCaption}, {"Выравнив.", cbColTitAlign}}, btTitFontSel, btCoTitlColor);
    right->addWidget(PageControl2, 1);
    btApplyGrid = CommandButton(page, "btApplyGrid", "Установить в форме", &TBDEFormsControl::btApplyGridClick);
    btWriteGrid = CommandButton(page, "btWriteGrid", "Установить и сохранить", &TBDEFormsControl::btWriteGridClick);
    right->addWidget(btApplyGrid);
    right->addWidget(btWriteGrid);
    // Disabled until ShowGridColumns comes upon a grid that has a dataset.
    btApplyGrid->setEnabled(false);
    btWriteGrid->setEnabled(false);
    layout->addLayout(right, 1);
    return page;
}

QWidget* TBDEFormsControl::BuildActiveFormsPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    lbActFormList = new QListWidget(page);
    lbActFormList->setObjectName("lbActFormList");
    lbActFormList->setSortingEnabled(true);
    layout->addWidget(lbActFormList);
    return page;
}

// ---- showing ----

bool TBDEFormsControl::ShowFormsControl(QWidget* form, const std::string& instanceName) {
    TActiveFormList* list = ActiveFormList();
    // False means that there was nothing to edit: no list, no window, no instance name or, further
    // down, no entry for the window. An empty list is told to the user and answers true.
    if (!list || !form || instanceName.empty()) return false;
    if (list->FormCount == 0) {
        MessageBoxQuiet("Активных форм нет", kBoxCaption, MB_ICONINFORMATION);
        return true;
    }
    // Without its entry nothing is set, so that the editor is not left marked as editing.
    TActiveForm* entry = FindActiveForm(FormHandle(form));
    if (!entry) return false;
    Editing = true;
    // The handlers take their target from these fields, so they are set before the lists are
    // filled and before the dialog is shown.
    list->EditForm = form;
    list->EditInstance = instanceName;
    list->EditGrid = nullptr;

    cbGridsList->clear();
    lbColsList->clear();
    QStringList keys;
    // Null and an empty prefix start the walk; NextFormGrid moves both on with each call.
    TDBGrid* grid = nullptr;
    std::string prefix;
    while (NextFormGrid(form, grid, prefix)) keys << Q(prefix + ":" + grid->objectName().toStdString());
    // Sorting is harmless because ShowGridColumns looks a grid up by the text of its key and not
    // by its position.
    keys.sort(Qt::CaseInsensitive);
    cbGridsList->addItems(keys);

    ShowFormColors(entry);
    lbActFormList->clear();
    for (T_spis* node = list->First(); node; node = T_spis::Next(node)) {
        const auto* registered = static_cast<const TActiveForm*>(node);
        // Entries without a window have no bounds to show.
        if (!registered->Form) continue;
        const QRect bounds = FormBounds(registered->Form);
        lbActFormList->addItem(QStringLiteral("\"%1, %2\" ==> LTWH (%3, %4, %5, %6)")
                                   .arg(Q(registered->FormClassName), Q(registered->InstanceName))
                                   .arg(bounds.x())
                                   .arg(bounds.y())
                                   .arg(bounds.width())
                                   .arg(bounds.height()));
    }
    // No drag is under way when a session begins.
    DragFrom = -1;
    DragTo = -1;
    btApplyGrid->setEnabled(false);
    btWriteGrid->setEnabled(false);

    if (form == this) {
        MessageBoxQuiet("Форма переходит в состояние саморедактирования.\r\nБудьте внимательны.", kBoxCaption,
                        MB_ICONWARNING);
        // Already on the screen: its running loop goes on with its own layout.
        if (isVisible()) {
            // Only the lists are shown anew. Editing stays set, since the call that runs the loop
            // clears it when that loop ends.
            FormShow();
            return true;
        }
    }
    // The editor may go inside its own loop (the program's end): nothing of it is touched then.
    QPointer<TBDEFormsControl> self(this);
    // The edited window can be destroyed while the modal loop runs. The editor needs no such watch
    // on itself, so it gets an empty connection.
    const QMetaObject::Connection gone = form == this
                                             ? QMetaObject::Connection()
                                             : connect(form, &QObject::destroyed, this, [this] { EditedFormGone(); });
    exec();
    // Members must not be touched past this point if the dialog was deleted during exec, which
    // only the guarded pointer can tell.
    if (!self) return true;
    // Without this, a window destroyed after the session would still call into the editor. For an
    // empty connection it does nothing.
    disconnect(gone);
    // Closed on the contents page, the tables would stay open and hold the windows' saves back.
    FormsDBClose(FormsDB);
    FormsDBClose(GridsDB);
    Editing = false;
    return true;
}

void TBDEFormsControl::EditedFormGone() {
    if (TActiveFormList* list = ActiveFormList()) {
        // Cleared first, so that handlers run from here on find no target and return.
        list->EditForm = nullptr;
        list->EditGrid = nullptr;
    }
    cbGridsList->clear();
    lbColsList->clear();
    cbFieldName->clear();
    btApplyGrid->setEnabled(false);
    btWriteGrid->setEnabled(false);
    // Rejecting ends the loop in ShowFormsControl, which then closes the tables and clears
    // Editing.
    if (isVisible()) reject();
}

void TBDEFormsControl::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Attached for as long as the dialog is visible; hideEvent is the counterpart.
    FollowTables(true);
    FormShow();
}

void TBDEFormsControl::hideEvent(QHideEvent* event) {
    FollowTables(false);
    QDialog::hideEvent(event);
}

void TBDEFormsControl::FormShow() {
    {
        // setCurrentIndex reports a change only when the page differs. With the signal blocked and
        // the handler called below, the page change runs exactly once whichever page was left
        // open.
        const QSignalBlocker quiet(PageControl1);
        PageControl1->setCurrentIndex(0);
    }
    PageControl1Change();
    if (cbGridsList->count() > 0) {
        cbGridsList->setCurrentIndex(0);
        // setCurrentIndex does not emit activated, so the first grid's columns are loaded here.
        ShowGridColumns(-1);
    }
    rbForms->setChecked(true);
    rbGrids->setChecked(false);
    rbSelTableClick();
    cbEForm->setChecked(true);
    cbEGrid->setChecked(false);
    rbtnForm->setChecked(true);
    FillFormsList();
}

void TBDEFormsControl::PageControl1Change() {
    const int page = PageControl1->currentIndex();
    // Page numbers follow the order of addTab in the constructor: 0 is the form, 3 the contents, 4
    // the management page. Moving a tab means changing them here.
    if (page == 0) {
        if (QWidget* form = EditedForm()) {
            const TActiveFormList* list = ActiveFormList();
            lbFNameInst->setText(Q(FormLayoutClassName(form) + ", " + (list ? list->EditInstance : std::string())));
            // The edits are filled from the window at each visit to the page, so text typed but
            // not applied is lost when the user leaves it and comes back.
            edFCaption->setText(form->windowTitle());
            lbFFont->setText(form->font().family() + ", " + QString::number(form->font().pointSize()));
            const QRect bounds = FormBounds(form);
            edFLeft->setText(QString::number(bounds.x()));
            edFTop->setText(QString::number(bounds.y()));
            edFWidth->setText(QString::number(bounds.width()));
            edFHeight->setText(QString::number(bounds.height()));
        }
    }
    // The tables stay open only while their contents are looked at, because open ones hold back
    // the windows' saves.
    if (page == 3) {
        FormsDBOpen(FormsDB);
        FormsDBOpen(GridsDB);
    } else {
        FormsDBClose(FormsDB);
        FormsDBClose(GridsDB);
    }
    if (page == 4) UpdateClearButton();
}

void TBDEFormsControl::ShowFormColors(const TActiveForm* entry) {
    if (!entry) return;
    for (int i = 0; i < kShownColors; ++i) {
        const auto index = static_cast<std::size_t>(i);
        // The cast relies on BuildFormPage having created these widgets as TColorShape.
        static_cast<TColorShape*>(SH_SelColor[index])->SetBrush(entry->CurrentColors[index]);
        SH_SelColor[index]->setToolTip(Q(entry->ColorNames[index]));
        BT_SelColor[index]->setToolTip(Q(entry->ColorNames[index]));
    }
}

QWidget* TBDEFormsControl::EditedForm() const {
    // Null when there is no list or no edited window, which can happen in mid-session through
    // EditedFormGone; callers check for it.
    const TActiveFormList* list = ActiveFormList();
    return list ? list->EditForm.data() : nullptr;
}

TDBGrid* TBDEFormsControl::EditedGrid() const {
    const TActiveFormList* list = ActiveFormList();
    // Null as well when the stored object is not a TDBGrid.
    return list ? qobject_cast<TDBGrid*>(list->EditGrid.data()) : nullptr;
}

// ---- "Форма" ----

void TBDEFormsControl::btApplyFormClick() {
    QWidget* form = EditedForm();
    if (!form) return;
    // The caption takes effect even when a bound below turns out not to be a number.
    form->setWindowTitle(edFCaption->text().trimmed());
    const int left = BoundOf(edFLeft), top = BoundOf(edFTop), width = BoundOf(edFWidth), height = BoundOf(edFHeight);
    // One bad bound stops the move altogether, so the window never gets a mix of new and old
    // bounds. An empty edit counts as bad.
    if (left == kInvalidBound || top == kInvalidBound || width == kInvalidBound || height == kInvalidBound) {
        MessageBeep(0);
        return;
    }
    MoveFormBounds(form, left, top, width, height);
    // Sent after the move, so the window handles the message with its new bounds in place.
    SendMessage(FormHandle(form), WM_APP_APPLY_FORM_SETTINGS, 0, 0);
}

void TBDEFormsControl::btWriteFormClick() {
    btApplyFormClick();
    // A window found by EditedForm implies that the list exists, so the list needs no check of its
    // own. 'F' marks the save of the form's settings, where btWriteGridClick passes 'G'.
    if (QWidget* form = EditedForm()) SaveFormToDB(form, ActiveFormList()->EditInstance, 'F');
}

void TBDEFormsControl::btFFontClick() {
    QWidget* form = EditedForm();
    if (!form) return;
    // The dialog starts from the window's present font; the style bits are gathered one by one
    // since QFont keeps them as separate properties.
    TFontChoice font{form->font().family().toStdString(), form->font().pointSize(), 0, 0};
    const QFont& current = form->font();
    font.style =
        static_cast<std::uint8_t>((current.bold() ? fsBold : 0) | (current.italic() ? fsItalic : 0) |
                                  (current.underline() ? fsUnderline : 0) | (current.strikeOut() ? fsStrikeOut : 0));
    if (!SelectFont(font)) return;
    lbFFont->setText(Q(font.name) + ", " + QString::number(font.size));
    // Takes effect at once, without the apply button. The window's present font is passed as the
    // base for the conversion.
    form->setFont(FontOf(font).ToQFont(form->font()));
}

void TBDEFormsControl::btFColorClick() {
    QWidget* form = EditedForm();
    if (!form) return;
    auto color = static_cast<std::uint32_t>(FormColor(form));
    if (!SelectColor(color)) return;
    // A choice that means "no colour" is ignored and the background stays as it was.
    if (ColorIsSet(static_cast<TColor>(color))) SetFormColor(form, static_cast<TColor>(color));
}

void TBDEFormsControl::SelectFormColor(int n) {
    // Numbers run from 1 as on the buttons, indexes from 0: button 10 edits CurrentColors[9].
    if (n < 1 || n > kShownColors) return;
    QWidget* form = EditedForm();
    TActiveForm* entry = form ? FindActiveForm(FormHandle(form)) : nullptr;
    if (!entry) return;
    const auto index = static_cast<std::size_t>(n - 1);
    auto color = static_cast<std::uint32_t>(entry->CurrentColors[index]);
    if (!SelectColor(color)) return;
    // Unlike the background colour, an unset colour is accepted here; its shape is then drawn
    // crossed out.
    entry->CurrentColors[index] = static_cast<TColor>(color);
    static_cast<TColorShape*>(SH_SelColor[index])->SetBrush(entry->CurrentColors[index]);
}

void TBDEFormsControl::acSetDefFormColorsExecute() {
    QWidget* form = EditedForm();
    if (const TActiveForm* entry = form ? FindActiveForm(FormHandle(form)) : nullptr)
        SetFormColors(form, entry->DefaultColors);
}

// ---- "Таблицы в форме" ----

void TBDEFormsControl::cbGridsListChange() { ShowGridColumns(-1); }

// Rebuilds the page for the grid chosen in the combo box and makes it the edited one. select is
// the line to choose afterwards; -1, or a line out of range, chooses none.
void TBDEFormsControl::ShowGridColumns(int select) {
    TActiveFormList* list = ActiveFormList();
    QWidget* form = EditedForm();
    if (!list || !form || cbGridsList->currentIndex() < 0) return;
    // Must be built the same way as the keys in ShowFormsControl: the prefix, a colon and the
    // grid's object name.
    const std::string key = cbGridsList->currentText().toStdString();
    TDBGrid* grid = nullptr;
    std::string prefix;
    while (NextFormGrid(form, grid, prefix))
        if (prefix + ":" + grid->objectName().toStdString() == key) break;
    list->EditGrid = grid;
    lbColsList->clear();
    cbFieldName->clear();
    if (!grid) return;
    const TDBGridColumns& columns = grid->Columns();
    for (int i = 0; i < columns.Count(); ++i) {
        const TColumn& column = *columns.Items(i);
        std::string line = column.Title().Caption();
        // A column captioned Price on the field PRICE reads "Price => PRICE"; without a field the
        // caption stands alone.
        if (!column.FieldName().empty()) line += " => " + column.FieldName();
        lbColsList->addItem(Q(line));
    }
    // The fields before the line: the chosen column's field is chosen among them.
    if (TClientDataSet* dataSet = grid->DataSet()) {
        for (int f = 0; f < dataSet->FieldCount(); ++f)
            if (!dataSet->Fields(f).FieldName().empty()) cbFieldName->addItem(Q(dataSet->Fields(f).FieldName()));
        // Adding the first item makes it current. Without this reset, Apply could give a column
        // that field though nobody chose it.
        cbFieldName->setCurrentIndex(-1);
        btApplyGrid->setEnabled(true);
        btWriteGrid->setEnabled(true);
    }
    if (select >= 0 && select < lbColsList->count()) {
        lbColsList->setFocus();
        // Setting the row does not emit itemClicked, so the column's settings are loaded by the
        // direct call.
        lbColsList->setCurrentRow(select);
        lbColsListClick();
    }
}

TColumn* TBDEFormsControl::SelectedColumn() const {
    TDBGrid* grid = EditedGrid();
    const int line = lbColsList->currentRow();
    // The line number is used as the column index, which holds only while the list and the grid's
    // columns are in the same order.
    return grid && line >= 0 ? grid->Columns().Items(line) : nullptr;
}

void TBDEFormsControl::lbColsListClick() {
    const TColumn* column = SelectedColumn();
    if (!column) return;
    // Gives -1, an empty choice, for a field that is not in the list; btApplyGridClick then leaves
    // the column's field alone.
    cbFieldName->setCurrentIndex(cbFieldName->findText(Q(column->FieldName())));
    cbColAlign->setCurrentIndex(column->Alignment());
    lbColWidth->setText(QString::number(column->Width()));
    cbColTitAlign->setCurrentIndex(column->Title().Alignment());
    edTitCaption->setText(Q(column->Title().Caption()));
}

void TBDEFormsControl::SendGridSettings() {
    QWidget* form = EditedForm();
    TDBGrid* grid = EditedGrid();
    // The grid's address travels as the message parameter, which tells the window which of its
    // grids has changed.
    if (form && grid) SendMessage(FormHandle(form), WM_APP_APPLY_GRID_SETTINGS, reinterpret_cast<WParam>(grid), 0);
}

void TBDEFormsControl::btApplyGridClick() {
    TColumn* column = SelectedColumn();
    if (!column) return;
    const int line = lbColsList->currentRow();
    TDBGridColumns& columns = column->Collection();
    // The changes are made within one update, so that the grid takes them as a single change.
    columns.BeginUpdate();
    // An empty choice means "leave as it is", here and for both alignments.
    if (cbFieldName->currentIndex() >= 0) column->SetFieldName(cbFieldName->currentText().toStdString());
    if (cbColAlign->currentIndex() >= 0) column->SetAlignment(static_cast<TAlignment>(cbColAlign->currentIndex()));
    // An empty edit keeps the old caption, so a caption cannot be blanked from here.
    if (!edTitCaption->text().isEmpty()) column->Title().SetCaption(edTitCaption->text().toStdString());
    if (cbColTitAlign->currentIndex() >= 0)
        column->Title().SetAlignment(static_cast<TAlignment>(cbColTitAlign->currentIndex()));
    std::int32_t width = 0;
    // A width that is not a number only beeps; the other settings are applied all the same.
    if (TryStrToInt(lbColWidth->text().trimmed().toStdString(), width))
        column->SetWidth(width);
    else
        MessageBeep(0);
    columns.EndUpdate();
    // Same form as in ShowGridColumns. Only the one line is rewritten, since the number and order
    // of the columns have not changed.
    std::string text = column->Title().Caption();
    if (!column->FieldName().empty()) text += " => " + column->FieldName();
    lbColsList->item(line)->setText(Q(text));
    lbColsList->setCurrentRow(line);
    // Sent once the update has ended and the column holds its new settings.
    SendGridSettings();
}

void TBDEFormsControl::btWriteGridClick() {
    btApplyGridClick();
    if (QWidget* form = EditedForm()) SaveFormToDB(form, ActiveFormList()->EditInstance, 'G');
}

// Answers true, after a high and a low tone, when there is no column to work on. The callers then
// stop before opening a dialog.
bool TBDEFormsControl::BeepWithoutColumns() const {
    if (EditedGrid() && lbColsList->count() > 0) return false;
    Beep(kHighBeepHz, kDoubleBeepMs);
    Beep(kLowBeepHz, kDoubleBeepMs);
    return true;
}

void TBDEFormsControl::ChooseColumnFont(bool title) {
    if (BeepWithoutColumns()) return;
    TColumn* column = SelectedColumn();
    if (!column) return;
    TDBGrid* grid = EditedGrid();
    const TFont& current = title ? column->Title().Font() : column->Font();
    // A column was found, so its grid exists; the grid's font stands in for what the column's font
    // leaves unset.
    TFontChoice font = ChoiceOf(current, grid->font());
    if (!SelectFont(font)) return;
    if (!title) {
        // The new font goes straight to the column, without waiting for the apply button.
        column->SetFont(FontOf(font));
        return;
    }
    TDBGridColumns& columns = column->Collection();
    columns.BeginUpdate();
    column->Title().SetFont(FontOf(font));
    columns.EndUpdate();
}

void TBDEFormsControl::btColFontSelClick() { ChooseColumnFont(false); }

void TBDEFormsControl::btTitFontSelClick() { ChooseColumnFont(true); }

void TBDEFormsControl::ChooseColumnColor(bool title) {
    if (BeepWithoutColumns()) return;
    TColumn* column = SelectedColumn();
    if (!column) return;
    // The history moves on before the dialog opens, so a cancelled choice moves it too.
    // CustomColors outlives the call and the next choice continues from it.
    PushColorHistory(CustomColors, column->Color(), column->Title().Color());
    auto color = static_cast<std::uint32_t>(title ? column->Title().Color() : column->Color());
    if (!SelectColor(color, CustomColors)) return;
    // A choice that means "no colour" leaves the column's colour as it was.
    if (!ColorIsSet(static_cast<TColor>(color))) return;
    if (title)
        column->Title().SetColor(static_cast<TColor>(color));
    else
        column->SetColor(static_cast<TColor>(color));
}

void TBDEFormsControl::btColColorClick() { ChooseColumnColor(false); }

void TBDEFormsControl::btCoTitlColorClick() { ChooseColumnColor(true); }

namespace {

// Recognises the blank column that mnDelColClick and mnDelAllColsClick leave behind in place of
// none.
bool IsEmptyColumn(const TColumn& column) { return column.Title().Caption().empty() && column.FieldName().empty(); }

}  // namespace

void TBDEFormsControl::mnAddColClick() {
    TDBGrid* grid = EditedGrid();
    if (!grid) return;
    TDBGridColumns& columns = grid->Columns();
    // Within one update: a grid left without columns would build its default ones meanwhile.
    columns.BeginUpdate();
    if (columns.Count() == 1 && IsEmptyColumn(*columns.Items(0))) columns.Delete(0);
    columns.Add().Title().SetCaption(kNewColumnCaption);
    columns.EndUpdate();
    // The new column comes last; it is chosen at once so that its settings can be filled in.
    ShowGridColumns(columns.Count() - 1);
}

void TBDEFormsControl::mnDelColClick() {
    TDBGrid* grid = EditedGrid();
    const int line = lbColsList->currentRow();
    if (!grid || line < 0) return;
    TDBGridColumns& columns = grid->Columns();
    int select = 0;
    columns.BeginUpdate();
    // The last column is blanked rather than deleted, because a grid without columns builds its
    // default ones.
    if (columns.Count() < 2) {
        if (TColumn* first = columns.Items(0)) {
            first->Title().SetCaption("");
            first->SetFieldName("");
        }
    } else if (line < columns.Count()) {
        columns.Delete(line);
        select = line < columns.Count() ? line : line - 1;
    }
    columns.EndUpdate();
    ShowGridColumns(select);
}

void TBDEFormsControl::mnDelAllColsClick() {
    TDBGrid* grid = EditedGrid();
    if (!grid) return;
    TDBGridColumns& columns = grid->Columns();
    // Clearing and adding within one update keeps the grid from building its default columns in
    // between; one blank column remains.
    columns.BeginUpdate();
    columns.Clear();
    columns.Add();
    columns.EndUpdate();
    ShowGridColumns(-1);
}

void TBDEFormsControl::mnAddAllColsClick() {
    TDBGrid* grid = EditedGrid();
    if (!grid) return;
    TDBGridColumns& columns = grid->Columns();
    // Emptied, the grid builds one column per field of its dataset; they become its own.
    columns.Clear();
    columns.SetState(csCustomized);
    ShowGridColumns(0);
}

void TBDEFormsControl::lbColsListStartDrag(int line) {
    // Starting with both on the same line makes a drop that never left it do nothing.
    DragFrom = line;
    DragTo = line;
    lbColsList->SetFocusLine(line);
}

bool TBDEFormsControl::lbColsListDragOver(int line) {
    // Refuses a drag that did not start in the list, a place outside the lines and the line being
    // dragged. DragTo then keeps the last accepted line.
    if (DragFrom < 0 || line < 0 || line >= lbColsList->count() || line == DragFrom) return false;
    DragTo = line;
    lbColsList->SetFocusLine(line);
    return true;
}

void TBDEFormsControl::lbColsListDragDrop() {
    if (DragFrom < 0 || DragTo < 0 || DragTo == DragFrom) return;
    lbColsList->insertItem(DragTo, lbColsList->takeItem(DragFrom));
    if (TDBGrid* grid = EditedGrid()) {
        TDBGridColumns& columns = grid->Columns();
        // The columns must follow the same move, as SelectedColumn finds a column by its line.
        if (DragFrom < columns.Count() && DragTo < columns.Count()) {
            columns.BeginUpdate();
            columns.Move(DragFrom, DragTo);
            columns.EndUpdate();
        }
    }
}

void TBDEFormsControl::lbColsListEndDrag() {
    lbColsList->SetFocusLine(-1);
    // After a drop DragTo is the moved column's new line, so that column is chosen and its
    // settings are shown.
    if (DragTo >= 0 && DragTo < lbColsList->count()) {
        lbColsList->setCurrentRow(DragTo);
        lbColsListClick();
    }
    // With DragFrom negative, further drag-over and drop calls are refused until the next drag
    // starts.
    DragFrom = -1;
}
