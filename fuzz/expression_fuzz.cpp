// Expressions, input conditions and output lists on any text never crash, and the evaluation
// is the same whether its messages are shown or collected.
#include "fuzz/fuzz_support.h"
#include "model/expression.h"
#include "model/io_conditions.h"
#include "model/variable_lookup.h"
#include "platform/service.h"
#include "platform/user_dialogs.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>

namespace {

// Every variable exists, and its value is its own name.
class EchoVariables : public model::VariableLookup {
public:
    // Each call appends the name and returns its 1-based position, so a repeated name gets a new
    // item; after "a" and "b", item 2 reads back "b".
    model::TreeItem FindVariable(const QString &name, bool) override
    {
        m_names.push_back(name);
        return model::TreeItem(m_names.size());
    }
    std::optional<QString> GetValue(model::TreeItem variable) override
    {
        // Items that are not entries, or whose id is past the names recorded so far, have no
        // value.
        if (!variable.IsEntry() || variable.Id() > m_names.size())
            return std::nullopt;
        return m_names[std::size_t(variable.Id() - 1)];
    }
    bool SetValue(model::TreeItem, const QString &) override { return false; }
    void clear() { m_names.clear(); }

private:
    std::deque<QString> m_names;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz_support::InstallSilentDialogs();
    static EchoVariables variables;
    static platform::ServiceRegistration installed = platform::Service<model::VariableLookup>::Lend(variables);
    // Clearing per input makes ids start at 1 again and keeps the list from growing over the run.
    variables.clear();

    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    int shownError = 0;
    // The default context shows messages through the silent dialogs; the second run collects them
    // in the context instead.
    const model::Fixed16 shown = model::GetNumber(text, 0, shownError);
    model::EvalContext context;
    context.showMessages = false;
    int silentError = 0;
    const model::Fixed16 silentValue = model::GetNumber(text, 0, silentError, context);
    // Any difference in value or error code aborts, as does having collected messages without an
    // error or an error without messages.
    if (shown != silentValue || shownError != silentError || (silentError == 0) != context.messages.isEmpty())
        std::abort();

    // The first four bytes form the word high byte first (01 02 03 04 gives 0x01020304), and its
    // complement is the second mask; shorter inputs use 0.
    const std::uint32_t word = size >= 4 ? std::uint32_t(data[0]) << 24 | data[1] << 16 | data[2] << 8 | data[3] : 0;
    (void)model::EvalInputCondition(text, word, ~word);
    model::OutputRecord record;
    // The input's length being even or odd chooses the flag.
    model::ParseOutputBits(record, text, size % 2 == 0);
    return 0;
}
