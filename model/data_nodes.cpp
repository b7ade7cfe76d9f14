/*
 * Converts Buffer and Table node texts to and from their field structs, and maps the Buffer
 * operation letter to and from the dialog's radio choices. Reading takes fields 0 and 1 by
 * position and then the 16 column fields from index 2. Writing joins the same 18 fields in that
 * order, so a read followed by a write keeps each field in its place.
 */
#include "model/data_nodes.h"

#include "model/fields.h"

#include <vector>

namespace model {

namespace {

// Fields `first` onwards of `text` into `columns`.
void readColumns(QStringView text, int first, std::array<QString, kDataNodeColumns> &columns)
{
    // Column i is text field first + i; for example, Buffer column 0 is field 2.
    for (int i = 0; i < kDataNodeColumns; ++i)
        columns[std::size_t(i)] = GetField(text, first + i);
}

QString joinWithColumns(const QString &a, const QString &b, const std::array<QString, kDataNodeColumns> &columns)
{
    // The two leading fields come first, followed by all 16 columns, empty ones included.
    std::vector<QStringView> fields{a, b};
    for (const QString &column : columns)
        fields.push_back(column);
    return JoinFields(fields);
}

} // namespace

BufferFields ReadBufferFields(QStringView text)
{
    BufferFields fields{GetField(text, 0), GetField(text, 1), {}};
    readColumns(text, 2, fields.columns);
    return fields;
}

QString WriteBufferFields(const BufferFields &fields)
{
    return joinWithColumns(fields.operation, fields.count, fields.columns);
}

BufferChoice BufferChoiceOf(QStringView operation)
{
    // Only the letter's case picks between the top and bottom forms of a get or put; for example,
    // both 'G' and 'g' open as Get Top.
    const QChar letter = FirstLetter(operation);
    if (letter == u'G' || letter == u'g')
        return kBufferGetTop;
    if (letter == u'P' || letter == u'p')
        return kBufferPutBottom;
    return kBufferMoveTop;
}

QString BufferOperationAfter(const QString &stored, int chosen)
{
    // A stored 'g' opens as Get Top; if OK is pressed on that button, 'g' comes back, not 'G'.
    if (chosen == BufferChoiceOf(stored))
        return stored;
    switch (chosen) {
    case kBufferGetTop: return QStringLiteral("G");
    case kBufferGetBottom: return QStringLiteral("g");
    case kBufferPutTop: return QStringLiteral("P");
    case kBufferPutBottom: return QStringLiteral("p");
    case kBufferMoveTop: return QStringLiteral("M");
    // Covers Move Bottom and any value that is not one of the six choices.
    default: return QStringLiteral("m");
    }
}

TableFields ReadTableFields(QStringView text)
{
    TableFields fields{GetField(text, 0), GetField(text, 1), {}};
    readColumns(text, 2, fields.values);
    return fields;
}

QString WriteTableFields(const TableFields &fields)
{
    return joinWithColumns(fields.table, fields.operation, fields.values);
}

} // namespace model
