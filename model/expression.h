#pragma once

#include "model/fixed16.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace model {

class MachineIdentity;

// How an evaluation reports its errors. Interactive evaluation (dialogs, job threads) shows
// each error in an OK message box on the calling thread and may ask the operator for a
// buffer file. The preview evaluates silently: it shows nothing, asks for nothing and keeps
// the texts of the errors here, so that its caller can show them once per edit.
struct EvalContext {
    const MachineIdentity *machine = nullptr;
    bool showMessages = true;
    QStringList messages; // the error texts not shown, in order
};

// The operators of expressions; the level decides which one binds more strongly.
enum class ExprOperator {
    End,
    And,
    Or,
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
    Equal,
    TextMatch,
    NotEqual,
    Add,
    Subtract,
    Multiply,
    Divide,
    Power,
};

// One operand with the operator that follows it.
struct ExprTerm {
    Fixed16 value = 0;
    // The operand's text for the text match: a variable's value, a quoted text, the machine's
    // name for '%head', or for a plain operand the rest of the expression from its start
    // (sharing the expression's characters, so valid while the expression text lives).
    std::optional<QString> text;
    ExprOperator op = ExprOperator::End;
    int level = 0;               // 0 (end) to 5 (power)
    int depth = 0;               // parenthesis depth after the operator was read
};

// Evaluates one expression text from left to right. The parenthesis depth and every text an
// operand carries belong to this object, so evaluations on different threads never meet.
class ExprEvaluator {
public:
    ExprEvaluator(QStringView expression, int &error, EvalContext &context);

    // The value of the whole expression. Unbalanced parentheses are reported and set the
    // error; the value computed so far is still returned.
    Fixed16 Evaluate();
    // True when a number read or formed by the last evaluation lay outside what 16.16 holds
    // (-32768 to 32767.99998): the value was kept as the language keeps it (wrapped, or
    // saturated by a power), so it is not the number the text means.
    bool Unheld() const { return m_unheld; }

    // Applies operators until the left term's operator is the end, evaluating stronger or
    // more deeply bracketed operators first; the result is in `left`.
    void EvalExpression(ExprTerm &left);
    // Reads one operand at the current position into `term`.
    void ParseOperand(ExprTerm &term);
    // Reads the operator after an operand into `term`; an unknown character is reported and
    // ends the expression.
    void ParseOperator(ExprTerm &term);
    // The result of the function `name` (compared without regard to case) for `term`;
    // '%head' also gives the term the machine's name as its text.
    int CallExprFunction(const QString &name, ExprTerm &term);

private:
    void report(const QString &text);
    void apply(const ExprTerm &left, ExprTerm &right);

    QStringView m_text;
    qsizetype m_pos = 0;
    int m_depth = 0;
    bool m_unheld = false;
    int &m_error;
    EvalContext &m_context;
};

// Field `n` of `text` evaluated as an expression, showing errors in message boxes. `error`
// is set to 1 on an error and never cleared.
Fixed16 GetNumber(QStringView text, int n, int &error, const MachineIdentity *machine = nullptr);
// The same with the reporting that `context` asks for. When `unheld` is given it tells whether
// the value is not the number the field means (ExprEvaluator::Unheld).
Fixed16 GetNumber(QStringView text, int n, int &error, EvalContext &context, bool *unheld = nullptr);

// Matches `text` against `pattern`: '*' matches the rest, '?' and '!' any one character, any
// other character itself (case counts).
bool WildcardMatch(QStringView text, QStringView pattern);

} // namespace model
