// What a serial or TCP/IP peer can send, through the transfer formats: the link's decoding
// gives the same characters however valid text is split into receives, never queues a NUL,
// and a get over them stays within its limits.
#include "fuzz/fuzz_support.h"
#include "datasources/link_text.h"
#include "datasources/transfer_format.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace {

// Characters as a port hands them to a get, then the end of the stream.
class QueueSource : public datasources::TransferSource {
public:
    explicit QueueSource(QString text) : m_text(std::move(text)) {}
    void Discard() override { m_pos = m_text.size(); }
    int ReadChar() override { return m_pos < m_text.size() ? m_text[m_pos++].unicode() : kReadStop; }

private:
    QString m_text;
    qsizetype m_pos = 0;
};

void checkGet(const QString &format, const QString &stream)
{
    QString value;
    QueueSource source(stream);
    platform::UserMessages shown;
    const int remaining = datasources::GetFromSource(value, format, source, shown);
    fuzz_support::Check(remaining >= 0 && remaining <= datasources::kTransferCapacity);
    fuzz_support::Check(value.size() <= datasources::kTransferCapacity);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    // Byte 0: the link mode (serial, UTF-8, UTF-16); byte 1: the size of each receive; then the
    // format up to a NUL byte, then what the peer sends.
    const int mode = data[0] % 3;
    const qsizetype piece = 1 + data[1] % 64;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));
    const qsizetype split = bytes.indexOf('\0');
    const QString format = QString::fromLatin1(split < 0 ? bytes : bytes.first(split));
    const QByteArray sent = split < 0 ? QByteArray() : bytes.sliced(split + 1);

    if (mode == 0) {
        // The serial port hands over each byte as the character of its code.
        checkGet(format, QString::fromLatin1(sent));
        return 0;
    }
    const bool ascii = mode == 1;
    datasources::LinkTextDecoder whole(ascii);
    const QString all = whole.Decode(sent);
    datasources::LinkTextDecoder pieces(ascii);
    QString received;
    for (qsizetype at = 0; at < sent.size(); at += piece)
        received += pieces.Decode(QByteArrayView(sent).sliced(at, std::min(piece, sent.size() - at)));
    fuzz_support::Check(!received.contains(QChar(0)));
    // Invalid UTF-8 may give a different number of replacement characters when split.
    if (!sent.contains('\0') && (!ascii || QByteArrayView(sent).isValidUtf8()))
        fuzz_support::Check(received == all);
    checkGet(format, received);
    return 0;
}
