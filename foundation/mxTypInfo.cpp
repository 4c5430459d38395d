/*
 * Reads and writes QObject properties by name at run time, so callers need not know a component's
 * concrete class. Each access looks the name up in the meta-object and checks the property's type
 * before the value is touched; a mismatch ends as null, empty, false or a skipped control. The
 * tree setter repeats this for the descendants of a form, and the two dataset setters are that
 * walk with a fixed name.
 */
#include "foundation/mxTypInfo.h"

#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/DataSource.h"

#include <QByteArray>
#include <QMetaProperty>
#include <QObject>
#include <QString>

namespace {

// The published property of that name; an invalid one when the class declares none.
QMetaProperty Published(const QObject* component, std::string_view name) {
    if (!component || name.empty()) return {};
    const QMetaObject* meta = component->metaObject();
    // The copy supplies the terminating NUL that indexOfProperty needs and a string_view does not
    // guarantee.
    const int index = meta->indexOfProperty(std::string(name).c_str());
    return index < 0 ? QMetaProperty() : meta->property(index);
}

bool IsOrdinalOrClass(const QMetaType& type) {
    // Enumerations and pointers carry a type id of their own per registered type, so they are
    // recognised by flag; the built-in ordinals have fixed ids and are listed below.
    if (type.flags() & (QMetaType::IsEnumeration | QMetaType::PointerToQObject | QMetaType::IsPointer)) return true;
    switch (type.id()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
        case QMetaType::Char16:
        case QMetaType::Char32:
        case QMetaType::QChar: return true;
        default: return false;
    }
}

}  // namespace

QObject* GetObjectPropSafe(const QObject* component, std::string_view name) {
    const QMetaProperty p = Published(component, name);
    if (!p.isValid() || !(p.metaType().flags() & QMetaType::PointerToQObject)) return nullptr;
    return p.read(component).value<QObject*>();
}

void GetWideStrPropSafe(const QObject* component, std::string_view name, std::string& text) {
    // Cleared before the lookup, so an early return never leaves the caller's old text in place.
    text.clear();
    const QMetaProperty p = Published(component, name);
    if (!p.isValid() || p.metaType() != QMetaType::fromType<QString>()) return;
    text = p.read(component).toString().toStdString();
}

bool SetStrPropSafe(QObject* component, std::string_view name, std::string_view text) {
    const QMetaProperty p = Published(component, name);
    if (!p.isValid() || !p.isWritable()) return false;
    try {
        if (p.metaType() == QMetaType::fromType<std::string>())
            return p.write(component, QVariant::fromValue(std::string(text)));
        // The explicit length keeps NUL bytes inside the text. A property of another type, QString
        // included, falls through to false.
        if (p.metaType() == QMetaType::fromType<QByteArray>())
            return p.write(component, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    } catch (...) {
        // A setter of the component that raises counts as a refusal.
    }
    return false;
}

void SetOrdPropTree(QObject* form, std::string_view propertyName, const QVariant& value) {
    if (!form || propertyName.empty()) return;
    for (QObject* control : form->findChildren<QObject*>()) {
        const QMetaProperty p = Published(control, propertyName);
        if (!p.isValid() || !p.isWritable() || !IsOrdinalOrClass(p.metaType())) continue;
        try {
            // The result is ignored on purpose of the walk: a control whose property cannot take
            // the value's type is passed over like one that raises.
            p.write(control, value);
        } catch (...) {
            // One control refusing does not keep the others from getting the value.
        }
    }
}

void SetDataSourceProps(QObject* form, TDataSource* dataSource) {
    // A null dataSource still makes a valid variant holding a typed null pointer, so the walk can
    // also clear the property.
    SetOrdPropTree(form, "DataSource", QVariant::fromValue(dataSource));
}

void SetSpisDataSetProps(QObject* form, TClientDataSet* dataSet) {
    SetOrdPropTree(form, "SpisDataSet", QVariant::fromValue(dataSet));
}
