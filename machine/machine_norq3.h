#pragma once

#include "machine/command_set.h"
#include "machine/machine_base.h"

#include <QString>

#include <cstdint>

namespace machine {

// True for a machine name that names a controller: "USB" or "LPT" as its first three
// characters, case-sensitive.
bool IsControllerName(const QString &name);

// Motion records per write: 200 for a name holding "LPT" anywhere (a parallel-port device),
// else 50.
int BlockSizeForName(const QString &name);

// A machine driven by a Norq3 controller through the device host.
class CMachineNorq3 : public CMachineBase {
public:
    // `name` is the section and device name, `interrupt` the configured interrupt number.
    CMachineNorq3(model::ProgramMessages *owner, const QString &name, std::int16_t interrupt);
    ~CMachineNorq3() override;

    const OpenRecord &OpenRecordValue() const { return m_open; }
    int BlockSize() const { return m_nBlockSize; }

private:
    OpenRecord m_open;
    int m_nBlockSize = 50;
};

} // namespace machine
