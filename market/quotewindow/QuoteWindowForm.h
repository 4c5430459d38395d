#pragma once
// TQuoteWindowForm: what the two quote windows of an instrument (current and summary quotes)
// have alike: the upper panel with its list titles and tool bar, the order and layout actions
// they name alike, the window key they are bound under and the quote book it bound them to, and
// the caption of the instrument's title. User-interface thread only.

#include <string>

#include "market/quotes/TCotirBookWindow.h"
#include "market/quotewindow/ShareLayoutForm.h"
#include "orders/launcher/ShareBounds.h"

class QAction;
class QLabel;
class QToolBar;
class TCotirWindow_abstract;
class TCoolBar;

class TQuoteWindowForm : public TShareLayoutForm, public TCotirBookWindow, public TPriceBoundsWindow {
    Q_OBJECT
public:
    // kindLetter: the window's letter with the quote registry ('C' current, 'I' summary).
    TQuoteWindowForm(int kind, char kindLetter, TTorgChar session, std::string share, const char* settingsFile,
                     std::string designCaption);

    // The book's quotes read again (WM_APP_COTIR_CHANGED, the redraw step).
    virtual void Reload() = 0;

    // The bound book while the quote registry still holds it; none otherwise.
    TCotirWindow_abstract* Book() const;
    const std::string& WindowKey() const { return key_; }

    // Settings of the window's file.
    bool UpPanelVis = true;

    // ---- controls and actions (named as the window's design names them) ----
    TCoolBar* cbMain = nullptr;
    QWidget* panUpper = nullptr;
    QLabel *ImageL = nullptr, *L_ListTitles = nullptr, *ImageR = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QAction *HardRefresh = nullptr, *acUpPanelVis = nullptr, *CloseCotirsView = nullptr, *CounterZav = nullptr,
            *EditZav = nullptr, *DelZav = nullptr, *acRecInfo = nullptr, *acRecInfoRefresh = nullptr,
            *acGroupInfo = nullptr, *acDefColumns = nullptr, *acAutosize = nullptr;

protected:
    const std::string& FormLayoutKey() const override { return key_; }
    // The instrument's title as the caption, the design's while it has none; the layout store's
    // colours when it has the window's.
    void SetCaptionAndColors() override;
    LResult HandleMessage(MessageId msg, WParam wParam, LParam lParam) override;
    // Unbinds from the book and leaves the quote registry.
    void LeaveBook();

    // The key the window was bound under (its kind letter, session and share); empty before.
    std::string key_;
    TCotirWindow_abstract* book_ = nullptr;
    // The instrument's full description ("F1").
    std::string descrF1_;
    // The record-information window opened from this one.
    WindowHandle recInfo_ = 0;

private:
    const char kindLetter_;
};
