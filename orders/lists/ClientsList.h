#pragma once
// The clients list "Список клиентов": the participant's clients (a clone of the central data
// module's cdsClientBr) in a list frame, filtered by the list's settings ("ClientsList.ini":
// all, one client by its code, or the own list), with the own-list mark toggled in place, and
// picking a client in the modes "SELECT" (the code), "SELECTEX" (code and name) and "SELECTCAP"
// (the code, the caller's caption kept); any other instance name is a plain listing.
// User-interface thread only.

#include "orders/launcher/TablePickers.h"
#include "orders/lists/TradeListWindow.h"

class Tfor_ClientsList : public TTradeListWindow, public TTablePickerWindow {
    Q_OBJECT

public:
    Tfor_ClientsList();

    // Binds the frame to a clone of the clients; logs and raises what the binding raised.
    void PostCreateForm(const std::string& mode);
    void CloneCursors() override;
    bool clidsCL1FilterRecord(TClientDataSet& ds);
    // Where a pick goes: the chooser's choice (the code, at most 255 characters), or in
    // "SELECTEX" code and name.
    void SetPickerChoice(TPickerChoice* choice) override { choice_ = choice; }
    void SetPickTargetEx(std::string* code, std::string* name) {
        pickCode_ = code;
        pickName_ = name;
    }
    // 1 (OK) after a pick, 2 (Cancel) after closing without one, 0 while open.
    int ModalResult() const { return modalResult_; }

    void SelectClientExecute();
    void OwnListToggleExecute();
    void acCloseExecute();

    Tframe_List_1* frame_List_11 = nullptr;
    QAction* SelectClient = nullptr;
    QAction* OwnListToggle = nullptr;
    QAction* acClose = nullptr;

protected:
    void ReadMoreSettings(T_FormUserData& data) override;
    void WriteMoreSettings(T_FormUserData& data) override;
    void AfterShowSettings() override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    TPickerChoice* choice_ = nullptr;
    std::string* pickCode_ = nullptr;
    std::string* pickName_ = nullptr;
    int modalResult_ = 0;
};
