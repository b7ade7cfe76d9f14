/*
 * Checks the machine command set against the byte layouts the device host exchanges: control codes
 * and their names, each record encoded with ToBytes and decoded with FromBytes, and small bit
 * helpers for outputs, motor state and interrupt table entries. Records are compared byte by byte
 * with little-endian expectations built in each test, then decoded again to confirm the round
 * trip. FromBytes gives an empty optional for a buffer shorter than its record, and CommandName
 * gives "Invalid" for any number it has no name for.
 */
#include "machine/command_set.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

using namespace machine;
using Bytes = std::vector<std::uint8_t>;

// Copies whatever ToBytes returns into a vector, so records can be compared with a Bytes literal.
template <class Record>
Bytes BytesOf(const Record &record)
{
    const auto bytes = ToBytes(record);
    return {bytes.begin(), bytes.end()};
}

TEST(CommandSet, ControlCodesCarryDeviceTypeAndCommand)
{
    // The static_assert needs ControlCode to be usable at compile time. The codes rise by 4 per
    // command from 0x81230000: CMD_OPEN, number 23, gives 23 * 4 = 92 = 0x5C, and
    // CMD_PAUSE_NO_NOTIFY, number 43, gives 172 = 0xAC.
    static_assert(ControlCode(CMD_OPEN) == 0x8123005C);
    EXPECT_EQ(ControlCode(CMD_VECTOR), 0x81230000u);
    EXPECT_EQ(ControlCode(CMD_OPEN), 0x8123005Cu);
    EXPECT_EQ(ControlCode(CMD_GET_STATE), 0x81230074u);
    EXPECT_EQ(ControlCode(CMD_SET_MOTOR3), 0x81230090u);
    EXPECT_EQ(ControlCode(CMD_PAUSE_NO_NOTIFY), 0x812300ACu);
    // CommandNumber undoes ControlCode for every command below kCommandCount.
    for (std::uint32_t command = 0; command < kCommandCount; ++command)
        EXPECT_EQ(CommandNumber(ControlCode(command)), command);
}

TEST(CommandSet, NameTableAsTheDeviceHostTracesIt)
{
    // Entries 0 to 43 are the names exactly as traced, uneven spacing included; index 44 is past
    // the last command and reads "Invalid".
    const std::array<std::string_view, 45> expected = {
        " CMD_VECTOR 0",          " CMD_CLOSE 1",           " CMD_READ 2",
        " CMD_WRITE 3",           " CMD_SPEED 4",           " CMD_FIELD 5",
        " CMD_HOME 6",            " CMD_TRACK 7",           " CMD_PAUSE 8",
        " CMD_RESUME 9",          " CMD_OUTPUT 10",         " CMD_STATUS 11",
        " CMD_GET_INPUT_OUT2 12", " CMD_ABORT         13",  " CMD_TRIGGER       14",
        " CMD_INP_UPDATE    15",  " CMD_LCD_COMMAND   16",  " CMD_LCD_WRITE     17",
        " CMD_VERSION       18",  " CMD_VDD_OPEN      19",  " CMD_VDD_CLOSE     20",
        " CMD_GET_ERROR_STR 21",  " CMD_ENC_UPDATE    22",  " CMD_OPEN          23",
        " CMD_SET_HOT_INPUT 24",  " CMD_GET_INPUT_OUT 25",  " CMD_GET_EVENT     26",
        " CMD_SET_INTERFACE 27",  " CMD_UNUSED        28",  " CMD_GET_STATE     29",
        " CMD_GET_POSITION  30",  " CMD_WRITE_VECTOR  31",  " CMD_TEST_INTERRUPT 32",
        " CMD_SET_MOTOR0    33",  " CMD_SET_MOTOR1    34",  " CMD_SET_MOTOR2    35",
        " CMD_SET_MOTOR3    36",  " CMD_SET_MOTOR4    37",  " CMD_SET_MOTOR5    38",
        " CMD_SET_MOTOR6    39",  " CMD_SET_MOTOR7    40",  " CMD_ACQUIRE       41",
        " CMD_RELEASE       42",  " CMD_PAUSE_NO_NOTIFY 43", "Invalid",
    };
    for (std::uint32_t command = 0; command < expected.size(); ++command)
        EXPECT_EQ(CommandName(command), expected[command]) << command;
    EXPECT_EQ(CommandName(0xFFFFFFFF), "Invalid");
    // At 4 per command, 0x81230000 + 800 is command 200, which has no name.
    EXPECT_EQ(CommandName(CommandNumber(0x81230000 + 4 * 200)), "Invalid");
}

TEST(CommandSet, OpenRecordLayout)
{
    OpenRecord record;
    record.interrupt = 0x0A0B0C0D;
    record.ownerWindow = 0x1122334455667788;
    ASSERT_TRUE(SetMachineName(record, "USB1"));
    record.inputUpdate = 1;
    record.motorPaused = 2;
    record.deviceRemoved = 3;
    record.errorEvent = 0x0102030405060708;

    const Bytes bytes = BytesOf(record);
    // Fields are little-endian: interrupt at offset 14, ownerWindow at 18 to 25, the 16-byte name
    // at 68 to 83, the three 1-byte values at 84, 92 and 100, and errorEvent at 108 to 115. Every
    // other byte is zero.
    ASSERT_EQ(bytes.size(), 116u);
    Bytes expected(116, 0);
    const std::uint8_t interrupt[] = {0x0D, 0x0C, 0x0B, 0x0A};
    std::copy(std::begin(interrupt), std::end(interrupt), expected.begin() + 14);
    const std::uint8_t owner[] = {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
    std::copy(std::begin(owner), std::end(owner), expected.begin() + 18);
    const std::string_view name = "USB1";
    std::copy(name.begin(), name.end(), expected.begin() + 68);
    expected[84] = 1;
    expected[92] = 2;
    expected[100] = 3;
    const std::uint8_t error[] = {8, 7, 6, 5, 4, 3, 2, 1};
    std::copy(std::begin(error), std::end(error), expected.begin() + 108);
    EXPECT_EQ(bytes, expected);

    const auto decoded = FromBytes<OpenRecord>(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(MachineName(*decoded), "USB1");
    EXPECT_EQ(decoded->interrupt, record.interrupt);
    EXPECT_EQ(decoded->ownerWindow, record.ownerWindow);
    EXPECT_EQ(decoded->inputUpdate, 1u);
    EXPECT_EQ(decoded->motorPaused, 2u);
    EXPECT_EQ(decoded->deviceRemoved, 3u);
    EXPECT_EQ(decoded->errorEvent, record.errorEvent);
}

TEST(CommandSet, MachineNameHoldsAtMostFifteenCharacters)
{
    OpenRecord record;
    // Fifteen characters fill 68 to 82 and leave byte 83 as the terminating NUL. Sixteen
    // characters, or a name holding a NUL, are refused, and a refused name leaves the earlier one
    // in place.
    EXPECT_TRUE(SetMachineName(record, "ABCDEFGHIJKLMNO"));
    EXPECT_EQ(ToBytes(record)[83], 0);
    EXPECT_FALSE(SetMachineName(record, "ABCDEFGHIJKLMNOP"));
    EXPECT_FALSE(SetMachineName(record, std::string_view("A\0B", 3)));
    EXPECT_EQ(MachineName(record), "ABCDEFGHIJKLMNO");

    // A received record without a NUL gives all sixteen bytes, never more.
    Bytes bytes(116, 'X');
    // MachineName stops at the field's sixteen bytes even though the byte after it is also 'X'.
    EXPECT_EQ(MachineName(*FromBytes<OpenRecord>(bytes)), "XXXXXXXXXXXXXXXX");
}

TEST(CommandSet, SpeedRecordScalesMarkAndRepeatsStart)
{
    SpeedValues values;
    values.mark = 1000;
    values.markScaler = 150;
    values.start = 0x1234;
    values.final = 0x0506;
    values.onPeriod = 7;
    values.offPeriod = 8;
    values.accel = 0x0A0B0C0D;
    values.onDelay = 9;
    values.offDelay = 10;
    values.dwell = 11;
    // mark is scaled by markScaler / 100: 1000 * 150 / 100 = 1500 = 0x05DC. start 0x1234 appears
    // three times, at offsets 2, 14 and 16, making 24 bytes in all.
    const Bytes expected = {0xDC, 0x05, 0x34, 0x12, 0x06, 0x05, 7, 0, 8, 0, 0x0D, 0x0C,
                            0x0B, 0x0A, 0x34, 0x12, 0x34, 0x12, 9, 0, 10, 0, 11, 0};
    EXPECT_EQ(BytesOf(MakeSpeedRecord(values)), expected);
    EXPECT_EQ(MakeSpeedRecord(values).mark, 1500);

    // The quotient is truncated toward zero, also for a negative product.
    values.mark = -7;
    // -7 * 150 / 100 = -10.5, which truncates to -10.
    EXPECT_EQ(MakeSpeedRecord(values).mark, std::uint16_t(-10));
    values.mark = 199;
    values.markScaler = 1;
    // 199 * 1 / 100 = 1.99, which truncates to 1.
    EXPECT_EQ(MakeSpeedRecord(values).mark, 1);
    // A product beyond 32 bits does not overflow.
    values.mark = 100000;
    values.markScaler = 100000;
    // 100000 * 100000 = 10^10 needs more than 32 bits; divided by 100 it gives 10^8, of which the
    // 16-bit field keeps the low bits.
    EXPECT_EQ(MakeSpeedRecord(values).mark, std::uint16_t(100000000));
}

TEST(CommandSet, VersionRecordCarriesTheDeviceHostsFields)
{
    VersionRecord fromDevice;
    fromDevice.errorCount = 0xEEEE;
    fromDevice.deviceInfo = {0xA1, 0xA2, 0xA3, 0xA4};
    fromDevice.driverVersion = 0xFFFFFFFF;
    fromDevice.boardVersion = 0x0102;
    fromDevice.configValue = 3;
    fromDevice.unit = 0x0405;
    auto bytes = ToBytes(fromDevice);
    // StampDriverFields writes 7 into errorCount at offsets 0 and 1 and puts kDriverVersion at 6
    // to 9 in place of 0xFFFFFFFF. deviceInfo, boardVersion, configValue and unit pass through
    // unchanged.
    StampDriverFields(bytes, 7);
    const Bytes expected = {7, 0, 0xA1, 0xA2, 0xA3, 0xA4, 0x12, 0x09, 0x02, 0x04, 0x02, 0x01, 3, 0, 0x05, 0x04};
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), expected);

    const auto decoded = FromBytes<VersionRecord>(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->driverVersion, kDriverVersion);
    EXPECT_EQ(decoded->versionWord(), kSupportedVersionWord);
    EXPECT_EQ(decoded->majorVersion(), 4);
    EXPECT_EQ(decoded->minorVersion(), 2);
    EXPECT_EQ(decoded->unit, 0x0405);
}

TEST(CommandSet, SmallRecordLayouts)
{
    // MotorRecord is 16 bytes: 2, 2, 4, 2, 2, 2 and 2 byte fields, with -2 stored as FE FF.
    EXPECT_EQ(BytesOf(MotorRecord{0x0102, 0x0304, 0x05060708, 200, 0x090A, -2, 0x0301}),
              (Bytes{0x02, 0x01, 0x04, 0x03, 0x08, 0x07, 0x06, 0x05, 200, 0, 0x0A, 0x09, 0xFE, 0xFF, 0x01, 0x03}));
    EXPECT_EQ(BytesOf(OutputRecord{0x10, 0xFFFFFFFF}), (Bytes{0x10, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(BytesOf(HotInputRecord{0xFFFFFF, 0x0102}), (Bytes{0xFF, 0xFF, 0xFF, 0, 0x02, 0x01, 0, 0}));
    EXPECT_EQ(BytesOf(IoRecord{0x030201, 0x060504}), (Bytes{1, 2, 3, 0, 4, 5, 6, 0}));
    EXPECT_EQ(BytesOf(PositionRecord{1, -1, 0x01020304, -256}),
              (Bytes{1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 4, 3, 2, 1, 0, 0xFF, 0xFF, 0xFF}));
    // EncoderRecord is 18 bytes, with its two 16-bit values at offsets 2 and 4 and zeros
    // everywhere else.
    EXPECT_EQ(BytesOf(EncoderRecord{0x0102, 0x0304}), (Bytes{0, 0, 2, 1, 4, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(BytesOf(LcdCommandRecord{0x38, 40}), (Bytes{0x38, 0, 40, 0}));

    const auto position = FromBytes<PositionRecord>(BytesOf(PositionRecord{1, -1, 7, -256}));
    ASSERT_TRUE(position);
    EXPECT_EQ(position->y, -1);
    EXPECT_EQ(position->w, -256);
    // Negative home and limit inputs decode back as the same signed values.
    const auto motor = FromBytes<MotorRecord>(BytesOf(MotorRecord{1, 2, 3, 200, 4, -5, -6}));
    ASSERT_TRUE(motor);
    EXPECT_EQ(motor->homeInput, -5);
    EXPECT_EQ(motor->limitInput, -6);
}

TEST(CommandSet, ShortBuffersDecodeToNothing)
{
    // IoRecord takes 8 bytes, so 7 decode to nothing while 9, being longer than needed, still
    // decode. OpenRecord needs all 116.
    const Bytes seven(7, 0);
    EXPECT_FALSE(FromBytes<IoRecord>(seven));
    EXPECT_FALSE(FromBytes<OpenRecord>(Bytes(115, 0)));
    EXPECT_TRUE(FromBytes<IoRecord>(Bytes(9, 0)));
}

TEST(CommandSet, OutputsSwitchOnAndOffAroundOtherBits)
{
    const std::uint32_t before = 0x000301;
    // Switching output 0x10 on gives 0x301 | 0x10 = 0x311, and switching it off restores 0x301
    // with the other bits untouched.
    const std::uint32_t on = ApplyOutput(OutputOn(0x10), before);
    EXPECT_EQ(on, 0x000311u);
    EXPECT_EQ(ApplyOutput(OutputOff(0x10), on), before);
}

TEST(CommandSet, MotorStateSitsInBits12To14)
{
    const std::uint16_t state = WithMotorState(STATE_INITIALISED | STATE_PAUSED, MOTOR_PAUSED);
    // 0x5018 is the motor state in bits 12 to 14 (0x5000) over the two flags (0x18), which
    // clearing the state back to 0 leaves alone.
    EXPECT_EQ(state, 0x5018);
    EXPECT_EQ(MotorState(state), MOTOR_PAUSED);
    EXPECT_EQ(MotorState(WithMotorState(state, 0)), 0);
    EXPECT_EQ(WithMotorState(state, 0), STATE_INITIALISED | STATE_PAUSED);
}

TEST(CommandSet, MinimumLengthsCoverWhatTheDeviceHostReadsAndWrites)
{
    // The minimum input and output lengths for each command match the record sizes tested above:
    // 24 for speed, 116 for open, 16 for version output, 18 for the encoder, and 16 for position
    // and for each motor.
    struct Case {
        std::uint32_t command, input, output;
    };
    const Case cases[] = {
        {CMD_SPEED, 24, 0},         {CMD_PAUSE, 4, 0},          {CMD_RESUME, 0, 0},
        {CMD_ABORT, 0, 0},          {CMD_OUTPUT, 8, 0},         {CMD_LCD_COMMAND, 4, 0},
        {CMD_LCD_WRITE, 0, 0},      {CMD_VERSION, 0, 16},       {CMD_GET_ERROR_STR, 4, 1},
        {CMD_ENC_UPDATE, 0, 18},    {CMD_OPEN, 116, 0},         {CMD_SET_HOT_INPUT, 8, 0},
        {CMD_GET_INPUT_OUT, 0, 8},  {CMD_GET_STATE, 0, 2},      {CMD_GET_POSITION, 0, 16},
        {CMD_SET_MOTOR0, 16, 0},    {CMD_SET_MOTOR3, 16, 0},    {CMD_CLOSE, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MinimumLengths(c.command).input, c.input) << c.command;
        EXPECT_EQ(MinimumLengths(c.command).output, c.output) << c.command;
    }
}

TEST(CommandSet, InterruptTableEntryFlags)
{
    // From 0x00070009 the state 7 comes from the upper half, and the low bits set from and flag
    // but not ack or enable.
    const InterruptTableEntry entry = DecodeInterruptTableEntry(0x00070009);
    EXPECT_EQ(entry.state, 7);
    EXPECT_TRUE(entry.from);
    EXPECT_FALSE(entry.ack);
    EXPECT_FALSE(entry.enable);
    EXPECT_TRUE(entry.flag);
}

} // namespace
