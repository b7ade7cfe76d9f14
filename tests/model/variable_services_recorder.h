/*
 * Test helper that takes the place of four model services with one object for its lifetime and
 * turns every call it gets into one text line. The constructor lends the object as each service
 * and installs a pause hook. The destructor removes the hook and then releases the registrations.
 * Tests read and clear the lines with take(), and set m_standalone to choose what IsStandalone
 * reports. A mutex guards the list, so calls from several threads each append a whole line.
 */
#pragma once

#include "model/abort_machines.h"
#include "model/current_machine.h"
#include "model/push_variable.h"
#include "model/variable_display.h"
#include "model/variable_links.h"
#include "model/variables.h"
#include "platform/service.h"

#include <QStringList>

#include <array>
#include <mutex>

namespace testing_support {

// Stands in for the link layer, the document's display observer, the current machine and the
// frame's machine abort while it lives, and writes every call it gets as one line. The
// machine's pause is recorded, never slept.
class VariableServicesRecorder : public model::VariableLinks,
                                 public model::VariableDisplay,
                                 public model::CurrentMachine,
                                 public model::MachineAborter {
public:
    VariableServicesRecorder()
    {
        // Each Lend returns a registration that keeps the service installed; they are held in
        // m_installed in this order.
        m_installed[0] = platform::Service<model::VariableLinks>::Lend(*this);
        m_installed[1] = platform::Service<model::VariableDisplay>::Lend(*this);
        m_installed[2] = platform::Service<model::CurrentMachine>::Lend(*this);
        m_installed[3] = platform::Service<model::MachineAborter>::Lend(*this);
        // The hook captures this, so pushes record "pause N" here instead of waiting.
        model::InstallPushPause([this](std::chrono::milliseconds pause) {
            record(u"pause "_qs + QString::number(pause.count()));
        });
    }
    ~VariableServicesRecorder() override
    {
        // An empty hook is installed first, so no later push calls a lambda that points at this
        // destroyed recorder.
        model::InstallPushPause({});
        for (platform::ServiceRegistration &installed : m_installed)
            installed.Reset();
    }

    void Connect(model::CVar &variable, const QString &mode) override
    {
        record(u"connect "_qs + variable.GetName() + u' ' + mode);
    }
    void Disconnect(model::CVar &variable) override { record(u"disconnect "_qs + variable.GetName()); }
    void postAdvise(model::CVar &variable) override
    {
        record(u"postAdvise "_qs + variable.GetName() + u' ' + variable.GetValue());
    }
    void Poke(model::CVar &variable) override
    {
        record(u"poke "_qs + variable.GetName() + u' ' + variable.GetValue());
    }
    void sendRemoteValue(const QString &name, model::Atom atom, const QString &value) override
    {
        record(u"display "_qs + name + u' ' + model::GetAtomName(atom) + u' ' + value);
    }
    bool IsStandalone() override { return m_standalone; }
    int AddNode(unsigned kind, const QString &text, unsigned length, model::TreeItem item, int flag,
                const QString &name) override
    {
        // Fields are kind, text, length, item id, flag and the name in brackets, e.g. "addNode 33
        // V,1,, 7 0 1 []".
        record(u"addNode "_qs + QString::number(kind) + u' ' + text + u' ' + QString::number(length) + u' ' +
               QString::number(item.Id()) + u' ' + QString::number(flag) + u" ["_qs + name + u']');
        return 1;
    }
    const model::MachineIdentity *Identity() override { return nullptr; }
    void abortMachines() override { record(u"abort"_qs); }

    // The calls so far; clears the record.
    QStringList take()
    {
        const std::lock_guard lock(m_mutex);
        // exchange hands back the lines and leaves an empty list in one locked step, so a line
        // recorded by another thread is not lost between reading and clearing.
        return std::exchange(m_calls, {});
    }

    bool m_standalone = true;

private:
    void record(const QString &line)
    {
        const std::lock_guard lock(m_mutex);
        m_calls.append(line);
    }

    std::mutex m_mutex;
    QStringList m_calls;
    std::array<platform::ServiceRegistration, 4> m_installed;
};

} // namespace testing_support
