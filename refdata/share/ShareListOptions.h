#pragma once
// The instruments window's options dialog "Управление списком товаров": the shared options frame
// (instrument, selection mode, sort order) and the session letters and mnemonic part that the
// list's rows must also have. It edits the window's settings when the user applies and saves
// the window's layout at once. User-interface thread only.

#include "ui/properties/ListOptionsDialogs.h"

class Tfor_ShareList;

class Tfor_ShareListOptions : public TListOptionsDialog {
    Q_OBJECT

public:
    explicit Tfor_ShareListOptions(Tfor_ShareList& list);

    QLineEdit* edSession = nullptr;
    QLineEdit* edMnem = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void Clear() override;
    void Do_It() override;

private:
    Tfor_ShareList& list_;
};
