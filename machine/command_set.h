#pragma once

// The controller command set: what the program and the device host say to each other about a
// Norq3 controller. Command numbers, device-control codes, the request records byte by byte,
// the state bits and the interrupt status flags. This header is compiled into both the
// program and the Qt-free device host, so it uses the C++ standard library only.
//
// Every multi-byte field is little-endian and every record is packed. Records are written and
// read field by field through the helpers below, never by copying a struct, so the layout
// does not depend on the compiler's padding or on the host's byte order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace machine {

// ---------------------------------------------------------------------------------------
// Commands and control codes

// Device type of every control code; the function is the command number, the transfer
// method is buffered and any access is allowed.
inline constexpr std::uint32_t CONTROLLER_DEVICE_TYPE = 0x8123;

inline constexpr std::uint32_t CMD_VECTOR = 0;
inline constexpr std::uint32_t CMD_CLOSE = 1;
inline constexpr std::uint32_t CMD_READ = 2;
inline constexpr std::uint32_t CMD_WRITE = 3;
inline constexpr std::uint32_t CMD_SPEED = 4;
inline constexpr std::uint32_t CMD_FIELD = 5;
inline constexpr std::uint32_t CMD_HOME = 6;
inline constexpr std::uint32_t CMD_TRACK = 7;
inline constexpr std::uint32_t CMD_PAUSE = 8;
inline constexpr std::uint32_t CMD_RESUME = 9;
inline constexpr std::uint32_t CMD_OUTPUT = 10;
inline constexpr std::uint32_t CMD_STATUS = 11;
inline constexpr std::uint32_t CMD_GET_INPUT_OUT2 = 12;
inline constexpr std::uint32_t CMD_ABORT = 13;
inline constexpr std::uint32_t CMD_TRIGGER = 14;
inline constexpr std::uint32_t CMD_INP_UPDATE = 15;
inline constexpr std::uint32_t CMD_LCD_COMMAND = 16;
inline constexpr std::uint32_t CMD_LCD_WRITE = 17;
inline constexpr std::uint32_t CMD_VERSION = 18;
inline constexpr std::uint32_t CMD_VDD_OPEN = 19;
inline constexpr std::uint32_t CMD_VDD_CLOSE = 20;
inline constexpr std::uint32_t CMD_GET_ERROR_STR = 21;
inline constexpr std::uint32_t CMD_ENC_UPDATE = 22;
inline constexpr std::uint32_t CMD_OPEN = 23;
inline constexpr std::uint32_t CMD_SET_HOT_INPUT = 24;
inline constexpr std::uint32_t CMD_GET_INPUT_OUT = 25;
inline constexpr std::uint32_t CMD_GET_EVENT = 26;
inline constexpr std::uint32_t CMD_SET_INTERFACE = 27;
inline constexpr std::uint32_t CMD_UNUSED = 28;
inline constexpr std::uint32_t CMD_GET_STATE = 29;
inline constexpr std::uint32_t CMD_GET_POSITION = 30;
inline constexpr std::uint32_t CMD_WRITE_VECTOR = 31;
inline constexpr std::uint32_t CMD_TEST_INTERRUPT = 32;
inline constexpr std::uint32_t CMD_SET_MOTOR0 = 33;
inline constexpr std::uint32_t CMD_SET_MOTOR1 = 34;
inline constexpr std::uint32_t CMD_SET_MOTOR2 = 35;
inline constexpr std::uint32_t CMD_SET_MOTOR3 = 36;
inline constexpr std::uint32_t CMD_SET_MOTOR4 = 37;
inline constexpr std::uint32_t CMD_SET_MOTOR5 = 38;
inline constexpr std::uint32_t CMD_SET_MOTOR6 = 39;
inline constexpr std::uint32_t CMD_SET_MOTOR7 = 40;
inline constexpr std::uint32_t CMD_ACQUIRE = 41;
inline constexpr std::uint32_t CMD_RELEASE = 42;
inline constexpr std::uint32_t CMD_PAUSE_NO_NOTIFY = 43;

// Number of command numbers (0 to 43).
inline constexpr std::uint32_t kCommandCount = 44;

// The device-control code of a command: 0x81230000 + 4 x command.
constexpr std::uint32_t ControlCode(std::uint32_t command)
{
    return (CONTROLLER_DEVICE_TYPE << 16) | (command << 2);
}

// The command number held in bits 2-15 of a control code.
constexpr std::uint32_t CommandNumber(std::uint32_t controlCode)
{
    return (controlCode >> 2) & 0x3FFF;
}

// The device host's name of a command for its trace lines; "Invalid" above 43.
constexpr std::string_view CommandName(std::uint32_t command)
{
    constexpr std::array<std::string_view, kCommandCount> kNames = {
        " CMD_VECTOR 0",
        " CMD_CLOSE 1",
        " CMD_READ 2",
        " CMD_WRITE 3",
        " CMD_SPEED 4",
        " CMD_FIELD 5",
        " CMD_HOME 6",
        " CMD_TRACK 7",
        " CMD_PAUSE 8",
        " CMD_RESUME 9",
        " CMD_OUTPUT 10",
        " CMD_STATUS 11",
        " CMD_GET_INPUT_OUT2 12",
        " CMD_ABORT         13",
        " CMD_TRIGGER       14",
        " CMD_INP_UPDATE    15",
        " CMD_LCD_COMMAND   16",
        " CMD_LCD_WRITE     17",
        " CMD_VERSION       18",
        " CMD_VDD_OPEN      19",
        " CMD_VDD_CLOSE     20",
        " CMD_GET_ERROR_STR 21",
        " CMD_ENC_UPDATE    22",
        " CMD_OPEN          23",
        " CMD_SET_HOT_INPUT 24",
        " CMD_GET_INPUT_OUT 25",
        " CMD_GET_EVENT     26",
        " CMD_SET_INTERFACE 27",
        " CMD_UNUSED        28",
        " CMD_GET_STATE     29",
        " CMD_GET_POSITION  30",
        " CMD_WRITE_VECTOR  31",
        " CMD_TEST_INTERRUPT 32",
        " CMD_SET_MOTOR0    33",
        " CMD_SET_MOTOR1    34",
        " CMD_SET_MOTOR2    35",
        " CMD_SET_MOTOR3    36",
        " CMD_SET_MOTOR4    37",
        " CMD_SET_MOTOR5    38",
        " CMD_SET_MOTOR6    39",
        " CMD_SET_MOTOR7    40",
        " CMD_ACQUIRE       41",
        " CMD_RELEASE       42",
        " CMD_PAUSE_NO_NOTIFY 43",
    };
    return command < kCommandCount ? kNames[command] : std::string_view("Invalid");
}

// The least input and output lengths a device-control request of a command must carry: the
// sizes of the records the device host reads from the input or writes into the output.
// The status texts of CMD_OPEN, CMD_PAUSE, CMD_RESUME and CMD_ABORT are never written over
// USB, so they need no room. The device host refuses a shorter request with
// STATUS_BUFFER_TOO_SMALL.
struct CommandLengths {
    std::uint32_t input = 0;
    std::uint32_t output = 0;
};

constexpr CommandLengths MinimumLengths(std::uint32_t command);

// ---------------------------------------------------------------------------------------
// Little-endian field access

namespace le {

constexpr void PutU16(std::span<std::uint8_t> out, std::size_t at, std::uint16_t value)
{
    out[at] = std::uint8_t(value);
    out[at + 1] = std::uint8_t(value >> 8);
}

constexpr void PutU32(std::span<std::uint8_t> out, std::size_t at, std::uint32_t value)
{
    PutU16(out, at, std::uint16_t(value));
    PutU16(out, at + 2, std::uint16_t(value >> 16));
}

constexpr void PutU64(std::span<std::uint8_t> out, std::size_t at, std::uint64_t value)
{
    PutU32(out, at, std::uint32_t(value));
    PutU32(out, at + 4, std::uint32_t(value >> 32));
}

constexpr void PutI16(std::span<std::uint8_t> out, std::size_t at, std::int16_t value)
{
    PutU16(out, at, std::uint16_t(value));
}

constexpr void PutI32(std::span<std::uint8_t> out, std::size_t at, std::int32_t value)
{
    PutU32(out, at, std::uint32_t(value));
}

constexpr std::uint16_t GetU16(std::span<const std::uint8_t> in, std::size_t at)
{
    return std::uint16_t(in[at] | (in[at + 1] << 8));
}

constexpr std::uint32_t GetU32(std::span<const std::uint8_t> in, std::size_t at)
{
    return std::uint32_t(GetU16(in, at)) | (std::uint32_t(GetU16(in, at + 2)) << 16);
}

constexpr std::uint64_t GetU64(std::span<const std::uint8_t> in, std::size_t at)
{
    return std::uint64_t(GetU32(in, at)) | (std::uint64_t(GetU32(in, at + 4)) << 32);
}

constexpr std::int16_t GetI16(std::span<const std::uint8_t> in, std::size_t at)
{
    return std::int16_t(GetU16(in, at));
}

constexpr std::int32_t GetI32(std::span<const std::uint8_t> in, std::size_t at)
{
    return std::int32_t(GetU32(in, at));
}

} // namespace le

// ---------------------------------------------------------------------------------------
// Request records. Each has its size as kSize and a pair EncodeRecord / DecodeRecord over
// exactly that many bytes; ToBytes and FromBytes below work for all of them.

// CMD_OPEN input: the machine's interrupt, owner window and name, and the four events the
// device host signals. An event handle of 0 means none.
struct OpenRecord {
    static constexpr std::size_t kSize = 116;
    static constexpr std::size_t kMachineNameSize = 16;

    std::uint32_t interrupt = 0;
    std::uint64_t ownerWindow = 0;
    std::array<char, kMachineNameSize> machineName{};
    std::uint64_t inputUpdate = 0;
    std::uint64_t motorPaused = 0;
    std::uint64_t deviceRemoved = 0;
    std::uint64_t errorEvent = 0;
};

// Stores a machine name of at most 15 characters and a terminating NUL; a longer name, or
// one holding a NUL, is refused and leaves the record unchanged.
constexpr bool SetMachineName(OpenRecord &record, std::string_view name)
{
    if (name.size() >= OpenRecord::kMachineNameSize || name.find('\0') != std::string_view::npos)
        return false;
    record.machineName = {};
    for (std::size_t i = 0; i < name.size(); ++i)
        record.machineName[i] = name[i];
    return true;
}

// The machine name up to its NUL (all 16 bytes when a received record has none).
constexpr std::string_view MachineName(const OpenRecord &record)
{
    std::size_t length = 0;
    while (length < record.machineName.size() && record.machineName[length] != '\0')
        ++length;
    return {record.machineName.data(), length};
}

constexpr void EncodeRecord(const OpenRecord &r, std::span<std::uint8_t, OpenRecord::kSize> out)
{
    for (auto &byte : out)
        byte = 0;
    le::PutU32(out, 14, r.interrupt);
    le::PutU64(out, 18, r.ownerWindow);
    for (std::size_t i = 0; i < OpenRecord::kMachineNameSize; ++i)
        out[68 + i] = std::uint8_t(r.machineName[i]);
    le::PutU64(out, 84, r.inputUpdate);
    le::PutU64(out, 92, r.motorPaused);
    le::PutU64(out, 100, r.deviceRemoved);
    le::PutU64(out, 108, r.errorEvent);
}

constexpr void DecodeRecord(std::span<const std::uint8_t, OpenRecord::kSize> in, OpenRecord &r)
{
    r.interrupt = le::GetU32(in, 14);
    r.ownerWindow = le::GetU64(in, 18);
    for (std::size_t i = 0; i < OpenRecord::kMachineNameSize; ++i)
        r.machineName[i] = char(in[68 + i]);
    r.inputUpdate = le::GetU64(in, 84);
    r.motorPaused = le::GetU64(in, 92);
    r.deviceRemoved = le::GetU64(in, 100);
    r.errorEvent = le::GetU64(in, 108);
}

// The device host's version, 4.2 build 0x0912, and the version word (major, minor) the
// program accepts.
inline constexpr std::uint32_t kDriverVersion = 0x04020912;
inline constexpr std::uint16_t kSupportedVersionWord = 0x0402;

// CMD_VERSION input and output. The controller fills it; the device host then writes its
// own error count and version over bytes 0-1 and 6-9.
struct VersionRecord {
    static constexpr std::size_t kSize = 16;

    std::uint16_t errorCount = 0;
    std::array<std::uint8_t, 4> deviceInfo{};
    std::uint32_t driverVersion = 0;
    std::uint16_t boardVersion = 0;
    std::uint16_t configValue = 0;
    std::uint16_t unit = 0;

    // Major version in the high byte, minor in the low byte (the u16 at offset 8).
    constexpr std::uint16_t versionWord() const { return std::uint16_t(driverVersion >> 16); }
    constexpr std::uint8_t majorVersion() const { return std::uint8_t(driverVersion >> 24); }
    constexpr std::uint8_t minorVersion() const { return std::uint8_t(driverVersion >> 16); }
};

constexpr void EncodeRecord(const VersionRecord &r, std::span<std::uint8_t, VersionRecord::kSize> out)
{
    le::PutU16(out, 0, r.errorCount);
    for (std::size_t i = 0; i < r.deviceInfo.size(); ++i)
        out[2 + i] = r.deviceInfo[i];
    le::PutU32(out, 6, r.driverVersion);
    le::PutU16(out, 10, r.boardVersion);
    le::PutU16(out, 12, r.configValue);
    le::PutU16(out, 14, r.unit);
}

constexpr void DecodeRecord(std::span<const std::uint8_t, VersionRecord::kSize> in, VersionRecord &r)
{
    r.errorCount = le::GetU16(in, 0);
    for (std::size_t i = 0; i < r.deviceInfo.size(); ++i)
        r.deviceInfo[i] = in[2 + i];
    r.driverVersion = le::GetU32(in, 6);
    r.boardVersion = le::GetU16(in, 10);
    r.configValue = le::GetU16(in, 12);
    r.unit = le::GetU16(in, 14);
}

// Writes the device host's fields into a VersionRecord the controller has answered,
// whatever the controller put there.
constexpr void StampDriverFields(std::span<std::uint8_t, VersionRecord::kSize> record,
                                 std::uint16_t errorCount)
{
    le::PutU16(record, 0, errorCount);
    le::PutU32(record, 6, kDriverVersion);
}

// The machine's selected speed and stylus values from which CMD_SPEED's record is made.
struct SpeedValues {
    std::int32_t start = 0;
    std::int32_t final = 0;
    std::int32_t accel = 0;
    std::int32_t mark = 0;
    std::int32_t onDelay = 0;
    std::int32_t offDelay = 0;
    std::int32_t markScaler = 0;
    std::int32_t dwell = 0;
    std::int32_t onPeriod = 0;
    std::int32_t offPeriod = 0;
};

// CMD_SPEED input.
struct SpeedRecord {
    static constexpr std::size_t kSize = 24;

    std::uint16_t mark = 0;
    std::uint16_t start = 0;
    std::uint16_t final = 0;
    std::uint16_t onPeriod = 0;
    std::uint16_t offPeriod = 0;
    std::uint32_t accel = 0;
    std::uint16_t start2 = 0;
    std::uint16_t start3 = 0;
    std::uint16_t onDelay = 0;
    std::uint16_t offDelay = 0;
    std::uint16_t dwell = 0;
};

// The record for the selected values: the mark speed is Mark x MarkScaler / 100 (quotient
// truncated toward zero) and Start is sent three times. The product is formed in 64 bits, so
// large values cannot overflow.
constexpr SpeedRecord MakeSpeedRecord(const SpeedValues &v)
{
    SpeedRecord r;
    r.mark = std::uint16_t(std::int64_t(v.mark) * v.markScaler / 100);
    r.start = std::uint16_t(v.start);
    r.final = std::uint16_t(v.final);
    r.onPeriod = std::uint16_t(v.onPeriod);
    r.offPeriod = std::uint16_t(v.offPeriod);
    r.accel = std::uint32_t(v.accel);
    r.start2 = r.start;
    r.start3 = r.start;
    r.onDelay = std::uint16_t(v.onDelay);
    r.offDelay = std::uint16_t(v.offDelay);
    r.dwell = std::uint16_t(v.dwell);
    return r;
}

constexpr void EncodeRecord(const SpeedRecord &r, std::span<std::uint8_t, SpeedRecord::kSize> out)
{
    le::PutU16(out, 0, r.mark);
    le::PutU16(out, 2, r.start);
    le::PutU16(out, 4, r.final);
    le::PutU16(out, 6, r.onPeriod);
    le::PutU16(out, 8, r.offPeriod);
    le::PutU32(out, 10, r.accel);
    le::PutU16(out, 14, r.start2);
    le::PutU16(out, 16, r.start3);
    le::PutU16(out, 18, r.onDelay);
    le::PutU16(out, 20, r.offDelay);
    le::PutU16(out, 22, r.dwell);
}

constexpr void DecodeRecord(std::span<const std::uint8_t, SpeedRecord::kSize> in, SpeedRecord &r)
{
    r.mark = le::GetU16(in, 0);
    r.start = le::GetU16(in, 2);
    r.final = le::GetU16(in, 4);
    r.onPeriod = le::GetU16(in, 6);
    r.offPeriod = le::GetU16(in, 8);
    r.accel = le::GetU32(in, 10);
    r.start2 = le::GetU16(in, 14);
    r.start3 = le::GetU16(in, 16);
    r.onDelay = le::GetU16(in, 18);
    r.offDelay = le::GetU16(in, 20);
    r.dwell = le::GetU16(in, 22);
}

// CMD_SET_MOTOR0 (X) to CMD_SET_MOTOR3 (W) input: one axis's configuration. Home and limit
// inputs are packed I/O numbers.
struct MotorRecord {
    static constexpr std::size_t kSize = 16;
    static constexpr std::uint16_t kConstant = 200;

    std::uint16_t microStep = 0;
    std::uint16_t milliAmp = 0;
    std::uint32_t step = 0;
    std::uint16_t constant = kConstant;
    std::uint16_t encoder = 0;
    std::int16_t homeInput = 0;
    std::int16_t limitInput = 0;
};

constexpr void EncodeRecord(const MotorRecord &r, std::span<std::uint8_t, MotorRecord::kSize> out)
{
    le::PutU16(out, 0, r.microStep);
    le::PutU16(out, 2, r.milliAmp);
    le::PutU32(out, 4, r.step);
    le::PutU16(out, 8, r.constant);
    le::PutU16(out, 10, r.encoder);
    le::PutI16(out, 12, r.homeInput);
    le::PutI16(out, 14, r.limitInput);
}

constexpr void DecodeRecord(std::span<const std::uint8_t, MotorRecord::kSize> in, MotorRecord &r)
{
    r.microStep = le::GetU16(in, 0);
    r.milliAmp = le::GetU16(in, 2);
    r.step = le::GetU32(in, 4);
    r.constant = le::GetU16(in, 8);
    r.encoder = le::GetU16(in, 10);
    r.homeInput = le::GetI16(in, 12);
    r.limitInput = le::GetI16(in, 14);
}

// CMD_OUTPUT input: the controller's new output word is (outputs OR setBits) AND keepMask.
struct OutputRecord {
    static constexpr std::size_t kSize = 8;

    std::uint32_t setBits = 0;
    std::uint32_t keepMask = 0;
};

// The record that switches `bits` on, leaving the other outputs as they are.
constexpr OutputRecord OutputOn(std::uint32_t bits)
{
    return {bits, 0xFFFFFFFFu};
}

// The record that switches `bits` off, leaving the other outputs as they are.
constexpr OutputRecord OutputOff(std::uint32_t bits)
{
    return {0, ~bits};
}

constexpr std::uint32_t ApplyOutput(const OutputRecord &r, std::uint32_t outputs)
{
    return (outputs | r.setBits) & r.keepMask;
}

constexpr void EncodeRecord(const OutputRecord &r, std::span<std::uint8_t, OutputRecord::kSize> out)
{
    le::PutU32(out, 0, r.setBits);
    le::PutU32(out, 4, r.keepMask);
}

constexpr void DecodeRecord(std::span<const std::uint8_t, OutputRecord::kSize> in, OutputRecord &r)
{
    r.setBits = le::GetU32(in, 0);
    r.keepMask = le::GetU32(in, 4);
}

// CMD_SET_HOT_INPUT input, in the order of SetHotInput's arguments. A change of an input in
// `second` makes the controller raise the input-update interrupt.
struct HotInputRecord {
    static constexpr std::size_t kSize = 8;

    std::uint32_t first = 0;
    std::uint32_t second = 0;
};

constexpr void EncodeRecord(const HotInputRecord &r, std::span<std::uint8_t, HotInputRecord::kSize> out)
{
    le::PutU32(out, 0, r.first);
    le::PutU32(out, 4, r.second);
}

constexpr void DecodeRecord(std::span<const std::uint8_t, HotInputRecord::kSize> in, HotInputRecord &r)
{
    r.first = le::GetU32(in, 0);
    r.second = le::GetU32(in, 4);
}

// CMD_GET_INPUT_OUT output: 24 outputs and 24 inputs; bit 8k+b is bit b of I/O byte k.
struct IoRecord {
    static constexpr std::size_t kSize = 8;

    std::uint32_t outputs = 0;
    std::uint32_t inputs = 0;
};

constexpr void EncodeRecord(const IoRecord &r, std::span<std::uint8_t, IoRecord::kSize> out)
{
    le::PutU32(out, 0, r.outputs);
    le::PutU32(out, 4, r.inputs);
}

constexpr void DecodeRecord(std::span<const std::uint8_t, IoRecord::kSize> in, IoRecord &r)
{
    r.outputs = le::GetU32(in, 0);
    r.inputs = le::GetU32(in, 4);
}

// CMD_GET_POSITION output, in motor steps.
struct PositionRecord {
    static constexpr std::size_t kSize = 16;

    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;
    std::int32_t w = 0;
};

constexpr void EncodeRecord(const PositionRecord &r, std::span<std::uint8_t, PositionRecord::kSize> out)
{
    le::PutI32(out, 0, r.x);
    le::PutI32(out, 4, r.y);
    le::PutI32(out, 8, r.z);
    le::PutI32(out, 12, r.w);
}

constexpr void DecodeRecord(std::span<const std::uint8_t, PositionRecord::kSize> in, PositionRecord &r)
{
    r.x = le::GetI32(in, 0);
    r.y = le::GetI32(in, 4);
    r.z = le::GetI32(in, 8);
    r.w = le::GetI32(in, 12);
}

// CMD_ENC_UPDATE output: two encoder counts at bytes 2-3 and 4-5; the other bytes carry
// nothing the program reads and are written as zero.
struct EncoderRecord {
    static constexpr std::size_t kSize = 18;

    std::uint16_t encoder1 = 0;
    std::uint16_t encoder2 = 0;
};

constexpr void EncodeRecord(const EncoderRecord &r, std::span<std::uint8_t, EncoderRecord::kSize> out)
{
    for (auto &byte : out)
        byte = 0;
    le::PutU16(out, 2, r.encoder1);
    le::PutU16(out, 4, r.encoder2);
}

constexpr void DecodeRecord(std::span<const std::uint8_t, EncoderRecord::kSize> in, EncoderRecord &r)
{
    r.encoder1 = le::GetU16(in, 2);
    r.encoder2 = le::GetU16(in, 4);
}

// CMD_LCD_COMMAND input: an HD44780 command byte and the time it needs. Over USB only the
// command byte reaches the controller.
struct LcdCommandRecord {
    static constexpr std::size_t kSize = 4;

    std::uint16_t command = 0;
    std::uint16_t delayMs = 0;
};

constexpr void EncodeRecord(const LcdCommandRecord &r, std::span<std::uint8_t, LcdCommandRecord::kSize> out)
{
    le::PutU16(out, 0, r.command);
    le::PutU16(out, 2, r.delayMs);
}

constexpr void DecodeRecord(std::span<const std::uint8_t, LcdCommandRecord::kSize> in, LcdCommandRecord &r)
{
    r.command = le::GetU16(in, 0);
    r.delayMs = le::GetU16(in, 2);
}

// CMD_LCD_WRITE carries at most this many text bytes.
inline constexpr std::size_t kLcdWriteMaxLength = 4096;

// The record as its bytes.
template <class Record>
constexpr std::array<std::uint8_t, Record::kSize> ToBytes(const Record &record)
{
    std::array<std::uint8_t, Record::kSize> bytes{};
    EncodeRecord(record, std::span<std::uint8_t, Record::kSize>(bytes));
    return bytes;
}

// The record read from the start of `bytes`; nothing when fewer bytes than the record's size
// are there.
template <class Record>
constexpr std::optional<Record> FromBytes(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < Record::kSize)
        return std::nullopt;
    Record record;
    DecodeRecord(bytes.template first<Record::kSize>(), record);
    return record;
}

// ---------------------------------------------------------------------------------------
// State word (CMD_GET_STATE output, 2 bytes)

inline constexpr std::size_t kStateWordSize = 2;

inline constexpr std::uint16_t STATE_BLOCKED = 0x0004;
inline constexpr std::uint16_t STATE_INITIALISED = 0x0008;
inline constexpr std::uint16_t STATE_PAUSED = 0x0010;
inline constexpr std::uint16_t STATE_NO_POSITION = 0x0020;
inline constexpr std::uint16_t STATE_NO_HOME = 0x0040;
inline constexpr std::uint16_t STATE_MOTOR_MASK = 0x7000;

// Motor states held in STATE_MOTOR_MASK; 0 is idle.
inline constexpr int MOTOR_STALLED = 1;
inline constexpr int MOTOR_SOFT_LIMIT = 2;
inline constexpr int MOTOR_HARD_LIMIT = 3;
inline constexpr int MOTOR_HOME_FAILED = 4;
inline constexpr int MOTOR_PAUSED = 5;
inline constexpr int MOTOR_ESTOP = 6;
inline constexpr int MOTOR_OVERLOAD = 7;

constexpr int MotorState(std::uint16_t state)
{
    return (state & STATE_MOTOR_MASK) >> 12;
}

constexpr std::uint16_t WithMotorState(std::uint16_t state, int motorState)
{
    return std::uint16_t((state & ~STATE_MOTOR_MASK) | ((motorState << 12) & STATE_MOTOR_MASK));
}

// ---------------------------------------------------------------------------------------
// Status text and interrupt table

// The output buffer the program passes with CMD_OPEN, CMD_PAUSE, CMD_RESUME and CMD_ABORT,
// and what it holds until a device fills it.
inline constexpr std::size_t kStatusTextSize = 256;
inline constexpr std::string_view kStatusTextInitial = "Device not Initialized";

// CMD_TEST_INTERRUPT output: u32 entries, at most this many bytes.
inline constexpr std::size_t kInterruptTableMaxSize = 1024;

struct InterruptTableEntry {
    std::uint16_t state = 0;
    bool from = false;
    bool ack = false;
    bool enable = false;
    bool flag = false;
};

constexpr InterruptTableEntry DecodeInterruptTableEntry(std::uint32_t entry)
{
    return {std::uint16_t(entry >> 16), (entry & 8) != 0, (entry & 4) != 0, (entry & 2) != 0,
            (entry & 1) != 0};
}

// ---------------------------------------------------------------------------------------
// Interrupt status packets and bulk pieces between the device host and the controller

// The status packet is 2 bytes, or 28 when interface 0 offers alternate setting 1; the
// flags are the u16 at offset 0.
inline constexpr std::size_t kInterruptStatusSize = 2;
inline constexpr std::size_t kInterruptStatusSizeAlternate = 28;
inline constexpr std::uint16_t kInterruptInputsChanged = 0x0004;
inline constexpr std::uint16_t kInterruptMotorEvent = 0x0010;

// Writes reach the controller's bulk pipe in pieces of at most this many bytes.
inline constexpr std::size_t kMaxTransferSize = 4096;

// ---------------------------------------------------------------------------------------

constexpr CommandLengths MinimumLengths(std::uint32_t command)
{
    switch (command) {
    case CMD_SPEED:
        return {SpeedRecord::kSize, 0};
    case CMD_PAUSE:
        return {4, 0};
    case CMD_OUTPUT:
        return {OutputRecord::kSize, 0};
    case CMD_LCD_COMMAND:
        return {LcdCommandRecord::kSize, 0};
    case CMD_VERSION:
        return {0, VersionRecord::kSize};
    case CMD_GET_ERROR_STR:
        return {4, 1};
    case CMD_ENC_UPDATE:
        return {0, EncoderRecord::kSize};
    case CMD_OPEN:
        return {OpenRecord::kSize, 0};
    case CMD_SET_HOT_INPUT:
        return {HotInputRecord::kSize, 0};
    case CMD_GET_INPUT_OUT:
        return {0, IoRecord::kSize};
    case CMD_GET_STATE:
        return {0, kStateWordSize};
    case CMD_GET_POSITION:
        return {0, PositionRecord::kSize};
    case CMD_SET_MOTOR0:
    case CMD_SET_MOTOR1:
    case CMD_SET_MOTOR2:
    case CMD_SET_MOTOR3:
        return {MotorRecord::kSize, 0};
    case CMD_ACQUIRE:
        return {0, 1};
    default:
        return {};
    }
}

} // namespace machine
