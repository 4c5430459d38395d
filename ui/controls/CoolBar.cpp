/*
 * Lays out child controls as bands in rows, top to bottom. Changes to the bands, the bar's own
 * resize and the events watched on the controls lead to Arrange, which takes the visible bands
 * from Rows, sets their controls' geometry and posts a layout message to the window. sizeHint
 * measures the same rows with the same widths and gaps, so the height it asks for is the height
 * Arrange fills.
 */
#include "ui/controls/CoolBar.h"

#include <QEvent>

#include <algorithm>

#include "platform/AppMessages.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/mxVCL.h"

namespace {

// Between a row and the bar's border, between rows and between bands of a row.
constexpr int kMargin = 2;
constexpr int kGap = 2;

// The size a control asks for (a plain widget without a size hint: its minimum).
int PreferredHeight(const QWidget* control) { return std::max(control->sizeHint().height(), control->minimumHeight()); }
int PreferredWidth(const QWidget* control) { return std::max(control->sizeHint().width(), control->minimumWidth()); }

}  // namespace

TCoolBar::TCoolBar(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);  // the bar colour of SetBarsColor shows behind the bands
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// The event filter is what lets the bar notice a control being shown, hidden or resized later. A
// null control still takes an index, but Rows leaves its band out.
int TCoolBar::AddBand(QWidget* control, bool startsRow, int width) {
    TCoolBand band;
    band.Control = control;
    band.Break = startsRow;
    band.Width = width;
    if (control) {
        control->setParent(this);
        control->installEventFilter(this);
        control->show();
    }
    bands_.push_back(band);
    Arrange();
    return BandCount() - 1;
}

void TCoolBar::MoveBand(int from, int to) {
    if (from < 0 || from >= BandCount() || to < 0 || to >= BandCount() || from == to) return;
    const TCoolBand band = bands_[static_cast<std::size_t>(from)];
    bands_.erase(bands_.begin() + from);
    // The target is the index after removal: moving 0 to 2 in A B C D gives B C A D.
    bands_.insert(bands_.begin() + to, band);
    Arrange();
}

void TCoolBar::SetBandBreak(int index, bool startsRow) {
    if (index < 0 || index >= BandCount()) return;
    bands_[static_cast<std::size_t>(index)].Break = startsRow;
    Arrange();
}

void TCoolBar::SetBandVisible(int index, bool visible) {
    if (index < 0 || index >= BandCount()) return;
    TCoolBand& band = bands_[static_cast<std::size_t>(index)];
    band.Visible = visible;
    if (band.Control) band.Control->setVisible(visible);
    Arrange();
}

void TCoolBar::SetBandWidth(int index, int width) {
    if (index < 0 || index >= BandCount()) return;
    bands_[static_cast<std::size_t>(index)].Width = width;
    Arrange();
}

void TCoolBar::SetBorderWidth(int width) {
    borderWidth_ = std::max(width, 0);
    Arrange();
}

std::vector<std::vector<int>> TCoolBar::Rows() const {
    std::vector<std::vector<int>> rows;
    for (int i = 0; i < BandCount(); ++i) {
        const TCoolBand& band = Band(i);
        // isHidden tells only of an explicit hide, so bands count even before the bar itself is on
        // screen.
        if (!band.Visible || !band.Control || band.Control->isHidden() || band.Control->parentWidget() != this)
            continue;
        // A skipped band's break is lost with it: with band 1 starting a row but hidden, bands 0
        // and 2 share one row.
        if (rows.empty() || band.Break) rows.emplace_back();
        rows.back().push_back(i);
    }
    return rows;
}

int TCoolBar::BandWidthOf(const TCoolBand& band) const {
    return band.Width > 0 ? band.Width : PreferredWidth(band.Control);
}

QSize TCoolBar::sizeHint() const {
    int width = 0, height = 0;
    for (const std::vector<int>& row : Rows()) {
        int rowWidth = 0, rowHeight = 0;
        for (int i : row) {
            rowWidth += BandWidthOf(Band(i)) + kGap;
            rowHeight = std::max(rowHeight, PreferredHeight(Band(i).Control));
        }
        // Takes off the gap after the last band: widths 100 and 50 add up to 154 and give 152.
        width = std::max(width, rowWidth - kGap);
        height += rowHeight + kGap;
    }
    const int frame = 2 * (borderWidth_ + kMargin);
    return {width + frame, height > 0 ? height - kGap + frame : 2 * borderWidth_};
}

// Only the frame limits the width, so the bar may become narrower than its bands, but never lower
// than its rows.
QSize TCoolBar::minimumSizeHint() const { return {2 * (borderWidth_ + kMargin), sizeHint().height()}; }

void TCoolBar::Arrange() {
    // setGeometry can deliver Resize to the controls at once; without this flag eventFilter would
    // start Arrange again from inside the loop.
    arranging_ = true;
    const int left = borderWidth_ + kMargin;
    const int right = width() - borderWidth_ - kMargin;
    int top = borderWidth_ + kMargin;
    for (const std::vector<int>& row : Rows()) {
        // Every control of a row is as high as the row.
        int rowHeight = 0;
        for (int i : row) rowHeight = std::max(rowHeight, PreferredHeight(Band(i).Control));
        int x = left;
        for (std::size_t k = 0; k < row.size(); ++k) {
            int bandWidth = BandWidthOf(Band(row[k]));
            // The last band stretches to the right edge. In a bar 300 wide without border, after a
            // first band of 100, x is 104 and right 298, so it gets at least 194; a wider band
            // keeps its width and runs past the edge.
            if (k + 1 == row.size()) bandWidth = std::max(bandWidth, right - x);
            Band(row[k]).Control->setGeometry(x, top, bandWidth, rowHeight);
            x += bandWidth + kGap;
        }
        top += rowHeight + kGap;
    }
    arranging_ = false;
    // The row heights may have changed, so the parent layout has to ask for sizeHint again.
    updateGeometry();
    PostLayout();
}

void TCoolBar::PostLayout() {
    if (const WindowHandle handle = FormHandle(window())) PostMessageUnique(handle, WM_APP_COOLBAR_LAYOUT, 0, 0, 1024);
}

void TCoolBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Arrange();
}

bool TCoolBar::event(QEvent* event) {
    // A control's preferred size changed, or a control left the bar.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::ChildRemoved) Arrange();
    return QWidget::event(event);
}

bool TCoolBar::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::ShowToParent:
        case QEvent::HideToParent: Arrange(); break;
        case QEvent::Resize:
            // A control resized by other code is put back into its row.
            if (!arranging_) Arrange();
            break;
        default: break;
    }
    return QWidget::eventFilter(watched, event);
}
