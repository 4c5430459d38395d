// The value list of the property grid: a top-level tool window shown without activation, so
// that the edit keeps the keyboard and passes the list its keys.

#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

#include "platform/Clock.h"
#include "ui/properties/PropGlyphs.h"
#include "ui/properties/PropIdents.h"
#include "ui/properties/mxPropEditor.h"

namespace {

// Shows the values a property may take and lets the user pick one with the mouse or by typing the
// beginning of a value. Fill loads the rows from the property and SelectText marks the row that
// equals a given text. Key presses extend search_ and move the current row to the first value
// starting with it, while a mouse release hands the choice back to the editor through ClosePopup.
// The rows are painted by a delegate that asks the editor for its current property.
constexpr int kItemHeight = 15;
constexpr int kSearchLimit = 32;               // characters of the typed beginning kept
constexpr std::int64_t kSearchResetMs = 2000;  // a pause this long starts a new search

// Items drawn by the list itself: colour names with a swatch of the colour before them.
class PopupItemDrawer : public QStyledItemDelegate {
public:
    PopupItemDrawer(TmxPropEditor* editor, QObject* parent) : QStyledItemDelegate(parent), editor_(editor) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The kind is read from the editor at each paint and is not stored with the rows, so
        // swatches depend on Current, not on the property last given to Fill.
        const bool colors = editor_->Current != nullptr && editor_->Current->Kind == pkColor;
        if (!colors) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const bool selected = option.state & QStyle::State_Selected;
        const QColor back = option.palette.color(selected ? QPalette::Highlight : QPalette::Base);
        painter->fillRect(option.rect, back);
        // A name that is no colour identifier leaves this 0, and the swatch is then drawn for the
        // value 0.
        TColor color = 0;
        const QString name = index.data().toString();
        IdentToColor(name.toStdString(), color);
        DrawColorSwatch(*painter, option.rect, color, false, back);
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(option.rect.adjusted(option.rect.height() + 4, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop, name);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The row grows with the font: a font height of 16 gives 18 pixels, one of 12 stays at 15.
        const int height = std::max(kItemHeight, option.fontMetrics.height() + 2);
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), height);
    }

private:
    TmxPropEditor* editor_;
};

}  // namespace

TPopupList::TPopupList(TmxPropEditor* editor) : QListWidget(nullptr), editor_(editor) {
    setObjectName("PopupList");
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFrameShape(QFrame::Box);
    setFocusPolicy(Qt::NoFocus);
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setItemDelegate(new PopupItemDrawer(editor, this));
}

void TPopupList::Fill(const TmxBaseProp& prop) {
    clear();
    TStrArray values;
    prop.GetValues(&values);
    for (const std::string& value : values) addItem(QString::fromStdString(value));
    // Font and charset names are sorted for display; the other kinds keep the order GetValues
    // delivers.
    if (prop.Kind == pkFontName || prop.Kind == pkFontCharset) sortItems();
}

void TPopupList::SelectText(const QString& text) {
    // Dropping the old choice first leaves no current row when no value matches.
    setCurrentRow(-1);
    for (int i = 0; i < count(); ++i) {
        if (item(i)->text().compare(text, Qt::CaseInsensitive) == 0) {
            setCurrentRow(i);
            return;
        }
    }
}

void TPopupList::mouseReleaseEvent(QMouseEvent* event) {
    QListWidget::mouseReleaseEvent(event);
    // The base class handles the release first, so the current row is settled before the popup
    // closes. The argument is true when the button was released inside the list.
    editor_->ClosePopup(rect().contains(event->position().toPoint()));
}

void TPopupList::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Escape) {
        // The whole typed beginning is dropped, not just its last character, and the current row
        // stays where it is.
        search_.clear();
        return;
    }
    const QString typed = event->text();
    // Keys without a single printable character, such as the arrows, keep their normal list
    // behaviour.
    if (typed.size() != 1 || !typed.front().isPrint()) {
        QListWidget::keyPressEvent(event);
        return;
    }
    const std::int64_t now = ClockMs();
    if (now - lastKeyMs_ > kSearchResetMs) search_.clear();
    lastKeyMs_ = now;
    // Typing "c", "l", "r" without a long pause searches for "clr". A character that leads to no
    // match stays in search_ and the current row does not move.
    search_ = (search_ + typed).right(kSearchLimit);
    for (int i = 0; i < count(); ++i) {
        if (item(i)->text().startsWith(search_, Qt::CaseInsensitive)) {
            setCurrentRow(i);
            return;
        }
    }
}
