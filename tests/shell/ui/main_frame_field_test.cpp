// The Field dialog of the main window on a real device host: what its OK takes is what the next
// start of the program reads from KAVELMARK.INI and loads, an OK that is refused changes
// neither the file nor the machine, and an OK while the machine runs applies from its next part
// or homing on.

#include "machine/machine_base.h"
#include "machine/ui/field_dialog.h"
#include "model/fixed16.h"
#include "model/node_types.h"
#include "tests/shell/ui/main_frame_on_sim.h"
#include "tests/machine/job_runner_support.h"
#include "tests/support/dialog_controls.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>
#include <string>

namespace {

using namespace shell;
using machine::CFieldDlg;
using model::ParseFixed;

// USB1 on an XY configuration of its own; another, Big, holds an encoder value that the
// controller's 16-bit field cannot take.
const QByteArray kFieldConfiguration = "[Machines]\nDefault=USB1\n"
                                       "[USB1]\nConfigXY=Head\n"
                                       "[Configurations]\nConfigurationsXY=Head,Big\n"
                                       "[Head]\nHpglScale=0.2\n"
                                       "[Big]\nHpglScale=0.5\nEncoderX=70000\n";

// The control ids of the offset edits X, Y, Z and W, and of the name.
constexpr std::array<int, 4> kOffsetIds = {1019, 1018, 1017, 1016};
constexpr int kNameId = 1076;

class MainFrameFieldTest : public shell_testing::MainFrameOnSim {
protected:
    MainFrameFieldTest() : MainFrameOnSim(kFieldConfiguration, {QStringLiteral("USB1")}) {}

    std::string configuration() const
    {
        QFile file(m_folder.filePath(QStringLiteral("KAVELMARK.INI")));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    // Opens the window on `job` and waits until the homing of its start has sent its moves: the
    // homing thread has read the machine's axis configuration then, which the dialog's OK
    // replaces. Else a fatal failure.
    void openHomed(const QString &job)
    {
        const long long received = m_host.stateValue("USB1", "received");
        ASSERT_NO_FATAL_FAILURE(openWindow(job));
        ASSERT_TRUE(waitUntil([&] { return m_host.stateValue("USB1", "received") > received; }));
    }

    // Closes the window and opens it again with `job`, as the next start of the program: its
    // machine is loaded from the file and homed, else a fatal failure.
    void restart(const QString &job)
    {
        ASSERT_TRUE(m_frame->close());
        m_frame.reset();
        openHomed(job);
    }

    machine::CMachineBase &usb1() const { return *m_frame->Core().Setup().Machines()[0]; }

    QString m_job = saveJob(QStringLiteral("Plate.kvl"), {{model::NODE_ROOT, QStringLiteral("Root,S,,0,0.00")}});
};

// Offsets typed near -32768 and +32768 and beyond 8192 are taken as KAVELMARK.INI keeps them:
// the next start loads the machine with the very offsets it ran with, and the dialog shows them
// again as they were taken.
TEST_F(MainFrameFieldTest, OffsetsTakenAtOkAreThoseTheNextStartLoads)
{
    ASSERT_NO_FATAL_FAILURE(openHomed(m_job));
    const std::array<QString, 4> typed = {u"-32767.9996"_qs, u"20000.001"_qs, u"32767.99998"_qs, u"-8192.0004"_qs};
    const std::array<QString, 4> shown = {u"-32767.999"_qs, u"20000.001"_qs, u"32767.999"_qs, u"-8192.000"_qs};
    testing_support::OnDialogOf<CFieldDlg>(m_frame->Command(ID_SETUP_FIELD), [&](CFieldDlg &dialog) {
        for (std::size_t i = 0; i < typed.size(); ++i)
            testing_support::Type(dialog, kOffsetIds[i], typed[i]);
    });
    EXPECT_TRUE(m_dialogs.messages().isEmpty()) << m_dialogs.messages().join('\n').toStdString();
    const std::array<model::Fixed16, 4> taken = usb1().m_offset;
    for (std::size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(taken[i], ParseFixed(shown[i])) << i;

    ASSERT_NO_FATAL_FAILURE(restart(m_job));
    EXPECT_EQ(usb1().m_offset, taken);
    EXPECT_TRUE(m_dialogs.messages().isEmpty()) << m_dialogs.messages().join('\n').toStdString();
    const std::string written = configuration();
    testing_support::OnDialogOf<CFieldDlg>(m_frame->Command(ID_SETUP_FIELD), [&](CFieldDlg &dialog) {
        for (std::size_t i = 0; i < shown.size(); ++i)
            EXPECT_EQ(testing_support::TextOf(dialog, kOffsetIds[i]), shown[i]) << i;
    });
    // OK on what it showed changes nothing.
    EXPECT_EQ(usb1().m_offset, taken);
    EXPECT_EQ(configuration(), written);
}

// Choosing the configuration Big, whose encoder value the machine cannot take, refuses the OK
// with the reason; the name and offset typed with it are not taken either. The file is as it
// was to the byte, the machine keeps its configuration, and the next start loads it.
TEST_F(MainFrameFieldTest, AnOkRefusedForTheConfigurationChosenChangesNeitherTheFileNorTheMachine)
{
    ASSERT_NO_FATAL_FAILURE(openHomed(m_job));
    const std::string before = configuration();
    const model::MachineGeometry geometry = usb1().m_geometry;
    testing_support::OnDialogOf<CFieldDlg>(m_frame->Command(ID_SETUP_FIELD), [&](CFieldDlg &dialog) {
        dialog.XyCombo()->setCurrentText(QStringLiteral("Big"));
        EXPECT_EQ(dialog.HpglScaleEdit()->text(), u"0.5");
        testing_support::Type(dialog, kNameId, QStringLiteral("Right"));
        testing_support::Type(dialog, kOffsetIds[0], QStringLiteral("1.5"));
    });
    const QStringList messages = m_dialogs.messages();
    ASSERT_EQ(messages.size(), 1) << messages.join('\n').toStdString();
    EXPECT_TRUE(messages.front().contains(u"EncoderX=70000 of [Big]"_qs)) << messages.front().toStdString();

    EXPECT_EQ(configuration(), before);
    EXPECT_EQ(usb1().m_strConfigXY, u"Head");
    EXPECT_EQ(usb1().m_strName, u"USB1");
    EXPECT_EQ(usb1().m_offset, (std::array<model::Fixed16, 4>{}));
    EXPECT_DOUBLE_EQ(usb1().m_dHpglScale, 0.2);
    EXPECT_EQ(usb1().m_encoder[0], 0);
    EXPECT_EQ(m_doc.Geometry().FieldX, geometry.FieldX);

    m_dialogs.clear();
    ASSERT_NO_FATAL_FAILURE(restart(m_job));
    EXPECT_EQ(usb1().m_strConfigXY, u"Head");
    EXPECT_TRUE(m_dialogs.messages().isEmpty()) << m_dialogs.messages().join('\n').toStdString();
}

// An offset or scale typed in a form that is not wholly a number (a decimal comma, an exponent,
// a unit, a word) is refused at OK with a message naming the entry and the text, and the dialog
// stays open on it: nothing of it reaches the machine or the file, where its leading digits alone
// would have been taken.
TEST_F(MainFrameFieldTest, TextsThatAreNotWhollyNumbersAreRefusedAtOk)
{
    constexpr int kHpglId = 1159;
    const struct {
        int id;
        const char16_t *typed;
        const char16_t *named;
    } cases[] = {
        {kOffsetIds[0], u"12,5", u"Offset X 12,5 cannot be used: it is not a number"},
        {kOffsetIds[1], u"0,5", u"Offset Y 0,5 cannot be used: it is not a number"},
        {kOffsetIds[2], u"1e3", u"Offset Z 1e3 cannot be used: it is not a number"},
        {kOffsetIds[3], u"12 mm", u"Offset W 12 mm cannot be used: it is not a number"},
        {kOffsetIds[0], u"abc", u"Offset X abc cannot be used: it is not a number"},
        {kHpglId, u"0.5abc", u"HPGL Scale 0.5abc cannot be used: it is not a number"},
        {kHpglId, u"1,000", u"HPGL Scale 1,000 cannot be used: it is not a number"},
    };
    ASSERT_NO_FATAL_FAILURE(openHomed(m_job));
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.typed).toStdString());
        m_dialogs.clear();
        const std::string before = configuration();
        testing_support::OnDialogOf<CFieldDlg>(m_frame->Command(ID_SETUP_FIELD), [&](CFieldDlg &dialog) {
            const QString shown = testing_support::TextOf(dialog, c.id);
            testing_support::Type(dialog, c.id, QString::fromUtf16(c.typed));
            dialog.accept();
            EXPECT_TRUE(dialog.isVisible());
            const QStringList messages = m_dialogs.messages();
            ASSERT_EQ(messages.size(), 1) << messages.join('\n').toStdString();
            EXPECT_TRUE(messages.front().contains(QString::fromUtf16(c.named))) << messages.front().toStdString();
            EXPECT_EQ(configuration(), before);
            // OK on what the dialog showed closes it.
            testing_support::Type(dialog, c.id, shown);
        });
        EXPECT_EQ(usb1().m_offset, (std::array<model::Fixed16, 4>{}));
        EXPECT_DOUBLE_EQ(usb1().m_dHpglScale, 0.2);
    }
    // Blanks around a number are no part of it.
    testing_support::OnDialogOf<CFieldDlg>(m_frame->Command(ID_SETUP_FIELD), [&](CFieldDlg &dialog) {
        testing_support::Type(dialog, kOffsetIds[0], QStringLiteral(" 12.5 "));
    });
    EXPECT_EQ(usb1().m_offset[0], ParseFixed(u"12.5"));
}

// The HPGL scale an OK takes is the one the machine uses from then on and the one every later
// start loads, however many decimals it has; the dialog shows it as it is used, and OK on what
// it shows changes nothing.
TEST_F(MainFrameFieldTest, TheHpglScaleTakenAtOkIsTheOneTheNextStartLoads)
{
    constexpr int kHpglId = 1159;
    ASSERT_NO_FATAL_FAILURE(openHomed(m_job));
    for (const char16_t *typed : {u"0.000984252", u"0.0000149", u"12.34567", u"0.25"}) {
        const QString scale = QString::fromUtf16(typed);
        SCOPED_TRACE(scale.toStdString());
        testing_support::OnDialogOf<CFieldDlg>(m_frame->Command(ID_SETUP_FIELD), [&](CFieldDlg &dialog) {
            testing_support::Type(dialog, kHpglId, scale);
        });
        EXPECT_TRUE(m_dialogs.messages().isEmpty()) << m_dialogs.messages().join('\n').toStdString();
        const double used = usb1().m_dHpglScale;
        EXPECT_EQ(used, scale.toDouble());

        ASSERT_NO_FATAL_FAILURE(restart(m_job));
        EXPECT_EQ(usb1().m_dHpglScale, used);
        const std::string written = configuration();
        testing_support::OnDialogOf<CFieldDlg>(m_frame->Command(ID_SETUP_FIELD), [&](CFieldDlg &dialog) {
            EXPECT_EQ(testing_support::TextOf(dialog, kHpglId), scale);
        });
        EXPECT_EQ(usb1().m_dHpglScale, used);
        EXPECT_EQ(configuration(), written);
    }
    // A scale that five decimals hold keeps the form the file has always had.
    EXPECT_NE(configuration().find("HpglScale=0.25000"), std::string::npos) << configuration();
}

// USB1 runs a part per trigger; its XY head can be Head or Wide, whose field is twice as large,
// so that a mark takes half as many steps.
const QByteArray kCyclingConfiguration = "[Machines]\nDefault=USB1\n"
                                         "[USB1]\nConfigXY=Head\nTrigger=0x101\nReady=0x001\nComplete=0x002\n"
                                         "[Configurations]\nConfigurationsXY=Head,Wide\n"
                                         "[Head]\nHpglScale=0.2\n"
                                         "[Wide]\nHpglScale=0.2\nFieldX=8.0\nFieldY=-8.0\n";

class CyclingFieldTest : public shell_testing::MainFrameOnSim {
protected:
    CyclingFieldTest() : MainFrameOnSim(kCyclingConfiguration, {QStringLiteral("USB1")}) {}

    // OK in the Field dialog on the XY head `xy`.
    void chooseHead(const QString &xy)
    {
        testing_support::OnDialogOf<CFieldDlg>(m_frame->Command(ID_SETUP_FIELD),
                                               [&](CFieldDlg &dialog) { dialog.XyCombo()->setCurrentText(xy); });
    }

    bool waiting() const { return m_frame->Core().Setup().Machines()[0]->m_strStatus == u"Wait Trigger..."; }
    QStringList logResults() const { return machine_testing::ProductionResults(m_logPath); }

    // The width and height of `strokes`, in steps.
    static std::pair<int, int> extent(const std::vector<e2e::Stroke> &strokes)
    {
        int right = 0, bottom = 0;
        for (const e2e::Stroke &stroke : e2e::Shape(strokes))
            for (const auto &[x, y] : stroke) {
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
        return {right, bottom};
    }

    static constexpr const char *kMark = "Auto,ASCII,SN0099,0.2,0,1,1,0,0,0,I,1";
};

// A part of two marks with a wait for input bit 2 between them: the operator changes the XY head
// while the part waits. Both of its marks are marked at the scale the part began with; the next
// part is marked at the new one.
TEST_F(CyclingFieldTest, APartIsMarkedWhollyWithTheConfigurationItBeganWith)
{
    ASSERT_NO_FATAL_FAILURE(openWindow(saveJob(u"Two.kvl"_qs, {{model::NODE_ROOT, u"Root,S,,0,0.00"_qs},
                                                                {model::NODE_MARK_2D, QString::fromLatin1(kMark)},
                                                                {model::NODE_INPUT, u"0x104,0"_qs},
                                                                {model::NODE_MARK_2D, QString::fromLatin1(kMark)},
                                                                {model::NODE_END, {}}})));
    m_frame->Command(ID_START_MARKING)->trigger();
    ASSERT_TRUE(waitUntil([&] { return waiting(); }));
    ASSERT_TRUE(trigger("USB1", [&] { return pane(PANE_STATUS).startsWith(u"Input"); })) << pane(PANE_STATUS).toStdString();
    const std::vector<e2e::Stroke> first = plottedStrokes("USB1");
    ASSERT_FALSE(first.empty());

    chooseHead(u"Wide"_qs);
    ASSERT_TRUE(m_dialogs.messages().isEmpty()) << m_dialogs.messages().join('\n').toStdString();
    ASSERT_EQ(m_host.control("inputs USB1 0x4"), "ok");
    ASSERT_TRUE(waitUntil([&] { return logResults().size() == 1 && waiting(); })) << pane(PANE_STATUS).toStdString();
    std::vector<e2e::Stroke> part = plottedStrokes("USB1");
    const std::vector<e2e::Stroke> second(part.begin() + std::ptrdiff_t(first.size()), part.end());
    EXPECT_EQ(extent(second), extent(first)) << "the part's second mark is at another scale";
    EXPECT_EQ(logResults(), QStringList{u"SUCCESS"_qs});

    // The next part is marked on the new head: half as many steps.
    // Input bit 2 stays on, so that the part runs through.
    ASSERT_EQ(m_host.control("trigger USB1 0x1"), "ok");
    ASSERT_TRUE(waitUntil([&] { return logResults().size() == 2 && waiting(); })) << pane(PANE_STATUS).toStdString();
    part = plottedStrokes("USB1");
    const std::vector<e2e::Stroke> next(part.begin() + std::ptrdiff_t(part.size() - first.size()), part.end());
    EXPECT_LT(extent(next).first, extent(first).first);
}

// OKs in the Field dialog while parts are marked and while the head homes beside the waiting
// job: every part is marked and the job waits again (run under ThreadSanitizer, no thread reads
// what another writes).
TEST_F(CyclingFieldTest, OksDuringMarkingAndHomingLeaveTheRunGoing)
{
    ASSERT_NO_FATAL_FAILURE(openWindow(saveJob(u"One.kvl"_qs, {{model::NODE_ROOT, u"Root,S,,0,0.00"_qs},
                                                                {model::NODE_MARK_2D, QString::fromLatin1(kMark)},
                                                                {model::NODE_END, {}}})));
    m_frame->Command(ID_START_MARKING)->trigger();
    ASSERT_TRUE(waitUntil([&] { return waiting(); }));
    const QStringList heads = {u"Wide"_qs, u"Head"_qs};
    for (int part = 1; part <= 6; ++part) {
        SCOPED_TRACE(part);
        ASSERT_EQ(m_host.control("inputs USB1 0"), "ok");
        ASSERT_EQ(m_host.control("trigger USB1 0x1"), "ok");
        chooseHead(heads[part % 2]);
        ASSERT_TRUE(waitUntil([&] { return logResults().size() == part && waiting(); })) << pane(PANE_STATUS).toStdString();
        m_frame->Command(ID_SETUP_HOME)->trigger();
        chooseHead(heads[(part + 1) % 2]);
        ASSERT_TRUE(waitUntil([&] { return pane(PANE_STATUS) == u"Wait Trigger..."; })) << pane(PANE_STATUS).toStdString();
    }
    EXPECT_TRUE(m_dialogs.messages().isEmpty()) << m_dialogs.messages().join('\n').toStdString();
    EXPECT_EQ(logResults(), QStringList(6, u"SUCCESS"_qs));
}

} // namespace
