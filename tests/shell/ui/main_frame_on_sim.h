#pragma once

// The real main window on a private device host with simulated controllers: the machines find
// the host's folder through KAVEL_DEVICE_DIR, the configuration and the job are files of the
// test's folder, the user's profile is kept there too.

#include "model/kavel_doc.h"
#include "platform/ui/alert_dialog.h"
#include "shell/ui/kavel_status.h"
#include "shell/ui/main_frame.h"
#include "tests/e2e/sim_machines.h"

#include <QAbstractButton>
#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace shell_testing {

// Points the machines at a device folder for its lifetime and puts the variable back.
class ScopedDeviceDirectory {
public:
    explicit ScopedDeviceDirectory(const std::filesystem::path &folder)
    {
        if (const char *old = std::getenv("KAVEL_DEVICE_DIR"))
            m_old = old;
        ::setenv("KAVEL_DEVICE_DIR", folder.c_str(), 1);
    }
    ~ScopedDeviceDirectory()
    {
        if (m_old)
            ::setenv("KAVEL_DEVICE_DIR", m_old->c_str(), 1);
        else
            ::unsetenv("KAVEL_DEVICE_DIR");
    }
    ScopedDeviceDirectory(const ScopedDeviceDirectory &) = delete;
    ScopedDeviceDirectory &operator=(const ScopedDeviceDirectory &) = delete;

private:
    std::optional<std::string> m_old;
};

// While it lives, answers every machine alert that opens with the button of `answer`
// (platform::IDIGNORE or IDABORT), as the operator would, and keeps each alert's caption and
// text as "caption|text".
class AnsweringAlerts {
public:
    explicit AnsweringAlerts(int answer)
    {
        m_poll.setInterval(10);
        QObject::connect(&m_poll, &QTimer::timeout, [this, answer] {
            auto *alert = qobject_cast<platform::CMessage *>(QApplication::activeModalWidget());
            if (!alert)
                return;
            m_seen << alert->m_strCaption + u'|' + alert->m_strText;
            for (QAbstractButton *button : alert->findChildren<QAbstractButton *>())
                if (button->property("kavelId").toInt() == answer)
                    button->click();
        });
        m_poll.start();
    }

    const QStringList &Seen() const { return m_seen; }

private:
    QTimer m_poll;
    QStringList m_seen;
};

class MainFrameOnSim : public e2e::SimHostFixture {
protected:
    MainFrameOnSim(const QByteArray &configuration, const QStringList &units)
        : SimHostFixture(configuration, units)
    {
        using namespace std::chrono_literals;
        m_patience = 60s;
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_folder.filePath("config"));
    }
    ~MainFrameOnSim() override
    {
        m_frame.reset();
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    }

    // Opens the main window on the configuration with the job file `job` open, shows it and
    // waits until its machines are loaded and homed; a fatal failure when they are not.
    void openWindow(const QString &job)
    {
        m_frame = std::make_unique<shell::CMainFrame>(m_doc, m_folder.filePath("KAVELMARK.INI"), QString());
        ASSERT_TRUE(m_frame->OpenDocument(job));
        m_frame->LoadFrame();
        m_frame->show();
        ASSERT_TRUE(waitUntil([&] { return m_frame->Core().MachinesReady() && pane(shell::PANE_STATUS) == u"Ready"; }))
            << pane(shell::PANE_STATUS).toStdString() << " " << m_dialogs.messages().join('\n').toStdString();
    }

    // Saves a job of records (type, parameter string), as the document reader reads them, as
    // `name` in the test's folder; its path.
    QString saveJob(const QString &name, std::initializer_list<std::pair<int, QString>> records)
    {
        const QString path = m_folder.filePath(name);
        model::CKavelDoc doc;
        for (const auto &[type, text] : records)
            doc.GetTreeView()->AddNode(model::TreeItem(), type, text);
        EXPECT_TRUE(doc.OnSaveDocument(path));
        return path;
    }

    QString pane(int index) const { return m_frame->StatusPanes()->PaneText(index); }

    // The status text the window keeps for machine `index`.
    QString status(int index) const { return m_frame->Core().Setup().Machines()[std::size_t(index)]->m_strStatus; }

    ScopedDeviceDirectory m_deviceDirectory{m_deviceFolder};
    model::CKavelDoc m_doc;
    std::unique_ptr<shell::CMainFrame> m_frame;
};

} // namespace shell_testing
