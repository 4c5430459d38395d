#pragma once
// Who answers the program's questions for the length of a run. On a display they are real
// windows: the question dialogs, the colour, font, file and folder choices and the wait window
// of ui/dialogs, and the toolkit's message boxes; without a display nothing can be shown, and
// they get the answers they get in service mode: OK at once, a check box as it was, no colour,
// no text, no wait window. Without an answerer installed every question would be answered
// Cancel unseen (the trader's Disconnect asked nothing and did nothing).
//
// One instance while the application runs; user-interface thread only.

#include <memory>

class TMessageDialogs;
class TMessageBoxes;

class TProgramAnswers {
public:
    explicit TProgramAnswers(bool display);
    ~TProgramAnswers();
    TProgramAnswers(const TProgramAnswers&) = delete;
    TProgramAnswers& operator=(const TProgramAnswers&) = delete;

private:
    std::unique_ptr<TMessageDialogs> dialogs_;
    std::unique_ptr<TMessageBoxes> boxes_;  // none on a display: the toolkit's boxes are the default
};
