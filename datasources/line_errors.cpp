/*
 * Decodes serial input with in-band error marks and words the counts gathered. MarkedInput keeps
 * its state between Decode calls, so a mark split over two reads is read whole; Decode counts
 * damaged bytes and breaks, never overruns.
 */
#include "datasources/line_errors.h"

#include "platform/format.h"

#include <QStringList>

namespace datasources {

namespace {

constexpr char kMark = '\xff';

} // namespace

QByteArray MarkedInput::Decode(QByteArrayView bytes, LineErrors &errors)
{
    QByteArray data;
    data.reserve(bytes.size());
    for (const char byte : bytes) {
        switch (m_state) {
        case State::Data:
            if (byte == kMark)
                m_state = State::Marked;
            else
                data += byte;
            break;
        case State::Marked:
            if (byte == '\0') {
                m_state = State::Damaged;
                break;
            }
            // 0xFF 0xFF is a byte 0xFF; any other pair is not a mark the line makes, and both
            // bytes are passed on as they came.
            data += kMark;
            if (byte != kMark)
                data += byte;
            m_state = State::Data;
            break;
        case State::Damaged:
            // The byte after 0xFF 0x00 is counted, not passed on: 0xFF 0x00 0x41 drops the 0x41
            // and adds one to damaged.
            ++(byte == '\0' ? errors.breaks : errors.damaged);
            m_state = State::Data;
            break;
        }
    }
    return data;
}

QString LineErrorText(const LineErrors &errors)
{
    QStringList parts;
    if (errors.damaged == 1)
        parts << QStringLiteral("1 byte with a parity or framing error was dropped");
    else if (errors.damaged > 1)
        parts << platform::Format(u"%u bytes with a parity or framing error were dropped", errors.damaged);
    if (errors.breaks == 1)
        parts << QStringLiteral("a break was received");
    else if (errors.breaks > 1)
        parts << platform::Format(u"%u breaks were received", errors.breaks);
    if (errors.overruns == 1)
        parts << QStringLiteral("received bytes were lost once (overrun)");
    else if (errors.overruns > 1)
        parts << platform::Format(u"received bytes were lost %u times (overrun)", errors.overruns);
    // A zero count is left out and the parts keep the order damaged, breaks, overruns: damaged 2
    // and breaks 1 give two phrases joined by "; ", and no errors give an empty text.
    return parts.join(QStringLiteral("; "));
}

} // namespace datasources
