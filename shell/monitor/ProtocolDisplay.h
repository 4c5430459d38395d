#pragma once
// The monitor's protocol list: one line per log record, the category letter first, then the
// time, two no-break spaces and the text. The model keeps the lines, the delegate paints each in
// its category's colours, cut to its first 256 characters for the eye only. The formats of a
// record's display and file lines live here too, so that the list and the protocol file agree.
// User-interface thread only.

#include <string>
#include <vector>

#include <QAbstractListModel>
#include <QStringList>
#include <QStyledItemDelegate>

#include "platform/DateTime.h"

// The no-break space of the protocol lines.
inline constexpr const char* kProtocolNbsp = "\xC2\xA0";
// More than this many characters are drawn cut, with "...".
inline constexpr int kProtocolDrawnChars = 256;
// The list keeps this many lines while it scrolls.
inline constexpr int kProtocolKeptLines = 1024;

// A record's text as the protocol takes it: each CR LF one no-break space, each TAB a blank.
std::string CleanProtocolText(const std::string& text);
// category letter, "hh:nn:ss", NBSP, NBSP, text.
std::string ProtocolDisplayLine(TDateTime time, char kind, const std::string& text);
// "hh:nn:ss", NBSP, NBSP, "[", category letter, "]", then NBSP and the text when there is one.
std::string ProtocolFileLine(TDateTime time, char kind, const std::string& text);
// What the viewer shows of a display line: the text without its letter and every pair of
// no-break spaces a line break; the comment names the category ("неизвестный тип сообщения"
// for an empty line).
void ProtocolViewerText(const std::string& line, std::string& text, std::string& comment);

class TProtocolLineModel final : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void Append(const QString& line);
    void RemoveFirst();
    void Clear();
    int Count() const { return static_cast<int>(lines_.size()); }
    const QString& Line(int row) const { return lines_[row]; }

private:
    QStringList lines_;
};

class TProtocolLineDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // What the list draws of a line: the letter as a blank, and at most 256 characters + "...".
    static QString DrawnText(const QString& line);
};
