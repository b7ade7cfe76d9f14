// The Diagnostic, View Encoder and Field dialogs on a machine that answers from its fields.

#include "machine/ui/diag_dialog.h"
#include "machine/ui/diag_enc_dialog.h"
#include "machine/ui/field_dialog.h"
#include "tests/machine/diagnostic_machine.h"
#include "tests/support/dialog_controls.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace machine;
using machine_testing::DiagnosticMachine;
using Hot = std::pair<std::uint32_t, std::uint32_t>;

namespace {

// Packs the check state of each indicator into a mask, with bit n taken from indicator n of the
// chosen row. For example, output indicators 0 and 8 checked give 0x101.
std::uint32_t Shown(const CDiag &dialog, bool outputs)
{
    std::uint32_t bits = 0;
    for (int n = 0; n < kDiagnosticBits; ++n)
        if ((outputs ? dialog.OutputIndicator(n) : dialog.InputIndicator(n))->isChecked())
            bits |= 1u << n;
    return bits;
}

TEST(DiagDialog, ShowsTheIoAndLabelsEachBitWithItsPort)
{
    DiagnosticMachine m;
    // 0x800101 lights output bits 0, 8 and 23; 0x020004 lights input bits 2 and 17.
    m.outputs = 0x800101;
    m.inputs = 0x020004;
    CDiag dialog(m);
    EXPECT_EQ(Shown(dialog, true), 0x800101u);
    EXPECT_EQ(Shown(dialog, false), 0x020004u);
    // Each row gives the indicator's row and bit, its expected caption and its kavelId property.
    const struct {
        bool output;
        int n;
        const char *text;
        int id;
    } labels[] = {{true, 0, "X step", 1026}, {true, 7, "W dir", 1033}, {true, 8, "0x201", 1034},
                  {true, 23, "0x480", 1049}, {false, 0, "0x101", 1050}, {false, 12, "0x310", 1062},
                  {false, 23, "0x580", 1073}};
    for (const auto &l : labels) {
        const CDiagIndicator *indicator = l.output ? dialog.OutputIndicator(l.n) : dialog.InputIndicator(l.n);
        EXPECT_EQ(indicator->text(), QString::fromLatin1(l.text));
        EXPECT_EQ(indicator->property("kavelId").toInt(), l.id);
    }
}

TEST(DiagDialog, ClicksSwitchOutputsAndUpdatesCorrectTheIndicators)
{
    DiagnosticMachine m;
    // Only output bit 8 starts lit.
    m.outputs = 0x000100;
    CDiag dialog(m);
    QTest::mouseClick(dialog.OutputIndicator(8), Qt::LeftButton); // lit "0x201": off
    QTest::mouseClick(dialog.OutputIndicator(9), Qt::LeftButton); // dark "0x202": on
    // Each call pairs the clicked port with the flag the machine received: true for the click on
    // the lit bit 8 and false for the click on the dark bit 9.
    EXPECT_EQ(m.outputCalls, (std::vector<DiagnosticMachine::OutputCall>{{0x201, true}, {0x202, false}}));
    // After both clicks only bit 9 shows, which is 0x200.
    EXPECT_EQ(Shown(dialog, true), 0x000200u);

    // Clicking an input indicator leaves it unchecked and sends nothing to the machine.
    QTest::mouseClick(dialog.InputIndicator(3), Qt::LeftButton);
    EXPECT_EQ(Shown(dialog, false), 0u);
    EXPECT_EQ(m.outputCalls.size(), 2u);

    // The controller's answer wins over what the click showed.
    dialog.OnIoUpdate(0x000001, 0x000008);
    EXPECT_EQ(Shown(dialog, true), 0x000001u);
    EXPECT_EQ(Shown(dialog, false), 0x000008u);

    m.inputs = 0x400000;
    // Refresh rereads the inputs from the machine and now shows bit 22.
    QTest::mouseClick(dialog.RefreshButton(), Qt::LeftButton);
    EXPECT_EQ(Shown(dialog, false), 0x400000u);
}

TEST(DiagDialog, ClosingRestoresTheHotInputsInForceBefore)
{
    DiagnosticMachine m;
    m.SetHotInput(0x1, 0x10);
    {
        CDiag dialog(m);
        // While the dialog is open, the first value of the hot-input pair in force is all 24 bits
        // set.
        EXPECT_EQ(m.HotInputsInForce().first, 0xFFFFFFu);
        dialog.reject();
        // Rejecting puts the pair set before the dialog back as the latest call.
        EXPECT_EQ(m.hotCalls.back(), Hot(0x1, 0x10));
    }
    // Checked after the dialog is destroyed, so a restore repeated on destruction would show up as
    // an extra call.
    EXPECT_EQ(m.hotCalls.size(), 3u);
}

TEST(DiagEncDialog, JogsByTheLeadingStepCountAndShowsTheTargets)
{
    DiagnosticMachine m;
    m.position = {10, 20, 30, 40};
    CDiagEnc dialog(m);
    // The steps edit starts at "1", and each target starts from the machine position, Z being 30.
    EXPECT_EQ(dialog.StepsEdit()->text(), "1");
    EXPECT_EQ(dialog.TargetValue(AXIS_Z)->text(), "30");
    // Only the leading digits of "25mm" count. X jogged one way gives 10+25=35, and W jogged the
    // other way gives 40-25=15.
    dialog.StepsEdit()->setText("25mm");
    QTest::mouseClick(dialog.JogButton(AXIS_X, false), Qt::LeftButton);
    QTest::mouseClick(dialog.JogButton(AXIS_W, true), Qt::LeftButton);
    EXPECT_EQ(dialog.TargetValue(AXIS_X)->text(), "35");
    EXPECT_EQ(dialog.TargetValue(AXIS_W)->text(), "15");
    // An empty steps edit still records a jog but moves Y by nothing, so its target stays 20.
    dialog.StepsEdit()->clear();
    QTest::mouseClick(dialog.JogButton(AXIS_Y, false), Qt::LeftButton);
    EXPECT_EQ(dialog.TargetValue(AXIS_Y)->text(), "20");
    ASSERT_EQ(m.jogs.size(), 3u);
    EXPECT_EQ(m.jogs[1].mode, 20);
    EXPECT_EQ(m.jogs[1].w, 15);

    // Reject stops the polling and records one more jog, with mode 0.
    dialog.reject();
    EXPECT_FALSE(dialog.IsPolling());
    ASSERT_EQ(m.jogs.size(), 4u);
    EXPECT_EQ(m.jogs.back().mode, 0);
}

TEST(DiagEncDialog, ShowsTheEncodersAndStopsPollingAfterAFailedRead)
{
    DiagnosticMachine m;
    // 65535 is shown in full as decimal text.
    m.encoder = {65535, 12};
    CDiagEnc dialog(m);
    EXPECT_TRUE(dialog.IsPolling());
    // The label fills only once the dialog's timer has polled, so the check retries.
    QTRY_COMPARE_WITH_TIMEOUT(dialog.EncoderValue(0)->text(), QStringLiteral("65535"),
                              testing_support::kWaitPatienceMs);
    EXPECT_EQ(dialog.EncoderValue(1)->text(), "12");
    // One failed read is enough to stop the polling.
    m.readsWork = false;
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.IsPolling(), testing_support::kWaitPatienceMs);
    // The reads run on this thread from the dialog's timer: with the timer stopped, nothing
    // the event loop still holds reads again.
    const int reads = m.ioReads + m.encoderReads;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog.IsPolling());
    EXPECT_EQ(m.ioReads + m.encoderReads, reads);
    dialog.reject();
    // Reject still records exactly one jog, even though polling had already stopped.
    EXPECT_EQ(m.jogs.size(), 1u);
}

TEST(FieldDialog, CopiesValuesAndReadsTheScaleOfTheChosenXyConfiguration)
{
    testing_support::TempFolder folder;
    // The INI has a section only for "Big", holding HpglScale 0.35.
    const QString ini = folder.write("KAVELMARK.INI", "[Big]\r\nHpglScale=0.35\r\n");
    FieldValues in;
    in.name = "Left";
    in.disabled = true;
    in.configXY = "Small";
    in.configStylus = "Hard";
    in.offsetX = "1.500";
    in.offsetW = "-2.000";
    in.hpglScale = "0.25";
    ConfigComboEntries combos;
    combos.xy = QStringList{"Auto", "Big", "Small"};
    // Index 2 is "Small", matching in.configXY.
    combos.xySelected = 2;
    combos.z = QStringList{"None"};
    combos.zSelected = 0;
    combos.w = QStringList{"None"};
    combos.wSelected = 0;
    CFieldDlg dialog(in, combos, ini);
    // The initial scale comes from the values passed in, not from the INI.
    EXPECT_EQ(dialog.HpglScaleEdit()->text(), "0.25");

    // Choosing "Big" reads that section's HpglScale from the INI, giving 0.35.
    dialog.XyCombo()->setCurrentIndex(1);
    EXPECT_EQ(dialog.HpglScaleEdit()->text(), "0.35");
    // "Auto" has no section in the INI, so the edit falls back to 0.20.
    dialog.XyCombo()->setCurrentIndex(0);
    EXPECT_EQ(dialog.HpglScaleEdit()->text(), "0.20");

    const FieldValues out = dialog.Values();
    EXPECT_TRUE(out.disabled);
    EXPECT_EQ(out.name, "Left");
    EXPECT_EQ(out.configXY, "Auto");
    EXPECT_EQ(out.configStylus, "Hard"); // kept although no entry holds it
    EXPECT_EQ(out.configZ, "None");
    EXPECT_EQ(out.offsetX, "1.500");
    EXPECT_EQ(out.offsetW, "-2.000");
    EXPECT_EQ(out.hpglScale, "0.20");
}

// OK takes only values a machine can take: an offset beyond 16.16 or an HPGL scale that is no
// usable number is named in a message, and the entry gets the focus.
TEST(FieldDialog, OkWaitsForValuesTheMachineCanTake)
{
    // Each case gives the entry's control id, the text typed into it and the text the message must
    // contain. 32768 and 99999 are above the 16.16 limit of 32767, and -40000.5 is below -32768.
    const struct {
        int id; // the entry's control
        const char *text;
        const char *named;
    } cases[] = {
        {1159, "abc", "HPGL Scale abc"},
        {1159, "inf", "HPGL Scale inf"},
        {1159, "nan", "HPGL Scale nan"},
        {1159, "1e40", "HPGL Scale 1e40"},
        {1159, "-5", "HPGL Scale -5"},
        {1159, "0", "HPGL Scale 0"},
        {1019, "32768", "Offset X 32768"},
        {1018, "-40000.5", "Offset Y -40000.5"},
        {1017, "0x80000000", "Offset Z 0x80000000"},
        {1016, "99999", "Offset W 99999"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        testing_support::RecordingDialogs dialogs;
        FieldValues values;
        // The offsets start valid, so only the typed entry can fail.
        values.offsetX = values.offsetY = values.offsetZ = values.offsetW = "0.000";
        CFieldDlg dialog(values, ConfigComboEntries{}, QString());
        testing_support::Type(dialog, c.id, QLatin1String(c.text));
        dialog.accept();
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        ASSERT_EQ(dialogs.messages().size(), 1);
        EXPECT_TRUE(dialogs.messages().front().contains(QLatin1String(c.named))) << dialogs.messages().front().toStdString();
        // The focus moves to the rejected entry.
        EXPECT_EQ(dialog.focusWidget(), testing_support::WithId<QLineEdit>(dialog, c.id));
    }

    testing_support::RecordingDialogs dialogs;
    CFieldDlg dialog(FieldValues{}, ConfigComboEntries{}, QString());
    // Spaces around the scale are accepted, and HpglScaleOf reads it as 0.5.
    dialog.HpglScaleEdit()->setText(" 0.5 ");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join('\n').toStdString();
    EXPECT_DOUBLE_EQ(HpglScaleOf(dialog.Values()), 0.5);
}

} // namespace
