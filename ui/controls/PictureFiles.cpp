/*
 * Recognises a picture by its content and loads it into a label or an icon. Both loaders work
 * alike: they empty their target, read the whole file with ReadPictureFile, let DetectPictureType
 * name the kind, and decode the same bytes from a memory buffer with a QImageReader for that kind.
 * The file's extension plays no part. Since the target is emptied first, a failure at a later step
 * leaves it empty and not with the previous picture.
 */
#include "ui/controls/PictureFiles.h"

#include <QBuffer>
#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLayout>
#include <QPixmap>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <system_error>

#include "foundation/DebugLog.h"

namespace {

// One kind's test: the file's size must be above minSize; then the byte checks.
struct PictureKind {
    // This is also the highest offset the row's test reads: a size above 40 makes b[40] valid. A
    // test that looks further needs a larger value here.
    std::size_t aboveSize;
    bool (*test)(const unsigned char* b);
    const char* shortName;
    const char* description;
};

// Neither this nor Zeros knows the size of the memory; the caller must have compared it with
// aboveSize first.
bool Bytes(const unsigned char* b, std::size_t at, std::initializer_list<unsigned char> expected) {
    for (unsigned char e : expected)
        if (b[at++] != e) return false;
    return true;
}

bool Zeros(const unsigned char* b, std::initializer_list<std::size_t> offsets) {
    for (std::size_t o : offsets)
        if (b[o] != 0) return false;
    return true;
}

bool PngSignature(const unsigned char* b) {
    return Bytes(b, 0,
                 {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52});
}

// The order is the documents': every GIF meets test 5 first, so 6 and 7 never answer.
constexpr std::array<PictureKind, 11> kKinds{{
    {40,
     [](const unsigned char* b) {
         // The first chunk after the 8 signature bytes takes 25 bytes, and the next one has 4
         // bytes of length before its type, which puts that type at 8 + 25 + 4 = 37. The row must
         // precede the plain PNG one, which matches these files too.
         return PngSignature(b) && Bytes(b, 37, {'a', 'N', 'I', 'm'});
     },
     "PNG", "Portable Network Graphics (with Animation)"},
    {15, PngSignature, "PNG", "Portable Network Graphics"},
    {1,
     [](const unsigned char* b) {
         return Bytes(b, 0, {'B', 'M'});
     },
     "BMP", "Windows Bitmap"},
    {33,
     [](const unsigned char* b) {
         // Bytes 19 to 21 are the upper part of the first image's offset, so that offset must be
         // below 256. With 6 bytes of header and 16 for each entry, and the images right behind
         // them, 15 entries (246) pass and 16 (262) do not.
         return Bytes(b, 0, {0x00, 0x00, 0x01, 0x00}) && Zeros(b, {5, 11, 13, 17, 19, 20, 21, 25, 29, 32, 33});
     },
     "ICO", "Windows Icon"},
    {2,
     [](const unsigned char* b) {
         return Bytes(b, 0, {'G', 'I', 'F'});
     },
     "GIF", "GIF Bitmap (generic)"},
    {12,
     [](const unsigned char* b) {
         return Bytes(b, 0, {'G', 'I', 'F', '8', '7', 'a'}) && b[12] == 0;
     },
     "GIF", "GIF87a Bitmap"},
    {5,
     [](const unsigned char* b) {
         return Bytes(b, 0, {'G', 'I', 'F', '8', '9', 'a'});
     },
     "GIF", "GIF89a Bitmap"},
    {2,
     [](const unsigned char* b) {
         return Bytes(b, 0, {0xFF, 0xD8, 0xFF});
     },
     "JPG", "JPEG Bitmap"},
    {27,
     [](const unsigned char* b) {
         return Bytes(b, 0, {0xD7, 0xCD, 0xC6, 0x9A, 0x00, 0x00}) && Zeros(b, {16, 17, 18, 19}) &&
                Bytes(b, 22, {0x01, 0x00, 0x09, 0x00, 0x00, 0x03});
     },
     "WMF", "Windows Metafile"},
    {5,
     [](const unsigned char* b) {
         return Bytes(b, 0, {0x01, 0x00, 0x09, 0x00, 0x00, 0x03});
     },
     "WMF", "Windows Metafile (old Win 3.x format)"},
    {47,
     [](const unsigned char* b) {
         return Bytes(b, 0, {0x01, 0x00, 0x00, 0x00}) && Bytes(b, 40, {0x20, 0x45, 0x4D, 0x46, 0x00, 0x00, 0x01, 0x00});
     },
     "EMF", "Windows Enhanced Metafile"},
}};

// The Qt image reader's format for a kind that is loaded here; none for the metafiles.
const char* ReaderFormat(const std::string& shortName) {
    // These names are the shortName values of kKinds; a kind that is not listed here is detected
    // but not loaded by LoadImageFile.
    if (shortName == "PNG") return "png";
    if (shortName == "BMP") return "bmp";
    if (shortName == "ICO") return "ico";
    if (shortName == "GIF") return "gif";
    if (shortName == "JPG") return "jpeg";
    return nullptr;
}

// The file's bytes: none when it is missing (quietly), or is not a regular file, is too large
// or cannot be read (logged under the caller's place).
std::optional<QByteArray> ReadPictureFile(const std::string& fileName, const char* place) {
    namespace fs = std::filesystem;
    // The calls that take an error code report through it and do not raise for a file system
    // error.
    std::error_code ec;
    const fs::path path(fileName);
    const fs::file_status status = fs::status(path, ec);
    // A status that cannot be obtained also ends here, without a log line.
    if (ec || !fs::exists(status)) return std::nullopt;
    if (!fs::is_regular_file(status)) {
        WriteLog(1, 1, std::string(place) + ": не обычный файл: " + fileName, "error");
        return std::nullopt;
    }
    const std::uintmax_t size = fs::file_size(path, ec);
    // A failed size query is refused here too, under the same message. A file of exactly 64 MB
    // still passes.
    if (ec || size > static_cast<std::uintmax_t>(kMaxPictureFileSize)) {
        WriteLog(1, 1,
                 std::string(place) + ": файл больше " + std::to_string(kMaxPictureFileSize / (1024 * 1024)) +
                     " МБ: " + fileName,
                 "error");
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    // The buffer starts uninitialised, so a short read must not get through: if the file has
    // shrunk since its size was taken, read sets the fail state and no bytes are returned. An
    // empty file does pass, and then matches no kind.
    if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(size))) {
        WriteLog(1, 1, std::string(place) + ": файл не прочитан: " + fileName, "error");
        return std::nullopt;
    }
    return bytes;
}

void ResetImage(QLabel* image) {
    image->setVisible(false);
    image->clear();
    image->resize(0, 0);
    image->update();
}

}  // namespace

bool DetectPictureType(const void* memory, std::size_t size, std::string& shortName, std::string& description) {
    shortName.clear();
    description.clear();
    if (!memory) return false;
    const auto* bytes = static_cast<const unsigned char*>(memory);
    for (const PictureKind& kind : kKinds) {
        // The size comparison has to come first, because the test reads its offsets unchecked.
        if (size <= kind.aboveSize || !kind.test(bytes)) continue;
        shortName = kind.shortName;
        description = kind.description;
        return true;
    }
    return false;
}

bool LoadImageFile(const std::string& fileName, QLabel* image) {
    if (!image) return false;
    ResetImage(image);
    const std::optional<QByteArray> bytes = ReadPictureFile(fileName, "LoadImageFile");
    if (!bytes) return false;
    std::string shortName, description;
    if (!DetectPictureType(bytes->constData(), static_cast<std::size_t>(bytes->size()), shortName, description))
        return false;
    const char* format = ReaderFormat(shortName);
    if (!format) return false;
    QBuffer buffer;
    buffer.setData(*bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    // One read takes the first image only, so an animated GIF is shown as a still picture.
    const QImage picture = reader.read();
    if (picture.isNull()) return false;
    image->setPixmap(QPixmap::fromImage(picture));
    // The toolkit's client alignment: the picture fills its parent, unless a layout places it.
    QWidget* parent = image->parentWidget();
    // indexOf gives -1 for a widget the layout does not hold, so the picture also fills a parent
    // whose layout places only other children. Without a parent it keeps its natural size.
    if (parent && !(parent->layout() && parent->layout()->indexOf(image) >= 0))
        image->setGeometry(parent->contentsRect());
    else
        image->resize(picture.size());
    image->setVisible(true);
    image->update();
    return true;
}

bool LoadIconFromFile(const std::string& fileName, QIcon* icon) {
    if (!icon) return false;
    *icon = QIcon();
    const std::optional<QByteArray> bytes = ReadPictureFile(fileName, "LoadIconFromFile");
    if (!bytes) return false;
    std::string shortName, description;
    if (!DetectPictureType(bytes->constData(), static_cast<std::size_t>(bytes->size()), shortName, description) ||
        shortName != "ICO")
        return false;
    QBuffer buffer;
    buffer.setData(*bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    // The images are gathered here first, so the caller's icon changes only once at least one of
    // them has been decoded.
    QIcon loaded;
    // A reader that reports no count still gets one attempt.
    for (int i = 0, n = std::max(reader.imageCount(), 1); i < n; ++i) {
        // The reader already stands at image 0. A failed jump ends the loop but keeps the images
        // read so far.
        if (i > 0 && !reader.jumpToImage(i)) break;
        const QImage picture = reader.read();
        if (!picture.isNull()) loaded.addPixmap(QPixmap::fromImage(picture));
    }
    if (loaded.isNull()) return false;
    *icon = loaded;
    return true;
}

void CopyIcon(QIcon* target, const QIcon* source) {
    if (target && source) *target = *source;
}
