#pragma once

// The inner working of the simulated Norq3 controller: its answers to vendor requests, its
// inputs, outputs and state word, and the motion it carries out for each motion record. It
// knows nothing of transfers or threads; Norq3Device drives it under its lock.

#include "machine/command_set.h"
#include "machine/motion_record.h"
#include "sim/plot.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace sim {

using machine::MotionRecord;

// Position of an axis after it has been homed, in steps from its home switch.
inline constexpr std::int32_t kHomePosition = 100;

// The controller's own firmware version, which it reports where the device host writes its
// version over it.
inline constexpr std::uint32_t kFirmwareVersion = 0x00030001;

// What a controller reports about itself.
struct Norq3Settings {
    std::uint16_t unit = 0;         // serial number; the program names the machine "USB<unit+1>"
    std::uint16_t boardVersion = 1;
    std::uint16_t configValue = 0;  // resolves the XY configuration "Auto"
    bool alternateSetting1 = false; // offers 28-byte status packets
    // Records take the time their moves take at the configured speeds (off: at once).
    bool motionTime = false;
    // The most entries each log keeps (records, plot points, vendor requests, LCD bytes), and
    // the most bytes the entries of each log take (a plot's strokes and a request's data
    // included); the oldest go first, so a long run does not grow without end.
    std::size_t logLimit = 1'000'000;
    std::size_t logBytes = 4 * 1024 * 1024;
};

// Speed in steps per second of moves the controller has no speed for.
inline constexpr std::uint32_t kDefaultStepsPerSecond = 4000;

// A vendor request as it reached the controller.
struct VendorRequestLogEntry {
    std::uint8_t request = 0;
    bool in = false;
    std::vector<std::uint8_t> data; // the OUT data stage
    bool accepted = false;
};

class Norq3Controller {
public:
    explicit Norq3Controller(const Norq3Settings &settings);

    const Norq3Settings &settings() const { return m_settings; }

    // Carries out one vendor request. `out` is the host's data stage of an OUT request; an IN
    // request's answer goes to `answer`, at most `inLength` bytes. False when the controller
    // does not take the request as given (unknown request, wrong direction or length): the
    // device then stalls it.
    bool vendorRequest(std::uint8_t request, bool in, std::span<const std::uint8_t> out,
                       std::uint16_t inLength, std::vector<std::uint8_t> &answer);

    // Carries out one motion record.
    void execute(const MotionRecord &record);
    // How long carrying out `record` from the current position takes at the configured speeds
    // (marks at the mark speed, other moves at the final speed).
    std::chrono::microseconds motionTime(const MotionRecord &record) const;

    // True while the controller takes motion records (it is not paused).
    bool isRunning() const { return (m_state & machine::STATE_PAUSED) == 0; }

    // Interrupt status flags raised since the last call.
    std::uint16_t takeInterruptFlags();

    // Test controls. Each raises the interrupt flags a real controller would.
    void setInputs(std::uint32_t inputs);
    // Makes the inputs of `mask` active until the host has read them once, then inactive. An
    // active-low input is held low for the pulse and high otherwise.
    void pulseTrigger(std::uint32_t mask, bool activeLow = false);
    void setStateBits(std::uint16_t set, std::uint16_t clear);
    void raiseMotorEvent(int motorState);
    // Whether CMD_PAUSE raises its motor event (a faulty controller never reports it).
    void setPauseNotification(bool notify);

    // Forgets the plot, the request log and the LCD bytes (a stroke in progress goes on).
    void clearLogs();

    std::uint16_t state() const { return m_state; }
    std::uint32_t inputs() const { return m_inputs; }
    std::uint32_t outputs() const { return m_outputs; }
    machine::HotInputRecord hotInputs() const { return m_hotInputs; }
    machine::PositionRecord position() const { return m_position; }
    bool stylusDown() const { return m_stylusDown; }
    bool opened() const { return m_opened; }
    const Plot &plot() const { return m_plot; }
    const std::deque<VendorRequestLogEntry> &requestLog() const { return m_requestLog; }
    const std::optional<machine::SpeedRecord> &speed() const { return m_speed; }
    const std::array<std::optional<machine::MotorRecord>, 4> &motors() const { return m_motors; }
    const std::vector<std::uint8_t> &lcdBytes() const { return m_lcd; }
    // Records whose lower or raise bit contradicts the stylus: lowering a stylus that is down,
    // raising one that is up, marking without lowering a raised stylus, travelling without
    // raising a lowered one. The plot alone cannot show them.
    std::size_t stylusContradictions() const { return m_stylusContradictions; }

private:
    bool takeOutRequest(std::uint8_t request, std::span<const std::uint8_t> out);
    void answerInRequest(std::uint8_t request, std::vector<std::uint8_t> &answer);
    void changeInputs(std::uint32_t inputs);
    void pause(bool notify);
    void moveTo(const MotionRecord &record, bool marking);
    void stepPacked(const MotionRecord &record);
    void lowerStylus();
    void raiseStylus();
    void drawTo(PlotPoint point);
    void home(const MotionRecord &record);
    void checkStylusBits(std::uint16_t code);
    void trimLogs();
    void trimPlot(std::size_t limit, std::size_t bytes);
    void trimRequestLog(std::size_t limit, std::size_t bytes);

    Norq3Settings m_settings;
    std::uint16_t m_state = machine::STATE_INITIALISED;
    std::uint32_t m_inputs = 0;
    std::uint32_t m_outputs = 0;
    std::uint32_t m_pulse = 0;
    std::uint32_t m_pulseLow = 0;
    bool m_pauseNotification = true;
    std::size_t m_stylusContradictions = 0;
    std::size_t m_plotPoints = 0;
    std::size_t m_plotBytes = 0;
    std::size_t m_requestLogBytes = 0;
    machine::HotInputRecord m_hotInputs;
    machine::PositionRecord m_position;
    bool m_stylusDown = false;
    bool m_opened = false;
    std::uint16_t m_interruptFlags = 0;
    Plot m_plot;
    std::deque<VendorRequestLogEntry> m_requestLog;
    std::optional<machine::SpeedRecord> m_speed;
    std::array<std::optional<machine::MotorRecord>, 4> m_motors;
    std::vector<std::uint8_t> m_lcd;
};

} // namespace sim
