// The program's DDE service and variable links against kavel-dde running as a separate
// process, over the real sockets of a private DDE folder.
#include "model/dde_links.h"
#include "model/kavel_doc.h"
#include "model/kavel_tree.h"
#include "model/node_types.h"
#include "model/variables.h"
#include "platform/dde_frame.h"
#include "platform/dde_instance.h"
#include "platform/service.h"
#include "platform/unique_fd.h"

#include "tests/support/recording_dialogs.h"
#include "tests/support/scoped_language.h"
#include "tests/support/scoped_dde_folder.h"
#include "tests/support/temp_folder.h"

#include <QFile>
#include <QProcess>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <cstring>
#include <list>
#include <thread>

namespace {

using model::CVar;
using model::TreeItem;
using testing_support::RecordingDialogs;
using testing_support::ScopedDdeFolder;
using testing_support::WaitWithEvents;

// kavel-dde as a real process; its output is collected as it comes.
class Peer {
public:
    explicit Peer(const QStringList &args)
    {
        m_process.start(KAVEL_DDE_PATH, args);
        EXPECT_TRUE(m_process.waitForStarted());
    }
    ~Peer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    QString out()
    {
        m_out += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_out;
    }
    void write(const QByteArray &line) { m_process.write(line); }
    bool waitForOut(const QString &text) { return WaitWithEvents([&] { return out().contains(text); }); }
    // Waits for the end with the event loop running, so that the program's service answers.
    int finish()
    {
        EXPECT_TRUE(WaitWithEvents([&] { return m_process.state() == QProcess::NotRunning; }, 10000));
        return m_process.exitCode();
    }
    QString err() { return QString::fromUtf8(m_process.readAllStandardError()); }

private:
    QProcess m_process;
    QString m_out;
};

// Starts kavel-dde as the server of the topic it is asked to open.
class StandInLauncher : public model::ServerLauncher {
public:
    bool Open(const QString &target) override
    {
        targets.push_back(target);
        servers.emplace_back(QStringList{"serve", "Scanner", target, "VIN=L1"});
        return servers.back().waitForOut("serving");
    }
    QStringList targets;
    std::list<Peer> servers;
};

class DdeLinksTest : public ::testing::Test {
protected:
    DdeLinksTest() { EXPECT_TRUE(model::InitDde()); }
    ~DdeLinksTest() override
    {
        m_document.reset();
        model::UninitDde();
    }

    CVar *variable(const QString &definition)
    {
        m_entry = tree().AddNode(TreeItem::Last(), model::NODE_VAR, definition);
        return tree().GetVariable(m_entry);
    }
    model::CKavelTree &tree() { return *m_document->GetTreeView(); }

    ScopedDdeFolder m_folder;
    RecordingDialogs m_dialogs{platform::IDNO};
    testing_support::ScopedLanguage m_language{KAVEL_RESOURCES, "English"};
    std::unique_ptr<model::CKavelDoc> m_document = std::make_unique<model::CKavelDoc>();
    TreeItem m_entry;
};

TEST_F(DdeLinksTest, AHotLinkOnAServerVariableReceivesEveryChange)
{
    CVar *vin = variable("VIN,A1,S,");
    Peer advise({"advise", "KAVELMARK", "untitled", "vin"});
    // The link may start after the first change: changes go on until one arrives.
    ASSERT_TRUE(WaitWithEvents([&] {
        vin->SetValue("READY");
        return advise.out().endsWith("READY\n");
    }));
    for (const char *value : {"C1", "C2", "a,b"})
        vin->SetValue(value);
    // A job thread's change reaches the clients too.
    std::thread([&] { vin->SetValue("C3"); }).join();
    ASSERT_TRUE(WaitWithEvents([&] { return advise.out().endsWith("C3\n"); }));
    const QString out = advise.out();
    EXPECT_EQ(out.mid(out.lastIndexOf("READY\n") + 6), "C1\nC2\n\"a,b\"\nC3\n");

    // Renamed, it is served under its new name only.
    vin->SetLabel("SERIAL");
    Peer oldName({"request", "Kavelmark", "Untitled", "VIN"});
    EXPECT_EQ(oldName.finish(), 1);
    Peer newName({"request", "Kavelmark", "Untitled", "Serial"});
    EXPECT_EQ(newName.finish(), 0);
    EXPECT_EQ(newName.out(), "C3\n");
}

TEST_F(DdeLinksTest, ARequestIsAnsweredWithTheTextAndItsEnd)
{
    variable("VIN,0123456789,S,");
    platform::DdeInstance client({});
    const int conversation = client.Connect("Kavelmark", "Untitled", 3000);
    ASSERT_NE(conversation, 0);
    const std::optional<QByteArray> data = client.Request(conversation, "VIN", platform::kDdeUnicodeText, 3000);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->size(), 22);
    EXPECT_EQ(platform::DdeDataText(*data), "0123456789");
    // Only text is served, and a poke is acknowledged but changes nothing.
    EXPECT_FALSE(client.Request(conversation, "VIN", 1, 3000));
    EXPECT_TRUE(client.Poke(conversation, "VIN", platform::kDdeUnicodeText, platform::DdeTextData("X"), 3000));
    EXPECT_EQ(tree().GetVariable(m_entry)->GetValue(), "0123456789");
}

TEST_F(DdeLinksTest, AClientVariableFollowsItsServerAndPokesItsOwnChangesBack)
{
    Peer server({"serve", "Scanner", "Line1", "VIN=A0"});
    ASSERT_TRUE(server.waitForOut("serving"));
    CVar *client = variable("SER,,C,Scanner|Line1!VIN");
    CVar *readOnly = variable("RO,,R,scanner|LINE1!vin");
    ASSERT_TRUE(client->IsConversationOpen());
    ASSERT_TRUE(readOnly->IsConversationOpen());

    // A value another program pokes into the server reaches both variables (linked to the
    // same item, each by its own conversation), cut at the line end.
    Peer poke({"poke", "Scanner", "Line1", "VIN", "A12\r\nrest"});
    EXPECT_EQ(poke.finish(), 0) << poke.err().toStdString();
    EXPECT_TRUE(WaitWithEvents([&] { return client->GetValue() == "A12" && readOnly->GetValue() == "A12"; }))
        << server.out().toStdString() << client->GetText().toStdString();
    server.write("VIN=B7\n");
    EXPECT_TRUE(WaitWithEvents([&] { return client->GetValue() == "B7" && readOnly->GetValue() == "B7"; }));

    // Only the client's own changes go back, and only from the variable that may write.
    readOnly->SetValue("R1");
    client->SetValue("Z9");
    ASSERT_TRUE(server.waitForOut("poke VIN=Z9"));
    EXPECT_FALSE(server.out().contains("poke VIN=B7"));
    EXPECT_FALSE(server.out().contains("R1"));

    // A job thread's change is poked on the UI thread while the job thread waits for it.
    std::atomic<bool> returned{false};
    std::thread job([&] {
        client->SetValue("W1");
        returned = true;
    });
    EXPECT_TRUE(WaitWithEvents([&] { return returned.load(); }));
    job.join();
    EXPECT_TRUE(server.waitForOut("poke VIN=W1"));

    // Deleting the variables closes their conversations.
    tree().DeleteEntry(tree().FindTopLevelItem(model::NODE_VAR_ROOT));
    EXPECT_TRUE(WaitWithEvents([&] { return server.out().count("disconnect") == 3; })) << server.out().toStdString();
}

TEST_F(DdeLinksTest, BadLinksAreReportedAndLeaveTheVariableUnlinked)
{
    const struct {
        const char *definition;
        QString message;
    } cases[] = {
        {"A,,C,Scanner|Line1", "the '!' before the item is missing"},
        {"B,,R,Scanner", "the '|' after the server is missing"},
        {"C,,C,|Line1!VIN", "The DDE server name '' cannot be used."},
        {"D,,C,Scanner|Line1!", "DdeCreateStringHandle failed for item ''"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.definition);
        m_dialogs.clear();
        CVar *linked = variable(c.definition);
        EXPECT_FALSE(linked->IsConversationOpen());
        ASSERT_EQ(m_dialogs.messages().size(), 1);
        EXPECT_TRUE(m_dialogs.messages()[0].contains(c.message)) << m_dialogs.messages()[0].toStdString();
    }
}

TEST_F(DdeLinksTest, AServerIsStartedOnlyWhenTheOperatorConfirmsItsExactTarget)
{
    StandInLauncher launcher;
    platform::ServiceRegistration installed = platform::Service<model::ServerLauncher>::Lend(launcher);

    // No: nothing is started and the link fails.
    CVar *refused = variable("A,,C,Scanner|/srv/line 1.job!VIN");
    EXPECT_FALSE(refused->IsConversationOpen());
    EXPECT_TRUE(launcher.targets.isEmpty());
    ASSERT_EQ(m_dialogs.messages().size(), 2);
    EXPECT_TRUE(m_dialogs.messages()[0].contains("\n/srv/line 1.job\n"));
    EXPECT_TRUE(m_dialogs.messages()[1].contains("does not answer"));

    // Yes: the topic is opened as it stands, and the link is made to the server it started.
    m_dialogs.clear();
    m_dialogs.queueAnswer(platform::IDYES);
    CVar *started = variable("B,,C,Scanner|/srv/line 1.job!VIN");
    EXPECT_EQ(launcher.targets, QStringList{"/srv/line 1.job"});
    EXPECT_TRUE(started->IsConversationOpen());
    EXPECT_EQ(m_dialogs.messages().size(), 1);
    launcher.servers.front().write("VIN=S1\n");
    EXPECT_TRUE(WaitWithEvents([&] { return started->GetValue() == "S1"; }));
}

TEST_F(DdeLinksTest, OpeningADocumentNeverStartsAProgram)
{
    StandInLauncher launcher;
    platform::ServiceRegistration installed = platform::Service<model::ServerLauncher>::Lend(launcher);
    variable("A,,C,Scanner|Line1!VIN");
    testing_support::TempFolder folder;
    const QString path = folder.filePath("linked.kvl");
    ASSERT_TRUE(m_document->OnSaveDocument(path));

    m_dialogs.clear();
    m_dialogs.queueAnswer(platform::IDYES);
    ASSERT_TRUE(m_document->OnOpenDocument(path));
    EXPECT_TRUE(launcher.targets.isEmpty());
    EXPECT_EQ(m_dialogs.messages().size(), 1);
    EXPECT_TRUE(m_dialogs.messages().value(0).contains("does not answer"));
}

TEST_F(DdeLinksTest, AServiceHeldByAnotherProgramIsReportedAndLinksStillWork)
{
    model::UninitDde();
    Peer other({"serve", "Kavelmark", "Untitled", "VIN=X"});
    ASSERT_TRUE(other.waitForOut("serving"));
    m_dialogs.clear();
    EXPECT_FALSE(model::InitDde());
    EXPECT_EQ(m_dialogs.messages(), QStringList{"DdeNameService() failed!"});
    CVar *client = variable("A,,C,Kavelmark|Untitled!VIN");
    EXPECT_TRUE(client->IsConversationOpen());
    other.write("VIN=Y\n");
    EXPECT_TRUE(WaitWithEvents([&] { return client->GetValue() == "Y"; }));
}

// Sends raw bytes to the program's service; true when it closed the connection.
bool serviceClosesAfter(const QString &folder, const QByteArray &bytes)
{
    platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, QFile::encodeName(folder + "/kavelmark").constData());
    if (::connect(fd.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return false;
    if (::send(fd.get(), bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) != bytes.size())
        return false;
    return WaitWithEvents([&] {
        char byte;
        return ::recv(fd.get(), &byte, 1, MSG_DONTWAIT) == 0;
    });
}

TEST_F(DdeLinksTest, AGigabyteFrameHeaderIsRefusedAndTheServiceGoesOn)
{
    variable("VIN,A1,S,");
    char header[4];
    qToLittleEndian<std::uint32_t>(1u << 30, header);
    EXPECT_TRUE(serviceClosesAfter(m_folder.folder(), QByteArray(header, 4) + QByteArray(4096, 'x')));
    Peer request({"request", "Kavelmark", "Untitled", "VIN"});
    EXPECT_TRUE(WaitWithEvents([&] { return request.out() == "A1\n"; }));
}

} // namespace
