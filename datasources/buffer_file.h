#pragma once

#include "datasources/duplicate_check.h"
#include "datasources/grid_base.h"
#include "platform/mapped_file.h"
#include "platform/unique_fd.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <mutex>
#include <vector>

namespace datasources {

class BufferObserver;

// The buffer: a queue of up to 9999 records of 1 to 16 text fields kept in a memory-mapped
// .bfr file, so that it survives a restart. Its ring has 10000 positions; one of them never
// holds a live record, so that reopening finds where the queue begins (a maximum of 10000 is
// kept in the header but holds 9999). The top is the next record to take, new records
// go to the bottom (or the top); taken records are marked consumed, not erased, so that the
// operator can step back. The VIN and duplicate checks guard every record that comes in.
//
// A job thread and the user interface may use one buffer at once: every operation holds the
// buffer's lock, and messages and observer calls are made after the lock is released. While
// the buffer is open its file is locked exclusively, so no other open of it succeeds.
class CBufferFile final : public CGridBase {
public:
    CBufferFile() = default;
    ~CBufferFile();

    // Opens or creates the buffer file at `path` (an empty file, or one whose creation was cut
    // short, becomes a new buffer of one column named "A" and 1000 records) and rebuilds the
    // top, the count and the duplicate index from the records in it; an add that a killed writer
    // left unfinished is finished first. A file that cannot be opened, is in use or is damaged
    // is refused with a message. `observer` hears of every later change; it may be nullptr.
    bool Open(const QString &path, BufferObserver *observer);
    // Makes the open file an empty buffer of `columns` columns (1 to 16) and `maximumRecords`
    // (0 to 10000), column 0 named "A", without options, in one step (see Rewrite). FALSE, with
    // a message, when no file is open or the new file cannot be set up; the buffer is then as
    // it was.
    bool Create(int columns, int maximumRecords);
    // Unmaps and closes the file; the buffer is then without records.
    void Close();

    // The operator's entry: puts `fields` before the top record. A full buffer, a failed check or
    // a record already before the top refuses it with a message (FALSE).
    bool AddManualRow(const GridRow &fields);
    // Moves the top end (`top`) or the bottom end by `n` records: a positive n consumes records
    // at the top and restores consumed ones at the bottom, a negative n the other way round.
    // Stops early when there is nothing more to consume or restore. TRUE.
    bool Move(int n, bool top);
    // Copies the top or the bottom record into `fields` (empty texts when the buffer is empty)
    // without changing the buffer. TRUE.
    bool PeekRow(GridRow &fields, bool top) const;
    // Takes the top or the bottom record into `fields` and marks it consumed; FALSE when empty.
    bool PopRow(GridRow &fields, bool top);
    // The string id of the last check that refused a record in AddRow, or 0.
    unsigned GetLastCheckError() const;
    QString GetPath() const;

    // Column names are kept in the header, cut to 31 characters.
    void SetColumnNames(std::span<const QString> names) override;
    QString GetColumnName(int column) const override;
    // The number of live records.
    qint64 GetRowCount() const override;
    int GetMaxRows() const override;
    // 0 while no file is mapped.
    int GetColumnCount() const override;
    QString GetCell(int column, qint64 row) const override;
    bool Reserved6() const override;
    // Adds a record: a full buffer refuses it (error id 0) unless auto roll is on, when the
    // record at the other end is consumed to make room; a maximum of 0 refuses every record.
    // The add is atomic against the writer being killed at any moment: a reopened buffer holds
    // the records from before it or, once the new record was whole in the file, from after it,
    // never more than the maximum. A failed check refuses it with the check's id, also kept as
    // the last check error. A field is stored as at most 254 characters.
    bool AddRow(std::span<const QString> fields, bool top, unsigned *errorId) override;
    // Empties every slot and the duplicate index; the top stays where it was.
    void Clear() override;
    // Sets the maximum; another column count re-creates the buffer empty, as Create does.
    void Define(int columns, int maximumRows) override;
    bool HasOptions() const override;
    bool GetDuplicateCheck() const override;
    bool GetVinCheck() const override;
    bool GetAutoRoll() const override;
    void SetDuplicateCheck(bool on) override;
    void SetVinCheck(bool on) override;
    void SetAutoRoll(bool on) override;
    // A maximum outside 0 to 10000 is refused with a message.
    void SetMaxRows(int maximumRows) override;
    // A reserved slot of the buffer: FALSE.
    virtual bool Reserved18() const;

    // The definition and the live records under one lock.
    GridContents GetContents() const override;
    // Replaces the buffer by a new one of `definition` holding `rows` (added at the bottom with
    // the new options' checks; the rows it refuses are returned) in one step that a kill cannot
    // cut short: the new file is built whole beside the old one, locked as this buffer's, and
    // takes its place by a rename (platform::FileReplacement). After a kill at any moment the
    // file is the old buffer or the new one. When the new file cannot be made, a message says
    // so, naming the file and the system's reason, and the buffer stays as it was. `shown` is not used: the list replaces the records.
    std::vector<RefusedRow> Rewrite(const GridDefinition &definition, const std::vector<QStringList> &rows,
                                    const GridContents *shown) override;

private:
    // What an operation has to report once the lock is released.
    struct Outbox {
        enum class Kind { Added, Removed, Cleared, Changed };
        struct Change {
            Kind kind;
            qint64 row;
            QString text;
        };
        BufferObserver *observer = nullptr;
        bool touched = false; // the records changed, whoever listens
        std::vector<Change> changes;
        QStringList messages;

        void added(qint64 row, QStringView text);
        void removed(qint64 row);
        void cleared();
        void changed();
    };

    void deliver(Outbox &out) const;
    Outbox outbox() const;

    bool openLocked(const QString &path, Outbox &out);
    bool creationCutShort(qint64 fileSize) const;
    bool checkHeader(qint64 fileSize, Outbox &out);
    bool createNewLocked(Outbox &out);
    bool rebuildLocked(const GridDefinition &definition, const std::vector<QStringList> &rows,
                       std::vector<RefusedRow> &refused, Outbox &out);
    void writeHeader(std::uint8_t *header, const GridDefinition &definition) const;
    bool addLocked(std::span<const QString> fields, bool top, unsigned &errorId, Outbox &out);
    QString columnNameLocked(int column) const;
    void closeLocked();
    int scanRing();
    void finishCutShortAdd(const std::vector<qint64> &adding);
    void gatherKey(const std::uint8_t *slot);
    bool validDefinition(int columns, int maximumRecords, Outbox &out) const;
    unsigned runChecks(QStringView firstField);

    void setOption(std::uint16_t bit, bool on);
    void setMaximum(int maximumRecords);
    qint64 capacity() const;
    qint64 position(qint64 record) const;
    std::uint8_t *slotAt(qint64 p, int column) const;
    std::uint8_t *slot(qint64 record, int column) const;
    std::uint8_t flag(qint64 record) const;
    void storeFlag(qint64 p, int column, std::uint8_t flag);
    void consume(qint64 record);
    void rollOut(bool top, Outbox &out);
    QString text(qint64 record, int column) const;
    void writeRecord(qint64 p, std::span<const QString> fields, std::uint8_t adding);
    void goLive(qint64 p, bool top, Outbox &out);

    mutable std::mutex m_mutex;
    QString m_path;
    platform::UniqueFd m_fd;
    platform::MappedFile m_map;
    BufferObserver *m_observer = nullptr;
    DuplicateIndex m_duplicates;
    // The header's column count, maximum and options as checked on opening: the mapping is
    // shared, so they are never read back from it.
    int m_columns = 0;
    int m_maximum = 0;
    std::uint16_t m_options = 0;
    qint64 m_count = 0;
    qint64 m_top = 0; // ring position of the top record, 0 to 9999
    unsigned m_lastCheckError = 0;
};

} // namespace datasources
