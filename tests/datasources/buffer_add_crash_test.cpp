// A writer adding records to a full buffer with auto roll is killed at random moments, at the
// maxima around which the ring's room changes. After each kill the file is read by a reader
// that follows the file's description alone, then opened by the buffer itself: the records are
// those from before the add the kill cut, or from after it, none torn, none lost, never more
// than the maximum, and the file the buffer leaves is one the description's reader reads alike.
#include "datasources/buffer_file.h"
#include "datasources/check_errors.h"
#include "platform/mapped_file.h"
#include "platform/unique_fd.h"
#include "tests/datasources/buffer_file_writer.h"
#include "tests/support/forked_child.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"
#include "tests/support/vin_stream.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <deque>
#include <iostream>
#include <random>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace datasources;
using namespace testing_support;

using Records = std::deque<qint64>;

// The adds a writer makes until it is killed: record `id` is number `id` of a mixed VIN stream
// in column 0 and a label naming the record in column 1, added at the top or the bottom as `id`
// says, into a full buffer with both checks and auto roll on.
constexpr int kAddColumns = 2;

bool AddsAtTop(qint64 id)
{
    return (std::uint64_t(id) * 0x9e3779b97f4a7c15ULL) >> 62 == 0;
}

// The fields of the records, made once each: the checks below read tens of thousands of them.
class Workload {
public:
    const QString &vin(qint64 id) { return fields(id).vin; }
    // "record <id> " and a filler that depends on the id, so that a label half overwritten by
    // another shows.
    const QString &label(qint64 id) { return fields(id).label; }

    // The id a label names, or -1 (also for an id far beyond any a writer got to).
    qint64 idOf(QStringView label)
    {
        constexpr QStringView kStart = u"record ";
        const qint64 limit = qint64(m_fields.size()) + 1000000;
        qint64 id = 0;
        qsizetype at = kStart.size();
        if (!label.startsWith(kStart) || at == label.size())
            return -1;
        for (; at < label.size() && label[at].isDigit() && id <= limit; ++at)
            id = id * 10 + label[at].digitValue();
        return id <= limit && label == this->label(id) ? id : -1;
    }

private:
    struct Fields {
        QString vin;
        QString label;
    };
    const Fields &fields(qint64 id)
    {
        while (qint64(m_fields.size()) <= id) {
            const std::uint64_t next = m_fields.size();
            m_fields.push_back({m_stream.at(next), QStringLiteral("record %1 ").arg(next)
                                                       + QString(24, QChar(u'a' + int(next % 26)))});
        }
        return m_fields[std::size_t(id)];
    }

    VinStream m_stream{VinStream::Kind::Mixed, 3106};
    std::vector<Fields> m_fields;
};

constexpr std::uint8_t kPresent = BufferFileWriter::kPresent;
constexpr std::uint8_t kConsumed = BufferFileWriter::kConsumed;
constexpr int kRing = 10000;

// What the buffer holds after each add of the workload.
struct Model {
    qint64 capacity;
    Records records;

    void add(qint64 id)
    {
        if (qint64(records.size()) >= capacity)
            AddsAtTop(id) ? records.pop_back() : records.pop_front();
        if (AddsAtTop(id))
            records.push_front(id);
        else
            records.push_back(id);
    }
    // Whether `found` is these records after add `id` pushed one out of the full buffer, before
    // the new one went live.
    bool rolledFor(qint64 id, const Records &found) const
    {
        if (found.size() + 1 != records.size())
            return false;
        return AddsAtTop(id) ? std::equal(found.begin(), found.end(), records.begin())
                             : std::equal(found.begin(), found.end(), records.begin() + 1);
    }
    qint64 newest() const { return *std::max_element(records.begin(), records.end()); }
};

// The text of a slot, read into `units` as the description says.
QStringView Slot(const QByteArray &file, int p, int column, char16_t (&units)[255])
{
    return QStringView(units, SlotUnits(file, kAddColumns, p, column, units));
}

// The live records of the file as the description's reader finds them; each must be whole: its
// label and VIN of one record, and the flag of its other column present.
Records ReadByDescription(const QByteArray &file, Workload &work)
{
    Records records;
    char16_t units[255];
    const RingScan scan = ScanRing(file, kAddColumns);
    for (int record = 0; record < scan.count; ++record) {
        const int p = scan.position(record);
        const qint64 id = work.idOf(Slot(file, p, 1, units));
        EXPECT_GE(id, 0) << "torn label at ring position " << p;
        EXPECT_TRUE(id >= 0 && Slot(file, p, 0, units) == work.vin(id)) << "torn VIN at ring position " << p;
        EXPECT_EQ(SlotFlag(file, kAddColumns, p, 1), kPresent) << "at ring position " << p;
        records.push_back(id);
    }
    return records;
}

// Whether the file shows an add under way: a full buffer holds one record more or less than
// its maximum, or the new record's VIN is in place beside an end of the run and it is not live
// yet.
bool AddUnderWay(const QByteArray &file, qint64 capacity, Workload &work)
{
    const RingScan scan = ScanRing(file, kAddColumns);
    if (scan.count != capacity)
        return true;
    if (scan.count == 0)
        return false;
    char16_t units[255];
    const int ends[] = {scan.position(0), scan.position(scan.count - 1)};
    // The newest record is at one end: the one the last add put there.
    const qint64 next = std::max(work.idOf(Slot(file, ends[0], 1, units)), work.idOf(Slot(file, ends[1], 1, units))) + 1;
    for (const int beside : {(ends[0] + kRing - 1) % kRing, (ends[1] + 1) % kRing}) {
        if (SlotFlag(file, kAddColumns, beside) != kPresent && Slot(file, beside, 0, units) == work.vin(next))
            return true;
    }
    return false;
}

// Opens the file with the buffer, which finishes an add a kill cut short in the file, and
// checks that the buffer holds the records the description's reader then finds: as many, the
// same at both ends and at rows between, and the newest one's key in the rebuilt duplicate
// index. The records by id.
Records ReadByOpening(const QString &path, const QByteArray &file, Workload &work)
{
    CBufferFile buffer;
    EXPECT_TRUE(buffer.Open(path, nullptr));
    const Records records = ReadByDescription(file, work);
    EXPECT_EQ(buffer.GetRowCount(), qint64(records.size()));
    if (records.empty() || buffer.GetRowCount() != qint64(records.size()))
        return records;
    const qint64 last = qint64(records.size()) - 1;
    for (const qint64 row : {qint64(0), last / 3, last / 2, std::max<qint64>(last - 1, 0), last}) {
        EXPECT_EQ(buffer.GetCell(0, row), work.vin(records[std::size_t(row)])) << "row " << row;
        EXPECT_EQ(buffer.GetCell(1, row), work.label(records[std::size_t(row)])) << "row " << row;
    }
    const qint64 newest = *std::max_element(records.begin(), records.end());
    const QString again[] = {work.vin(newest), work.label(newest)};
    unsigned error = 0;
    EXPECT_FALSE(buffer.AddRow(again, false, &error));
    EXPECT_EQ(error, kErrorDuplicate);
    return records;
}

// The bytes of the file at `path`, mapped for reading as long as the object lives.
class FileBytes {
public:
    explicit FileBytes(const QString &path)
    {
        const platform::UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
        struct stat status {};
        if (fd && ::fstat(fd.get(), &status) == 0)
            m_map = platform::MappedFile::Map(fd.get(), status.st_size, false);
        EXPECT_TRUE(m_map) << path.toStdString();
        m_bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(m_map.data()), m_map.size());
    }
    const QByteArray &bytes() const { return m_bytes; }

private:
    platform::MappedFile m_map;
    QByteArray m_bytes;
};

std::string DescribeAdded(const Records &records)
{
    std::string text = std::to_string(records.size()) + " records:";
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i == 3 && records.size() > 6)
            i = records.size() - 3, text += " ...";
        text += ' ' + std::to_string(records[i]);
    }
    return text;
}

// Starts a writer process on `path`: it opens the buffer (finishing any add a kill cut short),
// writes one byte to `ready`, then adds the records of the workload after the newest one in the
// buffer, without end, until it is killed.
pid_t StartAddingWriter(const QString &path, Workload &work, int &ready)
{
    return ForkReportingChild(ready, [&](int readyEnd) {
        CBufferFile buffer;
        if (!buffer.Open(path, nullptr))
            ::_exit(3);
        // Every add puts the newest record at one end or the other.
        GridRow top;
        GridRow bottom;
        buffer.PeekRow(top, true);
        buffer.PeekRow(bottom, false);
        const qint64 newest = std::max(work.idOf(top[1]), work.idOf(bottom[1]));
        if (newest < 0 || ::write(readyEnd, "r", 1) != 1)
            ::_exit(4);
        for (qint64 id = newest + 1;; ++id) {
            const QString fields[kAddColumns] = {work.vin(id), work.label(id)};
            unsigned error = 0;
            if (!buffer.AddRow(fields, AddsAtTop(id), &error))
                ::_exit(error == 0 ? 5 : 6);
        }
    });
}

// A process that starts writers on one buffer file and kills them, one at a time on request.
// The writers are forked from it rather than from the test process, which has a large heap after
// other tests: each fork would copy its page tables and make its next writes copy pages.
class Killer {
public:
    struct Order {
        std::uint32_t seed;
        qint64 newest; // the newest record in the file
    };

    Killer(const QString &path, qint64 capacity, Workload &work)
    {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ends[0]);
            const FileBytes mapped(path);
            Order order{};
            while (::read(ends[1], &order, sizeof order) == ssize_t(sizeof order)) {
                const int status = killOne(path, mapped.bytes(), capacity, work, order);
                if (::write(ends[1], &status, sizeof status) != ssize_t(sizeof status))
                    break;
            }
            ::_exit(0);
        }
        ::close(ends[1]);
        m_socket = ends[0];
    }
    ~Killer()
    {
        ::close(m_socket);
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
    }

    // Starts a writer and kills it; the writer's wait status, which tells how it ended.
    int kill(const Order &order) const
    {
        int status = -1;
        if (::write(m_socket, &order, sizeof order) != ssize_t(sizeof order)
            || ::read(m_socket, &status, sizeof status) != ssize_t(sizeof status))
            return -1;
        return status;
    }

private:
    // Now and then while the writer opens the buffer (and finishes the add the last kill cut
    // short); else at a random moment of its adds, or at one that the file shows to be in the
    // middle of an add: the writer is stopped at random moments and looked at until one is,
    // and killed there.
    static int killOne(const QString &path, const QByteArray &file, qint64 capacity, Workload &work,
                       const Order &order)
    {
        std::mt19937 random(order.seed);
        work.vin(order.newest + 20000); // the writer finds its records made already
        int ready = -1;
        const pid_t pid = StartAddingWriter(path, work, ready);
        if (pid <= 0)
            return -1;
        const int choice = std::uniform_int_distribution<int>(0, 7)(random);
        if (choice != 0 && WaitReady(ready)) {
            const bool seekAddUnderWay = choice > 3;
            for (int stop = 0; stop < 200; ++stop) {
                const auto until = std::chrono::steady_clock::now()
                                   + std::chrono::microseconds(std::uniform_int_distribution<int>(0, 50)(random));
                while (std::chrono::steady_clock::now() < until) {
                }
                int status = 0;
                if (::kill(pid, SIGSTOP) != 0 || ::waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status))
                    return status;
                if (!seekAddUnderWay || AddUnderWay(file, capacity, work))
                    break;
                ::kill(pid, SIGCONT);
            }
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(ready);
        return status;
    }

    // Waits for the writer's ready byte: false when it ended first.
    static bool WaitReady(int ready)
    {
        pollfd entry{ready, POLLIN, 0};
        char byte = 0;
        return ::poll(&entry, 1, 120000) == 1 && ::read(ready, &byte, 1) == 1;
    }

    pid_t m_pid = -1;
    int m_socket = -1;
};

struct Tally {
    int kills = 0;
    int cutWhole = 0;      // the new record whole in the file, not yet live: opening finished it
    int cutRolledOut = 0;  // a record had left for it: opening finished it
};

void RunCampaign(int maximum, int kills, std::mt19937 &random, Workload &work, Tally &tally)
{
    SCOPED_TRACE("maximum " + std::to_string(maximum));
    TempFolder folder;
    const QString path = folder.filePath("adds.bfr");
    Model model{std::min(maximum, kRing - 1), {}};

    // A full buffer whose run wraps past the end of the ring, with both checks and auto roll.
    BufferFileWriter writer(kAddColumns, maximum, 0x7);
    const qint64 start = kRing - model.capacity / 2 - 1;
    for (qint64 id = 0; id < model.capacity; ++id) {
        const int p = int((start + id) % kRing);
        writer.setSlot(p, kPresent, work.vin(id), 0);
        writer.setSlot(p, kPresent, work.label(id), 1);
        model.records.push_back(id);
    }
    folder.write("adds.bfr", writer.bytes);
    const FileBytes mapped(path);
    const Killer killer(path, model.capacity, work);

    for (int kill = 0; kill < kills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        const int status = killer.kill({std::uint32_t(random()), model.newest()});
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer failed: status " << status;
        ++tally.kills;

        const Records found = ReadByDescription(mapped.bytes(), work);
        ASSERT_FALSE(::testing::Test::HasFailure());
        ASSERT_LE(qint64(found.size()), model.capacity) << DescribeAdded(found);

        // The adds since the last kill, one by one, and every state the file can show after each:
        // the add done, or the next one under way with the record it pushes out gone or not
        // yet. Where adds alternate between the ends, each pushing out the one before it, two
        // of these states can hold the same records: opening may then give what either leads to.
        // The newest record found came at most a few adds before the last one done.
        const qint64 highest = found.empty() ? 0 : *std::max_element(found.begin(), found.end());
        Model done = model;
        std::vector<Records> outcomes;
        bool rolledOut = false;
        for (qint64 id = done.newest() + 1; id <= highest + 64; ++id) {
            const bool rolled = done.rolledFor(id, found);
            if (rolled || found == done.records) {
                if (!rolled)
                    outcomes.push_back(done.records);
                Model next = done;
                next.add(id);
                outcomes.push_back(next.records);
                rolledOut = rolledOut || rolled;
            }
            done.add(id);
        }
        ASSERT_FALSE(outcomes.empty()) << "no add leaves " << DescribeAdded(found) << "; before the kill "
                                       << DescribeAdded(model.records);

        const Records opened = ReadByOpening(path, mapped.bytes(), work);
        EXPECT_TRUE(std::find(outcomes.begin(), outcomes.end(), opened) != outcomes.end())
            << "opened " << DescribeAdded(opened) << " after finding " << DescribeAdded(found);
        for (int p = 0; p < kRing; ++p) {
            const std::uint8_t flag = SlotFlag(mapped.bytes(), kAddColumns, p);
            ASSERT_TRUE(flag == kPresent || flag == kConsumed || flag == 0)
                << "flag " << int(flag) << " left at ring position " << p;
        }
        ASSERT_FALSE(::testing::Test::HasFailure());
        tally.cutRolledOut += rolledOut;
        tally.cutWhole += !rolledOut && found != opened;
        model.records = opened;
    }
}

TEST(BufferAddCrashTest, EveryAddSurvivesAKillAtEveryMaximum)
{
    RecordingDialogs dialogs;
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    Workload work;
    Tally tally;
    for (const int maximum : {50, 500, 9999, 10000}) {
        RunCampaign(maximum, 15, random, work, tally);
        if (::testing::Test::HasFatalFailure())
            return;
    }
    std::cout << tally.kills << " kills; opening finished " << tally.cutWhole << " adds cut before going live and "
              << tally.cutRolledOut << " cut after a record left for them\n";
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join(u'\n').toStdString();
}

} // namespace
