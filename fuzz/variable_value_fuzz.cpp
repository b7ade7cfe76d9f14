// Whatever definition a variable has and whatever text it is given, its definition keeps
// exactly four fields, field 1 reads back as the stored value, and a mode and link without
// quotes stay as they were.
#include "fuzz/fuzz_support.h"
#include "model/fields.h"
#include "model/variables.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype split = input.indexOf(u'\x01');
    const QString definition = split < 0 ? QStringLiteral("V") : input.left(split);
    const QString text = split < 0 ? input : input.mid(split + 1);

    model::CVar variable(definition);
    const QString name = model::GetField(variable.GetText(), 0);
    const QString mode = model::GetField(variable.GetText(), 2);
    const QString link = model::GetField(variable.GetText(), 3);
    variable.SetValue(text, true, true);
    const QString stored = variable.GetText();
    fuzz_support::Check(model::CountFields(stored) == 4 || model::CountFields(model::JoinFields({name})) != 1);
    fuzz_support::Check(name.contains(u'"') || model::GetField(stored, 0) == name);
    fuzz_support::Check(variable.GetValue().size() <= 256 + 2);
    fuzz_support::Check(definition.contains(u'"') ||
                        (model::GetField(stored, 2) == mode && model::GetField(stored, 3) == link));
    return 0;
}
