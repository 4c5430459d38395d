// The file upload window in a terminal logged on to the demo day, whose trading system allows
// uploads or not and limits their size as the scenario says: files of every size class reach the
// server's journal byte for byte in the parts the size gives, names and descriptions carry the
// substitutes, every refusal of the server is logged and stops the upload, and a file that is
// too large or no regular file is refused before it is read.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "crypto/mxCompress.h"
#include "session/store/d_server.h"
#include "shell/monitor/TFileUploadForm.h"
#include "tests/appserver/TorgFileUpload.h"
#include "tests/shell/monitor/DemoDayMonitor.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// A random text of two letters: random, yet it compresses to some 60 parts, each a waited request.
std::string RandomLetters(std::size_t n) {
    std::string text = RandomBytes(n, 11);
    for (char& c : text) c = (c & 1) ? 'a' : 'b';
    return text;
}

// Random bytes whose compressed form is exactly `compressed` bytes long.
std::string CompressingTo(std::size_t compressed) {
    for (std::size_t n = compressed; n > 0; --n) {
        std::string bytes = RandomBytes(n, static_cast<unsigned>(n));
        if (CompressStrTo(bytes, 0).size() == compressed) return bytes;
    }
    return {};
}

void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

class FileUpload : public DemoDayMonitor {
protected:
    // The trading system's upload parameters, then the procedure's answers.
    void Start(const char* parameters) { DemoDayMonitor::Start({parameters, "torg-file"}); }
    void TearDown() override {
        if (TFileUploadForm* form = FileUploadForm()) delete form;
        DemoDayMonitor::TearDown();
    }
    // The procedure as the server's list of tables would name it.
    static void KnowProcedure() {
        auto t = std::make_shared<Td_table_description>("sys_sp_torg_file", "TOR_REPL", "TORG_COM/MAIN");
        t->tip_table = 1;
        t->tip_rep = "r0";
        tuz_database_xran()->AddTable(t);
    }
    // Sends the file through the window as the user does; the new log lines after it.
    std::vector<std::string> Send(const std::string& path, const std::string& description = "") {
        ShowFileUpload();
        TFileUploadForm* form = FileUploadForm();
        EXPECT_NE(form, nullptr);
        if (!form) return {};
        form->ed_FileName->setText(QString::fromStdString(path));
        form->mm_Description->setPlainText(QString::fromStdString(description));
        const std::size_t from = terminal->log.Size();
        QTest::mouseClick(form->bt_Send, Qt::LeftButton);
        EXPECT_FALSE(form->Busy());
        std::vector<std::string> lines;
        const std::vector<LoggedLine> all = terminal->log.Lines();
        // The upload's own lines: the session's other work may log errors of its own meanwhile.
        const auto starts = [](const LoggedLine& l, const char* head) { return l.text.rfind(head, 0) == 0; };
        for (std::size_t i = from; i < all.size(); ++i) {
            const LoggedLine& l = all[i];
            const bool upload = l.category == "error" ? l.text.find("GetApServers") == std::string::npos
                                : l.category == "debug" ? starts(l, "Создаём файл") || starts(l, "Отсылаем данные")
                                                        : l.category.empty() && starts(l, "Файл ");
            if (upload) lines.push_back(l.category + "|" + l.text);
        }
        return lines;
    }
    std::size_t Creates() const {
        std::size_t n = 0;
        for (const appserver::RequestFields& r : server.Snapshot().requests)
            n += r.table == "sys_sp_torg_file" && r.param.rfind("'c'", 0) == 0;
        return n;
    }
};

TEST_F(FileUpload, FilesReachTheServerWholeInPartsOf5000HexDigits) {
    Start("torg-file-open");
    ASSERT_TRUE(FileUploadAllowed());
    EXPECT_EQ(FileUploadSizeLimit(), 0);

    const std::string plain = folder.file("plain.txt");
    WriteFile(plain, "текст");
    // Before the server's list names the procedure, nothing goes out.
    EXPECT_EQ(Send(plain), std::vector<std::string>{"error|Не найдена таблица TORG_COM/MAIN.sys_sp_torg_file"});
    EXPECT_EQ(Creates(), 0u);
    KnowProcedure();

    struct Case {
        const char* name;
        std::string bytes;
        std::size_t parts;
    };
    const std::vector<Case> cases = {
        {"empty.bin", "", 1},
        {"c2500.bin", CompressingTo(2500), 1},
        {"c2501.bin", CompressingTo(2501), 2},
        {"random.bin", RandomLetters(1 << 20), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file(c.name);
        WriteFile(path, c.bytes);
        const std::size_t z = CompressStrTo(c.bytes, 0).size();
        const std::size_t parts = c.parts ? c.parts : (2 * z + 4999) / 5000;
        const std::vector<std::string> lines = Send(path, "описание");
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "debug|Создаём файл на сервере: " + std::string(c.name) + " (" +
                                     std::to_string(c.bytes.size()) + " --> 2*" + std::to_string(z) + "=" +
                                     std::to_string(2 * z) + ")");
        EXPECT_EQ(lines.back(), "|Файл " + std::string(c.name) + " успешно отправлен на сервер");
        EXPECT_EQ(lines[1], "debug|Отсылаем данные: 0/" + std::to_string(parts - 1));
        const std::optional<appserver::UploadedFile> uploaded = appserver::LastUploadedFile(server.Snapshot());
        ASSERT_TRUE(uploaded);
        EXPECT_EQ(uploaded->fault, "");
        EXPECT_EQ(uploaded->partNumbers.size(), parts);
        EXPECT_EQ(uploaded->bytes == c.bytes, true) << uploaded->bytes.size();
        EXPECT_EQ(uploaded->createParam, "'c', 0, 0, '', '" + std::string(c.name) + "', 'описание'");
    }
}

TEST_F(FileUpload, NamesAndDescriptionsCarryTheSubstitutesAndRefusalsStopTheUpload) {
    Start("torg-file-open");
    KnowProcedure();

    const std::string odd = folder.file("a\"b'c`d;e.txt");
    WriteFile(odd, "x");
    Send(odd, "«цена»; 'опт' `1`");
    const std::optional<appserver::UploadedFile> uploaded = appserver::LastUploadedFile(server.Snapshot());
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(uploaded->createParam,
              "'c', 0, 0, '', 'a\u201Db\u201Dc\u2018d,e.txt', '«цена», \u201Dопт\u201D \u20181\u2018'");
    EXPECT_EQ(uploaded->bytes, "x");

    struct Refusal {
        const char* name;
        const char* error;
        std::size_t writes;  // write requests that reached the server
    };
    for (const Refusal& r :
         {Refusal{"dostup.txt", "доступ запрещён", 0}, Refusal{"error.txt", "Нет места на диске сервера", 0},
          Refusal{"findex.txt", "не определён индекс файла", 0}, Refusal{"oper.txt", "неизвестная ошибка", 0},
          Refusal{"wdostup.txt", "доступ запрещён", 1}, Refusal{"werror.txt", "Нет места на диске сервера", 1},
          Refusal{"woper.txt", "неизвестная ошибка", 1}}) {
        SCOPED_TRACE(r.name);
        const std::string path = folder.file(r.name);
        WriteFile(path, RandomBytes(6000, 3));  // three parts, so that a refused write stops the rest
        const std::vector<std::string> lines = Send(path);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), std::string("error|") + r.error);
        EXPECT_EQ(appserver::LastUploadedFile(server.Snapshot())->partNumbers.size(), r.writes);
    }

    // Missing and irregular files: refused before anything goes out.
    const std::string fifo = folder.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::size_t before = Creates();
    EXPECT_EQ(Send(folder.file("none.txt")),
              std::vector<std::string>{"error|Файл не найден: " + folder.file("none.txt")});
    EXPECT_EQ(Send(fifo), std::vector<std::string>{"error|Не является обычным файлом: " + fifo});
    EXPECT_EQ(Send(folder.path().string()),
              std::vector<std::string>{"error|Не является обычным файлом: " + folder.path().string()});
    EXPECT_EQ(Creates(), before);
}

TEST_F(FileUpload, AFileOverTheLimitIsRefusedUnread) {
    Start("torg-file-limit");
    KnowProcedure();
    ASSERT_EQ(FileUploadSizeLimit(), 3000);
    // Sparse: reading it whole would take eight gigabytes.
    const std::string huge = folder.file("huge.bin");
    { std::ofstream(huge, std::ios::binary).put('x'); }
    fs::resize_file(huge, std::uintmax_t{8} << 30);
    EXPECT_EQ(Send(huge), std::vector<std::string>{"error|Превышен разрешённый размер файла: 8589934592 > 3000"});
    const std::string over = folder.file("over.bin");
    WriteFile(over, std::string(3001, 'a'));
    EXPECT_EQ(Send(over), std::vector<std::string>{"error|Превышен разрешённый размер файла: 3001 > 3000"});
    EXPECT_EQ(Creates(), 0u);

    const std::string at = folder.file("at.bin");
    WriteFile(at, std::string(3000, 'a'));
    EXPECT_EQ(Send(at).back(), "|Файл at.bin успешно отправлен на сервер");
    EXPECT_EQ(appserver::LastUploadedFile(server.Snapshot())->bytes, std::string(3000, 'a'));
}

TEST_F(FileUpload, WithoutTheModeTheWindowDoesNotOpen) {
    Start("torg-file-off");
    EXPECT_FALSE(FileUploadAllowed());
    ShowFileUpload();
    EXPECT_EQ(FileUploadForm(), nullptr);
}

TEST(FileUploadText, Substitutes) {
    EXPECT_EQ(FileUploadCleanText("a\"b'c`d;e"), "a\u201Db\u201Dc\u2018d,e");
    EXPECT_EQ(FileUploadCleanText("обычный текст"), "обычный текст");
}

}  // namespace
