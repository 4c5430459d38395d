#pragma once
// The property grid: the properties of its own list as rows of caption and value (and, with
// Grid3C, a leading column that marks excluded properties), the current row's value edited in
// place by a borderless edit with an optional button laid over the value cell. By kind the
// button or a double-click opens the value list, a dialog, the calendar or the caller's
// selection. The edit is placed by a posted message that coalesces repeated requests, so a
// burst of repaints, scrolls and resizes gives one placement. User-interface thread only.

#include <QAbstractScrollArea>
#include <QAction>
#include <QActionGroup>
#include <QDateTimeEdit>
#include <QFrame>
#include <QKeySequence>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/MessageLoop.h"
#include "ui/controls/VclColors.h"
#include "ui/properties/mxPropList.h"

class TmxPropEditor;

class TPropGrid : public QAbstractScrollArea {
public:
    explicit TPropGrid(TmxPropEditor* editor);

    int RowCount() const { return rowCount_; }
    void SetRowCount(int rows);
    int ColCount() const { return static_cast<int>(colWidths_.size()); }
    int ColWidths(int col) const { return colWidths_[static_cast<std::size_t>(col)]; }
    void SetColWidths(std::vector<int> widths);
    int TopRow() const;
    // Whole rows the grid shows at once (at least 1).
    int VisibleRowCount() const;
    // Scrolls so that the row is shown.
    void MakeRowVisible(int row);
    // The cell in the grid's viewport; empty when the row is out of view.
    QRect CellRect(int col, int row) const;
    // The last column takes the width the others leave.
    void AdjustColumns();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void DrawCell(QPainter& painter, int col, int row, const QRect& rect);
    // The cell at a point of the viewport; false outside the rows and columns.
    bool CellAt(const QPoint& pos, int& col, int& row) const;
    // The column whose right divider lies within the grab zone of x; -1 when none.
    int DividerAt(int x) const;
    void ColWidthsChanged();
    void UpdateScrollBar();

    TmxPropEditor* editor_;
    int rowCount_ = 0;
    std::vector<int> colWidths_{80, 80};
    bool adjusting_ = false;  // AdjustColumns runs: its own width changes start no new round
    int sizingCol_ = -1;      // the column whose divider is dragged
    int sizingOffset_ = 0;
    int pressCol_ = -1, pressRow_ = -1;
    int releaseCol_ = -1, releaseRow_ = -1;
};

class TEditPanel : public QFrame {
public:
    explicit TEditPanel(TmxPropEditor* editor);
};

class TPropEdit : public QLineEdit {
public:
    TPropEdit(TEditPanel* panel, TmxPropEditor* editor);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // The typed character filter of the number kinds; false when the key is dropped.
    bool KeyPress(QKeyEvent* event);

    TmxPropEditor* editor_;
};

class TPropButton : public QToolButton {
public:
    TPropButton(TEditPanel* panel, TmxPropEditor* editor);
    // Loads the glyph unless it is the one shown (names compared without regard to case).
    void SetGlyph(const QString& name);
    const QString& GlyphName() const { return glyph_; }

private:
    QString glyph_;
};

class TPropDTP : public QDateTimeEdit {
public:
    explicit TPropDTP(TEditPanel* panel);
};

class TPopupList : public QListWidget {
public:
    explicit TPopupList(TmxPropEditor* editor);
    // The values of the property, sorted for font names and charsets.
    void Fill(const TmxBaseProp& prop);
    // The item equal to the text (ignoring case) becomes current; none when there is none.
    void SelectText(const QString& text);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    TmxPropEditor* editor_;
    QString search_;  // the typed beginning of an item
    std::int64_t lastKeyMs_ = 0;
};

class TPropEditAction : public QAction {
public:
    explicit TPropEditAction(TmxPropEditor* editor);
};

// The actions of the grid: the shortcut that clicks the button.
class TPropActionList : public QActionGroup {
public:
    explicit TPropActionList(QObject* owner) : QActionGroup(owner) {}
};

class TmxPropEditor : public QWidget, public MessageTarget {
public:
    using TOnChange = std::function<void(QObject* sender)>;
    using TOnCellClick = std::function<void(TmxPropEditor& sender, TmxBaseProp* prop, int col, int row)>;

    explicit TmxPropEditor(QWidget* parent = nullptr);
    ~TmxPropEditor() override;

    // Published properties.
    bool Grid3C() const { return grid3C_; }
    void SetGrid3C(bool on);
    int GridLineWidth() const { return gridLineWidth_; }
    void SetGridLineWidth(int width);
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    bool VertLine() const { return vertLine_; }
    void SetVertLine(bool on);
    bool HorzLine() const { return horzLine_; }
    void SetHorzLine(bool on);
    bool ColSizing() const { return colSizing_; }
    void SetColSizing(bool on) { colSizing_ = on; }
    int ColWidth() const { return colWidth_; }
    void SetColWidth(int width);
    bool DupIdent() const { return list_.DupIdent; }
    void SetDupIdent(bool on);
    bool DupParamIdent() const { return list_.DupParamIdent; }
    void SetDupParamIdent(bool on);
    QKeySequence PropEditShortCut() const { return shortCut_; }
    void SetPropEditShortCut(const QKeySequence& keys);
    TOnChange OnChange;
    TmxFieldBaseProp::TOnSelectField OnSelectField;
    TOnCellClick OnCellClick;

    TmxPropList& List() { return list_; }
    int Count() const { return list_.Count(); }
    void RefreshRows(bool selectFirst);
    void SelectRow(int row);
    void Clear(bool refresh, bool selectFirst);
    void BuildExpression(std::string& text);

    // The parts, for the dialogs and the tests that drive them.
    TPropGrid* Grid() const { return grid_; }
    TEditPanel* Panel() const { return panel_; }
    TPropEdit* Edit() const { return edit_; }
    TPropButton* Button() const { return button_; }
    TPropDTP* Picker() const { return picker_; }
    TPopupList* Popup() const { return popup_; }
    TPropEditAction* EditAction() const { return action_; }

    bool Focused = false;
    TmxBaseProp* Current = nullptr;
    int CurrentRow = -1;
    bool Placing = false;
    bool PopupOpen = false;
    int UpdateCount = 0;
    int RowHeight = 17;

    int CaptionCol() const { return grid3C_ ? 1 : 0; }
    int ValueCol() const { return grid3C_ ? 2 : 1; }

    void PostPlaceEditor();
    void WMPlaceEditor();
    void ShowEditor(bool focus);
    void Commit();
    void Revert();
    void GoToRow(int row);
    // A cell of the row was selected: the previous property is committed, the row's becomes current.
    void SelectCell(int row);
    void OpenPopup();
    void ClosePopup(bool take);
    bool SelectFieldValue();
    // The button of the current property was clicked (or its shortcut pressed).
    void ButtonClick();
    // A double-click in the edit.
    void EditDoubleClick();
    // The edit's text changed.
    void EditChange();
    // The row's excluded flag was clicked.
    void ToggleExcluded(int row);
    void CellClicked(int col, int row);
    // The grid's caption column was resized by the user.
    void CaptionResized(int width) { colWidth_ = width; }
    // The grid's background colour.
    QColor Background() const;
    // The current row's panel is not where the value cell is (a repaint then asks for a placement).
    bool PlacementStale() const;

    static bool HasButton(const TmxBaseProp& prop);
    static bool HasDropDown(const TmxBaseProp& prop);
    // "3DOTS" or "TRIANGLE"; empty for kinds without a glyph.
    static QString Glyph(const TmxBaseProp& prop);

protected:
    LResult HandleMessage(MessageId msg, WParam wParam, LParam lParam) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // Where the panel belongs: over the value cell, or off-screen when the cell is out of view.
    QRect PanelRect() const;
    void FocusEdit();
    void FocusChanged(QWidget* old, QWidget* now);

    bool grid3C_ = false;
    int gridLineWidth_ = 1;
    TColor color_ = clWindow;
    bool vertLine_ = true;
    bool horzLine_ = true;
    bool colSizing_ = true;
    int colWidth_ = 80;
    QKeySequence shortCut_{Qt::Key_F4};
    TmxPropList list_;
    TPropActionList* actions_;
    TPropEditAction* action_;
    TPropGrid* grid_;
    TPopupList* popup_;
    TEditPanel* panel_;
    TPropDTP* picker_;
    TPropEdit* edit_;
    TPropButton* button_;
    QMetaObject::Connection focusWatch_;  // ended first on destruction: the children go later
};
