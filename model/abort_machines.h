#pragma once

namespace model {

// How the job model asks the main window to abort every machine; the frame installs it as
// platform::Service<MachineAborter>.
class MachineAborter {
public:
    virtual ~MachineAborter() = default;
    // Aborts every machine and returns when that is done.
    virtual void abortMachines() = 0;
};

// Through the installed aborter; without one there are no machines to abort.
void AbortMachines();

} // namespace model
