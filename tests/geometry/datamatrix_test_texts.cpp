/*
 * Helpers shared by the Data Matrix reader tests. They generate random mixed texts, turn texts
 * into the single bytes the readers return, and read a symbol back through the test-support
 * reader. They also build, for each scheme and size, a symbol holding the longest start of a fixed
 * sample that still encodes. That last search calls the public encoder repeatedly, one character
 * shorter each time.
 */
#include "datamatrix_test_texts.h"

#include "tests/support/datamatrix_reader.h"

#include <gtest/gtest.h>

#include <optional>

namespace geometry_test {

QString RandomText(std::mt19937 &random, int length)
{
    static const char *const kClasses[] = {"0123456789", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz",
                                           " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"};
    QString text;
    for (int i = 0; i < length; ++i) {
        // Kinds 0 to 3 pick one of the four printable classes; 4 gives a control character and 5 a
        // value from 128 to 255, each kind with probability 1/6.
        const int kind = std::uniform_int_distribution<int>(0, 5)(random);
        if (kind < 4) {
            // Copied into a std::string so its size bounds the index drawn below.
            const std::string chars = kClasses[kind];
            text += QChar(chars[std::uniform_int_distribution<std::size_t>(0, chars.size() - 1)(random)]);
        } else if (kind == 4) {
            text += QChar(std::uniform_int_distribution<int>(0, 31)(random));
        } else {
            text += QChar(std::uniform_int_distribution<int>(128, 255)(random));
        }
    }
    return text;
}

std::string Bytes(const QString &text)
{
    // Latin-1 keeps characters 0 to 255 as single bytes, matching the byte strings the readers
    // produce.
    const QByteArray latin1 = text.toLatin1();
    return std::string(latin1.constData(), static_cast<std::size_t>(latin1.size()));
}

std::string ReadBack(const geometry::DataMatrixSymbol &symbol)
{
    const testing_support::DataMatrixReading reading = testing_support::ReadDataMatrix(
        symbol.Rows(), symbol.Columns(),
        [&symbol](int row, int column) { return geometry::IsDataMatrixModuleDark(symbol, row, column); });
    // Any reader error fails the calling test, but the text read so far is still returned.
    EXPECT_EQ(reading.error, "");
    return reading.text;
}

std::vector<FullSymbol> FullSymbolsOfEverySchemeAndSize()
{
    // Mixes digits, upper and lower case, punctuation, high Latin-1 and control characters, and is
    // longer than the largest symbol holds, so every size ends up full.
    const QString sample = QString::fromLatin1("KAVELMARK 2026-12-12 LOT 4711 Line 3: ok! \xC4\xD6\xDC \xE4\xF6\xFC \x01\x1D"
                                               "VIN 1HGCM82633A004352 <<>> {x|y} ~ end of sample text 0123456789"
                                               " and more TEXT to fill 48 columns ####");
    std::vector<FullSymbol> symbols;
    for (const char16_t scheme : kSchemes) {
        for (const auto &[sizeRows, sizeColumns] : kSizes) {
            std::optional<geometry::DataMatrixSymbol> symbol;
            qsizetype length = sample.size();
            // Shortens the sample one character at a time until it encodes. The decrement also
            // runs after the successful attempt, so length ends one below the length that fit.
            for (; length > 0 && !symbol; --length) {
                int rows = sizeRows;
                // Reset on every attempt because the encoder writes the chosen size back.
                int columns = sizeColumns;
                symbol = geometry::EncodeDataMatrix(columns, rows, scheme, QStringView(sample).first(length));
            }
            if (!symbol) {
                ADD_FAILURE() << "no symbol for scheme " << char(scheme) << " size " << sizeRows << "x" << sizeColumns;
                continue;
            }
            // length + 1 undoes the loop's final decrement, giving the text the symbol actually
            // holds.
            symbols.push_back({*symbol, sample.first(length + 1), scheme, sizeRows, sizeColumns});
        }
    }
    return symbols;
}

} // namespace geometry_test
