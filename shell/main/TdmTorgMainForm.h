#pragma once
// The main window's data module: the application owns it beside the window, and the window's
// non-visual parts that come later find their owner in it. It holds nothing yet.

#include <QObject>

class TdmTorgMainForm : public QObject {
public:
    TdmTorgMainForm() { setObjectName(QStringLiteral("dmTorgMainForm")); }
};
