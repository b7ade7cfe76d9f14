// The preview of the flow nodes: the condition that decides whether an If branch is shown, and
// the repeats of a Matrix.

#include "model/expression.h"
#include "model/fields.h"
#include "model/io_conditions.h"
#include "model/item_offset.h"
#include "model/kavel_doc.h"
#include "model/node_kinds.h"
#include "model/preview_evaluation.h"

#include <algorithm>
#include <cstdint>

namespace model {

// The letter in field 0 picks the test. 'A' never shows the branch. 'X' reads field 1 as a number.
// Any other letter, an empty field included, tests field 1 as an I/O condition against the
// document's output and input words, which are 0 without a document.
bool CIfNode::Evaluate(CKavelDoc *doc)
{
    const QString text = GetText();
    const QChar letter = FirstLetter(GetField(text, 0));
    if (letter == u'A')
        return false;
    if (letter != u'X')
        return EvalInputCondition(GetField(text, 1), doc ? doc->Outputs() : 0, doc ? doc->Inputs() : 0);
    PreviewEvaluation evaluation;
    int error = 0;
    const Fixed16 value = GetNumber(text, 1, error, evaluation.Context());
    // m_reportedText holds the last text that was reported, so redrawing the same failing text
    // does not repeat its messages; an edited text that fails is reported again.
    if (error != 0 && text != m_reportedText) {
        m_reportedText = text;
        if (doc)
            doc->ReportPreviewProblems(evaluation.Context().messages);
    }
    // Only the integer part counts: 0.5 (32768 in 16.16) has integer part 0 and hides the branch.
    return IntegerPart(value) != 0;
}

bool CMatrix::Draw(PreviewPainter &, CKavelDoc *doc, bool)
{
    if (!HasError()) {
        const QString text = GetText();
        PreviewEvaluation evaluation;
        int error = 0;
        const auto number = [&](int n) { return GetNumber(text, n, error, evaluation.Context()); };
        // The fields are read only while no error is set, so a failed matrix stays failed until a
        // successful edit clears the flag; the spacings stay in 16.16 form.
        m_nColumns = IntegerPart(number(0));
        m_nRows = IntegerPart(number(1));
        m_nSpacingX = number(2);
        m_nSpacingY = number(3);
        std::int64_t count = IntegerPart(number(4));
        // A count of 0 means one repeat per cell, so 3 columns by 4 rows give 12. The 64-bit
        // product cannot overflow, and the result is capped at kPreviewRepeatLimit.
        if (count == 0)
            count = std::int64_t(m_nColumns) * m_nRows;
        m_nCount = int(std::min<std::int64_t>(count, kPreviewRepeatLimit));
        if (error != 0) {
            SetError(true);
            if (doc)
                doc->ReportPreviewProblems(evaluation.Context().messages);
        }
    }
    if (HasError()) {
        // With an error the preview draws the children once, because NextIteration then finishes
        // after the first pass.
        m_nCount = 1;
        return false;
    }
    // Each pass is offset by spacing times cell index, so a spacing of 10.0 (655360) in column 2
    // gives 1310720. Rows wrap as well, so a count above the cell total starts again at the first
    // cell.
    SetItemOffset({std::int64_t(m_nSpacingX) * m_nColumn, std::int64_t(m_nSpacingY) * m_nRow, 0, 0});
    if (++m_nColumn >= m_nColumns) {
        m_nColumn = 0;
        if (++m_nRow >= m_nRows)
            m_nRow = 0;
    }
    return true;
}

// Returns false, which asks for one more draw, until m_nCount passes are done; it then resets the
// cell and the offset so the next preview starts at the first cell.
bool CMatrix::NextIteration()
{
    if (++m_nPass < m_nCount)
        return false;
    m_nPass = 0;
    m_nColumn = 0;
    m_nRow = 0;
    SetItemOffset({});
    return true;
}

} // namespace model
