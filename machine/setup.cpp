/*
 * Reads the machine setup from a profile file and writes it back. ReadMachines rebuilds the
 * machine list from the comma list under [Machines], keeping one refusal message per machine. It
 * then reads the auxiliary port, the TCP settings and the shared limits. Until then the
 * constructor leaves one placeholder machine. Speed and axis sets go through a ProfileRangeReader
 * and reach the machine only when no value was refused. The Write methods log each failure and,
 * when a message pointer is given, fill it with a user text. They stop at the first key that
 * fails.
 */
#include "machine/setup.h"

#include "geometry/stroke_units.h"
#include "machine/machine_norq3.h"
#include "machine/setup_p.h"
#include "model/debug_log.h"
#include "model/io_bit_code.h"
#include "model/profile.h"
#include "model/working_path.h"
#include "platform/format.h"
#include "platform/process_settings.h"

#include <algorithm>
#include <limits>

namespace machine {

using namespace Qt::Literals::StringLiterals;

namespace {

// Section holding the machine list, under a key named after the configuration.
const QString kMachines = QStringLiteral("Machines");
// Section listing the configuration names used by the combo boxes and by SelectConfigByOhms.
const QString kConfigurations = QStringLiteral("Configurations");
// Section holding the shared speed and depth limits.
const QString kAll = QStringLiteral("ALL");

// One in 16.16 fixed point, so 4 * kOne is 4.0.
constexpr model::Fixed16 kOne = 0x10000;
// Each speed or depth list in the file has five entries, indexes 0 to 4.
constexpr int kListLength = 5;
// Most stylus names read. FillConfigCombos also stops at the first blank one.
constexpr int kStylusListSize = 1000;

// One I/O key per assignment slot, in the order the file is read.
struct IoKey {
    const char16_t *key;
    IoSlot slot;
};
// Holds the same ten slots as kIoWriteOrder; only the place of Enable differs.
constexpr IoKey kIoKeys[] = {
    {u"Trigger", IO_TRIGGER},     {u"Reset", IO_RESET},       {u"Acknowledge", IO_ACKNOWLEDGE},
    {u"PartPresent", IO_PART_PRESENT}, {u"E-Stop", IO_ESTOP}, {u"Enable", IO_ENABLE},
    {u"Fault", IO_FAULT},         {u"Audible", IO_AUDIBLE},   {u"Ready", IO_READY},
    {u"Complete", IO_COMPLETE},
};
// The order in which WritePredefinedIO writes them.
constexpr IoSlot kIoWriteOrder[] = {IO_TRIGGER, IO_RESET,   IO_ACKNOWLEDGE, IO_PART_PRESENT,
                                    IO_ESTOP,   IO_FAULT,   IO_AUDIBLE,     IO_READY,
                                    IO_COMPLETE, IO_ENABLE};

// A linear search of kIoKeys. A slot not in the table gives an empty key.
QString ioKeyName(IoSlot slot)
{
    for (const IoKey &k : kIoKeys)
        if (k.slot == slot)
            return QString::fromUtf16(k.key);
    return {};
}

// A selection index as the lists can use it; the file may hold anything.
int listIndex(int select)
{
    // For example, -3 becomes 0 and 9 becomes 4.
    return std::clamp(select, 0, kListLength - 1);
}


// Per-axis defaults used when a key is missing: the key suffix, then field, steps, micro steps,
// current and home input.
struct AxisKeys {
    const char16_t *suffix;
    model::Fixed16 field;
    std::int32_t step;
    std::uint16_t microStep;
    std::uint16_t milliAmp;
    model::IoBitCode home;
};

// The step counts a machine can use: a motor record carries them unsigned, and the geometry
// takes their magnitude in 32 signed bits.
constexpr std::int32_t kMaxSteps = std::numeric_limits<std::int32_t>::max();
// What a 16-bit field of the controller's records holds.
constexpr std::int32_t kMaxWord = std::numeric_limits<std::uint16_t>::max();
// The speed record's acceleration field is 32 bits unsigned; a list holds no more than 31.
constexpr std::int32_t kMaxAccel = std::numeric_limits<std::int32_t>::max();

// One axis of a configuration section. The field size, the steps, the encoder value and the
// motor's micro steps and current go through `checked`, which refuses a value the machine
// cannot use.
AxisValues readAxis(const QString &section, const AxisKeys &k, const QString &file,
                    model::ProfileRangeReader &checked)
{
    // Every key is a base name plus the axis suffix, as in FieldX or StepY.
    const QString s = QString::fromUtf16(k.suffix);
    AxisValues a;
    a.field = checked.Fixed(section, QLatin1String("Field") + s, k.field);
    a.step = checked.Long(section, QLatin1String("Step") + s, k.step, 0, kMaxSteps);
    // The default is 0 on every axis. The value must fit 16 bits, since the motor record holds it
    // as uint16.
    a.encoder = checked.Long(section, QLatin1String("Encoder") + s, 0, 0, kMaxWord);
    a.motor.microStep =
        std::uint16_t(checked.Long(section, QLatin1String("MicroStep") + s, k.microStep, 0, kMaxWord));
    a.motor.milliAmp =
        std::uint16_t(checked.Long(section, QLatin1String("MilliAmp") + s, k.milliAmp, 0, kMaxWord));
    // Home and Limit are read as bit codes without a range check and stored as 16-bit values.
    a.motor.homeInput = std::int16_t(model::GetProfileBitCode(section, QLatin1String("Home") + s, k.home, file));
    a.motor.limitInput = std::int16_t(model::GetProfileBitCode(section, QLatin1String("Limit") + s, 0, file));
    // The step is limited to 0..INT32_MAX when checked accepts it, so this cast keeps its value.
    a.motor.step = std::uint32_t(a.step);
    a.motor.constant = MotorRecord::kConstant;
    a.motor.encoder = std::uint16_t(a.encoder);
    // Home is read a second time as a plain short and kept as homeCode, beside its bit-code form
    // in motor.homeInput.
    a.homeCode = model::GetProfileShort(section, QLatin1String("Home") + s, std::int16_t(k.home), file);
    return a;
}

} // namespace

// Splits on commas without trimming or dropping empty parts. "A, B" gives "A" and " B", and an
// empty list gives one empty name.
QStringList SplitNameList(const QString &list)
{
    return list.split(u',');
}

// A placeholder with no owner, 2000 steps per axis over a 4 by -4 field. It keeps the list
// non-empty until ReadMachines replaces it.
CSetup::CSetup(QString iniPath) : m_strIniPath(std::move(iniPath))
{
    auto placeholder = std::make_unique<CMachineBase>(nullptr, QString());
    placeholder->m_geometry.StepX = 2000;
    placeholder->m_geometry.StepY = 2000;
    placeholder->m_geometry.FieldX = 4 * kOne;
    placeholder->m_geometry.FieldY = -4 * kOne;
    m_machines.push_back(std::move(placeholder));
}

CSetup::~CSetup() = default;

QString CSetup::DefaultIniPath()
{
    return model::MakeWorkingPath({}, QStringLiteral("KAVELMARK"), QStringLiteral("INI"));
}

// A name that IsControllerName accepts gets a CMachineNorq3 with the interrupt. Any other name
// gets a plain CMachineBase, which receives neither the name nor the interrupt.
std::unique_ptr<CMachineBase> CSetup::CreateMachine(model::ProgramMessages *owner,
                                                    const QString &name, std::int16_t interrupt)
{
    if (IsControllerName(name))
        return std::make_unique<CMachineNorq3>(owner, name, interrupt);
    return std::make_unique<CMachineBase>(owner, QString());
}

// Null when m_nCurrent is negative or past the end, for example after ReadMachines reads fewer
// machines than before.
CMachineBase *CSetup::Current() const
{
    if (m_nCurrent < 0 || std::size_t(m_nCurrent) >= m_machines.size())
        return nullptr;
    return m_machines[std::size_t(m_nCurrent)].get();
}

bool CSetup::ReadMachines()
{
    // The three vectors are rebuilt together, so index i of m_machines, m_keysRefused and m_names
    // describes the same machine after the loop.
    m_machines.clear();
    m_keysRefused.clear();
    m_names.clear();
    const QString profile = platform::GetConfigName();
    // A missing key gives a list of the one default name given here.
    const QString list =
        model::GetProfileText(kMachines, profile, QStringLiteral("USB1"), m_strIniPath);
    // A machine whose keys were refused is still created. Its message is kept for KeysRefused.
    for (const QString &name : SplitNameList(list)) {
        QString refused;
        m_machines.push_back(readMachine(name, refused));
        m_keysRefused.push_back(refused);
        m_names.push_back(name);
    }

    const QString &f = m_strIniPath;
    // These keys sit in the configuration's section, so one aux port and one TCP setting serve
    // every machine.
    m_aux.port = model::GetProfileShort(profile, u"m_aux.port"_s, 0, f);
    m_aux.baud = model::GetProfileShort(profile, u"m_aux.baud"_s, 9600, f);
    m_aux.length = model::GetProfileShort(profile, u"m_aux.length"_s, 8, f);
    m_aux.parity = model::GetProfileShort(profile, u"m_aux.parity"_s, 0, f);
    m_aux.dtr = model::GetProfileShort(profile, u"m_aux.dtr"_s, 0, f);
    m_aux.rts = model::GetProfileShort(profile, u"m_aux.rts"_s, 0, f);
    m_aux.echo = model::GetProfileShort(profile, u"m_aux.echo"_s, 0, f);
    m_tcp.port = model::GetProfileShort(profile, u"m_tcp.port"_s, 0, f);
    m_tcp.host = model::GetProfileShort(profile, u"m_tcp.host"_s, 0, f);
    m_tcp.ascii = model::GetProfileShort(profile, u"m_tcp.ascii"_s, 1, f);
    m_tcp.hostname = model::GetProfileText(profile, u"m_tcp.hostname"_s, QString(), f);
    readLimits();
    // Always true; problems with single machines are reported through KeysRefused.
    return true;
}

std::unique_ptr<CMachineBase> CSetup::readMachine(const QString &name, QString &refused) const
{
    // Only controller names read an Interrupt key; other names get 0 without reading the file.
    const std::int16_t interrupt =
        IsControllerName(name) ? model::GetProfileShort(name, QStringLiteral("Interrupt"), 0, m_strIniPath)
                               : std::int16_t(0);
    auto machine = CreateMachine(m_pOwner, name, interrupt);
    machine->m_strIniPath = m_strIniPath;
    refused = readMachineKeys(*machine, name);
    return machine;
}

QString CSetup::readMachineKeys(CMachineBase &m, const QString &name) const
{
    const QString &f = m_strIniPath;
    // The name defaults to the section name itself.
    m.m_strName = model::GetProfileText(name, u"Name"_s, name, f);
    m.m_bDisabled = model::GetProfileLong(name, u"Disabled"_s, 0, f);
    m.m_strConfigXY = model::GetProfileText(name, u"ConfigXY"_s, u"Auto"_s, f);
    m.m_strConfigZ = model::GetProfileText(name, u"ConfigZ"_s, QString(), f);
    m.m_strConfigW = model::GetProfileText(name, u"ConfigW"_s, QString(), f);
    m.m_strConfigStylus = model::GetProfileText(name, u"ConfigStylus"_s, QString(), f);
    // The offsets move every mark: one beyond 16.16 would wrap to the other side of the field.
    model::ProfileRangeReader checked(f);
    m.m_offset[0] = checked.Fixed(name, u"OffsetX"_s, 0);
    m.m_offset[1] = checked.Fixed(name, u"OffsetY"_s, 0);
    m.m_offset[2] = checked.Fixed(name, u"OffsetZ"_s, 0);
    m.m_offset[3] = checked.Fixed(name, u"OffsetW"_s, 0);
    m.m_nSpeedSelect = model::GetProfileLong(name, u"SpeedSelect"_s, 0, f);
    m.m_nDepthSelect = model::GetProfileLong(name, u"DepthSelect"_s, 0, f);
    // Offset refusals are logged here at once. A speed-list refusal replaces the message only when
    // the offsets were accepted, so the first problem found is the one returned.
    QString refused = checked.Message();
    if (!refused.isEmpty())
        model::DebugLog(u"Kavelmark: %s", refused);
    QString speedsRefused;
    // On refusal ReadSpeedDepth leaves m_speed as it was.
    if (!ReadSpeedDepth(m, &speedsRefused) && refused.isEmpty())
        refused = speedsRefused;
    // I/O assignments are read without range checks; each slot defaults to 0.
    for (const IoKey &k : kIoKeys)
        m.m_io[k.slot] = model::GetProfileShort(name, QString::fromUtf16(k.key), 0, f);
    return refused;
}

QString CSetup::KeysRefused(std::size_t index) const
{
    // An index past the list gives an empty message, the same as a machine with nothing refused.
    return index < m_keysRefused.size() ? m_keysRefused[index] : QString();
}

void CSetup::readLimits()
{
    const QString &f = m_strIniPath;
    // Each limit is read from [ALL] under the prefix plus the field name, such as m_max.nAccel,
    // with its default at the same position in d.
    auto speed = [&](const QString &prefix, SpeedLimits &l, const std::array<std::int32_t, 6> &d) {
        l.nMark = model::GetProfileLong(kAll, prefix + QLatin1String("nMark"), d[0], f);
        l.nAccel = model::GetProfileLong(kAll, prefix + QLatin1String("nAccel"), d[1], f);
        l.nFinal = model::GetProfileLong(kAll, prefix + QLatin1String("nFinal"), d[2], f);
        l.nStart = model::GetProfileLong(kAll, prefix + QLatin1String("nStart"), d[3], f);
        l.nOnDelay = model::GetProfileLong(kAll, prefix + QLatin1String("nOnDelay"), d[4], f);
        l.nOffDelay = model::GetProfileLong(kAll, prefix + QLatin1String("nOffDelay"), d[5], f);
    };
    auto depth = [&](const QString &prefix, DepthLimits &l, const std::array<std::int32_t, 4> &d) {
        l.nDotDwell = model::GetProfileLong(kAll, prefix + QLatin1String("nDotDwell"), d[0], f);
        l.usecSolOff = model::GetProfileLong(kAll, prefix + QLatin1String("usecSolOff"), d[1], f);
        l.usecSolOn = model::GetProfileLong(kAll, prefix + QLatin1String("usecSolOn"), d[2], f);
        l.nMarkScaler = model::GetProfileLong(kAll, prefix + QLatin1String("nMarkScaler"), d[3], f);
    };
    // If [ALL] has no limit keys, m_min.nMark becomes 200 and m_max.nMark becomes 2000.
    speed(u"m_min."_s, m_min, {200, 10000, 500, 250, 0, 0});
    speed(u"m_max."_s, m_max, {2000, 100000, 5000, 2000, 250, 250});
    speed(u"m_inc."_s, m_inc, {25, 2000, 100, 50, 5, 5});
    depth(u"m_min_depth."_s, m_min_depth, {0, 25000, 0, 50});
    depth(u"m_max_depth."_s, m_max_depth, {500, 60000, 6000, 250});
    depth(u"m_inc_depth."_s, m_inc_depth, {5, 200, 200, 5});
}

std::optional<SpeedValues> CSetup::speedsOf(const QString &xy, const QString &stylus, int speedSelect,
                                            int depthSelect, QString *message) const
{
    // Out-of-range selections are clamped, not refused.
    const int speed = listIndex(speedSelect);
    const int depth = listIndex(depthSelect);
    model::ProfileRangeReader checked(m_strIniPath);
    // Every entry must lie in 0..65535 unless a larger max is passed, as Accel does.
    const auto entry = [&](const QString &section, const QString &key, int index, std::int32_t defaultValue,
                           std::int32_t max = kMaxWord) {
        return checked.ListEntry(section, key, kListLength, index, defaultValue, 0, max);
    };
    SpeedValues v;
    v.mark = entry(xy, u"Mark"_s, speed, 500);
    v.accel = entry(xy, u"Accel"_s, speed, 10000, kMaxAccel);
    v.final = entry(xy, u"Final"_s, speed, 2000);
    v.start = entry(xy, u"Start"_s, speed, 500);
    // The delays follow the speed index; the scaler, dwell and periods follow the depth index.
    v.onDelay = entry(stylus, u"OnDelay"_s, speed, 10);
    v.offDelay = entry(stylus, u"OffDelay"_s, speed, 20);
    v.markScaler = entry(stylus, u"MarkScaler"_s, depth, 100);
    v.dwell = entry(stylus, u"Dwell"_s, depth, 150);
    v.onPeriod = entry(stylus, u"OnPeriod"_s, depth, 0);
    v.offPeriod = entry(stylus, u"OffPeriod"_s, depth, 50000);
    QString refused = checked.Message();
    // The controller takes the mark speed scaled by the stylus as one 16-bit field.
    const std::int64_t scaledMark = std::int64_t(v.mark) * v.markScaler / 100;
    // The pair is checked only when no single entry was refused, so one message names one problem.
    if (refused.isEmpty() && scaledMark > kMaxWord)
        refused = platform::Format(u"The settings Mark=%d of [%s] and MarkScaler=%d of [%s] in %s cannot be used "
                                   u"together: the machine takes a mark speed (Mark * MarkScaler / 100) of 0 to %d, "
                                   u"not %lld.",
                                   v.mark, xy, v.markScaler, stylus, m_strIniPath, kMaxWord,
                                   static_cast<long long>(scaledMark));
    if (refused.isEmpty())
        return v;
    model::DebugLog(u"Kavelmark: %s", refused);
    // The message pointer is optional; the debug log gets the text either way.
    if (message)
        *message = refused;
    return std::nullopt;
}

bool CSetup::ReadSpeedDepth(CMachineBase &m, QString *message) const
{
    const std::optional<SpeedValues> speeds =
        speedsOf(m.m_strConfigXY, m.m_strConfigStylus, m.m_nSpeedSelect, m.m_nDepthSelect, message);
    if (!speeds)
        return false;
    m.m_speed = *speeds;
    return true;
}

bool CSetup::ReadAxisConfig(CMachineBase &m, QString *message) const
{
    const std::optional<AxisConfig> config =
        axisConfigOf(m.m_strConfigName, m.m_strConfigZ, m.m_strConfigW, std::nullopt, message);
    if (!config)
        return false;
    // The copy is made while holding what LockConfig returns.
    const auto lock = m.LockConfig();
    takeAxisConfig(m, *config);
    return true;
}

std::optional<AxisConfig> CSetup::axisConfigOf(const QString &xy, const QString &z, const QString &w,
                                               std::optional<double> hpglScale, QString *message) const
{
    const QString &f = m_strIniPath;
    model::ProfileRangeReader checked(f);
    AxisConfig config;
    // X and Y default to a 4-unit field (negative for Y), 2000 steps and 10 micro steps, at 1600
    // and 1200 mA. Z and W default to zero.
    config.x = readAxis(xy, {u"X", 4 * kOne, 2000, 10, 1600, 0x101}, f, checked);
    config.y = readAxis(xy, {u"Y", -4 * kOne, 2000, 10, 1200, 0x102}, f, checked);
    config.z = readAxis(z, {u"Z", 0, 0, 0, 0, 0x104}, f, checked);
    config.w = readAxis(w, {u"W", 0, 0, 0, 0, 0}, f, checked);
    // A scale passed in is used as it is. Otherwise HpglScale is read with default 0.2 and must
    // lie in the geometry's range.
    config.hpglScale = hpglScale ? *hpglScale
                                 : checked.Real(xy, u"HpglScale"_s, 0.2, geometry::kMinHpglScale,
                                                geometry::kMaxHpglScale, geometry::HpglScaleRange());
    // A refusal on any axis or on the scale discards the whole set.
    if (checked.Refused()) {
        model::DebugLog(u"Kavelmark: %s", checked.Message());
        if (message)
            *message = checked.Message();
        return std::nullopt;
    }
    // Read after the checks without a range check; the default is XYZW.
    config.homeFirst = model::GetProfileText(xy, u"HomeFirst"_s, u"XYZW"_s, f);
    return config;
}

// The four arrays do not share one order. m_encoder and the geometry keep W next to Y, while
// m_motor and m_homeCode keep Z third and W last.
void CSetup::takeAxisConfig(CMachineBase &m, const AxisConfig &config)
{
    const AxisValues &x = config.x;
    const AxisValues &y = config.y;
    const AxisValues &z = config.z;
    const AxisValues &w = config.w;
    m.m_dHpglScale = config.hpglScale;
    m.m_strHomeFirst = config.homeFirst;
    m.m_geometry.StepX = x.step;
    m.m_geometry.StepY = y.step;
    m.m_geometry.StepW = w.step;
    m.m_geometry.StepZ = z.step;
    m.m_geometry.FieldX = x.field;
    m.m_geometry.FieldY = y.field;
    m.m_geometry.FieldW = w.field;
    m.m_geometry.FieldZ = z.field;
    m.m_encoder = {x.encoder, y.encoder, w.encoder, z.encoder};
    m.m_motor = {x.motor, y.motor, z.motor, w.motor};
    m.m_homeCode = {x.homeCode, y.homeCode, z.homeCode, w.homeCode};
}

// Returns the first XY configuration, in list order, whose MinOhm..MaxOhm range holds the value,
// bounds included. For example, 470 matches MinOhm 400 and MaxOhm 500. A section with neither key
// matches only 0. No match gives Default.
QString CSetup::SelectConfigByOhms(const QString &iniPath, std::uint32_t value)
{
    const QString list = model::GetProfileText(kConfigurations, u"ConfigurationsXY"_s, QString(),
                                               iniPath);
    for (const QString &name : SplitNameList(list)) {
        const auto low = std::uint32_t(model::GetProfileLong(name, u"MinOhm"_s, 0, iniPath));
        const auto high = std::uint32_t(model::GetProfileLong(name, u"MaxOhm"_s, 0, iniPath));
        if (low <= value && value <= high)
            return name;
    }
    return QStringLiteral("Default");
}

// Each list starts with a fixed entry (Auto or None) at index 0. That entry stays selected unless
// a later name equals the machine's current one, and the last equal name wins.
ConfigComboEntries CSetup::FillConfigCombos(const CMachineBase &m) const
{
    const QString &f = m_strIniPath;
    ConfigComboEntries e;
    auto fill = [&](QStringList &entries, int &selected, const QString &first, const QString &key,
                    const QString &current) {
        entries << first;
        selected = 0;
        for (const QString &name :
             SplitNameList(model::GetProfileText(kConfigurations, key, QString(), f))) {
            entries << name;
            if (name == current)
                selected = int(entries.size()) - 1;
        }
    };
    fill(e.xy, e.xySelected, u"Auto"_s, u"ConfigurationsXY"_s, m.m_strConfigXY);
    fill(e.z, e.zSelected, u"None"_s, u"ConfigurationsZ"_s, m.m_strConfigZ);
    fill(e.w, e.wSelected, u"None"_s, u"ConfigurationsW"_s, m.m_strConfigW);
    // Leading spaces are stripped and the first empty name ends the list. If no name matches,
    // stylusSelected keeps its initial value.
    for (const QString &raw : model::GetProfileList(kConfigurations, u"ConfigurationsStylus"_s,
                                                    kStylusListSize, QString(), f)) {
        qsizetype start = 0;
        while (start < raw.size() && raw[start] == u' ')
            ++start;
        const QString name = raw.mid(start);
        if (name.isEmpty())
            break;
        e.stylus << name;
        if (name == m.m_strConfigStylus)
            e.stylusSelected = int(e.stylus.size()) - 1;
    }
    return e;
}

// std::type_identity_t lets Value be deduced from the writer alone, so an int argument is
// converted to the writer's short. A failure is logged, and the message, when asked for, names the
// key, section and file.
template <typename Value>
bool CSetup::write(bool (*writer)(const QString &, const QString &, Value, const QString &, QString *),
                   const QString &section, const QString &key, std::type_identity_t<Value> value,
                   QString *message) const
{
    QString reason;
    if (writer(section, key, value, m_strIniPath, &reason))
        return true;
    model::DebugLog(u"Kavelmark: cannot write %s of [%s] to %s: %s", key, section, m_strIniPath,
                    reason);
    if (message)
        *message = platform::Format(u"The setting %s of [%s] could not be saved in %s:\n%s", key,
                                    section, m_strIniPath, reason);
    return false;
}

// Saves only the fields keysOf collects. Speed selection and I/O have their own writers.
bool CSetup::WriteMachine(const CMachineBase &m, QString *message) const
{
    return writeMachine(m.m_strSection, keysOf(m), message);
}

MachineKeys CSetup::keysOf(const CMachineBase &m)
{
    return {m.m_strName,   m.m_bDisabled,       m.m_offset,        m.m_strConfigXY, m.m_strConfigZ,
            m.m_strConfigW, m.m_strConfigStylus, m.m_strConfigName, m.m_dHpglScale};
}

// The reverse of keysOf, field for field.
void CSetup::takeKeys(CMachineBase &m, const MachineKeys &keys)
{
    m.m_strName = keys.name;
    m.m_bDisabled = keys.disabled;
    m.m_offset = keys.offsets;
    m.m_strConfigXY = keys.configXY;
    m.m_strConfigZ = keys.configZ;
    m.m_strConfigW = keys.configW;
    m.m_strConfigStylus = keys.configStylus;
    m.m_strConfigName = keys.configName;
    m.m_dHpglScale = keys.hpglScale;
}

bool CSetup::writeMachine(const QString &section, const MachineKeys &keys, QString *message) const
{
    if (section.isEmpty())
        return true; // a plain machine has no section of its own
    // Offsets go out as X, Y, Z, W, the order readMachineKeys uses to fill m_offset.
    static const char16_t *const kOffsets[] = {u"OffsetX", u"OffsetY", u"OffsetZ", u"OffsetW"};
    // All keys are gathered and handed to one Write call, so a failure is reported for the section
    // as a whole.
    model::ProfileChanges changes;
    changes.Text(section, u"Name"_s, keys.name);
    changes.Long(section, u"Disabled"_s, keys.disabled);
    for (std::size_t i = 0; i < keys.offsets.size(); ++i)
        changes.Fixed(section, QString::fromUtf16(kOffsets[i]), keys.offsets[i]);
    changes.Text(section, u"ConfigXY"_s, keys.configXY);
    changes.Text(section, u"ConfigZ"_s, keys.configZ);
    changes.Text(section, u"ConfigW"_s, keys.configW);
    changes.Text(section, u"ConfigStylus"_s, keys.configStylus);
    // HpglScale goes to the configuration section named by configName, not to the machine's
    // section.
    changes.Real(keys.configName, u"HpglScale"_s, keys.hpglScale);
    QString reason;
    if (changes.Write(m_strIniPath, &reason))
        return true;
    model::DebugLog(u"Kavelmark: cannot write the settings of [%s] to %s: %s", section, m_strIniPath, reason);
    if (message)
        *message = platform::Format(u"The settings of [%s] could not be saved in %s:\n%s", section, m_strIniPath,
                                    reason);
    return false;
}

bool CSetup::WritePredefinedIO(const CMachineBase &m, QString *message) const
{
    // A machine without a section has nothing to write and counts as success.
    if (m.m_strSection.isEmpty())
        return true;
    // Slots are written as hex in kIoWriteOrder. Writing stops at the first failure, and the keys
    // before it stay written.
    for (const IoSlot slot : kIoWriteOrder)
        if (!write(model::WriteProfileHex, m.m_strSection, ioKeyName(slot), m.m_io[slot], message))
            return false;
    return true;
}

bool CSetup::WriteSpeedSelect(const CMachineBase &m, QString *message) const
{
    if (m.m_strSection.isEmpty())
        return true;
    // DepthSelect is written only after SpeedSelect succeeds.
    return write(model::WriteProfileLong, m.m_strSection, u"SpeedSelect"_s, m.m_nSpeedSelect, message) &&
           write(model::WriteProfileLong, m.m_strSection, u"DepthSelect"_s, m.m_nDepthSelect, message);
}

bool CSetup::WriteAuxPort(QString *message) const
{
    const QString profile = platform::GetConfigName();
    const std::pair<const char16_t *, std::int16_t> keys[] = {
        {u"m_aux.port", m_aux.port},     {u"m_aux.baud", m_aux.baud}, {u"m_aux.length", m_aux.length},
        {u"m_aux.parity", m_aux.parity}, {u"m_aux.dtr", m_aux.dtr},   {u"m_aux.rts", m_aux.rts},
        {u"m_aux.echo", m_aux.echo},
    };
    // Stops at the first failing key; the keys before it stay written.
    for (const auto &[key, value] : keys)
        if (!write(model::WriteProfileShort, profile, QString::fromUtf16(key), value, message))
            return false;
    return true;
}

bool CSetup::WriteTcp(QString *message) const
{
    const QString profile = platform::GetConfigName();
    // The chain stops at the first failed write, and the message then holds that key's reason.
    return write(model::WriteProfileText, profile, u"m_tcp.hostname"_s, m_tcp.hostname, message) &&
           write(model::WriteProfileShort, profile, u"m_tcp.port"_s, m_tcp.port, message) &&
           write(model::WriteProfileShort, profile, u"m_tcp.host"_s, m_tcp.host, message) &&
           write(model::WriteProfileShort, profile, u"m_tcp.ascii"_s, m_tcp.ascii, message);
}

bool CSetup::WriteMachineList(const QString &list, QString *message) const
{
    // The list goes under [Machines], keyed by the configuration name, where ReadMachines looks
    // for it.
    return write(model::WriteProfileText, kMachines, platform::GetConfigName(), list, message);
}

} // namespace machine
