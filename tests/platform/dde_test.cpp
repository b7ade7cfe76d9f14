/*
 * Tests the local DDE transport in layers: the frame encoder and incremental reader, the mapping
 * of service names to socket paths in a private per-user folder, and whole conversations between
 * instances. Peer wraps an instance whose callback records every transaction and answers for the
 * topic "Job" and the item "VIN". The fixture gives each instance test its own scoped DDE folder,
 * and WaitWithEvents runs the event loop, which delivers replies and updates, while a condition is
 * awaited. Several tests also speak the wire format directly through raw sockets.
 */
#include "platform/dde_folder.h"
#include "platform/dde_frame.h"
#include "platform/dde_instance.h"
#include "platform/unique_fd.h"

#include "tests/support/scoped_dde_folder.h"
#include "tests/support/spare_user.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <optional>
#include <vector>

namespace {

using platform::DdeAnswer;
using platform::DdeFrameReader;
using platform::DdeInstance;
using platform::DdeMessage;
using platform::DdeOp;
using platform::DdeTransaction;
using platform::DdeType;
using testing_support::ScopedDdeFolder;
using testing_support::WaitWithEvents;

// Format value passed with every item transaction; the Peer callbacks never look at it.
constexpr std::uint16_t kText = 13;

// Records a non-fatal failure when the encoder refuses the message and returns an empty array, so
// the test can go on.
QByteArray frameOf(const DdeMessage &message)
{
    const std::optional<QByteArray> frame = platform::EncodeDdeFrame(message);
    EXPECT_TRUE(frame);
    return frame.value_or(QByteArray());
}

// Builds only the four-byte little-endian length that starts each frame, so a test can declare any
// body size without sending that body.
QByteArray header(std::uint32_t length)
{
    char bytes[4];
    qToLittleEndian(length, bytes);
    return QByteArray(bytes, 4);
}

// The messages reach the size limits: 255 two-byte characters, the largest data allowed and a
// four-byte UTF-8 character.
TEST(DdeFrameTest, MessagesComeBackWhateverPiecesTheyArriveIn)
{
    const std::vector<DdeMessage> messages{
        {DdeOp::Connect, false, 0, "Kavelmark", "Job.kvl", {}},
        {DdeOp::Poke, false, kText, QString(255, u'\u00e9'), {}, QByteArray("A\0B\0", 4)},
        {DdeOp::Reply, true, kText, {}, {}, QByteArray(platform::kMaxDdeData, 'x')},
        {DdeOp::AdviseData, true, kText, QString::fromUtf8("\xf0\x9f\x98\x80"), {}, {}},
    };
    QByteArray stream;
    for (const DdeMessage &message : messages)
        stream += frameOf(message);
    // A piece of 1 splits every field, 7 splits fields at odd places, and the whole stream size
    // feeds everything at once in a single pass.
    for (const qsizetype piece : {qsizetype(1), qsizetype(7), stream.size()}) {
        SCOPED_TRACE(piece);
        DdeFrameReader reader;
        std::vector<DdeMessage> read;
        for (qsizetype at = 0; at < stream.size(); at += piece) {
            // std::min trims the last piece when the stream size is not a multiple of the piece.
            reader.Feed(stream.constData() + at, std::min(piece, stream.size() - at));
            DdeMessage message;
            // One Feed may complete several messages or none, so Next is drained after every Feed.
            while (reader.Next(message) == DdeFrameReader::Status::Message)
                read.push_back(message);
        }
        EXPECT_EQ(read, messages);
        // Nothing may be left over once every frame has been read.
        EXPECT_EQ(reader.Buffered(), 0);
    }
}

TEST(DdeFrameTest, OversizedMessagesAreNotEncoded)
{
    // 256 characters is one more than the 255 accepted in the round-trip test.
    EXPECT_FALSE(platform::EncodeDdeFrame({DdeOp::Request, false, kText, QString(256, u'a'), {}, {}}));
    EXPECT_FALSE(platform::EncodeDdeFrame({DdeOp::Connect, false, 0, "S", QString(256, u'a'), {}}));
    EXPECT_FALSE(
        platform::EncodeDdeFrame({DdeOp::Poke, false, kText, "I", {}, QByteArray(platform::kMaxDdeData + 1, 'x')}));
}

TEST(DdeFrameTest, BrokenFramesStopTheStream)
{
    // The edits below show the layout: length in bytes 0 to 3, operation in byte 4,
    // acknowledgement flag in byte 5, name length as 16 bits at 8, name bytes from 10.
    const QByteArray good = frameOf({DdeOp::Request, false, kText, "VIN", {}, {}});
    QByteArray badOp = good, badAck = good, shortName = good, extraByte = good;
    badOp[4] = 9;
    badAck[5] = 2;
    qToLittleEndian<std::uint16_t>(200, shortName.data() + 8); // the name is 3 bytes, not 200
    extraByte += 'x';
    // The length is rewritten so the frame is consistent except for one byte past the data.
    qToLittleEndian<std::uint32_t>(std::uint32_t(extraByte.size() - 4), extraByte.data());
    QByteArray badUtf8 = good;
    // 0xff never occurs in UTF-8, so the first name byte becomes invalid.
    badUtf8[10] = char(0xff);
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"unknown operation", badOp},
        {"acknowledgement other than 0 or 1", badAck},
        {"name longer than the body", shortName},
        {"bytes after the data", extraByte},
        {"name that is not UTF-8", badUtf8},
        {"header over the limit", header(platform::kMaxDdeFrameBody + 1) + QByteArray(64, 0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DdeFrameReader reader;
        reader.Feed(c.bytes.constData(), c.bytes.size());
        DdeMessage message;
        EXPECT_EQ(reader.Next(message), DdeFrameReader::Status::Error);
        EXPECT_FALSE(reader.Error().isEmpty());
        // Once in error the reader stays in error: a good frame fed afterwards is not read.
        reader.Feed(good.constData(), good.size());
        EXPECT_EQ(reader.Next(message), DdeFrameReader::Status::Error);
    }
}

TEST(DdeFrameTest, AHugeHeaderIsRefusedBeforeItsBodyIsKept)
{
    DdeFrameReader reader;
    // 1 << 30 is 1073741824, the number the error must quote.
    const QByteArray start = header(1u << 30) + QByteArray(100, 'x');
    reader.Feed(start.constData(), start.size());
    // The reader must refuse on the header alone and keep none of the 104 bytes fed, even when fed
    // twice.
    EXPECT_EQ(reader.Buffered(), 0);
    reader.Feed(start.constData(), start.size());
    EXPECT_EQ(reader.Buffered(), 0);
    DdeMessage message;
    EXPECT_EQ(reader.Next(message), DdeFrameReader::Status::Error);
    EXPECT_TRUE(reader.Error().contains("1073741824"));
}

TEST(DdeFolderTest, ServiceNamesMapToOneSocketWhateverTheirCase)
{
    EXPECT_EQ(platform::DdeServicePath("/f", "Kavelmark"), platform::DdeServicePath("/f", "KAVELMARK"));
    // Slash, space and percent are percent-encoded, so any name gives one file name inside the
    // folder.
    EXPECT_EQ(platform::DdeServicePath("/f", "a/b c%"), QString("/f/a%2Fb%20c%25"));
    // The first dot is encoded, so ".." cannot name the parent folder.
    EXPECT_EQ(platform::DdeServicePath("/f", ".."), QString("/f/%2E."));
    // U+00C9 is folded to é, whose UTF-8 bytes C3 A9 are then encoded, matching the
    // case-insensitive mapping above.
    EXPECT_EQ(platform::DdeServicePath("/f", u"\u00c9"_qs), QString("/f/%C3%A9"));
    EXPECT_FALSE(platform::DdeServicePath("/f", ""));
    // An empty name and a 120-character name give no path at all.
    EXPECT_FALSE(platform::DdeServicePath("/f", QString(120, u'a')));
}

TEST(DdeFolderTest, OnlyAPrivateFolderOfTheUserIsUsed)
{
    ScopedDdeFolder scoped;
    QString reason;
    ASSERT_EQ(platform::DdeFolder(&reason), scoped.folder()) << reason.toStdString();
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(scoped.folder()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    // Opening the folder to its group makes the same folder unusable.
    ASSERT_EQ(::chmod(QFile::encodeName(scoped.folder()).constData(), 0750), 0);
    EXPECT_FALSE(platform::DdeFolder(&reason));
    EXPECT_TRUE(reason.contains("open to its group")) << reason.toStdString();

    ASSERT_TRUE(QDir(scoped.folder()).removeRecursively());
    const QString elsewhere = scoped.runtime() + "/elsewhere";
    ASSERT_TRUE(QDir().mkdir(elsewhere));
    // A symbolic link to a real folder is still refused, so the folder's own entry is checked, not
    // its target.
    ASSERT_TRUE(QFile::link(elsewhere, scoped.folder()));
    EXPECT_FALSE(platform::DdeFolder(&reason));
    EXPECT_TRUE(reason.contains("not a folder")) << reason.toStdString();
}

// A folder that another user made in the user's place, private as it looks, is not the user's:
// its owner could read every conversation. The user is an ordinary one, the folder root's.
TEST(DdeFolderTest, AFolderOfAnotherUserIsNotUsed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a folder of another user in the user's place needs root";
    ScopedDdeFolder scoped;
    ASSERT_TRUE(QDir().mkdir(scoped.folder()));
    ASSERT_EQ(::chmod(QFile::encodeName(scoped.folder()).constData(), 0700), 0);
    // The runtime folder is opened for traversal so that ownership, not permission to reach the
    // folder, is what refuses it.
    ASSERT_EQ(::chmod(QFile::encodeName(scoped.runtime()).constData(), 0711), 0);
    const testing_support::ChildReport refused = testing_support::RunAsOrdinaryUser([&](std::string &report) {
        QString reason;
        const std::optional<QString> folder = platform::DdeFolder(&reason);
        report = folder ? "used " + folder->toStdString() : reason.toStdString();
        return !folder && reason.contains(u"owned by another user");
    });
    EXPECT_TRUE(refused.succeeded) << refused.text;
}

// A program's part in a conversation, recording every transaction its callback sees.
struct Peer {
    // The callback answers Connect only for the topic "Job", Request and AdviseRequest with the
    // current value only for "VIN", AdviseStart only for "VIN", and accepts everything else; a
    // default DdeAnswer refuses.
    explicit Peer(QString value = "A12") : value(std::move(value))
    {
        instance = std::make_unique<DdeInstance>([this](const DdeTransaction &t) {
            // Every transaction is recorded before it is answered, whatever the answer.
            seen.push_back(t);
            switch (t.type) {
            case DdeType::Connect:
                return DdeAnswer{t.topic.compare("Job", Qt::CaseInsensitive) == 0, {}};
            case DdeType::Request:
            case DdeType::AdviseRequest:
                return t.item.compare("VIN", Qt::CaseInsensitive) == 0 ? DdeAnswer{true, this->value.toUtf8()}
                                                                        : DdeAnswer{};
            case DdeType::AdviseStart:
                return DdeAnswer{t.item.compare("VIN", Qt::CaseInsensitive) == 0, {}};
            case DdeType::Poke:
                poked = t.data;
                return DdeAnswer{true, {}};
            default:
                return DdeAnswer{true, {}};
            }
        });
    }
    // Counts the recorded transactions of one type.
    std::ptrdiff_t count(DdeType type) const
    {
        return std::count_if(seen.begin(), seen.end(), [&](const DdeTransaction &t) { return t.type == type; });
    }
    bool saw(DdeType type) const { return count(type) > 0; }

    QString value;
    QByteArray poked;
    std::vector<DdeTransaction> seen;
    // Declared last, so it is destroyed first and its callback never outlives the fields it uses.
    std::unique_ptr<DdeInstance> instance;
};

// Each test gets its own DDE folder, so services registered in one test never meet another test's
// sockets.
class DdeInstanceTest : public ::testing::Test {
protected:
    ScopedDdeFolder m_folder;
};

TEST_F(DdeInstanceTest, AClientRequestsHotLinksAndPokesAService)
{
    Peer server, client;
    QString reason;
    ASSERT_TRUE(server.instance->RegisterService("Kavelmark", &reason)) << reason.toStdString();

    // The service and topic names differ in case from the registration and from what the callback
    // accepts; Connect returns 0 on failure.
    const int conversation = client.instance->Connect("KAVELMARK", "job", 3000, &reason);
    ASSERT_NE(conversation, 0) << reason.toStdString();
    EXPECT_TRUE(client.instance->IsConnected(conversation));
    EXPECT_EQ(client.instance->Request(conversation, "vin", kText, 3000), QByteArray("A12"));
    EXPECT_EQ(client.instance->Request(conversation, "other", kText, 3000), std::nullopt);
    EXPECT_FALSE(client.instance->AdviseStart(conversation, "other", kText, 3000));
    ASSERT_TRUE(client.instance->AdviseStart(conversation, "Vin", kText, 3000));

    // Every change reaches the hot link, in order, under the item name the client used.
    for (const char *value : {"B1", "B2", "B3"}) {
        // No events are processed between these posts, so the client receives B1, B2, B3 only if
        // each PostAdvise takes the value at the moment it is called.
        server.value = value;
        server.instance->PostAdvise("JOB", "VIN");
    }
    // A change of another topic or item does not.
    server.instance->PostAdvise("Other", "VIN");
    // Only incoming transactions reach a callback, so the client's record holds just these
    // updates.
    ASSERT_TRUE(WaitWithEvents([&] { return client.count(DdeType::AdviseData) == 3; }));
    std::vector<QByteArray> received;
    for (const DdeTransaction &t : client.seen) {
        EXPECT_EQ(t.item, "Vin");
        received.push_back(t.data);
    }
    EXPECT_EQ(received, (std::vector<QByteArray>{"B1", "B2", "B3"}));

    EXPECT_TRUE(client.instance->Poke(conversation, "VIN", kText, "P9", 3000));
    EXPECT_EQ(server.poked, "P9");

    EXPECT_TRUE(client.instance->AdviseStop(conversation, "VIN", kText, 3000));
    client.seen.clear();
    server.instance->PostAdvise("Job", "VIN");
    // The Request round trip and the event pass that follows give any update still on its way time
    // to arrive before the check.
    EXPECT_TRUE(client.instance->Request(conversation, "VIN", kText, 3000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(client.saw(DdeType::AdviseData));

    // Disconnect ends the conversation locally at once, and the server hears of it through its
    // callback.
    client.instance->Disconnect(conversation);
    EXPECT_FALSE(client.instance->IsConnected(conversation));
    EXPECT_TRUE(WaitWithEvents([&] { return server.saw(DdeType::Disconnect); }));
}

TEST_F(DdeInstanceTest, ConnectionsThatCannotBeMadeSayWhy)
{
    Peer server, client;
    ASSERT_TRUE(server.instance->RegisterService("Kavelmark"));
    QString reason;
    // "Refused" is not the topic the server's callback accepts.
    EXPECT_EQ(client.instance->Connect("Kavelmark", "Refused", 3000, &reason), 0);
    EXPECT_TRUE(reason.contains("refused the topic")) << reason.toStdString();
    EXPECT_EQ(client.instance->Connect("Absent", "Job", 3000, &reason), 0);
    EXPECT_TRUE(reason.contains("not running")) << reason.toStdString();
    // The registration differs only in case, so it maps to the socket already taken.
    EXPECT_FALSE(client.instance->RegisterService("kavelMARK", &reason));
    EXPECT_TRUE(reason.contains("registered by another program")) << reason.toStdString();
}

TEST_F(DdeInstanceTest, TheServerEndingIsNoticedAndItsServiceCanBeRegisteredAgain)
{
    Peer client;
    auto server = std::make_unique<Peer>();
    ASSERT_TRUE(server->instance->RegisterService("Kavelmark"));
    const int conversation = client.instance->Connect("Kavelmark", "Job", 3000);
    ASSERT_NE(conversation, 0);
    // Destroying the server's Peer destroys its instance, which must end the conversation from the
    // client's side.
    server.reset();
    EXPECT_TRUE(WaitWithEvents([&] { return client.saw(DdeType::Disconnect); }));
    EXPECT_FALSE(client.instance->IsConnected(conversation));
    // A dead conversation fails the request instead of waiting for an answer.
    EXPECT_EQ(client.instance->Request(conversation, "VIN", kText, 100), std::nullopt);
    Peer again;
    // The name can be registered again once its previous owner is gone.
    EXPECT_TRUE(again.instance->RegisterService("Kavelmark"));
}

TEST_F(DdeInstanceTest, ASocketLeftByAnEndedProgramIsReplaced)
{
    ASSERT_TRUE(platform::DdeFolder());
    const QString path = *platform::DdeServicePath(m_folder.folder(), "Kavelmark");
    {
        // The socket is bound but never listened on and closes at the end of this block, leaving a
        // socket file that nobody answers.
        platform::UniqueFd stale(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, QFile::encodeName(path).constData());
        ASSERT_EQ(::bind(stale.get(), reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    }
    Peer server, client;
    QString reason;
    ASSERT_TRUE(server.instance->RegisterService("Kavelmark", &reason)) << reason.toStdString();
    EXPECT_NE(client.instance->Connect("Kavelmark", "Job", 3000), 0);
}

TEST_F(DdeInstanceTest, AProgramCanLinkToItsOwnService)
{
    // One instance plays both server and client, so its record mixes both roles and is searched
    // for the update instead of counted.
    Peer self;
    ASSERT_TRUE(self.instance->RegisterService("Kavelmark"));
    const int conversation = self.instance->Connect("Kavelmark", "Job", 3000);
    ASSERT_NE(conversation, 0);
    ASSERT_TRUE(self.instance->AdviseStart(conversation, "VIN", kText, 3000));
    EXPECT_EQ(self.instance->Request(conversation, "VIN", kText, 3000), QByteArray("A12"));
    self.value = "C7";
    self.instance->PostAdvise("Job", "VIN");
    EXPECT_TRUE(WaitWithEvents([&] {
        return std::any_of(self.seen.begin(), self.seen.end(),
                           [](const DdeTransaction &t) { return t.type == DdeType::AdviseData && t.data == "C7"; });
    }));
}

// Sends raw bytes to the service and tells whether the service closed the connection.
bool closedAfter(const QString &path, const QByteArray &bytes)
{
    // Returns false when the connection or the whole send fails; MSG_NOSIGNAL keeps a send to an
    // already closed socket from raising SIGPIPE.
    platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, QFile::encodeName(path).constData());
    if (::connect(fd.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return false;
    if (::send(fd.get(), bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) != bytes.size())
        return false;
    return WaitWithEvents([&] {
        char byte;
        // recv returns 0 only when the service has closed its end; with MSG_DONTWAIT an empty
        // socket returns -1 at once and the wait goes on.
        return ::recv(fd.get(), &byte, 1, MSG_DONTWAIT) == 0;
    });
}

TEST_F(DdeInstanceTest, ABrokenClientIsClosedAndTheServiceGoesOn)
{
    Peer server, client;
    ASSERT_TRUE(server.instance->RegisterService("Kavelmark"));
    const QString path = *platform::DdeServicePath(m_folder.folder(), "Kavelmark");
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"a 1 GB header", header(1u << 30)},
        {"a request before the connect", frameOf({DdeOp::Request, false, kText, "VIN", {}, {}})},
        {"a server's frame", frameOf({DdeOp::Connect, false, 0, "Kavelmark", "Job", {}})
                                 + frameOf({DdeOp::AdviseData, false, kText, "VIN", {}, {}})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(closedAfter(path, c.bytes));
    }
    // After all the broken clients, an ordinary client is still served.
    const int conversation = client.instance->Connect("Kavelmark", "Job", 3000);
    ASSERT_NE(conversation, 0);
    EXPECT_EQ(client.instance->Request(conversation, "VIN", kText, 3000), QByteArray("A12"));
}

TEST_F(DdeInstanceTest, APeerOfAnotherUserIsRefused)
{
    // Another user's id is available only when the tests run as root.
    const std::optional<uid_t> other = testing_support::SpareUser();
    if (!other)
        GTEST_SKIP() << "connecting as another user needs root";
    Peer server;
    ASSERT_TRUE(server.instance->RegisterService("Kavelmark"));
    const QByteArray path = QFile::encodeName(*platform::DdeServicePath(m_folder.folder(), "Kavelmark"));
    // Only for this test: let the other user reach the socket, so that the credentials are
    // what refuses it.
    ASSERT_EQ(::chmod(QFile::encodeName(m_folder.runtime()).constData(), 0711), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(m_folder.folder()).constData(), 0711), 0);
    // Folder and socket are opened to everyone, so only the peer's credentials can refuse the
    // connection.
    ASSERT_EQ(::chmod(path.constData(), 0777), 0);
    const QByteArray connect = frameOf({DdeOp::Connect, false, 0, "Kavelmark", "Job", {}});

    // The other user connects, asks for a conversation, and sees the service close instead of
    // answering.
    std::future<testing_support::ChildReport> asked = std::async(std::launch::async, [&] {
        return testing_support::RunAsUser(*other, [&](std::string &report) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strcpy(address.sun_path, path.constData());
            if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
                report = "could not connect";
                return false;
            }
            // A failed send means the service has already closed the connection, which counts as
            // refused.
            if (::send(fd, connect.constData(), size_t(connect.size()), MSG_NOSIGNAL) != connect.size())
                return true; // already closed
            char reply[64];
            report = "answered";
            // Success is a closed connection or an error; any bytes received mean the service
            // answered.
            return ::recv(fd, reply, sizeof reply, 0) <= 0;
        });
    });
    // The service answers (or refuses) from this thread's event loop.
    ASSERT_TRUE(WaitWithEvents([&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60000));
    const testing_support::ChildReport refused = asked.get();
    EXPECT_TRUE(refused.succeeded) << refused.text;
    // The refusal happens before the callback, so the server never sees the Connect.
    EXPECT_FALSE(server.saw(DdeType::Connect));
}

} // namespace
