#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

#include <bitset>
#include <optional>

namespace geometry {

namespace datamatrix {
struct SymbolSize;
// Dark modules of the data area (without finder and clock modules) of the largest symbol,
// one bit per module at row * columns + column, row 0 at the top.
using MappingMatrix = std::bitset<28 * 28>;
} // namespace datamatrix

// Why a text was not encoded: a language text and its arguments. The encoder shows nothing;
// the caller decides whether and how the operator sees it (the preview shows none).
struct DataMatrixMessage {
    int textId = 0;       // 0: nothing to report (an empty text in ASCII or best encodation)
    int numbers[2] = {};  // 281: rows and columns asked for; 282: codewords needed and held
    QChar character;      // 280: the encoding letter; 284 to 286: the character refused
};

// The message in the current language, its arguments filled in.
QString DataMatrixMessageText(const DataMatrixMessage &message);

// One encoded Data Matrix ECC 200 symbol. A plain value: every caller (the preview, any
// number of job threads) encodes and queries its own symbol.
class DataMatrixSymbol {
public:
    int Rows() const { return m_rows; }
    int Columns() const { return m_columns; }

private:
    friend std::optional<DataMatrixSymbol> EncodeDataMatrix(int &columns, int &rows, QChar encoding,
                                                            QStringView text, DataMatrixMessage *message);
    friend bool IsDataMatrixModuleDark(const DataMatrixSymbol &symbol, int row, int column);

    DataMatrixSymbol(const datamatrix::SymbolSize &size, const datamatrix::MappingMatrix &mapping);

    int m_rows;
    int m_columns;
    int m_regionRows;
    int m_regionColumns;
    int m_mappingRows;
    int m_mappingColumns;
    datamatrix::MappingMatrix m_mapping;
};

// Encodes `text` with the encoding letter 'A' (ASCII), 'B' (best mix), 'C' (C40), 'E' (EDIFACT)
// or 'T' (Text), in either case, into a symbol of `rows` x `columns` modules; both 0 ask for the
// smallest square from 10x10 to 32x32 that holds the text, and the chosen size is written back.
// On failure returns nothing, with the reason in `message` (when given). Any thread.
std::optional<DataMatrixSymbol> EncodeDataMatrix(int &columns, int &rows, QChar encoding, QStringView text,
                                                 DataMatrixMessage *message = nullptr);

// Whether the module in `row` (0 = the bottom row, the solid edge of the finder) and `column`
// (0 = the left, solid column) is dark. Modules outside the symbol are light.
bool IsDataMatrixModuleDark(const DataMatrixSymbol &symbol, int row, int column);

} // namespace geometry
