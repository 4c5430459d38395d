/*
 * Builds the strip of controls above a quote window's grids and switches it on and off. The band
 * is made first and carried in a TQuoteUpperPanel, from which the title labels and the tool bar
 * take their parent and picture size. Placing comes last, once the window has put its own controls
 * in the row. Switching works on the finished widgets and saves the new state at once.
 */
#include "market/quotewindow/QuoteUpperPanel.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QToolBar>

#include "market/store/ShareWindowForm.h"
#include "orders/lists/TradeListWindow.h"
#include "ui/controls/CoolBar.h"
#include "ui/controls/VclColors.h"
#include "ui/grid/DBGrid.h"

TQuoteUpperPanel MakeQuoteUpperPanel(TShareWindowForm* window, TCoolBar*& cbMain, QWidget*& panUpper) {
    TQuoteUpperPanel p;
    p.bar = new TCoolBar(window);
    p.bar->setObjectName(QStringLiteral("cbMain"));
    p.band = new QWidget(p.bar);
    p.band->setObjectName(QStringLiteral("panUpper"));
    p.row = new QHBoxLayout(p.band);
    p.row->setContentsMargins(2, 1, 2, 1);
    p.row->setSpacing(4);
    p.row->addWidget(window->MakeDockGrip(p.band));
    p.icon = window->fontMetrics().height();
    cbMain = p.bar;
    panUpper = p.band;
    return p;
}

// The labels are children of the band but not yet in its row: the window adds them before
// PlaceQuoteUpperPanel appends the tool bar.
void MakeQuoteListTitles(const TQuoteUpperPanel& panel, QLabel*& ImageL, QLabel*& L_ListTitles, QLabel*& ImageR) {
    QStyle* style = panel.band->style();
    const auto picture = [&](const char* name, const char* hint, QStyle::StandardPixmap arrow) {
        auto* label = new QLabel(panel.band);
        label->setObjectName(QString::fromUtf8(name));
        label->setToolTip(QString::fromUtf8(hint));
        label->setPixmap(style->standardIcon(arrow).pixmap(panel.icon, panel.icon));
        return label;
    };
    ImageL = picture("ImageL", "предложения КУПИТЬ", QStyle::SP_ArrowLeft);
    L_ListTitles = new QLabel(QStringLiteral("Купить   Продать"), panel.band);
    L_ListTitles->setObjectName(QStringLiteral("L_ListTitles"));
    QFont bold = L_ListTitles->font();
    bold.setBold(true);
    L_ListTitles->setFont(bold);
    L_ListTitles->setStyleSheet(QStringLiteral("color: %1;").arg(ColorToQColor(clTeal).name()));
    ImageR = picture("ImageR", "предложения ПРОДАТЬ", QStyle::SP_ArrowRight);
}

QToolBar* MakeQuoteToolBar(const TQuoteUpperPanel& panel) {
    auto* bar = new QToolBar(panel.band);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setIconSize(QSize(panel.icon, panel.icon));
    return bar;
}

// Runs after the row is filled, since addWidget appends: a control added later would stand to the
// right of the tool bar.
void PlaceQuoteUpperPanel(const TQuoteUpperPanel& panel, QToolBar* toolBar, QBoxLayout* column) {
    panel.row->addWidget(toolBar);
    panel.bar->AddBand(panel.band, true);
    column->addWidget(panel.bar);
}

void ToggleQuoteUpperPanel(bool& shown, QAction* action, QWidget* bar, std::initializer_list<TDBGrid*> grids,
                           const char* settingsFile) {
    // The new state comes from the flag, not from the action's check, which Qt flips by itself
    // when a checkable action is triggered. Setting the check afterwards brings the two together,
    // and setChecked emits no triggered signal, so a handler on that signal is not run again.
    shown = !shown;
    action->setChecked(shown);
    bar->setVisible(shown);
    for (TDBGrid* g : grids) g->horizontalHeader()->setVisible(shown);
    TListUserData data(settingsFile);
    data.Open();
    data.WriteBoolVar("UpPanelVis", shown);
    data.Close();
}
