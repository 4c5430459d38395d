// The picture toolkit: kinds by their first bytes (in the documents' order, so that every GIF is
// the generic one), truncated files, and loading into an image or an icon.
#include "ui/controls/PictureFiles.h"

#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

namespace {

using Bytes = std::string;

// Makes the first size bytes of a file that opens with the PNG signature and the IHDR mark, padded
// with zeros. The length 16 is given because the literal contains zero bytes and would otherwise
// stop after 8. Png(15) loses the last letter of IHDR, while Png(60) looks like a PNG but holds no
// picture.
Bytes Png(std::size_t size) {
    Bytes b("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
    b.resize(std::max(size, b.size()), '\0');
    b.resize(size);
    return b;
}

// Lays part over b from offset at, growing b with zeros where it is too short. b is a copy, so a
// sample can be reused for several cases. At(Png(41), 37, "aNIm") ends exactly at byte 41, which
// is why cutting that file to 40 bytes breaks the mark.
Bytes At(Bytes b, std::size_t at, const Bytes& part) {
    if (b.size() < at + part.size()) b.resize(at + part.size(), '\0');
    b.replace(at, part.size(), part);
    return b;
}

Bytes Zeros(std::size_t n) { return Bytes(n, '\0'); }

// A 1 x 1 GIF89a picture (Qt reads GIFs but does not write them).
const Bytes kGif(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xFF\xFF\xFF\x00\x00\x00!\xF9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00"
    "\x01\x00\x00\x02\x02\x44\x01\x00;",
    43);

TEST(DetectPictureType, TheKindsAreTestedInTheirOrderAndTruncatedFilesFail) {
    const Bytes wmfOld("\x01\x00\x09\x00\x00\x03", 6);
    const Bytes ico = At(Zeros(34), 0, Bytes("\0\0\x01\0", 4));
    // The old metafile header sits at offset 22 and ends at byte 28, so the 27-byte case below
    // lacks its last byte. The enhanced one is built the same way: 40 + 8 gives 48 bytes, and 47
    // fail.
    const Bytes placeable = At(At(Zeros(28), 0, Bytes("\xD7\xCD\xC6\x9A\0\0", 6)), 22, wmfOld);
    const Bytes emf = At(At(Zeros(48), 0, Bytes("\x01\0\0\0", 4)), 40, Bytes(" EMF\0\0\x01\0", 8));
    struct Case {
        const char* what;
        Bytes bytes;
        bool found;
        const char* shortName;
        const char* description;
    } cases[] = {
        {"PNG signature and IHDR", Png(16), true, "PNG", "Portable Network Graphics"},
        {"animated PNG", At(Png(41), 37, "aNIm"), true, "PNG", "Portable Network Graphics (with Animation)"},
        {"animation mark cut to 40 bytes", At(Png(41), 37, "aNIm").substr(0, 40), true, "PNG",
         "Portable Network Graphics"},
        {"PNG signature cut to 15 bytes", Png(15), false, "", ""},
        {"BM", "BM", true, "BMP", "Windows Bitmap"},
        {"B alone", "B", false, "", ""},
        {"icon header", ico, true, "ICO", "Windows Icon"},
        {"icon header cut to 33 bytes", ico.substr(0, 33), false, "", ""},
        {"icon with a directory byte set", At(ico, 11, "\x01"), false, "", ""},
        {"GIF89a", kGif, true, "GIF", "GIF Bitmap (generic)"},
        {"GIF87a", At(Zeros(13), 0, "GIF87a"), true, "GIF", "GIF Bitmap (generic)"},
        {"GIF alone", "GIF", true, "GIF", "GIF Bitmap (generic)"},
        {"GI", "GI", false, "", ""},
        {"JPEG", Bytes("\xFF\xD8\xFF", 3), true, "JPG", "JPEG Bitmap"},
        {"JPEG cut to 2 bytes", Bytes("\xFF\xD8", 2), false, "", ""},
        {"placeable metafile", placeable, true, "WMF", "Windows Metafile"},
        {"placeable metafile cut to 27 bytes", placeable.substr(0, 27), false, "", ""},
        {"old metafile", wmfOld, true, "WMF", "Windows Metafile (old Win 3.x format)"},
        {"old metafile cut to 5 bytes", wmfOld.substr(0, 5), false, "", ""},
        {"enhanced metafile", emf, true, "EMF", "Windows Enhanced Metafile"},
        {"enhanced metafile cut to 47 bytes", emf.substr(0, 47), false, "", ""},
        {"text", "Пшеница 4 класса", false, "", ""},
        {"nothing", "", false, "", ""},
    };
    for (const Case& c : cases) {
        // Both texts start non-empty, so a failed detection has to clear them to pass.
        std::string shortName = "старое", description = "старое";
        EXPECT_EQ(DetectPictureType(c.bytes.data(), c.bytes.size(), shortName, description), c.found) << c.what;
        EXPECT_EQ(shortName, c.shortName) << c.what;
        EXPECT_EQ(description, c.description) << c.what;
    }
    std::string shortName = "x", description = "x";
    // A null pointer is refused even with a length of 100, and both texts are still cleared.
    EXPECT_FALSE(DetectPictureType(nullptr, 100, shortName, description));
    EXPECT_EQ(shortName + description, "");
}

class PictureFiles : public uitest::WidgetTest {
protected:
    // The stream is a temporary destroyed at the end of its statement, so the bytes are on disk
    // before the path is returned to a loader.
    std::string Write(const std::string& name, const Bytes& bytes) {
        const std::string path = folder_.file(name);
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::string Picture(const std::string& name, const char* format) {
        // Width and height differ, so a swapped size would show in the checks.
        QImage image(16, 12, QImage::Format_ARGB32);
        image.fill(QColor(200, 30, 30));
        const std::string path = folder_.file(name);
        // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot stand in a
        // function that returns a string.
        EXPECT_TRUE(image.save(QString::fromStdString(path), format)) << name;
        return path;
    }
    testsupport::TempDir folder_;
};

TEST_F(PictureFiles, EachLoadableKindFillsTheImageAndShowsIt) {
    struct Case {
        std::string path;
        QSize size;
    } cases[] = {
        {Picture("a.png", "PNG"), {16, 12}}, {Picture("a.bmp", "BMP"), {16, 12}}, {Picture("a.jpg", "JPEG"), {16, 12}},
        {Picture("a.ico", "ICO"), {16, 12}}, {Write("a.gif", kGif), {1, 1}},
    };
    for (const Case& c : cases) {
        QWidget panel;
        panel.resize(60, 40);
        auto* image = new QLabel(&panel);
        // isVisible() is true only when the parents are visible too, so the panel has to be shown
        // before the check. The panel owns the label and deletes it at the end of the pass.
        panel.show();
        ASSERT_TRUE(LoadImageFile(c.path, image)) << c.path;
        EXPECT_TRUE(image->isVisible()) << c.path;
        EXPECT_EQ(image->pixmap().size(), c.size) << c.path;
        // The label takes the panel's whole area while its pixmap keeps the file's own size, such
        // as 16 x 12.
        EXPECT_EQ(image->geometry(), panel.contentsRect()) << c.path << ": the picture fills its parent";
    }
}

TEST_F(PictureFiles, WhatDoesNotLoadLeavesTheImageHidden) {
    LogLines log;
    const std::string big = folder_.file("big.png");
    {
        std::ofstream(big, std::ios::binary).write(Png(16).data(), 16);
        // The file opens with a valid PNG start and is one byte over the limit, so its kind gives
        // no reason to refuse it and the size does.
        std::filesystem::resize_file(big, kMaxPictureFileSize + 1);  // sparse: nothing is written
    }
    struct Case {
        const char* what;
        std::string path;
        const char* logged;  // a fragment of the error line, or none
    } cases[] = {
        {"a 2-byte BM", Write("short.bmp", "BM"), nullptr},
        {"an old metafile", Write("a.wmf", Bytes("\x01\x00\x09\x00\x00\x03\x00\x00", 8)), nullptr},
        {"an unknown kind", Write("a.txt", "просто текст"), nullptr},
        {"a PNG that does not decode", Write("broken.png", Png(60)), nullptr},
        {"a missing file", folder_.file("none.png"), nullptr},
        {"a folder", folder_.path().string(), "LoadImageFile: не обычный файл: "},
        {"a file over 64 MB", big, "LoadImageFile: файл больше 64 МБ: "},
    };
    for (const Case& c : cases) {
        QWidget panel;
        auto* image = new QLabel(&panel);
        panel.show();
        // A picture left from before must be gone after a failed load, not merely hidden.
        image->setPixmap(QPixmap(8, 8));
        // The log is shared by all the cases, so the search below starts at its size before this
        // load.
        const std::size_t mark = log.Size();
        EXPECT_FALSE(LoadImageFile(c.path, image)) << c.what;
        EXPECT_FALSE(image->isVisible()) << c.what;
        EXPECT_TRUE(image->pixmap().isNull()) << c.what;
        EXPECT_EQ(image->size(), QSize(0, 0)) << c.what;
        // Cases without a fragment leave the log unchecked. The others expect exactly one error
        // line with the fragment followed by the path.
        if (c.logged) {
            EXPECT_EQ(log.Containing(std::string("error|") + c.logged + c.path, mark), 1) << c.what;
        }
    }
    // The file itself is good here; the missing label alone makes the call fail.
    EXPECT_FALSE(LoadImageFile(Picture("b.png", "PNG"), nullptr));
}

// A PNG or GIF is refused although LoadImageFile accepts both; the kind of the file decides, not
// whether Qt can decode it.
TEST_F(PictureFiles, IconsLoadFromIconFilesOnly) {
    const std::string ico = Picture("a.ico", "ICO");
    struct Case {
        std::string path;
        bool loads;
    } cases[] = {
        {ico, true},
        {Picture("a.png", "PNG"), false},
        {Write("a.gif", kGif), false},
        {folder_.file("none.ico"), false},
    };
    for (const Case& c : cases) {
        // The icon starts with a picture, so a failed load has to empty it.
        QIcon icon(QPixmap(4, 4));
        EXPECT_EQ(LoadIconFromFile(c.path, &icon), c.loads) << c.path;
        EXPECT_EQ(icon.isNull(), !c.loads) << c.path;
        if (c.loads) {
            EXPECT_EQ(icon.availableSizes().value(0), QSize(16, 12)) << c.path;
        }
    }
    EXPECT_FALSE(LoadIconFromFile(ico, nullptr));

    QIcon source, target;
    ASSERT_TRUE(LoadIconFromFile(ico, &source));
    CopyIcon(&target, &source);
    EXPECT_EQ(target.availableSizes(), source.availableSizes());
    // A null on either side makes CopyIcon do nothing: the target still holds the icon copied
    // above.
    CopyIcon(&target, nullptr);
    CopyIcon(nullptr, &source);
    EXPECT_FALSE(target.isNull());
}

}  // namespace
