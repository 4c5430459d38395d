/*
 * Sends one local file to the server as a chain of waited procedure calls, driven from a small Qt
 * window. A click runs SendClick, which marks the window busy and calls Upload; that finds the
 * procedure, checks, reads and compresses the file, then makes one create call followed by
 * numbered write calls. The create call must come first, because its answer supplies the file
 * index the write calls carry. Failures travel back as texts, an empty text meaning success, and
 * end in the log. One form at a time is registered, in a static QPointer.
 */
#include "shell/monitor/TFileUploadForm.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "crypto/mxCompress.h"
#include "foundation/DebugLog.h"
#include "foundation/mxUtils.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/store/d_server.h"
#include "session/trading/TApserv_internal_data.h"

namespace {

namespace fs = std::filesystem;

constexpr char kProcedure[] = "sys_sp_torg_file";
// An even value keeps both hexadecimal digits of a byte in the same part.
constexpr std::size_t kPartChars = 5000;  // 2500 bytes of compressed data

QPointer<TFileUploadForm>& Instance() {
    static QPointer<TFileUploadForm> form;  // user-interface thread only
    return form;
}

// Looked up anew on each call, so a change of the current trading system takes effect at once. The
// result may be null, and both callers test for it.
const TApserv_internal_data_item* CurrentSystem() { return get_torg(cur_torg_system_get()); }

void Error(const std::string& text) { WriteLog(1, 1, text, "error"); }

// The failure text of a procedure's answer by the upload's rule, empty on success; a create's
// answer also gives the file index.
std::string Outcome(std::int32_t code, const std::unique_ptr<TClientDataSet>& answer, bool create,
                    std::int32_t& findex) {
    // The checks run from the outermost failure inwards: the request's own code, a missing
    // dataset, an error text, denied access, then the result fields. Success has to be stated by
    // an oper of 2, so an answer with none of the expected fields ends as an unknown error.
    if (code != kZaprosDone) return "d_server_zapros_get()=" + std::to_string(code);
    if (!answer) return "[DS=nil]";
    answer->First();
    if (TField* error = answer->FindField("error"); error && !error->AsString().empty()) return error->AsString();
    // Only a dostup that is present, not null and 0 denies access; without the field the checks
    // simply go on.
    if (TField* dostup = answer->FindField("dostup"); dostup && !dostup->IsNull() && dostup->AsInteger() == 0)
        return "доступ запрещён";
    if (create) {
        TField* index = answer->FindField("findex");
        // A missing or null index becomes 0 and is refused together with negative ones, so the
        // write calls carry an index of at least 1.
        findex = index && !index->IsNull() ? index->AsInteger() : 0;
        if (findex <= 0) return "не определён индекс файла";
    }
    TField* oper = answer->FindField("oper");
    if (oper && !oper->IsNull() && oper->AsInteger() == 2) return {};
    return "неизвестная ошибка";
}

// One waited call of the procedure; the answer is freed here whatever it says.
std::string Call(const std::shared_ptr<Td_table_description>& procedure, const std::string& param, bool create,
                 std::int32_t& findex) {
    std::unique_ptr<TClientDataSet> answer;
    const std::int32_t code = d_server_zapros_get(0, procedure, param, answer);
    return Outcome(code, answer, create, findex);
}

// At most limit bytes of the file (all of it without a limit); false when it cannot be read or
// has grown past the limit since its size was taken.
bool ReadLimited(const std::string& path, std::uintmax_t size, std::int32_t limit, std::string& content,
                 std::string& failure) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        failure = "Ошибка чтения файла: " + path;
        return false;
    }
    // One byte more than expected is requested, so that growth since the size check shows. With a
    // limit of 1000, up to 1001 bytes are read: 1000 pass, 1001 are refused, and the message then
    // says 1001 however large the file has become.
    const std::uintmax_t most = limit > 0 ? static_cast<std::uintmax_t>(limit) + 1 : size + 1;
    content.resize(static_cast<std::size_t>(most));
    in.read(content.data(), static_cast<std::streamsize>(most));
    // Reaching the end of the file early sets the eof and fail bits, which is the normal case
    // here; only the bad bit means a read error.
    if (in.bad()) {
        failure = "Ошибка чтения файла: " + path;
        return false;
    }
    // Cuts the buffer to the bytes that really arrived; the zero filling behind them would
    // otherwise be sent as file content.
    content.resize(static_cast<std::size_t>(in.gcount()));
    if (limit > 0 && content.size() > static_cast<std::size_t>(limit)) {
        failure =
            "Превышен разрешённый размер файла: " + std::to_string(content.size()) + " > " + std::to_string(limit);
        return false;
    }
    return true;
}

}  // namespace

bool FileUploadAllowed() {
    const TApserv_internal_data_item* system = CurrentSystem();
    return system && system->torg_file_mode == "1";
}

std::int32_t FileUploadSizeLimit() {
    const TApserv_internal_data_item* system = CurrentSystem();
    return system ? system->torg_file_size : 0;
}

void ShowFileUpload() {
    if (!FileUploadAllowed()) return;
    QPointer<TFileUploadForm>& form = Instance();
    // The pointer is null before the first opening and after a close that freed the form. A form
    // hidden during an upload is still registered and comes back as it was.
    if (!form) form = new TFileUploadForm;
    form->show();
    form->raise();
    form->activateWindow();
}

TFileUploadForm* FileUploadForm() { return Instance().data(); }

std::string FileUploadCleanText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // Working byte by byte does not harm UTF-8 text: the replaced characters are ASCII, and the
    // bytes of longer sequences are all 0x80 or above. The result can be longer than the input,
    // since a typographic quote takes three bytes.
    for (const char c : text) {
        switch (c) {
            case '"':
            case '\'': out += "\u201D"; break;
            case '`': out += "\u2018"; break;
            case ';': out += ','; break;
            default: out += c; break;
        }
    }
    return out;
}

TFileUploadForm::TFileUploadForm() {
    setObjectName("FileUploadForm");
    setWindowTitle("Отправить файл на сервер");
    // closeEvent decides when the form is freed; deletion by Qt on every close would also take a
    // form that is still sending.
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* layout = new QVBoxLayout(this);
    auto* fields = new QGridLayout;
    auto* fileLabel = new QLabel("Файл:", this);
    ed_FileName = new QLineEdit(this);
    ed_FileName->setObjectName("ed_FileName");
    fileLabel->setBuddy(ed_FileName);
    bt_Select = new QPushButton("Выбрать...", this);
    bt_Select->setObjectName("bt_Select");
    auto* descriptionLabel = new QLabel("Описание:", this);
    mm_Description = new QPlainTextEdit(this);
    mm_Description->setObjectName("mm_Description");
    descriptionLabel->setBuddy(mm_Description);
    fields->addWidget(fileLabel, 0, 0);
    fields->addWidget(ed_FileName, 0, 1);
    fields->addWidget(bt_Select, 0, 2);
    fields->addWidget(descriptionLabel, 1, 0, Qt::AlignTop);
    fields->addWidget(mm_Description, 1, 1, 1, 2);
    fields->setColumnStretch(1, 1);
    layout->addLayout(fields, 1);

    auto* buttons = new QHBoxLayout;
    bt_Send = new QPushButton("Отправить", this);
    bt_Send->setObjectName("bt_Send");
    bt_Close = new QPushButton("Закрыть", this);
    bt_Close->setObjectName("bt_Close");
    buttons->addStretch(1);
    buttons->addWidget(bt_Send);
    buttons->addWidget(bt_Close);
    layout->addLayout(buttons);

    connect(bt_Select, &QPushButton::clicked, this, [this] { SelectClick(); });
    connect(bt_Send, &QPushButton::clicked, this, [this] { SendClick(); });
    connect(bt_Close, &QPushButton::clicked, this, [this] { close(); });

    const QFontMetrics metrics(font());
    resize(metrics.averageCharWidth() * 95, metrics.height() * 14);
}

TFileUploadForm::~TFileUploadForm() {
    // closeEvent may have emptied the slot already and a newer form may have taken it, so a form
    // clears only its own entry.
    if (Instance() == this) Instance() = nullptr;
}

void TFileUploadForm::closeEvent(QCloseEvent* event) {
    event->accept();
    if (busy_) return;
    // The slot is emptied at once while the deletion waits for the event loop, so an opening in
    // between makes a new form instead of showing one about to vanish.
    if (Instance() == this) Instance() = nullptr;
    deleteLater();
}

void TFileUploadForm::SetBusy(bool busy) {
    busy_ = busy;
    bt_Select->setEnabled(!busy);
    bt_Send->setEnabled(!busy);
}

void TFileUploadForm::SelectClick() {
    if (busy_) return;
    const QString chosen = QFileDialog::getOpenFileName(this, QString(), ed_FileName->text(), "Any File (*)");
    if (!chosen.isEmpty()) ed_FileName->setText(chosen);
}

void TFileUploadForm::SendClick() {
    if (busy_) return;
    SetBusy(true);
    // A standard exception from the upload ends in the log, so the buttons are enabled again below
    // in that case too.
    try {
        Upload(ed_FileName->text().toStdString(), mm_Description->toPlainText().toStdString());
    } catch (const std::exception& e) {
        Error("TFileUploadForm.SendClick: " + std::string(e.what()));
    }
    SetBusy(false);
}

void TFileUploadForm::Upload(const std::string& path, const std::string& description) {
    const std::string service = cur_torg_system_get();
    Ttuz_database_xran* store = tuz_database_xran();
    const std::shared_ptr<Td_table_description> procedure = store ? store->find_table(kProcedure, service) : nullptr;
    if (!procedure) {
        Error("Не найдена таблица " + service + "." + kProcedure);
        return;
    }
    // The size comes from the file first: a file that is too large, or no regular file at all
    // (a device or a pipe that would never end), is refused unread.
    std::error_code ec;
    // With an error code given, the query does not throw; a path that cannot be examined then
    // counts as not existing. Symbolic links are followed, so a link to a regular file is
    // accepted.
    const fs::file_status status = fs::status(path, ec);
    if (path.empty() || !fs::exists(status)) {
        Error("Файл не найден: " + path);
        return;
    }
    if (!fs::is_regular_file(status)) {
        Error("Не является обычным файлом: " + path);
        return;
    }
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) {
        Error("Ошибка чтения файла: " + path);
        return;
    }
    const std::int32_t limit = FileUploadSizeLimit();
    // The sign is tested before the cast, because a negative limit means none and would turn into
    // a huge unsigned number.
    if (limit > 0 && size > static_cast<std::uintmax_t>(limit)) {
        Error("Превышен разрешённый размер файла: " + std::to_string(size) + " > " + std::to_string(limit));
        return;
    }
    std::string content, failure;
    if (!ReadLimited(path, size, limit, content, failure)) {
        Error(failure);
        return;
    }
    const std::string compressed = CompressStrTo(content, 0);
    const std::size_t h = 2 * compressed.size();
    const std::string name = fs::path(path).filename().string();
    WriteLog(1, 1,
             "Создаём файл на сервере: " + name + " (" + std::to_string(content.size()) + " --> 2*" +
                 std::to_string(compressed.size()) + "=" + std::to_string(h) + ")",
             "debug");
    std::int32_t findex = 0;
    // The apostrophes here delimit the parameters, so the name and description go through
    // FileUploadCleanText, which leaves none inside them. Only the last component of the path is
    // sent.
    failure = Call(procedure,
                   "'c', 0, 0, '', '" + FileUploadCleanText(name) + "', '" + FileUploadCleanText(description) + "'",
                   true, findex);
    if (!failure.empty()) {
        Error(failure);
        return;
    }
    const std::string hex = BinToHexText(compressed.data(), compressed.size());
    // Index of the last part, counted from 0. For h = 12000 it is 11999 / 5000 = 2, giving parts
    // of 5000, 5000 and 2000 characters; h = 10000 gives 1, with no empty part at the end. Zero is
    // handled apart because h - 1 would wrap around; one empty part is sent then.
    const std::size_t last = h == 0 ? 0 : (h - 1) / kPartChars;
    for (std::size_t i = 0; i <= last; ++i) {
        WriteLog(1, 1, "Отсылаем данные: " + std::to_string(i) + "/" + std::to_string(last), "debug");
        std::int32_t unused = 0;
        failure = Call(procedure,
                       "'w', " + std::to_string(findex) + ", " + std::to_string(i) + ", '" +
                           hex.substr(i * kPartChars, kPartChars) + "'",
                       false, unused);
        // The first refused part ends the upload, so the success line below is reached only after
        // each part was answered with success.
        if (!failure.empty()) {
            Error(failure);
            return;
        }
    }
    WriteLog(1, 1, "Файл " + name + " успешно отправлен на сервер");
}
