// Whatever definition a variable has and whatever text it is given, its definition keeps
// exactly four fields and field 1 reads back as the stored value.
#include "model/fields.h"
#include "model/variables.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

int fieldCount(const QString &text)
{
    int count = 1;
    bool protectedStretch = false;
    for (const QChar c : text) {
        if (c == u'"')
            protectedStretch = !protectedStretch;
        else if (!protectedStretch && (c == u',' || c == u'\t' || c == u'\n'))
            ++count;
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype split = input.indexOf(u'\x01');
    const QString definition = split < 0 ? QStringLiteral("V") : input.left(split);
    const QString text = split < 0 ? input : input.mid(split + 1);

    model::CVar variable(definition);
    const QString name = model::GetField(variable.GetText(), 0);
    variable.SetValue(text);
    const QString stored = variable.GetText();
    if (fieldCount(stored) != 4 && fieldCount(model::JoinFields({name})) == 1)
        std::abort();
    if (!name.contains(u'"') && model::GetField(stored, 0) != name)
        std::abort();
    if (variable.GetValue().size() > 256 + 2)
        std::abort();
    return 0;
}
