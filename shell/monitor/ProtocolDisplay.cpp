/*
 * Turns log records into single-line texts, keeps them in a flat Qt list model and paints them.
 * The category letter travels as the first character of the display line: ProtocolDisplayLine puts
 * it there, the delegate takes the colours from it and ProtocolViewerText the caption. A change to
 * that layout must therefore be made in all three.
 */
#include "shell/monitor/ProtocolDisplay.h"

#include <QPainter>

#include "foundation/LogCategories.h"
#include "foundation/mxStrings.h"

namespace {

// The list is as wide as this many characters: long lines scroll sideways.
constexpr int kScrollChars = 600;

std::string Replace(const std::string& text, const std::string& find, const std::string& with) {
    std::string result;
    StrReplace(text, find, with, result, true);
    return result;
}

}  // namespace

std::string CleanProtocolText(const std::string& text) { return TabsToSpaces(LineBreaksToNbsp(text)); }

std::string ProtocolDisplayLine(TDateTime time, char kind, const std::string& text) {
    return std::string(1, kind) + FormatDateTime("hh:nn:ss", time) + kProtocolNbsp + kProtocolNbsp + text;
}

// With kind E and no text the line ends at the bracket, as in "09:05:07", two no-break spaces,
// "[E]".
std::string ProtocolFileLine(TDateTime time, char kind, const std::string& text) {
    std::string line =
        FormatDateTime("hh:nn:ss", time) + kProtocolNbsp + kProtocolNbsp + "[" + std::string(1, kind) + "]";
    if (!text.empty()) line += kProtocolNbsp + text;
    return line;
}

void ProtocolViewerText(const std::string& line, std::string& text, std::string& comment) {
    if (line.empty()) {
        text.clear();
        comment = "неизвестный тип сообщения";
        return;
    }
    const char kind = line[0];
    comment = std::string(1, kind) + ": " + LogCategoryCaption(kind);
    // The pair after the time becomes a line break. A lone no-break space, left by a single CR LF,
    // stays as it is, while two CR LF in a row come back as one break.
    text = Replace(line.substr(1), std::string(kProtocolNbsp) + kProtocolNbsp, "\r\n");
}

int TProtocolLineModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a line, and lines have no children.
    return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QVariant TProtocolLineModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= lines_.size()) return {};
    // The tooltip gets the whole line, so text cut in the drawing can still be read there.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return lines_[index.row()];
    return {};
}

void TProtocolLineModel::Append(const QString& line) {
    const int row = static_cast<int>(lines_.size());
    // Views must hear of the row before the list changes; the new row's number is the old size.
    beginInsertRows(QModelIndex(), row, row);
    lines_.append(line);
    endInsertRows();
}

void TProtocolLineModel::RemoveFirst() {
    // An empty list has no row 0 to announce as removed.
    if (lines_.isEmpty()) return;
    beginRemoveRows(QModelIndex(), 0, 0);
    lines_.removeFirst();
    endRemoveRows();
}

void TProtocolLineModel::Clear() {
    beginResetModel();
    lines_.clear();
    endResetModel();
}

QString TProtocolLineDelegate::DrawnText(const QString& line) {
    QString text = line;
    // The letter is overwritten, not removed, so it counts towards the limit: 256 characters are
    // drawn whole, 300 become 256 and the dots.
    if (!text.isEmpty()) text[0] = QLatin1Char(' ');
    if (text.size() > kProtocolDrawnChars) text = text.left(kProtocolDrawnChars) + QStringLiteral("...");
    return text;
}

void TProtocolLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    const QString line = index.data().toString();
    // The letter is read from the full line, before DrawnText blanks it.
    const char kind = line.isEmpty() ? ' ' : static_cast<char>(line[0].toLatin1());
    painter->save();
    SetLogCategoryColors(kind, *painter);
    // Set after the category's colours, so that the selection wins; the fill below uses whichever
    // brush was set last.
    if (option.state & QStyle::State_Selected) {
        painter->setBrush(option.palette.highlight());
        painter->setPen(option.palette.highlightedText().color());
    }
    painter->fillRect(option.rect, painter->brush());
    painter->setFont(option.font);
    painter->drawText(option.rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      DrawnText(line));
    painter->restore();
}

QSize TProtocolLineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const QFontMetrics metrics(option.font);
    // The same for all rows whatever their text: at an average of 7 pixels a character the width
    // is 4200.
    return {metrics.averageCharWidth() * kScrollChars, metrics.height() + 1};
}
