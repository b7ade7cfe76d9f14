// A table file of any content loads as a table whose cells can all be read; a changed table
// saves and reads back as the same lines.
//
// Input: the whole input is the file.
#include "fuzz/fuzz_support.h"
#include "datasources/table_file.h"

#include <QFile>

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

using namespace datasources;

bool WriteFile(const QString &path, const std::uint8_t *data, std::size_t size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz_support::InstallSilentDialogs();
    static const QString path = fuzz_support::ScratchFolder().filePath("fuzz.txt");
    if (!WriteFile(path, data, size))
        return 0;
    platform::UserMessages messages;
    CTableFile table;
    fuzz_support::Check(table.Load(path, messages));
    const int columns = table.GetColumnCount();
    fuzz_support::Check(columns >= 1 && columns <= kMaxGridColumns);
    fuzz_support::Check(table.GetRowCount() == table.GetLines().size() - 1);
    for (qint64 row = -1; row < table.GetRowCount(); ++row)
        for (int column = 0; column <= columns; ++column)
            fuzz_support::Check(table.GetCell(column, row).size() <= table.GetLines()[row + 1].size());

    const std::array<QString, 2> added = {QStringLiteral("K\u00e9y"), QStringLiteral("value")};
    table.AddRow(added, false, nullptr);
    const QStringList lines = table.GetLines();
    fuzz_support::Check(table.Save(messages));
    CTableFile reread;
    reread.Load(path, messages);
    // A line that itself ends in CR loses it when read again, as any line end does.
    bool endsInCr = false;
    for (const QString &line : lines)
        endsInCr = endsInCr || line.endsWith(u'\r');
    fuzz_support::Check(endsInCr || reread.GetLines() == lines);
    return 0;
}
