#include "machine/machine_norq3.h"

#include "platform/text_codec.h"

namespace machine {

bool IsControllerName(const QString &name)
{
    return name.startsWith(QLatin1String("USB")) || name.startsWith(QLatin1String("LPT"));
}

int BlockSizeForName(const QString &name)
{
    return name.contains(QLatin1String("LPT")) ? 200 : 50;
}

CMachineNorq3::CMachineNorq3(model::ProgramMessages *owner, const QString &name,
                             std::int16_t interrupt)
    : CMachineBase(owner, name), m_nBlockSize(BlockSizeForName(name))
{
    m_open.interrupt = std::uint32_t(std::int32_t(interrupt));
    const QByteArray bytes = platform::EncodeWindows1252(name);
    SetMachineName(m_open, std::string_view(bytes.constData(), std::size_t(bytes.size()))
                                  .substr(0, OpenRecord::kMachineNameSize - 1));
}

CMachineNorq3::~CMachineNorq3() = default;

} // namespace machine
