/*
 * Turns the program's dialog requests into Qt dialogs and their answers back into plain values.
 * TMessageDialogForm lays out a message from its request: icon and text, then the buttons, then an
 * optional check box. TQtMessageDialogs runs that form as well as the toolkit's colour, font,
 * text, file and folder dialogs. Each call first looks for a widget application and without one
 * answers as if cancelled, or with no wait window. Message and colour dialogs pass through
 * OnApplicationThread, which moves the work to the thread that owns the widgets.
 */
#include "ui/dialogs/MessageDialogForms.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QDir>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>

#include "ui/controls/mxVCL.h"
#include "ui/dialogs/TforWaiting.h"

namespace {

// The check box's place in its panel, as the panel's height and the line above it.
constexpr int kCheckPanelHeight = 40;
// Used as the margin on both sides of the check box row.
constexpr int kCheckLeft = 16;
constexpr int kCheckBoxExtra = 20;  // the box and its gap beside the caption

QStyle::StandardPixmap IconOf(TMsgDlgType type) {
    switch (type) {
        case TMsgDlgType::mtWarning: return QStyle::SP_MessageBoxWarning;
        case TMsgDlgType::mtError: return QStyle::SP_MessageBoxCritical;
        case TMsgDlgType::mtInformation: return QStyle::SP_MessageBoxInformation;
        case TMsgDlgType::mtConfirmation: return QStyle::SP_MessageBoxQuestion;
        case TMsgDlgType::mtCustom: return QStyle::SP_CustomBase;
    }
    // Reached only by a value outside the enumeration.
    return QStyle::SP_CustomBase;
}

// Null when there is no application object, or when it is a kind without widgets, as in a console
// program.
QApplication* WidgetApplication() { return qobject_cast<QApplication*>(QCoreApplication::instance()); }

// Runs the call on the application's thread and answers its result there.
template <class Call>
auto OnApplicationThread(QApplication* app, Call call) {
    // On the application's own thread the call must run directly: a blocking queued call from
    // there would wait for itself forever.
    if (QThread::currentThread() == app->thread()) return call();
    // The result type needs a default value, which the queued call then overwrites. Capturing
    // locals by reference works because this function does not return until the call has finished.
    decltype(call()) result{};
    // Widgets live on the application's thread only: the caller waits there for the answer.
    QMetaObject::invokeMethod(
        app, [&] { result = call(); }, Qt::BlockingQueuedConnection);
    return result;
}

// Red is in the lowest byte, then green, then blue. 0x00FF8000 gives red 0, green 128 and blue
// 255. The top byte is ignored.
QColor ToQColor(std::uint32_t colour) {
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

std::uint32_t FromQColor(const QColor& colour) {
    // The reverse of ToQColor: the top byte is zero, and any transparency is dropped.
    return static_cast<std::uint32_t>(colour.red()) | static_cast<std::uint32_t>(colour.green()) << 8 |
           static_cast<std::uint32_t>(colour.blue()) << 16;
}

}  // namespace

TMessageDialogForm::TMessageDialogForm(const TMessageDlgRequest& request, QWidget* parent) : QDialog(parent) {
    setWindowFlag(Qt::WindowStaysOnTopHint);
    // An empty caption falls back to the application's display name.
    setWindowTitle(request.caption.empty() ? QGuiApplication::applicationDisplayName()
                                           : QString::fromStdString(request.caption));
    auto* layout = new QVBoxLayout(this);
    auto* message = new QHBoxLayout;
    // A custom message has no icon, so its text starts at the left edge.
    if (request.type != TMsgDlgType::mtCustom) {
        auto* icon = new QLabel(this);
        const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        icon->setPixmap(style()->standardIcon(IconOf(request.type), nullptr, this).pixmap(size, size));
        icon->setAlignment(Qt::AlignTop);
        message->addWidget(icon);
    }
    auto* text = new QLabel(QString::fromStdString(request.text), this);
    text->setObjectName("Message");
    message->addWidget(text, 1);
    layout->addLayout(message);
    // The buttons come before the check panel because each call appends to the bottom of the same
    // layout.
    AddButtons(request.buttons, request.focusIndex);
    if (request.checkCaption) AddCheckPanel(request);
}

void TMessageDialogForm::AddButtons(TMsgDlgButtons set, int focusIndex) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // Buttons appear in the order of their bits, lowest first. buttons_ holds only those present,
    // so focusIndex counts visible buttons: with bits 0 and 3 set, focusIndex 1 means the button
    // of bit 3.
    for (int bit = 0; bit < kMsgDlgButtonCount; ++bit) {
        if (!(set & (1u << bit))) continue;
        const int result = MsgDlgButtonResult(bit);
        auto* button = new QPushButton(QString::fromStdString(MsgDlgButtonText(result)), this);
        button->setProperty("ModalResult", result);
        // The help button has no result and leaves the dialog open.
        if (result != mrNone) connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
        row->addWidget(button);
        buttons_.push_back(button);
    }
    row->addStretch(1);
    // The cast relies on the constructor having installed a QVBoxLayout before this call.
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
    // An index out of range, such as -1, sets no focus here.
    if (focusIndex >= 0 && focusIndex < static_cast<int>(buttons_.size()))
        buttons_[static_cast<std::size_t>(focusIndex)]->setFocus();
}

void TMessageDialogForm::AddCheckPanel(const TMessageDlgRequest& request) {
    auto* panel = new QWidget(this);
    // Of the 40 pixels, 8 go to the top margin and 4 to the line, so at most 28 are left for the
    // check box.
    panel->setFixedHeight(kCheckPanelHeight);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 8, 0, 0);
    auto* line = new QFrame(panel);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setFixedHeight(4);
    panelLayout->addWidget(line);
    checkBox_ = new QCheckBox(QString::fromStdString(*request.checkCaption), panel);
    QFont font = checkBox_->font();
    font.setBold(request.checkBold);
    checkBox_->setFont(font);
    checkBox_->setChecked(request.checked);
    // Measured with the font the box really uses, since a bold caption is wider. A caption of 120
    // pixels gives a minimum width of 120 + 20 = 140.
    const int captionWidth = TextWidthForFont(*request.checkCaption, &font);
    // An empty caption takes the whole width between the margins; the layout gives it that.
    checkWidth_ = captionWidth > 0 ? captionWidth + kCheckBoxExtra : 0;
    if (checkWidth_ > 0) checkBox_->setMinimumWidth(checkWidth_);
    auto* checkRow = new QHBoxLayout;
    checkRow->setContentsMargins(kCheckLeft, 0, kCheckLeft, 0);
    checkRow->addWidget(checkBox_, 1);
    panelLayout->addLayout(checkRow);
    panelLayout->addStretch(1);
    static_cast<QVBoxLayout*>(layout())->addWidget(panel);
}

// Esc and the window's close button end up here in Qt. They must answer mrCancel, whichever
// buttons are shown, and not QDialog's own rejected code.
void TMessageDialogForm::reject() { done(mrCancel); }

TMessageDlgAnswer TQtMessageDialogs::Ask(const TMessageDlgRequest& request) {
    QApplication* app = WidgetApplication();
    // With no widgets to ask with, the answer is cancel and the check mark comes back as it was
    // passed in.
    if (!app) return {mrCancel, request.checked};
    return OnApplicationThread(app, [&] {
        TMessageDialogForm form(request);
        const int result = form.exec();
        form.hide();
        // The check mark is read while the form still exists, and is returned for every button,
        // cancel included. A form without a check box hands back the requested state.
        return TMessageDlgAnswer{result, form.CheckBox() ? form.CheckBox()->isChecked() : request.checked};
    });
}

std::optional<std::uint32_t> TQtMessageDialogs::ChooseColor(std::uint32_t colour) {
    QApplication* app = WidgetApplication();
    if (!app) return std::nullopt;
    return OnApplicationThread(app, [&]() -> std::optional<std::uint32_t> {
        QColorDialog dialog(ToQColor(colour));
        // The toolkit's own dialog on every desktop, so that it looks and answers the same.
        dialog.setOption(QColorDialog::DontUseNativeDialog);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return FromQColor(dialog.selectedColor());
    });
}

std::optional<std::uint32_t> TQtMessageDialogs::ChooseColorCustom(std::uint32_t colour,
                                                                  const std::vector<std::string>& customColors) {
    QApplication* app = WidgetApplication();
    if (!app) return std::nullopt;
    return OnApplicationThread(app, [&]() -> std::optional<std::uint32_t> {
        // Line i fills custom slot i, and lines beyond the number of slots are ignored. These
        // slots are shared by the toolkit's colour dialogs, so the colours stay set after this
        // dialog closes.
        for (int i = 0; i < static_cast<int>(customColors.size()) && i < QColorDialog::customCount(); ++i) {
            const std::string& line = customColors[static_cast<std::size_t>(i)];
            // Takes either "name=hex" or a bare hex number. "ColorA=0000FF" is cut to "0000FF",
            // read as 255, and becomes pure red because red is the low byte.
            const std::size_t equals = line.find('=');
            bool ok = false;
            const std::uint32_t value =
                QString::fromStdString(equals == std::string::npos ? line : line.substr(equals + 1)).toUInt(&ok, 16);
            // A line that is not a hex number leaves its slot unchanged, and later lines keep
            // their own slots.
            if (ok) QColorDialog::setCustomColor(i, ToQColor(value));
        }
        QColorDialog dialog(ToQColor(colour));
        dialog.setOption(QColorDialog::DontUseNativeDialog);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return FromQColor(dialog.selectedColor());
    });
}

std::optional<TFontChoice> TQtMessageDialogs::ChooseFont(const TFontChoice& font) {
    if (!WidgetApplication()) return std::nullopt;
    QFont start(QString::fromStdString(font.name));
    // A size of zero or less keeps the toolkit's default size.
    if (font.size > 0) start.setPointSize(font.size);
    // The style is a set of bits: 1 bold, 2 italic, 4 underline, 8 strikeout. A style of 5 is
    // therefore bold and underlined.
    start.setBold((font.style & 1) != 0);
    start.setItalic((font.style & 2) != 0);
    start.setUnderline((font.style & 4) != 0);
    start.setStrikeOut((font.style & 8) != 0);
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, start, nullptr, QString(), QFontDialog::DontUseNativeDialog);
    if (!ok) return std::nullopt;
    // Starts from the caller's font, so whatever is not overwritten below comes back unchanged.
    TFontChoice answer = font;
    answer.name = chosen.family().toStdString();
    answer.size = chosen.pointSize();
    answer.style = static_cast<std::uint8_t>((chosen.bold() ? 1 : 0) | (chosen.italic() ? 2 : 0) |
                                             (chosen.underline() ? 4 : 0) | (chosen.strikeOut() ? 8 : 0));
    return answer;
}

std::unique_ptr<TWaitWindow> TQtMessageDialogs::OpenWaitWindow(const std::string& prompt) {
    if (!WidgetApplication()) return nullptr;
    return std::make_unique<TforWaiting>(prompt);
}

std::optional<std::string> TQtMessageDialogs::InputQuery(const std::string& caption, const std::string& prompt,
                                                         const std::string& value) {
    if (!WidgetApplication()) return std::nullopt;
    bool ok = false;
    const QString text = QInputDialog::getText(nullptr, QString::fromStdString(caption), QString::fromStdString(prompt),
                                               QLineEdit::Normal, QString::fromStdString(value), &ok);
    // The flag tells a cancel from an empty text that was accepted; the latter is returned as an
    // empty string.
    if (!ok) return std::nullopt;
    return text.toStdString();
}

std::optional<std::string> TQtMessageDialogs::OpenFileName(const std::string& folder, const std::string& fileName) {
    if (!WidgetApplication()) return std::nullopt;
    // If fileName is already an absolute path, filePath returns it as it is and the folder plays
    // no part.
    const QString start = QDir(QString::fromStdString(folder)).filePath(QString::fromStdString(fileName));
    const QString chosen = QFileDialog::getOpenFileName(nullptr, QString(), start);
    // The toolkit reports a cancel as an empty name.
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.toStdString();
}

namespace {

// Patterns as the toolkit separates them: by one blank.
QString ToolkitPatterns(const QString& patterns) {
    // A run of semicolons and blanks counts as one separator, so "*.jpg; *.jpeg;" becomes "*.jpg
    // *.jpeg".
    static const QRegularExpression separators(QStringLiteral("[;\\s]+"));
    return patterns.split(separators, Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

}  // namespace

// Turns "description|patterns" pairs into the toolkit's "description (patterns)" entries. "Text
// (*.txt)|*.txt|All|*.*" gives "Text (*.txt)" and "All (*.*)".
QStringList ToolkitFileFilters(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    // Text without a bar is passed on unchanged as a single filter, and an empty one gives no
    // filters.
    if (parts.size() < 2) return filter.empty() ? QStringList() : parts;
    QStringList filters;
    // Goes by pairs; a last description without patterns is left out.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString patterns = ToolkitPatterns(parts[i + 1]);
        QString description = parts[i].trimmed();
        // A description that ends in its own patterns shows them once.
        const qsizetype open = description.lastIndexOf(QLatin1Char('('));
        // For "Text (*.txt)" the bracket is at 5, so the 12 - 5 - 2 = 5 characters after it,
        // "*.txt", are compared. They match, and the description shrinks to "Text" before the
        // patterns are added again. Other brackets stay: "Pictures (all)" keeps its "(all)".
        if (open >= 0 && description.endsWith(QLatin1Char(')')) &&
            ToolkitPatterns(description.mid(open + 1, description.size() - open - 2))
                    .compare(patterns, Qt::CaseInsensitive) == 0)
            description = description.left(open).trimmed();
        // Without a description the patterns stand alone, with no brackets around them.
        filters << (description.isEmpty() ? patterns
                                          : description + QStringLiteral(" (") + patterns + QLatin1Char(')'));
    }
    return filters;
}

std::optional<std::string> TQtMessageDialogs::ChooseFileName(const TFileDialogRequest& request) {
    if (!WidgetApplication()) return std::nullopt;
    const QString start =
        QDir(QString::fromStdString(request.folder)).filePath(QString::fromStdString(request.fileName));
    // Two semicolons separate whole filters for the toolkit, while blanks separate patterns inside
    // one.
    const QString toolkitFilter = ToolkitFileFilters(request.filter).join(QStringLiteral(";;"));
    const QString caption = QString::fromStdString(request.caption);
    // The caller asks before a file is replaced.
    const QString chosen = request.save ? QFileDialog::getSaveFileName(nullptr, caption, start, toolkitFilter, nullptr,
                                                                       QFileDialog::DontConfirmOverwrite)
                                        : QFileDialog::getOpenFileName(nullptr, caption, start, toolkitFilter);
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.toStdString();
}

std::optional<std::string> TQtMessageDialogs::SelectFolder(const std::string& folder, const std::string& title) {
    if (!WidgetApplication()) return std::nullopt;
    const QString chosen =
        QFileDialog::getExistingDirectory(nullptr, QString::fromStdString(title), QString::fromStdString(folder));
    // An empty path means the user cancelled.
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.toStdString();
}
