#include "datasources/buffer_file.h"

#include "datasources/buffer_file_layout.h"
#include "datasources/buffer_observer.h"
#include "datasources/buffer_ring_reader.h"
#include "datasources/check_errors.h"
#include "datasources/machine_events.h"
#include "datasources/vin_check.h"
#include "model/language.h"
#include "platform/atomic_save.h"
#include "platform/errno_text.h"
#include "platform/format.h"
#include "platform/mapped_file.h"
#include "platform/user_dialogs.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace datasources {

namespace {

constexpr int kTextNoFile = 270;
constexpr int kTextCannotOpen = 271;
constexpr int kTextCannotMap = 272;
constexpr int kTextWrongVersion = 273;
constexpr int kTextBufferFull = 274;
constexpr int kTextNotBufferFile = 276;

constexpr int kNewBufferColumns = 1;
constexpr int kNewBufferMaximum = 1000;

QString LanguageText(int id)
{
    return model::g_language.GetString(id);
}

QString Damaged(const QString &path, const QString &detail)
{
    return platform::Format(u"Buffer: %s is damaged: %s.", path, detail);
}

QString Unreadable(const QString &path, int error)
{
    return platform::Format(u"Buffer: %s cannot be read: %s.", path, platform::ErrnoText(error));
}

// What Create makes: one column named "A", no options.
GridDefinition NewBufferDefinition(int columns, int maximumRecords)
{
    GridDefinition definition;
    definition.hasOptions = true;
    definition.fieldCount = columns;
    definition.maximum = maximumRecords;
    definition.names[0] = QStringLiteral("A");
    return definition;
}

std::uint16_t OptionBits(const GridDefinition &definition)
{
    return (definition.vinCheck ? kOptionVinCheck : 0) | (definition.duplicateCheck ? kOptionDuplicateCheck : 0)
           | (definition.autoRoll ? kOptionAutoRoll : 0);
}

// Gives an open, empty file the size of a buffer of `columns` columns, reserving its blocks at
// once so that a full disk fails here instead of on a write into the mapping. 0, else the
// errno of the step that failed.
int SizeBufferFile(int fd, int columns)
{
    const qint64 size = BufferFileSize(columns);
    if (::ftruncate(fd, size) != 0 || (::fallocate(fd, 0, 0, size) != 0 && errno != EOPNOTSUPP))
        return errno;
    return 0;
}

// A message of the buffer's own words followed by the file and the system's reason.
QString WithReason(const QString &words, const QString &path, const QString &reason)
{
    return platform::Format(u"%s\n%s: %s", words, path, reason);
}

// The magic goes in with one atomic store: the mapping starts on a page, so it is aligned.
void StoreMagic(std::uint8_t *header)
{
    std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t *>(header + BufferFileHeader::kMagic))
        .store(qToLittleEndian(BUFFER_FILE_MAGIC), std::memory_order_release);
}

} // namespace

void CBufferFile::Outbox::added(qint64 row, QStringView text)
{
    touched = true;
    if (observer)
        changes.push_back({Kind::Added, row, text.toString()});
}

void CBufferFile::Outbox::removed(qint64 row)
{
    touched = true;
    if (observer)
        changes.push_back({Kind::Removed, row, {}});
}

void CBufferFile::Outbox::cleared()
{
    touched = true;
    if (observer)
        changes.push_back({Kind::Cleared, 0, {}});
}

void CBufferFile::Outbox::changed()
{
    touched = true;
    if (observer)
        changes.push_back({Kind::Changed, 0, {}});
}

CBufferFile::~CBufferFile()
{
    closeLocked();
}

CBufferFile::Outbox CBufferFile::outbox() const
{
    Outbox out;
    out.observer = m_observer;
    return out;
}

void CBufferFile::deliver(Outbox &out) const
{
    // A Buffer node waiting for a record, or for room, looks again.
    if (out.touched)
        BufferEvent().set();
    for (const QString &message : out.messages)
        platform::ShowMessage(message);
    for (const Outbox::Change &change : out.changes) {
        switch (change.kind) {
        case Outbox::Kind::Added:
            out.observer->OnBufferAdded(change.row, change.text);
            break;
        case Outbox::Kind::Removed:
            out.observer->OnBufferRemoved(change.row);
            break;
        case Outbox::Kind::Cleared:
            out.observer->bufferCleared();
            break;
        case Outbox::Kind::Changed:
            out.observer->NotifyBufferChanged();
            break;
        }
    }
}

// ---- opening, creating, closing ----

bool CBufferFile::Open(const QString &path, BufferObserver *observer)
{
    Outbox out;
    bool opened;
    {
        std::lock_guard lock(m_mutex);
        m_observer = observer;
        opened = openLocked(path, out);
    }
    deliver(out);
    return opened;
}

bool CBufferFile::openLocked(const QString &path, Outbox &out)
{
    closeLocked();
    platform::RemoveSaveLeftovers(path);
    m_path = path;
    m_lastCheckError = 0;
    m_top = 0;
    m_duplicates.FreeDuplicateIndex();

    // A NUL would end the name the system sees early: another file than the one named.
    if (!path.contains(QChar(0)))
        m_fd.reset(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!m_fd) {
        out.messages << LanguageText(kTextCannotOpen);
        return false;
    }
    // The lock belongs to this open file description: another process, and another open of the
    // same file in this process, is refused until this buffer closes it.
    struct stat status {};
    if (::flock(m_fd.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(m_fd.get(), &status) != 0
        || !S_ISREG(status.st_mode)) {
        out.messages << LanguageText(kTextCannotOpen);
        closeLocked();
        return false;
    }
    if (status.st_size == 0 || creationCutShort(status.st_size))
        return createNewLocked(out);

    // Everything the mapping relies on is checked first: touching a page beyond the end of a
    // short file would kill the program.
    if (!checkHeader(status.st_size, out)) {
        closeLocked();
        return false;
    }
    m_map = platform::MappedFile::Map(m_fd.get(), status.st_size, true);
    if (!m_map) {
        out.messages << LanguageText(kTextCannotMap);
        closeLocked();
        return false;
    }
    m_map.data()[m_map.size() - 1] = 0;
    if (const int error = scanRing(); error != 0) {
        out.messages << Unreadable(m_path, error);
        closeLocked();
        return false;
    }
    return true;
}

// Making a new buffer of an empty file cuts it to nothing, grows it to its size and writes the
// magic last, so a file of a buffer's size without a magic is one whose creation was cut short:
// it holds no records and is created again like an empty file.
bool CBufferFile::creationCutShort(qint64 fileSize) const
{
    bool bufferSize = false;
    for (int columns = 1; columns <= kMaxBufferColumns; ++columns)
        bufferSize = bufferSize || fileSize == BufferFileSize(columns);
    std::uint8_t magic[4];
    return bufferSize && ::pread(m_fd.get(), magic, sizeof magic, BufferFileHeader::kMagic) == ssize_t(sizeof magic)
           && qFromLittleEndian<quint32>(magic) == 0;
}

bool CBufferFile::checkHeader(qint64 fileSize, Outbox &out)
{
    std::uint8_t header[BufferFileHeader::kNames];
    if (fileSize < qint64(sizeof header)
        || ::pread(m_fd.get(), header, sizeof header, 0) != ssize_t(sizeof header)) {
        out.messages << Damaged(m_path, QStringLiteral("it is too short to hold a header"));
        return false;
    }
    if (qFromLittleEndian<quint32>(header + BufferFileHeader::kMagic) != BUFFER_FILE_MAGIC) {
        out.messages << LanguageText(kTextNotBufferFile);
        return false;
    }
    if (qFromLittleEndian<quint16>(header + BufferFileHeader::kVersion) != kBufferFileVersion) {
        out.messages << LanguageText(kTextWrongVersion);
        return false;
    }
    const qint32 columns = qFromLittleEndian<qint32>(header + BufferFileHeader::kColumns);
    if (columns < 1 || columns > kMaxBufferColumns) {
        out.messages << Damaged(m_path, platform::Format(u"its column count %d is not 1 to 16", columns));
        return false;
    }
    const qint32 maximum = qFromLittleEndian<qint32>(header + BufferFileHeader::kMaximum);
    if (maximum < 0 || maximum > kMaxBufferRecords) {
        out.messages << Damaged(m_path,
                                platform::Format(u"its maximum of %d records is not 0 to 10000", maximum));
        return false;
    }
    if (fileSize != BufferFileSize(columns)) {
        out.messages << Damaged(m_path, platform::Format(u"it holds %d bytes instead of %d", fileSize,
                                                         BufferFileSize(columns)));
        return false;
    }
    // The mapping is shared: from here on the values checked here are the buffer's, whatever
    // the header says later.
    m_columns = columns;
    m_maximum = maximum;
    m_options = qFromLittleEndian<quint16>(header + BufferFileHeader::kOptions)
                & (kOptionVinCheck | kOptionDuplicateCheck | kOptionAutoRoll);
    return true;
}

// Finds the live run of records. The ring is read from position 0 on; a run that wraps from
// position 9999 to 0 is counted from its part at the start of the ring and its top is found
// where it begins near the end. Every present or consumed record goes into the duplicate index.
// An add that a killed writer left unfinished is finished. The errno of a failed read, or 0.
int CBufferFile::scanRing()
{
    m_top = 0;
    m_count = 0;
    std::uint8_t previous = SLOT_PRESENT;
    bool runStarted = false;
    bool runEnded = false;
    std::vector<qint64> adding;
    if (m_options & kOptionDuplicateCheck)
        m_duplicates.Reserve(kRingPositions);
    BufferRingReader ring(m_fd.get(), m_columns);
    for (qint64 p = 0; p < kRingPositions; ++p) {
        const std::uint8_t *slot = ring.slot(p);
        if (!slot)
            return ring.error();
        const std::uint8_t current = *slot;
        if (current == SLOT_PRESENT || current == SLOT_CONSUMED)
            gatherKey(slot);
        else if (current == SLOT_ADDING_BOTTOM || current == SLOT_ADDING_TOP)
            adding.push_back(p);
        if (current == SLOT_PRESENT && !runEnded)
            ++m_count;
        if (current != previous) {
            if (current == SLOT_PRESENT) {
                if (!runStarted) {
                    runStarted = true;
                    m_top = p;
                } else {
                    runEnded = true;
                }
            } else if (runStarted) {
                runEnded = true;
            }
        }
        previous = current;
    }
    finishCutShortAdd(adding);
    m_duplicates.RegisterGathered();
    return 0;
}

// One writer at a time holds the file, so at most one add can have been cut short, next to the
// end of the run it was going to: it goes live as the writer would have made it. Any other
// record marked as being added is damage and is dropped.
void CBufferFile::finishCutShortAdd(const std::vector<qint64> &adding)
{
    bool finished = false;
    for (const qint64 p : adding) {
        const bool top = *slotAt(p, 0) == SLOT_ADDING_TOP;
        const bool besideRun = m_count == 0 || p == position(top ? -1 : m_count);
        if (!finished && besideRun && capacity() > 0 && m_count < kRingPositions) {
            Outbox unheard;
            goLive(p, top, unheard);
            gatherKey(slotAt(p, 0));
            finished = true;
        } else {
            storeFlag(p, 0, SLOT_EMPTY);
        }
    }
}

// Gathers the first field of the record whose first-column slot holds `slot` for the
// duplicate index (nothing while the duplicate check is off).
void CBufferFile::gatherKey(const std::uint8_t *slot)
{
    if (!(m_options & kOptionDuplicateCheck))
        return;
    char16_t firstField[kSlotTextLength];
    const int length = DecodeUtf16Text(slot + 1, kSlotTextLength, firstField);
    m_duplicates.Gather(m_options & kOptionVinCheck, QStringView(firstField, length));
}

bool CBufferFile::Create(int columns, int maximumRecords)
{
    Outbox out;
    bool created;
    {
        std::lock_guard lock(m_mutex);
        out = outbox();
        std::vector<RefusedRow> none;
        created = rebuildLocked(NewBufferDefinition(columns, maximumRecords), {}, none, out);
    }
    deliver(out);
    return created;
}

// An empty file, or one whose creation was cut short, holds nothing to lose: it becomes a new
// buffer in place.
bool CBufferFile::createNewLocked(Outbox &out)
{
    const int columns = kNewBufferColumns;
    m_map.reset();
    m_count = 0;
    m_top = 0;
    m_duplicates.FreeDuplicateIndex();

    // Cutting the file to nothing and growing it again zeroes every byte.
    const int error = ::ftruncate(m_fd.get(), 0) != 0 ? errno : SizeBufferFile(m_fd.get(), columns);
    if (error != 0) {
        out.messages << WithReason(QStringLiteral("File map could not be opened."), m_path, platform::ErrnoText(error));
        closeLocked();
        return false;
    }
    QString reason;
    m_map = platform::MappedFile::Map(m_fd.get(), BufferFileSize(columns), true, &reason);
    if (!m_map) {
        out.messages << WithReason(QStringLiteral("Could not map view of file."), m_path, reason);
        closeLocked();
        return false;
    }
    // The magic goes in last: a writer killed before it leaves a file that opens as one whose
    // creation was cut short.
    writeHeader(m_map.data(), NewBufferDefinition(columns, kNewBufferMaximum));
    StoreMagic(m_map.data());
    m_columns = columns;
    m_maximum = kNewBufferMaximum;
    m_options = 0;
    return true;
}

// Everything of the header but the magic.
void CBufferFile::writeHeader(std::uint8_t *header, const GridDefinition &definition) const
{
    qToLittleEndian<quint16>(kBufferFileVersion, header + BufferFileHeader::kVersion);
    qToLittleEndian<quint16>(OptionBits(definition), header + BufferFileHeader::kOptions);
    qToLittleEndian<qint32>(definition.maximum, header + BufferFileHeader::kMaximum);
    qToLittleEndian<qint32>(definition.fieldCount, header + BufferFileHeader::kColumns);
    for (int column = 0; column < definition.fieldCount; ++column)
        WriteUtf16Text(header + BufferFileHeader::kNames + 2 * kColumnNameUnits * column, kColumnNameUnits,
                       definition.names[std::size_t(column)]);
}

// The new buffer is built in a copy of the file: its header, then the records, added as AddRow
// adds them. The old file and this object's view of it stay as they were until the copy takes
// the file's place; if it cannot, they are the buffer again.
bool CBufferFile::rebuildLocked(const GridDefinition &definition, const std::vector<QStringList> &rows,
                                std::vector<RefusedRow> &refused, Outbox &out)
{
    if (!m_fd) {
        out.messages << LanguageText(kTextNoFile);
        return false;
    }
    const int columns = definition.fieldCount;
    if (!validDefinition(columns, definition.maximum, out))
        return false;
    const QString target = platform::SaveTarget(m_path);
    const platform::SaveFolderLock folder(target);
    platform::FileReplacement copy(folder, target);
    if (!copy.IsOpen()) {
        out.messages << platform::Format(u"Buffer: %s", copy.Reason());
        return false;
    }
    // The copy is this buffer's from the start: once it is the file, no other open takes it.
    const int error = ::flock(copy.fd(), LOCK_EX | LOCK_NB) != 0 ? errno : SizeBufferFile(copy.fd(), columns);
    if (error != 0) {
        out.messages << WithReason(QStringLiteral("File map could not be opened."), target, platform::ErrnoText(error));
        return false;
    }
    QString reason;
    platform::MappedFile map = platform::MappedFile::Map(copy.fd(), BufferFileSize(columns), true, &reason);
    if (!map) {
        out.messages << WithReason(QStringLiteral("Could not map view of file."), target, reason);
        return false;
    }
    writeHeader(map.data(), definition);
    StoreMagic(map.data());

    platform::UniqueFd oldFd = std::move(m_fd);
    platform::MappedFile oldMap = std::move(m_map);
    const int oldColumns = m_columns;
    const int oldMaximum = m_maximum;
    const std::uint16_t oldOptions = m_options;
    m_map = std::move(map);
    m_columns = columns;
    m_maximum = definition.maximum;
    m_options = OptionBits(definition);
    m_count = 0;
    m_top = 0;
    m_duplicates.FreeDuplicateIndex();
    const std::size_t reported = out.changes.size();
    out.cleared();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const GridRow record = ToGridRow(rows[i]);
        unsigned errorId = 0;
        if (!addLocked(record, false, errorId, out))
            refused.push_back({int(i), record[0], RefusedRowReason(errorId)});
    }
    if (copy.Commit()) {
        m_fd = copy.Release();
        return true;
    }
    m_map = std::move(oldMap);
    m_fd = std::move(oldFd);
    m_columns = oldColumns;
    m_maximum = oldMaximum;
    m_options = oldOptions;
    m_duplicates.FreeDuplicateIndex();
    out.changes.resize(reported);
    refused.clear();
    out.messages << platform::Format(u"Buffer: %s", copy.Reason());
    if (const int error = scanRing(); error != 0) {
        out.messages << Unreadable(m_path, error);
        out.cleared();
        closeLocked();
    }
    return false;
}

void CBufferFile::Close()
{
    std::lock_guard lock(m_mutex);
    closeLocked();
}

void CBufferFile::closeLocked()
{
    m_map.reset();
    m_fd.reset();
    m_count = 0;
    m_columns = 0;
    m_maximum = 0;
    m_options = 0;
}

bool CBufferFile::validDefinition(int columns, int maximumRecords, Outbox &out) const
{
    if (columns < 1 || columns > kMaxBufferColumns) {
        out.messages << platform::Format(u"Buffer: A buffer holds 1 to 16 fields, not %d.", columns);
        return false;
    }
    if (maximumRecords < 0 || maximumRecords > kMaxBufferRecords) {
        out.messages << platform::Format(u"Buffer: A buffer holds 0 to 10000 records, not %d.",
                                         maximumRecords);
        return false;
    }
    return true;
}

// ---- records ----

qint64 CBufferFile::position(qint64 record) const
{
    return ((m_top + record) % kRingPositions + kRingPositions) % kRingPositions;
}

std::uint8_t *CBufferFile::slotAt(qint64 p, int column) const
{
    return m_map.data() + SlotOffset(p * m_columns + column);
}

std::uint8_t *CBufferFile::slot(qint64 record, int column) const
{
    return slotAt(position(record), column);
}

std::uint8_t CBufferFile::flag(qint64 record) const
{
    return *slot(record, 0);
}

// Stores the flag of ring position `p` after every write before it in program order: a writer
// killed at any moment leaves the file with the texts it wrote before the flag that makes them
// count.
void CBufferFile::storeFlag(qint64 p, int column, std::uint8_t flag)
{
    std::atomic_ref<std::uint8_t>(*slotAt(p, column)).store(flag, std::memory_order_release);
}

// Column 0's flag alone decides whether a record is live, so it changes first: the record is
// taken before the other flags follow.
void CBufferFile::consume(qint64 record)
{
    const qint64 p = position(record);
    for (int column = 0; column < m_columns; ++column)
        storeFlag(p, column, SLOT_CONSUMED);
}

QString CBufferFile::text(qint64 record, int column) const
{
    return ReadUtf16Text(slot(record, column) + 1, kSlotTextUnits);
}

// Writes the record's fields (missing ones empty) into ring position `p`, which holds no live
// record: the position is first marked empty so that a consumed record half overwritten can
// never be stepped back to, then every text is written, then the flags of the other columns,
// and column 0's flag last as `adding`: the record is whole, and not yet live.
void CBufferFile::writeRecord(qint64 p, std::span<const QString> fields, std::uint8_t adding)
{
    storeFlag(p, 0, SLOT_EMPTY);
    for (int column = 0; column < m_columns; ++column)
        WriteUtf16Text(slotAt(p, column) + 1, kSlotTextUnits,
                       size_t(column) < fields.size() ? QStringView(fields[column]) : QStringView());
    for (int column = m_columns - 1; column > 0; --column)
        storeFlag(p, column, SLOT_PRESENT);
    storeFlag(p, 0, adding);
}

// Makes the whole record at ring position `p`, added at the top or at the bottom, live: records
// leave the other end until it fits under the maximum, then its column 0 flag turns present. A
// writer killed before that leaves it marked as being added, and opening comes here again.
void CBufferFile::goLive(qint64 p, bool top, Outbox &out)
{
    while (m_count >= capacity())
        rollOut(top, out);
    storeFlag(p, 0, SLOT_PRESENT);
    if (top || m_count == 0)
        m_top = p;
    ++m_count;
}

// Consumes the record at the end opposite to an add at `top`.
void CBufferFile::rollOut(bool top, Outbox &out)
{
    if (top) {
        consume(m_count - 1);
        out.removed(m_count - 1);
    } else {
        consume(0);
        m_top = position(1);
        out.removed(0);
    }
    --m_count;
}

qint64 CBufferFile::capacity() const
{
    return std::min<qint64>(m_maximum, kMaxLiveRecords);
}

unsigned CBufferFile::runChecks(QStringView firstField)
{
    const std::uint16_t bits = m_options;
    if (const unsigned error = CheckVinDigit(bits & kOptionVinCheck, firstField))
        return error;
    return m_duplicates.CheckDuplicate(bits & kOptionDuplicateCheck, bits & kOptionVinCheck, firstField);
}

bool CBufferFile::Reserved6() const
{
    return false;
}

bool CBufferFile::AddRow(std::span<const QString> fields, bool top, unsigned *errorId)
{
    Outbox out;
    unsigned error = 0;
    bool added;
    {
        std::lock_guard lock(m_mutex);
        out = outbox();
        added = addLocked(fields, top, error, out);
    }
    if (errorId)
        *errorId = error;
    deliver(out);
    return added;
}

bool CBufferFile::addLocked(std::span<const QString> fields, bool top, unsigned &errorId, Outbox &out)
{
    errorId = 0;
    if (!m_map)
        return false;
    // A buffer that may hold no record takes none, auto roll or not.
    const qint64 room = capacity();
    if (room == 0 || (m_count >= room && !(m_options & kOptionAutoRoll)))
        return false;
    // The checks key on the field as it is stored, as a reopen rebuilds them.
    const QStringView firstField = CutText(fields.empty() ? QStringView() : QStringView(fields[0]), kSlotTextLength);
    if (const unsigned error = runChecks(firstField)) {
        m_lastCheckError = error;
        errorId = error;
        return false;
    }
    // A ring whose every position is live, as older writers could leave it, first gives up the
    // record where the new one goes.
    while (m_count >= kRingPositions)
        rollOut(top, out);
    const qint64 p = position(top ? -1 : m_count);
    writeRecord(p, fields, top ? SLOT_ADDING_TOP : SLOT_ADDING_BOTTOM);
    goLive(p, top, out);
    out.added(top ? 0 : -1, firstField);
    out.changed();
    return true;
}

bool CBufferFile::AddManualRow(const GridRow &fields)
{
    Outbox out;
    bool added = false;
    {
        std::lock_guard lock(m_mutex);
        out = outbox();
        const QStringView firstField = CutText(fields[0], kSlotTextLength);
        if (!m_map) {
            out.messages << LanguageText(kTextNoFile);
        } else if (m_count >= capacity() || flag(-1) == SLOT_PRESENT) {
            out.messages << LanguageText(kTextBufferFull);
        } else if (const unsigned error = runChecks(firstField)) {
            out.messages << CheckErrorText(error);
        } else {
            const qint64 p = position(-1);
            writeRecord(p, fields, SLOT_ADDING_TOP);
            goLive(p, true, out);
            out.added(0, firstField);
            out.changed();
            added = true;
        }
    }
    deliver(out);
    return added;
}

bool CBufferFile::Move(int n, bool top)
{
    Outbox out;
    {
        std::lock_guard lock(m_mutex);
        out = outbox();
        if (!m_map)
            return true;
        while (n != 0) {
            if (top && n > 0) {
                if (m_count == 0)
                    break;
                *slot(0, 0) = SLOT_CONSUMED;
                out.removed(0);
                m_top = position(1);
                --m_count;
                --n;
            } else if (top) {
                if (flag(-1) != SLOT_CONSUMED || m_count >= kMaxLiveRecords)
                    break;
                *slot(-1, 0) = SLOT_PRESENT;
                out.added(0, text(-1, 0));
                m_top = position(-1);
                ++m_count;
                ++n;
            } else if (n < 0) {
                if (m_count == 0)
                    break;
                *slot(m_count - 1, 0) = SLOT_CONSUMED;
                out.removed(m_count - 1);
                --m_count;
                ++n;
            } else {
                if (flag(m_count) != SLOT_CONSUMED || m_count >= kMaxLiveRecords)
                    break;
                *slot(m_count, 0) = SLOT_PRESENT;
                out.added(-1, text(m_count, 0));
                ++m_count;
                --n;
            }
        }
        out.changed();
    }
    deliver(out);
    return true;
}

bool CBufferFile::PeekRow(GridRow &fields, bool top) const
{
    std::lock_guard lock(m_mutex);
    if (!m_map)
        return true;
    const qint64 record = top ? 0 : m_count - 1;
    for (int column = 0; column < m_columns; ++column)
        fields[column] = m_count == 0 ? QString() : text(record, column);
    return true;
}

bool CBufferFile::PopRow(GridRow &fields, bool top)
{
    Outbox out;
    {
        std::lock_guard lock(m_mutex);
        out = outbox();
        if (!m_map || m_count == 0)
            return false;
        --m_count;
        const qint64 record = top ? 0 : m_count;
        for (int column = 0; column < m_columns; ++column)
            fields[column] = text(record, column);
        consume(record);
        if (top)
            m_top = position(1);
        out.removed(top ? 0 : m_count);
        out.changed();
    }
    deliver(out);
    return true;
}

void CBufferFile::Clear()
{
    Outbox out;
    {
        std::lock_guard lock(m_mutex);
        out = outbox();
        if (!m_map)
            return;
        std::memset(m_map.data() + BufferFileHeader::kSize, 0, size_t(kSlotSize * kRingPositions * m_columns));
        m_count = 0;
        m_duplicates.FreeDuplicateIndex();
        out.cleared();
    }
    deliver(out);
}

void CBufferFile::Define(int columns, int maximumRows)
{
    Outbox out;
    {
        std::lock_guard lock(m_mutex);
        out = outbox();
        if (m_map && validDefinition(columns, maximumRows, out)) {
            if (columns == m_columns) {
                setMaximum(maximumRows);
            } else {
                // Every record and every column name is lost; the view's list goes with them.
                std::vector<RefusedRow> none;
                if (rebuildLocked(NewBufferDefinition(columns, maximumRows), {}, none, out))
                    out.changed();
            }
        }
    }
    deliver(out);
}

unsigned CBufferFile::GetLastCheckError() const
{
    std::lock_guard lock(m_mutex);
    return m_lastCheckError;
}

QString CBufferFile::GetPath() const
{
    std::lock_guard lock(m_mutex);
    return m_path;
}

// ---- header fields ----

void CBufferFile::setOption(std::uint16_t bit, bool on)
{
    if (!m_map)
        return;
    m_options = on ? m_options | bit : m_options & ~bit;
    qToLittleEndian<quint16>(m_options, m_map.data() + BufferFileHeader::kOptions);
}

void CBufferFile::setMaximum(int maximumRecords)
{
    m_maximum = maximumRecords;
    qToLittleEndian<qint32>(maximumRecords, m_map.data() + BufferFileHeader::kMaximum);
}

std::vector<RefusedRow> CBufferFile::Rewrite(const GridDefinition &definition, const std::vector<QStringList> &rows,
                                             const GridContents *)
{
    Outbox out;
    std::vector<RefusedRow> refused;
    {
        std::lock_guard lock(m_mutex);
        out = outbox();
        if (rebuildLocked(definition, rows, refused, out))
            out.changed();
    }
    deliver(out);
    return refused;
}

GridContents CBufferFile::GetContents() const
{
    std::lock_guard lock(m_mutex);
    GridContents contents;
    GridDefinition &definition = contents.definition;
    definition.hasOptions = true;
    if (!m_map)
        return contents;
    definition.fieldCount = m_columns;
    definition.maximum = m_maximum;
    definition.vinCheck = m_options & kOptionVinCheck;
    definition.duplicateCheck = m_options & kOptionDuplicateCheck;
    definition.autoRoll = m_options & kOptionAutoRoll;
    for (int column = 0; column < m_columns; ++column)
        definition.names[std::size_t(column)] = columnNameLocked(column);
    for (qint64 row = 0; row < m_count; ++row) {
        QStringList texts;
        for (int column = 0; column < m_columns; ++column)
            texts << text(row, column);
        contents.rows.push_back(texts);
    }
    return contents;
}

void CBufferFile::SetColumnNames(std::span<const QString> names)
{
    std::lock_guard lock(m_mutex);
    if (!m_map)
        return;
    for (int column = 0; column < m_columns; ++column)
        WriteUtf16Text(m_map.data() + BufferFileHeader::kNames + 2 * kColumnNameUnits * column, kColumnNameUnits,
                       size_t(column) < names.size() ? QStringView(names[column]) : QStringView());
}

QString CBufferFile::GetColumnName(int column) const
{
    std::lock_guard lock(m_mutex);
    return columnNameLocked(column);
}

QString CBufferFile::columnNameLocked(int column) const
{
    if (!m_map || column < 0 || column >= kMaxBufferColumns)
        return {};
    return ReadUtf16Text(m_map.data() + BufferFileHeader::kNames + 2 * kColumnNameUnits * column, kColumnNameUnits);
}

qint64 CBufferFile::GetRowCount() const
{
    std::lock_guard lock(m_mutex);
    return m_count;
}

int CBufferFile::GetMaxRows() const
{
    std::lock_guard lock(m_mutex);
    return m_maximum;
}

int CBufferFile::GetColumnCount() const
{
    std::lock_guard lock(m_mutex);
    return m_map ? m_columns : 0;
}

QString CBufferFile::GetCell(int column, qint64 row) const
{
    std::lock_guard lock(m_mutex);
    if (!m_map || row < 0 || row >= m_count || column < 0 || column >= m_columns)
        return {};
    return text(row, column);
}

bool CBufferFile::HasOptions() const
{
    return true;
}

bool CBufferFile::GetDuplicateCheck() const
{
    std::lock_guard lock(m_mutex);
    return m_options & kOptionDuplicateCheck;
}

bool CBufferFile::GetVinCheck() const
{
    std::lock_guard lock(m_mutex);
    return m_options & kOptionVinCheck;
}

bool CBufferFile::GetAutoRoll() const
{
    std::lock_guard lock(m_mutex);
    return m_options & kOptionAutoRoll;
}

void CBufferFile::SetDuplicateCheck(bool on)
{
    std::lock_guard lock(m_mutex);
    setOption(kOptionDuplicateCheck, on);
}

void CBufferFile::SetVinCheck(bool on)
{
    std::lock_guard lock(m_mutex);
    setOption(kOptionVinCheck, on);
}

void CBufferFile::SetAutoRoll(bool on)
{
    std::lock_guard lock(m_mutex);
    setOption(kOptionAutoRoll, on);
}

bool CBufferFile::Reserved18() const
{
    return false;
}

void CBufferFile::SetMaxRows(int maximumRows)
{
    Outbox out;
    {
        std::lock_guard lock(m_mutex);
        if (!m_map)
            return;
        if (maximumRows >= 0 && maximumRows <= kMaxBufferRecords)
            setMaximum(maximumRows);
        else
            out.messages << platform::Format(u"Buffer: A buffer holds 0 to 10000 records, not %d.",
                                             maximumRows);
    }
    deliver(out);
}

} // namespace datasources
