// A table writer for the crash-consistency test: puts rows "K<n>" with n counting up from the
// number of rows the table at the given path already holds, saving the whole table after each
// put, and reports each save as a 4-byte count on its standard output until it has made the
// given number of saves or is killed.
#include "datasources/table_file.h"
#include "tests/datasources/table_crash_workload.h"

#include <QString>

#include <array>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int saves = std::atoi(argv[2]);

    platform::UserMessages messages;
    datasources::CTableFile table;
    table.Load(path, messages);
    for (int i = 0; i < saves; ++i) {
        const int n = int(table.GetRowCount());
        const std::array<QString, 2> row = {testing_support::TableCrashKey(n), testing_support::TableCrashValue(n)};
        table.AddRow(row, false, nullptr);
        if (!table.Save(messages))
            return 4;
        const int done = i + 1;
        if (::write(STDOUT_FILENO, &done, sizeof done) != ssize_t(sizeof done))
            return 5;
    }
    return 0;
}
