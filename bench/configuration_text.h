#pragma once

// The text of a machine configuration the benchmarks read and save: `sections` sections of
// `keys` keys each, with CRLF line ends as the program writes them.

#include <QByteArray>

namespace bench_support {

inline QByteArray ConfigurationText(int sections, int keys)
{
    QByteArray text;
    for (int s = 0; s < sections; ++s) {
        text += "[Section" + QByteArray::number(s) + "]\r\n";
        for (int k = 0; k < keys; ++k)
            text += "Key" + QByteArray::number(k) + "=" + QByteArray::number(s * 1000 + k) + "\r\n";
        text += "\r\n";
    }
    return text;
}

} // namespace bench_support
