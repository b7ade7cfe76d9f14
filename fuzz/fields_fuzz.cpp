// Field reading, joining, replacing and expansion on any text never crash, and every field that
// can be written so that it reads back does read back after JoinFields.
#include "fuzz/fuzz_support.h"
#include "model/fields.h"
#include "model/variable_lookup.h"
#include "platform/service.h"
#include "platform/user_dialogs.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <vector>

namespace {

// Every variable exists, and its value is its own name in quotes with the name again after,
// so that values exercise the quote rule of the expansion.
class EchoVariables : public model::VariableLookup {
public:
    model::TreeItem FindVariable(const QString &name, bool) override
    {
        m_names.push_back(name);
        return model::TreeItem(m_names.size());
    }
    std::optional<QString> GetValue(model::TreeItem variable) override
    {
        if (!variable.IsEntry() || variable.Id() > m_names.size())
            return std::nullopt;
        const QString &name = m_names[std::size_t(variable.Id() - 1)];
        return QStringLiteral("\"") + name + QStringLiteral("\"") + name;
    }
    bool SetValue(model::TreeItem, const QString &) override { return false; }
    void clear() { m_names.clear(); }

private:
    std::deque<QString> m_names;
};

bool isSeparator(QChar c)
{
    return c == u',' || c == u'\t' || c == u'\n';
}

// True when `field` with some added quote at its start and end reads as one field.
bool representable(const QString &field)
{
    for (int open = 0; open < 2; ++open) {
        for (int close = 0; close < 2; ++close) {
            bool inside = open == 1;
            bool split = false;
            for (const QChar c : field) {
                if (c == u'"')
                    inside = !inside;
                else if (!inside && isSeparator(c))
                    split = true;
            }
            if (close == 1)
                inside = !inside;
            if (!split && !inside)
                return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz_support::InstallSilentDialogs();
    static EchoVariables variables;
    static platform::ServiceRegistration installed = platform::Service<model::VariableLookup>::Lend(variables);
    variables.clear();

    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(data),
                                            qsizetype(size / 2));
    const int n = size > 0 ? data[0] % 8 : 0;

    std::vector<QString> fields;
    for (int i = 0; i < 8; ++i)
        fields.push_back(model::GetField(text, i));
    (void)model::GetField(text, n, n + 3);
    fuzz_support::Check(model::ExpandField(text, n).size() <= 256);
    int error = 0;
    platform::UserMessages messages;
    (void)model::GetVarField(text, n, error, messages);

    QString replaced = text;
    model::ReplaceField(replaced, n, fields[7]);

    // Each piece of the text between unprotected separators, and the text itself, as fields.
    std::vector<QString> parts = fields;
    parts.push_back(text);
    std::vector<QString> kept;
    for (const QString &part : parts)
        if (representable(part))
            kept.push_back(part);
    const std::vector<QStringView> views(kept.begin(), kept.end());
    const QString joined = model::JoinFields(views);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const QString read = model::GetField(joined, int(i));
        const QString &field = kept[i];
        const QString quote = QStringLiteral("\"");
        fuzz_support::Check(read == field || read == quote + field || read == field + quote
              || read == quote + field + quote);
    }
    if (!kept.empty())
        fuzz_support::Check(model::GetField(joined, 0, int(kept.size()) + 1).isEmpty());
    return 0;
}
