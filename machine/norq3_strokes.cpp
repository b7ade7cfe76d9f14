#include "machine/machine_norq3.h"

#include "platform/format.h"
#include "platform/process_settings.h"
#include "platform/user_dialogs.h"

namespace machine {

int CMachineNorq3::SendStrokes(geometry::StrokeTransform *t, bool noLeadShift, bool lastPart)
{
    // The driver's status for a write that the controller ended because of an abort.
    constexpr NtStatus kWriteAbortedStatus = 0xE0040201;

    // Hands the encoder's blocks to the device and turns the write's outcome into its answer.
    class BlockWriter : public MotionBlockWriter {
    public:
        explicit BlockWriter(CMachineNorq3 &machine)
            : m_machine(machine)
        {
        }

        bool DeviceReady() override { return m_machine.device() && !m_machine.DeviceRemoved(); }

        Result WriteBlock(std::span<const std::uint8_t> bytes) override
        {
            const WriteResult result = m_machine.WriteRecords(bytes, std::chrono::milliseconds(-1), true);
            switch (result.outcome) {
            case WriteOutcome::Written:
                return Result::Written;
            case WriteOutcome::Failed:
                break;
            default:
                return Result::Interrupted;
            }
            QString text = m_machine.GetErrorText(std::uint32_t(ErrnoOfStatus(result.status)));
            if (text.isEmpty())
                text = platform::Format(u"error return status=%x\n", result.status);
            const int answer = platform::AlertBox(m_machine.m_strSection, text);
            // A write the device refused before it began stops the sending; of a write that
            // failed on its way, the block is lost and the next one follows, unless the
            // operator aborts or the controller ended it for an abort.
            if (!result.started)
                return Result::Failed;
            if (answer == platform::IDABORT || result.status == kWriteAbortedStatus) {
                m_machine.RaiseAbort();
                return Result::Failed;
            }
            return Result::Lost;
        }

    private:
        CMachineNorq3 &m_machine;
    };

    if (!t)
        return SEND_DONE;
    m_abort.reset();
    BlockWriter writer(*this);
    return m_strokeEncoder.SendStrokes(*t, noLeadShift, lastPart, platform::Switches().quickLogo != 0, writer);
}

} // namespace machine
