/*
 * Checks the helpers that read and set the declared Qt properties of an object by name, for one
 * object or for the whole tree below a form. Property types are kept strictly apart, and an
 * unknown name, an unfit type or a null object gives null, an empty text or false. Two small
 * control classes, one with properties and one without, supply the objects and the tree.
 */
#include "foundation/mxTypInfo.h"

#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSource.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>
#include <string>

// A control with the kinds of published property the helpers tell apart.
class PropControl : public QObject {
    Q_OBJECT
    Q_PROPERTY(TDataSource* DataSource MEMBER dataSource)
    Q_PROPERTY(TClientDataSet* SpisDataSet MEMBER spisDataSet)
    Q_PROPERTY(QString Caption MEMBER caption)
    Q_PROPERTY(std::string Tag MEMBER tag)
    Q_PROPERTY(QByteArray Raw MEMBER raw)
    Q_PROPERTY(int Width MEMBER width)

public:
    using QObject::QObject;
    // The null and zero defaults let the tests tell a property that was set from one that was
    // passed over.
    TDataSource* dataSource = nullptr;
    TClientDataSet* spisDataSet = nullptr;
    QString caption;
    std::string tag;
    QByteArray raw;
    int width = 0;
};

// A control without any of them.
class PlainControl : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
};

namespace {

TEST(mxTypInfo, GettersTellTheKindsApart) {
    PropControl c;
    TDataSource source;
    c.dataSource = &source;
    c.caption = QStringLiteral("Цена");
    c.tag = "long";

    EXPECT_EQ(GetObjectPropSafe(&c, "DataSource"), &source);
    EXPECT_EQ(GetObjectPropSafe(&c, "Width"), nullptr);  // not a class property
    EXPECT_EQ(GetObjectPropSafe(&c, "Missing"), nullptr);
    EXPECT_EQ(GetObjectPropSafe(nullptr, "DataSource"), nullptr);

    // The old text shows that the getter clears its output when the property does not fit.
    std::string text = "old";
    GetWideStrPropSafe(&c, "Caption", text);
    EXPECT_EQ(text, "Цена");
    GetWideStrPropSafe(&c, "Tag", text);  // a long string is not a wide one
    EXPECT_EQ(text, "");
    // Setting an undeclared name makes Qt store the value with the object, where QObject::property
    // would find it. The getter must still give an empty text.
    c.setProperty("Dynamic", QStringLiteral("x"));  // dynamic properties are not published
    text = "old";
    GetWideStrPropSafe(&c, "Dynamic", text);
    EXPECT_EQ(text, "");
}

TEST(mxTypInfo, SetStrPropSafeSetsOnlyLongStrings) {
    PropControl c;
    // Both std::string and QByteArray count as long strings, while QString is a wide one and is
    // refused without being changed.
    EXPECT_TRUE(SetStrPropSafe(&c, "Tag", "Пшеница"));
    EXPECT_EQ(c.tag, "Пшеница");
    EXPECT_TRUE(SetStrPropSafe(&c, "Raw", "bytes"));
    EXPECT_EQ(c.raw, QByteArray("bytes"));
    EXPECT_FALSE(SetStrPropSafe(&c, "Caption", "wide"));
    EXPECT_TRUE(c.caption.isEmpty());
    EXPECT_FALSE(SetStrPropSafe(&c, "Width", "5"));
    EXPECT_FALSE(SetStrPropSafe(&c, "Missing", "x"));
    EXPECT_FALSE(SetStrPropSafe(nullptr, "Tag", "x"));
}

TEST(mxTypInfo, PropertiesOfEveryControlBelowTheForm) {
    PropControl form;
    // The form holds panel and direct, panel holds inPanel, and direct holds other. The walk must
    // therefore pass through a control that lacks the property to reach inPanel. Parents delete
    // their children, so nothing is freed here.
    auto* panel = new PlainControl(&form);
    auto* inPanel = new PropControl(panel);
    auto* direct = new PropControl(&form);
    auto* other = new PlainControl(direct);

    TDataSource source;
    SetDataSourceProps(&form, &source);
    EXPECT_EQ(inPanel->dataSource, &source);
    EXPECT_EQ(direct->dataSource, &source);
    EXPECT_EQ(form.dataSource, nullptr);  // not the form itself
    // Calling setProperty for a name the class does not declare would create a dynamic property,
    // so the helper has to skip such controls.
    EXPECT_FALSE(other->property("DataSource").isValid());

    TClientDataSet spis;
    SetSpisDataSetProps(&form, &spis);
    EXPECT_EQ(inPanel->spisDataSet, &spis);
    EXPECT_EQ(direct->spisDataSet, &spis);

    SetOrdPropTree(&form, "Width", 120);
    EXPECT_EQ(inPanel->width, 120);
    EXPECT_EQ(form.width, 0);
    SetOrdPropTree(&form, "Caption", 5);  // a text is neither ordinal nor class
    EXPECT_TRUE(direct->caption.isEmpty());

    // A null root and an empty name only have to return without effect.
    SetOrdPropTree(nullptr, "Width", 1);
    SetOrdPropTree(&form, "", 1);
    // A null source is a real value here and disconnects the controls.
    SetDataSourceProps(&form, nullptr);
    EXPECT_EQ(inPanel->dataSource, nullptr);
}

}  // namespace

#include "mxTypInfoTest.moc"
