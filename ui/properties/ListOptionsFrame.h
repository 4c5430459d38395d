#pragma once
// The shared part of the list options dialogs: the instrument the list is limited to (session
// and share code), the instrument selection mode ("Все", "Свои", "Один") and the list's sort
// order. Its actions close the dialog it sits in with "apply" or "cancel", or clear the choice.
// User-interface thread only.

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QAction;
class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;
class Tframe_List_1;

class TframeListOptions : public QWidget {
    Q_OBJECT

public:
    // The dialog results of the frame's actions.
    static constexpr int kApply = 1;
    static constexpr int kCancel = 2;

    // Picks an instrument from the instruments list for selection (session and share out); the
    // orders subsystem installs it, and until then "ShList" is off.
    using TSelectShare = std::function<bool(std::string& session, std::string& share)>;
    static void SetSelectShare(TSelectShare select);

    explicit TframeListOptions(QWidget* parent = nullptr);

    void Init(const std::string& session, const std::string& share, const Tframe_List_1* frame, int order, int mode);
    void Do_ItExecute();
    void CancelExecute();
    void ClearExecute();
    void ShListExecute();

    const std::string& Session() const { return session_; }
    const std::string& Share() const { return share_; }
    int Mode() const;
    int Order() const;

    QAction* Do_It = nullptr;
    QAction* Clear = nullptr;
    QAction* Cancel = nullptr;
    QAction* ShList = nullptr;

private:
    void CloseDialog(int result);

    std::string session_;
    std::string share_;
    QLabel* ShareName = nullptr;
    QButtonGroup* rgShSelMode = nullptr;
    QComboBox* cbxOrder = nullptr;
};
