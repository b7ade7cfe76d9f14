/*
 * Checks how CSetup reads the machine file into machines, and how its writers and dialog helpers
 * change that file. Most tests write a file into a TempFolder, construct CSetup on its path and
 * call ReadMachines(). Where axis values matter, they then call ResolveConfig() and
 * ReadAxisConfig() on each machine, in that order. A parameterised suite compares whole machines
 * against MachineValues through expectMachine(). The other tests cover profile selection,
 * selection by ohms, configuration combos, refusal of values a machine cannot use, writers that
 * keep hand-written lines, Field and stylus dialog changes that are all-or-nothing, failed writes,
 * and the shipped run-folder file.
 */
#include "machine/machine_norq3.h"
#include "machine/setup.h"
#include "platform/process_settings.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>


using namespace machine;
using testing_support::TempFolder;

namespace {

// One in 16.16 fixed point, 65536. For example, 2.5 is 2 * kOne + kOne / 2 = 163840.
constexpr model::Fixed16 kOne = 0x10000;

// What one machine of a file reads into, axis values included.
struct MachineValues {
    QString section;
    bool controller = false;
    QString name;
    QString configXY;
    QString configName;
    SpeedValues speed;
    model::MachineGeometry geometry;
    std::int16_t homeX = 0, homeY = 0, homeZ = 0;
    std::uint16_t milliAmpX = 0;
    std::array<std::int16_t, IO_SLOT_COUNT> io{};
    double hpglScale = 0;
    QString homeFirst;
};

// The values a machine ends up with when the file gives it nothing: a USB1 controller on Auto.
MachineValues defaults()
{
    MachineValues v;
    v.section = "USB1";
    v.controller = true;
    v.name = "USB1";
    v.configXY = "Auto";
    v.configName = ""; // a controller's Auto with no configurations and value 0
    v.speed = {500, 2000, 10000, 500, 10, 20, 100, 150, 0, 50000};
    v.geometry.StepX = 2000;
    v.geometry.StepY = 2000;
    v.geometry.FieldX = 4 * kOne;
    // A negative field extent of -4.0 in fixed point.
    v.geometry.FieldY = -4 * kOne;
    v.homeX = 0x01;
    v.homeY = 0x02;
    v.homeZ = 0x04;
    v.milliAmpX = 1600;
    v.hpglScale = 0.2;
    v.homeFirst = "XYZW";
    return v;
}

// Compares every field the reader fills in. The controller flag is checked by whether the machine
// is a CMachineNorq3. The X motor's step must follow geometry StepX, and its constant is 200 in
// every case.
void expectMachine(const CMachineBase &m, const MachineValues &v)
{
    EXPECT_EQ(m.m_strSection, v.section);
    EXPECT_EQ(dynamic_cast<const CMachineNorq3 *>(&m) != nullptr, v.controller);
    EXPECT_EQ(m.m_strName, v.name);
    EXPECT_EQ(m.m_strConfigXY, v.configXY);
    EXPECT_EQ(m.m_strConfigName, v.configName);
    EXPECT_EQ(m.m_speed.mark, v.speed.mark);
    EXPECT_EQ(m.m_speed.accel, v.speed.accel);
    EXPECT_EQ(m.m_speed.final, v.speed.final);
    EXPECT_EQ(m.m_speed.start, v.speed.start);
    EXPECT_EQ(m.m_speed.onDelay, v.speed.onDelay);
    EXPECT_EQ(m.m_speed.offDelay, v.speed.offDelay);
    EXPECT_EQ(m.m_speed.markScaler, v.speed.markScaler);
    EXPECT_EQ(m.m_speed.dwell, v.speed.dwell);
    EXPECT_EQ(m.m_speed.onPeriod, v.speed.onPeriod);
    EXPECT_EQ(m.m_speed.offPeriod, v.speed.offPeriod);
    EXPECT_EQ(m.m_geometry.StepX, v.geometry.StepX);
    EXPECT_EQ(m.m_geometry.StepY, v.geometry.StepY);
    EXPECT_EQ(m.m_geometry.StepZ, v.geometry.StepZ);
    EXPECT_EQ(m.m_geometry.FieldX, v.geometry.FieldX);
    EXPECT_EQ(m.m_geometry.FieldY, v.geometry.FieldY);
    EXPECT_EQ(m.m_motor[AXIS_X].homeInput, v.homeX);
    EXPECT_EQ(m.m_motor[AXIS_Y].homeInput, v.homeY);
    EXPECT_EQ(m.m_motor[AXIS_Z].homeInput, v.homeZ);
    EXPECT_EQ(m.m_motor[AXIS_X].milliAmp, v.milliAmpX);
    EXPECT_EQ(m.m_motor[AXIS_X].step, std::uint32_t(v.geometry.StepX));
    EXPECT_EQ(m.m_motor[AXIS_X].constant, 200);
    // The whole I/O array is compared, so any slot a case does not set must read as zero.
    EXPECT_EQ(m.m_io, v.io);
    EXPECT_DOUBLE_EQ(m.m_dHpglScale, v.hpglScale);
    EXPECT_EQ(m.m_strHomeFirst, v.homeFirst);
}

struct FileCase {
    const char *name;
    const char *contents; // nullptr: no file
    std::vector<MachineValues> machines;
};

std::vector<FileCase> fileCases()
{
    std::vector<FileCase> cases;
    // With no file, or with a file lacking [Machines], the list falls back to one default USB1
    // controller.
    cases.push_back({"missing file", nullptr, {defaults()}});
    cases.push_back({"missing sections", "[Other]\nKey=1\n", {defaults()}});

    MachineValues custom = defaults();
    custom.name = "Left station";
    custom.configXY = "Small";
    custom.configName = "Small";
    custom.speed.mark = 700;
    custom.speed.accel = 20000;
    custom.speed.dwell = 300;
    custom.speed.offDelay = 40;
    custom.geometry.StepX = 1000;
    custom.geometry.FieldX = 2 * kOne + kOne / 2;
    custom.homeX = 0x100; // input byte 2, bit 0
    custom.io[IO_TRIGGER] = 0x101;
    // The file's E-Stop=0xfffffefc is a 32-bit pattern read as signed: 0x100000000 - 0x104 gives
    // -0x104.
    custom.io[IO_ESTOP] = -0x104;
    custom.hpglScale = 0.125;
    custom.homeFirst = "Z";
    // ConfigXY=Small makes [Small] the configuration read for speeds and axes, and
    // ConfigStylus=Pin adds [Pin]. SpeedSelect=1 picks 700 from Mark=600,700, DepthSelect=2 picks
    // 300 from Dwell=100,200,300, and FieldX=2.5 becomes 2 * kOne + kOne / 2.
    const char *customFile = "[Machines]\n"
                             "Default=USB1\n"
                             "[USB1]\n"
                             "Name=Left station\n"
                             "ConfigXY=Small\n"
                             "ConfigStylus=Pin\n"
                             "SpeedSelect=1\n"
                             "DepthSelect=2\n"
                             "Trigger=0x101\n"
                             "E-Stop=0xfffffefc\n"
                             "[Small]\n"
                             "Mark=600,700\n"
                             "Accel=10000,20000\n"
                             "FieldX=2.5\n"
                             "StepX=1000\n"
                             "HomeX=0x301\n"
                             "HpglScale=0.125\n"
                             "HomeFirst=Z\n"
                             "[Pin]\n"
                             "OffDelay=20,40\n"
                             "Dwell=100,200,300\n";
    cases.push_back({"every kind of key", customFile, {custom}});

    // Puts a CR before every LF, turning the same file into CR LF line ends; the expected machine
    // stays the same.
    std::string crlf;
    for (const char *p = customFile; *p; ++p) {
        if (*p == '\n')
            crlf += '\r';
        crlf += *p;
    }
    // FileCase keeps only a pointer. The static string keeps the converted text alive after
    // fileCases() returns, while the parameters are still in use.
    static std::string crlfStore;
    crlfStore = crlf;
    cases.push_back({"CR LF file from another editor", crlfStore.c_str(), {custom}});

    MachineValues odd = defaults();
    odd.speed.mark = 900; // SpeedSelect 9 picks the last entry
    odd.speed.accel = 10000;
    odd.configXY = "Odd";
    odd.configName = "Odd";
    // StepX= 0 with surrounding spaces reads as 0.
    odd.geometry.StepX = 0;
    cases.push_back({"odd values",
                     "[Machines]\nDefault=USB1\n[USB1]\nConfigXY=Odd\nSpeedSelect=9\n"
                     "[Odd]\nMark=1,2,3,4,900\nStepX= 0 \n",
                     {odd}});

    // The names in Default decide each machine's kind. Lower-case usb1 gives a plain machine with
    // an empty section. LPT1 gives a controller with its own section. " USB2" keeps its leading
    // space and comes out plain.
    MachineValues plain = defaults();
    plain.section = "";
    plain.controller = false;
    plain.name = "usb1";
    plain.configName = "Auto"; // a plain machine copies ConfigXY
    MachineValues lpt = defaults();
    lpt.section = "LPT1";
    lpt.name = "LPT1";
    MachineValues blank = defaults();
    blank.section = "";
    blank.controller = false;
    blank.name = " USB2";
    blank.configName = "Auto";
    cases.push_back({"factory by prefix", "[Machines]\nDefault=usb1,LPT1, USB2\n", {plain, lpt, blank}});

    // An empty list entry still makes a machine: a plain one with an empty name, in the position
    // the comma gives it.
    MachineValues empty = defaults();
    empty.section = "";
    empty.controller = false;
    empty.name = "";
    empty.configName = "Auto";
    cases.push_back({"trailing comma", "[Machines]\nDefault=USB1,\n", {defaults(), empty}});
    cases.push_back({"leading comma", "[Machines]\nDefault=,USB1\n", {empty, defaults()}});
    return cases;
}

class SetupFiles : public testing::TestWithParam<FileCase> {};

TEST_P(SetupFiles, ReadIntoTheMachineValues)
{
    TempFolder folder;
    const FileCase &c = GetParam();
    const QString path = folder.filePath("KAVELMARK.INI");
    if (c.contents)
        folder.write("KAVELMARK.INI", QByteArray(c.contents));

    CSetup setup(path);
    // Reading succeeds even when the file is missing.
    ASSERT_TRUE(setup.ReadMachines());
    ASSERT_EQ(setup.Machines().size(), c.machines.size());
    for (std::size_t i = 0; i < c.machines.size(); ++i) {
        SCOPED_TRACE(i);
        CMachineBase &m = *setup.Machines()[i];
        // The configuration is resolved first because ReadAxisConfig reads axis values from the
        // resolved section.
        m.ResolveConfig();
        setup.ReadAxisConfig(m);
        expectMachine(m, c.machines[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, SetupFiles, testing::ValuesIn(fileCases()),
                         [](const auto &info) {
                             // gtest parameter names must be letters, digits or underscores. For
                             // example, "missing file" becomes missing_file.
                             std::string name;
                             for (const char *p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(Setup, MissingFileGivesTheProfileDefaults)
{
    TempFolder folder;
    CSetup setup(folder.filePath("KAVELMARK.INI"));
    // With no file, the port settings equal their types' defaults and the limit tables keep their
    // built-in values.
    setup.ReadMachines();
    EXPECT_EQ(setup.m_aux, AuxPortValues{});
    EXPECT_EQ(setup.m_aux.baud, 9600);
    EXPECT_EQ(setup.m_tcp, TcpPortValues{});
    EXPECT_EQ(setup.m_tcp.ascii, 1);
    EXPECT_EQ(setup.m_min.nMark, 200);
    EXPECT_EQ(setup.m_max.nAccel, 100000);
    EXPECT_EQ(setup.m_inc_depth.usecSolOn, 200);
    EXPECT_EQ(setup.m_max_depth.nMarkScaler, 250);
}

TEST(Setup, ConstructionHoldsThePlaceholderMachine)
{
    // Before ReadMachines, the setup holds one placeholder machine with an empty section and
    // default geometry; it cannot be opened.
    CSetup setup("/nonexistent/KAVELMARK.INI");
    ASSERT_EQ(setup.Machines().size(), 1u);
    const CMachineBase *m = setup.Current();
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->m_strSection.isEmpty());
    EXPECT_EQ(m->m_geometry.StepX, 2000);
    EXPECT_EQ(m->m_geometry.FieldY, -4 * kOne);
    EXPECT_FALSE(setup.Machines()[0]->Open());
    // An index past the one machine makes Current() return null rather than a machine.
    setup.m_nCurrent = 5;
    EXPECT_EQ(setup.Current(), nullptr);
}

TEST(Setup, TheProfileNameChoosesTheMachineList)
{
    TempFolder folder;
    const QString path = folder.write("KAVELMARK.INI", "[Machines]\nDefault=USB1\nLine2=USB3,USB4\n"
                                                      "[Line2]\nm_aux.port=2\n");
    const QString previous = platform::ConfigName();
    // Profile Line2 makes the key Line2 of [Machines] the machine list instead of Default, and
    // [Line2] the source of the port settings.
    platform::SetConfigName("Line2");
    CSetup setup(path);
    setup.ReadMachines();
    // The previous profile is restored before any assertion can stop the test, so later tests read
    // Default again.
    platform::SetConfigName(previous);
    ASSERT_EQ(setup.Machines().size(), 2u);
    EXPECT_EQ(setup.Machines()[1]->m_strSection, "USB4");
    EXPECT_EQ(setup.m_aux.port, 2);
}

TEST(Setup, SelectConfigByOhmsTakesTheFirstRangeThatHoldsTheValue)
{
    TempFolder folder;
    const QString path = folder.write("KAVELMARK.INI", "[Configurations]\nConfigurationsXY=A,B\n"
                                                      "[A]\nMinOhm=10\nMaxOhm=20\n"
                                                      "[B]\nMinOhm=15\nMaxOhm=30\n");
    // 17 lies in both A (10 to 20) and B (15 to 30), and A wins because it is listed first. 25
    // lies only in B, and values outside every range give "Default".
    EXPECT_EQ(CSetup::SelectConfigByOhms(path, 17), "A");
    EXPECT_EQ(CSetup::SelectConfigByOhms(path, 25), "B");
    EXPECT_EQ(CSetup::SelectConfigByOhms(path, 5), "Default");
    EXPECT_EQ(CSetup::SelectConfigByOhms(path, 0xFFFFFFFFu), "Default");

    const QString none = folder.write("none.ini", "");
    // With no configurations listed, 0 ohms gives an empty name and any other value gives
    // "Default".
    EXPECT_EQ(CSetup::SelectConfigByOhms(none, 0), "");
    EXPECT_EQ(CSetup::SelectConfigByOhms(none, 1), "Default");
}

TEST(Setup, ResolveConfigOnlyResolvesAutoExactly)
{
    CMachineBase plain(nullptr, "X");
    plain.m_strConfigXY = "auto";
    // Only the exact spelling Auto is resolved. "auto" fails and is copied unchanged into the
    // configuration name.
    EXPECT_FALSE(plain.ResolveConfig());
    EXPECT_EQ(plain.m_strConfigName, "auto");
}

TEST(Setup, SpeedListsRepeatTheirFirstValue)
{
    TempFolder folder;
    const QString path = folder.write("KAVELMARK.INI",
                                      "[USB1]\nSpeedSelect=3\n[Auto]\nMark=600,,700\n");
    CSetup setup(path);
    setup.ReadMachines();
    // The first read yields the list's first value, 600.
    EXPECT_EQ(setup.Machines()[0]->m_speed.mark, 600);
    setup.Machines()[0]->m_nSpeedSelect = 1;
    // ReadSpeedDepth picks again from the list for the machine's new selection, giving 700.
    setup.ReadSpeedDepth(*setup.Machines()[0]);
    EXPECT_EQ(setup.Machines()[0]->m_speed.mark, 700);
}

TEST(Setup, HpglScaleBelongsToEachMachine)
{
    TempFolder folder;
    const QString path = folder.write("KAVELMARK.INI",
                                      "[Machines]\nDefault=USB1,USB2\n[USB1]\nConfigXY=A\n"
                                      "[USB2]\nConfigXY=B\n[A]\nHpglScale=0.5\n[B]\nHpglScale=2\n");
    CSetup setup(path);
    setup.ReadMachines();
    // Each machine resolves its own ConfigXY, so each reads HpglScale from its own section.
    for (auto &m : setup.Machines()) {
        m->ResolveConfig();
        setup.ReadAxisConfig(*m);
    }
    EXPECT_DOUBLE_EQ(setup.Machines()[0]->m_dHpglScale, 0.5);
    EXPECT_DOUBLE_EQ(setup.Machines()[1]->m_dHpglScale, 2.0);
}

TEST(Setup, ConfigCombosListTheConfigurationsAndSelectTheMachines)
{
    TempFolder folder;
    const QString path = folder.write("KAVELMARK.INI",
                                      "[Configurations]\nConfigurationsXY=Small,Large\n"
                                      "ConfigurationsZ=\nConfigurationsW=Rot\n"
                                      "ConfigurationsStylus= Pin,Hard,,Lost\n");
    CSetup setup(path);
    CMachineBase m(nullptr, "USB1");
    m.m_strConfigXY = "Large";
    m.m_strConfigW = "Other";
    m.m_strConfigStylus = "Pin";
    const ConfigComboEntries e = setup.FillConfigCombos(m);
    // The XY list starts with Auto, so Large sits at index 2.
    EXPECT_EQ(e.xy, QStringList({"Auto", "Small", "Large"}));
    EXPECT_EQ(e.xySelected, 2);
    EXPECT_EQ(e.z, QStringList({"None", ""}));
    EXPECT_EQ(e.zSelected, 1); // the empty name is the machine's empty ConfigZ
    // A W configuration that is not in the list selects index 0, None.
    EXPECT_EQ(e.w, QStringList({"None", "Rot"}));
    EXPECT_EQ(e.wSelected, 0);
    // The stylus list has no None entry. The leading space of " Pin" is dropped, and the list ends
    // at the empty entry, so Lost is not offered.
    EXPECT_EQ(e.stylus, QStringList({"Pin", "Hard"}));
    EXPECT_EQ(e.stylusSelected, 0);
}

// A file prepared by hand, with comments, blank lines and CR LF line ends.
constexpr char kHandWritten[] = "; configuration of line 2\r\n"
                                "[Machines]\r\n"
                                "Default=USB1\r\n"
                                "\r\n"
                                "[USB1]\r\n"
                                "; the left station\r\n"
                                "Name=Left\r\n"
                                "Interrupt=5\r\n"
                                "SpeedSelect=1\r\n"
                                "Trigger=0x101\r\n"
                                "[Auto]\r\n"
                                "HpglScale=0.2\r\n"
                                "Mark=500,600\r\n"
                                "[Default]\r\n"
                                "m_aux.baud=19200\r\n";

TEST(Setup, WritersChangeOnlyTheirKeys)
{
    TempFolder folder;
    const QString path = folder.write("KAVELMARK.INI", kHandWritten);
    CSetup setup(path);
    setup.ReadMachines();
    CMachineBase &m = *setup.Machines()[0];
    m.ResolveConfig();
    setup.ReadAxisConfig(m);

    // Writing back what was read keeps every existing line; only missing keys are added.
    ASSERT_TRUE(setup.WriteSpeedSelect(m));
    QByteArray expected = kHandWritten;
    // The added key goes at the end of [USB1], after Trigger, with the file's own CR LF line end.
    expected.replace("Trigger=0x101\r\n", "Trigger=0x101\r\nDepthSelect=0\r\n");
    EXPECT_EQ(folder.read("KAVELMARK.INI"), expected) << folder.read("KAVELMARK.INI").constData();

    m.m_nSpeedSelect = 3;
    // -0x102 is stored as its 32-bit pattern, 0x100000000 - 0x102 = 0xfffffefe.
    m.m_io[IO_TRIGGER] = -0x102;
    ASSERT_TRUE(setup.WriteSpeedSelect(m));
    ASSERT_TRUE(setup.WritePredefinedIO(m));
    const QByteArray after = folder.read("KAVELMARK.INI");
    // SpeedSelect is replaced where it stands. Comments, blank lines and the other keys keep their
    // places.
    EXPECT_TRUE(after.startsWith("; configuration of line 2\r\n[Machines]\r\nDefault=USB1\r\n\r\n"
                                 "[USB1]\r\n; the left station\r\nName=Left\r\nInterrupt=5\r\n"
                                 "SpeedSelect=3\r\nTrigger=0xfffffefe\r\n"))
        << after.constData();
    EXPECT_TRUE(after.endsWith("[Auto]\r\nHpglScale=0.2\r\nMark=500,600\r\n"
                               "[Default]\r\nm_aux.baud=19200\r\n"))
        << after.constData();

    // A fresh setup reads back what was written.
    CSetup again(path);
    again.ReadMachines();
    EXPECT_EQ(again.Machines()[0]->m_nSpeedSelect, 3);
    EXPECT_EQ(again.Machines()[0]->m_io[IO_TRIGGER], -0x102);
}

TEST(Setup, WriteMachineWritesHpglScaleIntoTheResolvedSection)
{
    TempFolder folder;
    const QString path = folder.write("KAVELMARK.INI", kHandWritten);
    CSetup setup(path);
    setup.ReadMachines();
    CMachineBase &m = *setup.Machines()[0];
    // ResolveConfig is not called here, so the configuration name is set by hand to aim the write
    // at [Auto].
    m.m_strConfigName = "Auto"; // as if the controller had resolved Auto to [Auto]
    m.m_dHpglScale = 0.25;
    m.m_offset[0] = kOne / 2;
    ASSERT_TRUE(setup.WriteMachine(m));
    const QByteArray after = folder.read("KAVELMARK.INI");
    // HpglScale is written with five decimals and offsets with three; kOne / 2 gives 0.500.
    EXPECT_TRUE(after.contains("[Auto]\r\nHpglScale=0.25000\r\n")) << after.constData();
    EXPECT_TRUE(after.contains("OffsetX=0.500\r\n")) << after.constData();
    EXPECT_TRUE(after.contains("Name=Left\r\n"));

    setup.m_aux.port = 3;
    setup.m_tcp.hostname = "press-7";
    ASSERT_TRUE(setup.WriteAuxPort());
    ASSERT_TRUE(setup.WriteTcp());
    ASSERT_TRUE(setup.WriteMachineList("USB1,USB2"));
    CSetup again(path);
    again.ReadMachines();
    EXPECT_EQ(again.m_aux.port, 3);
    // Writing the port leaves the baud read from [Default] in place.
    EXPECT_EQ(again.m_aux.baud, 19200);
    EXPECT_EQ(again.m_tcp.hostname, "press-7");
    EXPECT_EQ(again.Machines().size(), 2u);
}

// Axis values the machine cannot use (beyond what their kind holds, or wrapped on the way in)
// are refused with a message naming the key, the value, the section and the range; the machine
// keeps every axis value it had. The extremes the machine can use are taken as written.
TEST(Setup, AxisValuesTheMachineCannotUseAreRefused)
{
    const struct {
        // Each case puts one line into the XY or Z configuration and expects refusal naming that
        // range, or acceptance when range is null.
        const char *section; // Field1 is the XY configuration, Height the Z one
        const char *line;
        const char *range; // none: taken
    } cases[] = {
        {"Field1", "StepX=0x80000000", "0 to 2147483647"},
        {"Field1", "StepY=-2147483648", "0 to 2147483647"},
        {"Field1", "StepX=99999999999", "0 to 2147483647"},
        {"Field1", "StepX=-2000", "0 to 2147483647"},
        {"Field1", "FieldX=-32768", "-32767.99998 to 32767.99998"},
        {"Field1", "FieldY=40000", "-32767.99998 to 32767.99998"},
        {"Field1", "FieldY=0x12345", "-32767.99998 to 32767.99998"},
        {"Field1", "MicroStepX=70000", "0 to 65535"},
        {"Field1", "MilliAmpY=-1", "0 to 65535"},
        {"Height", "StepZ=4294967296", "0 to 2147483647"},
        {"Height", "FieldZ=-32768.0", "-32767.99998 to 32767.99998"},
        {"Field1", "EncoderX=65537", "0 to 65535"},
        {"Field1", "EncoderY=-1", "0 to 65535"},
        {"Height", "EncoderZ=0x10000", "0 to 65535"},
        {"Field1", "HpglScale=-5", "0.00001 to 32767.99998"},
        {"Field1", "HpglScale=inf", "0.00001 to 32767.99998"},
        {"Field1", "HpglScale=nan", "0.00001 to 32767.99998"},
        {"Field1", "HpglScale=1e40", "0.00001 to 32767.99998"},
        {"Field1", "HpglScale=0", "0.00001 to 32767.99998"},
        {"Field1", "HpglScale=x", "0.00001 to 32767.99998"},
        {"Field1", "HpglScale=32768", "0.00001 to 32767.99998"},
        {"Field1", "HpglScale=0.5abc", "it is not a number; the machine takes 0.00001 to 32767.99998"},
        {"Field1", "HpglScale=0,5", "it is not a number"},
        {"Field1", "StepX=2000x", "it is not a number; the machine takes 0 to 2147483647"},
        {"Field1", "FieldX=12,5", "it is not a number; the machine takes -32767.99998 to 32767.99998"},
        {"Height", "FieldZ=1e3", "it is not a number"},
        {"Field1", "EncoderX=65535", nullptr},
        {"Field1", "HpglScale= 0.000984252 ", nullptr},
        {"Field1", "StepX= 0x10 ", nullptr},
        {"Field1", "HpglScale=0.00001", nullptr},
        {"Field1", "HpglScale=32767.99998", nullptr},
        {"Field1", "HpglScale=2e-1", nullptr},
        {"Field1", "StepX=2147483647", nullptr},
        {"Field1", "StepX=0x7fffffff", nullptr},
        {"Field1", "FieldX=-32767.99998", nullptr},
        {"Field1", "FieldY=32767.99998", nullptr},
        {"Field1", "MilliAmpX=65535", nullptr},
        {"Height", "StepZ=0", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        TempFolder folder;
        const QString path = folder.write("KAVELMARK.INI", QByteArray("[Machines]\nDefault=USB1\n[USB1]\nConfigXY=Field1\n"
                                                                      "ConfigZ=Height\n[")
                                                               + c.section + "]\n" + c.line + "\n");
        CSetup setup(path);
        setup.ReadMachines();
        CMachineBase &m = *setup.Machines()[0];
        m.ResolveConfig();
        // Known geometry and scale are set before reading, so a refusal can be seen to leave StepX
        // 123, StepY 456, FieldY -kOne and scale 0.5 untouched.
        m.m_geometry = {123, 456, 0, 0, kOne, -kOne, 0, 0};
        m.m_dHpglScale = 0.5;
        QString message;
        // Any refused value makes the whole read fail with a message. None of the new values reach
        // the machine.
        const bool taken = setup.ReadAxisConfig(m, &message);
        if (!c.range) {
            EXPECT_TRUE(taken);
            EXPECT_TRUE(message.isEmpty());
            continue;
        }
        EXPECT_FALSE(taken);
        const QString line = QString::fromLatin1(c.line);
        EXPECT_TRUE(message.contains(line)) << message.toStdString();
        EXPECT_TRUE(message.contains(u"[%1]"_qs.arg(QLatin1String(c.section)))) << message.toStdString();
        EXPECT_TRUE(message.contains(QLatin1String(c.range))) << message.toStdString();
        EXPECT_EQ(m.m_geometry.StepX, 123);
        EXPECT_EQ(m.m_geometry.StepY, 456);
        EXPECT_EQ(m.m_geometry.FieldY, -kOne);
        EXPECT_DOUBLE_EQ(m.m_dHpglScale, 0.5);
    }

    // The extremes it takes arrive as written.
    TempFolder folder;
    const QString path = folder.write("KAVELMARK.INI", "[Machines]\nDefault=USB1\n[USB1]\nConfigXY=Field1\n"
                                                       "[Field1]\nStepX=0x7fffffff\nFieldX=-32767.99998\nMilliAmpX=65535\n"
                                                       "EncoderY=65535\nHpglScale=32767.99998\n");
    CSetup setup(path);
    setup.ReadMachines();
    CMachineBase &m = *setup.Machines()[0];
    m.ResolveConfig();
    ASSERT_TRUE(setup.ReadAxisConfig(m));
    EXPECT_EQ(m.m_geometry.StepX, 2147483647);
    EXPECT_EQ(m.m_motor[AXIS_X].step, 2147483647u);
    // -32767.99998 arrives with its fraction 0.99998 × 65536 ≈ 65534.7 stored as 65534.
    EXPECT_EQ(m.m_geometry.FieldX, -(32767 * kOne + 65534));
    EXPECT_EQ(m.m_motor[AXIS_X].milliAmp, 65535);
    EXPECT_EQ(m.m_motor[AXIS_Y].encoder, 65535);
    EXPECT_DOUBLE_EQ(m.m_dHpglScale, 32767.99998);
}

// A machine's own keys that it cannot use are refused with a message naming the key, the value,
// the section and what the machine takes, instead of wrapping: an offset beyond 16.16 would
// move every mark to the other side of the field, a speed beyond its 16-bit field would be
// sent as another speed. The machine keeps its defaults; values it can use are taken as
// written, and a list entry that is not selected is not sent, so not refused.
TEST(Setup, MachineKeysTheMachineCannotUseAreRefused)
{
    const struct {
        // Keys after a section header in keys land in that section. The MarkScaler case is refused
        // because 60000 scaled by 200 gives 60000 × 200 / 100 = 120000, past 65535, while 32767
        // gives 65534 and is taken.
        const char *keys;    // lines of [USB1], then of the sections [Auto] and [Pin]
        const char *refused; // the text the refusal names; none: taken
        const char *range;
    } cases[] = {
        {"OffsetX=40000", "OffsetX=40000 of [USB1]", "-32767.99998 to 32767.99998"},
        {"OffsetX=-40000.5", "OffsetX=-40000.5 of [USB1]", "-32767.99998 to 32767.99998"},
        {"OffsetY=0x80000000", "OffsetY=0x80000000 of [USB1]", "-32767.99998 to 32767.99998"},
        {"OffsetW=-32768", "OffsetW=-32768 of [USB1]", "-32767.99998 to 32767.99998"},
        {"[Auto]\nMark=70000", "Mark=70000 of [Auto]", "0 to 65535 (entry 1 of the list is 70000)"},
        {"SpeedSelect=1\n[Auto]\nMark=500,70000", "Mark=500,70000 of [Auto]", "entry 2 of the list is 70000"},
        {"[Auto]\nAccel=-1", "Accel=-1 of [Auto]", "0 to 2147483647"},
        {"[Auto]\nAccel=99999999999", "Accel=99999999999 of [Auto]", "entry 1 of the list is 99999999999"},
        {"[Auto]\nStart=-5", "Start=-5 of [Auto]", "0 to 65535"},
        {"ConfigStylus=Pin\nDepthSelect=2\n[Pin]\nDwell=1,2,65536", "Dwell=1,2,65536 of [Pin]", "0 to 65535"},
        {"ConfigStylus=Pin\n[Pin]\nOffPeriod=70000", "OffPeriod=70000 of [Pin]", "0 to 65535"},
        {"ConfigStylus=Pin\n[Auto]\nMark=60000\n[Pin]\nMarkScaler=200",
         "Mark=60000 of [Auto] and MarkScaler=200 of [Pin]", "0 to 65535, not 120000"},
        {"ConfigStylus=Pin\n[Pin]\nMarkScaler=-1", "MarkScaler=-1 of [Pin]", "0 to 65535"},
        {"OffsetZ=1e6", "OffsetZ=1e6 of [USB1]", "it is not a number"},
        {"OffsetX=12,5", "OffsetX=12,5 of [USB1]", "it is not a number; the machine takes -32767.99998"},
        {"OffsetY=12 mm", "OffsetY=12 mm of [USB1]", "it is not a number"},
        {"OffsetW=abc", "OffsetW=abc of [USB1]", "it is not a number"},
        {"OffsetX=1:", "OffsetX=1: of [USB1]", "it is not a number"},
        {"[Auto]\nMark=500x", "Mark=500x of [Auto]", "it is not a number; the machine takes 0 to 65535"},
        {"SpeedSelect=1\n[Auto]\nMark=500,1e3", "Mark=500,1e3 of [Auto]", "entry 2 of the list is 1e3"},
        {"OffsetX=32767.99998\nOffsetY=-32767.99998", nullptr, nullptr},
        {"OffsetX= 12.5 \nOffsetY=-0x10\nOffsetZ=1:30", nullptr, nullptr},
        {"[Auto]\nMark= 500 , 600", nullptr, nullptr},
        {"[Auto]\nMark=65535\nAccel=2147483647", nullptr, nullptr},
        {"ConfigStylus=Pin\n[Auto]\nMark=32767\n[Pin]\nMarkScaler=200", nullptr, nullptr},
        {"[Auto]\nMark=500,70000", nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        TempFolder folder;
        // Each case starts [USB1] itself, so the keys without a header belong to it.
        const QString path = folder.write("KAVELMARK.INI", QByteArray("[Machines]\nDefault=USB1\n[USB1]\n") + c.keys + "\n");
        CSetup setup(path);
        setup.ReadMachines();
        const CMachineBase &m = *setup.Machines()[0];
        // KeysRefused(0) holds the refusal text for machine 0; it is empty when every key was
        // taken.
        const QString refused = setup.KeysRefused(0);
        if (!c.refused) {
            EXPECT_TRUE(refused.isEmpty()) << refused.toStdString();
            continue;
        }
        EXPECT_TRUE(refused.contains(QLatin1String(c.refused))) << refused.toStdString();
        EXPECT_TRUE(refused.contains(QLatin1String(c.range))) << refused.toStdString();
        // The message also names the file the keys came from.
        EXPECT_TRUE(refused.contains(path)) << refused.toStdString();
        // A refusal leaves all four offsets at their default of zero.
        EXPECT_EQ(m.m_offset, (std::array<model::Fixed16, 4>{}));
    }

    // The extremes it takes arrive as written, and are sent as written.
    TempFolder folder;
    const QString path = folder.write("KAVELMARK.INI", "[Machines]\nDefault=USB1\n[USB1]\nOffsetX=32767.99998\n"
                                                       "OffsetZ=-32767.99998\nSpeedSelect=4\n[Auto]\n"
                                                       "Mark=1,2,3,4,65535\nAccel=2147483647\n");
    CSetup setup(path);
    setup.ReadMachines();
    const CMachineBase &m = *setup.Machines()[0];
    EXPECT_TRUE(setup.KeysRefused(0).isEmpty());
    // 32767.99998 becomes 32767 * kOne + 65534, the same truncated fraction as the axis values.
    EXPECT_EQ(m.m_offset[0], 32767 * kOne + 65534);
    EXPECT_EQ(m.m_offset[2], -(32767 * kOne + 65534));
    EXPECT_EQ(m.m_speed.mark, 65535);
    // MakeSpeedRecord builds what is sent to the controller, and the extremes pass through
    // unchanged.
    EXPECT_EQ(MakeSpeedRecord(m.m_speed).mark, 65535);
    EXPECT_EQ(MakeSpeedRecord(m.m_speed).accel, 2147483647u);
}

// The Field dialog's values: shown from the machine, taken back into it and written.
TEST(Setup, FieldValuesRoundTripThroughTheMachineAndTheFile)
{
    TempFolder folder;
    const QString path = folder.write("KAVELMARK.INI", kHandWritten);
    CSetup setup(path);
    setup.ReadMachines();
    CMachineBase &m = *setup.Machines()[0];
    m.m_offset[1] = kOne / 4;
    FieldValues values = CSetup::FieldValuesOf(m);
    EXPECT_EQ(values.name, "Left");
    // kOne / 4 is shown as 0.250, with three decimals.
    EXPECT_EQ(values.offsetY, "0.250");

    values.name = "Right";
    values.offsetX = "1.5";
    values.disabled = true;
    // ApplyField stores the values in the machine and writes them to the file in one step.
    ASSERT_TRUE(setup.ApplyField(values, m));
    EXPECT_EQ(m.m_strName, "Right");
    // "1.5" becomes kOne + kOne / 2 = 98304.
    EXPECT_EQ(m.m_offset[0], kOne + kOne / 2);
    EXPECT_NE(m.m_bDisabled, 0);
    const QByteArray after = folder.read("KAVELMARK.INI");
    EXPECT_TRUE(after.contains("Name=Right\r\n")) << after.constData();
    EXPECT_TRUE(after.contains("OffsetX=1.500\r\n")) << after.constData();

    values.name = "Left\nstation";
    QString message;
    EXPECT_FALSE(setup.ApplyField(values, m, &message));
    EXPECT_FALSE(message.isEmpty());
    // A name with a line end is refused before anything is written: the file is byte-for-byte as
    // before, and the machine keeps Right.
    EXPECT_EQ(folder.read("KAVELMARK.INI"), after);
    EXPECT_EQ(m.m_strName, "Right");
}

// Field dialog values that the machine cannot take change nothing: the machine and its file
// keep what they had, and the message names the entry and the value as typed. So do a stylus
// configuration whose speeds the controller cannot hold and an XY configuration with an axis
// value the machine cannot use, though the other values were ones it takes.
TEST(Setup, FieldValuesTheMachineCannotTakeChangeNothing)
{
    const struct {
        const char *entry;
        const char *value;
        const char *named;
    } cases[] = {
        {"offsetX", "32768", "Offset X 32768 cannot be used"},
        {"offsetX", "-40000.5", "Offset X -40000.5 cannot be used"},
        {"offsetY", "0x80000000", "Offset Y 0x80000000 cannot be used"},
        {"offsetW", "-32768", "Offset W -32768 cannot be used"},
        {"hpglScale", "inf", "HPGL Scale inf cannot be used"},
        {"hpglScale", "nan", "HPGL Scale nan cannot be used"},
        {"hpglScale", "1e40", "HPGL Scale 1e40 cannot be used"},
        {"hpglScale", "-5", "HPGL Scale -5 cannot be used"},
        {"hpglScale", "0", "HPGL Scale 0 cannot be used"},
        {"hpglScale", "abc", "HPGL Scale abc cannot be used"},
        {"offsetX", "12,5", "Offset X 12,5 cannot be used: it is not a number"},
        {"offsetY", "0,5", "Offset Y 0,5 cannot be used: it is not a number"},
        {"offsetX", "1e3", "Offset X 1e3 cannot be used: it is not a number"},
        {"offsetW", "12 mm", "Offset W 12 mm cannot be used: it is not a number"},
        {"hpglScale", "0.5abc", "HPGL Scale 0.5abc cannot be used: it is not a number"},
        {"hpglScale", "1,000", "HPGL Scale 1,000 cannot be used: it is not a number"},
        {"configStylus", "Hard", "Dwell=70000 of [Hard]"},
        {"configXY", "Big", "EncoderX=70000 of [Big]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        TempFolder folder;
        // [Hard] has a Dwell past 16 bits and [Big] an EncoderX past 16 bits; only the two
        // configuration cases select them.
        const QByteArray file =
            QByteArray(kHandWritten) + "[Hard]\r\nDwell=70000\r\n[Big]\r\nHpglScale=0.5\r\nEncoderX=70000\r\n";
        const QString path = folder.write("KAVELMARK.INI", file);
        CSetup setup(path);
        setup.ReadMachines();
        CMachineBase &m = *setup.Machines()[0];
        m.ResolveConfig();
        ASSERT_TRUE(setup.ReadAxisConfig(m));
        // Known offsets, so the checks below can see that none changed.
        m.m_offset = {kOne, 2 * kOne, 3 * kOne, 4 * kOne};
        const SpeedValues speeds = m.m_speed;
        const QString configName = m.m_strConfigName;
        FieldValues values = CSetup::FieldValuesOf(m);
        values.name = "Right";
        const QString entry = QLatin1String(c.entry);
        // Picks the dialog entry the case edits; any name not matched edits configStylus.
        QString &edited = entry == u"offsetX"_qs   ? values.offsetX
                          : entry == u"offsetY"_qs ? values.offsetY
                          : entry == u"offsetW"_qs ? values.offsetW
                          : entry == u"hpglScale"_qs ? values.hpglScale
                          : entry == u"configXY"_qs ? values.configXY
                                                     : values.configStylus;
        edited = QLatin1String(c.value);
        QString message;
        // The name was also changed to Right, yet the refusal keeps Left: either every value is
        // applied or none is.
        EXPECT_FALSE(setup.ApplyField(values, m, &message));
        EXPECT_TRUE(message.contains(QLatin1String(c.named))) << message.toStdString();
        EXPECT_EQ(m.m_offset, (std::array<model::Fixed16, 4>{kOne, 2 * kOne, 3 * kOne, 4 * kOne}));
        // 0.2 is the HpglScale of the hand-written [Auto].
        EXPECT_DOUBLE_EQ(m.m_dHpglScale, 0.2);
        EXPECT_EQ(m.m_speed.dwell, speeds.dwell);
        EXPECT_EQ(m.m_speed.mark, speeds.mark);
        EXPECT_EQ(m.m_strName, "Left");
        EXPECT_EQ(m.m_strConfigXY, "Auto");
        EXPECT_EQ(m.m_strConfigName, configName);
        EXPECT_EQ(m.m_strConfigStylus, "");
        EXPECT_EQ(m.m_encoder[0], 0);
        // The file is compared byte for byte with what was written at the start.
        EXPECT_EQ(folder.read("KAVELMARK.INI"), file);
    }
}

// A level chosen on the stylus page whose entries the controller cannot hold is refused: the
// machine keeps its levels and speeds and the file its SpeedSelect. A level it can hold is
// taken, written and sent.
TEST(Setup, StylusLevelsPickingSpeedsTheControllerCannotHoldAreRefused)
{
    TempFolder folder;
    const QString path = folder.write("KAVELMARK.INI", "[Machines]\nDefault=USB1\n[USB1]\n[Auto]\nMark=500,600,70000\n");
    CSetup setup(path);
    setup.ReadMachines();
    CMachineBase &m = *setup.Machines()[0];
    // The levels are speed 1 and depth 0, so the speed selection picks 600 from Mark.
    ASSERT_TRUE(setup.ApplyStylusLevels({1, 0}, m));
    EXPECT_EQ(m.m_nSpeedSelect, 1);
    EXPECT_EQ(m.m_speed.mark, 600);
    const QByteArray taken = folder.read("KAVELMARK.INI");
    EXPECT_TRUE(taken.contains("SpeedSelect=1")) << taken.constData();

    QString message;
    // Speed level 2 picks 70000, which the controller cannot hold. The message counts list entries
    // from 1, so it names entry 3.
    EXPECT_FALSE(setup.ApplyStylusLevels({2, 3}, m, &message));
    EXPECT_TRUE(message.contains(u"Mark=500,600,70000 of [Auto]"_qs)) << message.toStdString();
    EXPECT_TRUE(message.contains(u"entry 3 of the list is 70000"_qs)) << message.toStdString();
    EXPECT_EQ(m.m_nSpeedSelect, 1);
    EXPECT_EQ(m.m_nDepthSelect, 0);
    EXPECT_EQ(m.m_speed.mark, 600);
    EXPECT_EQ(folder.read("KAVELMARK.INI"), taken);
}

TEST(Setup, AFailedWriteIsReportedAndLeavesTheFileAsItWas)
{
    TempFolder folder;
    const QString path = folder.write("KAVELMARK.INI", kHandWritten);
    CSetup setup(path);
    setup.ReadMachines();
    CMachineBase &m = *setup.Machines()[0];
    // A line end in a value makes WriteMachine fail and name the key; the file is checked to be
    // unchanged.
    m.m_strName = "Left\nstation"; // a line end cannot be stored in a value
    QString message;
    EXPECT_FALSE(setup.WriteMachine(m, &message));
    EXPECT_TRUE(message.contains("Name")) << message.toStdString();
    EXPECT_EQ(folder.read("KAVELMARK.INI"), QByteArray(kHandWritten));

    // A path inside a folder that does not exist makes the write fail with a message.
    CSetup elsewhere(folder.filePath("missing/KAVELMARK.INI"));
    message.clear();
    EXPECT_FALSE(elsewhere.WriteMachineList("USB1", &message));
    EXPECT_FALSE(message.isEmpty());
}

TEST(Setup, TheRunFolderConfiguresUsb1OnTheSimulatedController)
{
    // KAVEL_RUN_DIR names the folder holding the shipped machine file.
    CSetup setup(KAVEL_RUN_DIR "/KAVELMARK.INI");
    setup.ReadMachines();
    ASSERT_EQ(setup.Machines().size(), 1u);
    CMachineBase &m = *setup.Machines()[0];
    ASSERT_NE(dynamic_cast<CMachineNorq3 *>(&m), nullptr);
    EXPECT_EQ(m.m_strSection, "USB1");
    m.ResolveConfig();
    setup.ReadAxisConfig(m);
    EXPECT_EQ(m.m_strConfigName, "Field100");
    EXPECT_EQ(m.m_geometry.StepX, 2000);
    // Y points up, as the simulated controller's plot draws it.
    EXPECT_EQ(m.m_geometry.FieldY, 4 * kOne);
    EXPECT_EQ(m.m_speed.mark, 500);
    EXPECT_EQ(m.m_speed.markScaler, 100);
    // In that file, 0 ohms selects the same Field100 configuration the machine resolved.
    EXPECT_EQ(CSetup::SelectConfigByOhms(setup.IniPath(), 0), "Field100");
}

} // namespace
