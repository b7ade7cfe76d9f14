/*
 * Holds the current machine and evaluates fields for its identity, or for none, without showing
 * messages.
 */
#include "model/preview_evaluation.h"

namespace model {

PreviewEvaluation::PreviewEvaluation() : m_machine(GetCurrentMachine())
{
    m_context.machine = m_machine ? m_machine->Identity() : nullptr;
    m_context.showMessages = false;
}

} // namespace model
