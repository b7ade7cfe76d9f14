#pragma once

#include "machine/machine_base.h"
#include "model/job_download.h"

namespace machine {

// A machine as the job download sees it: the records go to its AddNode.
class MachineDownload : public model::DownloadMachine {
public:
    explicit MachineDownload(CMachineBase &machine) : m_machine(machine) {}

    bool AddNode(unsigned kind, const QString &text, unsigned length, model::TreeItem item, int reserved,
                 const QString &name) override
    {
        return m_machine.AddNode(kind, text, length, item, reserved, name) != 0;
    }
    bool IsStandalone() const override { return m_machine.IsStandalone(); }

private:
    CMachineBase &m_machine;
};

} // namespace machine
