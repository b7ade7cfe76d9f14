// The rules of the I/O and encoder diagnostic dialogs and of the Field dialog's HPGL scale.

#include "machine/encoder_diagnostic.h"
#include "machine/field_values.h"
#include "machine/io_diagnostic.h"
#include "tests/machine/diagnostic_machine.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>

using namespace machine;
using machine_testing::DiagnosticMachine;
using Hot = std::pair<std::uint32_t, std::uint32_t>;

TEST(DiagnosticOutputNumberTest, PacksPortAndMask)
{
    const struct {
        int n;
        int number;
    } cases[] = {{0, 0x001}, {7, 0x080}, {8, 0x201}, {13, 0x220}, {16, 0x401}, {23, 0x480}};
    for (const auto &c : cases)
        EXPECT_EQ(DiagnosticOutputNumber(c.n), c.number) << "output " << c.n;
}

TEST(IoDiagnosticTest, MakesEveryInputHotAndPutsBackTheMasksInForceBefore)
{
    DiagnosticMachine m;
    // The trigger is armed before the session so that Finish has nonzero masks to put back.
    m.SetHotInput(0, 0x10); // an armed trigger
    m.inputs = 0x800001;
    m.outputs = 0x000102;
    {
        IoDiagnostic session(m);
        const auto io = session.Start();
        ASSERT_TRUE(io);
        EXPECT_EQ(io->inputs, 0x800001u);
        EXPECT_EQ(io->outputs, 0x000102u);
        // Start makes all 24 inputs hot in both masks before it reads.
        EXPECT_EQ(m.hotCalls.back(), Hot(0xFFFFFF, 0xFFFFFF));
        // Refresh reads again and leaves the masks alone.
        m.inputs = 0x4;
        EXPECT_EQ(session.Refresh()->inputs, 0x4u);
        // There are two calls so far, the arming one above and the one from Start; Refresh added
        // none.
        EXPECT_EQ(m.hotCalls.size(), 2u);
        session.Finish();
        EXPECT_EQ(m.hotCalls.back(), Hot(0, 0x10));
        EXPECT_EQ(m.HotInputsInForce().second, 0x10u);
    }
    // The destructor after Finish sends nothing more.
    EXPECT_EQ(m.hotCalls.size(), 3u);
}

TEST(IoDiagnosticTest, DestructionRestoresAndAnUnstartedSessionSendsNothing)
{
    DiagnosticMachine m;
    { IoDiagnostic unused(m); }
    EXPECT_TRUE(m.hotCalls.empty());
    {
        IoDiagnostic session(m);
        m.readsWork = false;
        // Start returns an empty result on a failed read, yet the hot masks were already sent, so
        // the destructor still restores the masks in force before.
        EXPECT_FALSE(session.Start()); // a failed read still makes the inputs hot
    }
    // First comes the all-hot pair from Start, then the zero masks that were in force when the
    // session began.
    EXPECT_EQ(m.hotCalls, (std::vector<Hot>{{0xFFFFFF, 0xFFFFFF}, {0, 0}}));
}

TEST(IoDiagnosticTest, ToggleSwitchesTheShownStateAround)
{
    DiagnosticMachine m;
    IoDiagnostic session(m);
    // ToggleOutput takes the state shown: a dark output is switched on with clear false and a lit
    // one off with clear true, using the numbers from DiagnosticOutputNumber. Output 24 lies past
    // the 24 outputs and is refused without a call.
    EXPECT_TRUE(session.ToggleOutput(8, false));  // dark "0x201": on
    EXPECT_TRUE(session.ToggleOutput(23, true));  // lit "0x480": off
    EXPECT_FALSE(session.ToggleOutput(24, false));
    EXPECT_EQ(m.outputCalls, (std::vector<DiagnosticMachine::OutputCall>{{0x201, false}, {0x480, true}}));
}

TEST(LeadingIntegerTest, ReadsLikeAtoi)
{
    const struct {
        const char16_t *text;
        std::int32_t value;
    } cases[] = {
        {u"25abc", 25},
        {u"", 0},
        {u"abc", 0},
        {u"  -7", -7},
        {u"+3x", 3},
        {u"- 3", 0},
        {u"99999999999", std::numeric_limits<std::int32_t>::max()},
        {u"-99999999999", std::numeric_limits<std::int32_t>::min()},
    };
    // Skips leading spaces and takes one optional sign directly followed by digits, stopping at
    // the first other character. It gives 0 when no digits follow and clamps overflow to the int32
    // limits.
    for (const auto &c : cases)
        EXPECT_EQ(LeadingInteger(QStringView(c.text)), c.value) << QString::fromUtf16(c.text).toStdString();
}

TEST(EncoderDiagnosticTest, JogsFromTheTargetsAskedForLast)
{
    DiagnosticMachine m;
    m.position = {100, 200, 300, 400};
    EncoderDiagnostic session(m);
    EXPECT_EQ(session.Request().mode, EncoderDiagnostic::kJogMode);
    EXPECT_EQ(session.StepCount(), 1);

    // The step is the leading integer of the text, 25 here. Targets start from the machine's
    // position, 100 for X, and afterwards move only by steps, so X goes from 100 to 125, then 150.
    session.SetStepText(u"25 steps");
    EXPECT_EQ(session.JogAxis(AXIS_X, false), 125);
    m.position = {0, 0, 0, 0}; // the machine moved elsewhere: the targets do not follow
    EXPECT_EQ(session.JogAxis(AXIS_X, false), 150);
    // A true direction subtracts the step: W's 400 minus 25 gives 375.
    EXPECT_EQ(session.JogAxis(AXIS_W, true), 375);
    session.SetStepText(u"");
    // Empty text gives a step of 0, so Y stays at 200.
    EXPECT_EQ(session.JogAxis(AXIS_Y, true), 200);

    ASSERT_EQ(m.jogs.size(), 4u);
    const JogRequest &last = m.jogs.back();
    // Each jog sends all four targets, not just the moved axis, with mode 20; Stop then sends mode
    // 0 with the same targets.
    EXPECT_EQ(last.mode, 20);
    EXPECT_EQ(last.x, 150);
    EXPECT_EQ(last.y, 200);
    EXPECT_EQ(last.z, 300);
    EXPECT_EQ(last.w, 375);

    session.Stop();
    EXPECT_EQ(m.jogs.back().mode, 0);
    EXPECT_EQ(m.jogs.back().x, 150);
}

TEST(EncoderDiagnosticTest, PollsEncodersAndIoInTurnAcrossSessions)
{
    DiagnosticMachine m;
    m.encoder = {0xFFFE, 7};
    // The tick counter is shared by every session, so its parity decides whether the first poll
    // reads the encoders or the I/O, and the polls alternate from there.
    const bool encoderFirst = EncoderDiagnostic::Ticks() % 2 == 0;
    {
        EncoderDiagnostic first(m);
        const auto poll = first.PollOnce();
        EXPECT_TRUE(poll.ok);
        EXPECT_EQ(poll.counts.has_value(), encoderFirst);
    }
    // A second dialog goes on from where the counter stands.
    EncoderDiagnostic second(m);
    const auto poll = second.PollOnce();
    EXPECT_EQ(poll.counts.has_value(), !encoderFirst);
    const auto encoderPoll = poll.counts ? poll : second.PollOnce();
    ASSERT_TRUE(encoderPoll.counts);
    EXPECT_EQ(encoderPoll.counts->encoder1, 0xFFFE);
    EXPECT_EQ(encoderPoll.counts->encoder2, 7);
    EXPECT_EQ(m.encoderReads, 2);
    EXPECT_GE(m.ioReads, 1);

    m.readsWork = false;
    EXPECT_FALSE(second.PollOnce().ok);
    // Two failing polls in a row cover both turns, the encoder read and the I/O read.
    EXPECT_FALSE(second.PollOnce().ok);
}

TEST(HpglScaleTextTest, ReadsTheSectionOrGivesTheDefault)
{
    testing_support::TempFolder folder;
    // HpglScale is read from the named section only; a section without the key and a missing file
    // both give 0.20.
    folder.write("KAVELMARK.INI", "[Big]\r\nHpglScale=0.35\r\n[Small]\r\nFieldX=2\r\n");
    const QString ini = folder.filePath("KAVELMARK.INI");
    EXPECT_EQ(HpglScaleText(ini, QStringLiteral("Big")), QStringLiteral("0.35"));
    EXPECT_EQ(HpglScaleText(ini, QStringLiteral("Small")), QStringLiteral("0.20"));
    EXPECT_EQ(HpglScaleText(folder.filePath("missing.ini"), QStringLiteral("Big")), QStringLiteral("0.20"));
}
