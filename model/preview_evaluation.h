#pragma once

#include "model/current_machine.h"
#include "model/expression.h"

#include <memory>

namespace model {

// How the preview evaluates the fields of the nodes it draws: for the frame's current machine
// (which '%head' reads), and silently: it never shows a dialog or asks for a buffer, and keeps
// the texts of its errors in Context().messages for the preview to show after its drawing.
// Holds the current machine while it lives. UI thread.
class PreviewEvaluation {
public:
    PreviewEvaluation();
    PreviewEvaluation(const PreviewEvaluation &) = delete;
    PreviewEvaluation &operator=(const PreviewEvaluation &) = delete;

    EvalContext &Context() { return m_context; }

private:
    std::shared_ptr<CurrentMachine> m_machine;
    EvalContext m_context;
};

} // namespace model
