// The configuration file's value readers take any value text: the numbers they give stay in
// their ranges, texts and lists within their lengths, and what a writer wrote reads back.
//
// Input: the value of key K in section [S] of the file (8-bit text, as the file holds it);
// its first four bytes are also written and read back as a number.
#include "fuzz/fuzz_support.h"
#include "model/profile.h"

#include <QFile>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz_support::InstallSilentDialogs();
    static const QString path = fuzz_support::ScratchFolder().filePath("KAVELMARK.INI");
    QByteArray value(reinterpret_cast<const char *>(data), qsizetype(size));
    value.replace('\n', ' ').replace('\r', ' ');
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write("[S]\r\nK=" + value + "\r\n");
    }
    fuzz_support::Backdate(path);
    const QString s = QStringLiteral("S"), k = QStringLiteral("K");
    (void)model::GetProfileFixed(s, k, 0, path);
    (void)model::GetProfileLong(s, k, 0, path);
    (void)model::GetProfileShort(s, k, 0, path);
    (void)model::GetProfileWord(s, k, 0, path);
    (void)model::GetProfileBitCode(s, k, 0, path);
    fuzz_support::Check(model::GetProfileText(s, k, QString(), path).size() <= 1023);
    const int count = size > 0 ? data[0] % 40 : 0;
    fuzz_support::Check(model::GetProfileIntList(s, k, count, -1, path).size() == std::size_t(count));
    const int listSize = size > 1 ? data[1] : 0;
    for (const QString &name : model::GetProfileList(s, k, listSize, QString(), path))
        fuzz_support::Check(name.size() <= std::max(listSize - 2, 0));

    if (size >= 4) {
        std::int32_t number;
        std::memcpy(&number, data, sizeof number);
        if (model::WriteProfileLong(s, k, number, path))
            fuzz_support::Check(model::GetProfileLong(s, k, 0, path) == number);
        if (model::WriteProfileHex(s, k, std::int16_t(number), path))
            fuzz_support::Check(model::GetProfileShort(s, k, 0, path) == std::int16_t(number));
        // Fixed text has 3 decimals of a single-precision value: within half a thousandth
        // plus half the float's step at that size.
        if (model::WriteProfileFixed(s, k, number, path)) {
            const std::int64_t error = std::int64_t(model::GetProfileFixed(s, k, 0, path)) - number;
            fuzz_support::Check(std::abs(error) <= 34 + (std::abs(std::int64_t(number)) >> 23));
        }
    }
    return 0;
}
