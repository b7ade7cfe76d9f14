// The serial port against a real pseudo-terminal: the test holds the master side as the peer.
#include "datasources/aux_port.h"
#include "datasources/port_transfer.h"
#include "datasources/system_error_text.h"
#include "model/language.h"
#include "platform/format.h"
#include "platform/text_codec.h"
#include "tests/datasources/language_texts.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_for.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

namespace datasources {
namespace {

using namespace std::chrono_literals;

// One pseudo-terminal pair: the port opens the slave by its path, the test speaks through the
// master. The test keeps its own slave descriptor so that bytes written before the port opens
// are buffered; the line starts raw, so that they pass as a serial line passes them.
class Pty {
public:
    // Opens the pair through openpty with the raw attributes already applied, so the slave neither
    // echoes nor translates bytes before the port sets its own; a failure is recorded and
    // construction goes on with both descriptors at -1.
    Pty()
    {
        // Zero-filled so that the name is terminated even when openpty writes nothing into it.
        char name[128] = {};
        termios raw{};
        cfmakeraw(&raw);
        if (openpty(&m_master, &m_slave, name, &raw, nullptr) != 0)
            ADD_FAILURE() << "openpty: " << strerror(errno);
        m_path = QString::fromLocal8Bit(name);
    }
    // The destructor hangs up, so a test that ends early still closes both ends it holds.
    ~Pty() { Hangup(); }
    // Copying is deleted because each copy would close the same two descriptors in its destructor.
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    const QString &path() const { return m_path; }
    int master() const { return m_master; }
    int slave() const { return m_slave; }

    // The bytes go in at the master and reach the slave as the port's input; the ASSERT in this
    // void helper ends only the helper, not the test.
    void Write(QByteArrayView bytes) const
    {
        ASSERT_EQ(write(m_master, bytes.data(), std::size_t(bytes.size())), bytes.size());
    }

    // Reads exactly `count` bytes that the port wrote, waiting up to 30 seconds.
    QByteArray Read(qsizetype count) const
    {
        QByteArray bytes;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        // Stops when `count` bytes are in or the deadline passes; a shorter result shows up in the
        // caller's comparison.
        while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd fd{m_master, POLLIN, 0};
            // Waits in 100 ms slices so that the deadline is checked again even when nothing
            // comes; a timeout or error just loops.
            if (poll(&fd, 1, 100) <= 0)
                continue;
            char buffer[512];
            // Never asks for more than is still missing, so bytes meant for a later Read stay in
            // the master; with `count` 14 and 10 already read, at most 4 are read.
            const ssize_t n = read(m_master, buffer, std::min<std::size_t>(sizeof buffer, std::size_t(count - bytes.size())));
            if (n > 0)
                bytes.append(buffer, n);
        }
        return bytes;
    }

    // True when nothing more arrives within a short while.
    bool Quiet() const
    {
        pollfd fd{m_master, POLLIN, 0};
        // A poll error returns -1, which is not 0, so it counts as not quiet.
        return poll(&fd, 1, 200) == 0;
    }

    // The peer goes away: both ends the test holds are closed.
    void Hangup()
    {
        // Setting both to -1 makes a second call do nothing, such as the destructor's call after
        // an explicit Hangup.
        if (m_master >= 0)
            close(m_master);
        if (m_slave >= 0)
            close(m_slave);
        m_master = m_slave = -1;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
};

// Defaults are baud index 3 (9600), parity code 0 (none), 8 data bits and echo off; parity codes 1
// and 2 are odd and even.
AuxPortSettings Settings(int baud = 3, int parity = 0, int length = 8, int echo = 0)
{
    AuxPortSettings settings;
    // This number shows as COM1 in the open-failure text; the device itself comes from the path
    // given to OpenDevice.
    settings.port = 1;
    settings.baud = std::int16_t(baud);
    settings.parity = std::int16_t(parity);
    settings.length = std::int16_t(length);
    settings.echo = std::int16_t(echo);
    return settings;
}

// The text reads "COMn:rate,parity,bits,1"; a parity code outside 0 to 2 gives N, while a baud
// index of 6 or a length of 6 gives no text at all.
TEST(AuxPortSettingsTest, ModeTextAndBaudIndex)
{
    AuxPortSettings settings = Settings(3, 2, 7);
    settings.port = 3;
    EXPECT_EQ(AuxPortModeText(settings), QStringLiteral("COM3:9600,E,7,1"));
    settings.parity = 5;
    EXPECT_EQ(AuxPortModeText(settings), QStringLiteral("COM3:9600,N,7,1"));
    settings.parity = 1;
    settings.baud = 0;
    settings.length = 8;
    EXPECT_EQ(AuxPortModeText(settings), QStringLiteral("COM3:1200,O,8,1"));
    settings.baud = 6;
    EXPECT_FALSE(AuxPortModeText(settings));
    settings.baud = 5;
    settings.length = 6;
    EXPECT_FALSE(AuxPortModeText(settings));

    // The list is in the order of the index, not sorted by its text.
    EXPECT_EQ(kAuxBaudRates[3], 9600);
    // A listed rate maps to its index (9600 to 3, 38400 to 5, 1200 to 0); every other value in
    // these cases comes back unchanged, so 3, 0, 7 and -1 stay as they are.
    const struct {
        int profile;
        int index;
    } cases[] = {{9600, 3}, {38400, 5}, {1200, 0}, {3, 3}, {0, 0}, {7, 7}, {-1, -1}};
    for (const auto &c : cases)
        EXPECT_EQ(AuxBaudIndex(c.profile), c.index) << c.profile;
    // Port numbers start at 1: port 1 is the system's first serial device.
    EXPECT_EQ(AuxPortDevice(1), QStringLiteral("/dev/ttyS0"));
}

// Starts from flags that would hide line errors (ignored parity and breaks, a stripped eighth
// bit); the result must drop them and set INPCK with PARMRK, so bad bytes reach the reader marked
// rather than lost or altered.
TEST(AuxPortSettingsTest, TermiosIsRawWithTheSettingsAndMarksLineErrors)
{
    termios tio{};
    tio.c_iflag = IGNPAR | IGNBRK | ISTRIP;
    // Baud index 5, parity code 1 and 7 bits give 38400, odd parity and CS7.
    ASSERT_TRUE(MakeAuxPortTermios(tio, Settings(5, 1, 7)));
    EXPECT_EQ(cfgetospeed(&tio), speed_t(B38400));
    EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS7));
    EXPECT_TRUE(tio.c_cflag & PARENB);
    EXPECT_TRUE(tio.c_cflag & PARODD);
    EXPECT_EQ(tio.c_iflag & (INPCK | PARMRK), tcflag_t(INPCK | PARMRK));
    EXPECT_FALSE(tio.c_iflag & (IGNPAR | IGNBRK | BRKINT | ISTRIP));
    EXPECT_FALSE(tio.c_cflag & (CSTOPB | CRTSCTS));
    EXPECT_FALSE(tio.c_iflag & (IXON | IXOFF | ICRNL));
    EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(tio.c_oflag & OPOST);

    // Without parity, framing errors and breaks are still marked.
    ASSERT_TRUE(MakeAuxPortTermios(tio, Settings(0, 0, 8)));
    EXPECT_EQ(cfgetispeed(&tio), speed_t(B1200));
    EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_FALSE(tio.c_cflag & PARENB);
    EXPECT_EQ(tio.c_iflag & (INPCK | PARMRK), tcflag_t(INPCK | PARMRK));

    // A refused setting must leave the structure untouched, compared byte for byte with a copy.
    const termios before = tio;
    EXPECT_FALSE(MakeAuxPortTermios(tio, Settings(6)));
    EXPECT_EQ(std::memcmp(&before, &tio, sizeof tio), 0);
}

// AuxPortTermiosTaken compares what the device reports after a set with what was asked: any change
// to a setting the port relies on must be refused, while other flags, such as HUPCL or a control
// character, do not count.
TEST(AuxPortSettingsTest, ReadBackMustShowEveryLineSetting)
{
    termios wanted{};
    ASSERT_TRUE(MakeAuxPortTermios(wanted, Settings(3, 2, 7)));
    EXPECT_TRUE(AuxPortTermiosTaken(wanted, wanted));
    const struct {
        const char *name;
        void (*change)(termios &);
    } cases[] = {
        {"8 data bits", [](termios &t) { t.c_cflag = (t.c_cflag & ~CSIZE) | CS8; }},
        {"no parity", [](termios &t) { t.c_cflag &= ~PARENB; }},
        {"odd parity", [](termios &t) { t.c_cflag |= PARODD; }},
        {"two stop bits", [](termios &t) { t.c_cflag |= CSTOPB; }},
        {"another speed", [](termios &t) { cfsetispeed(&t, B4800); }},
        {"errors not marked", [](termios &t) { t.c_iflag &= ~PARMRK; }},
        {"parity not checked", [](termios &t) { t.c_iflag &= ~INPCK; }},
        {"hardware flow control", [](termios &t) { t.c_cflag |= CRTSCTS; }},
        {"line mode", [](termios &t) { t.c_lflag |= ICANON; }},
    };
    for (const auto &c : cases) {
        // Each case starts from the wanted settings, so exactly one thing differs.
        termios taken = wanted;
        c.change(taken);
        EXPECT_FALSE(AuxPortTermiosTaken(wanted, taken)) << c.name;
    }
    termios otherwise = wanted;
    otherwise.c_cflag |= HUPCL;
    otherwise.c_cc[VEOF] = 7;
    EXPECT_TRUE(AuxPortTermiosTaken(wanted, otherwise));
}

// Under PARMRK a real 0xFF arrives as FF FF, a byte with a parity or framing error as FF 00 and
// the byte, and a break as FF 00 00.
TEST(MarkedInputTest, MarkedBytesAreCountedAndDroppedWhereverAReadEnds)
{
    // Traced: A FF FF gives A FF; B FF 00 X drops X (one damaged); C FF 00 00 is a break; D FF E
    // keeps the lone FF; and 00 F passes, giving the nine bytes of `whole`.
    const QByteArray marked("A\xff\xff" "B\xff\0X" "C\xff\0\0" "D\xff" "E" "\0F", 16);
    const QByteArray whole("A\xff" "BCD\xff" "E" "\0F", 9);
    // Every way of cutting the line into two reads gives the same bytes and counts.
    for (qsizetype cut = 0; cut <= marked.size(); ++cut) {
        MarkedInput input;
        LineErrors errors;
        QByteArray data = input.Decode(QByteArrayView(marked).first(cut), errors);
        data += input.Decode(QByteArrayView(marked).sliced(cut), errors);
        EXPECT_EQ(data, whole) << "cut at " << cut;
        EXPECT_EQ(errors.damaged, 1u) << "cut at " << cut;
        EXPECT_EQ(errors.breaks, 1u) << "cut at " << cut;
        EXPECT_EQ(errors.overruns, 0u);
    }
    // The text joins only the nonzero counts (damaged bytes, breaks, overruns) with semicolons and
    // uses singular wording for a count of one.
    EXPECT_EQ(LineErrorText({1, 0, 0}), QStringLiteral("1 byte with a parity or framing error was dropped"));
    EXPECT_EQ(LineErrorText({3, 2, 4}), QStringLiteral("3 bytes with a parity or framing error were dropped; 2 breaks "
                                                       "were received; received bytes were lost 4 times (overrun)"));
    EXPECT_EQ(LineErrorText({0, 1, 1}), QStringLiteral("a break was received; received bytes were lost once (overrun)"));
}

// Each test gets the project's language texts and dialogs that are recorded instead of shown; a
// question is answered with Ignore unless a test queues another answer.
class AuxPortTest : public ::testing::Test {
protected:
    testing_support::ProjectLanguage m_language;
    testing_support::RecordingDialogs m_dialogs{platform::IDIGNORE};
};

// Pieces of 1 to 5 bytes with up to 29 ms between them check that the get keeps reading across
// gaps; the fixed seed makes the same split on every run.
TEST_F(AuxPortTest, VinSentInPiecesWithDelaysIsTaken)
{
    Pty pty;
    CAuxPort port;
    ASSERT_TRUE(port.OpenDevice(pty.path(), Settings()));
    EXPECT_TRUE(port.IsOpen());

    std::stop_source stop;
    // The get blocks on the port until its format is met, so it runs on its own thread while this
    // one plays the peer.
    auto result = std::async(std::launch::async, [&] {
        AuxPortSource source(port, stop.get_token());
        QString value;
        platform::UserMessages messages;
        // The noise before "VIN:" must be skipped, and the expected value leaves out both the
        // prefix and the carriage return.
        const int remaining = GetFromSource(value, u"VIN:*^M", source, messages);
        return std::make_pair(remaining, value);
    });

    const QByteArray text = "noise VIN:1M8GDM9AXKP042788\r";
    std::mt19937 random(12345);
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype piece = std::min<qsizetype>(text.size() - at, 1 + random() % 5);
        pty.Write(text.sliced(at, piece));
        at += piece;
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 30));
    }
    // A 30-second bound keeps a hung get from hanging the whole test run.
    ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
    const auto [remaining, value] = result.get();
    EXPECT_EQ(remaining, 0);
    EXPECT_EQ(value, QStringLiteral("1M8GDM9AXKP042788"));
    EXPECT_TRUE(m_dialogs.messages().isEmpty()) << m_dialogs.messages().join(u'\n').toStdString();
}

// Checks first that the code page maps the 255 bytes to text and back, so a mismatch below belongs
// to the port and not to the codec.
TEST_F(AuxPortTest, WritesReachThePeerByteForByteAtEveryRate)
{
    QByteArray all;
    for (int b = 1; b < 256; ++b)
        all.append(char(b));
    const QString text = platform::DecodeWindows1252(all);
    ASSERT_EQ(platform::EncodeWindows1252(text), all);

    // A pseudo-terminal keeps 8 data bits without parity, whatever it is asked for.
    for (int baud = 0; baud < int(kAuxBaudRates.size()); ++baud) {
        // Each rate gets a fresh pair and port, so nothing left from one rate shows in the next.
        SCOPED_TRACE(platform::Format(u"baud %d", baud).toStdString());
        Pty pty;
        CAuxPort port;
        ASSERT_TRUE(port.OpenDevice(pty.path(), Settings(baud)));
        AuxPortSink sink(port);
        ASSERT_EQ(sink.WriteText(text), 0);
        EXPECT_EQ(pty.Read(all.size()), all);
        // Quiet after the exact count shows that nothing extra was sent, such as a translated line
        // ending.
        EXPECT_TRUE(pty.Quiet());
    }
}

// The five bytes after the 256 values look like marks but are data: the slave doubles each real
// FF, so the port must undo that and count no break.
TEST_F(AuxPortTest, EveryByteValueArrivesAsItWasSentThroughTheMarkedLine)
{
    Pty pty;
    CAuxPort port;
    ASSERT_TRUE(port.OpenDevice(pty.path(), Settings()));
    // The line the port set up marks errors: its 0xFF bytes arrive doubled, and come out single.
    termios line{};
    ASSERT_EQ(tcgetattr(pty.slave(), &line), 0);
    // Read through the test's own slave descriptor, which shares the terminal settings with the
    // port's descriptor.
    EXPECT_EQ(line.c_iflag & (INPCK | PARMRK | ISTRIP), tcflag_t(INPCK | PARMRK));

    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    all.append("\xff\0\0\xff\xff", 5);
    pty.Write(all);
    std::stop_source stop;
    QByteArray read;
    // Reads one byte at a time until every byte has come back; a negative return, whether a stop
    // or an error, fails the test at once.
    while (read.size() < all.size()) {
        const int byte = port.ReadByte(stop.get_token());
        ASSERT_GE(byte, 0);
        read.append(char(byte));
    }
    EXPECT_EQ(read, all);
    EXPECT_TRUE(m_dialogs.messages().isEmpty()) << m_dialogs.messages().join(u'\n').toStdString();
}

// A line that takes whatever it is set to and reports a count of overruns the test sets, over a
// pseudo-terminal that passes the test's bytes as they are: they stand for what a serial line
// with errors marked delivers (a pseudo-terminal cannot receive a parity error).
class MarkedTestLine : public SerialLine {
public:
    // After a set, the read-back gives back exactly what was asked, so the port's check passes
    // even for parity and 7 bits, which the pseudo-terminal would not keep.
    int GetAttributes(int fd, termios &tio) const override
    {
        const std::lock_guard lock(m_mutex);
        if (!m_taken)
            return tcgetattr(fd, &tio);
        tio = *m_taken;
        return 0;
    }
    // PARMRK and INPCK are stripped before the settings are applied, so the test's bytes pass
    // unmarked and the test writes the marks itself; with `failSet` every set fails with EIO.
    int SetAttributes(int fd, const termios &tio) const override
    {
        if (failSet)
            return errno = EIO, -1;
        termios passing = tio;
        passing.c_iflag &= ~(PARMRK | INPCK);
        if (tcsetattr(fd, TCSANOW, &passing) != 0)
            return -1;
        const std::lock_guard lock(m_mutex);
        m_taken = tio;
        return 0;
    }
    // The start value is two below the top, so adding 3 wraps the counter to 1, and the port must
    // still find 3 new overruns: 1 minus 0xfffffffe modulo 2^32 is 3.
    std::optional<std::uint32_t> GetOverruns(int) const override { return overruns.load(); }

    std::atomic<std::uint32_t> overruns{0xfffffffe}; // counters wrap
    bool failSet = false;

private:
    // Mutable because the overrides are const; the lock guards the recorded settings between a set
    // and a read-back on another thread.
    mutable std::mutex m_mutex;
    mutable std::optional<termios> m_taken;
};

// Settings of 7E1 would be refused on a plain pseudo-terminal; this line lets the port open with
// them.
TEST_F(AuxPortTest, LineErrorsAreReportedAndTheirBytesNeverPassedOn)
{
    Pty pty;
    const auto line = std::make_shared<MarkedTestLine>();
    CAuxPort port(line);
    ASSERT_TRUE(port.OpenDevice(pty.path(), Settings(3, 2, 7)));
    std::stop_source stop;
    const auto read = [&](int count) {
        QByteArray bytes;
        for (int i = 0; i < count; ++i)
            bytes.append(char(port.ReadByte(stop.get_token())));
        return bytes;
    };

    // A byte with a parity error between two whole ones: the read reports it and goes on.
    pty.Write(QByteArray("A\xff\0XB", 5));
    EXPECT_EQ(read(2), "AB");
    EXPECT_EQ(m_dialogs.messages(),
              QStringList{QStringLiteral("|Get Com Error:1 byte with a parity or framing error was dropped")});

    // Overruns leave no trace in the bytes: the driver's count tells.
    m_dialogs.clear();
    // The counter wraps here, but only the 3 overruns added since the last read are reported.
    line->overruns += 3;
    pty.Write("C");
    EXPECT_EQ(read(1), "C");
    EXPECT_EQ(m_dialogs.messages(),
              QStringList{QStringLiteral("|Get Com Error:received bytes were lost 3 times (overrun)")});

    // Abort ends the read.
    m_dialogs.clear();
    // Abort makes this read return kReadStop instead of a byte; the D after the break mark stays
    // queued and the next read gets it.
    m_dialogs.queueAnswer(platform::IDABORT);
    pty.Write(QByteArray("\xff\0\0D", 4));
    EXPECT_EQ(port.ReadByte(stop.get_token()), CAuxPort::kReadStop);
    EXPECT_EQ(m_dialogs.messages(), QStringList{QStringLiteral("|Get Com Error:a break was received")});
    EXPECT_EQ(read(1), "D");
}

TEST_F(AuxPortTest, LineSettingsThePortDoesNotTakeRefuseTheOpen)
{
    const QString refused = u'|' + platform::Format(model::g_language.GetString(CAuxPort::kOpenFailedText), u"COM1");
    const struct {
        const char *name;
        AuxPortSettings settings;
        bool failSet; // through a line whose settings cannot be set
        bool opens;
    } cases[] = {
        {"7E1 on a line that keeps 8N1", Settings(3, 2, 7), false, false},
        {"8O1 on a line that keeps 8N1", Settings(3, 1, 8), false, false},
        {"7N1 on a line that keeps 8N1", Settings(3, 0, 7), false, false},
        {"8N1", Settings(3, 0, 8), false, true},
        {"settings that cannot be set", Settings(3, 0, 8), true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_dialogs.clear();
        Pty pty;
        std::unique_ptr<CAuxPort> port;
        // Only the failing-set case uses the test line; the others use the port's default line,
        // where the pseudo-terminal keeps 8N1, so 7 bits or any parity read back differently and
        // are refused.
        if (c.failSet) {
            auto line = std::make_shared<MarkedTestLine>();
            line->failSet = true;
            port = std::make_unique<CAuxPort>(line);
        } else {
            port = std::make_unique<CAuxPort>();
        }
        EXPECT_EQ(port->OpenDevice(pty.path(), c.settings), c.opens);
        EXPECT_EQ(port->IsOpen(), c.opens);
        EXPECT_EQ(m_dialogs.messages(), c.opens ? QStringList() : QStringList{refused});
        // A port refused is closed: another program may open the device.
        const int fd = open(pty.path().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB) == 0, !c.opens);
        close(fd);
    }
}

// The euro sign has a byte in Windows-1252, 0x80; the CJK character has none and goes out as a
// question mark, and a return of 0 means the write succeeded.
TEST_F(AuxPortTest, TextOutsideTheCodePageIsSentWithReplacements)
{
    Pty pty;
    CAuxPort port;
    ASSERT_TRUE(port.OpenDevice(pty.path(), Settings()));
    EXPECT_EQ(port.WriteString(QStringLiteral(u"a€\u4E2Db")), 0);
    EXPECT_EQ(pty.Read(4), QByteArray("a\x80?b"));
}

// With echo on, the fourth setting, each byte read goes back to the peer; Quiet after three bytes
// shows none was sent twice.
TEST_F(AuxPortTest, EchoSendsEachByteReadBackOnce)
{
    Pty pty;
    CAuxPort port;
    ASSERT_TRUE(port.OpenDevice(pty.path(), Settings(3, 0, 8, 1)));
    pty.Write("xyz");
    std::stop_source stop;
    QByteArray read;
    for (int i = 0; i < 3; ++i)
        read.append(char(port.ReadByte(stop.get_token())));
    EXPECT_EQ(read, "xyz");
    EXPECT_EQ(pty.Read(3), "xyz");
    EXPECT_TRUE(pty.Quiet());
}

TEST_F(AuxPortTest, DiscardingFormatPurgesWhatArrivedAndStopEndsTheRead)
{
    Pty pty;
    CAuxPort port;
    ASSERT_TRUE(port.OpenDevice(pty.path(), Settings()));
    pty.Write("old data");
    // "old data" is 8 bytes; waiting until the port counts all 8 makes sure they arrived before
    // the format runs.
    ASSERT_TRUE(testing_support::WaitFor([&] { return port.QueuedCount() == 8; }));
    std::stop_source stop;
    AuxPortSource source(port, stop.get_token());
    QString value = QStringLiteral("x");
    platform::UserMessages messages;
    EXPECT_EQ(GetFromSource(value, u"*!", source, messages), 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(value.isEmpty());
    EXPECT_EQ(port.QueuedCount(), 0u);

    // Nothing is queued now, so the read must block: 200 ms with no result shows it waits, and the
    // stop request must then end it with kReadStop.
    auto result = std::async(std::launch::async, [&] { return port.ReadByte(stop.get_token()); });
    EXPECT_EQ(result.wait_for(200ms), std::future_status::timeout);
    stop.request_stop();
    ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(result.get(), CAuxPort::kReadStop);
}

TEST_F(AuxPortTest, PeerHangupIsReportedAndThePortReopens)
{
    // The port opens a link that points at the pseudo-terminal of the moment, like a device
    // name that stays when an adapter is unplugged and plugged in again.
    testing_support::TempFolder folder;
    // The symlink lives in a temporary folder, so the test can point it at a new device later.
    const QString link = QDir(folder.path()).filePath(QStringLiteral("ttyAUX"));
    auto first = std::make_unique<Pty>();
    ASSERT_TRUE(QFile::link(first->path(), link));

    CAuxPort port;
    // Echo is on so the test can see when the get has taken bytes.
    ASSERT_TRUE(port.OpenDevice(link, Settings(3, 0, 8, 1)));
    std::stop_source stop;
    auto result = std::async(std::launch::async, [&] {
        AuxPortSource source(port, stop.get_token());
        QString value;
        platform::UserMessages messages;
        const int remaining = GetFromSource(value, u"VIN:*^M", source, messages);
        return std::make_pair(remaining, value);
    });
    first->Write("VIN:1M8G");
    // With echo on, the bytes come back once the get has taken them.
    ASSERT_EQ(first->Read(8), "VIN:1M8G");
    // The device name moves to a new device, and the old one disappears mid-read: the read
    // reports it and goes on (the operator ignores), and the port opens the device again.
    Pty second;
    // The new link is made under another name and renamed over the old one, so the name never
    // dangles while the port looks it up.
    const QString next = link + QStringLiteral(".new");
    ASSERT_TRUE(QFile::link(second.path(), next));
    ASSERT_EQ(rename(next.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
    // With both test ends closed, the port's read on the old slave fails with EIO; the recorded
    // Ignore lets the read go on, and the port opens the name again.
    first->Hangup();
    ASSERT_TRUE(testing_support::WaitFor([&] { return !m_dialogs.messages().isEmpty(); }));
    EXPECT_EQ(m_dialogs.messages().value(0), QStringLiteral("|Get Com Error:") + GetSystemErrorText(EIO));

    second.Write("DM9AXKP042788\r");
    // The get joins the 8 bytes from before the hangup with the 13 after it, up to the carriage
    // return.
    EXPECT_EQ(second.Read(14), "DM9AXKP042788\r");
    ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
    const auto [remaining, value] = result.get();
    EXPECT_EQ(remaining, 0);
    EXPECT_EQ(value, QStringLiteral("1M8GDM9AXKP042788"));

    // Writes go to the reopened device.
    EXPECT_EQ(port.WriteString(QStringLiteral("ok")), 0);
    EXPECT_EQ(second.Read(2), "ok");
    // Exactly one message: reopening and the later write reported nothing.
    EXPECT_EQ(m_dialogs.messages().size(), 1);
}

TEST_F(AuxPortTest, PortHeldByAnotherProgramIsRefused)
{
    Pty pty;
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    // `ready` lets the child tell the parent it holds the device; `release` tells the child to let
    // go.
    ASSERT_EQ(pipe(release), 0);
    const QByteArray path = pty.path().toLocal8Bit();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Another program holds the port the way this one does.
        close(release[1]);
        const int fd = open(path.constData(), O_RDWR | O_NOCTTY);
        // Sends 1 only when the open, the lock and the exclusive mode all succeeded, so the parent
        // goes on only while the device is really held.
        const char ok = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 && ioctl(fd, TIOCEXCL) == 0 ? 1 : 0;
        (void)!write(ready[1], &ok, 1);
        char byte;
        (void)!read(release[0], &byte, 1);
        // The test's own slave descriptor keeps the terminal open, so without this the exclusive
        // mode would outlast the child.
        ioctl(fd, TIOCNXCL);
        // _exit skips the atexit handlers and the test framework's teardown, which belong to the
        // parent.
        _exit(0);
    }
    // The parent closes the ends it does not use, so the child's read sees end of file once the
    // parent closes release[1].
    close(ready[1]);
    close(release[0]);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 1);

    CAuxPort port;
    AuxPortSettings settings = Settings();
    settings.port = 4;
    EXPECT_FALSE(port.OpenDevice(pty.path(), settings));
    EXPECT_FALSE(port.IsOpen());
    const QString expected = platform::Format(model::g_language.GetString(CAuxPort::kOpenFailedText), u"COM4");
    // Makes sure the language text includes the port name, so the comparison below would catch a
    // wrong number.
    EXPECT_TRUE(expected.contains(u"COM4"));
    EXPECT_EQ(m_dialogs.messages(), QStringList{u'|' + expected});

    // Closing the write end frees the child; waitpid makes sure it has exited and dropped its lock
    // before the port tries again.
    close(release[1]);
    int status = 0;
    waitpid(child, &status, 0);
    close(ready[0]);
    // Once the other program lets go, the port opens.
    EXPECT_TRUE(port.OpenDevice(pty.path(), settings));
}

TEST_F(AuxPortTest, PortZeroStaysClosedAndReadsReportTheClosedPort)
{
    Pty pty;
    CAuxPort port;
    ASSERT_TRUE(port.OpenDevice(pty.path(), Settings()));
    AuxPortSettings none;
    // Opening with default settings succeeds yet leaves the port closed, including the device
    // opened before; a write then returns EBADF.
    EXPECT_TRUE(port.Open(none));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.WriteString(QStringLiteral("x")), EBADF);

    // Ignore makes the read wait again and report the same error a second time; Abort then ends
    // it, so exactly two identical messages appear.
    m_dialogs.queueAnswer(platform::IDIGNORE);
    m_dialogs.queueAnswer(platform::IDABORT);
    std::stop_source stop;
    EXPECT_EQ(port.ReadByte(stop.get_token()), CAuxPort::kReadStop);
    const QString closed = QStringLiteral("|WaitCommEvent Error:") + GetSystemErrorText(EBADF);
    EXPECT_EQ(m_dialogs.messages(), (QStringList{closed, closed}));
}

TEST_F(AuxPortTest, SettingsOutOfRangeAreRefused)
{
    Pty pty;
    CAuxPort port;
    EXPECT_FALSE(port.OpenDevice(pty.path(), Settings(6)));
    EXPECT_FALSE(port.IsOpen());
    // An out-of-range baud index gets a message of its own rather than the open-failure text.
    EXPECT_EQ(m_dialogs.messages(), QStringList{QStringLiteral("|BuildCommDCB failed")});
}

// With echo on, the port writes its 200 ten-byte texts while echoing each of the 400 bytes the
// peer sends, all on different threads.
TEST_F(AuxPortTest, ThreadsReadWriteAndCloseTogether)
{
    Pty pty;
    // Shared so that both threads hold the port for as long as they run.
    auto port = std::make_shared<CAuxPort>();
    ASSERT_TRUE(port->OpenDevice(pty.path(), Settings(3, 0, 8, 1)));
    std::stop_source stop;
    // Reads until a read returns a negative value, after the stop is requested below.
    std::jthread reader([port, &stop] {
        while (port->ReadByte(stop.get_token()) >= 0) {
        }
    });
    std::jthread writer([port] {
        for (int i = 0; i < 200; ++i)
            port->WriteString(QStringLiteral("0123456789"));
    });
    for (int i = 0; i < 200; ++i)
        pty.Write("ab");
    writer.join();
    // Every byte the port wrote is whole: ten-byte texts and one-byte echoes never mix.
    const QByteArray out = pty.Read(2000 + 400);
    EXPECT_EQ(out.count("0123456789"), 200);
    stop.request_stop();
    port->CancelWait();
    reader.join();
    // Closed only after the reader has joined, so no read is still in progress on the device.
    port->Close();
    EXPECT_FALSE(port->IsOpen());
}

} // namespace
} // namespace datasources
