#pragma once
// The options dialogs of the deal list and the client list: the shared options frame and, for
// the client list, the client code's prefix and number. They edit the list window's selection
// and save its layout when the user applies. User-interface thread only.

#include <QDialog>

class QLineEdit;
class TframeListOptions;
class Tframe_List_1;
class TListFrameOwner;

// What both dialogs share: the frame filled from the list's selection on showing, and the
// frame's clear and apply routed through the dialog.
class TListOptionsDialog : public QDialog {
    Q_OBJECT

public:
    TListOptionsDialog(TListFrameOwner& owner, Tframe_List_1& frame, const char* name, const char* caption);
    TframeListOptions* frameListOptions1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    virtual void Clear() = 0;
    virtual void Do_It() = 0;
    // The list's selection takes the frame's instrument, mode and order.
    void TakeSelection();

    TListFrameOwner& owner_;
    Tframe_List_1& frame_;
};

class Tfor_SdelListOptions : public TListOptionsDialog {
    Q_OBJECT

public:
    Tfor_SdelListOptions(TListFrameOwner& owner, Tframe_List_1& frame);

protected:
    void Clear() override;
    void Do_It() override;
};

class Tfor_ClientsListOptions : public TListOptionsDialog {
    Q_OBJECT

public:
    Tfor_ClientsListOptions(TListFrameOwner& owner, Tframe_List_1& frame);
    QLineEdit* edSelSchet1 = nullptr;
    QLineEdit* edSelSchet2 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void Clear() override;
    void Do_It() override;
};
