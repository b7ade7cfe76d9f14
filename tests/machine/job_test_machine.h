#pragma once

#include "datasources/aux_port.h"
#include "datasources/tcp_port.h"
#include "machine/machine_base.h"
#include "model/program_messages.h"
#include "platform/ui_bridge.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace machine_testing {

// Records the program messages that reach the main window. Requests go to `requests` when a
// test sets it (before any job runs), else they are recorded and answered as messages.
class MessageLog : public model::ProgramWindow {
public:
    std::int64_t OnProgramMessage(const model::ProgramMessage &message) override
    {
        std::lock_guard lock(m_mutex);
        m_received.push_back(message);
        return 1;
    }
    void OnProgramRequest(const model::ProgramMessage &message, model::ProgramReply reply) override
    {
        if (requests)
            requests(message, std::move(reply));
        else
            reply(OnProgramMessage(message));
    }
    void Invalidate() override { ++invalidated; }
    std::function<void(const model::ProgramMessage &, model::ProgramReply)> requests;
    // How often the window was asked to repaint itself.
    std::atomic<int> invalidated{0};
    // The messages of one kind delivered so far (delivers what is queued first).
    std::vector<model::ProgramMessage> of(model::ProgramMessageId id)
    {
        QCoreApplication::processEvents();
        std::lock_guard lock(m_mutex);
        std::vector<model::ProgramMessage> found;
        for (const auto &m : m_received)
            if (m.id == id)
                found.push_back(m);
        return found;
    }
    QStringList statuses()
    {
        QStringList texts;
        for (const auto &m : of(model::WM_MACHINE_STATUS))
            texts << m.text;
        return texts;
    }

private:
    std::mutex m_mutex;
    std::vector<model::ProgramMessage> m_received;
};

// A machine without controller that keeps an account of what a job does with it: every output
// change as "+list" (on) or "-list" (off), homing as "home", Ready and Complete as "ready1",
// "complete0" and so on. Its inputs are what the test sets; it is ok until aborted, or until
// `okCalls` runs out when that is set.
class JobTestMachine : public machine::CMachineBase {
public:
    JobTestMachine() : CMachineBase(&m_messages, QStringLiteral("USB1")) {}

    std::shared_ptr<datasources::CAuxPort> AuxPort() const override { return auxPort; }
    std::shared_ptr<datasources::CTcpPort> TcpPort() const override { return tcp; }
    std::stop_token PortStopToken() const override { return portStop.get_token(); }

    // The ports the machine holds: none unless a test gives it one.
    std::shared_ptr<datasources::CAuxPort> auxPort;
    std::shared_ptr<datasources::CTcpPort> tcp;
    std::stop_source portStop;

    bool SetOutputByName(const QString &outputs, bool off) override
    {
        note(QString(off ? QChar(u'-') : QChar(u'+')) + outputs);
        return true;
    }
    bool Home(int mode, int, int, int zTarget, int) override
    {
        note(mode == 1 ? QStringLiteral("prehome") : QStringLiteral("home"));
        lastHomeZ = zTarget;
        return homes;
    }
    bool GetInputOutput(std::uint32_t *in, std::uint32_t *out) override
    {
        if (!readable)
            return false;
        ++inputReads;
        if (in)
            *in = inputs;
        if (out)
            *out = outputs;
        return true;
    }
    bool IsOk() override
    {
        if (m_bAbort)
            return false;
        return okCalls < 0 || okCalls-- > 0;
    }
    int GetState(std::uint16_t *state) override
    {
        if (state)
            *state = stateWord;
        return controllerState;
    }
    int GetReadyOutput() override { return readyOutput; }
    // Marks nothing; answers `sendResult`, and aborts the machine first when `abortInSend` is
    // set, as an operator's abort during the mark does.
    int SendStrokes(geometry::StrokeTransform *, bool, bool) override
    {
        note(QStringLiteral("send"));
        if (abortInSend) {
            m_bAbort = true;
            return machine::SEND_INTERRUPTED;
        }
        return sendResult;
    }
    void SetReady(bool on) override { note(on ? QStringLiteral("ready1") : QStringLiteral("ready0")); }
    void SetComplete(bool on) override
    {
        note(on ? QStringLiteral("complete1") : QStringLiteral("complete0"));
    }

    // A list of its own: a shared copy would let the job threads' next note write the array
    // that the test still reads, with only Qt's uninstrumented reference count between them.
    QStringList calls() const
    {
        std::lock_guard lock(m_mutex);
        QStringList copy = m_calls;
        copy.detach();
        return copy;
    }
    void clearCalls()
    {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
    }
    MessageLog &log() { return m_window; }

    std::atomic<std::uint32_t> inputs{0};
    // How often the inputs were read.
    std::atomic<int> inputReads{0};
    std::atomic<std::uint32_t> outputs{0};
    std::atomic<bool> readable{true};
    std::atomic<bool> homes{true};
    std::atomic<int> okCalls{-1};
    std::atomic<int> readyOutput{0};
    std::atomic<int> lastHomeZ{0};
    std::atomic<int> sendResult{machine::SEND_DONE};
    std::atomic<bool> abortInSend{false};
    std::uint16_t stateWord = 0x0020; // no homing before each cycle
    int controllerState = machine::MACHINE_READY;

private:
    void note(const QString &call)
    {
        std::lock_guard lock(m_mutex);
        m_calls << call;
    }

    mutable std::mutex m_mutex;
    QStringList m_calls;
    MessageLog m_window;
    platform::UiBridge m_bridge;
    model::ProgramMessages m_messages{m_bridge, m_window};
};

} // namespace machine_testing
