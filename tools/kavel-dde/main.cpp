// kavel-dde: a DDE peer on the command line, to talk to the program's service or to stand in
// for another program's service.
//
//   kavel-dde request <service> <topic> <item>          prints the item's value
//   kavel-dde poke    <service> <topic> <item> <value>  sends a value to the item
//   kavel-dde advise  <service> <topic> <item>          prints every new value of the item, one
//                                                       line each, until the service ends
//   kavel-dde serve   <service> <topic> [item=value]... serves the items of one topic; each
//                                                       line "item=value" read from standard
//                                                       input changes an item and reaches its
//                                                       hot links; a poke changes an item the
//                                                       same way and is printed as
//                                                       "poke item=value"; a client that ends
//                                                       its conversation prints "disconnect"
//
// Values travel as text (clipboard format 13). Transactions wait at most 3 seconds. The exit
// status is 0 on success, 1 when the service refused or did not answer, 2 for a wrong command.
// --help prints the usage, --version the version.
#include "platform/dde_frame.h"
#include "platform/dde_instance.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QStringList>

#include <cstdio>
#include <map>
#include <memory>

#include <unistd.h>

namespace {

constexpr int kTimeoutMs = 3000;

constexpr char kUsage[] = "Usage: kavel-dde request SERVICE TOPIC ITEM\n"
                          "  or:  kavel-dde advise SERVICE TOPIC ITEM\n"
                          "  or:  kavel-dde poke SERVICE TOPIC ITEM VALUE\n"
                          "  or:  kavel-dde serve SERVICE TOPIC [ITEM=VALUE]...\n";

constexpr char kHelp[] =
    "Talks to a DDE service of another program of this user, such as Kavelmark's (service\n"
    "Kavelmark, topic the title of its open document), or stands in for one.\n"
    "\n"
    "Commands:\n"
    "  request   print the item's value once\n"
    "  advise    print every new value of the item, one line each, until the service ends\n"
    "  poke      send the value to the item\n"
    "  serve     serve the topic with these items until standard input ends; a line\n"
    "            ITEM=VALUE read from standard input changes an item and reaches the programs\n"
    "            that watch it, a poke is printed as \"poke ITEM=VALUE\", and a client that ends\n"
    "            its conversation as \"disconnect\"\n"
    "\n"
    "Options:\n"
    "  --help     print this help and end\n"
    "  --version  print the version and end\n"
    "\n"
    "Values travel as text. A transaction waits at most 3 seconds. The exit status is 0 on\n"
    "success, 1 when the service refused or did not answer, 2 for a wrong command.\n";

int usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

void printLine(const QString &line)
{
    std::fputs(line.toUtf8().append('\n').constData(), stdout);
    std::fflush(stdout);
}

int fail(const QString &why)
{
    std::fputs(("kavel-dde: " + why + "\n").toUtf8().constData(), stderr);
    return 1;
}

// The items of the served topic, compared without regard to case.
class Items {
public:
    void Set(const QString &item, const QString &value) { m_values[item.toCaseFolded()] = {item, value}; }
    const QString *Find(const QString &item) const
    {
        const auto it = m_values.find(item.toCaseFolded());
        return it == m_values.end() ? nullptr : &it->second.second;
    }

private:
    std::map<QString, std::pair<QString, QString>> m_values;
};

int serve(const QString &service, const QString &topic, const QStringList &initial)
{
    Items items;
    for (const QString &assignment : initial) {
        const qsizetype equals = assignment.indexOf(u'=');
        if (equals <= 0)
            return usage();
        items.Set(assignment.left(equals), assignment.mid(equals + 1));
    }
    platform::DdeInstance *served = nullptr;
    platform::DdeInstance dde([&](const platform::DdeTransaction &t) {
        using platform::DdeType;
        switch (t.type) {
        case DdeType::Connect:
            return platform::DdeAnswer{t.topic.compare(topic, Qt::CaseInsensitive) == 0, {}};
        case DdeType::AdviseStart:
            return platform::DdeAnswer{t.format == platform::kDdeUnicodeText && items.Find(t.item), {}};
        case DdeType::Request:
        case DdeType::AdviseRequest:
            if (const QString *value = items.Find(t.item); value && t.format == platform::kDdeUnicodeText)
                return platform::DdeAnswer{true, platform::DdeTextData(*value)};
            return platform::DdeAnswer{};
        case DdeType::Poke: {
            if (t.format != platform::kDdeUnicodeText)
                return platform::DdeAnswer{};
            const QString value = platform::DdeDataText(t.data);
            items.Set(t.item, value);
            printLine(QStringLiteral("poke %1=%2").arg(t.item, value));
            const QString item = t.item;
            // The hot links hear of it once this answer has gone.
            QMetaObject::invokeMethod(
                served, [&, item] { served->PostAdvise(topic, item); }, Qt::QueuedConnection);
            return platform::DdeAnswer{true, {}};
        }
        case DdeType::Disconnect:
            printLine(QStringLiteral("disconnect"));
            return platform::DdeAnswer{true, {}};
        default:
            return platform::DdeAnswer{true, {}};
        }
    });
    served = &dde;
    QString reason;
    if (!dde.RegisterService(service, &reason))
        return fail(reason);
    printLine(QStringLiteral("serving %1|%2").arg(service, topic));

    // Standard input changes items; its end ends the service.
    QByteArray input;
    QSocketNotifier stdinNotifier(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stdinNotifier, &QSocketNotifier::activated, [&] {
        char bytes[4096];
        const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        input.append(bytes, n);
        for (qsizetype end; (end = input.indexOf('\n')) >= 0;) {
            const QString line = QString::fromUtf8(input.left(end)).trimmed();
            input.remove(0, end + 1);
            const qsizetype equals = line.indexOf(u'=');
            if (equals <= 0)
                continue;
            items.Set(line.left(equals), line.mid(equals + 1));
            dde.PostAdvise(topic, line.left(equals));
        }
    });
    return QCoreApplication::exec();
}

int advise(const QString &service, const QString &topic, const QString &item)
{
    platform::DdeInstance dde([](const platform::DdeTransaction &t) {
        if (t.type == platform::DdeType::AdviseData)
            printLine(platform::DdeDataText(t.data));
        else if (t.type == platform::DdeType::Disconnect)
            QCoreApplication::quit();
        return platform::DdeAnswer{true, {}};
    });
    QString reason;
    const int conversation = dde.Connect(service, topic, kTimeoutMs, &reason);
    if (!conversation)
        return fail(reason);
    if (!dde.AdviseStart(conversation, item, platform::kDdeUnicodeText, kTimeoutMs))
        return fail(QStringLiteral("the service refused a hot link on \"%1\"").arg(item));
    return QCoreApplication::exec() == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args == QStringList{QStringLiteral("--help")} || args == QStringList{QStringLiteral("-h")}) {
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (args == QStringList{QStringLiteral("--version")}) {
        std::fputs("kavel-dde " KAVEL_VERSION "\n", stdout);
        return 0;
    }
    if (args.size() < 3)
        return usage();
    const QString command = args[0], service = args[1], topic = args[2];
    if (command == u"serve")
        return serve(service, topic, args.mid(3));
    if (args.size() < 4)
        return usage();
    const QString item = args[3];
    if (command == u"advise" && args.size() == 4)
        return advise(service, topic, item);

    platform::DdeInstance dde({});
    QString reason;
    if (command == u"request" && args.size() == 4) {
        const int conversation = dde.Connect(service, topic, kTimeoutMs, &reason);
        if (!conversation)
            return fail(reason);
        const std::optional<QByteArray> data = dde.Request(conversation, item, platform::kDdeUnicodeText, kTimeoutMs);
        if (!data)
            return fail(QStringLiteral("no value for \"%1\"").arg(item));
        printLine(platform::DdeDataText(*data));
        return 0;
    }
    if (command == u"poke" && args.size() == 5) {
        const int conversation = dde.Connect(service, topic, kTimeoutMs, &reason);
        if (!conversation)
            return fail(reason);
        if (!dde.Poke(conversation, item, platform::kDdeUnicodeText, platform::DdeTextData(args[4]), kTimeoutMs))
            return fail(QStringLiteral("the service did not take the value of \"%1\"").arg(item));
        return 0;
    }
    return usage();
}
