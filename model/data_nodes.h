#pragma once

#include "model/tree_item.h"
#include "platform/user_dialogs.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>
#include <span>

namespace model {

// The fields of the Buffer and Table nodes, the dialogs that edit them and the data sources
// their previews read. Everything here but the editor is plain data and may be used from any
// thread.

inline constexpr int kDataNodeColumns = 16;

// Buffer: the operation letter ('G'/'g' get the top/bottom record, 'P'/'p' put one at the
// top/bottom, 'M'/'m' move the top/bottom end), the signed number of records to move, and one
// field per buffer column: for get the variable that receives the column, for put its text.
struct BufferFields {
    QString operation;
    QString count;
    std::array<QString, kDataNodeColumns> columns;
};

// Table: the table name, 'G' get or 'P' put, then for get the key and a variable per column 1
// to 15, for put the values of columns 0 to 15.
struct TableFields {
    QString table;
    QString operation;
    std::array<QString, kDataNodeColumns> values;
};

// Each reads the fields as written (a field the text lacks is empty) and writes them all back
// with JoinFields, in field order.
BufferFields ReadBufferFields(QStringView text);
QString WriteBufferFields(const BufferFields &fields);
TableFields ReadTableFields(QStringView text);
QString WriteTableFields(const TableFields &fields);

// The Buffer dialog's radio buttons: Get Top, Get Bottom, Move Top, Put Bottom, Put Top and
// Move Bottom. Only Get Top, Move Top and Put Bottom are offered.
enum BufferChoice : int {
    kBufferGetTop = 2083,
    kBufferGetBottom = 2084,
    kBufferMoveTop = 2085,
    kBufferPutBottom = 2086,
    kBufferPutTop = 2087,
    kBufferMoveBottom = 2088,
};

// The button the dialog opens with for the stored letter: a get opens as Get Top, a put as Put
// Bottom, anything else as Move Top.
BufferChoice BufferChoiceOf(QStringView operation);
// The letter the dialog stores for the chosen button; when the operator left the button the
// dialog opened with, the stored letter stays as it was (a bottom get stays a bottom get).
QString BufferOperationAfter(const QString &stored, int chosen);

// The dialogs of the two kinds. The user interface installs them as
// platform::Service<DataNodeEditor>; without one no dialog can be shown and every edit is
// cancelled. Called on the UI thread; each returns true on OK with the edited fields.
class DataNodeEditor {
public:
    virtual ~DataNodeEditor() = default;
    virtual bool EditBuffer(BufferFields &fields) = 0;
    virtual bool EditTable(TableFields &fields) = 0;
};

// What the previews of the two kinds read: the data sources install it as
// platform::Service<DataNodeSources>; without it there is no buffer and no table. Any thread.
class DataNodeSources {
public:
    virtual ~DataNodeSources() = default;
    // The fields of the open buffer's top or bottom record without taking it (empty texts for
    // an empty buffer), one per column; nothing when no buffer is open. Never asks for one.
    virtual std::optional<QStringList> PeekBufferRecord(bool top) = 0;
    // The column count of the table named `name` as a Table node names it, loaded into the
    // table cache when it is not there; what the operator should be told goes to `messages`.
    virtual int TableColumnCount(const QString &name, platform::UserMessages &messages) = 0;
    // Looks `key` up in that table and sets `variables` (one per column after the first) from
    // its row, or to "(Null)" when no row has that key; false then.
    virtual bool TableGetByKey(const QString &name, const QString &key, std::span<const TreeItem> variables,
                               platform::UserMessages &messages) = 0;
};

} // namespace model
