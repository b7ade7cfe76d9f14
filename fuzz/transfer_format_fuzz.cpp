// Transfer formats of any content over any stream text: gets, puts and the data-file get and
// put finish within their limits and never read or write out of bounds.
#include "fuzz/fuzz_support.h"
#include "datasources/data_file_transfer.h"
#include "datasources/data_files.h"
#include "datasources/trailing_number.h"
#include "datasources/transfer_format.h"
#include "platform/user_dialogs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Feeds the stream text to the get one character at a time. A '~' comes back as kReadAgain, so an
// input can drive the retry path; past the end every read gives kReadStop, and Discard jumps
// straight to the end.
class TextSource : public datasources::TransferSource {
public:
    explicit TextSource(const QString &text) : m_text(text) {}
    void Discard() override { m_pos = m_text.size(); }
    int ReadChar() override
    {
        if (m_pos >= m_text.size())
            return kReadStop;
        const char16_t c = m_text[m_pos++].unicode();
        return c == u'~' ? kReadAgain : c;
    }

private:
    QString m_text;
    qsizetype m_pos = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz_support::InstallSilentDialogs();
    static QTemporaryDir dir;
    // The static initializer runs once per process and swaps the retry wait for one that returns
    // at once, so retries in the data-file calls cost no real time.
    static const bool noWaits = [] {
        datasources::SetDataFileRetryWait([](std::chrono::milliseconds) {});
        return true;
    }();
    (void)noWaits;

    // The format comes first, up to a NUL byte; the stream text follows.
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // For the bytes "A", NUL, "xyz" the format is "A" and the stream is "xyz"; with no NUL the
    // whole input is the format and the stream is empty.
    const qsizetype split = bytes.indexOf('\0');
    const QString format = QString::fromLatin1(split < 0 ? bytes : bytes.first(split));
    const QByteArray streamBytes = split < 0 ? QByteArray() : bytes.sliced(split + 1);
    const QString text = QString::fromLatin1(streamBytes);

    fuzz_support::Check(datasources::DecodeCaretControls(format).size() <= datasources::kMaxTransferFormat);

    QString value;
    platform::UserMessages shown;
    const int parsed = datasources::ParseWithFormat(value, text, format, shown);
    fuzz_support::Check(parsed >= 0 && parsed <= datasources::kTransferCapacity);
    fuzz_support::Check(value.size() <= datasources::kTransferCapacity);

    TextSource source(text);
    const int got = datasources::GetFromSource(value, format, source, shown);
    fuzz_support::Check(got >= 0 && got <= datasources::kTransferCapacity);
    fuzz_support::Check(value.size() <= datasources::kTransferCapacity);

    fuzz_support::Check(datasources::MakeTransferText(text, format).size() <= datasources::kTransferCapacity);

    // The number and the format are cut to 64 and 32 characters before the trailing-number
    // increment.
    QString number = text.left(64);
    datasources::IncrementTrailingNumber(number, format.left(32));

    // Every run writes the same file, truncated first, so no earlier input's bytes remain after
    // the new ones.
    const QString path = QDir(dir.path()).filePath(QStringLiteral("fuzz.txt"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(streamBytes);
        file.close();
        platform::UserMessages messages;
        // A get from the data file must come back as 0 or 1 and still respect the capacity.
        const int first = datasources::GetFromDataFile(value, format, path, messages);
        fuzz_support::Check(first == 0 || first == 1);
        fuzz_support::Check(value.size() <= datasources::kTransferCapacity);
        datasources::PutToDataFile(text, format, path, messages);
        datasources::SearchDataFile(path, format, messages);
        // Closes the data files after the get, put and search, before the next input rewrites the
        // file.
        datasources::CloseAllDataFiles();
    }
    return 0;
}
