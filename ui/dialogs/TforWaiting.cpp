/*
 * Lays out a fixed-size, parentless tool window by hand and turns a click or a close into one flag
 * that is not cleared here. The labels, line and button hang under one panel, so Qt deletes them
 * with the window.
 */
#include "ui/dialogs/TforWaiting.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QToolButton>

TforWaiting::TforWaiting(const std::string& prompt)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle("Ожидание процесса");
    setFixedSize(248, 50);
    auto* panel = new QFrame(this);
    panel->setGeometry(0, 0, 248, 50);

    lbPrompt = new QLabel(QString::fromStdString(prompt), panel);
    lbPrompt->setObjectName("lbPrompt");
    lbPrompt->setGeometry(2, 2, 202, 28);
    lbPrompt->setAlignment(Qt::AlignCenter);
    lbPrompt->setStyleSheet("color: black");

    lbTicker = new QLabel(panel);
    lbTicker->setObjectName("lbTicker");
    lbTicker->setGeometry(2, 30, 202, 18);
    lbTicker->setAlignment(Qt::AlignCenter);
    lbTicker->setStyleSheet("color: red");

    // The labels end at x 204 (2 + 202) and the button starts at 214; the line stands between
    // them.
    Bevel1 = new QFrame(panel);
    Bevel1->setObjectName("Bevel1");
    Bevel1->setFrameShape(QFrame::VLine);
    Bevel1->setFrameShadow(QFrame::Raised);
    Bevel1->setGeometry(207, 4, 4, 42);

    SpeedButton1 = new QToolButton(panel);
    SpeedButton1->setObjectName("SpeedButton1");
    SpeedButton1->setToolTip("Прервать процесс");
    SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
    SpeedButton1->setGeometry(214, 10, 30, 30);
    connect(SpeedButton1, &QToolButton::clicked, this, [this] {
        StopFlag = true;
        close();
    });

    // Without a screen the window is shown unplaced.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
}

void TforWaiting::SetTicker(const std::string& text) { lbTicker->setText(QString::fromStdString(text)); }

void TforWaiting::closeEvent(QCloseEvent* event) {
    // Accepting the event only hides the window, as delete-on-close is not set here; the object
    // stays for its owner to read the flag.
    StopFlag = true;
    event->accept();
}
