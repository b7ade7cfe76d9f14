/*
 * Device access of CMachineNorq3: synchronous control requests, reads of fixed-size answers, and
 * writes of motion-record blocks to the device channel. Every synchronous command goes through
 * DoIoctl, which retries, pauses and shows the last error. WriteRecords sends a block either as
 * one synchronous request (parallel port) or as an overlapped write. It then waits on completion,
 * device removal, the abort when asked, or the timeout. The removal event is shared: DoIoctl and
 * WriteRecords check it before any request, and DoIoctl sets it when the channel reports it is no
 * longer connected.
 */
#include "machine/machine_norq3.h"
#include "machine/machine_norq3_p.h"

#include "machine/trace.h"
#include "platform/device_channel.h"
#include "platform/user_dialogs.h"

#include <thread>

namespace machine {

namespace {

using namespace norq3;

// A parallel-port device takes its records in one synchronous request; a block of 200
// records is done long before this.
constexpr std::chrono::milliseconds kParallelWriteLimit = std::chrono::hours(1);

// Statuses with which the device host ends requests of a unit that is going away.
bool goneStatus(NtStatus status)
{
    // WriteRecords uses this to report a failed overlapped write as Removed rather than Failed.
    return status == STATUS_DEVICE_REMOVED || status == STATUS_DEVICE_NOT_CONNECTED ||
           status == STATUS_NO_SUCH_DEVICE || status == STATUS_DELETE_PENDING ||
           status == STATUS_CANCELLED;
}

} // namespace

bool CMachineNorq3::DoIoctl(std::uint32_t code, std::span<const std::uint8_t> in,
                            std::span<std::uint8_t> out, std::uint32_t *returned)
{
    // The first two answer bytes and *returned are preset before any attempt, so a caller that
    // reads them after a false return never sees stale data.
    if (out.size() >= 2) {
        out[0] = 0xEF;
        out[1] = 0xFE;
    }
    if (returned)
        *returned = 0xBBDDEEFFu;
    NtStatus lastStatus = STATUS_SUCCESS;
    // Each try fetches the channel again and ends quietly, with no alert, on no device, a removal
    // or quit. Only the tenth failure (kIoctlTries) shows an alert, with the text of the last
    // status.
    for (int failures = 0;;) {
        const auto channel = device();
        if (!channel || m_hDeviceRemoved.isSet() || m_quit.isSet())
            return false;
        const platform::IoStatus status = channel->deviceIoControl(code, in, out, kRequestTimeout);
        // The pause follows every try, success or failure.
        std::this_thread::sleep_for(kIoctlPause);
        if (status.succeeded()) {
            if (returned)
                *returned = status.information;
            return true;
        }
        // A failure on a disconnected channel sets the removal, so the next pass returns false at
        // the check above instead of retrying.
        if (!channel->connected())
            m_hDeviceRemoved.set();
        lastStatus = status.status;
        Trace(u"Kavelmark: cmd %x bytes %d status %x error %x", code, status.information, 0,
              ErrnoOfStatus(lastStatus));
        if (++failures == kIoctlTries) {
            platform::AlertBox(m_strSection, GetErrorText(std::uint32_t(ErrnoOfStatus(lastStatus))));
            return false;
        }
    }
}

bool CMachineNorq3::command(std::uint32_t cmd, std::span<const std::uint8_t> in,
                            std::span<std::uint8_t> out, std::uint32_t *returned)
{
    return DoIoctl(ControlCode(cmd), in, out, returned);
}

bool CMachineNorq3::read(std::uint32_t cmd, std::span<std::uint8_t> out)
{
    std::uint32_t returned = 0;
    // A short answer fails the read: a state read that returns 1 of its 2 bytes is false even
    // though the request succeeded.
    return command(cmd, {}, out, &returned) && returned == out.size();
}

bool CMachineNorq3::readState(std::uint16_t &state)
{
    std::array<std::uint8_t, 2> word{};
    if (!read(CMD_GET_STATE, word))
        return false;
    state = le::GetU16(word, 0);
    return true;
}

bool CMachineNorq3::readPosition(PositionRecord &position)
{
    std::array<std::uint8_t, PositionRecord::kSize> bytes{};
    if (!read(CMD_GET_POSITION, bytes))
        return false;
    DecodeRecord(bytes, position);
    return true;
}

CMachineNorq3::WriteResult CMachineNorq3::WriteRecords(std::span<const std::uint8_t> bytes,
                                                       std::chrono::milliseconds timeout,
                                                       bool watchAbort)
{
    const auto channel = device();
    if (!channel || m_hDeviceRemoved.isSet())
        return {WriteOutcome::Removed, STATUS_DEVICE_REMOVED};

    if (m_bParallel) {
        // A negative timeout means no limit to the overlapped wait; the synchronous request gets
        // kParallelWriteLimit instead.
        const auto limit = timeout.count() < 0 ? kParallelWriteLimit : timeout;
        const platform::IoStatus status =
            channel->deviceIoControl(ControlCode(CMD_WRITE), bytes, {}, limit);
        if (status.succeeded())
            return {WriteOutcome::Written, status.status};
        if (status.status == STATUS_IO_TIMEOUT)
            return {WriteOutcome::TimedOut, status.status};
        return {WriteOutcome::Failed, status.status};
    }

    // The event is manual-reset, so the waits on it after waitAny still see it signalled.
    platform::Overlapped request{platform::Event(platform::Event::Reset::Manual)};
    const platform::IoStatus started = channel->write(bytes, request);
    if (!started.pending()) {
        if (started.succeeded())
            return {WriteOutcome::Written, started.status};
        return {WriteOutcome::Failed, started.status, false};
    }

    // The index of the signalled event follows this order: 0 completion, 1 removal, 2 abort (only
    // when watchAbort). Any other answer is the timeout.
    std::vector<platform::Event> waits{request.event(), m_hDeviceRemoved};
    if (watchAbort)
        waits.push_back(m_abort);
    const auto signalled = platform::Event::waitAny(waits, timeout);

    if (signalled == 0u) {
        const platform::IoStatus done = request.status();
        if (done.succeeded())
            return {WriteOutcome::Written, done.status};
        // A write that ends because its device went away is a removal, not a write error,
        // whichever of the two the device host reported first.
        if (goneStatus(done.status) || m_hDeviceRemoved.isSet() || !channel->connected())
            return {WriteOutcome::Removed, done.status};
        return {WriteOutcome::Failed, done.status};
    }
    if (signalled == 1u) {
        // The pending write is cancelled and waited for without limit, so it is finished before
        // the request goes out of scope.
        channel->cancelIo();
        request.event().wait(std::chrono::milliseconds(-1));
        return {WriteOutcome::Removed, STATUS_DEVICE_REMOVED};
    }
    if (signalled == 2u) {
        // The write gets kAbortTimeout to finish on its own and is cancelled only after that. The
        // result is Aborted even when it completed.
        if (!request.event().wait(kAbortTimeout)) {
            Trace(u"Abort recv.d but overlapp didn't finish");
            channel->cancelIo();
            request.event().wait(std::chrono::milliseconds(-1));
        }
        return {WriteOutcome::Aborted, STATUS_CANCELLED};
    }
    channel->cancelIo();
    request.event().wait(std::chrono::milliseconds(-1));
    return {WriteOutcome::TimedOut, STATUS_IO_TIMEOUT};
}

CMachineNorq3::WriteResult CMachineNorq3::writeRecord(const MotionRecord &record,
                                                      std::chrono::milliseconds timeout)
{
    const MotionRecordBytes bytes = EncodeMotionRecord(record);
    // A single record never watches the abort; only removal, completion or the timeout end its
    // wait.
    return WriteRecords(bytes, timeout, false);
}

bool CMachineNorq3::statusCommand(std::uint32_t cmd, std::span<const std::uint8_t> in)
{
    std::array<std::uint8_t, 256> status{};
    std::uint32_t returned = 0;
    const bool ok = command(cmd, in, status, &returned);
    // m_status is replaced only by a successful answer with bytes. The copy is capped at the
    // 256-byte buffer, and a failed command leaves the previous status in place.
    if (ok && returned > 0) {
        std::lock_guard lock(m_statusMutex);
        std::copy_n(status.begin(), std::min<std::size_t>(returned, status.size()),
                    m_status.begin());
    }
    return ok;
}

} // namespace machine
