#include "geometry/datamatrix.h"

#include "geometry/datamatrix_encodation_p.h"
#include "geometry/datamatrix_placement_p.h"
#include "geometry/datamatrix_reed_solomon_p.h"
#include "model/language.h"
#include "platform/format.h"

#include <algorithm>
#include <array>
#include <vector>

namespace geometry {

using namespace datamatrix;

namespace {

// No text longer than this fits a symbol: no scheme packs more than two characters into a
// codeword.
constexpr std::size_t kMaxFittingText = 2 * kMaxDataCodewords;

enum TextId {
    kUnknownEncoding = 280,
    kUnknownSize = 281,
    kTooLong = 282,
    kEdifactCharacter = 284,
    kC40Character = 285,
    kTextCharacter = 286,
};

std::optional<Scheme> schemeOf(QChar encoding)
{
    switch (encoding.toUpper().unicode()) {
    case u'A':
        return Scheme::Ascii;
    case u'B':
        return Scheme::Best;
    case u'C':
        return Scheme::C40;
    case u'E':
        return Scheme::Edifact;
    case u'T':
        return Scheme::Text;
    default:
        return std::nullopt;
    }
}

// A symbol holds the characters 0 to 255 only; the message names the scheme that was asked for.
int refusedCharacterText(Scheme scheme)
{
    switch (scheme) {
    case Scheme::Edifact:
        return kEdifactCharacter;
    case Scheme::Text:
        return kTextCharacter;
    default:
        return kC40Character;
    }
}

void report(DataMatrixMessage *message, int id, int first, int second, QChar character = {})
{
    if (message)
        *message = DataMatrixMessage{id, {first, second}, character};
}

// The smallest automatic size whose capacity holds the encoded text, with its codewords. How a
// run ends depends on the capacity, so each size gets its own encoding; sizes too small for
// `length` characters at two characters per codeword (the densest any scheme packs) are skipped.
std::optional<std::pair<const SymbolSize *, Codewords>> chooseAutoSize(const Encodation &encodation,
                                                                       qsizetype length)
{
    for (int index = 0; index < kAutoSizeCount; ++index) {
        const SymbolSize &size = kSelectableSizes[index];
        if (2 * size.dataCodewords < length)
            continue;
        Codewords codewords = encodation.encode(size.dataCodewords);
        if (codewords.size() <= size.dataCodewords)
            return std::pair{&size, codewords};
    }
    return std::nullopt;
}

} // namespace

DataMatrixSymbol::DataMatrixSymbol(const SymbolSize &size, const MappingMatrix &mapping)
    : m_rows(size.rows),
      m_columns(size.columns),
      m_regionRows(size.regionRows),
      m_regionColumns(size.regionColumns),
      m_mappingRows(size.mappingRows()),
      m_mappingColumns(size.mappingColumns()),
      m_mapping(mapping)
{
}

QString DataMatrixMessageText(const DataMatrixMessage &message)
{
    const QString text = model::g_language.GetString(message.textId);
    switch (message.textId) {
    case 0:
        return {};
    case kUnknownSize:
    case kTooLong:
        return platform::Format(text, message.numbers[0], message.numbers[1]);
    default:
        return platform::Format(text, message.character);
    }
}

std::optional<DataMatrixSymbol> EncodeDataMatrix(int &columns, int &rows, QChar encoding, QStringView text,
                                                 DataMatrixMessage *message)
{
    report(message, 0, 0, 0);
    const std::optional<Scheme> scheme = schemeOf(encoding);
    if (!scheme) {
        report(message, kUnknownEncoding, 0, 0, encoding);
        return std::nullopt;
    }
    const auto refused = std::find_if(text.begin(), text.end(), [](QChar c) { return c.unicode() > 255; });
    if (refused != text.end()) {
        report(message, refusedCharacterText(*scheme), 0, 0, *refused);
        return std::nullopt;
    }
    if (text.isEmpty() && (*scheme == Scheme::Ascii || *scheme == Scheme::Best))
        return std::nullopt;

    // A text that can fit a symbol is encoded in buffers on the stack; only a longer one, which
    // is refused anyway, takes memory from the heap to count the codewords it would need.
    std::array<std::uint8_t, kMaxFittingText> fixedBytes;
    std::array<LookAhead::Suffix, kMaxFittingText + 1> fixedLookAhead;
    std::vector<std::uint8_t> longBytes;
    std::vector<LookAhead::Suffix> longLookAhead;
    const std::size_t length = static_cast<std::size_t>(text.size());
    std::span<std::uint8_t> bytes = std::span(fixedBytes).first(std::min(length, fixedBytes.size()));
    std::span<LookAhead::Suffix> lookAhead = fixedLookAhead;
    if (length > fixedBytes.size()) {
        longBytes.resize(length);
        longLookAhead.resize(length + 1);
        bytes = longBytes;
        lookAhead = longLookAhead;
    }
    std::transform(text.begin(), text.end(), bytes.begin(), [](QChar c) { return std::uint8_t(c.unicode()); });
    const Encodation encodation(bytes, *scheme, lookAhead);
    const SymbolSize *size = nullptr;
    Codewords codewords;
    if (rows == 0 && columns == 0) {
        if (auto chosen = chooseAutoSize(encodation, text.size())) {
            size = chosen->first;
            codewords = chosen->second;
            rows = size->rows;
            columns = size->columns;
        } else {
            const SymbolSize &largest = kSelectableSizes[kAutoSizeCount - 1];
            report(message, kTooLong, encodation.encode(largest.dataCodewords).size(), largest.dataCodewords);
            return std::nullopt;
        }
    } else {
        size = FindSymbolSize(rows, columns);
        if (!size) {
            report(message, kUnknownSize, rows, columns);
            return std::nullopt;
        }
        codewords = encodation.encode(size->dataCodewords);
        if (codewords.size() > size->dataCodewords) {
            report(message, kTooLong, codewords.size(), size->dataCodewords);
            return std::nullopt;
        }
    }

    std::array<std::uint8_t, kMaxDataCodewords + kMaxEccCodewords> buffer{};
    const std::span<std::uint8_t> data = std::span(buffer).first(size->dataCodewords);
    const std::span<std::uint8_t> ecc = std::span(buffer).subspan(size->dataCodewords, size->eccCodewords);
    std::copy(codewords.kept().begin(), codewords.kept().end(), data.begin());
    PadCodewords(data, codewords.size());
    ComputeErrorCorrection(data, ecc);
    const std::span<const std::uint8_t> all = std::span(buffer).first(size->dataCodewords + size->eccCodewords);
    return DataMatrixSymbol(*size, PlaceCodewords(all, size->mappingRows(), size->mappingColumns()));
}

bool IsDataMatrixModuleDark(const DataMatrixSymbol &symbol, int row, int column)
{
    if (row < 0 || column < 0 || row >= symbol.m_rows || column >= symbol.m_columns)
        return false;
    // The solid edges of the finder.
    if (row == 0 || column == 0)
        return true;
    const int rowsInData = symbol.m_mappingRows;
    const int columnsInData = symbol.m_mappingColumns;
    int r = row - 1;
    int k = column - 1;
    if (symbol.m_regionColumns == 2) {
        // The clock track of the left region and the solid edge of the right one.
        if (k == columnsInData / 2 + 1)
            return true;
        if (k == columnsInData / 2)
            return r % 2 == 1;
        if (k > columnsInData / 2 + 1)
            k = column - 3;
    }
    if (k == columnsInData)
        return r % 2 == 1;
    if (symbol.m_regionRows == 2) {
        if (r == rowsInData / 2 + 1)
            return true;
        if (r == rowsInData / 2)
            return k % 2 == 1;
        if (r > rowsInData / 2 + 1)
            r = row - 3;
    }
    if (r == rowsInData)
        return k % 2 == 1;
    // The mapping matrix counts its rows from the top.
    return symbol.m_mapping[(rowsInData - r - 1) * columnsInData + k];
}

} // namespace geometry
