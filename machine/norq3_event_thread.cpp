#include "machine/machine_norq3.h"
#include "machine/machine_norq3_p.h"

#include "machine/input_rules.h"
#include "machine/status_stamp.h"
#include "machine/trace.h"
#include "platform/worker_stop.h"

namespace machine {

using namespace norq3;

void CMachineNorq3::stopEventThread()
{
    m_abort.set();
    m_quit.set();
    if (!m_eventThread.joinable())
        return;
    m_eventThread.request_stop();
    if (!m_eventThreadDone->wait(kThreadJoinLimit)) {
        // A request of the thread is stuck in the device host: cancel it so the thread ends.
        Trace(u"Kavelmark: event thread of %s did not end in time", m_strSection);
        cancelRequests();
    }
    m_eventThread.join();
}

void CMachineNorq3::EventThreadProc(std::stop_token stop, const std::shared_ptr<platform::Event> &done)
{
    EventLoop(std::move(stop));
    done->set();
}

void CMachineNorq3::EventLoop(std::stop_token stop)
{
    const platform::ScopedWorkerStop workerStop(stop);
    const std::stop_callback wake(stop, [this] { m_quit.set(); });
    const std::vector<platform::Event> waits{m_quit, m_motorPaused, m_inputUpdate,
                                             m_hDeviceRemoved, m_errorEvent};
    for (;;) {
        platform::Event::waitAny(waits, std::chrono::milliseconds(-1));
        if (m_quit.isSet())
            return;
        if (m_inputUpdate.isSet())
            onInputUpdate();
        if (m_motorPaused.isSet()) {
            m_motorPaused.reset();
            std::uint16_t state = 0;
            GetState(&state);
            const int motor = (state & kMotorBits) >> 12;
            Trace(u"Event Motor %d state %x", motor, int(state));
            std::uint16_t current = m_wState;
            while (!m_wState.compare_exchange_weak(
                current, std::uint16_t((current & ~kMotorBits) | (state & kMotorBits)))) {
            }
            post(model::WM_MOTOR_EVENT, m_nIndex, motor);
        }
        if (m_hDeviceRemoved.isSet()) {
            // Closed before the frame hears of it, so that it never sees the machine open; a
            // job that runs cannot mark any more and ends as aborted. The stamp tells the frame
            // which machine object was removed, should a reload have replaced it meanwhile.
            m_bOpen = false;
            m_jobs.Interrupt();
            post(model::WM_DEVICE_REMOVED, m_nIndex, std::int64_t(StampStatus()));
            return;
        }
        if (m_errorEvent.isSet()) {
            m_errorEvent.reset();
            ++m_nFaults;
            ++m_nFaultsTotal;
            post(model::WM_USB_FAULT, m_nFaults, m_nFaultsTotal);
        }
    }
}

void CMachineNorq3::onInputUpdate()
{
    const std::lock_guard lock(m_inputReadMutex);
    // Reset before the read: a change that the controller reports while the inputs are read
    // (a pulsed trigger going inactive again) sets it anew and is read on the next pass.
    m_inputUpdate.reset();
    // A trigger input seen active now came before this read: it is meant for the job threads
    // that wait already, never for one that arms its wait after the main window has heard of it.
    const TriggerStamp seen = StampTrigger();
    std::uint32_t inputs = 0;
    std::uint32_t outputs = 0;
    if (!GetInputOutput(&inputs, &outputs)) {
        // InputUpdate is set again: the next pass reads again.
        m_inputUpdate.set();
        Trace(u"Unable to read inputs");
        return;
    }
    if (m_pOwner) {
        model::ProgramMessage update;
        update.id = model::WM_IO_UPDATE;
        update.wParam = m_nIndex;
        update.outputs = outputs;
        update.inputs = inputs;
        m_pOwner->Post(std::move(update));
    }
    Trace(u"Event Input Update %x last %x inp %x", inputs ^ m_lastInputs, m_lastInputs, inputs);
    if (BecameActive(m_resetInput, m_lastInputs, inputs))
        post(model::WM_RESET, m_nIndex, 0);
    if (BecameActive(m_estopInput, m_lastInputs, inputs))
        post(model::WM_ESTOP, m_nIndex, 0);
    if (BecameActive(m_acknowledgeInput, m_lastInputs, inputs)) {
        Trace(u"Kavelmark: Sending WM_ACKNOWLEDGE");
        post(model::WM_ACKNOWLEDGE, m_nIndex, 0);
    }
    if (BecameActive(m_triggerInput, m_lastInputs, inputs))
        post(model::WM_TRIGGER, m_nIndex, std::int64_t(seen));
    m_lastInputs = inputs;
}

} // namespace machine
