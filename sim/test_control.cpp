/*
 * Carries out one line of the test-control protocol, "command unit arguments", and answers with
 * "ok", possibly followed by values, or with "error" and a reason. Unplug, replug and replies go
 * to the SimUnitHost, because they work on unplugged units or on the client connection. Every
 * other command looks up the unit's Norq3Device and calls one of its test controls, and fault
 * commands are handed to Fault. Numbers are read in decimal or with a 0x prefix in hex. Each limit
 * is checked before a number is narrowed to int or uint32.
 */
#include "sim/test_control.h"

#include "sim/plot_svg.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

namespace {

// Splits on spaces, tabs, CR and LF, so runs of blanks give no empty words. The words are views
// into `line` and are valid only as long as its bytes are: "fault USB1  slow 5\r\n" gives four
// words.
std::vector<std::string_view> Words(std::string_view line)
{
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t start = line.find_first_not_of(" \t\r\n", at);
        if (start == std::string_view::npos)
            break;
        std::size_t end = line.find_first_of(" \t\r\n", start);
        if (end == std::string_view::npos)
            end = line.size();
        words.push_back(line.substr(start, end - start));
        at = end;
    }
    return words;
}

// "0x1F" gives 31. A bare "0x" keeps its prefix, so the x stops from_chars and the word is
// rejected. Signs, trailing characters and values above 64 bits all give nothing.
std::optional<std::uint64_t> Number(std::string_view word)
{
    int base = 10;
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        word.remove_prefix(2);
        base = 16;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, base);
    if (error != std::errc() || end != word.data() + word.size())
        return std::nullopt;
    return value;
}

// Only these three statuses can be named in a command.
std::optional<UsbStatus> Status(std::string_view word)
{
    if (word == "stall")
        return UsbStatus::Stall;
    if (word == "timeout")
        return UsbStatus::Timeout;
    if (word == "not-responding")
        return UsbStatus::NotResponding;
    return std::nullopt;
}

std::optional<bool> OnOff(std::string_view word)
{
    if (word == "on")
        return true;
    if (word == "off")
        return false;
    return std::nullopt;
}

std::optional<FaultRepeat> Repeat(std::string_view word)
{
    if (word == "once")
        return FaultRepeat::Once;
    if (word == "always")
        return FaultRepeat::Always;
    return std::nullopt;
}

// Lowercase hex with no leading zeros: 255 gives "0xff". Sixteen digits at most, so the buffer
// always suffices.
std::string Hex(std::uint64_t value)
{
    char buffer[20];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
    return "0x" + std::string(buffer, result.ptr);
}

std::string Error(std::string_view why)
{
    return "error " + std::string(why);
}

// The controller fields all come from one copy. Received, queued, port and hanging are read by
// separate calls afterwards, so they may reflect a slightly later moment.
std::string State(const Norq3Device &device)
{
    const Norq3Controller controller = device.controller();
    const auto position = controller.position();
    const PortStatus port = device.portStatus();
    std::string answer = "ok";
    answer += " inputs=" + Hex(controller.inputs());
    answer += " outputs=" + Hex(controller.outputs());
    answer += " hot-first=" + Hex(controller.hotInputs().first);
    answer += " hot-second=" + Hex(controller.hotInputs().second);
    answer += " state=" + Hex(controller.state());
    answer += " x=" + std::to_string(position.x);
    answer += " y=" + std::to_string(position.y);
    answer += " z=" + std::to_string(position.z);
    answer += " w=" + std::to_string(position.w);
    answer += controller.stylusDown() ? " stylus=down" : " stylus=up";
    answer += controller.opened() ? " opened=1" : " opened=0";
    answer += " received=" + std::to_string(device.recordsReceived());
    answer += " queued=" + std::to_string(device.queuedRecords());
    answer += " contradictions=" + std::to_string(controller.stylusContradictions());
    answer += port.enabled ? " port=enabled" : " port=disabled";
    answer += " hanging=" + std::to_string(device.hungRequests());
    // Times on the clock that steady_clock reads in every process of the machine (0: none):
    // when the test controls last set the inputs, and when the first motion record since the
    // logs were cleared came, after how many vendor requests.
    const auto nanoseconds = [](std::optional<std::chrono::steady_clock::time_point> at) {
        // A missing time prints 0.
        return std::to_string(at ? std::chrono::duration_cast<std::chrono::nanoseconds>(at->time_since_epoch()).count() : 0);
    };
    const auto first = device.firstRecord();
    answer += " inputs-set-ns=" + nanoseconds(device.inputsSetAt());
    answer += " first-record-ns=" + nanoseconds(first ? std::optional(first->at) : std::nullopt);
    // 0 both when no record came and when it came before any vendor request; first-record-ns tells
    // the two apart.
    answer += " requests-before-first-record=" + std::to_string(first ? first->requestsBefore : 0);
    return answer;
}

// A fault command from its third word on.
std::string Fault(Norq3Device &device, const std::vector<std::string_view> &w)
{
    // The caller guarantees a third word. `count` includes the command and the unit, so "fault
    // USB1 bulk 3 stall" has five words.
    const std::string_view kind = w[2];
    const auto argument = [&](std::size_t i) { return i < w.size() ? w[i] : std::string_view(); };
    const std::size_t count = w.size();
    if ((kind == "bulk" || kind == "interrupt" || kind == "port-reset" || kind == "bulk-after") && count == 5) {
        const auto n = Number(w[3]);
        const auto status = Status(w[4]);
        // The cap of one million keeps the int casts in range; for bulk-after the number is a byte
        // count.
        if (!n || !status || *n > 1'000'000)
            return Error("expected a count and stall, timeout or not-responding");
        if (kind == "bulk")
            device.failBulkPieces(int(*n), *status);
        else if (kind == "interrupt")
            device.failInterruptPolls(int(*n), *status);
        else if (kind == "port-reset")
            device.failPortResets(int(*n), *status);
        else
            device.failBulkPieceAfter(std::size_t(*n), *status);
        return "ok";
    }
    if (kind == "slow" && count == 4) {
        const auto milliseconds = Number(w[3]);
        if (!milliseconds || *milliseconds > 60'000)
            return Error("expected a delay of at most 60000 milliseconds");
        device.slowControlRequests(std::chrono::milliseconds(*milliseconds));
        return "ok";
    }
    if ((kind == "hold" || kind == "hang") && count == 4) {
        const auto n = Number(w[3]);
        if (!n || *n > 1'000'000)
            return Error("expected a count");
        if (kind == "hold")
            device.neverCompleteBulkPieces(int(*n));
        else
            device.hangControlRequests(int(*n));
        return "ok";
    }
    // Five words fail any request; a sixth word names one request number, from 0 to 255. For
    // example, "fault USB1 vendor stall once 0x0c" makes the next request 12 stall.
    if ((kind == "vendor" || kind == "standard") && (count == 5 || count == 6)) {
        const auto status = Status(w[3]);
        const auto repeat = Repeat(w[4]);
        const auto request = count == 6 ? Number(argument(5)) : std::optional<std::uint64_t>(kAnyRequest);
        if (!status || !repeat || !request || (count == 6 && *request > 255))
            return Error("expected stall, timeout or not-responding, once or always, and a request number");
        // Without a sixth word `request` holds kAnyRequest converted to unsigned, so `which` uses
        // the constant directly instead.
        const int which = count == 6 ? int(*request) : kAnyRequest;
        if (kind == "vendor")
            device.failControlRequests(*status, *repeat, which);
        else
            device.failStandardRequests(*status, *repeat, which);
        return "ok";
    }
    if (kind == "pause-notify" && count == 4) {
        const auto on = OnOff(w[3]);
        if (!on)
            return Error("expected on or off");
        device.setPauseNotification(*on);
        return "ok";
    }
    if (count == 3 && kind == "release") {
        device.releaseHungRequests();
        return "ok";
    }
    if (count == 3 && kind == "port-disabled") {
        device.disablePort();
        return "ok";
    }
    if (count == 3 && kind == "clear") {
        device.clearControlFaults();
        return "ok";
    }
    return Error("unknown fault or wrong arguments");
}

} // namespace

std::string RunTestControl(SimUnitHost &host, std::string_view line)
{
    const std::vector<std::string_view> w = Words(line);
    // Every command, even an unknown one, needs a unit word before anything else is checked.
    if (w.size() < 2)
        return Error("expected a command and a unit");
    const std::string_view command = w[0];
    const std::string_view unit = w[1];
    if (command == "unplug" && w.size() == 2)
        return host.unplug(unit) ? "ok" : Error("no plugged-in unit " + std::string(unit));
    if (command == "replug" && w.size() == 2)
        return host.replug(unit) ? "ok" : Error("no unplugged unit " + std::string(unit));
    if (command == "replies" && w.size() == 2) {
        const auto counts = host.replyCounts(unit);
        if (!counts)
            return Error("no client connected to " + std::string(unit));
        return "ok made=" + std::to_string(counts->made) + " waiting=" + std::to_string(counts->waiting)
            + " limit=" + std::to_string(counts->limit);
    }

    // The pointer is used only within this call; it stays valid until the unit is unplugged.
    Norq3Device *device = host.unit(unit);
    if (device == nullptr)
        return Error("no plugged-in unit " + std::string(unit));
    const auto value = [&](std::size_t i) { return i < w.size() ? Number(w[i]) : std::nullopt; };

    // The mask must fit the 24 inputs. A fourth word "low" makes the pulse active low.
    if (command == "trigger" && (w.size() == 3 || (w.size() == 4 && w[3] == "low"))) {
        const auto mask = value(2);
        if (!mask || *mask > 0xFFFFFF)
            return Error("expected a mask of the 24 inputs");
        device->pulseTrigger(std::uint32_t(*mask), w.size() == 4);
        return "ok";
    }
    if (command == "inputs" && w.size() == 3) {
        const auto inputs = value(2);
        if (!inputs || *inputs > 0xFFFFFF)
            return Error("expected a value of the 24 inputs");
        device->setInputs(std::uint32_t(*inputs));
        return "ok";
    }
    if (command == "motor" && w.size() == 3) {
        const auto state = value(2);
        if (!state || *state > 7)
            return Error("expected a motor state from 0 to 7");
        device->raiseMotorEvent(int(*state));
        return "ok";
    }
    if (command == "state" && w.size() == 2)
        return State(*device);
    // "stop" and "go" are matched before the word is read as a number; a count has no upper limit.
    if (command == "pace" && w.size() == 3) {
        if (w[2] == "stop") {
            device->closeRecordGate();
            return "ok";
        }
        if (w[2] == "go") {
            device->openRecordGate();
            return "ok";
        }
        const auto count = value(2);
        if (!count)
            return Error("expected stop, go or a count of records");
        device->allowRecords(std::size_t(*count));
        return "ok";
    }
    if (command == "motion-time" && w.size() == 3) {
        const auto on = OnOff(w[2]);
        if (!on)
            return Error("expected on or off");
        device->setMotionTime(*on);
        return "ok";
    }
    // Blocks this thread until the device has nothing left to do.
    if (command == "idle" && w.size() == 2) {
        device->waitIdle();
        return "ok";
    }
    if (command == "plot" && w.size() >= 3) {
        // The path is the rest of the line, spaces and all.
        std::string_view path(w[2].data(), std::size_t(line.data() + line.size() - w[2].data()));
        path = path.substr(0, path.find_last_not_of(" \t\r\n") + 1);
        std::string why;
        // controller() copies the whole controller just to read its plot.
        if (!WritePlotSvg(device->controller().plot(), std::string(path), &why))
            return Error(why);
        return "ok";
    }
    if (command == "first-record" && w.size() == 3) {
        const auto milliseconds = value(2);
        // The wait is capped at 600000 milliseconds, during which this thread blocks.
        if (!milliseconds || *milliseconds > 600'000)
            return Error("expected a wait of at most 600000 milliseconds");
        if (!device->waitFirstRecord(std::chrono::milliseconds(*milliseconds)))
            return Error("no motion record came since the logs were cleared");
        return "ok";
    }
    if (command == "clear-logs" && w.size() == 2) {
        device->clearLogs();
        return "ok";
    }
    // Fault checks each kind's exact word count itself.
    if (command == "fault" && w.size() >= 3)
        return Fault(*device, w);
    return Error("unknown command or wrong arguments: " + std::string(command));
}

} // namespace sim
