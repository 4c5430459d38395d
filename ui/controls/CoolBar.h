#pragma once
// TCoolBar: the tool strip of the main window and the news window. It holds ordered bands, each
// with one control, and lays them out in rows: a band whose break is set starts a new row, the
// others follow on the row before, left to right, the last band of a row reaching to the bar's
// right edge. A row is as high as the highest control it shows, and all its controls take that
// height. Rows lie 2 pixels apart inside a margin of the border width plus 2 pixels.
//
// The bar is the band's control's parent; a band shows its control when the band and the control
// are both visible. Whenever the bar or one of its bands changes size or place, the bar posts
// WM_APP_COOLBAR_LAYOUT (coalesced) to its window when that window takes messages, so that the
// window can fit the bar's height to its rows (CoolBarBands.h). User-interface thread only.

#include <QPointer>
#include <QWidget>

#include <vector>

struct TCoolBand {
    QPointer<QWidget> Control;  // nullptr for a band without a control (or whose control is gone)
    bool Break = false;         // starts a new row (the first shown band always does)
    bool Visible = true;
    int Width = 0;  // the width the band asks for; 0 or less: its control's preferred width
};

class TCoolBar : public QWidget {
    Q_OBJECT
public:
    explicit TCoolBar(QWidget* parent = nullptr);

    int BandCount() const { return static_cast<int>(bands_.size()); }
    // index must lie in [0, BandCount()).
    const TCoolBand& Band(int index) const { return bands_.at(static_cast<std::size_t>(index)); }
    // A band for the control at the end (the bar becomes its parent); answers its index.
    int AddBand(QWidget* control, bool startsRow = false, int width = 0);
    // Moves the band at from to the position to; nothing when either lies outside.
    void MoveBand(int from, int to);
    void SetBandBreak(int index, bool startsRow);
    // Shows or hides the band with its control.
    void SetBandVisible(int index, bool visible);
    void SetBandWidth(int index, int width);

    int BorderWidth() const { return borderWidth_; }
    void SetBorderWidth(int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The bands that show, grouped by rows.
    std::vector<std::vector<int>> Rows() const;
    int BandWidthOf(const TCoolBand& band) const;
    // Places the controls and tells the window.
    void Arrange();
    void PostLayout();

    std::vector<TCoolBand> bands_;
    int borderWidth_ = 0;
    bool arranging_ = false;  // the bar moves its controls itself: their resizes are no news
};
