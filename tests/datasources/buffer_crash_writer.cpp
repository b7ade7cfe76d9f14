// A buffer writer for the crash-consistency test: opens the buffer file given, runs the steps of
// the workload and reports each finished step as a 4-byte count on its standard output, until
// it has run them all or is killed.
#include "datasources/buffer_file.h"
#include "tests/datasources/buffer_crash_workload.h"

#include <QString>

#include <cstdlib>
#include <unistd.h>

using namespace testing_support;

int main(int argc, char **argv)
{
    if (argc != 5)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    const unsigned seed = unsigned(std::strtoul(argv[2], nullptr, 10));
    int nextId = std::atoi(argv[3]);
    const int steps = std::atoi(argv[4]);

    datasources::CBufferFile buffer;
    if (!buffer.Open(path, nullptr))
        return 3;
    for (int i = 0; i < steps; ++i) {
        const CrashStep step = CrashWorkloadStep(seed, i);
        if (step == CrashStep::AddBottom || step == CrashStep::AddTop) {
            QString fields[kCrashColumns];
            for (int column = 0; column < kCrashColumns; ++column)
                fields[column] = CrashRecordText(nextId, column);
            if (!buffer.AddRow(fields, step == CrashStep::AddTop, nullptr))
                return 4;
            ++nextId;
        } else {
            datasources::GridRow fields;
            buffer.PopRow(fields, step == CrashStep::TakeTop);
        }
        const int done = i + 1;
        if (::write(STDOUT_FILENO, &done, sizeof done) != ssize_t(sizeof done))
            return 5;
    }
    return 0;
}
