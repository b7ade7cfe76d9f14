/*
 * Moves the ten Pre-defined I/O numbers between a machine's m_io slots and the dialog's order
 * given by kPredefinedIoFields. It also turns each edit's text to and from a number.
 */
#include "machine/predefined_io.h"

#include "model/fixed16.h"

#include <QRegularExpression>

namespace machine {

PredefinedIo PredefinedIoOf(const CMachineBase &machine)
{
    PredefinedIo values{};
    // Entry i takes the slot named by field i, so the array follows the dialog's order, not the
    // slots' order.
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = machine.m_io[std::size_t(kPredefinedIoFields[i].slot)];
    return values;
}

void StorePredefinedIo(CMachineBase &machine, const PredefinedIo &values)
{
    for (std::size_t i = 0; i < values.size(); ++i)
        machine.m_io[std::size_t(kPredefinedIoFields[i].slot)] = values[i];
}

QString PredefinedIoText(std::int16_t value)
{
    return model::FormatHex(value);
}

std::optional<std::int16_t> ParsePredefinedIo(QStringView text)
{
    static const QRegularExpression number(
        QStringLiteral(R"(^ *([+-]?)(?:0[xX]([0-9A-Fa-f]{1,8})|([0-9]{1,10}))\s*$)"));
    // A blank text reads as 0 and is accepted.
    if (text.trimmed().isEmpty())
        return std::int16_t(0);
    const QRegularExpressionMatch match = number.match(text.toString());
    if (!match.hasMatch())
        return std::nullopt;
    const bool hex = match.capturedLength(2) > 0;
    const qint64 magnitude = (hex ? match.capturedView(2) : match.capturedView(3)).toLongLong(nullptr, hex ? 16 : 10);
    const bool negative = match.capturedView(1) == u"-";
    // The magnitude is checked before conversion: "-0x8000" passes, while "0x8000" and "40000" are
    // refused.
    if (magnitude > (negative ? 0x8000 : 0x7FFF))
        return std::nullopt;
    // The integer part of the number as parameter fields read it; exact within the range.
    return std::int16_t(model::IntegerPart(model::ParseFixed(text)));
}

QString PredefinedIoError(const PredefinedIoField &field, const QString &text)
{
    return QStringLiteral("%1: \"%2\" is not an I/O number from -0x8000 to 0x7FFF.")
        .arg(QString::fromUtf16(field.label).trimmed(), text);
}

} // namespace machine
