/*
 * Chooses between a window's saved title and its fallback; MakeFormCaption also applies the
 * choice. The caller keeps savedCaption between calls, and it is refreshed only with
 * takeFromWindow.
 */
#include "ui/controls/FormCaption.h"

#include <QWidget>

#include <algorithm>

#include "session/client/TTorgClientParams.h"
#include "ui/controls/mxVCL.h"

void MakeTCFormCaption(const QWidget* window, bool takeFromWindow, std::string& savedCaption,
                       const std::string& fallbackCaption, std::string& caption) {
    caption.clear();
    if (FormIsGone(window)) return;
    if (takeFromWindow) savedCaption = window->windowTitle().toStdString();
    if (savedCaption != FormDefCaption) {
        caption = savedCaption;
        return;
    }
    // "Quotes\nMain" gives "Quotes". The unsigned cast matters: bytes of UTF-8 Cyrillic may be
    // negative as char and would otherwise pass for control characters.
    const auto control = std::find_if(fallbackCaption.begin(), fallbackCaption.end(),
                                      [](char c) { return static_cast<unsigned char>(c) < 32; });
    caption.assign(fallbackCaption.begin(), control);
}

void MakeFormCaption(QWidget* window, bool takeFromWindow, std::string& savedCaption,
                     const std::string& fallbackCaption) {
    if (FormIsGone(window)) return;
    std::string caption;
    MakeTCFormCaption(window, takeFromWindow, savedCaption, fallbackCaption, caption);
    window->setWindowTitle(QString::fromStdString(caption));
}
