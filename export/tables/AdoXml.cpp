/*
 * Turns a client dataset into recordset XML and reads such XML back. Writing goes through
 * WriteAdoXml, which puts out the schema from the field definitions and then the rows, either to
 * memory or to a temporary file that is renamed into place. Reading goes through LoadAdoXml, a
 * single forward pass that collects field definitions, creates the dataset at rs:data and appends
 * rows. ReadAdoXmlNewest scans the rows as bytes, cuts the text down to the newest ones and hands
 * that shorter text to LoadAdoXml. Both directions share the type table and the namespace names,
 * so a change to either affects files already written.
 */
#include "export/tables/AdoXml.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <vector>

#include "foundation/mxDates.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/FieldValue.h"

namespace {

// The writer binds these to the prefixes s, dt, rs and z, but LoadAdoXml compares the namespace
// names themselves, so a text using other prefixes loads as well.
constexpr const char* kNsS = "uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882";
constexpr const char* kNsDt = "uuid:C2F41010-65B3-11d1-A29F-00AA00C14882";
constexpr const char* kNsRs = "urn:schemas-microsoft-com:rowset";
constexpr const char* kNsZ = "#RowsetSchema";
// More fields than this in a schema is no export of ours.
constexpr int kMaxFields = 4096;

// One dataset type and the pair of schema attributes that stands for it. A null dbtype means the
// attribute is left out on writing and must be absent or empty on reading.
struct TypeName {
    TFieldType type;
    const char* dt;
    const char* dbtype;  // rs:dbtype, or none
};
// Searched by type when writing and by the dt and dbtype pair when reading, so a pair may stand
// here only once: ftString, ftWideString and ftMemo share "string" and differ by dbtype alone.
// With a repeated pair, the later type would come back as the earlier one.
constexpr TypeName kTypes[] = {
    {ftString, "string", nullptr}, {ftWideString, "string", "str"}, {ftSmallint, "i2", nullptr},
    {ftInteger, "int", nullptr},   {ftWord, "ui2", nullptr},        {ftBoolean, "boolean", nullptr},
    {ftFloat, "float", nullptr},   {ftCurrency, "i8", "currency"},  {ftBCD, "number", "numeric"},
    {ftDate, "date", nullptr},     {ftTime, "time", nullptr},       {ftDateTime, "dateTime", nullptr},
    {ftAutoInc, "int", "autoinc"}, {ftBlob, "bin.hex", nullptr},    {ftMemo, "string", "long"},
    {ftLargeint, "i8", nullptr},
};

// Raises for a type outside the table. This happens while the schema is being written, so the
// device may already hold the start of a document.
const TypeName& NameOf(TFieldType t) {
    for (const TypeName& n : kTypes)
        if (n.type == t) return n;
    throw std::runtime_error("AdoXml: тип поля не записывается");
}

// Both parts must match exactly: "i8" with "currency" gives ftCurrency, "i8" alone passes over
// that entry and gives ftLargeint, and "i8" with an unknown dbtype gives false. out is set only on
// success.
bool TypeFrom(const QString& dt, const QString& dbtype, TFieldType& out) {
    for (const TypeName& n : kTypes)
        if (dt == QLatin1String(n.dt) && (n.dbtype ? dbtype == QLatin1String(n.dbtype) : dbtype.isEmpty())) {
            out = n.type;
            return true;
        }
    return false;
}

// A field name that may stand as an XML attribute name; others are written as "c" + number
// with the real name in rs:name.
bool XmlName(const std::string& name) {
    if (name.empty()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        // A digit is accepted from the second character on. The bytes of a non-ASCII UTF-8 letter
        // fall outside these ranges, so a Cyrillic field name gets a substitute.
        if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
    }
    // XML reserves names that begin with "xml".
    return name.size() < 3 || name.compare(0, 3, "xml") != 0;
}

// index is zero-based and the substitute one-based: the third field, named "Order No", becomes
// "c3". The schema and the rows both call this and must pass the same index for a field, or the
// rows' values would not find their field on loading.
std::string AttributeName(const std::string& name, int index) {
    return XmlName(name) ? name : "c" + std::to_string(index + 1);
}

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The unsigned type keeps bytes from 0x80 up from becoming negative indexes into digits. Byte
    // 0xA7 gives "a7".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Reverses Hex, taking capital digits too. Empty text is valid and gives no bytes; an odd length
// is refused. After false, out may hold the bytes decoded so far.
bool Unhex(std::string_view text, std::string& out) {
    if (text.size() % 2) return false;
    out.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned v = 0;
        const auto r = std::from_chars(text.data() + i, text.data() + i + 2, v, 16);
        // from_chars stops without an error at the first character that is no digit, so the end
        // pointer is checked as well: "1g" reads as 1 but ends one character early and is refused.
        if (r.ec != std::errc() || r.ptr != text.data() + i + 2) return false;
        out += static_cast<char>(v);
    }
    return true;
}

// Gives the text SetValue reads back, so the two must change together. The caller skips null
// fields beforehand.
std::string ValueText(const TField& f) {
    switch (f.DataType()) {
        case ftBoolean: return f.AsBoolean() ? "True" : "False";
        case ftDate: return FormatDateTime("yyyy-mm-dd", f.AsDateTime());
        case ftTime: return FormatDateTime("hh:nn:ss.zzz", f.AsDateTime());
        case ftDateTime: return FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss.zzz", f.AsDateTime());
        case ftBlob: return Hex(f.AsString());
        default: return f.AsString();
    }
}

// Stores one attribute's text according to the field's type. It raises on a bad date or bad binary
// data, which LoadAdoXml turns into a failed load.
void SetValue(TField& f, const std::string& text) {
    switch (f.DataType()) {
        // Text other than these three spellings is stored as false, without an error.
        case ftBoolean: return f.SetAsBoolean(text == "True" || text == "true" || text == "1");
        case ftDate:
        case ftTime:
        case ftDateTime: {
            const TDateTime v = f.DataType() == ftTime ? ISOToTime(text) : ISOToDateTimeEx(text);
            // A zero result counts as a failed conversion, yet zero is also the date 1899-12-30,
            // so text that begins with that date is let through. Times are exempt, since midnight
            // is zero too.
            if (v == 0 && f.DataType() != ftTime && text.substr(0, 10) != "1899-12-30")
                throw std::runtime_error("AdoXml: неверная дата " + text);
            return f.SetAsDateTime(v);
        }
        case ftBlob: {
            std::string bytes;
            if (!Unhex(text, bytes)) throw std::runtime_error("AdoXml: неверные двоичные данные");
            return f.SetAsString(bytes);
        }
        default: return f.SetValueText(text);
    }
}

// Writes the dataset in the recordset form to device.
void WriteAdoXml(TClientDataSet& dataset, QIODevice* device) {
    QXmlStreamWriter w(device);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    // Namespaces declared before the first start element are written on that element, the root, so
    // the elements below can use the prefixes without declaring them again.
    w.writeNamespace(kNsS, "s");
    w.writeNamespace(kNsDt, "dt");
    w.writeNamespace(kNsRs, "rs");
    w.writeNamespace(kNsZ, "z");
    w.writeStartElement("xml");
    w.writeStartElement(kNsS, "Schema");
    // kNsZ is "#" followed by this id: the rows' namespace points at this schema, so the two must
    // change together.
    w.writeAttribute("id", "RowsetSchema");
    w.writeStartElement(kNsS, "ElementType");
    w.writeAttribute("name", "row");
    w.writeAttribute("content", "eltOnly");
    w.writeAttribute(kNsRs, "updatable", "true");
    const std::vector<TFieldDef>& defs = dataset.FieldDefs().Items();
    for (std::size_t i = 0; i < defs.size(); ++i) {
        const TFieldDef& d = defs[i];
        const TypeName& type = NameOf(d.dataType);
        const std::string attr = AttributeName(d.name, static_cast<int>(i));
        w.writeStartElement(kNsS, "AttributeType");
        w.writeAttribute("name", QString::fromStdString(attr));
        // The real name is added only when the attribute name is a substitute. LoadAdoXml takes
        // rs:name first and falls back to name.
        if (attr != d.name) w.writeAttribute(kNsRs, "name", QString::fromStdString(d.name));
        w.writeAttribute(kNsRs, "number", QString::number(i + 1));
        w.writeAttribute(kNsRs, "nullable", "true");
        w.writeAttribute(kNsRs, "writeunknown", "true");
        w.writeStartElement(kNsS, "datatype");
        w.writeAttribute(kNsDt, "type", type.dt);
        if (type.dbtype) w.writeAttribute(kNsRs, "dbtype", type.dbtype);
        // The definition's size means the length for strings and the scale for ftBCD. LoadAdoXml
        // puts both back into size.
        if (d.dataType == ftString || d.dataType == ftWideString)
            w.writeAttribute(kNsDt, "maxLength", QString::number(d.size));
        if (d.dataType == ftBCD) {
            w.writeAttribute(kNsRs, "precision", QString::number(d.precision));
            w.writeAttribute(kNsRs, "scale", QString::number(d.size));
        }
        w.writeEndElement();
        w.writeEndElement();
    }
    // An empty element stays open for attributes until the next write, so the type below belongs
    // to extends. The two end calls after it close ElementType and Schema.
    w.writeEmptyElement(kNsS, "extends");
    w.writeAttribute("type", "rs:rowbase");
    w.writeEndElement();
    w.writeEndElement();
    w.writeStartElement(kNsRs, "data");
    // A dataset that is not open still gives a complete document, with its schema and an empty
    // rs:data.
    if (dataset.Active()) {
        // The walk uses the dataset's own cursor and leaves it at the end; a caller that needs its
        // position must restore it.
        for (dataset.First(); !dataset.Eof(); dataset.Next()) {
            w.writeEmptyElement(kNsZ, "row");
            for (int i = 0; i < dataset.FieldCount(); ++i) {
                const TField& f = dataset.Fields(i);
                // Null is expressed by leaving the attribute out. A value that is empty but not
                // null is written as an empty attribute, so the two stay distinct in the text.
                if (f.IsNull()) continue;
                w.writeAttribute(QString::fromStdString(AttributeName(f.FieldName(), i)),
                                 QString::fromStdString(ValueText(f)));
            }
        }
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    // The stream writer remembers a failed write and ignores later ones, so one check at the end
    // covers the whole document.
    if (w.hasError()) throw std::runtime_error("AdoXml: ошибка записи");
}

}  // namespace

std::string AdoXmlText(TClientDataSet& dataset) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    WriteAdoXml(dataset, &buffer);
    return out.toStdString();
}

// Until the rename, path keeps its former contents. The temporary file lies in the same directory,
// so the rename does not have to cross file systems.
void SaveAdoXml(TClientDataSet& dataset, const std::string& path) {
    const std::string temp = path + ".tmp";
    {
        // Straight into the file: a million rows gathered in memory first cost as much again.
        QFile out(QString::fromStdString(temp));
        bool written = out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        if (written) {
            try {
                WriteAdoXml(dataset, &out);
            } catch (const std::exception&) {
                // The file is closed before it is removed because Windows does not normally delete
                // a file that is open.
                out.close();
                std::remove(temp.c_str());
                throw;
            }
            // QFile buffers its output, so a full disk may show up only at this flush, after the
            // XML writer has finished without an error.
            written = out.flush();
        }
        out.close();
        if (!written) {
            std::remove(temp.c_str());
            throw std::runtime_error("SaveAdoXml: ошибка записи " + temp);
        }
    }
    std::error_code ec;
    // The overload with an error code does not throw for a failed rename, which leaves room to
    // remove the temporary file before raising.
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::remove(temp.c_str());
        throw std::runtime_error("SaveAdoXml: не удалось заменить " + path + ": " + ec.message());
    }
}

// Elements must come in the order AttributeType, rs:data, z:row; other elements are passed over.
// The dataset is closed and its definitions cleared before the text is looked at, so a failed load
// does not keep the former contents.
bool LoadAdoXml(std::string_view text, TClientDataSet& dataset, std::string& why) {
    dataset.Close();
    dataset.FieldDefs().Clear();
    // The reader reads the text where it is, without a copy of it.
    QXmlStreamReader r(QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())));
    // One entry per AttributeType in schema order: a row's attribute found at place i is stored in
    // Fields(i).
    std::vector<std::string> attrs;
    std::vector<QString> names;  // attrs as the reader gives them
    QByteArray value;
    bool distinct = true;
    bool schema = false, created = false;
    try {
        while (!r.atEnd()) {
            if (r.readNext() != QXmlStreamReader::StartElement) continue;
            if (r.namespaceUri() == QLatin1String(kNsS) && r.name() == u"AttributeType") {
                // The fields are fixed once CreateDataSet has run. This also keeps attrs from
                // growing after names has been built from it.
                if (created) throw std::runtime_error("описание поля после строк");
                const QXmlStreamAttributes a = r.attributes();
                std::string name = a.value("name").toString().toStdString();
                const std::string attr = name;
                // From here name is the dataset's field name, while attr remains the name the rows
                // use.
                if (a.hasAttribute(kNsRs, "name")) name = a.value(kNsRs, "name").toString().toStdString();
                if (name.empty()) throw std::runtime_error("поле без имени");
                if (attrs.size() >= static_cast<std::size_t>(kMaxFields))
                    throw std::runtime_error("слишком много полей");
                // Walks the children of this AttributeType and ends at its end tag. Each child has
                // to be consumed by skipCurrentElement, or the walk would step into its content.
                while (r.readNextStartElement()) {
                    if (r.name() != u"datatype") {
                        r.skipCurrentElement();
                        continue;
                    }
                    const QXmlStreamAttributes t = r.attributes();
                    TFieldType type = ftUnknown;
                    if (!TypeFrom(t.value(kNsDt, "type").toString(), t.value(kNsRs, "dbtype").toString(), type))
                        throw std::runtime_error("неизвестный тип поля " + name);
                    // A missing or non-numeric attribute converts to 0. For the string types 0
                    // then becomes 1 when the field is added, while for ftBCD it stays as a scale
                    // of 0.
                    int size = 0;
                    if (type == ftString || type == ftWideString) size = t.value(kNsDt, "maxLength").toInt();
                    if (type == ftBCD) size = t.value(kNsRs, "scale").toInt();
                    if (size < 0 || size > 65535) throw std::runtime_error("неверный размер поля " + name);
                    TFieldDef& def = dataset.FieldDefs().Add(
                        name, type, (type == ftString || type == ftWideString) && size == 0 ? 1 : size);
                    if (type == ftBCD) def.precision = t.value(kNsRs, "precision").toInt();
                    r.skipCurrentElement();
                }
                attrs.push_back(attr);
                schema = true;
            } else if (r.namespaceUri() == QLatin1String(kNsRs) && r.name() == u"data") {
                if (!schema) throw std::runtime_error("нет описания полей");
                dataset.CreateDataSet();
                // Switched off before the first row, so that the loaded rows are not recorded as
                // changes.
                dataset.SetLogChanges(false);
                created = true;
            } else if (r.namespaceUri() == QLatin1String(kNsZ) && r.name() == u"row") {
                if (!created) throw std::runtime_error("строка вне rs:data");
                // The sizes differ only at the first row, so the conversion and the check for
                // repeated names are done once per load.
                if (names.size() != attrs.size()) {
                    for (const std::string& attr : attrs) names.push_back(QString::fromStdString(attr));
                    distinct = std::set<std::string>(attrs.begin(), attrs.end()).size() == attrs.size();
                }
                dataset.Append();
                const QXmlStreamAttributes row = r.attributes();
                if (!distinct) {
                    // Fields of one attribute name take its value each.
                    for (std::size_t i = 0; i < names.size(); ++i)
                        if (row.hasAttribute(names[i]))
                            SetValue(dataset.Fields(static_cast<int>(i)), row.value(names[i]).toString().toStdString());
                    dataset.Post();
                    continue;
                }
                // A row's attributes come in the fields' order: each is looked for from the
                // field after the one before, so a million rows are read without a search
                // per value.
                std::size_t next = 0;
                for (const QXmlStreamAttribute& a : row) {
                    std::size_t i = next;
                    // Goes round the fields at most once, wrapping at the end. With fields A, B, C
                    // and a row holding A and C, A is found at 0, the search for C starts at 1 and
                    // succeeds at 2, and next returns to 0 for the following attribute.
                    for (std::size_t tried = 0; tried < names.size() && names[i] != a.qualifiedName(); ++tried)
                        i = i + 1 == names.size() ? 0 : i + 1;
                    // After a full turn without a match, i is back where it began, so the name is
                    // compared again; an attribute the schema does not name is ignored.
                    if (names.empty() || names[i] != a.qualifiedName()) continue;
                    value = a.value().toUtf8();
                    SetValue(dataset.Fields(static_cast<int>(i)), std::string(value.constData(), value.size()));
                    next = i + 1 == names.size() ? 0 : i + 1;
                }
                dataset.Post();
            }
        }
        // A parse error also makes atEnd true, so malformed or truncated XML leaves the loop
        // normally and is raised here.
        if (r.hasError()) throw std::runtime_error(r.errorString().toStdString());
        if (!schema) throw std::runtime_error("нет описания полей");
        // A schema without rs:data loads as an open dataset with no rows.
        if (!created) {
            dataset.CreateDataSet();
            dataset.SetLogChanges(false);
        }
    } catch (const std::exception& e) {
        // A bad value raises between Append and Post, which leaves a half-filled row; it is
        // cancelled before closing.
        if (dataset.State() == dsInsert) dataset.Cancel();
        dataset.Close();
        why = e.what();
        return false;
    }
    return true;
}

bool LoadAdoXmlFile(const std::string& path, TClientDataSet& dataset, std::string& why) {
    QFile in(QString::fromStdString(path));
    if (!in.open(QIODevice::ReadOnly)) {
        why = "не удалось открыть " + path;
        return false;
    }
    // LoadAdoXml reads these bytes in place, so they must stay alive until it returns.
    const QByteArray text = in.readAll();
    return LoadAdoXml(std::string_view(text.constData(), static_cast<std::size_t>(text.size())), dataset, why);
}

// Works in three steps: find the schema and the start of the rows, scan the rows for the greatest
// date, then load a text made of the head, the kept rows and the tail. newest and rows have
// meaning only when it returns true, since a refusal can come midway through the scan.
bool ReadAdoXmlNewest(std::string_view text, const std::string& field, TDateTime& newest, TClientDataSet& rows) {
    // The schema, and where the rows begin, through the stream reader; the rows themselves are
    // scanned as bytes, which at a million rows is several times faster than reading them as
    // records.
    // The reader is given the text a piece at a time, so that it reads no further than the
    // schema.
    QXmlStreamReader r;
    std::size_t given = 0;
    // Hands over the next 64 KiB, or what is left of the text.
    const auto give = [&] {
        const std::size_t n = std::min<std::size_t>(std::size_t{1} << 16, text.size() - given);
        r.addData(QByteArray(text.data() + given, static_cast<qsizetype>(n)));
        given += n;
    };
    give();
    std::string rowName;
    std::set<std::string> attrs;
    std::string dateAttr;
    std::size_t dataStart = 0;
    while (!dataStart) {
        const QXmlStreamReader::TokenType token = r.readNext();
        // Running out of input is an error the reader recovers from once more data is added. With
        // the whole text already given, the same error means a truncated document and ends in
        // false below.
        if (token == QXmlStreamReader::Invalid && r.error() == QXmlStreamReader::PrematureEndOfDocumentError &&
            given < text.size()) {
            give();
            continue;
        }
        if (token == QXmlStreamReader::Invalid || token == QXmlStreamReader::EndDocument) return false;
        if (token != QXmlStreamReader::StartElement) continue;
        // Until the schema has been read, rowName holds only the prefix bound to the rows'
        // namespace. The byte scan needs it because it compares names as they are spelled in the
        // text.
        for (const QXmlStreamNamespaceDeclaration& d : r.namespaceDeclarations())
            if (d.namespaceUri() == QLatin1String(kNsZ)) rowName = d.prefix().toString().toStdString();
        if (r.namespaceUri() == QLatin1String(kNsS) && r.name() == u"AttributeType") {
            const QXmlStreamAttributes a = r.attributes();
            const std::string attr = a.value("name").toString().toStdString();
            const std::string name =
                a.hasAttribute(kNsRs, "name") ? a.value(kNsRs, "name").toString().toStdString() : attr;
            if (!attrs.insert(attr).second) return false;
            // The field is looked for by its real name, but the attribute name is what gets
            // stored, since that is what the rows carry. The first matching field wins.
            if (dateAttr.empty() && SameName(name, field)) dateAttr = attr;
        } else if (r.namespaceUri() == QLatin1String(kNsRs) && r.name() == u"data") {
            // At this token the offset lies just past the ">" of the rs:data start tag. A nonzero
            // value ends the loop.
            dataStart = static_cast<std::size_t>(r.characterOffset());
        }
    }
    if (dateAttr.empty()) return false;
    // The reader's offset counts UTF-16 units of the text: the bytes' offset is found by
    // walking the UTF-8 text.
    std::size_t units = 0, bytes = 0;
    while (units < dataStart && bytes < text.size()) {
        const auto b = static_cast<unsigned char>(text[bytes]);
        // The lead byte gives the length of the UTF-8 sequence; four-byte characters take two
        // UTF-16 units, the others one. A Cyrillic name of four letters is 4 units but 8 bytes, so
        // using the offset unconverted would land 4 bytes short.
        const std::size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        units += length == 4 ? 2 : 1;
        bytes += length;
    }
    dataStart = bytes;
    // The walk must land exactly on the reader's offset and just behind a ">". A self-closed
    // rs:data is refused too, as it has no end tag for the scan to stop at.
    if (units != static_cast<std::size_t>(r.characterOffset()) || dataStart > text.size() ||
        !text.substr(0, dataStart).ends_with('>') || text.substr(0, dataStart).ends_with("/>"))
        return false;
    rowName = rowName.empty() ? "row" : rowName + ":row";

    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    // These are views into text, so keeping a row copies nothing until the shortened text is
    // built.
    std::vector<std::string_view> kept;  // the rows of the newest second
    newest = 0;
    std::size_t pos = dataStart, dataEnd = std::string_view::npos;
    while (dataEnd == std::string_view::npos) {
        const std::size_t lt = text.find('<', pos);
        if (lt == std::string_view::npos || lt + 1 >= text.size()) return false;
        const char next = text[lt + 1];
        if (next == '/') {
            dataEnd = lt;  // rows have no content: the first end tag closes the data
            break;
        }
        // Comments, CDATA sections and processing instructions could contain text that looks like
        // a row, so the scan gives up on them.
        if (next == '!' || next == '?') return false;
        std::size_t p = lt + 1;
        while (p < text.size() && !blank(text[p]) && text[p] != '/' && text[p] != '>') ++p;
        if (text.substr(lt + 1, p - lt - 1) != rowName) return false;
        std::string_view date;
        for (;;) {
            while (p < text.size() && blank(text[p])) ++p;
            if (p + 1 < text.size() && text[p] == '/' && text[p + 1] == '>') break;
            // A ">" here, without the slash, means a row with a separate end tag, which this scan
            // does not handle.
            if (p >= text.size() || text[p] == '>') return false;
            const std::size_t nameStart = p;
            while (p < text.size() && !blank(text[p]) && text[p] != '=' && text[p] != '/' && text[p] != '>') ++p;
            const std::string_view name = text.substr(nameStart, p - nameStart);
            while (p < text.size() && blank(text[p])) ++p;
            if (p >= text.size() || text[p] != '=') return false;
            ++p;
            while (p < text.size() && blank(text[p])) ++p;
            if (p >= text.size() || (text[p] != '"' && text[p] != '\'')) return false;
            // The value ends at the same kind of quote that opened it, so a ">" or the other quote
            // inside it does not end the row early.
            const std::size_t close = text.find(text[p], p + 1);
            if (close == std::string_view::npos) return false;
            const std::string_view value = text.substr(p + 1, close - p - 1);
            if (value.find('<') != std::string_view::npos || name.empty()) return false;
            if (name == dateAttr) date = value;
            p = close + 1;
        }
        // p stands on the slash of "/>", so the view runs from "<" through ">".
        const std::string_view row = text.substr(lt, p + 2 - lt);
        pos = p + 2;
        TDateTime value = 0;
        // The data pointer is null only when the row has no such attribute; that row keeps the
        // value 0. An attribute that is present but empty still goes through the checks.
        if (date.data()) {
            // Other characters, such as the "&" of a character reference, would need decoding
            // first, so the text is refused.
            if (date.find_first_not_of("0123456789-:.T") != std::string_view::npos) return false;
            value = ISOToDateTimeEx(date);
            if (value == 0 && date.substr(0, 10) != "1899-12-30") return false;
        }
        // A later row that compares equal joins the kept ones without changing newest, so newest
        // stays the first value met. Rows without a date equal the initial 0 and are kept until a
        // later date clears them; if no row has a date, they are all loaded and newest is 0.
        const int order = CompareDateTimes(value, newest);
        if (order > 0) {
            newest = value;
            kept.clear();
        }
        if (order >= 0) kept.push_back(row);
    }
    // The tail starts at the end tag that closed the rows, so the shortened text is again a whole
    // document, and the kept values are decoded exactly as in a full load.
    std::string rowsText(text.substr(0, dataStart));
    for (const std::string_view row : kept) rowsText.append(row).append("\n");
    rowsText.append(text.substr(dataEnd));
    std::string why;
    return LoadAdoXml(rowsText, rows, why);
}

// Loads the whole file, rows included, into a dataset of its own just to compare the fields, so
// the cost grows with the file. dataSet itself is not loaded into; a null one gives false.
bool ADOFileMatches(const std::string& fileName, TClientDataSet* dataSet) {
    if (!dataSet) return false;
    TClientDataSet file;
    std::string why;
    return LoadAdoXmlFile(fileName, file, why) && ADOFieldsMatch(file, *dataSet);
}

bool ADOFieldsMatch(TClientDataSet& file, TClientDataSet& dataSet) {
    const std::vector<TFieldDef>& a = file.FieldDefs().Items();
    const std::vector<TFieldDef>& b = dataSet.FieldDefs().Items();
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Size is compared only for the types whose size the schema carries. The others load with
        // size 0 whatever their definition says, so comparing them could reject a matching file.
        const bool sized = b[i].dataType == ftString || b[i].dataType == ftWideString || b[i].dataType == ftBCD;
        if (!SameName(a[i].name, b[i].name) || a[i].dataType != b[i].dataType || (sized && a[i].size != b[i].size))
            return false;
    }
    return true;
}
