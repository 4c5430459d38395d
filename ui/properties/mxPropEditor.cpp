// The property grid control: the edit panel, its placement, keys, buttons and value list.

#include "ui/properties/mxPropEditor.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>

#include <algorithm>

#include "foundation/FormatSettings.h"
#include "platform/AppMessages.h"
#include "ui/controls/ClientState.h"
#include "ui/properties/PropExpression.h"
#include "ui/properties/PropGlyphs.h"

namespace {

// Where a panel whose cell is out of view waits for the next placement.
constexpr int kOffScreen = -32000;

// Relies on the order of the enumeration: a kind inserted between these two counts as a file kind,
// and ButtonClick then casts its property to TmxFileProp.
bool IsFileKind(TmxPropKind kind) { return kind >= pkFile && kind <= pkAliasRelativeFile; }
bool IsFolderKind(TmxPropKind kind) { return kind == pkFolder || kind == pkRelativeFolder; }

}  // namespace

// --- Parts ---------------------------------------------------------------------------------

TEditPanel::TEditPanel(TmxPropEditor* editor) : QFrame(editor) {
    setObjectName("EditPanel");
    setFrameShape(QFrame::NoFrame);
    // The panel lies over the value cell, so it paints its own background to cover the cell's
    // text.
    setAutoFillBackground(true);
    hide();
}

TPropEdit::TPropEdit(TEditPanel* panel, TmxPropEditor* editor) : QLineEdit(panel), editor_(editor) {
    setObjectName("PropEdit");
    setFrame(false);
    setFocusPolicy(Qt::ClickFocus);
    // textChanged also fires when the program sets the text, so EditChange runs for that too and
    // uses Placing to ignore the changes a placement makes.
    connect(this, &QLineEdit::textChanged, this, [this] { editor_->EditChange(); });
}

TPropButton::TPropButton(TEditPanel* panel, TmxPropEditor* editor) : QToolButton(panel) {
    setObjectName("PropButton");
    setAutoRaise(true);
    // A click leaves the keyboard in the edit, so FocusChanged does not close an open list before
    // ButtonClick looks at PopupOpen.
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QToolButton::clicked, editor, [editor] { editor->ButtonClick(); });
}

void TPropButton::SetGlyph(const QString& name) {
    if (glyph_.compare(name, Qt::CaseInsensitive) == 0) return;
    glyph_ = name;
    setIcon(PropGlyph(name, palette().color(QPalette::ButtonText)));
}

TPropDTP::TPropDTP(TEditPanel* panel) : QDateTimeEdit(panel) {
    setObjectName("PropDTP");
    setDisplayFormat("dd.MM.yyyy");
    setCalendarPopup(true);
    // A speck under the edit: it is there for its calendar, which TmxDateProp::DropDown opens, but
    // it has to count as visible for that.
    setGeometry(2, 4, 4, 4);
}

TPropEditAction::TPropEditAction(TmxPropEditor* editor) : QAction(editor) {
    setObjectName("PropEditAction");
    // The shortcut works while the focus is in this editor or one of its children, so two editors
    // in one window can share the same keys.
    setShortcutContext(Qt::WidgetWithChildrenShortcut);
    setEnabled(true);
    setVisible(true);
    connect(this, &QAction::triggered, editor, [editor] { editor->ButtonClick(); });
}

// --- Typed keys ----------------------------------------------------------------------------

bool TPropEdit::KeyPress(QKeyEvent* event) {
    const TmxBaseProp* prop = editor_->Current;
    const QString typed = event->text();
    if (prop == nullptr || typed.size() != 1 || event->key() == Qt::Key_Backspace) return true;
    const QChar c = typed.front();
    // Only the characters are filtered, not their places: "1-2" can be typed, and it is Commit
    // that finds out whether the property takes the text.
    if (prop->Kind == pkInteger || prop->Kind == pkIntegerField) return c.isDigit() || c == '+' || c == '-';
    if (prop->Kind != pkDouble && prop->Kind != pkDoubleField) return true;
    // Comma and point both enter the set separator, and only once: typing 1,5 gives "1.5". The key
    // itself is then dropped, as insert has already done its work.
    if (c == ',' || c == '.') {
        const QChar sep = QLatin1Char(FormatDecimalSeparator());
        if (!text().contains(sep)) insert(sep);
        return false;
    }
    return c.isDigit() || c == '+' || c == '-' || c == 'E' || c == 'e';
}

void TPropEdit::keyPressEvent(QKeyEvent* event) {
    const bool alt = event->modifiers() & Qt::AltModifier;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool open = editor_->PopupOpen;
    auto passToList = [this, event] {
        // The list gets a copy, so its handling does not change the accepted state of the event
        // being handled here.
        QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text());
        QApplication::sendEvent(editor_->Popup(), &copy);
    };
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (alt) break;
            // Enter takes the list's item or commits the typed text; Escape below closes the list
            // without taking, or restores the value. Returning leaves the event accepted, so a
            // surrounding dialog does not act on the key as well.
            open ? editor_->ClosePopup(true) : editor_->Commit();
            return;
        case Qt::Key_Escape:
            if (alt) break;
            open ? editor_->ClosePopup(false) : editor_->Revert();
            return;
        // GoToRow limits the target: from row 3 with 10 rows in view, -7 becomes row 0.
        case Qt::Key_PageUp: editor_->GoToRow(editor_->CurrentRow - editor_->Grid()->VisibleRowCount()); return;
        case Qt::Key_PageDown: editor_->GoToRow(editor_->CurrentRow + editor_->Grid()->VisibleRowCount()); return;
        case Qt::Key_Home:
        case Qt::Key_End:
            if (ctrl) {
                editor_->GoToRow(event->key() == Qt::Key_Home ? 0 : editor_->Count() - 1);
                return;
            }
            break;
        case Qt::Key_Up:
        case Qt::Key_Down:
            if (alt) {
                open ? editor_->ClosePopup(true) : editor_->OpenPopup();
                return;
            }
            if (!open) {
                editor_->GoToRow(editor_->CurrentRow + (event->key() == Qt::Key_Up ? -1 : 1));
                return;
            }
            break;
        default: break;
    }
    // While the list is open, the remaining keys belong to it, and the number filter below is not
    // reached.
    if (open) {
        passToList();
        return;
    }
    if (KeyPress(event)) QLineEdit::keyPressEvent(event);
}

void TPropEdit::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        editor_->EditDoubleClick();
    else
        QLineEdit::mouseDoubleClickEvent(event);
}

// --- The control ---------------------------------------------------------------------------

TmxPropEditor::TmxPropEditor(QWidget* parent) : QWidget(parent), list_(this) {
    setObjectName("PropEditor");
    // Typed numbers and the numbers of the expressions use '.', whatever the user's locale.
    SetFormatDecimalSeparator('.');
    // The edit is made four pixels lower than the row, so the row needs at least the font's height
    // plus four.
    RowHeight = std::max(RowHeight, fontMetrics().height() + 4);
    setFocusPolicy(Qt::StrongFocus);
    grid_ = new TPropGrid(this);
    popup_ = new TPopupList(this);
    panel_ = new TEditPanel(this);
    // Created before the edit, so the edit, a later child of the same panel, is stacked above it.
    picker_ = new TPropDTP(panel_);
    edit_ = new TPropEdit(panel_, this);
    button_ = new TPropButton(panel_, this);
    actions_ = new TPropActionList(this);
    action_ = new TPropEditAction(this);
    actions_->addAction(action_);
    action_->setShortcut(shortCut_);
    addAction(action_);
    // Needs the grid, the panel and the edit, so it comes after they are created.
    SetColor(clWindow);
    // PostPlaceEditor drops requests while there is no handle; placements can be asked for from
    // here on.
    CreateHandle();
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this,
                          [this](QWidget* old, QWidget* now) { FocusChanged(old, now); });
}

TmxPropEditor::~TmxPropEditor() {
    // Ended first, since destroying the children can move the focus and FocusChanged would then
    // run on an editor that is being taken apart.
    disconnect(focusWatch_);
    DestroyHandle();
    delete popup_;  // a top-level window of its own
    list_.Clear();
}

QColor TmxPropEditor::Background() const {
    const QColor color = ResolveColor(color_, palette());
    return color.isValid() ? color : palette().color(QPalette::Base);
}

void TmxPropEditor::SetGrid3C(bool on) {
    if (on == grid3C_) return;
    // Read before the flag changes, because CaptionCol and ValueCol depend on it: the caption is
    // column 0 without the mark column and column 1 with it.
    const int caption = grid_->ColWidths(CaptionCol()), value = grid_->ColWidths(ValueCol());
    grid3C_ = on;
    grid_->SetColWidths(on ? std::vector<int>{16, caption, value} : std::vector<int>{caption, value});
}

void TmxPropEditor::SetGridLineWidth(int width) {
    gridLineWidth_ = std::max(0, width);
    grid_->AdjustColumns();
    grid_->viewport()->update();
}

void TmxPropEditor::SetColor(TColor color) {
    color_ = color;
    // A copy is changed and handed to the panel and the edit. The editor's own palette stays as it
    // is, since Background falls back on its Base colour.
    QPalette p = palette();
    p.setColor(QPalette::Window, Background());
    p.setColor(QPalette::Base, Background());
    panel_->setPalette(p);
    edit_->setPalette(p);
    grid_->viewport()->update();
}

void TmxPropEditor::SetVertLine(bool on) {
    vertLine_ = on;
    grid_->viewport()->update();
}

void TmxPropEditor::SetHorzLine(bool on) {
    horzLine_ = on;
    grid_->viewport()->update();
}

void TmxPropEditor::SetColWidth(int width) {
    colWidth_ = width;
    std::vector<int> widths(static_cast<std::size_t>(grid_->ColCount()));
    for (int c = 0; c < grid_->ColCount(); ++c) widths[static_cast<std::size_t>(c)] = grid_->ColWidths(c);
    widths[static_cast<std::size_t>(CaptionCol())] = width;
    grid_->SetColWidths(widths);
}

void TmxPropEditor::SetDupIdent(bool on) {
    list_.SetDupIdent(on);
    RefreshRows(false);
}

void TmxPropEditor::SetDupParamIdent(bool on) {
    list_.SetDupParamIdent(on);
    RefreshRows(false);
}

void TmxPropEditor::SetPropEditShortCut(const QKeySequence& keys) {
    shortCut_ = keys;
    action_->setShortcut(keys);
}

void TmxPropEditor::RefreshRows(bool selectFirst) {
    grid_->SetRowCount(Count());
    // The list has become shorter than the current row: nothing is current any more, and the next
    // placement hides the panel.
    if (CurrentRow >= Count()) {
        Current = nullptr;
        CurrentRow = -1;
    }
    if (selectFirst && Count() > 0) {
        // With row 0 still current, GoToRow would return at once. Clearing Current as well keeps
        // SelectCell from committing the old property.
        CurrentRow = -1;
        Current = nullptr;
        SelectRow(0);
    }
    PostPlaceEditor();
}

void TmxPropEditor::SelectRow(int row) {
    // An invalid row is ignored here, while GoToRow would move it to the nearest valid one.
    if (row >= 0 && row < Count()) GoToRow(row);
}

// Current points to a property of the list, so it is dropped together with it. Without refresh the
// grid keeps its old row count until RefreshRows is called.
void TmxPropEditor::Clear(bool refresh, bool selectFirst) {
    list_.Clear();
    Current = nullptr;
    CurrentRow = -1;
    panel_->hide();
    if (refresh) RefreshRows(selectFirst);
}

void TmxPropEditor::BuildExpression(std::string& text) { text = BuildPropExpression(list_); }

// --- Placement -----------------------------------------------------------------------------

void TmxPropEditor::PostPlaceEditor() {
    // The placement itself moves and resizes widgets; requests made during it are dropped, so that
    // it does not keep asking for itself.
    if (!Placing && Handle() != 0) PostMessageUnique(Handle(), WM_APP_PROPEDIT_PLACE, 0, 0, 1024);
}

LResult TmxPropEditor::HandleMessage(MessageId msg, WParam, LParam) {
    if (msg == WM_APP_PROPEDIT_PLACE) WMPlaceEditor();
    return 0;
}

void TmxPropEditor::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The columns come first, because the panel takes its width from the value column.
    grid_->AdjustColumns();
    PostPlaceEditor();
}

void TmxPropEditor::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    PostPlaceEditor();
}

// Rebuilds the in-place editor for the current property: the old list is closed and the old mask
// removed, the panel is moved, the button and list are prepared, and ShowEditor fills in the text.
// Placing blocks a nested run and keeps EditChange from storing the interim texts in the property.
void TmxPropEditor::WMPlaceEditor() {
    if (Placing) return;
    Placing = true;
    ++UpdateCount;
    setUpdatesEnabled(false);
    grid_->AdjustColumns();
    ClosePopup(false);
    if (Count() > 0 && Current != nullptr) {
        edit_->clear();
        // The mask of the previous property would otherwise restrict the text of this one.
        edit_->setInputMask({});
        panel_->setGeometry(PanelRect());
        if (Current->Kind == pkTime) edit_->setInputMask("00:00:00");
        if (Current->Kind == pkTimes) edit_->setInputMask("00:00:00.000");
        if (Current->Kind != pkAlias && Current->Kind != pkString && Current->Kind != pkTablename) {
            button_->SetGlyph(Glyph(*Current));
            // Filled ahead of time; OpenPopup only measures and shows what is already in the list.
            if (HasDropDown(*Current)) popup_->Fill(*Current);
        }
        panel_->show();
        // Comes after show() and setGeometry(): the edit must be visible to take the focus, and
        // its layout uses the panel's size. Without Focused, the placement leaves the keyboard
        // where it is.
        ShowEditor(Focused);
    } else {
        panel_->hide();
    }
    --UpdateCount;
    if (UpdateCount == 0) setUpdatesEnabled(true);
    Placing = false;
}

QRect TmxPropEditor::PanelRect() const {
    const QRect cell = grid_->CellRect(ValueCol(), CurrentRow);
    // The panel is a child of the editor, so the cell is mapped from the viewport to the editor.
    // Out of view it is parked rather than hidden, which lets the edit keep the focus.
    const QPoint at = cell.isEmpty() ? QPoint(kOffScreen, kOffScreen) : grid_->viewport()->mapTo(this, cell.topLeft());
    return QRect(at, QSize(grid_->ColWidths(ValueCol()), RowHeight));
}

bool TmxPropEditor::PlacementStale() const {
    // Compares with the same PanelRect that the placement uses, so a panel just placed is not
    // stale and repaints stop asking.
    return Current != nullptr && (panel_->isHidden() || panel_->geometry() != PanelRect());
}

void TmxPropEditor::ShowEditor(bool focus) {
    if (Current == nullptr) return;
    edit_->setText(QString::fromStdString(GetValueText(*Current, false)));
    popup_->SelectText(edit_->text());
    const bool button = HasButton(*Current);
    // For a panel of 120 by 21, side is 17: the button starts at 101 and the edit, 97 wide from 2,
    // ends two pixels before it.
    const int side = panel_->height() - 4;
    int width = panel_->width() - 4;
    if (button) {
        button_->setGeometry(panel_->width() - 2 - side, 2, side, side);
        width -= side + 2;
    }
    edit_->setGeometry(2, 2, std::max(0, width), RowHeight - 4);
    button_->setVisible(button);
    // A font is chosen only in its dialog, so its text cannot be typed.
    edit_->setReadOnly(Current->ReadOnly || Current->Kind == pkFont);
    if (focus && edit_->isEnabled() && edit_->isVisible()) {
        edit_->setFocus();
        edit_->selectAll();
    }
}

// --- Rows ----------------------------------------------------------------------------------

void TmxPropEditor::Commit() {
    // Text the property refuses is replaced by its value, so a bad entry does not stop a move to
    // another row.
    if (Current != nullptr && !Current->ApplyText()) Revert();
}

void TmxPropEditor::Revert() {
    if (Current == nullptr || GetValueText(*Current, false) == Current->Text) return;
    // This runs EditChange, which brings the property's Text back in line with its value.
    edit_->setText(QString::fromStdString(GetValueText(*Current, false)));
    ShowEditor(true);
}

void TmxPropEditor::GoToRow(int row) {
    if (Count() == 0 || row == CurrentRow) return;
    row = std::clamp(row, 0, Count() - 1);
    // Checked again after the limit: with row 4 of 5 current, Page Down may ask for 14, which
    // becomes 4 and needs no move.
    if (row == CurrentRow) return;
    grid_->MakeRowVisible(row);
    SelectCell(row);
}

void TmxPropEditor::SelectCell(int row) {
    // Must run while Current is still the property that the edit's text belongs to.
    Commit();
    Current = list_.Items(row);
    CurrentRow = row;
    grid_->viewport()->update();
    PostPlaceEditor();
}

void TmxPropEditor::ToggleExcluded(int row) {
    TmxBaseProp* prop = list_.Items(row);
    if (prop == nullptr) return;
    prop->Excluded = !prop->Excluded;
    grid_->viewport()->update();
    // The sender is the grid here and the edit in EditChange, so a handler can tell a flag from a
    // text change.
    if (OnChange) OnChange(grid_);
}

void TmxPropEditor::CellClicked(int col, int row) {
    // Without Grid3C column 0 is the caption and toggles nothing. The flag changes before
    // OnCellClick, so its handler sees the new state.
    if (grid3C_ && col == 0) ToggleExcluded(row);
    if (OnCellClick) OnCellClick(*this, list_.Items(row), col, row);
}

void TmxPropEditor::EditChange() {
    if (Placing || Current == nullptr) return;
    // Only the text follows the typing; the value waits for Commit.
    Current->Text = edit_->text().toStdString();
    if (OnChange) OnChange(edit_);
}

void TmxPropEditor::FocusEdit() {
    if (edit_->isEnabled() && edit_->isVisible()) edit_->setFocus();
}

void TmxPropEditor::FocusChanged(QWidget* old, QWidget* now) {
    // The editor and its children count as one, so moving the focus between them changes nothing.
    const bool was = old != nullptr && (old == this || isAncestorOf(old));
    const bool is = now != nullptr && (now == this || isAncestorOf(now));
    if (is && !was) {
        Focused = true;
        // The first entry into a filled grid makes its first row current; with an empty list
        // SelectRow does nothing.
        if (CurrentRow < 0) SelectRow(0);
        if (now == this) FocusEdit();
    } else if (was && !is) {
        // A window manager may activate the value list although it asks not to be: the
        // keyboard goes back to the edit, and the list stays open.
        if (PopupOpen && QApplication::activeWindow() == popup_) {
            window()->activateWindow();
            return;
        }
        Focused = false;
        ClosePopup(false);
    }
}

// --- Kinds, buttons and the value list -----------------------------------------------------

bool TmxPropEditor::HasDropDown(const TmxBaseProp& prop) {
    switch (prop.Kind) {
        case pkBoolean:
        case pkFontName:
        case pkFontCharset:
        case pkCombo:
        case pkAliasCombo:
        case pkColor: return true;
        default: return false;
    }
}

// Decides about the button too, as HasButton only asks whether a glyph comes back. A kind given a
// glyph here also needs a branch in ButtonClick, or it ends in SelectFieldValue.
QString TmxPropEditor::Glyph(const TmxBaseProp& prop) {
    if (HasDropDown(prop)) return "TRIANGLE";
    if (IsFileKind(prop.Kind) || IsFolderKind(prop.Kind) || prop.Kind == pkFont || prop.Kind == pkDate) return "3DOTS";
    if (const auto* field = dynamic_cast<const TmxFieldBaseProp*>(&prop); field && !field->SelectText.empty())
        return "3DOTS";
    return {};
}

bool TmxPropEditor::HasButton(const TmxBaseProp& prop) { return !Glyph(prop).isEmpty(); }

bool TmxPropEditor::SelectFieldValue() {
    auto* field = dynamic_cast<TmxFieldBaseProp*>(Current);
    if (field == nullptr) return false;
    // A property's own handler has precedence. The editor's is stored in a property that has none
    // and stays there, even if OnSelectField is replaced later.
    if (!field->OnSelect) field->OnSelect = OnSelectField;
    return field->EditField();
}

void TmxPropEditor::ButtonClick() {
    if (Current == nullptr || !HasButton(*Current)) return;
    if (PopupOpen) {
        ClosePopup(false);
        return;
    }
    // Remembered so that a cancelled dialog leaves the edit as it is, with any text typed but not
    // yet committed.
    const std::string before = Current->GetAsString();
    if (IsFileKind(Current->Kind))
        static_cast<TmxFileProp*>(Current)->Browse();
    else if (IsFolderKind(Current->Kind))
        static_cast<TmxFolderProp*>(Current)->Browse();
    else if (HasDropDown(*Current))
        OpenPopup();
    else if (Current->Kind == pkFont)
        static_cast<TmxFontProp*>(Current)->Pick();
    else if (Current->Kind == pkDate) {
        static_cast<TmxDateProp*>(Current)->DropDown(picker_, edit_);
        // The calendar is still open at this point; PickerCloseUp sets the text and the focus
        // later.
        return;
    } else
        SelectFieldValue();
    if (Current->GetAsString() != before) edit_->setText(QString::fromStdString(Current->GetAsString()));
    FocusEdit();
}

void TmxPropEditor::EditDoubleClick() {
    if (Current == nullptr) return;
    // Tested before HasDropDown, which is true for colours as well: a double-click opens the
    // colour dialog instead of stepping through the list.
    if (Current->Kind == pkColor) {
        if (!PopupOpen && static_cast<TmxColorProp*>(Current)->Pick())
            edit_->setText(QString::fromStdString(Current->GetAsString()));
        FocusEdit();
    } else if (HasDropDown(*Current)) {
        TStrArray values;
        Current->GetValues(&values);
        if (values.empty()) return;
        std::size_t next = 0;
        for (std::size_t i = 0; i < values.size(); ++i)
            if (QString::fromStdString(values[i]).compare(edit_->text(), Qt::CaseInsensitive) == 0)
                next = (i + 1) % values.size();
        edit_->setText(QString::fromStdString(values[next]));
        Commit();
        FocusEdit();
    } else if (HasButton(*Current)) {
        ButtonClick();
    } else if (Current->Kind == pkTime || Current->Kind == pkTimes) {
        FocusEdit();
    } else {
        edit_->selectAll();
    }
}

void TmxPropEditor::OpenPopup() {
    if (Current == nullptr || !HasDropDown(*Current) || PopupOpen) return;
    const QRect cell = grid_->CellRect(ValueCol(), CurrentRow);
    if (cell.isEmpty()) return;
    // sizeHintForRow gives -1 for an empty list, hence the lower limit.
    const int itemHeight = std::max(popup_->sizeHintForRow(0), 1);
    // At most eight items show at once: 20 items of 16 pixels give 130.
    const int height = itemHeight * std::min(popup_->count(), 8) + 2;
    const QPoint at = grid_->viewport()->mapToGlobal(cell.topLeft());
    const QScreen* screen = this->screen();
    const int bottom = screen != nullptr ? screen->geometry().bottom() : at.y() + RowHeight + height;
    // The list opens below the cell, or above it when it would pass the screen's bottom: with the
    // bottom at 1079, a cell at 1000, rows of 21 and a height of 130, 1151 is too low and the top
    // becomes 870.
    const int top = at.y() + RowHeight + height > bottom ? at.y() - height : at.y() + RowHeight;
    popup_->setGeometry(at.x(), top, panel_->width(), height);
    popup_->SelectText(edit_->text());
    popup_->show();
    PopupOpen = true;
}

void TmxPropEditor::ClosePopup(bool take) {
    if (take && popup_->currentItem() != nullptr) {
        // Setting the text runs EditChange, which stores it in the property's Text; Commit then
        // applies it, so this order matters.
        edit_->setText(popup_->currentItem()->text());
        edit_->selectAll();
        Commit();
    }
    // Only a list that was open gives the focus to the edit; the routine call from a placement
    // with a closed list leaves it alone.
    if (PopupOpen) {
        popup_->hide();
        PopupOpen = false;
        FocusEdit();
    }
}
