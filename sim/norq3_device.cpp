/*
 * Simulates a USB device around a Norq3Controller: host calls arrive on their own threads, while
 * one device thread carries out queued motion records and runs every transfer completion callback,
 * and all state is guarded by one mutex. Bulk OUT pieces are cut into motion records, whose bytes
 * may straddle pieces; each piece completes, in submission order, once every record ending in it
 * has run. Interrupt flags the controller raises are gathered into status packets and handed to
 * waiting interrupt IN transfers. Control transfers go to a small set of standard requests or to
 * the controller's vendor requests. Test controls inject faults, hangs, delays, held pieces, a
 * record gate and motion timing, and read back logs.
 */
#include "sim/norq3_device.h"

#include "machine/command_set.h"
#include "sim/descriptors.h"

#include <algorithm>
#include <utility>

namespace sim {

// The thread starts in the initializer list and at once locks and reads the other members, so they
// must be declared before m_thread in the class to be constructed before it runs.
Norq3Device::Norq3Device(const Norq3Settings &settings)
    : m_controller(settings)
    , m_motionTime(settings.motionTime)
    , m_thread([this] { run(); })
{
}

// m_stop is set under the lock so the thread sees it on its next loop check; callbacks still
// queued at that point are not run, and join waits for a callback already running.
Norq3Device::~Norq3Device()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

// ---- Device thread

void Norq3Device::run()
{
    // Each pass serves queued callbacks first, then one runnable record, and only sleeps when
    // neither remains.
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        if (!m_callbacks.empty()) {
            auto callback = std::move(m_callbacks.front());
            m_callbacks.pop_front();
            // The lock is released around the callback so it can call back into the device, for
            // example to submit the next transfer, without deadlock; m_inCallback keeps isIdle
            // false meanwhile, so waitIdle cannot return halfway through a callback.
            m_inCallback = true;
            lock.unlock();
            callback();
            lock.lock();
            m_inCallback = false;
            continue;
        }
        if (mayExecuteRecord()) {
            if (m_motionTime) {
                const auto now = std::chrono::steady_clock::now();
                // The due time is computed once for the head record, from the position before it
                // runs, and kept across early wake-ups; the paths that change the head record
                // reset it.
                if (!m_recordDue)
                    m_recordDue = now + m_controller.motionTime(m_records.front().record);
                if (now < *m_recordDue) {
                    // Any notify, such as a new callback, ends this wait early; the loop then
                    // re-checks, serves the callback and comes back to the same due time.
                    m_wake.wait_until(lock, *m_recordDue);
                    continue;
                }
            }
            // Cleared before running so the next head record gets its own due time.
            m_recordDue.reset();
            executeRecord();
            continue;
        }
        // Idle waiters are told before the thread sleeps; every change that may make work runnable
        // notifies m_wake.
        m_idle.notify_all();
        m_wake.wait(lock);
    }
}

bool Norq3Device::isIdle() const
{
    // Called with the lock held; held bulk pieces and waiting interrupt IN transfers do not keep
    // the device from being idle.
    return m_callbacks.empty() && !m_inCallback && !mayExecuteRecord();
}

bool Norq3Device::mayExecuteRecord() const
{
    // With the gate closed, records run only against the allowance: after allowRecords(2), two
    // records run and the third waits.
    return !m_records.empty() && m_controller.isRunning() && (m_gateOpen || m_allowedRecords > 0);
}

void Norq3Device::executeRecord()
{
    const QueuedRecord queued = m_records.front();
    m_records.pop_front();
    // The allowance is consumed only while the gate is closed; with it open, m_allowedRecords
    // stays as it was.
    if (!m_gateOpen)
        --m_allowedRecords;
    m_controller.execute(queued.record);
    // A record may have no piece left: one that failed partway completes at once, yet its whole
    // records still run here.
    const auto piece = std::find_if(m_pieces.begin(), m_pieces.end(),
                                    [&](const Piece &p) { return p.id == queued.piece; });
    if (piece != m_pieces.end()) {
        --piece->recordsLeft;
        // endOffset is the offset just past this record's last byte in its piece, so a later
        // cancel reports exactly the bytes already carried out.
        piece->bytesDone = queued.endOffset;
    }
    // This record may have been the last one holding back the front piece, or several pieces in a
    // row.
    completeFinishedPieces();
    // Flags raised by the record, such as a motor event, go out as interrupt packets.
    takeInterruptFlags();
}

void Norq3Device::waitIdle()
{
    std::unique_lock lock(m_mutex);
    // Woken by the idle notify in run, and re-checks the predicate itself because that notify can
    // come before queued work arrives.
    m_idle.wait(lock, [this] { return isIdle(); });
}

void Norq3Device::complete(Transfer transfer, UsbStatus status, std::size_t actual,
                           std::vector<std::uint8_t> data)
{
    // The callback does not run here but later on the device thread without the lock, so a
    // completion never calls back into a caller that still holds the mutex.
    TransferResult result{transfer.id, status, actual, std::move(data)};
    m_callbacks.push_back([done = std::move(transfer.done), result = std::move(result)] {
        // A transfer may be submitted without a callback; it still completes and leaves its queue.
        if (done)
            done(result);
    });
    m_wake.notify_all();
}

// Pieces complete in the order they were submitted, each once all records ending in it ran.
void Norq3Device::completeFinishedPieces()
{
    // Strict FIFO: if the front piece still has two records left, a later piece with none waits
    // behind it. A piece holding only part of a record has no records of its own and completes as
    // soon as it reaches the front.
    while (!m_pieces.empty() && m_pieces.front().recordsLeft == 0) {
        Piece piece = std::move(m_pieces.front());
        m_pieces.pop_front();
        const std::size_t length = piece.length;
        // Finished pieces always report their full length, whatever records were dropped by an
        // abort.
        complete(std::move(piece), UsbStatus::Success, length);
    }
}

// ---- Interrupt packets

void Norq3Device::takeInterruptFlags()
{
    const std::uint16_t flags = m_controller.takeInterruptFlags();
    // Nothing raised means no packet, so the host sees no empty status reports.
    if (!flags)
        return;
    // While the host does not poll, flags gather in one packet, as the controller's status
    // register would hold them.
    if (!m_packets.empty() && m_packets.back().generated)
        m_packets.back().flags |= flags;
    else
        m_packets.push_back({true, flags, {}});
    // Hands packets to waiting IN transfers; if none is waiting, the generated packet stays last
    // and later flags are ORed into it, until a raw queued packet lands behind it.
    deliverPackets();
}

std::vector<std::uint8_t> Norq3Device::packetBytes(const Packet &packet) const
{
    if (!packet.generated)
        return packet.bytes;
    // The size follows the alternate setting at delivery time, not when the flags were raised.
    std::vector<std::uint8_t> bytes(m_alternateSetting == 1 ? machine::kInterruptStatusSizeAlternate
                                                            : machine::kInterruptStatusSize);
    // The flags are the first two bytes, little-endian; any further bytes stay zero.
    machine::le::PutU16(bytes, 0, packet.flags);
    return bytes;
}

void Norq3Device::deliverPackets()
{
    // The oldest transfer takes the oldest packet, one each, until either queue runs dry.
    while (!m_interruptIn.empty() && !m_packets.empty()) {
        Transfer transfer = std::move(m_interruptIn.front());
        m_interruptIn.pop_front();
        std::vector<std::uint8_t> bytes = packetBytes(m_packets.front());
        m_packets.pop_front();
        // A packet longer than the transfer buffer is cut to fit and reported as Overflow: a
        // 28-byte packet into an 8-byte transfer delivers 8 bytes.
        const UsbStatus status = bytes.size() > transfer.length ? UsbStatus::Overflow : UsbStatus::Success;
        bytes.resize(std::min(bytes.size(), transfer.length));
        const std::size_t actual = bytes.size();
        complete(std::move(transfer), status, actual, std::move(bytes));
    }
}

// ---- Control transfers

TransferResult Norq3Device::controlTransfer(const SetupPacket &setup, std::span<std::uint8_t> data)
{
    // Control transfers complete synchronously on the caller's thread, under the lock, except
    // while a hang or delay waits.
    std::unique_lock lock(m_mutex);
    if (!m_connected)
        return {0, UsbStatus::NoDevice, 0, {}};
    if (!m_portEnabled)
        return {0, UsbStatus::NotResponding, 0, {}};
    // The caller's buffer must hold wLength bytes; afterwards only those bytes are seen or
    // written.
    if (data.size() < setup.length)
        return {0, UsbStatus::Invalid, 0, {}};
    data = data.first(setup.length);
    // Only standard and vendor request types are served; class requests, and vendor requests to
    // any recipient but the device, fall through and stall.
    switch (setup.requestType & kTypeMask) {
    case kTypeStandard:
        // Injected standard faults are checked before the request is looked at; hangs and delays
        // apply only to vendor requests.
        if (const auto fault = takeControlFault(setup.request, true))
            return {0, *fault, 0, {}};
        return standardRequest(setup, data);
    case kTypeVendor:
        if ((setup.requestType & kRecipientMask) != kRecipientDevice)
            break;
        if (m_controlHangs > 0) {
            --m_controlHangs;
            // Without a delay, hang returns only after endHangs, so it always carries the status
            // endHangs set.
            return {0, *hang(lock), 0, {}};
        }
        if (m_controlDelay.count() > 0) {
            // A delay ended early by a release, reset or unplug returns that status; otherwise the
            // request goes on after the full delay.
            if (const auto ended = hang(lock, m_controlDelay))
                return {0, *ended, 0, {}};
            // The lock was released during the delay, so the connection is checked again.
            if (!m_connected)
                return {0, UsbStatus::NoDevice, 0, {}};
        }
        return vendorRequest(setup, data);
    }
    return {0, UsbStatus::Stall, 0, {}};
}

TransferResult Norq3Device::vendorRequest(const SetupPacket &setup, std::span<std::uint8_t> data)
{
    // Vendor faults are matched separately from standard ones, by the standard flag being false.
    if (const auto fault = takeControlFault(setup.request, false))
        return {0, *fault, 0, {}};
    // The controller's requests take no wValue or wIndex; any other value stalls before the
    // controller sees it.
    if (setup.value != 0 || setup.index != 0)
        return {0, UsbStatus::Stall, 0, {}};
    std::vector<std::uint8_t> &answer = m_answer;
    // An IN request passes no OUT data to the controller.
    const std::span<const std::uint8_t> out = setup.isIn() ? std::span<const std::uint8_t>() : data;
    // Taken before the request so a change in whether records may run, by pause, resume or abort,
    // can be detected.
    const bool couldRun = mayExecuteRecord();
    if (!m_controller.vendorRequest(setup.request, setup.isIn(), out, setup.length, answer))
        return {0, UsbStatus::Stall, 0, {}};
    // Counts only accepted requests; the first record's entry stores this count.
    ++m_vendorRequests;
    if (setup.request == machine::CMD_ABORT)
        flushRecords();
    takeInterruptFlags();
    // The device thread is woken only when the request started or stopped its records (what
    // completes a transfer wakes it on its own): a plain command, such as a state read, does
    // not cost the thread a wake-up.
    if (mayExecuteRecord() != couldRun)
        m_wake.notify_all();
    // The controller keeps an IN answer within inLength, which is data's size after trimming.
    std::copy(answer.begin(), answer.end(), data.begin());
    // An IN request reports the answer's length, which may be shorter than wLength; an OUT request
    // reports the whole data stage.
    return {0, UsbStatus::Success, setup.isIn() ? answer.size() : data.size(), {}};
}

std::optional<UsbStatus> Norq3Device::hang(std::unique_lock<std::mutex> &lock,
                                           std::optional<std::chrono::milliseconds> delay)
{
    // endHangs bumps the generation, so every request already waiting sees a change and ends,
    // while a request that starts hanging later captures the new value and waits for the next
    // release.
    const std::uint64_t generation = m_hangGeneration;
    const auto ended = [&] { return m_hangGeneration != generation; };
    // A release with no request waiting does nothing, so it is not remembered for a later hang.
    ++m_hungRequests;
    if (delay)
        m_unhang.wait_for(lock, *delay, ended);
    else
        m_unhang.wait(lock, ended);
    --m_hungRequests;
    // Only a delay that ran out without a release gives nullopt, and the caller then carries on
    // normally.
    if (!ended())
        return std::nullopt;
    return m_hangEnd;
}

std::optional<UsbStatus> Norq3Device::takeControlFault(std::uint8_t request, bool standard)
{
    // The first matching fault in the order added wins; kAnyRequest matches every request of its
    // kind.
    const auto fault = std::find_if(m_controlFaults.begin(), m_controlFaults.end(), [&](const ControlFault &f) {
        return f.standard == standard && (f.request == kAnyRequest || f.request == request);
    });
    if (fault == m_controlFaults.end())
        return std::nullopt;
    const UsbStatus status = fault->status;
    // A one-time fault is spent by its first match; other repeat kinds stay until
    // clearControlFaults.
    if (fault->repeat == FaultRepeat::Once)
        m_controlFaults.erase(fault);
    return status;
}

TransferResult Norq3Device::standardRequest(const SetupPacket &setup, std::span<std::uint8_t> data)
{
    const TransferResult stall{0, UsbStatus::Stall, 0, {}};
    // An OUT-direction request that needs an answer stalls; a short wLength truncates the answer
    // and still succeeds.
    const auto answer = [&](std::span<const std::uint8_t> bytes) {
        if (!setup.isIn())
            return stall;
        const std::size_t n = std::min(bytes.size(), data.size());
        std::copy_n(bytes.begin(), n, data.begin());
        return TransferResult{0, UsbStatus::Success, n, {}};
    };
    const auto done = TransferResult{0, UsbStatus::Success, 0, {}};
    const std::uint8_t recipient = setup.requestType & kRecipientMask;

    switch (setup.request) {
    case kRequestGetDescriptor:
        if (recipient != kRecipientDevice)
            return stall;
        // A device descriptor is answered for any index, the configuration descriptor only for
        // index 0.
        if (setup.value >> 8 == kDescriptorDevice)
            return answer(DeviceDescriptor());
        if (setup.value == kDescriptorConfiguration << 8)
            return answer(ConfigurationDescriptor(m_controller.settings().alternateSetting1));
        return stall;
    case kRequestGetStatus: {
        // Answers two zero bytes for any recipient.
        const std::uint8_t zero[2] = {0, 0};
        return answer(zero);
    }
    case kRequestGetConfiguration:
        // Reports 0 until a configuration is set.
        return answer(std::span<const std::uint8_t>(&m_configuration, 1));
    case kRequestGetInterface:
        if (m_configuration == 0 || setup.index != 0)
            return stall;
        return answer(std::span<const std::uint8_t>(&m_alternateSetting, 1));
    case kRequestSetConfiguration:
        // Value 0 unconfigures the device; bulk and interrupt submissions then fail with Invalid.
        if (setup.isIn() || (setup.value != 0 && setup.value != kConfigurationValue))
            return stall;
        // Selecting a configuration (again) ends what ran on the old one.
        endAllTransfers(UsbStatus::Cancelled);
        m_configuration = std::uint8_t(setup.value);
        // A new configuration always starts on alternate setting 0.
        m_alternateSetting = 0;
        return done;
    case kRequestSetInterface: {
        // Alternate setting 1 exists only when the settings offer it.
        const bool offered = setup.value == 0 || (setup.value == 1 && m_controller.settings().alternateSetting1);
        if (setup.isIn() || recipient != kRecipientInterface || m_configuration == 0 || setup.index != 0 || !offered)
            return stall;
        endAllTransfers(UsbStatus::Cancelled);
        m_alternateSetting = std::uint8_t(setup.value);
        return done;
    }
    case kRequestClearFeature:
        // Clearing an endpoint halt (value 0, ENDPOINT_HALT): the pipe reset of the host.
        if (recipient != kRecipientEndpoint || setup.value != 0)
            return stall;
        if (setup.index == kInterruptInEndpoint)
            m_interruptHalted = false;
        else if (setup.index == kBulkOutEndpoint)
            m_bulkHalted = false;
        else
            return stall;
        return done;
    }
    return stall;
}

// ---- Bulk and interrupt transfers

UsbStatus Norq3Device::submitBulkOut(std::span<const std::uint8_t> data, TransferCallback done, TransferId *id)
{
    std::lock_guard lock(m_mutex);
    if (!m_connected)
        return UsbStatus::NoDevice;
    // The returned status only says whether the transfer was accepted; after Success the outcome,
    // even a failure, always arrives through the callback.
    if (m_configuration == 0 || data.size() > machine::kMaxTransferSize)
        return UsbStatus::Invalid;
    if (!m_portEnabled)
        return UsbStatus::NotResponding;
    Transfer transfer{nextId(), std::move(done), data.size()};
    if (id)
        *id = transfer.id;
    // A halted endpoint is accepted and then completes with Stall, without taking any bytes.
    if (m_bulkHalted) {
        complete(std::move(transfer), UsbStatus::Stall, 0);
        return UsbStatus::Success;
    }
    if (m_bulkFailures > 0) {
        --m_bulkFailures;
        // An injected Stall also halts the endpoint, so later pieces stall until CLEAR_FEATURE;
        // other statuses fail only the counted pieces.
        m_bulkHalted = m_bulkFailureStatus == UsbStatus::Stall;
        complete(std::move(transfer), m_bulkFailureStatus, 0);
        return UsbStatus::Success;
    }
    if (m_bulkHolds > 0) {
        --m_bulkHolds;
        // A held piece takes no bytes and completes only when cancelled or ended by reset,
        // reconfiguration or unplug.
        m_heldPieces.push_back(std::move(transfer));
        return UsbStatus::Success;
    }
    Piece piece;
    // Piece derives from Transfer; the transfer part is moved into the piece's base.
    static_cast<Transfer &>(piece) = std::move(transfer);
    if (m_bulkPartialFailure) {
        const auto [taken, status] = *m_bulkPartialFailure;
        m_bulkPartialFailure.reset();
        // Only the first n bytes are taken: whole records among them still queue and run, a tail
        // stays in m_partialRecord, and the piece completes at once with the status and n bytes.
        const std::size_t n = std::min(taken, data.size());
        takeRecordBytes(piece, data.first(n));
        // Marks the piece whose bytes may sit in m_partialRecord, so cancelling it can discard
        // them.
        m_lastPieceId = piece.id;
        m_bulkHalted = status == UsbStatus::Stall;
        complete(std::move(piece), status, n);
        m_wake.notify_all();
        return UsbStatus::Success;
    }
    takeRecordBytes(piece, data);
    m_lastPieceId = piece.id;
    m_pieces.push_back(std::move(piece));
    // A piece with no whole record ending in it completes here if it is at the front.
    completeFinishedPieces();
    m_wake.notify_all();
    return UsbStatus::Success;
}

// Records may straddle pieces: bytes gather until a whole record is there.
void Norq3Device::takeRecordBytes(Piece &piece, std::span<const std::uint8_t> data)
{
    // If the previous piece left k bytes of a record, the first record here ends at offset
    // kMotionRecordSize minus k, and that offset becomes its endOffset.
    for (std::size_t i = 0; i < data.size(); ++i) {
        m_partialRecord.push_back(data[i]);
        if (m_partialRecord.size() < machine::kMotionRecordSize)
            continue;
        const MotionRecord record =
            machine::DecodeMotionRecord(std::span<const std::uint8_t, machine::kMotionRecordSize>(m_partialRecord.data(), machine::kMotionRecordSize));
        m_partialRecord.clear();
        // Every decoded record is logged, including the one dropped after an abort.
        logRecord(record);
        // The drop flag is spent by the first record completed after the abort; later records
        // queue normally.
        if (std::exchange(m_dropPartialRecord, false))
            continue;
        m_records.push_back({record, piece.id, i + 1});
        // A record counts against the piece holding its last byte, even when it began in an
        // earlier piece.
        ++piece.recordsLeft;
    }
}

void Norq3Device::logRecord(const MotionRecord &record)
{
    // Stamps the first record since the counters were cleared with its arrival time and the number
    // of vendor requests accepted before it.
    if (++m_recordsReceived == 1) {
        m_firstRecord = FirstRecord{std::chrono::steady_clock::now(), m_vendorRequests};
        m_firstRecordCame.notify_all();
    }
    m_recordLog.push_back(record);
    const Norq3Settings &settings = m_controller.settings();
    // The log keeps the smaller of the count limit and the byte budget divided by the record size,
    // but at least one entry; were a record 16 bytes, the default 4 MiB gives 262,144 entries.
    const std::size_t limit = std::max<std::size_t>(std::min(settings.logLimit, settings.logBytes / sizeof record), 1);
    while (m_recordLog.size() > limit)
        m_recordLog.pop_front();
}

UsbStatus Norq3Device::submitInterruptIn(std::size_t length, TransferCallback done, TransferId *id)
{
    std::lock_guard lock(m_mutex);
    if (!m_connected)
        return UsbStatus::NoDevice;
    // A zero-length poll could hold no packet, so it is refused.
    if (m_configuration == 0 || length == 0)
        return UsbStatus::Invalid;
    if (!m_portEnabled)
        return UsbStatus::NotResponding;
    Transfer transfer{nextId(), std::move(done), length};
    if (id)
        *id = transfer.id;
    if (m_interruptHalted) {
        complete(std::move(transfer), UsbStatus::Stall, 0);
        return UsbStatus::Success;
    }
    if (m_interruptFailures > 0) {
        --m_interruptFailures;
        m_interruptHalted = m_interruptFailureStatus == UsbStatus::Stall;
        complete(std::move(transfer), m_interruptFailureStatus, 0);
        return UsbStatus::Success;
    }
    // Waits until a packet exists; a packet already waiting completes it at once.
    m_interruptIn.push_back(std::move(transfer));
    deliverPackets();
    return UsbStatus::Success;
}

bool Norq3Device::cancelTransfer(TransferId id)
{
    std::lock_guard lock(m_mutex);
    const auto matches = [id](const Transfer &t) { return t.id == id; };
    if (const auto piece = std::find_if(m_pieces.begin(), m_pieces.end(), matches); piece != m_pieces.end()) {
        // Only this piece's queued records go; records of earlier pieces keep their places.
        std::erase_if(m_records, [id](const QueuedRecord &r) { return r.piece == id; });
        // The head record may have changed, so its due time is recomputed.
        m_recordDue.reset();
        // Unfinished record bytes belong only to the latest piece, so they go only when that piece
        // is cancelled.
        if (id == m_lastPieceId) {
            m_partialRecord.clear();
            m_dropPartialRecord = false;
        }
        Piece cancelled = std::move(*piece);
        m_pieces.erase(piece);
        // Reports the bytes of the records already carried out, not the bytes received.
        const std::size_t done = cancelled.bytesDone;
        complete(std::move(cancelled), UsbStatus::Cancelled, done);
        // Removing this piece may uncover later pieces that had already finished.
        completeFinishedPieces();
        return true;
    }
    if (const auto held = std::find_if(m_heldPieces.begin(), m_heldPieces.end(), matches); held != m_heldPieces.end()) {
        Transfer cancelled = std::move(*held);
        m_heldPieces.erase(held);
        complete(std::move(cancelled), UsbStatus::Cancelled, 0);
        return true;
    }
    if (const auto in = std::find_if(m_interruptIn.begin(), m_interruptIn.end(), matches); in != m_interruptIn.end()) {
        Transfer cancelled = std::move(*in);
        m_interruptIn.erase(in);
        complete(std::move(cancelled), UsbStatus::Cancelled, 0);
        return true;
    }
    return false;
}

// An abort drops every record not yet carried out; the pieces they came in have been taken
// whole and complete. A record partly received belongs to the dropped stream: the rest of it
// may still come in the next piece of the same write, so its bytes are counted off and it is
// dropped once whole, and the records after it stay in step.
void Norq3Device::flushRecords()
{
    m_records.clear();
    m_recordDue.reset();
    // Set only when record bytes are pending; the rest of that record is then counted off and
    // discarded once complete.
    m_dropPartialRecord = !m_partialRecord.empty();
    // Every pending piece now waits for nothing and completes with its full length.
    for (Piece &piece : m_pieces)
        piece.recordsLeft = 0;
    completeFinishedPieces();
}

void Norq3Device::endAllTransfers(UsbStatus status)
{
    // Unlike an abort, the partial record is discarded outright, and pieces complete with the
    // ended status and only the bytes already run.
    m_records.clear();
    m_recordDue.reset();
    m_partialRecord.clear();
    m_dropPartialRecord = false;
    for (Piece &piece : m_pieces) {
        const std::size_t done = piece.bytesDone;
        complete(std::move(piece), status, done);
    }
    m_pieces.clear();
    for (Transfer &held : m_heldPieces)
        complete(std::move(held), status, 0);
    m_heldPieces.clear();
    // Waiting polls end too, but queued packets stay; only unplug clears them.
    for (Transfer &in : m_interruptIn)
        complete(std::move(in), status, 0);
    m_interruptIn.clear();
}

// ---- Port

PortStatus Norq3Device::portStatus() const
{
    std::lock_guard lock(m_mutex);
    // A disconnected device never reports an enabled port.
    return {m_connected, m_connected && m_portEnabled};
}

UsbStatus Norq3Device::resetPort()
{
    std::lock_guard lock(m_mutex);
    if (!m_connected)
        return UsbStatus::NoDevice;
    // A counted reset failure returns its status and leaves the port as it was.
    if (m_portResetFailures > 0) {
        --m_portResetFailures;
        return m_portResetFailureStatus;
    }
    // A successful reset re-enables the port, ends every transfer and releases hangs; the
    // configuration and endpoint halts are left as they are.
    m_portEnabled = true;
    endAllTransfers(UsbStatus::Cancelled);
    endHangs(UsbStatus::Cancelled);
    return UsbStatus::Success;
}

void Norq3Device::endHangs(UsbStatus status)
{
    // With nobody waiting nothing is recorded, so a later hang still waits for its own release.
    if (m_hungRequests == 0)
        return;
    m_hangEnd = status;
    ++m_hangGeneration;
    m_unhang.notify_all();
}

void Norq3Device::disablePort()
{
    std::lock_guard lock(m_mutex);
    // Transfers already queued are not ended; only new submissions and control requests fail with
    // NotResponding.
    m_portEnabled = false;
}

void Norq3Device::failPortResets(int count, UsbStatus status)
{
    std::lock_guard lock(m_mutex);
    m_portResetFailures = count;
    m_portResetFailureStatus = status;
}

void Norq3Device::setDisconnectHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_mutex);
    m_disconnectHandler = std::move(handler);
}

void Norq3Device::unplug()
{
    std::lock_guard lock(m_mutex);
    if (!m_connected)
        return;
    // Submissions and control requests now fail with NoDevice.
    m_connected = false;
    m_configuration = 0;
    endAllTransfers(UsbStatus::NoDevice);
    endHangs(UsbStatus::NoDevice);
    m_packets.clear();
    if (m_disconnectHandler)
        m_callbacks.push_back(m_disconnectHandler);
    m_wake.notify_all();
}

// ---- Test controls

void Norq3Device::setInputs(std::uint32_t inputs)
{
    std::lock_guard lock(m_mutex);
    // The time of the change is kept so tests can measure how long the host took to react.
    m_inputsSetAt = std::chrono::steady_clock::now();
    m_controller.setInputs(inputs);
    takeInterruptFlags();
}

void Norq3Device::pulseTrigger(std::uint32_t mask, bool activeLow)
{
    std::lock_guard lock(m_mutex);
    m_inputsSetAt = std::chrono::steady_clock::now();
    m_controller.pulseTrigger(mask, activeLow);
    takeInterruptFlags();
}

void Norq3Device::setStateBits(std::uint16_t set, std::uint16_t clear)
{
    std::lock_guard lock(m_mutex);
    m_controller.setStateBits(set, clear);
    // The new state may pause or resume records, so the thread re-checks.
    m_wake.notify_all();
}

void Norq3Device::raiseMotorEvent(int motorState)
{
    std::lock_guard lock(m_mutex);
    m_controller.raiseMotorEvent(motorState);
    takeInterruptFlags();
}

void Norq3Device::failControlRequests(UsbStatus status, FaultRepeat repeat, int request)
{
    std::lock_guard lock(m_mutex);
    // request may be kAnyRequest to fail every vendor request.
    m_controlFaults.push_back({status, repeat, request, false});
}

void Norq3Device::failStandardRequests(UsbStatus status, FaultRepeat repeat, int request)
{
    std::lock_guard lock(m_mutex);
    m_controlFaults.push_back({status, repeat, request, true});
}

void Norq3Device::hangControlRequests(int count)
{
    std::lock_guard lock(m_mutex);
    // Replaces any earlier count; each hung request consumes one.
    m_controlHangs = count;
}

void Norq3Device::slowControlRequests(std::chrono::milliseconds delay)
{
    std::lock_guard lock(m_mutex);
    m_controlDelay = delay;
}

void Norq3Device::releaseHungRequests()
{
    std::lock_guard lock(m_mutex);
    // Hung requests end with Timeout.
    endHangs(UsbStatus::Timeout);
}

int Norq3Device::hungRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_hungRequests;
}

int Norq3Device::armedControlHangs() const
{
    // Read without the lock, so m_controlHangs is atomic.
    return m_controlHangs.load();
}

void Norq3Device::clearControlFaults()
{
    std::lock_guard lock(m_mutex);
    m_controlFaults.clear();
    m_controlHangs = 0;
    m_controlDelay = std::chrono::milliseconds(0);
    // Requests already hung end with Timeout, as with releaseHungRequests.
    endHangs(UsbStatus::Timeout);
}

void Norq3Device::setPauseNotification(bool notify)
{
    std::lock_guard lock(m_mutex);
    m_controller.setPauseNotification(notify);
}

void Norq3Device::failBulkPieces(int count, UsbStatus status)
{
    std::lock_guard lock(m_mutex);
    m_bulkFailures = count;
    m_bulkFailureStatus = status;
}

void Norq3Device::failBulkPieceAfter(std::size_t bytes, UsbStatus status)
{
    std::lock_guard lock(m_mutex);
    // Applies to the next piece only and is then used up.
    m_bulkPartialFailure = {bytes, status};
}

void Norq3Device::failInterruptPolls(int count, UsbStatus status)
{
    std::lock_guard lock(m_mutex);
    m_interruptFailures = count;
    m_interruptFailureStatus = status;
}

bool Norq3Device::endpointHalted(std::uint8_t endpoint) const
{
    std::lock_guard lock(m_mutex);
    return endpoint == kBulkOutEndpoint ? m_bulkHalted : endpoint == kInterruptInEndpoint && m_interruptHalted;
}

void Norq3Device::setMotionTime(bool on)
{
    std::lock_guard lock(m_mutex);
    m_motionTime = on;
    // The head record's due time is recomputed under the new setting.
    m_recordDue.reset();
    m_wake.notify_all();
}

void Norq3Device::neverCompleteBulkPieces(int count)
{
    std::lock_guard lock(m_mutex);
    // The next count pieces are held instead of taken.
    m_bulkHolds = count;
}

void Norq3Device::queueInterruptPacket(std::vector<std::uint8_t> packet)
{
    std::lock_guard lock(m_mutex);
    // A packet queued while unplugged is dropped, not kept.
    if (!m_connected)
        return;
    m_packets.push_back({false, 0, std::move(packet)});
    deliverPackets();
}

void Norq3Device::closeRecordGate()
{
    std::lock_guard lock(m_mutex);
    m_gateOpen = false;
    // Closing also discards any allowance left over.
    m_allowedRecords = 0;
}

void Norq3Device::allowRecords(std::size_t count)
{
    std::lock_guard lock(m_mutex);
    // Allowances add up across calls.
    m_allowedRecords += count;
    m_wake.notify_all();
}

void Norq3Device::openRecordGate()
{
    std::lock_guard lock(m_mutex);
    // An open gate ignores the allowance, which stays for the next closing only if closeRecordGate
    // is not called, since closing zeroes it.
    m_gateOpen = true;
    m_wake.notify_all();
}

std::vector<MotionRecord> Norq3Device::recordLog() const
{
    std::lock_guard lock(m_mutex);
    return {m_recordLog.begin(), m_recordLog.end()};
}

std::size_t Norq3Device::recordsReceived() const
{
    std::lock_guard lock(m_mutex);
    return m_recordsReceived;
}

std::optional<Norq3Device::FirstRecord> Norq3Device::firstRecord() const
{
    std::lock_guard lock(m_mutex);
    return m_firstRecord;
}

bool Norq3Device::waitFirstRecord(std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    return m_firstRecordCame.wait_for(lock, limit, [this] { return m_firstRecord.has_value(); });
}

std::optional<std::chrono::steady_clock::time_point> Norq3Device::inputsSetAt() const
{
    std::lock_guard lock(m_mutex);
    return m_inputsSetAt;
}

std::size_t Norq3Device::queuedRecords() const
{
    std::lock_guard lock(m_mutex);
    return m_records.size();
}

Norq3Controller Norq3Device::controller() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy taken under the lock, so callers read a consistent snapshot while the device
    // keeps running.
    return m_controller;
}

void Norq3Device::clearLogs()
{
    std::lock_guard lock(m_mutex);
    m_recordLog.clear();
    m_recordsReceived = 0;
    m_vendorRequests = 0;
    // The first record is forgotten, so waitFirstRecord waits for the next one; queued records and
    // transfers are not touched.
    m_firstRecord.reset();
    m_controller.clearLogs();
}

} // namespace sim
