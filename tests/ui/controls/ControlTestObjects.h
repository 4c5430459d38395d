#pragma once
// Small classes for the tests of the form and control helpers: a control with every kind of
// published property that SetObjectsProp tells apart, a form that takes messages, an action
// with an update, a panel.

#include <QAction>
#include <QByteArray>
#include <QFrame>
#include <QObject>
#include <QString>

#include <string>
#include <vector>

#include "platform/MessageLoop.h"
#include "tests/ui/TestForms.h"

class TPropKindsControl : public QObject {
    Q_OBJECT
public:
    enum TAlign { alNone, alTop, alBottom, alClient };
    Q_ENUM(TAlign)

private:
    Q_PROPERTY(int Width MEMBER width)
    Q_PROPERTY(std::string Hint MEMBER hint)
    Q_PROPERTY(QByteArray Raw MEMBER raw)
    Q_PROPERTY(bool Visible MEMBER visible)
    Q_PROPERTY(TAlign Align MEMBER align)
    Q_PROPERTY(double Ratio MEMBER ratio)
    Q_PROPERTY(QString Caption MEMBER caption)
    Q_PROPERTY(bool Enabled MEMBER enabled)

public:
    using QObject::QObject;
    int width = 0;
    std::string hint;
    QByteArray raw;
    bool visible = false;
    TAlign align = alNone;
    double ratio = 0;
    QString caption;
    bool enabled = false;
};

// Another control with an enumeration Align of one value only.
class TOtherAlignControl : public QObject {
    Q_OBJECT
public:
    enum TOnlyNone { onlyNone };
    Q_ENUM(TOnlyNone)

private:
    Q_PROPERTY(TOnlyNone Align MEMBER align)

public:
    using QObject::QObject;
    TOnlyNone align = onlyNone;
};

// A form that takes messages and records them.
class TTestMessageForm : public TTestBaseForm, public MessageTarget {
    Q_OBJECT
public:
    explicit TTestMessageForm(const std::string& instance) : TTestBaseForm(instance) { CreateHandle(); }
    ~TTestMessageForm() override { DestroyHandle(); }
    std::vector<std::pair<MessageId, WParam>> got;

protected:
    LResult HandleMessage(MessageId msg, WParam wParam, LParam) override {
        got.emplace_back(msg, wParam);
        return 0;
    }
};

class TTestUpdateAction : public QAction {
    Q_OBJECT
public:
    using QAction::QAction;
    int updates = 0;
    Q_INVOKABLE void Update() { ++updates; }
};

class TTestPanel : public QFrame {
    Q_OBJECT
public:
    using QFrame::QFrame;
};
