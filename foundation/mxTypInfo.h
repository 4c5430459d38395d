#pragma once
// Published properties by name. A component is any QObject; its published properties are
// those its class declares with Q_PROPERTY (dynamic properties are not published). The
// kinds of the desktop toolkit map onto Qt's types as follows: a class property holds a
// pointer to a QObject, a wide string is a QString, a short or long string is an 8-bit
// text (std::string or QByteArray), an ordinal is a Boolean, an integer or an enumeration.
// Components without the property are tolerated: the getters answer none or empty and the
// setters leave them alone.

#include <QVariant>
#include <string>
#include <string_view>

class QObject;
class TClientDataSet;
class TDataSource;

// The object held by the class property name; nullptr otherwise.
QObject* GetObjectPropSafe(const QObject* component, std::string_view name);
// The value of the wide-string property name as UTF-8; empty when there is none.
void GetWideStrPropSafe(const QObject* component, std::string_view name, std::string& text);
// Sets the short- or long-string property name; false when there is none or it refuses.
bool SetStrPropSafe(QObject* component, std::string_view name, std::string_view text);
// Sets the ordinal or class property name of every control below form (its children,
// theirs and so on; not form itself) that has one and accepts the value.
void SetOrdPropTree(QObject* form, std::string_view propertyName, const QVariant& value);
// SetOrdPropTree with "DataSource" and with "SpisDataSet" (the reference dataset).
void SetDataSourceProps(QObject* form, TDataSource* dataSource);
void SetSpisDataSetProps(QObject* form, TClientDataSet* dataSet);
