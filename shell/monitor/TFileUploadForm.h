#pragma once
// The window that uploads one local file with a description to the application server through
// the current trading system's procedure "sys_sp_torg_file": the file compressed, written as
// hexadecimal text and sent in parts of 5000 characters, each part one waited request. The
// trading system decides whether uploads are allowed and how large a file may be.
// User-interface thread only.

#include <cstdint>
#include <string>

#include <QWidget>

class QCloseEvent;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The current trading system exists and its "torg_file_mode" is "1".
bool FileUploadAllowed();
// The current trading system's "torg_file_size"; 0 or negative (and 0 without a system): none.
std::int32_t FileUploadSizeLimit();
// Opens the window (made once) when uploads are allowed; nothing otherwise.
void ShowFileUpload();
// The open window; none before the first opening or after a close freed it.
class TFileUploadForm;
TFileUploadForm* FileUploadForm();

// The text as the server's parameters may carry it: quotes and apostrophes become the closing
// double quote, grave accents the opening single quote (0x94 and 0x91 of code page 1251 on the
// wire) and semicolons commas.
std::string FileUploadCleanText(const std::string& text);

class TFileUploadForm final : public QWidget {
    Q_OBJECT
public:
    TFileUploadForm();
    ~TFileUploadForm() override;

    // "Выбрать...": the open-file dialog puts the chosen file into the name field.
    void SelectClick();
    // "Отправить": the upload of the named file; every outcome is written to the log.
    void SendClick();
    bool Busy() const { return busy_; }

    QLineEdit* ed_FileName;
    QPlainTextEdit* mm_Description;
    QPushButton* bt_Select;
    QPushButton* bt_Send;
    QPushButton* bt_Close;

protected:
    // Hidden while a file is being sent; otherwise freed and forgotten.
    void closeEvent(QCloseEvent* event) override;

private:
    void SetBusy(bool busy);
    void Upload(const std::string& path, const std::string& description);

    bool busy_ = false;  // a file is being sent: the buttons wait, the window only hides
};
