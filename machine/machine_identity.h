#pragma once

#include "machine/machine_base.h"
#include "model/expr_services.h"

namespace machine {

// A machine as the expression function '%head' sees it: its index and section name.
class MachineIdentityOf : public model::MachineIdentity {
public:
    explicit MachineIdentityOf(const CMachineBase &machine) : m_machine(machine) {}
    int MachineIndex() const override { return m_machine.m_nIndex; }
    QString MachineName() const override { return m_machine.m_strSection; }

private:
    const CMachineBase &m_machine;
};

} // namespace machine
