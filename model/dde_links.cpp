/*
 * Implements VariableLinks over one DDE instance. Connect, Disconnect and Poke run on the UI
 * thread. postAdvise is posted there when called from another thread. A client link parses
 * SERVER|TOPIC!ITEM from field 3 of the variable's text, connects, starts a Unicode-text hot
 * advise, and records the conversation and item in m_links, keyed by the variable. Incoming
 * transactions reach callback, which serves values of variables found by topic and item in the
 * active tree and stores advised data in the linked variable. InitDde creates a single DdeLinks
 * and installs it as the VariableLinks service; UninitDde withdraws it and ends every link.
 */
#include "model/dde_links.h"

#include "model/debug_log.h"
#include "model/fields.h"
#include "model/kavel_doc.h"
#include "model/kavel_tree.h"
#include "model/language.h"
#include "model/push_variable.h"
#include "model/variables.h"
#include "platform/dde_frame.h"
#include "platform/dde_instance.h"
#include "platform/format.h"
#include "platform/service.h"
#include "platform/ui_bridge.h"
#include "platform/user_dialogs.h"
#include "platform/worker_stop.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <atomic>
#include <map>

namespace model {

namespace {

const QString kServiceName = QStringLiteral("Kavelmark");
// Every synchronous transaction waits this long for its answer.
constexpr int kTimeoutMs = 3000;
// A value sent to the clients holds at most this many characters; received data is read
// from at most this many bytes.
constexpr qsizetype kMaxValue = 256;

// Atomic because SetServerStartWait may be called from another thread than the UI thread that
// reads it.
std::atomic<int> g_serverStartWait{1000};

class DesktopLauncher : public ServerLauncher {
public:
    bool Open(const QString &target) override
    {
        // The topic is passed as a single argument to xdg-open, with no shell in between.
        return QProcess::startDetached(QStringLiteral("xdg-open"), {target});
    }
};

void showMessage(const QString &text)
{
    platform::ShowMessage(text, platform::MessageButtons::Ok, platform::MessageIcon::Warning);
}

// Waits on the UI thread without freezing it.
void waitOnUiThread(int milliseconds)
{
    // The event loop keeps handling UI events and incoming DDE transactions until the timer quits
    // it.
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

QString documentTitle()
{
    const std::shared_ptr<CKavelDoc> document = ActiveDocument();
    return document ? document->GetTitle() : QStringLiteral("Untitled");
}

class DdeLinks : public VariableLinks {
public:
    // Every transaction on the instance is answered by callback below.
    DdeLinks() : m_dde([this](const platform::DdeTransaction &t) { return callback(t); }) {}

    bool Register(QString *reason) { return m_dde.RegisterService(kServiceName, reason); }

    void Connect(CVar &variable, const QString &mode) override
    {
        onUiThread([this, target = &variable, mode] { connectLink(*target, mode); });
    }

    void Disconnect(CVar &variable) override
    {
        onUiThread([this, target = &variable] { disconnectLink(*target); });
    }

    void postAdvise(CVar &variable) override
    {
        const QString topic = variable.DdeTopic().Name(), item = variable.DdeItem().Name();
        // A server variable's change is only announced, so a worker posts the announcement and
        // goes on without waiting.
        if (m_bridge.OnUiThread())
            m_dde.PostAdvise(topic, item);
        else
            m_bridge.Post([this, topic, item] { m_dde.PostAdvise(topic, item); });
    }

    void Poke(CVar &variable) override
    {
        onUiThread([this, target = &variable] { pokeLink(*target); });
    }

    // Ends every link still open.
    void DisconnectAll()
    {
        while (!m_links.empty())
            disconnectLink(*m_links.begin()->first);
    }

private:
    // The conversation number and the item name are both needed to stop the advise when the link
    // ends.
    struct ClientLink {
        int conversation = 0;
        QString item;
    };

    // Runs `work` on the UI thread; a worker waits for it, or gives up when its machine
    // closes. The work owns what it uses: it may still run after a worker gave up.
    void onUiThread(std::function<void()> work)
    {
        if (m_bridge.OnUiThread())
            work();
        else
            m_bridge.Send<bool>(platform::WorkerStopToken(), [work = std::move(work)] {
                work();
                return true;
            });
    }

    void connectLink(CVar &variable, const QString &mode)
    {
        // Only the first letter of the mode counts; any other mode leaves the variable unlinked.
        if (mode.startsWith(u'S')) {
            // A server variable is found later by the document's title as topic and its own name
            // as item, which is how findVariable matches incoming requests.
            variable.SetDdeKeys(DdeKey(documentTitle()), DdeKey(variable.GetName()));
            variable.SetServer(true);
        } else if (mode.startsWith(u'C') || mode.startsWith(u'R')) {
            connectClient(variable);
        }
    }

    void connectClient(CVar &variable)
    {
        const QString link = GetField(variable.GetText(), 3);
        const qsizetype bar = link.indexOf(u'|');
        if (bar < 0) {
            showMessage(g_language.GetString(321));
            return;
        }
        // The '!' is searched for only after the '|'. For example, "srv|sheet.ods!A1" gives server
        // "srv", topic "sheet.ods" and item "A1".
        const qsizetype bang = link.indexOf(u'!', bar + 1);
        if (bang < 0) {
            showMessage(g_language.GetString(320));
            return;
        }
        const QString server = link.left(bar), topic = link.mid(bar + 1, bang - bar - 1), item = link.mid(bang + 1);
        if (server.isEmpty() || server.size() > platform::kMaxDdeName) {
            showMessage(platform::Format(g_language.GetString(322), server));
            return;
        }
        // The topic may be empty; only its length is checked here.
        if (topic.size() > platform::kMaxDdeName) {
            showMessage(platform::Format(u"DdeCreateStringHandle failed for topic '%s'", topic));
            return;
        }
        if (item.isEmpty() || item.size() > platform::kMaxDdeName) {
            showMessage(platform::Format(u"DdeCreateStringHandle failed for item '%s'", item));
            return;
        }

        QString reason;
        int conversation = m_dde.Connect(server, topic, kTimeoutMs, &reason);
        if (!conversation) {
            DebugLog(u"DDE link %s|%s: %s", server, topic, reason);
            // After a failed connect, the operator may start the server; one more connect follows
            // after the start wait.
            if (startServer(server, topic)) {
                waitOnUiThread(g_serverStartWait.load());
                conversation = m_dde.Connect(server, topic, kTimeoutMs, &reason);
            }
            if (!conversation) {
                showMessage(g_language.GetString(323));
                return;
            }
        }
        bool advised = m_dde.AdviseStart(conversation, item, platform::kDdeUnicodeText, kTimeoutMs);
        // A failed advise start also offers to start the server, and then tries the advise once
        // more on the same conversation.
        if (!advised && startServer(server, topic))
            advised = m_dde.AdviseStart(conversation, item, platform::kDdeUnicodeText, kTimeoutMs);
        if (!advised) {
            // The conversation is closed again so that a failed link leaves no conversation open.
            m_dde.Disconnect(conversation);
            showMessage(platform::Format(g_language.GetString(324), server));
            return;
        }
        variable.SetDdeKeys(DdeKey(topic), DdeKey(item));
        // Linking the same variable again replaces its earlier entry in the map.
        m_links[&variable] = {conversation, item};
        variable.SetConversationOpen(true);
    }

    // Asks the operator to open the linked server's topic, and opens it on Yes. Never while
    // a document loads: a document must not start programs by being opened.
    bool startServer(const QString &server, const QString &topic)
    {
        const std::shared_ptr<CKavelDoc> document = ActiveDocument();
        // An empty topic gives nothing to open, so the question is never asked.
        if ((document && document->IsLoading()) || topic.isEmpty())
            return false;
        const QString question = platform::Format(
            u"The DDE server \"%s\" does not answer. Start it by opening\n\n%s\n\nas the desktop opens it?", server,
            topic);
        if (platform::ShowMessage(question, platform::MessageButtons::YesNo, platform::MessageIcon::Question)
            != platform::IDYES)
            return false;
        std::shared_ptr<ServerLauncher> launcher = platform::Service<ServerLauncher>::Get();
        if (!launcher)
            launcher = std::make_shared<DesktopLauncher>();
        const bool started = launcher->Open(topic);
        if (!started)
            DebugLog(u"DDE link: %s cannot be opened", topic);
        return started;
    }

    void disconnectLink(CVar &variable)
    {
        const auto it = m_links.find(&variable);
        if (it != m_links.end()) {
            // The link is copied before the erase, which invalidates the iterator.
            const ClientLink link = it->second;
            m_links.erase(it);
            m_dde.AdviseStop(link.conversation, link.item, platform::kDdeUnicodeText, kTimeoutMs);
            m_dde.Disconnect(link.conversation);
        }
        // The flags and keys are cleared even for a server variable that has no map entry.
        variable.SetConversationOpen(false);
        variable.SetServer(false);
        variable.SetDdeKeys({}, {});
    }

    void pokeLink(CVar &variable)
    {
        // Only client links are poked; a server variable or an unlinked one is ignored.
        const auto it = m_links.find(&variable);
        if (it == m_links.end())
            return;
        m_dde.Poke(it->second.conversation, it->second.item, platform::kDdeUnicodeText,
                   platform::DdeTextData(variable.GetValue()), kTimeoutMs);
    }

    platform::DdeAnswer callback(const platform::DdeTransaction &t)
    {
        using platform::DdeType;
        switch (t.type) {
        case DdeType::Connect:
            // Only conversations addressed to this program's service name, in any case, are
            // accepted.
            return {t.service.compare(kServiceName, Qt::CaseInsensitive) == 0, {}};
        case DdeType::AdviseStart:
            // Refuses any format other than Unicode text, and any topic and item that match no
            // variable of the active tree.
            return {t.format == platform::kDdeUnicodeText && findVariable(t.topic, t.item), {}};
        case DdeType::Request:
        case DdeType::AdviseRequest: {
            CVar *variable = t.format == platform::kDdeUnicodeText ? findVariable(t.topic, t.item) : nullptr;
            if (!variable)
                return {};
            // The value sent is cut to 256 characters.
            return {true, platform::DdeTextData(variable->GetValue().left(kMaxValue))};
        }
        case DdeType::AdviseData: {
            // The variable whose conversation it is: several may link to the same item.
            CVar *variable = t.format == platform::kDdeUnicodeText ? linkedVariable(t.conversation) : nullptr;
            if (!variable)
                return {};
            // Received data is read from its first 256 bytes only, and the text stops at the first
            // carriage return.
            QString text = platform::DdeDataText(t.data.left(kMaxValue));
            if (const qsizetype cr = text.indexOf(u'\r'); cr >= 0)
                text.truncate(cr);
            // The value came from the server: it is not poked back to it.
            const bool open = variable->IsConversationOpen();
            variable->SetConversationOpen(false);
            variable->SetValue(text, true, true);
            // The earlier flag is restored, so the variable's own later changes still reach the
            // server.
            variable->SetConversationOpen(open);
            PushVariable(*variable);
            return {true, {}};
        }
        case DdeType::Disconnect:
            // A server that ended its side leaves the variable without a conversation.
            for (auto it = m_links.begin(); it != m_links.end(); ++it)
                if (it->second.conversation == t.conversation) {
                    it->first->SetConversationOpen(false);
                    m_links.erase(it);
                    break;
                }
            return {true, {}};
        default:
            return {true, {}};
        }
    }

    // A linear search over all links; the map is keyed by variable, not by conversation.
    CVar *linkedVariable(int conversation) const
    {
        for (const auto &[variable, link] : m_links)
            if (link.conversation == conversation)
                return variable;
        return nullptr;
    }

    static CVar *findVariable(const QString &topic, const QString &item)
    {
        const std::shared_ptr<CKavelTree> tree = ActiveTree();
        // Without an active tree, no variable can be found.
        return tree ? tree->FindVariableByDde(DdeKey(topic), DdeKey(item)) : nullptr;
    }

    platform::UiBridge m_bridge;
    platform::DdeInstance m_dde;
    std::map<CVar *, ClientLink> m_links;
};

// Holds the links alive together with the service registration that makes them the installed
// VariableLinks.
struct Started {
    std::shared_ptr<DdeLinks> links;
    platform::ServiceRegistration registration;
};

std::unique_ptr<Started> &started()
{
    static std::unique_ptr<Started> s;
    return s;
}

} // namespace

bool InitDde()
{
    // A second call returns true at once and does not register again, even if the first
    // registration failed.
    if (started())
        return true;
    auto links = std::make_shared<DdeLinks>();
    QString reason;
    const bool registered = links->Register(&reason);
    if (!registered) {
        DebugLog(u"DDE: %s", reason);
        showMessage(QStringLiteral("DdeNameService() failed!"));
    }
    // The links are installed even when registration failed.
    started() = std::make_unique<Started>(Started{links, platform::Service<VariableLinks>::Install(links)});
    return registered;
}

void UninitDde()
{
    // Moving the state out empties started(), so a repeated UninitDde returns at once and a later
    // InitDde starts afresh.
    std::unique_ptr<Started> ended = std::move(started());
    if (!ended)
        return;
    // The installed VariableLinks is withdrawn first, and then the remaining links are closed.
    ended->registration.Reset();
    ended->links->DisconnectAll();
}

void SetServerStartWait(int milliseconds)
{
    g_serverStartWait.store(milliseconds);
}

} // namespace model
