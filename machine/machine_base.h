#pragma once

#include "machine/command_set.h"
#include "machine/lcd.h"
#include "machine/machine_config.h"
#include "machine/motion_block_writer.h"
#include "machine/status_stamp.h"
#include "machine/trigger_gate.h"
#include "model/fixed16.h"
#include "model/machine_geometry.h"
#include "model/tree_item.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>

namespace datasources {
class CAuxPort;
class CTcpPort;
struct AuxPortSettings;
struct TcpPortSettings;
}

namespace geometry {
struct StrokeTransform;
}

namespace model {
class ProgramMessages;
}

namespace machine {

// A move of the head outside a mark: the mode (above 0 a jog move, else a plain stop) and the
// absolute target of each axis in steps.
struct JogRequest {
    std::int32_t mode = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 0;
    std::int32_t z = 0;
};

// Answers of GetState.
enum MachineState : int {
    MACHINE_READY = 0,
    MACHINE_NO_DEVICE = 1,
    MACHINE_NOT_INITIALISED = 2,
    MACHINE_BUSY = 3,
    MACHINE_WRONG_VERSION = 4,
};

// Slots of the machine's I/O assignments (m_io).
enum IoSlot : int {
    IO_TRIGGER = 0,
    IO_RESET = 1,
    IO_ACKNOWLEDGE = 2,
    IO_PART_PRESENT = 3,
    IO_ESTOP = 4,
    IO_ENABLE = 5,
    IO_FAULT = 8,
    IO_AUDIBLE = 9,
    IO_READY = 10,
    IO_COMPLETE = 11,
    IO_SLOT_COUNT = 12,
};

// Axes of the motor records, in the order the controller numbers them.
enum MotorAxis : int { AXIS_X = 0, AXIS_Y = 1, AXIS_Z = 2, AXIS_W = 3 };

// One marking machine as the rest of the program sees it. This class is also the do-nothing
// machine the configuration creates for a name that is no controller: every operation does
// nothing and Open fails, so loading stops at it.
//
// The configuration (CSetup) fills the public fields on the UI thread; worker threads read the
// configuration only through ConfigSnapshot, and the setup dialogs change it of a machine that
// runs under LockConfig. Fields that several threads change
// while the machine runs are atomic. Operations may be called from the UI thread and from the
// machine's own worker threads at the same time; each is safe to call concurrently unless its
// comment says otherwise. Nothing here shows a dialog except through platform::AlertBox /
// platform::ShowMessage, which any thread may call.
class CMachineBase {
public:
    // `owner` receives the machine's program messages and must outlive the machine (null: the
    // messages are dropped). `section` is the machine's section and device name.
    CMachineBase(model::ProgramMessages *owner, const QString &section);
    virtual ~CMachineBase();
    CMachineBase(const CMachineBase &) = delete;
    CMachineBase &operator=(const CMachineBase &) = delete;

    // The operations, in slot order.
    virtual QString GetErrorText(std::uint32_t error);                   // 0
    virtual int Reserved1();                                              // 1
    virtual bool Open();                                                  // 2
    virtual bool Close();                                                 // 3
    virtual bool StartJob();                                              // 4
    virtual bool Jog(const JogRequest &request);                          // 5
    virtual bool Pause(std::uint32_t notify);                             // 6
    virtual bool Resume();                                                // 7
    virtual bool Abort();                                                 // 8
    virtual bool HomeAsync();                                             // 9
    virtual bool Home(int mode, int unused1, int unused2, int zTarget, int wTarget); // 10
    virtual bool Reset();                                                 // 11
    virtual bool SendSpeed();                                             // 12
    virtual bool SendMotorConfig();                                       // 13
    virtual bool Initialize();                                            // 14
    // Hands the machine one node of a downloaded job; nonzero when it was taken.
    virtual int AddNode(unsigned kind, const QString &text, unsigned length, model::TreeItem item,
                        int flag, const QString &image);                  // 15
    virtual bool QueryValue(int kind);                                    // 16
    // Sends the strokes of `t`'s shape to the controller and advances `t` to where they end,
    // as the stroke encoder does (machine/stroke_encoder.h). A SendResult: anything but
    // SEND_DONE means the shape was not marked whole; SEND_INTERRUPTED also means that marking
    // cannot go on (the machine is aborted or its device is gone). Called on the job or
    // background thread; one sending thread at a time. The base machine sends nothing and
    // returns SEND_DONE.
    virtual int SendStrokes(geometry::StrokeTransform *t, bool noLeadShift, bool lastPart); // 17
    virtual bool LcdWrite(const std::uint8_t *bytes, std::size_t length); // 18
    virtual bool LcdCommand(std::uint16_t command, std::uint16_t delayMs); // 19
    virtual int GetState(std::uint16_t *state);                           // 20
    virtual bool IsOk();                                                  // 21
    virtual int Acquire();                                                // 22
    virtual void Release();                                               // 23
    virtual bool Reserved24();                                            // 24
    virtual bool IsStandalone();                                          // 25
    virtual bool OpenAuxPort(datasources::AuxPortSettings *settings);     // 26
    virtual bool OpenTcp(datasources::TcpPortSettings *settings);         // 27
    virtual void WaitBackground();                                        // 28
    virtual int GetAudibleOutput();                                       // 29
    // Releases the job threads of every machine that wait for a trigger armed before
    // `armedBefore` (trigger_gate.h); true when one was waiting.
    virtual bool Trigger(TriggerStamp armedBefore);                       // 30
    virtual int GetReadyOutput();                                         // 31
    virtual bool IsJobStarted();                                          // 32
    virtual void SetAudible(bool on);                                     // 33
    virtual void SetReady(bool on);                                       // 34
    virtual void SetFault(bool on);                                       // 35
    virtual void SetComplete(bool on);                                    // 36
    virtual bool SetOutputByName(const QString &outputs, bool state);     // 37
    virtual bool SetOutputBit(std::int16_t number, bool clear);           // 38
    // Any pointer may be null.
    virtual bool GetVersion(std::uint32_t *version, std::uint16_t *board, std::uint32_t *config,
                            std::uint16_t *unit, std::uint16_t *faults);  // 39
    virtual void SignalBuffer();                                          // 40
    // Sets the controller's hot-input masks; on success they are the masks in force.
    virtual bool SetHotInput(std::uint32_t first, std::uint32_t second);  // 41
    virtual bool GetInputOutput(std::uint32_t *inputs, std::uint32_t *outputs); // 42
    virtual bool IsPartPresent();                                         // 43
    virtual bool GetPosition(std::int32_t *w, std::int32_t *x, std::int32_t *y,
                             std::int32_t *z);                            // 44
    virtual bool GetEncoderUpdate(std::array<std::uint8_t, EncoderRecord::kSize> &out); // 45
    virtual int Reserved46();                                             // 46
    virtual int Reserved47();                                             // 47
    virtual bool IsDisabled();                                            // 48
    virtual bool IsHeadEnabled();                                         // 49
    virtual bool IsOpen();                                                // 50
    virtual bool TestInterrupt();                                         // 51
    virtual bool ArmTrigger();                                            // 52
    virtual bool ResolveConfig();                                         // 53

    // The hot-input masks last set with success ((0, 0) before any), so that whoever changes
    // them for a while can put them back. Any thread.
    HotInputRecord HotInputsInForce() const;

    // The machine's serial port and TCP/IP link as the job threads read them: a copy that
    // stays usable while held, even when the UI thread opens the port again meanwhile (the
    // replaced port is closed, so a read on it ends). Null when the machine has none. Any
    // thread.
    virtual std::shared_ptr<datasources::CAuxPort> AuxPort() const;
    virtual std::shared_ptr<datasources::CTcpPort> TcpPort() const;
    // The stop token for reads and writes on those ports and for a job's wait for the
    // operator's prompt: it stops when the machine is aborted or closed, and a new job gets a
    // fresh one. Any thread.
    virtual std::stop_token PortStopToken() const;
    // True from StartJob until the job thread ends (the base machine runs no job). Any thread.
    virtual bool JobRunning() const;
    // Whether the machine's device is there to be used or opened: held and not removed, or,
    // when the machine holds none, offered again (the base machine has none). UI thread.
    virtual bool DeviceAttached() const;

    // The configuration fields the job and homing threads use (geometry, HPGL scale, offsets,
    // motor records, home inputs and homing order), copied under the configuration lock. Any
    // thread.
    MachineConfig ConfigSnapshot() const;
    // Held by the UI thread while it writes those fields, so that a snapshot is never taken
    // half-way through a change.
    [[nodiscard]] std::unique_lock<std::mutex> LockConfig() const { return std::unique_lock(m_configMutex); }

    // Sets the abort flag and wakes this machine's job thread if it waits for its trigger, so
    // that a job aborted while it waits ends at once. Every path that aborts a job goes through
    // it. Any thread.
    void RaiseAbort();

    model::ProgramMessages *m_pOwner;
    std::atomic<bool> m_bAbort{false};
    std::atomic<bool> m_bJobStarted{false};
    LcdBinding m_lcd;

    QString m_strConfigXY;
    QString m_strConfigName; // the resolved XY configuration
    QString m_strConfigW;
    QString m_strConfigZ;
    QString m_strConfigStylus;

    model::MachineGeometry m_geometry;
    std::array<std::int32_t, 4> m_encoder{}; // encoder values X, Y, W, Z
    // The HPGL scale of this machine's XY configuration (logo import).
    double m_dHpglScale = 0.20;

    SpeedValues m_speed;
    int m_nDepthSelect = 0;
    int m_nSpeedSelect = 0;

    std::array<MotorRecord, 4> m_motor{};
    // The configured home inputs of the axes as I/O bit codes (the motor records hold the
    // controller's 16-bit masks of them).
    std::array<std::int16_t, 4> m_homeCode{};
    std::array<std::int16_t, IO_SLOT_COUNT> m_io{};

    QString m_strSection;
    // When this machine object was made: messages stamped before it (machine/status_stamp.h)
    // were about a machine it replaced.
    const StatusStamp m_created = StampStatus();
    // The status line the window shows for the machine, and the stamp of the state it shows
    // (UI thread).
    QString m_strStatus;
    StatusStamp m_statusShown = m_created;
    // The last status posted outside an activity (machine/run_status.h), under its lock.
    std::mutex m_postedStatusMutex;
    QString m_strPostedStatus;
    QString m_strName;
    QString m_strHomeFirst;
    std::array<model::Fixed16, 4> m_offset{}; // X, Y, Z, W
    int m_bDisabled = 0;
    // Loading refused the keys or axis values of the machine's section: it is closed and sits
    // out every start, homing and trigger until a loading takes its settings (UI thread).
    bool m_bSectionRefused = false;

    std::atomic<std::uint16_t> m_nFaults{0};
    std::atomic<std::uint16_t> m_nFaultsTotal{0};
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nDone{0};
    std::atomic<int> m_nTotal{0};
    QString m_strJobName;

    std::atomic<std::uint16_t> m_wState{0};
    std::uint32_t m_hotMask = 0;
    std::uint32_t m_triggerMask = 0;
    int m_nIndex = 0;
    std::uint32_t m_nConfigValue = 0;
    std::uint16_t m_nUnit = 0;
    std::atomic<bool> m_bOpen{false};
    // The configuration file the machine was read from (for "Auto" configurations).
    QString m_strIniPath;

protected:
    void RememberHotInputs(std::uint32_t first, std::uint32_t second);

private:
    mutable std::mutex m_configMutex;
    // first in the low half, second in the high half.
    std::atomic<std::uint64_t> m_hotInputsInForce{0};
};

} // namespace machine
