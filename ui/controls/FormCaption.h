#pragma once
// The caption rule that the windows share: a window shows the caption it was given, or, when
// that is the trader's default window caption (the preference "formdefcaption", empty unless
// set), the caption it was created with, cut before its first control character.
//
// A window counts as live when its native window exists (FormIsGone, ui/controls/mxVCL.h: the
// attribute Qt::WA_WState_Created, which showing or winId sets); asking winId here would create
// the native window of a window that is being built or torn down, which the rule must leave
// alone. User-interface thread only.

#include <string>

class QWidget;

// caption := empty for a window that is not live; otherwise, with takeFromWindow, savedCaption
// first takes the window's current caption; then caption := savedCaption, or the fallback cut
// before its first character below 32 when savedCaption equals the default window caption.
void MakeTCFormCaption(const QWidget* window, bool takeFromWindow, std::string& savedCaption,
                       const std::string& fallbackCaption, std::string& caption);
// The same caption, set as the window's; nothing for a window that is not live.
void MakeFormCaption(QWidget* window, bool takeFromWindow, std::string& savedCaption,
                     const std::string& fallbackCaption);
