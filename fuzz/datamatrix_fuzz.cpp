// Any text, encoding letter and size: encoding never crashes, every symbol it produces reads
// back to the text, the automatic size is the smallest that holds it, and every refusal
// comes with its reason (except an empty text in ASCII or best encodation), and the encoder
// never shows a message itself.
#include "fuzz/fuzz_support.h"
#include "geometry/datamatrix.h"
#include "platform/service.h"
#include "platform/user_dialogs.h"
#include "tests/support/datamatrix_reader.h"

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

class CountingDialogs : public platform::UserDialogs {
public:
    int messageBox(const QString &, platform::MessageButtons, platform::MessageIcon) override
    {
        ++m_count;
        return platform::IDOK;
    }
    int alertBox(const QString &, const QString &) override { return platform::IDIGNORE; }
    int m_count = 0;
};

constexpr std::array<std::pair<int, int>, 17> kSizes{{{0, 0},   {10, 10}, {12, 12}, {14, 14}, {16, 16}, {18, 18},
                                                      {20, 20}, {22, 22}, {24, 24}, {26, 26}, {32, 32}, {8, 18},
                                                      {8, 32},  {12, 26}, {12, 36}, {16, 36}, {16, 48}}};
constexpr char16_t kLetters[] = u"ABCETabcetX";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static CountingDialogs dialogs;
    static platform::ServiceRegistration installed = platform::Service<platform::UserDialogs>::Lend(dialogs);
    if (size < 2)
        return 0;
    const QChar letter = kLetters[data[0] % (std::size(kLetters) - 1)];
    const std::size_t sizeChoice = data[1] % (kSizes.size() + 1);
    // The last choice is a size no symbol has.
    const auto [askedRows, askedColumns] = sizeChoice < kSizes.size() ? kSizes[sizeChoice] : std::pair{28, 28};

    // Bytes are characters 0-255; 0xFF followed by a byte is a character above 255.
    QString text;
    for (std::size_t i = 2; i < size; ++i) {
        if (data[i] == 0xFF && i + 1 < size)
            text += QChar(0x100 + data[++i]);
        else
            text += QChar(data[i]);
    }

    dialogs.m_count = 0;
    int rows = askedRows;
    int columns = askedColumns;
    geometry::DataMatrixMessage reason;
    const auto symbol = geometry::EncodeDataMatrix(columns, rows, letter, text, &reason);
    fuzz_support::Check(dialogs.m_count == 0);
    if (!symbol) {
        const QChar upper = letter.toUpper();
        fuzz_support::Check(reason.textId != 0 || (text.isEmpty() && (upper == u'A' || upper == u'B')));
        fuzz_support::Check(rows == askedRows && columns == askedColumns);
        return 0;
    }
    fuzz_support::Check(reason.textId == 0);
    fuzz_support::Check(symbol->Rows() == rows && symbol->Columns() == columns);
    const auto reading = testing_support::ReadDataMatrix(
        rows, columns, [&](int r, int k) { return geometry::IsDataMatrixModuleDark(*symbol, r, k); });
    const QByteArray latin1 = text.toLatin1();
    fuzz_support::Check(reading.error.empty());
    fuzz_support::Check(reading.text == std::string(latin1.constData(), static_cast<std::size_t>(latin1.size())));

    if (askedRows == 0 && rows > 10) {
        // The next smaller square does not hold the text.
        int smaller = 0;
        for (std::size_t i = 1; i < kSizes.size() && kSizes[i].first < rows && kSizes[i].first == kSizes[i].second; ++i)
            smaller = kSizes[i].first;
        int smallerRows = smaller;
        int smallerColumns = smaller;
        fuzz_support::Check(!geometry::EncodeDataMatrix(smallerColumns, smallerRows, letter, text));
    }
    return 0;
}
