// A cell drawn from a window's drawing hook into an image: the focus frame alone on a
// selected cell when neither text nor the grid's own drawing is asked, nothing on a cell that
// is not selected, and the text inside the margins when it is asked.

#include "ui/grid/GridCellDrawing.h"

#include "tests/ui/UiTestSupport.h"
#include "platform/dataset/DataSource.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QObject>
#include <QPainter>

#include <memory>
#include <string>

namespace {

class GridCellDrawingTest : public uitest::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        if (IsSkipped()) return;
        table_.FieldDefs().Add("NAME", ftString, 20);
        table_.CreateDataSet();
        for (const char* name : {"первая", "вторая"}) {
            table_.Append();
            table_.FieldByName("NAME").SetAsString(name);
            table_.Post();
        }
        table_.First();
        source_.SetDataSet(&table_);
        grid_ = std::make_unique<TDBGrid>();
        grid_->SetDataSource(&source_);
        grid_->SetOptions(kDefaultDBGridOptions | dgRowSelect);
        grid_->resize(300, 200);
        grid_->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override { grid_.reset(); }

    // The cell of the row drawn by the hook into a white image.
    QImage Drawn(int row, bool drawText, bool drawFocus, bool defaultDraw) {
        grid_->OnDrawColumnCell = [=](QObject* sender, const QRect& rect, int col, TColumn* column,
                                      TGridDrawState state) {
            DrawGridCellText(sender, rect, col, column, state, "Текст", drawText, drawFocus, defaultDraw);
        };
        QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(Qt::black);
        grid_->PaintCell(painter, QRect(0, 0, kWidth, kHeight), row, 0);
        painter.end();
        return image;
    }

    static constexpr int kWidth = 60, kHeight = 24;
    TClientDataSet table_;
    TDataSource source_;
    std::unique_ptr<TDBGrid> grid_;
};

// The frame's dots: every other pixel of the outline 1 pixel inside the cell.
bool FrameDot(int x, int y) {
    const bool outline = (x == 1 || x == 58 || y == 1 || y == 22) && x >= 1 && x <= 58 && y >= 1 && y <= 22;
    return outline && (x + y) % 2 == 0;
}

TEST_F(GridCellDrawingTest, WithoutTextOrDefaultDrawingASelectedCellGetsOnlyTheFocusFrame) {
    struct Case {
        const char* name;
        int row;  // 0 is the current row, selected
        bool drawText, drawFocus, defaultDraw;
        bool frame;   // exactly the frame's dots are inverted
        bool inside;  // pixels inside the frame changed
    };
    const Case cases[] = {
        {"selected, frame only", 0, false, true, false, true, false},
        {"not selected", 1, false, true, false, false, false},
        {"selected, no frame asked", 0, false, false, false, false, false},
        {"selected, text", 0, true, true, false, true, true},
        {"not selected, text", 1, true, true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = Drawn(c.row, c.drawText, c.drawFocus, c.defaultDraw);
        int frameDots = 0, otherOutside = 0, inside = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const bool changed = image.pixelColor(x, y) != QColor(Qt::white);
                if (FrameDot(x, y)) {
                    frameDots += image.pixelColor(x, y) == QColor(Qt::black);
                } else if (x > 1 && x < kWidth - 2 && y > 1 && y < kHeight - 2) {
                    inside += changed;
                } else {
                    otherOutside += changed;
                }
            }
        }
        EXPECT_EQ(frameDots, c.frame ? (2 * 58 + 2 * 20) / 2 : 0);
        EXPECT_EQ(otherOutside, 0);
        EXPECT_EQ(inside > 0, c.inside);
    }
}

TEST_F(GridCellDrawingTest, OtherObjectsAndCellsOutsideDrawingGetNothing) {
    QObject other;
    DrawGridCellText(&other, QRect(0, 0, 10, 10), 0, nullptr, gdSelected, "x", true, true, true);
    DrawCellFocusRect(nullptr, QRect(0, 0, 10, 10));
    DrawCellFocusRect(grid_.get(), QRect(0, 0, 10, 10));  // not drawing: no canvas
    EXPECT_EQ(grid_->Canvas(), nullptr);
}

// The cached line drawing puts every pixel where the painter's formatted drawing does: texts
// that fit and that do not, each alignment, blanks at the ends, fonts with decorations, and
// texts the painter's own way draws (line breaks, tabs, wrapping); drawn twice, the second from
// the laid-out line kept.
TEST_F(GridCellDrawingTest, CellTextLinesAreDrawnAsThePainterDrawsThem) {
    const QString texts[] = {QString(), "1 234,50",    "от:  ПРОДАВЕЦ ", " +",  "Пшеница озимая третьего класса",
                             "a&b",     "две\nстроки", "таб\tуляция",    "   ", "W"};
    const int alignments[] = {Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignHCenter | Qt::AlignVCenter,
                              Qt::AlignRight | Qt::AlignVCenter, Qt::AlignRight | Qt::AlignTop,
                              Qt::AlignHCenter | Qt::AlignBottom};
    const QRect rects[] = {{3, 2, 54, 20}, {5, 3, 17, 9}, {0, 0, 140, 30}};
    QFont decorated = QGuiApplication::font();
    decorated.setPointSize(decorated.pointSize() + 3);
    decorated.setBold(true);
    decorated.setUnderline(true);
    const QFont fonts[] = {QGuiApplication::font(), decorated};
    const int extraFlags[] = {Qt::TextSingleLine, Qt::TextSingleLine | Qt::TextWordWrap};
    const auto draw = [](const QFont& font, const QRect& rect, int flags, const QString& text, bool own) {
        QImage image(150, 34, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setLayoutDirection(Qt::LeftToRight);  // as a grid's painter has it
        painter.setFont(font);
        painter.setPen(Qt::darkBlue);
        if (own)
            DrawCellTextLine(painter, rect, flags, text);
        else
            painter.drawText(rect, flags, text);
        painter.end();
        return image;
    };
    for (const QFont& font : fonts)
        for (const QString& text : texts)
            for (int alignment : alignments)
                for (const QRect& rect : rects)
                    for (int extra : extraFlags) {
                        SCOPED_TRACE(text.toStdString() + " " + std::to_string(alignment | extra) + " " +
                                     std::to_string(rect.width()) + " " + font.toString().toStdString());
                        const int flags = alignment | extra;
                        const QImage expected = draw(font, rect, flags, text, false);
                        EXPECT_EQ(draw(font, rect, flags, text, true), expected);
                        EXPECT_EQ(draw(font, rect, flags, text, true), expected);
                    }
}

}  // namespace
