// The dialogs of the property kinds: files, folders, colours, fonts and the date picker's
// calendar. Each is modal on the user-interface thread.

#include <QApplication>
#include <QCalendarWidget>
#include <QColorDialog>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileDialog>
#include <QFontDialog>
#include <QLineEdit>

#include <cmath>

#include "foundation/ConfigPaths.h"
#include "foundation/mxStrings.h"
#include "ui/controls/VclColors.h"
#include "ui/properties/mxProps.h"

namespace {

// The program's folder, where relative paths start.
QString ProgramFolder() { return QString::fromStdString(ProgramDir()); }

// The full path a dialog returns is made relative to the program's folder: from /opt/app,
// /opt/app/data/a.txt gives data/a.txt and /opt/b.txt gives ../b.txt.
QString RelativeIf(bool relative, const QString& path) {
    return relative ? QDir(ProgramFolder()).relativeFilePath(path) : path;
}

// "Text (*.txt)|*.txt|Any (*.*)|*.*" as the Qt dialogs take it: the descriptions, one a line.
QString QtFilter(const QString& filter) {
    const QStringList parts = filter.split('|');
    QStringList descriptions;
    // Descriptions stand at the even places, patterns at the odd ones. The example gives "Text
    // (*.txt);;Any (*.*)"; Qt reads the pattern from the parentheses, so a description has to
    // carry its own.
    for (int i = 0; i < parts.size(); i += 2) descriptions << parts[i];
    return descriptions.join(";;");
}

// TDateTime counts days from 30.12.1899.
QDate ToQDate(TDateTime value) { return QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(value))); }

// Whole days only, without a time of day: 1.1.1900 gives 2.
TDateTime FromQDate(const QDate& date) { return static_cast<TDateTime>(QDate(1899, 12, 30).daysTo(date)); }

}  // namespace

bool TmxFileProp::Browse() {
    const QString dir = InitialDir.isEmpty() ? ProgramFolder() : InitialDir;
    QFileDialog dialog(QApplication::activeWindow(), DialogTitle, dir, QtFilter(Filter));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(DefaultExt);
    const QStringList filters = dialog.nameFilters();
    // FilterIndex counts from 1; 0 or a number past the end leaves the dialog's own choice of
    // filter.
    if (FilterIndex > 0 && FilterIndex <= filters.size()) dialog.selectNameFilter(filters[FilterIndex - 1]);
    const QString current = QString::fromStdString(GetAsString());
    if (!current.isEmpty()) dialog.selectFile(current);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    SetValue(Variant(RelativeIf(Relative, dialog.selectedFiles().front()).toStdString()));
    return true;
}

bool TmxFolderProp::Browse() {
    // Emptied before the dialog opens, so a cancelled choice leaves ItemIdList empty while the
    // property keeps its value. After a choice it holds the full path, even when the value is made
    // relative.
    ItemIdList.clear();
    const QString folder =
        QFileDialog::getExistingDirectory(QApplication::activeWindow(), BrowseTitle, ProgramFolder());
    if (folder.isEmpty()) return false;
    ItemIdList = folder;
    SetValue(Variant(RelativeIf(Relative, folder).toStdString()));
    return true;
}

bool TmxColorProp::Pick() {
    QColorDialog dialog(ResolveColor(GetAsInteger()), QApplication::activeWindow());
    for (const std::string& entry : CustomColors) {
        std::string name, rgb;
        SplitAtChar(entry, name, rgb, true, U'=');
        // "ColorA" .. "ColorP" name the sixteen custom places of the dialog.
        if (name.size() != 6 || name.compare(0, 5, "Color") != 0) continue;
        // 'A' gives 0 and 'P' gives 15; other characters, lower-case letters among them, fail the
        // range test below and the entry is skipped.
        const int index = name[5] - 'A';
        std::int32_t color = 0;
        if (index >= 0 && index < QColorDialog::customCount() && ParsePropInteger("$" + rgb, color))
            QColorDialog::setCustomColor(index, RgbOf(color));
    }
    if (dialog.exec() != QDialog::Accepted) return false;
    SetValue(Variant(QColorToColor(dialog.selectedColor())));
    return true;
}

bool TmxFontProp::Pick() {
    bool ok = false;
    // A cancelled dialog returns a font too, the initial one, so only ok tells whether something
    // was chosen.
    const QFont chosen = QFontDialog::getFont(&ok, GetFont(), QApplication::activeWindow());
    if (!ok) return false;
    SetFont(chosen);
    return true;
}

bool TmxDateProp::DropDown(QDateTimeEdit* picker, QLineEdit* edit) {
    Picker = picker;
    PickerEdit = edit;
    if (picker == nullptr || !picker->isVisible() || picker->focusPolicy() == Qt::NoFocus) return true;
    // calendarWidget() returns null while the calendar popup is off, so this has to come first.
    picker->setCalendarPopup(true);
    picker->setDate(ToQDate(GetAsDate()));
    QCalendarWidget* calendar = picker->calendarWidget();
    // The calendar is opened by hand below, so its selection is set to the property's date here.
    calendar->setSelectedDate(picker->date());
    QObject::connect(
        calendar, &QCalendarWidget::clicked, picker, [this] { PickerCloseUp(); }, Qt::SingleShotConnection);
    picker->setFocus();
    // The picker is too small to click: its calendar window is opened under the edit instead.
    QWidget* below = edit != nullptr ? static_cast<QWidget*>(edit) : picker;
    QWidget* popup = calendar->window();
    popup->move(below->mapToGlobal(QPoint(0, below->height())));
    popup->show();
    return true;
}

// Ends what DropDown began: the chosen date goes into the property first, then the edit shows the
// property's own text for it. With both pointers cleared, a further call does nothing.
void TmxDateProp::PickerCloseUp() {
    if (Picker != nullptr) SetValue(Variant::FromDateTime(FromQDate(Picker->calendarWidget()->selectedDate())));
    if (PickerEdit != nullptr) {
        PickerEdit->setText(QString::fromStdString(GetAsString()));
        PickerEdit->setFocus();
    }
    Picker = nullptr;
    PickerEdit = nullptr;
}
