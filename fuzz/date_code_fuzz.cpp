// Date-code formats of any content, for a fixed and for a random time: the expansion stays
// within 255 characters and never reads out of bounds.
#include "fuzz/fuzz_support.h"
#include "datasources/date_code.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The first 8 bytes pick a time within some 35 000 years of 1970; the rest is the format.
    std::int64_t seconds = 0;
    if (size >= sizeof seconds) {
        std::memcpy(&seconds, data, sizeof seconds);
        data += sizeof seconds;
        size -= sizeof seconds;
    }
    const QString format = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    std::tm fixed{};
    fixed.tm_year = 2024 - 1900;
    fixed.tm_mon = 2;
    fixed.tm_mday = 5;
    fixed.tm_hour = 14;
    fixed.tm_min = 7;
    fixed.tm_sec = 9;
    fixed.tm_wday = 2;
    fixed.tm_yday = 64;
    fuzz_support::Check(datasources::FormatDateCode(format, fixed).size() <= datasources::kMaxDateCode);

    const std::time_t t = std::time_t(seconds % (std::int64_t(1) << 40));
    std::tm random{};
    if (gmtime_r(&t, &random))
        fuzz_support::Check(datasources::FormatDateCode(format, random).size() <= datasources::kMaxDateCode);
    return 0;
}
