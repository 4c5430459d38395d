#pragma once
// The settings window of the signing-key storage: the five values of section "CRYPTO". Showing
// it fills the edits from the storage; saving, and every close, hands them back to the storage,
// which writes them to the settings file at once. They take effect at the storage's next start.

#include <QDialog>

class QLineEdit;
class QPushButton;
class QShowEvent;
class QTabWidget;
class Tautorize_tarvo_xran;

class Tfor_autorize_tarvo : public QDialog {
    Q_OBJECT

public:
    // The storage must outlive the window.
    explicit Tfor_autorize_tarvo(Tautorize_tarvo_xran& xran, QWidget* parent = nullptr);

    QTabWidget* pcMain;
    QLineEdit* ed_xran_path;
    QLineEdit* ed_xran_name;
    QLineEdit* ed_xran_criptokey;
    QLineEdit* ed_xran_path_verba_private;
    QLineEdit* ed_xran_path_verba_public;
    QPushButton* btnSave;
    QPushButton* btnExit;

public slots:
    void btnSaveClick();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void FillEdits();
    Tautorize_tarvo_xran& xran_;
};

// Frees the window of autorize_tarvo_show, which refers to the storage being freed.
void autorize_tarvo_close_window();
