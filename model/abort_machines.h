#pragma once

namespace model {

// How the job model asks the main window to abort every machine; the frame installs it.
class MachineAborter {
public:
    virtual ~MachineAborter() = default;
    // Aborts every machine and returns when that is done.
    virtual void abortMachines() = 0;
};

// Installs the aborter used from now on; nullptr means there are no machines to abort.
void InstallMachineAborter(MachineAborter *aborter);
// Through the installed aborter, if any.
void AbortMachines();

} // namespace model
