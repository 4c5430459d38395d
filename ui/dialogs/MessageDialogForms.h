#pragma once
// The question dialogs, the colour choice and the wait window as real windows: installed with
// SetMessageDialogs (foundation/MessageDialogs.h) by the program's start.

#include <string>
#include <vector>

#include <QDialog>
#include <QStringList>

#include "foundation/MessageDialogs.h"

class QCheckBox;
class QPushButton;

// One question: the type's icon, the text, the buttons in the order of the set's bits with
// their Russian texts, and the optional check box in a panel below. Above every other window.
class TMessageDialogForm : public QDialog {
    Q_OBJECT
public:
    explicit TMessageDialogForm(const TMessageDlgRequest& request, QWidget* parent = nullptr);

    const std::vector<QPushButton*>& Buttons() const { return buttons_; }
    QCheckBox* CheckBox() const { return checkBox_; }
    // The pixel width the check box asks for (its caption's width plus the box), 0 without one.
    int CheckBoxWidth() const { return checkWidth_; }

    // Closing without a button answers Cancel.
    void reject() override;

private:
    void AddButtons(TMsgDlgButtons set, int focusIndex);
    void AddCheckPanel(const TMessageDlgRequest& request);

    std::vector<QPushButton*> buttons_;
    QCheckBox* checkBox_ = nullptr;
    int checkWidth_ = 0;
};

// The file dialog's filters of a filter written as "description|patterns", pairs of them joined
// by "|", patterns joined by ";": each "description (patterns)", with the patterns once, also when
// the description names them already. A filter without "|" is the one filter as written.
QStringList ToolkitFileFilters(const std::string& filter);

class TQtMessageDialogs : public TMessageDialogs {
public:
    // Shown on the application's thread (a caller on another thread waits for the answer);
    // without a widget application the answer is Cancel and nothing is shown.
    TMessageDlgAnswer Ask(const TMessageDlgRequest& request) override;
    std::optional<std::uint32_t> ChooseColor(std::uint32_t colour) override;
    // The custom colours fill the dialog's custom places in order.
    std::optional<std::uint32_t> ChooseColorCustom(std::uint32_t colour,
                                                   const std::vector<std::string>& customColors) override;
    // The toolkit's font dialog; the colour comes back as given. User-interface thread only.
    std::optional<TFontChoice> ChooseFont(const TFontChoice& font) override;
    // A TforWaiting; nullptr without a widget application. User-interface thread only.
    std::unique_ptr<TWaitWindow> OpenWaitWindow(const std::string& prompt) override;
    // The toolkit's text dialog; cancelled without a widget application. User-interface thread
    // only.
    std::optional<std::string> InputQuery(const std::string& caption, const std::string& prompt,
                                          const std::string& value) override;
    // The toolkit's file and folder dialogs; cancelled without a widget application.
    // User-interface thread only.
    std::optional<std::string> OpenFileName(const std::string& folder, const std::string& fileName) override;
    std::optional<std::string> ChooseFileName(const TFileDialogRequest& request) override;
    std::optional<std::string> SelectFolder(const std::string& folder, const std::string& title) override;
};
