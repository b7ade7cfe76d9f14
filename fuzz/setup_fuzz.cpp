// KAVELMARK.INI of any content is read as the program reads it: the machines of the profile,
// their keys, ports and limits, and each machine's axis configuration. A machine takes only
// axis values it can use (steps 0 to 2^31 - 1, field sizes whose magnitude 16.16 holds, the
// motor words as written, an HPGL scale a logo can use), offsets 16.16 holds and speed entries
// the controller's fields hold as they are; a refusal names the key, the value and the section,
// and leaves the machine's axis values as they were. What a machine took is handed to the
// builders as its marks are built, with its offsets as the item offset: each mark is built, or
// refused with a message.
//
// Input: the file's bytes. At most the first 16 machines are read for their axes. The qz
// folder holds the font "Roman" and the logo "Square".
#include "fuzz/fuzz_support.h"
#include "fuzz/mark_folder.h"
#include "geometry/logo_geometry.h"
#include "geometry/mark2d_geometry.h"
#include "geometry/path_geometry.h"
#include "geometry/stroke_thread_state.h"
#include "geometry/stroke_units.h"
#include "geometry/text_layout.h"
#include "machine/setup.h"
#include "platform/process_settings.h"

#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {

constexpr std::size_t kMachinesRead = 16;

bool Usable(model::Fixed16 field)
{
    return field != std::numeric_limits<model::Fixed16>::min();
}

void CheckAxes(const machine::CMachineBase &m)
{
    const model::MachineGeometry &g = m.m_geometry;
    for (const int step : {g.StepX, g.StepY, g.StepZ, g.StepW})
        fuzz_support::Check(step >= 0);
    for (const model::Fixed16 field : {g.FieldX, g.FieldY, g.FieldZ, g.FieldW})
        fuzz_support::Check(Usable(field));
    fuzz_support::Check(m.m_motor[machine::AXIS_X].step == std::uint32_t(g.StepX));
    fuzz_support::Check(m.m_motor[machine::AXIS_Y].step == std::uint32_t(g.StepY));
}

// The speeds go to the controller's fields as they are: nothing wraps.
void CheckSpeeds(const machine::CMachineBase &m)
{
    const machine::SpeedValues &v = m.m_speed;
    const machine::SpeedRecord r = machine::MakeSpeedRecord(v);
    fuzz_support::Check(r.mark == std::int64_t(v.mark) * v.markScaler / 100 && r.start == v.start && r.final == v.final
                        && r.onPeriod == v.onPeriod && r.offPeriod == v.offPeriod && r.accel == std::uint32_t(v.accel)
                        && v.accel >= 0 && r.onDelay == v.onDelay && r.offDelay == v.offDelay && r.dwell == v.dwell);
}

// Builds a mark of each kind as the machine's executors build it.
void BuildMarks(const machine::CMachineBase &m)
{
    for (const model::Fixed16 offset : m.m_offset)
        fuzz_support::Check(Usable(offset));
    fuzz_support::Check(geometry::IsUsableHpglScale(m.m_dHpglScale));
    const geometry::StrokeGeometry field{m.m_geometry, m.m_dHpglScale};
    geometry::SetItemOffset({m.m_offset[0], m.m_offset[1], m.m_offset[2], m.m_offset[3]});
    const auto built = [](bool done, const model::EvalContext &eval) { fuzz_support::Check(done || !eval.messages.isEmpty()); };
    {
        model::EvalContext eval{nullptr, false, {}};
        geometry::StrokeTransform t;
        geometry::TextArcContext arc;
        built(geometry::BuildTextGeometry(u"Roman,AB,1,1,1,1,1,1,30,2,Center,F,,0", u"AB", t, field, nullptr, arc, eval),
              eval);
    }
    {
        model::EvalContext eval{nullptr, false, {}};
        geometry::StrokeTransform t;
        built(geometry::BuildLogoGeometry(u"Square,1,1,1,1,1,1,30,2", t, field, nullptr, eval), eval);
    }
    {
        model::EvalContext eval{nullptr, false, {}};
        geometry::StrokeTransform t;
        geometry::Mark2dLayout layout;
        built(geometry::BuildMark2dGeometry(u"10x10,A,123,0.1,0.05,1,1,1,1,30,F,", t, layout, field, nullptr, eval), eval);
    }
    {
        model::EvalContext eval{nullptr, false, {}};
        geometry::StrokeTransform t;
        built(geometry::BuildPathGeometry(u"1,1,1,1", t, field, nullptr, eval), eval);
    }
    geometry::SetItemOffset({});
    geometry::SetDotRadii({});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QString path = fuzz_support::ScratchFolder().filePath(QStringLiteral("KAVELMARK.INI"));
    fuzz_support::InstallSilentDialogs();
    platform::SetWorkingDirectory(fuzz_support::MarkFolder());
    // The machines' device folder is named, so that creating one reads no settings store.
    [[maybe_unused]] static const int deviceFolderNamed =
        ::setenv("KAVEL_DEVICE_DIR", QFile::encodeName(fuzz_support::ScratchFolder().path()).constData(), 1);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)
            || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size) || !file.flush())
            return 0;
    }
    fuzz_support::Backdate(path);

    machine::CSetup setup(path);
    setup.ReadMachines();
    (void)machine::CSetup::SelectConfigByOhms(path, size);
    std::size_t read = 0;
    for (const auto &machine : setup.Machines()) {
        if (read == kMachinesRead)
            break;
        const bool keysTaken = setup.KeysRefused(read++).isEmpty();
        if (keysTaken)
            CheckSpeeds(*machine);
        machine->ResolveConfig();
        (void)setup.FillConfigCombos(*machine);
        machine->m_geometry = {1, 2, 3, 4, 5, 6, 7, 8};
        QString message;
        if (setup.ReadAxisConfig(*machine, &message)) {
            fuzz_support::Check(message.isEmpty());
            CheckAxes(*machine);
            if (keysTaken)
                BuildMarks(*machine);
        } else {
            fuzz_support::Check(message.startsWith(u"The setting ") && message.contains(u" of [")
                                && message.contains(u"the machine takes "));
            fuzz_support::Check(machine->m_geometry.StepX == 1 && machine->m_geometry.FieldZ == 8);
        }
    }
    return 0;
}
