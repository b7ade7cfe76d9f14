// KAVELMARK.INI of any content is read as the program reads it: the machines of the profile,
// their keys, ports and limits, and each machine's axis configuration. A machine takes only
// axis values it can use (steps 0 to 2^31 - 1, field sizes whose magnitude 16.16 holds, the
// motor words as written); a refusal names the key, the value and the section, and leaves the
// machine's axis values as they were.
//
// Input: the file's bytes. At most the first 16 machines are read for their axes.
#include "fuzz/fuzz_support.h"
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QString path = fuzz_support::ScratchFolder().filePath(QStringLiteral("KAVELMARK.INI"));
    fuzz_support::InstallSilentDialogs();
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
        if (read++ == kMachinesRead)
            break;
        machine->ResolveConfig();
        (void)setup.FillConfigCombos(*machine);
        machine->m_geometry = {1, 2, 3, 4, 5, 6, 7, 8};
        QString message;
        if (setup.ReadAxisConfig(*machine, &message)) {
            fuzz_support::Check(message.isEmpty());
            CheckAxes(*machine);
        } else {
            fuzz_support::Check(message.startsWith(u"The setting ") && message.contains(u" of [")
                                && message.contains(u"the machine takes "));
            fuzz_support::Check(machine->m_geometry.StepX == 1 && machine->m_geometry.FieldZ == 8);
        }
    }
    return 0;
}
