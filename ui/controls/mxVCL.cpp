/*
 * Helpers for a Qt interface: combo boxes drawn from item data, forms found and closed through
 * ScreenForms(), walks over control trees, property writes through the meta-object system, and key
 * filtering. The period and date combos keep empty item texts and a number in each item's data; a
 * delegate paints the drop-down and an event filter paints the closed box, both ending in
 * DrawItemText. Form operations test WinControlAlive before they touch a window, and several turn
 * exceptions into -1. SetKeyPressHandler puts a filter on a control that hands each typed
 * character by reference to a handler such as KeyPressFloatOnly, which may change or clear it.
 */
#include "ui/controls/mxVCL.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QString>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QStylePainter>
#include <QToolBar>
#include <QAbstractButton>

#include <algorithm>
#include <cmath>
#include <functional>

#include "foundation/FormatSettings.h"
#include "foundation/IntText.h"
#include "ui/controls/ScreenForms.h"

namespace {

// The array position is the period code, so code 6 gives "последнюю неделю". The bound 9 is
// repeated in PeriodText and FillPeriodCombo; adding or removing a text means changing all of
// them, and reordering changes the meaning of every code.
const char* const kPeriodTexts[9] = {
    "последний день",   "последние 2 дня",  "последние 3 дня", "последние 4 дня", "последние 5 дней",
    "последние 6 дней", "последнюю неделю", "последний месяц", "весь период",
};

// The index of "весь период", which ComboGetIndex answers when there is no combo. It works as an
// index and as a code alike because FillPeriodCombo adds the codes in ascending order from 0.
constexpr int kPeriodNone = 8;

// ---- owner drawing of the period and date combos ----

enum class ComboKind { Period, Date };

// The delegate and the closed-box filter both come through here, so an item reads the same in the
// list and in the field.
void DrawComboItem(ComboKind kind, QComboBox* combo, int index, const QRect& rect, QPainter& canvas) {
    if (kind == ComboKind::Period)
        DrawPeriodComboItem(combo, index, rect, canvas);
    else
        DrawDateComboItem(combo, index, rect, canvas);
}

// Sets the canvas as the toolkit does before an owner-draw call: the highlight for a selected
// item, the window colours otherwise.
void PrepareCanvas(QPainter& canvas, const QPalette& palette, bool selected) {
    // DrawItemText fills the item with whatever brush it finds on the canvas, so this brush
    // becomes the background of the row.
    canvas.setBrush(palette.brush(selected ? QPalette::Highlight : QPalette::Base));
    canvas.setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
}

// The drop-down's items.
class ComboItemDelegate : public QStyledItemDelegate {
public:
    // The combo is passed as QObject parent and so owns the delegate; combo_ is a QPointer and
    // reads as null once the combo is gone.
    ComboItemDelegate(ComboKind kind, QComboBox* combo) : QStyledItemDelegate(combo), kind_(kind), combo_(combo) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (!combo_) return;
        // DrawItemText may leave a grey pen behind for a disabled combo, and the view shares this
        // painter between rows, so the state is saved and restored around each item.
        painter->save();
        painter->setFont(option.font);
        PrepareCanvas(*painter, option.palette, option.state & QStyle::State_Selected);
        DrawComboItem(kind_, combo_, index.row(), option.rect, *painter);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QFontMetrics fm(option.font);
        // The model's texts are empty, so the base class would measure nothing; the size comes
        // from the text worked out from the item's data. A text 100 pixels wide asks for 108:
        // DrawItemText uses 2 of the spare 8 as the left margin.
        const QString text = QString::fromStdString(ItemText(index.row()));
        return {fm.horizontalAdvance(text) + 8, fm.height() + 4};
    }

    // Serves the measuring in sizeHint; the painting takes its text from the Draw...ComboItem
    // routines. An index out of range gives an empty text.
    std::string ItemText(int index) const {
        if (!combo_ || index < 0 || index >= combo_->count()) return {};
        const int code = combo_->itemData(index).toInt();
        if (kind_ == ComboKind::Period) return PeriodText(code);
        return code > 0 ? FormatDateTime("dd/mm/yyyy", code) : std::string("сегодня");
    }

private:
    ComboKind kind_;
    QPointer<QComboBox> combo_;
};

// The closed combo: its frame and button as the style draws them, the selected item by the
// owner-draw routine.
class ComboPaintFilter : public QObject {
public:
    ComboPaintFilter(ComboKind kind, QComboBox* combo) : QObject(combo), kind_(kind) {
        // InstallComboDrawing finds an installed filter again by this object name, so both places
        // must keep the same string.
        setObjectName(QStringLiteral("mxVCLComboDraw"));
    }
    ComboKind Kind() const { return kind_; }

protected:
    // Takes over the whole paint event of a combo that is not editable. Other events, and editable
    // combos, go on to the normal handling.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* combo = qobject_cast<QComboBox*>(watched);
        if (!combo || event->type() != QEvent::Paint || combo->isEditable()) return false;
        QStylePainter p(combo);
        QStyleOptionComboBox opt;
        opt.initFrom(combo);
        opt.editable = false;
        opt.frame = combo->hasFrame();
        // Asks the style for all parts, so that the frame and the arrow button are both drawn; the
        // field's contents follow below.
        opt.subControls = QStyle::SC_All;
        if (combo->view() && combo->view()->isVisible()) opt.state |= QStyle::State_On;
        p.drawComplexControl(QStyle::CC_ComboBox, opt);
        const QRect field =
            combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
        const int index = combo->currentIndex();
        // With nothing selected the index is -1, and the box shows its frame and button with an
        // empty field.
        if (index >= 0) {
            // Centres a strip of one text line in the field, because DrawItemText writes from the
            // top. With a field 24 high and a font 16 high, h is 18 and the strip starts 3 pixels
            // down.
            const int h = std::min(field.height(), combo->fontMetrics().height() + 2);
            const QRect r(field.left(), field.top() + (field.height() - h) / 2, field.width(), h);
            p.setFont(combo->font());
            p.setClipRect(field);
            // The style's field stays: the routine writes over it in the button's text colour.
            p.setBrush(Qt::NoBrush);
            p.setPen(combo->palette().color(QPalette::ButtonText));
            DrawComboItem(kind_, combo, index, r, p);
        }
        // Swallows the event: the combo's own painting would otherwise run afterwards and cover
        // what was drawn here.
        return true;
    }

private:
    ComboKind kind_;
};

// The closed combo is kept wide enough for the longest of its texts.
void InstallComboDrawing(QComboBox* combo, ComboKind kind, const QString& longest) {
    // Refilling a combo comes through here again. A filter of the same kind stays in place, so
    // filters do not pile up; one of the other kind is removed before the new one goes in.
    if (auto* old = combo->findChild<ComboPaintFilter*>(QStringLiteral("mxVCLComboDraw"), Qt::FindDirectChildrenOnly)) {
        if (old->Kind() == kind) return;
        combo->removeEventFilter(old);
        delete old;
    }
    combo->installEventFilter(new ComboPaintFilter(kind, combo));
    combo->setItemDelegate(new ComboItemDelegate(kind, combo));
    const QFontMetrics fm(combo->font());
    const int x = std::max(fm.horizontalAdvance(QLatin1Char('x')), 1);
    // The minimum length is counted in characters, so the pixel width is divided by that of 'x',
    // rounded up, with one character to spare. For a text of 100 pixels and an 'x' of 7: (100 + 6)
    // / 7 + 1 = 16. The max above keeps the divisor from being 0.
    combo->setMinimumContentsLength((fm.horizontalAdvance(longest) + x - 1) / x + 1);
    // Under this policy the minimum length set above decides the width; the items' texts are empty
    // and could not.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
}

void DrawItemText(QComboBox* combo, const std::string& text, const QRect& rect, QPainter& canvas) {
    // The fill is done without a pen so that no outline appears, and restore brings back the
    // caller's pen for the text. When the caller set Qt::NoBrush, as the closed box does, the
    // rectangle paints nothing.
    canvas.save();
    canvas.setPen(Qt::NoPen);
    canvas.drawRect(rect);
    canvas.restore();
    if (combo && !combo->isEnabled()) canvas.setPen(QColor(128, 128, 128));
    const QRect textRect(rect.left() + 2, rect.top() + 1, std::max(rect.width() - 2, 0),
                         std::max(rect.height() - 1, 0));
    canvas.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, QString::fromStdString(text));
}

// ---- forms ----

// The toolkit's bars: panels, tool bars, cool bars, status bars.
bool IsBar(const QWidget* widget) {
    if (qobject_cast<const QToolBar*>(widget) || qobject_cast<const QStatusBar*>(widget)) return true;
    for (const QMetaObject* m = widget->metaObject(); m; m = m->superClass()) {
        const QByteArray name = m->className();
        if (name == "QFrame" && m == widget->metaObject()) return true;
        if (name.endsWith("Panel") || name.endsWith("CoolBar")) return true;
    }
    return false;
}

// Recursion goes on inside bars alone: a panel within a group box is not reached, while a panel
// within a panel is coloured and counted, giving 2. Children that are windows of their own are
// passed over.
int ColourBars(QWidget* parent, const QColor& colour, bool refresh) {
    int count = 0;
    for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow() || !IsBar(child)) continue;
        QPalette pal = child->palette();
        pal.setColor(QPalette::Window, colour);
        child->setPalette(pal);
        // A child widget does not by default paint its own background, so without this the new
        // Window colour might not show.
        child->setAutoFillBackground(true);
        if (refresh) child->update();
        ++count;
        count += ColourBars(child, colour, refresh);
    }
    return count;
}

// The control's line edit and how TextAfterKeyPress reads it.
bool EditState(const QWidget* edit, QString& text, int& selStart, int& selLength) {
    const QLineEdit* line = qobject_cast<const QLineEdit*>(edit);
    if (const auto* combo = qobject_cast<const QComboBox*>(edit)) {
        line = combo->lineEdit();
        // A combo without a line edit has no cursor; its current text is taken with the position
        // at the end, so a typed key counts as appended.
        if (!line) {
            text = combo->currentText();
            selStart = static_cast<int>(text.size());
            selLength = 0;
            return true;
        }
    }
    if (!line) return false;
    text = line->text();
    // QLineEdit reports -1 as the selection start when nothing is selected, hence the cursor
    // position in the other branch.
    if (line->hasSelectedText()) {
        selStart = line->selectionStart();
        selLength = static_cast<int>(line->selectedText().size());
    } else {
        selStart = line->cursorPosition();
        selLength = 0;
    }
    return true;
}

// The caption property that stands for the toolkit's Caption on this object.
const char* CaptionPropertyOf(const QObject* object) {
    if (object->metaObject()->indexOfProperty("Caption") >= 0) return "Caption";
    if (qobject_cast<const QAbstractButton*>(object) || qobject_cast<const QLabel*>(object) ||
        qobject_cast<const QAction*>(object))
        return "text";
    if (qobject_cast<const QGroupBox*>(object)) return "title";
    if (const auto* w = qobject_cast<const QWidget*>(object); w && w->isWindow()) return "windowTitle";
    return nullptr;
}

class KeyPressFilter : public QObject {
public:
    KeyPressFilter(QWidget* control, std::function<void(QChar&)> handler)
        : QObject(control), handler_(std::move(handler)) {
        setObjectName(QStringLiteral("mxVCLKeyPress"));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || resending_) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Arrows and function keys carry no text, and shortcuts carry a modifier; both reach the
        // control without the handler seeing them.
        if (text.size() != 1 || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            return false;
        const QChar original = text[0];
        // Tab, Escape and the other control characters below 0x20 also bypass the handler, so a
        // digits-only filter does not block moving between fields.
        if (original.unicode() < 0x20 && original != QLatin1Char('\b') && original != QLatin1Char('\r')) return false;
        QChar ch = original;
        handler_(ch);
        // Returning true ends the delivery, so a cleared character never gets to the control.
        if (ch.isNull()) return true;
        if (ch == original) return false;
        // The character of the event is replaced by sending a new event that keeps the key code,
        // modifiers and repeat data of the first.
        QKeyEvent changed(key->type(), key->key(), key->modifiers(), QString(ch), key->isAutoRepeat(),
                          static_cast<quint16>(key->count()));
        // The new event passes through this same filter. The flag lets it by; otherwise the
        // handler would run again on its own result. The original event is then swallowed, so one
        // character arrives.
        resending_ = true;
        QCoreApplication::sendEvent(watched, &changed);
        resending_ = false;
        return true;
    }

private:
    std::function<void(QChar&)> handler_;
    bool resending_ = false;
};

}  // namespace

// ---- combo boxes ----

std::string PeriodText(int code) { return code >= 0 && code < 9 ? kPeriodTexts[code] : std::string(); }

// Compares the model's texts. Items filled by FillPeriodCombo and FillDateCombo have empty ones,
// so a text seen in those combos is not found here.
bool ComboSelectText(QComboBox* combo, const std::string& text) {
    if (!combo) return false;
    const int index = combo->findText(QString::fromStdString(text), Qt::MatchFixedString);
    combo->setCurrentIndex(index);
    // Shows the item's own spelling, which may differ in case from the text asked for.
    if (combo->isEditable()) combo->setEditText(index >= 0 ? combo->itemText(index) : QString());
    return index >= 0;
}

void FillPeriodCombo(QComboBox* combo) {
    if (!combo) return;
    combo->clear();
    // The code goes into the item's data, from which the drawing routines read it back.
    for (int code = 0; code < 9; ++code) combo->addItem(QString(), code);
    combo->setMaxVisibleItems(9);
    InstallComboDrawing(combo, ComboKind::Period, QStringLiteral("последнюю неделю"));
}

void ComboSetIndex(QComboBox* combo, int index) {
    if (combo) combo->setCurrentIndex(index);
}

// A combo with nothing selected answers -1, which differs from the answer for no combo.
int ComboGetIndex(const QComboBox* combo) { return combo ? combo->currentIndex() : kPeriodNone; }

void DrawPeriodComboItem(QComboBox* combo, int index, const QRect& rect, QPainter& canvas) {
    // An index out of range becomes code -1, for which PeriodText is empty, so the rectangle is
    // filled but nothing is written.
    const int code = combo && index >= 0 && index < combo->count() ? combo->itemData(index).toInt() : -1;
    DrawItemText(combo, PeriodText(code), rect, canvas);
}

void FillDateCombo(QComboBox* combo, const std::vector<int>& days) {
    if (!combo) return;
    combo->clear();
    // This item must stay first: ComboGetDate reads index 0 as today, and ComboSelectDate falls
    // back to it.
    combo->addItem(QString(), 0);
    for (const int day : days) combo->addItem(QString(), day);
    InstallComboDrawing(combo, ComboKind::Date, QStringLiteral("00.00.0000"));
}

void ComboSelectDate(QComboBox* combo, TDateTime date) {
    if (!combo) return;
    // The time of day is cut off, so 45000.75 looks for 45000. NaN and infinities become 0, and
    // the cap of 2.0e9 keeps the cast within the range of int.
    const int day = date < 0 || !std::isfinite(date) ? 0 : static_cast<int>(std::min(date, 2.0e9));
    int found = 0;
    // Starts after the blank item. If a day is listed twice the first one is selected.
    for (int i = 1; i < combo->count(); ++i) {
        if (combo->itemData(i).toInt() == day) {
            found = i;
            break;
        }
    }
    combo->setCurrentIndex(combo->count() > 0 ? found : -1);
    combo->update();
}

TDateTime ComboGetDate(const QComboBox* combo) {
    // Covers both -1 (nothing selected) and 0 (the blank item).
    if (!combo || combo->currentIndex() <= 0) return Today();
    return combo->itemData(combo->currentIndex()).toInt();
}

void DrawDateComboItem(QComboBox* combo, int index, const QRect& rect, QPainter& canvas) {
    const int day = combo && index >= 0 && index < combo->count() ? combo->itemData(index).toInt() : 0;
    DrawItemText(combo, day > 0 ? FormatDateTime("dd\".\"mm\".\"yyyy", day) : std::string("сегодня"), rect, canvas);
}

// ---- forms and windows ----

WindowHandle FormHandle(const QWidget* form) {
    // Casts across from QWidget to an interface that the form's class may also implement; a null
    // form casts to null and gives 0.
    const auto* target = dynamic_cast<const MessageTarget*>(form);
    return target ? target->Handle() : 0;
}

QWidget* FormOfHandle(WindowHandle handle) {
    // FormHandle answers 0 for a form that takes no messages, so without this test handle 0 would
    // match the first such form.
    if (handle == 0) return nullptr;
    for (const QPointer<QWidget>& form : ScreenForms())
        if (form && FormHandle(form) == handle) return form.data();
    return nullptr;
}

bool WinControlAlive(const QWidget* control) {
    try {
        if (!control || !control->testAttribute(Qt::WA_WState_Created)) return false;
        if (const auto* target = dynamic_cast<const MessageTarget*>(control)) return IsWindow(target->Handle());
        return true;
    } catch (...) {
        return false;
    }
}

bool FormIsGone(const QWidget* form) { return !WinControlAlive(form); }

QWidget* DockHostForm(QWidget* control) {
    if (!control || !control->parentWidget() || control->isWindow()) return nullptr;
    return control->window();
}

QWidget* HostFormOf(QWidget* control) { return DockHostForm(control); }

void FloatControlInPlace(QWidget* control) {
    if (!control || control->isWindow() || !control->parentWidget()) return;
    // Must be read before setParent: afterwards the old parent no longer places the control.
    const QRect screenRect(control->mapToGlobal(QPoint(0, 0)), control->size());
    control->setParent(nullptr, Qt::Window);
    // Moves the top edge alone: a control at y = 200 and 50 high becomes a window at y = 188 and
    // 62 high.
    control->setGeometry(screenRect.adjusted(0, -12, 0, 0));
    // Changing the parent hides a widget in Qt, so it has to be shown again.
    control->show();
}

int ShowFormNormal(QWidget* form) {
    try {
        if (!WinControlAlive(form)) return 1;
        QWidget* target = DockHostForm(form);
        if (!target) target = form;
        // Clears just these two bits; other state flags, such as full screen, are kept.
        target->setWindowState(target->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
        target->show();
        target->raise();
        return 0;
    } catch (...) {
        return -1;
    }
}

void CloseFormWindow(QWidget* form) {
    try {
        if (WinControlAlive(form) && form->isVisible()) form->close();
    } catch (...) {
        // Errors of a closing form are its own.
    }
}

// The count is of live forms not in the list, including hidden ones, for which CloseFormWindow
// does nothing.
int CloseFormsExcept(const std::vector<QWidget*>& keep) {
    try {
        int count = 0;
        for (const QPointer<QWidget>& form : ScreenForms()) {
            if (!WinControlAlive(form) || std::find(keep.begin(), keep.end(), form.data()) != keep.end()) continue;
            CloseFormWindow(form);
            ++count;
        }
        return count;
    } catch (...) {
        return -1;
    }
}

namespace {

// Closes the live forms that `which` picks; how many, or -1 when closing failed.
int CloseFormsWhere(const std::function<bool(const QWidget&)>& which) {
    try {
        int count = 0;
        for (const QPointer<QWidget>& form : ScreenForms()) {
            // The alive test comes first, because a null entry must not be dereferenced for the
            // predicate.
            if (!WinControlAlive(form) || !which(*form)) continue;
            CloseFormWindow(form);
            ++count;
        }
        return count;
    } catch (...) {
        return -1;
    }
}

}  // namespace

int CloseFormsExceptClasses(const std::vector<const QMetaObject*>& keep) {
    return CloseFormsWhere([&keep](const QWidget& form) {
        const QMetaObject* meta = form.metaObject();
        // A null class in the list matches nothing, and an empty list spares no form.
        return std::none_of(keep.begin(), keep.end(), [meta](const QMetaObject* c) { return c && meta->inherits(c); });
    });
}

int CloseFormsOfClass(const std::string& className) {
    const QString wanted = QString::fromStdString(className);
    return CloseFormsWhere([&wanted](const QWidget& form) {
        // Compares the exact class name, with any namespace in it; unlike CloseFormsExceptClasses,
        // derived classes do not match.
        return QString::fromLatin1(form.metaObject()->className()).compare(wanted, Qt::CaseInsensitive) == 0;
    });
}

QWidget* FindOpenForm(const QMetaObject* formClass) {
    if (!formClass) return nullptr;
    for (const QPointer<QWidget>& form : ScreenForms())
        if (form && form->metaObject()->inherits(formClass) && WinControlAlive(form)) return form.data();
    return nullptr;
}

int EnableAndFocus(QWidget* control, bool refresh) {
    try {
        if (!WinControlAlive(control)) return 1;
        control->setEnabled(true);
        // In Qt a control stays disabled while a parent is disabled, so setEnabled(true) may not
        // be enough. The answer is then 1, though the control's own flag has been set.
        if (!control->isEnabled() || !control->isVisible()) return 1;
        if (control->focusPolicy() != Qt::NoFocus) control->setFocus(Qt::OtherFocusReason);
        if (refresh) control->repaint();
        return 0;
    } catch (...) {
        return -1;
    }
}

int RefreshAllControls(QWidget* form) {
    if (!form) return 0;
    int count = 1;
    form->update();
    for (QWidget* child : form->findChildren<QWidget*>()) {
        child->update();
        ++count;
    }
    return count;
}

void UpdateAllActions(QObject* form) {
    if (!form) return;
    for (QAction* action : form->findChildren<QAction*>()) {
        // Looks the method up by its signature, so an action whose class declares no invokable
        // Update() is skipped. The direct connection runs each update to its end before the next
        // action is tried.
        const int index = action->metaObject()->indexOfMethod("Update()");
        if (index >= 0) action->metaObject()->method(index).invoke(action, Qt::DirectConnection);
    }
}

int SetBarsColor(QWidget* control, TColor color, bool refresh) {
    if (!control) return 0;
    // The colour is resolved once, against the palette of the starting control, and used for all
    // bars below; the control itself is not coloured.
    return ColourBars(control, ResolveColor(color, control->palette()), refresh);
}

void SetStatusPanelText(QStatusBar* bar, int index, const std::string& text, bool check) {
    (void)check;  // the panels are always checked: a wrong index does nothing
    if (!bar) return;
    const QList<QLabel*> panels = bar->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    if (index < 0 || index >= panels.size()) return;
    panels[index]->setText(QString::fromStdString(text));
    bar->update();
}

QScrollArea* FindChildScrollBox(QWidget* control) {
    if (!control) return nullptr;
    if (auto* box = qobject_cast<QScrollArea*>(control)) return box;
    for (QWidget* child : control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (QScrollArea* box = FindChildScrollBox(child)) return box;
    return nullptr;
}

QScrollArea* FindParentScrollBox(QWidget* control) {
    for (QWidget* p = control ? control->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto* box = qobject_cast<QScrollArea*>(p)) return box;
    return nullptr;
}

void ScrollBoxScroll(QScrollArea* box, bool up, int n) {
    if (!box) return;
    QScrollBar* bar = box->verticalScrollBar();
    // With a single step of 20, n = 3 moves by 60, and n = 0 or -3 by 20. setValue keeps the
    // result within the bar's range.
    const int step = bar->singleStep() * std::max(n, 1);
    bar->setValue(bar->value() + (up ? -step : step));
}

int BindEditUpDown(QLineEdit* edit, QSpinBox* updown, int def) {
    if (!edit) return def;
    int value = StrToIntDef(edit->text().trimmed().toStdString(), def);
    if (updown) {
        // The inner max keeps the upper bound from falling below the lower, which std::clamp
        // requires. With a range of 0 to 100, a text of "150" gives 100; the edit's text is not
        // rewritten.
        value = std::clamp(value, updown->minimum(), std::max(updown->minimum(), updown->maximum()));
        if (updown->value() != value) updown->setValue(value);
    }
    return value;
}

int TextWidthForFont(const std::string& text, const QFont* font) {
    if (text.empty() || !font) return 0;
    return QFontMetrics(*font).horizontalAdvance(QString::fromStdString(text));
}

int AnimateWindowSafe(QWidget*, int, std::uint32_t) { return 0; }

// ---- group enabling and published properties ----

void EnableGroupControls(QWidget* group, bool on) {
    if (!group) return;
    // The group itself keeps its state. Deeper controls follow through Qt's own passing on of the
    // disabled state from parent to child.
    for (QWidget* child : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->setEnabled(on);
}

void SetEnabledProp(const std::vector<QObject*>& objects, bool on) {
    for (QObject* object : objects) {
        if (!object) continue;
        // A class's own "Enabled" property goes before Qt's "enabled"; objects with neither are
        // skipped.
        const char* name = object->metaObject()->indexOfProperty("Enabled") >= 0 ? "Enabled" : "enabled";
        const int index = object->metaObject()->indexOfProperty(name);
        if (index >= 0) object->metaObject()->property(index).write(object, on);
    }
}

void SetCaptionProp(const std::vector<QObject*>& objects, const std::string& text) {
    for (QObject* object : objects) {
        if (!object) continue;
        if (const char* name = CaptionPropertyOf(object)) {
            const QMetaProperty p = object->metaObject()->property(object->metaObject()->indexOfProperty(name));
            // The text is converted to the type that the property declares, with QString as the
            // form for the rest.
            if (p.metaType() == QMetaType::fromType<std::string>())
                p.write(object, QVariant::fromValue(text));
            else if (p.metaType() == QMetaType::fromType<QByteArray>())
                p.write(object, QByteArray::fromStdString(text));
            else
                p.write(object, QString::fromStdString(text));
        }
    }
}

int SetObjectsProp(const std::vector<QObject*>& objects, const std::string& propertyName, const Variant& value) {
    int count = 0;
    try {
        // There are two ways to fail. A missing or read-only property, or a value of the wrong
        // kind, skips that object and the walk goes on; a throw ends it. If the second of three
        // objects refuses the write, the answer is 1.
        for (QObject* object : objects) {
            if (!object) continue;
            const int index = object->metaObject()->indexOfProperty(propertyName.c_str());
            if (index < 0) continue;
            const QMetaProperty p = object->metaObject()->property(index);
            if (!p.isWritable()) continue;
            const VarKind kind = value.Kind();
            const bool integerValue = kind == VarKind::SmallInt || kind == VarKind::Word || kind == VarKind::Integer;
            const bool textValue = value.IsText();
            QVariant v;
            const QMetaType type = p.metaType();
            // Comes before the tests by type, and demands a named enumerator: an integer without
            // one throws and so ends the walk.
            if (p.isEnumType()) {
                const QMetaEnum e = p.enumerator();
                const int key = value.ToInt();
                const char* name = e.valueToKey(key);
                if (!name) throw std::runtime_error("SetObjectsProp: нет значения " + std::to_string(key));
                v = QVariant::fromValue(e.keyToValue(name));
            } else if (type.id() == QMetaType::Bool) {
                if (kind == VarKind::Boolean)
                    v = value.ToBool();
                else if (value.IsNumeric())
                    v = value.ToDouble() != 0;
                else if (textValue)
                    v = !value.ToString().empty();
                else
                    continue;
            } else if (type.id() == QMetaType::Int || type.id() == QMetaType::UInt || type.id() == QMetaType::Short ||
                       type.id() == QMetaType::UShort || type.id() == QMetaType::SChar ||
                       type.id() == QMetaType::UChar || type.id() == QMetaType::Long || type.id() == QMetaType::ULong) {
                // A LargeInt, Double or Boolean value does not fit an integer property and the
                // object is skipped; the floating-point branch below does accept the first two.
                if (!integerValue) continue;
                v = value.ToInt();
            } else if (type == QMetaType::fromType<std::string>() || type == QMetaType::fromType<QByteArray>() ||
                       type.id() == QMetaType::Char) {
                if (!textValue) continue;
                if (type == QMetaType::fromType<std::string>())
                    v = QVariant::fromValue(value.ToString());
                else if (type == QMetaType::fromType<QByteArray>())
                    v = QByteArray::fromStdString(value.ToString());
                else
                    v = QVariant::fromValue(value.ToString().empty() ? '\0' : value.ToString().front());
            } else if (type.id() == QMetaType::Double || type.id() == QMetaType::Float) {
                if (!integerValue && kind != VarKind::LargeInt && kind != VarKind::Double) continue;
                v = value.ToDouble();
            } else if (type.id() == QMetaType::QString || type.id() == QMetaType::QChar) {
                // Stricter than the byte-text branch above, which takes whatever IsText accepts.
                if (kind != VarKind::WideString) continue;
                const QString text = QString::fromStdString(value.ToString());
                if (type.id() == QMetaType::QString)
                    v = text;
                else
                    v = text.isEmpty() ? QChar() : text.front();
            } else {
                continue;
            }
            if (!p.write(object, v))
                throw std::runtime_error("SetObjectsProp: свойство " + propertyName + " не принято");
            ++count;
        }
    } catch (...) {
        // One object's error ends the walk; what was set stays counted.
    }
    return count;
}

// ---- key filters ----

void KeyPressDigitsOnly(QChar& key) {
    if (!(key >= QLatin1Char('0') && key <= QLatin1Char('9')) && key != QLatin1Char('\b')) key = QChar();
}

void KeyPressFloatOnly(QChar& key) {
    // Read anew for each key, so a change of the separator takes effect at once. With ',' as
    // separator, typing 1.5 or 1/5 enters 1,5.
    const QChar ds = QLatin1Char(FormatDecimalSeparator());
    if (key == QLatin1Char(' ') || key == QLatin1Char(',') || key == QLatin1Char('.') || key == QLatin1Char('/') ||
        key == QLatin1Char('\\')) {
        key = ds;
        return;
    }
    if (!(key >= QLatin1Char('0') && key <= QLatin1Char('9')) && key != QLatin1Char('\b') && key != ds) key = QChar();
}

void ComboKeyPressDigits(QComboBox* combo, QChar& key, bool search) {
    // The key is passed on by reference, so the search may still drop a digit that no item's text
    // continues with.
    if ((key >= QLatin1Char('0') && key <= QLatin1Char('9')) || key == QLatin1Char('\b'))
        ComboIncrementalSearch(combo, key, false, search);
    else
        key = QChar();
}

void ComboIncrementalSearch(QComboBox* combo, QChar& key, bool upper, bool search) {
    if (!combo) return;
    // Done before the search test, so upper-casing works without searching too, and the search
    // sees the changed key.
    if (upper) key = key.toUpper();
    if (!search) return;
    const QString after = QString::fromStdString(TextAfterKeyPress(combo, key));
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemText(i).startsWith(after, Qt::CaseInsensitive)) return;
    key = QChar();
}

std::string TextAfterKeyPress(const QWidget* edit, QChar key) {
    QString text;
    int selStart = 0, selLength = 0;
    if (!edit || !EditState(edit, text, selStart, selLength)) return {};
    // The start is limited first because the bound of the length depends on it. For "2024" with
    // the last two characters selected, '5' gives "205" and backspace gives "20".
    selStart = std::clamp(selStart, 0, static_cast<int>(text.size()));
    selLength = std::clamp(selLength, 0, static_cast<int>(text.size()) - selStart);
    if (key == QLatin1Char('\b'))
        text.remove(selStart, selLength);
    else
        text.replace(selStart, selLength, QString(key));
    return text.toStdString();
}

void SetKeyPressHandler(QWidget* control, std::function<void(QChar& key)> handler) {
    if (!control) return;
    // Removes the earlier filter first, so a control has one handler at a time and a new one
    // replaces it instead of running after it.
    if (auto* old = control->findChild<KeyPressFilter*>(QStringLiteral("mxVCLKeyPress"), Qt::FindDirectChildrenOnly)) {
        control->removeEventFilter(old);
        delete old;
    }
    if (handler) control->installEventFilter(new KeyPressFilter(control, std::move(handler)));
}
