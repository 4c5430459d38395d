/*
 * Keeps the look of windows and their grids in two tables and puts it back. SaveFormToDB writes
 * one row for the window and one for each grid column that has a field; RestFormAttrs reads the
 * window's row and then calls RestoreGrids. Window rows are keyed with the screen size, grid rows
 * with the bare instance name, so bounds differ by screen while columns are shared. Saving and
 * restoring both find the grids through FormGrids, whose prefixes must agree between the two.
 * TableUse opens and closes the tables round this work; the Init routines rebuild a file whose
 * layout does not fit.
 */
#include "ui/layout/FormLayoutStore.h"

#include <QByteArray>
#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/CDSTableSaves.h"
#include "foundation/DebugLog.h"
#include "foundation/IntText.h"
#include "foundation/mxStrings.h"
#include "foundation/mxUtils.h"
#include "platform/dataset/FieldTable.h"
#include "ui/controls/ScreenForms.h"
#include "ui/controls/TFrame.h"
#include "ui/controls/WindowUtils.h"
#include "ui/controls/mxVCL.h"
#include "ui/grid/DBGrid.h"
#include "ui/layout/mxBDEFormCtrl.h"

namespace {

// The Define routines create indexes under these names and the save and restore routines select
// them by name.
constexpr const char* kPK = "PK";
constexpr const char* kGrColOrder = "GrColOrder";
constexpr int kSelColrsKept = 5;   // stored by every table; 6 to 20 only by one that has SelColr20
constexpr int kKeepOnScreen = 50;  // pixels of a restored window that stay on the virtual screen
// The stored block is read back only from a field no larger than this (a bigger one is not ours).
constexpr int kUserDataFieldLimit = 300;
// A stored block whose first bytes are all zero counts as empty.
constexpr int kUserDataProbe = 101;

// On an 800 by 600 virtual screen the instance Main gives 0800:0600:Main, so one window has a
// separate row for each screen size. SplitInstID takes such a text apart again.
std::string FormInstID(const std::string& instanceName) { return CurScreenSizeKey() + ":" + instanceName; }

// The controls of a table disabled while a routine works on it, and the table closed at the end
// when the routine opened it (or always, for the routines that always close).
class TableUse {
public:
    // The controls go off before the open, and a failed open has to switch them on again here: the
    // destructor does not run for an object whose constructor threw.
    TableUse(TCDSTable& table, bool alwaysClose) : table_(table), alwaysClose_(alwaysClose) {
        table_.DisableControls();
        try {
            opened_ = FormsDBOpen(table_);
        } catch (...) {
            table_.EnableControls();
            throw;
        }
    }
    // Closing can save, and so can fail, and an exception leaving a destructor would end the
    // program. The failure is logged instead and the controls are still enabled. With alwaysClose_
    // a table that was already open before is closed too.
    ~TableUse() {
        try {
            if (alwaysClose_)
                FormsDBClose(table_);
            else
                FormsDBCloseIf(table_, opened_);
        } catch (const std::exception& e) {
            WriteLog(1, 0, "TBDEFormsControl: таблица " + table_.FullFileName() + " не записана: " + e.what(), "error");
        }
        table_.EnableControls();
    }
    // A copy would close the table and enable its controls a second time.
    TableUse(const TableUse&) = delete;
    TableUse& operator=(const TableUse&) = delete;

private:
    TCDSTable& table_;
    bool alwaysClose_;
    bool opened_ = false;
};

// Edits the row of the key (in the active index's order) or appends one with the key's fields;
// true when the row existed.
bool EditOrAppend(TCDSTable& table, const std::vector<std::pair<const char*, std::string>>& key) {
    // The row is left open for editing in both cases: the caller sets the remaining fields and
    // then calls PostChange. An appended row gets its key fields here, an existing one already has
    // them.
    std::vector<Variant> values;
    for (const auto& part : key) values.emplace_back(part.second);
    if (table.FindKey(values)) {
        table.Edit();
        return true;
    }
    table.Append();
    for (const auto& [field, value] : key) table.FieldByName(field).SetAsString(value);
    return false;
}

// The widget descendants of parent, depth first in child order, not entering frames. Windows of
// their own (the system menu, pop-ups, dialogs) are left out: they come and go while the window
// lives (the system menu with registration) and would shift the frames' indexes.
void CollectComponents(const QWidget* parent, std::vector<QWidget*>& out) {
    for (QObject* child : parent->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget || widget->isWindow()) continue;
        out.push_back(widget);
        // A frame takes one index in the list and its contents take none, so a control added
        // inside a frame does not shift the frames after it.
        if (!qobject_cast<TFrame*>(widget)) CollectComponents(widget, out);
    }
}

// The name test looks at the widget's own class, so a grid of a class derived further is not part
// of the stored layout even though the cast would accept it.
TDBGrid* AsLayoutGrid(QWidget* widget) {
    if (!TextInArray(widget->metaObject()->className(), {"TDBGrid", "TmxDBGrid"})) return nullptr;
    return qobject_cast<TDBGrid*>(widget);
}

// A grid with what tells it apart from a grid of the same name elsewhere in the window: prefix is
// empty outside frames, else the index of the grid's frame as text.
struct FormGrid {
    TDBGrid* grid;
    std::string prefix;
};

// The grids come in the order of CollectComponents, those of a frame at the frame's place. The
// index i counts every listed widget, not just frames, so a control added or removed ahead of a
// frame changes that frame's prefix, and rows stored under the old one are no longer found.
std::vector<FormGrid> FormGrids(const QWidget* form) {
    std::vector<FormGrid> grids;
    std::vector<QWidget*> components;
    CollectComponents(form, components);
    for (std::size_t i = 0; i < components.size(); ++i) {
        QWidget* component = components[i];
        if (TDBGrid* grid = AsLayoutGrid(component)) {
            grids.push_back({grid, {}});
        } else if (component->metaObject()->superClass() == &TFrame::staticMetaObject) {
            // Direct subclasses of TFrame come here. CollectComponents lists a frame nested in
            // this one without entering it, so grids in the nested frame are not found.
            std::vector<QWidget*> inFrame;
            CollectComponents(component, inFrame);
            for (QWidget* part : inFrame)
                if (TDBGrid* grid = AsLayoutGrid(part)) grids.push_back({grid, std::to_string(i)});
        }
    }
    return grids;
}

// A grid Grid1 outside frames gives :Grid1, one in the frame at index 7 gives 7:Grid1. The object
// name is part of the stored key, so renaming a grid cuts it off from its rows.
std::string GridKey(const FormGrid& grid) { return grid.prefix + ":" + grid.grid->objectName().toStdString(); }

// The style digit's bits, as the store writes them.
constexpr std::pair<TFontStyle, int> kStyleBits[] = {{fsBold, 8}, {fsItalic, 4}, {fsUnderline, 2}, {fsStrikeOut, 1}};

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 15;  // anything else counts as every style
}

// A property the window does not have gives the default, which is not the same as a stored false.
bool BoolProperty(const QWidget* form, const char* name, bool defaultValue) {
    const QVariant value = form->property(name);
    return value.isValid() ? value.toBool() : defaultValue;
}

// The screen keys' test of a text split at its first two ":".
bool SplitInstID(const std::string& text, std::string& key, std::string& tail) {
    // 1920:1080:Main has its colons at 4 and 9, which gives the key 1920:1080 and the tail Main.
    // Further colons stay in the tail, and a text with a single colon has an empty one.
    const std::size_t first = text.find(':');
    if (first == std::string::npos) return false;
    const std::size_t second = text.find(':', first + 1);
    const std::string widthText = text.substr(0, first);
    const std::string heightText =
        text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    std::int32_t width = 0, height = 0;
    // key and tail are left untouched when either part is not a whole number above zero.
    if (!TryStrToInt(widthText, width) || !TryStrToInt(heightText, height) || width <= 0 || height <= 0) return false;
    // Building the key anew from the numbers brings it to the padded form of the stored rows:
    // 800:600 gives 0800:0600.
    key = ScreenSizeKey(width, height);
    tail = second == std::string::npos ? std::string() : text.substr(second + 1);
    return true;
}

// One start-up check of a layout table: its log lines name the table and its file.
void InitLayoutTable(TCDSTable& table, const std::string& folder, const std::string& title, const std::string& what,
                     const std::string& fileName, void (*create)(const std::string&)) {
    const auto log = [](const std::string& text) { WriteLog(1, 1, text, "debug"); };
    log("InitFormsControl::" + title);
    log(" | OpenDB (FormsControl." + what + ")");
    bool recreate = false;
    // Only InstID's size tells the layout: the check opens the file in its stored order, so that
    // a file without the table's indexes still gets that far.
    const std::string indexName = table.IndexName();
    table.SetIndexName("");
    try {
        if (table.FileExists()) {
            if (!table.Open())
                throw std::runtime_error("InitFormsControl: таблица " + table.FullFileName() + " не открывается");
            const TField* instID = table.FindField("InstID");
            // A table without an InstID field counts as size 0 and is rebuilt like one with
            // another size.
            const int size = instID ? instID->DataSize() : 0;
            // Both tables define InstID with 64 characters, and 65 is the data size expected of
            // such a field. Changing the definition means changing this number too, or the files
            // would be rebuilt at each check.
            if (size != 65) {
                log(" ! InstID.Size=" + std::to_string(size));
                recreate = true;
            }
            log(" | CloseDB (FormsControl." + what + ")");
            table.CloseSave();
            if (recreate) {
                log(" ! FormsControl." + what + ".DeleteTable");
                table.DeleteFile();
            }
        } else {
            recreate = true;
        }
    } catch (const std::exception& e) {
        // A file that cannot be opened or checked is replaced as well, at the cost of the layouts
        // it held.
        recreate = true;
        log(std::string(" ! Exception >> ") + e.what());
    }
    // Reached after an exception too, so the index taken off for the check is selected again in
    // every case.
    table.SetIndexName(indexName);
    if (recreate) {
        log(" ! Create " + what);
        try {
            // The rows of the old file must not come back with a later save of its source.
            if (TCDSTableSource* source = table.Source()) ReleaseCDSTableSource(source, true);
            create(DirWithSlash(folder) + fileName);
        } catch (const std::exception& e) {
            // Opening the table next tells the user; the start goes on without the store.
            log(std::string(" ! Exception >> ") + e.what());
        }
        table.ClearFileName();
    } else {
        log(" | Success");
    }
}

void CreateLayoutFile(const std::string& fileName, void (*define)(TClientDataSet&)) {
    // A save of the old file still on its way would land over the new one.
    FlushCDSTableSaves();
    // With an error code remove does not throw: a missing file is no obstacle, and one that cannot
    // be removed is left for SaveToFile to deal with.
    std::error_code ec;
    std::filesystem::remove(fileName, ec);
    TClientDataSet table;
    define(table);
    table.CreateDataSet();
    table.SaveToFile(fileName);
}

}  // namespace

// ---- the tables ----

void DefineFormsTable(TClientDataSet& table) {
    TFieldDefs& f = table.FieldDefs();
    // Definitions already in the table are dropped first, so that a repeated call does not double
    // them.
    f.Clear();
    static constexpr TFieldRow kFields[] = {
        {"FormName", ftString, 64}, {"InstID", ftString, 64}, {"FrLeft", ftInteger},       {"FrTop", ftInteger},
        {"FrWidth", ftInteger},     {"FrHeight", ftInteger},  {"FrCaption", ftString, 64}, {"FrFontNm", ftString, 32},
        {"FrFontSz", ftInteger},    {"FrColr", ftInteger},    {"FrCtl3D", ftBoolean},      {"FrPosition", ftInteger},
        {"FrScaled", ftBoolean},
    };
    AddFields(f, kFields);
    // The store tests for SelColr20 to tell a table with the whole row of colours from one that
    // has only the first five, so the last name must stay in step with that test.
    for (int n = 1; n <= 20; ++n) f.Add("SelColr" + std::to_string(n), ftInteger);
    f.Add("FrUserData", ftBlob, kFormUserDataSize);
    table.IndexDefs().Clear();
    // InstID holds screen size and instance name together, so this allows one row for each window,
    // screen size and instance.
    table.IndexDefs().Add(kPK, "FormName;InstID", ixPrimary);
    table.SetIndexName(kPK);
}

void DefineGridsTable(TClientDataSet& table) {
    TFieldDefs& f = table.FieldDefs();
    f.Clear();
    static constexpr TFieldRow kFields[] = {
        {"FormName", ftString, 64},   {"InstID", ftString, 64},  {"GridName", ftString, 64},
        {"ColFldName", ftString, 64}, {"ColOrder", ftInteger},   {"ColWidth", ftInteger},
        {"ColAlgn", ftInteger},       {"ColBkColr", ftInteger},  {"ColFontNm", ftString, 32},
        {"ColFontSz", ftInteger},     {"ColFontCo", ftInteger},  {"CTitCapt", ftString, 64},
        {"CTitAlgn", ftInteger},      {"CTitBkColr", ftInteger}, {"CTitFontNm", ftString, 64},
        {"CTitFontSz", ftInteger},    {"CTitFontCo", ftInteger},
    };
    AddFields(f, kFields);
    table.IndexDefs().Clear();
    // The key ends in the field name, not the position, so a save finds a column's row again after
    // the column has been moved.
    table.IndexDefs().Add(kPK, "FormName;InstID;GridName;ColFldName", ixPrimary);
    // The same grid fields with the position last: RestoreGrids reads under this index and so adds
    // the columns from left to right.
    table.IndexDefs().Add(kGrColOrder, "FormName;InstID;GridName;ColOrder");
    table.SetIndexName(kPK);
}

void CreateFormsDB(const std::string& fileName) { CreateLayoutFile(fileName, DefineFormsTable); }

void CreateGridsDB(const std::string& fileName) { CreateLayoutFile(fileName, DefineGridsTable); }

void InitFormsDB(const std::string& folder) {
    // The tables belong to the control object, so without one there is nothing to check. It has to
    // exist before this and InitGridsDB are called.
    if (TBDEFormsControl* control = FormsControl())
        InitLayoutTable(control->FormsDB, folder, "Forms", "FormsDB", "FORM.CDS", CreateFormsDB);
}

void InitGridsDB(const std::string& folder) {
    if (TBDEFormsControl* control = FormsControl())
        InitLayoutTable(control->GridsDB, folder, "Grids", "GridsDB", "GRID.CDS", CreateGridsDB);
}

// True means that this call opened the table. Passed on to FormsDBCloseIf, the result keeps a
// routine from closing a table that its caller had open. A failed open throws, so false does not
// mean failure.
bool FormsDBOpen(TCDSTable& table) {
    if (table.Active()) return false;
    if (!table.Open()) throw std::runtime_error("FormsDBOpen: таблица " + table.FullFileName() + " не открывается");
    return true;
}

void FormsDBClose(TCDSTable& table) {
    // A table that is already closed is left alone, so a second close does nothing.
    if (table.Active()) table.CloseSave();
}

void FormsDBCloseIf(TCDSTable& table, bool opened) {
    if (opened) FormsDBClose(table);
}

// ---- screen keys ----

std::string ScreenSizeKey(int width, int height) {
    char text[32];
    // The precision pads with zeros to four digits and cuts nothing: 800 by 600 gives 0800:0600,
    // 10240 by 768 gives 10240:0768.
    std::snprintf(text, sizeof text, "%.4d:%.4d", width, height);
    return text;
}

std::string CurScreenSizeKey() { return ScreenSizeKey(VirtualScreenWidth(), VirtualScreenHeight()); }

void CurScreenSizeParts(std::string& width, std::string& height, std::string& key) {
    char text[16];
    std::snprintf(text, sizeof text, "%.4d", VirtualScreenWidth());
    width = text;
    std::snprintf(text, sizeof text, "%.4d", VirtualScreenHeight());
    height = text;
    key = CurScreenSizeKey();
}

// A tail after the height is accepted and dropped, so a whole InstID can be passed as well as a
// bare screen size.
bool ParseScreenSizeKey(const std::string& text, std::string& key) {
    std::string tail;
    return SplitInstID(text, key, tail);
}

// True with an empty tail means a valid screen size with no instance name; false means that the
// text does not start with a screen size.
bool InstIDTail(const std::string& text, std::string& tail) {
    std::string key;
    return SplitInstID(text, key, tail);
}

// ---- grids and fonts ----

bool NextFormGrid(QWidget* form, TDBGrid*& grid, std::string& prefix) {
    if (!form) {
        grid = nullptr;
        return false;
    }
    // The list is built anew on each call and the caller's grid is the only position kept. Null
    // gives the first grid; after the last one the result is false and grid is null again, ready
    // for another round. A grid that is no longer in the window ends the walk too.
    const std::vector<FormGrid> grids = FormGrids(form);
    auto next = grids.begin();
    if (grid) {
        next = std::find_if(grids.begin(), grids.end(), [&](const FormGrid& g) { return g.grid == grid; });
        if (next != grids.end()) ++next;
    }
    if (next == grids.end()) {
        grid = nullptr;
        return false;
    }
    grid = next->grid;
    // prefix is set only together with a grid; when the walk ends it keeps its last value.
    prefix = next->prefix;
    return true;
}

// Bold and underlined Arial gives 8 + 2 = 10 and so Arial*A, a plain one Arial*0. The suffix is
// written even for a plain font, so that a name which itself ends in a star and a character is not
// mistaken for a styled one when read back.
std::string ColFontNameText(const TFont& font) {
    int digit = 0;
    for (const auto& [style, bit] : kStyleBits)
        if (font.Style & style) digit |= bit;
    // Cut by characters, not bytes: the field holds characters.
    const std::string name = font.Name.left(kColFontNameChars).toStdString();
    return name + "*" + "0123456789ABCDEF"[digit];
}

void ApplyColFontName(const std::string& text, TFont& font) {
    const QString name = QString::fromStdString(text);
    // At least one character must stand before the star, so *A alone is taken as a name. Text
    // without the suffix is a bare name too and leaves the style as it was.
    if (name.size() > 2 && name[name.size() - 2] == QLatin1Char('*')) {
        const int digit = HexDigitValue(name.back().toLatin1());
        // Styles are added to those the font already has and none is taken away: A is 10, which
        // sets bold (8) and underline (2).
        for (const auto& [style, bit] : kStyleBits)
            if (digit & bit) font.Style |= style;
        font.Name = name.left(name.size() - 2);
    } else {
        font.Name = name;
    }
}

// ---- the window's frame ----

TColor FormColor(const QWidget* form) {
    const QVariant value = form->property("Color");
    return value.isValid() ? value.toInt() : clBtnFace;
}

// The property keeps the colour as given while the palette gets it resolved. FormColor reads the
// property, so a later save writes the given value and not the resolved one.
void SetFormColor(QWidget* form, TColor color) {
    form->setProperty("Color", color);
    QPalette palette = form->palette();
    palette.setColor(QPalette::Window, ResolveColor(color, palette));
    form->setPalette(palette);
}

// The outer rectangle, with title bar and borders. The store saves this one, and MoveFormBounds
// expects the same kind.
QRect FormBounds(const QWidget* form) { return form->frameGeometry(); }

void MoveFormBounds(QWidget* form, int left, int top, int width, int height) {
    const QRect frame = form->frameGeometry();
    const QRect client = form->geometry();
    form->move(left, top);
    // move places the outer frame but resize sets the inner area, so the frame's share comes off
    // first. With a frame 816 wide round an area 800 wide, a stored width of 1016 gives 1016 - 16
    // = 1000. A size smaller than the frame gives 0.
    form->resize(std::max(width - (frame.width() - client.width()), 0),
                 std::max(height - (frame.height() - client.height()), 0));
    form->update();
}

// ---- TBDEFormsControl: the store ----

void TBDEFormsControl::SaveFormToDB(QWidget* form, const std::string& instanceName, char mode) {
    if (!form) return;
    try {
        // A and B write the window's row and the grid rows, F the window's row, G the grid rows;
        // another letter writes nothing. A differs from B in SaveFormRow, where it can keep the
        // bounds already stored.
        if (mode == 'A' || mode == 'B' || mode == 'F') {
            // No entry: nothing at all is written, grid rows included.
            if (!FindActiveForm(FormHandle(form))) return;
            SaveFormRow(form, instanceName, mode);
        }
        // Mode G does not pass the entry test above, so grid rows can be saved for a window that
        // has no entry.
        if (mode == 'A' || mode == 'B' || mode == 'G') SaveGridRows(form, instanceName);
    } catch (const std::exception& e) {
        // A layout that cannot be saved is not worth stopping the window for; the log tells.
        WriteLog(1, 0, std::string("TBDEFormsControl.SaveFormToDB: ") + e.what(), "error");
    }
}

void TBDEFormsControl::SaveFormRow(QWidget* form, const std::string& instanceName, char mode) {
    TActiveForm* entry = FindActiveForm(FormHandle(form));
    TableUse use(FormsDB, false);
    const bool existed =
        EditOrAppend(FormsDB, {{"FormName", FormLayoutClassName(form)}, {"InstID", FormInstID(instanceName)}});
    // In mode A a maximized or minimized window keeps the bounds stored earlier, which its present
    // ones would overwrite. A new row has none to keep and takes the present bounds whatever the
    // state.
    if (!(mode == 'A' && existed && (form->isMaximized() || form->isMinimized()))) {
        const QRect bounds = FormBounds(form);
        FormsDB.FieldByName("FrLeft").SetAsInteger(bounds.x());
        FormsDB.FieldByName("FrTop").SetAsInteger(bounds.y());
        FormsDB.FieldByName("FrWidth").SetAsInteger(bounds.width());
        FormsDB.FieldByName("FrHeight").SetAsInteger(bounds.height());
    }
    FormsDB.FieldByName("FrCaption").SetAsString(form->windowTitle().toStdString());
    FormsDB.FieldByName("FrFontNm").SetAsString(form->font().family().toStdString());
    // Qt gives -1 for a font sized in pixels; RestFormAttrs applies only sizes above 0 and so
    // passes over it.
    FormsDB.FieldByName("FrFontSz").SetAsInteger(form->font().pointSize());
    FormsDB.FieldByName("FrColr").SetAsInteger(FormColor(form));
    FormsDB.FieldByName("FrCtl3D").SetAsBoolean(BoolProperty(form, "Ctl3D", true));
    const QVariant position = form->property("Position");
    FormsDB.FieldByName("FrPosition").SetAsInteger(position.isValid() ? position.toInt() : 0);
    FormsDB.FieldByName("FrScaled").SetAsBoolean(BoolProperty(form, "Scaled", true));
    // An older layout without SelColr20 is still written, but only its first five colours, so that
    // no field it may lack is asked for.
    const int colours = FormsDB.FindField("SelColr20") ? kFormColorCount : kSelColrsKept;
    for (int n = 1; n <= colours; ++n)
        FormsDB.FieldByName("SelColr" + std::to_string(n)).SetAsInteger(entry ? entry->CurrentColors[n - 1] : 0);
    UDataFormToDB(form, FormsDB.FieldByName("FrUserData"));
    FormsDB.PostChange();
}

void TBDEFormsControl::SaveGridRows(QWidget* form, const std::string& instanceName) {
    TableUse use(GridsDB, false);
    // RestoreGrids selects the column-order index on the same table, while the key passed to
    // EditOrAppend below ends in the field name and needs this one.
    GridsDB.SetIndexName(kPK);
    const std::string formName = FormLayoutClassName(form);
    for (const FormGrid& grid : FormGrids(form)) {
        const std::string gridKey = GridKey(grid);
        const TDBGridColumns& columns = grid.grid->Columns();
        const auto shown = [&](const std::string& field) {
            for (int i = 0; i < columns.Count(); ++i)
                if (columns.Items(i)->FieldName() == field) return true;
            return false;
        };
        // Rows of this grid whose field no longer has a column go first, or a column taken out of
        // the grid would come back with the next restore. A grid with no columns loses all its
        // rows.
        GridsDB.First();
        while (!GridsDB.Eof()) {
            if (GridsDB.FieldByName("FormName").AsString() == formName &&
                GridsDB.FieldByName("InstID").AsString() == instanceName &&
                GridsDB.FieldByName("GridName").AsString() == gridKey &&
                !shown(GridsDB.FieldByName("ColFldName").AsString()))
                GridsDB.DeleteChange();  // the next row becomes current
            else
                GridsDB.Next();
        }
        // Makes the deletions part of the data itself instead of leaving them in the change log,
        // where they could still be undone.
        GridsDB.MergeChangeLog();
        for (int i = 0; i < columns.Count(); ++i) {
            const TColumn& column = *columns.Items(i);
            // The field name is the last part of the key, so a column without one has nothing to
            // be found by and is not stored.
            if (column.FieldName().empty()) continue;
            // Two columns on the same field share one row, and the one further right overwrites
            // the other.
            EditOrAppend(GridsDB, {{"FormName", formName},
                                   {"InstID", instanceName},
                                   {"GridName", gridKey},
                                   {"ColFldName", column.FieldName()}});
            // Positions count from 1 and include skipped columns, so gaps can occur; a restore
            // uses only their sequence.
            GridsDB.FieldByName("ColOrder").SetAsInteger(i + 1);
            GridsDB.FieldByName("ColWidth").SetAsInteger(column.Width());
            GridsDB.FieldByName("ColAlgn").SetAsInteger(column.Alignment());
            GridsDB.FieldByName("ColBkColr").SetAsInteger(column.Color());
            GridsDB.FieldByName("ColFontNm").SetAsString(ColFontNameText(column.Font()));
            GridsDB.FieldByName("ColFontSz").SetAsInteger(column.Font().Size);
            GridsDB.FieldByName("ColFontCo").SetAsInteger(column.Font().Color);
            const TColumnTitle& title = column.Title();
            GridsDB.FieldByName("CTitCapt").SetAsString(title.Caption());
            GridsDB.FieldByName("CTitAlgn").SetAsInteger(title.Alignment());
            GridsDB.FieldByName("CTitBkColr").SetAsInteger(title.Color());
            GridsDB.FieldByName("CTitFontNm").SetAsString(title.Font().Name.toStdString());
            GridsDB.FieldByName("CTitFontSz").SetAsInteger(title.Font().Size);
            GridsDB.FieldByName("CTitFontCo").SetAsInteger(title.Font().Color);
            GridsDB.PostChange();
        }
    }
}

// The result is 0 when the window has no entry or no row for this screen size, 1 when only the
// window was restored and 3 when at least one grid got its columns too. Without the window's row
// the grid rows are not looked at.
int TBDEFormsControl::RestFormAttrs(QWidget* form, const std::string& instanceName) {
    TActiveForm* entry = form ? FindActiveForm(FormHandle(form)) : nullptr;
    if (!entry) return 0;
    {
        // The block ends ahead of RestoreGrids, so FormsDB is closed before GridsDB is opened. The
        // early return closes it as well.
        TableUse use(FormsDB, true);
        if (!FormsDB.FindKey({Variant(FormLayoutClassName(form)), Variant(FormInstID(instanceName))})) return 0;
        // Back to the normal state first, so that the bounds set below apply to it and not to a
        // maximized or minimized window.
        form->setWindowState(form->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
        const QRect now = FormBounds(form);
        const int screenWidth = VirtualScreenWidth();
        const int screenHeight = VirtualScreenHeight();
        int left = FormsDB.FieldByName("FrLeft").AsInteger();
        int top = FormsDB.FieldByName("FrTop").AsInteger();
        if (now.width() + left < kKeepOnScreen) left = kKeepOnScreen - now.width();
        // On a screen 1920 wide a stored left of 1900 becomes 1870, which leaves 50 pixels to
        // grab. The test comes second and so has the last word if both apply; the vertical pair
        // works alike.
        if (screenWidth < left + kKeepOnScreen) left = screenWidth - kKeepOnScreen;
        if (now.height() + top < kKeepOnScreen) top = kKeepOnScreen - now.height();
        if (screenHeight < top + kKeepOnScreen) top = screenHeight - kKeepOnScreen;
        MoveFormBounds(form, left, top, FormsDB.FieldByName("FrWidth").AsInteger(),
                       FormsDB.FieldByName("FrHeight").AsInteger());
        form->setWindowTitle(QString::fromStdString(FormsDB.FieldByName("FrCaption").AsString()));
        QFont font = form->font();
        font.setFamily(QString::fromStdString(FormsDB.FieldByName("FrFontNm").AsString()));
        if (const int size = FormsDB.FieldByName("FrFontSz").AsInteger(); size > 0) font.setPointSize(size);
        form->setFont(font);
        if (const TColor color = FormsDB.FieldByName("FrColr").AsInteger(); ColorIsSet(color))
            SetFormColor(form, color);
        form->setProperty("Ctl3D", FormsDB.FieldByName("FrCtl3D").AsBoolean());
        form->setProperty("Scaled", FormsDB.FieldByName("FrScaled").AsBoolean());
        // Colours the table has no fields for end up as 0 and do not keep values from before the
        // restore.
        entry->CurrentColors.fill(0);
        const int colours = FormsDB.FindField("SelColr20") ? kFormColorCount : kSelColrsKept;
        for (int n = 1; n <= colours; ++n)
            entry->CurrentColors[n - 1] = FormsDB.FieldByName("SelColr" + std::to_string(n)).AsInteger();
        UDataDBToForm(form, FormsDB.FieldByName("FrUserData"));
    }
    return RestoreGrids(form, instanceName) ? 3 : 1;
}

bool TBDEFormsControl::RestoreGrids(QWidget* form, const std::string& instanceName) {
    // Under this index the rows of one grid follow each other by ColOrder, and that sequence
    // becomes the order of the columns.
    GridsDB.SetIndexName(kGrColOrder);
    TableUse use(GridsDB, true);
    const std::string formName = FormLayoutClassName(form);
    bool restored = false;
    for (const FormGrid& grid : FormGrids(form)) {
        const std::string gridKey = GridKey(grid);
        TDBGridColumns& columns = grid.grid->Columns();
        // Stays true until a stored row of this grid turns up. A grid without rows therefore keeps
        // its present columns and does not count as restored.
        bool first = true;
        columns.BeginUpdate();
        try {
            for (GridsDB.First(); !GridsDB.Eof(); GridsDB.Next()) {
                if (GridsDB.FieldByName("FormName").AsString() != formName ||
                    GridsDB.FieldByName("InstID").AsString() != instanceName ||
                    GridsDB.FieldByName("GridName").AsString() != gridKey)
                    continue;
                if (first) columns.Clear();
                first = false;
                TColumn& column = columns.Add();
                column.SetFieldName(GridsDB.FieldByName("ColFldName").AsString());
                column.SetWidth(GridsDB.FieldByName("ColWidth").AsInteger());
                // The stored number is brought into 0 to 2 before the cast, so 7 becomes 2 and -1
                // becomes 0 and the enum gets no value outside that range.
                column.SetAlignment(
                    static_cast<TAlignment>(std::clamp(GridsDB.FieldByName("ColAlgn").AsInteger(), 0, 2)));
                // A stored colour that is not set leaves the column with the one it was created
                // with.
                if (const TColor color = GridsDB.FieldByName("ColBkColr").AsInteger(); ColorIsSet(color))
                    column.SetColor(color);
                TFont font = column.Font();
                ApplyColFontName(GridsDB.FieldByName("ColFontNm").AsString(), font);
                font.Size = GridsDB.FieldByName("ColFontSz").AsInteger();
                font.Color = GridsDB.FieldByName("ColFontCo").AsInteger();
                column.SetFont(font);
                TColumnTitle& title = column.Title();
                title.SetCaption(GridsDB.FieldByName("CTitCapt").AsString());
                title.SetAlignment(
                    static_cast<TAlignment>(std::clamp(GridsDB.FieldByName("CTitAlgn").AsInteger(), 0, 2)));
                if (const TColor color = GridsDB.FieldByName("CTitBkColr").AsInteger(); ColorIsSet(color))
                    title.SetColor(color);
                // The title's font is stored without its style, so the work starts from the
                // title's present font, which keeps its style while name, size and colour are
                // replaced.
                TFont titleFont = title.Font();
                titleFont.Name = QString::fromStdString(GridsDB.FieldByName("CTitFontNm").AsString());
                titleFont.Size = GridsDB.FieldByName("CTitFontSz").AsInteger();
                titleFont.Color = GridsDB.FieldByName("CTitFontCo").AsInteger();
                title.SetFont(titleFont);
            }
        } catch (...) {
            // BeginUpdate needs its EndUpdate on the failing path as well, or the grid would be
            // left in the middle of an update.
            columns.EndUpdate();
            throw;
        }
        columns.EndUpdate();
        if (!first) restored = true;
    }
    return restored;
}

// The field gets a block of exactly kFormUserDataSize bytes, shorter data filled up with zeros and
// longer data cut. The result is false only when something was cut; a window without data clears
// the field and counts as success.
bool TBDEFormsControl::UDataFormToDB(QWidget* form, TField& field) {
    const QVariant value = form ? form->property(kFormUserDataProperty) : QVariant();
    const QByteArray data = value.toByteArray();
    if (data.isEmpty()) {
        field.Clear();
        return true;
    }
    std::string block(kFormUserDataSize, '\0');
    std::copy_n(data.constData(), std::min<qsizetype>(data.size(), kFormUserDataSize), block.begin());
    field.SetAsString(block);
    return data.size() <= kFormUserDataSize;
}

bool TBDEFormsControl::UDataDBToForm(QWidget* form, TField& field) {
    const QVariant value = form ? form->property(kFormUserDataProperty) : QVariant();
    QByteArray data = value.toByteArray();
    // The property's present length decides how much can be read back, so the window has to give
    // it a value of full size before the restore. Without one nothing is read.
    if (data.isEmpty() || field.Size() > kUserDataFieldLimit) return false;
    const std::string block = field.AsString();
    const std::string_view probe(block.data(), std::min<std::size_t>(block.size(), kUserDataProbe));
    // An empty block leaves the property as the window set it; the result then tells only whether
    // the property fits a block.
    if (probe.find_first_not_of('\0') == std::string_view::npos) return data.size() <= kFormUserDataSize;
    // The smallest of the three lengths bounds the copy, so neither the property nor the block is
    // overrun. Bytes of the property past that count keep their values.
    const auto count = std::min<qsizetype>({data.size(), kFormUserDataSize, static_cast<qsizetype>(block.size())});
    std::copy_n(block.data(), count, data.data());
    // data is a copy of the property's value, so the bytes read reach the window only through this
    // call.
    form->setProperty(kFormUserDataProperty, data);
    return data.size() <= kFormUserDataSize;
}
