// Encoding throughput of the Data Matrix encoder per scheme, beside libdmtx's encoder in its
// ASCII scheme and its best automatic mix, each on exactly the text of our row of the same
// scheme and input, in the automatic square size. libdmtx also renders an image of one pixel
// per module; that is part of its only encoding call.
#include "geometry/datamatrix.h"
#include "platform/service.h"
#include "platform/user_dialogs.h"

#include <benchmark/benchmark.h>
#include <dmtx.h>

#include <QString>

#include <cstdlib>

namespace {

// Answers every message box with IDOK and every alert with IDIGNORE, showing nothing, so nothing
// waits for a user while it is lent.
class SilentDialogs : public platform::UserDialogs {
public:
    int messageBox(const QString &, platform::MessageButtons, platform::MessageIcon) override { return platform::IDOK; }
    int alertBox(const QString &, const QString &) override { return platform::IDIGNORE; }
};

const QString kVin = QStringLiteral("1HGCM82633A004352");
const QString kText32 = QStringLiteral("Lot 4711/B 2026-12-12 Line 3: OK");

// Texts each scheme packs well, repeated; the largest start of one that still fits 32x32.
QString baseFor(QChar scheme)
{
    // Schemes A and B, and any other letter, get the mixed-case text with punctuation.
    switch (scheme.unicode()) {
    case u'C':
        return QStringLiteral("KAVELMARK SERIAL 0042 LINE 3 ").repeated(8);
    case u'T':
        return QStringLiteral("kavelmark serial 0042 line 3 ").repeated(8);
    case u'E':
        return QStringLiteral("KAVEL-MARK/SERIAL:0042;LINE=3 ").repeated(8);
    default:
        return QStringLiteral("Kavelmark serial 0042, line 3. ").repeated(8);
    }
}

// Grows a prefix of the scheme's text one character at a time and keeps the last one that encoded.
// It stops at the first failure, so the result is empty if not even one character fits.
QString largestFitting(QChar scheme)
{
    static SilentDialogs silent;
    // The lending is held in `installed`, so it covers the whole search.
    platform::ServiceRegistration installed = platform::Service<platform::UserDialogs>::Lend(silent);
    const QString base = baseFor(scheme);
    QString fitting;
    for (qsizetype length = 1; length <= base.size(); ++length) {
        // Set again before each try because the encoder takes them by reference. Here they ask for
        // 32x32, while the timed rows pass 0 for the automatic size.
        int rows = 32;
        int columns = 32;
        if (!geometry::EncodeDataMatrix(columns, rows, scheme, QStringView(base).first(length)))
            break;
        fitting = base.first(length);
    }
    return fitting;
}

enum Input { kVinInput, kText32Input, kLargestInput };

QString inputFor(Input input, QChar scheme)
{
    switch (input) {
    case kVinInput:
        return kVin;
    case kText32Input:
        return kText32;
    case kLargestInput:
        // Only this input depends on the scheme. Its search runs once per benchmark, before the
        // timed loop.
        break;
    }
    return largestFitting(scheme);
}

void ours(benchmark::State &state, QChar scheme, Input input)
{
    const QString text = inputFor(input, scheme);
    for (auto _ : state) {
        // Zeroed on every iteration so that each encoding chooses its size afresh rather than
        // reusing the one before.
        int rows = 0;
        int columns = 0;
        auto symbol = geometry::EncodeDataMatrix(columns, rows, scheme, text);
        if (!symbol) {
            state.SkipWithError("text does not fit");
            break;
        }
        benchmark::DoNotOptimize(symbol);
    }
    state.SetLabel(std::to_string(text.size()) + " characters");
}

void libdmtx(benchmark::State &state, int scheme, QChar ourScheme, Input input)
{
    // Uses the same text as our row of the scheme passed in `ourScheme`, converted to Latin-1
    // bytes.
    const QByteArray text = inputFor(input, ourScheme).toLatin1();
    std::basic_string<unsigned char> bytes(text.begin(), text.end());
    for (auto _ : state) {
        // An encoder is created, set up and destroyed inside the loop, and its image is rendered,
        // so all of this counts in libdmtx's time. Module size 1 and margin 0 keep that image as
        // small as it can be.
        DmtxEncode *encode = dmtxEncodeCreate();
        dmtxEncodeSetProp(encode, DmtxPropScheme, scheme);
        dmtxEncodeSetProp(encode, DmtxPropSizeRequest, DmtxSymbolSquareAuto);
        dmtxEncodeSetProp(encode, DmtxPropModuleSize, 1);
        dmtxEncodeSetProp(encode, DmtxPropMarginSize, 0);
        if (dmtxEncodeDataMatrix(encode, static_cast<int>(bytes.size()), bytes.data()) == DmtxFail) {
            // The encoder is destroyed before breaking so that a failed encoding does not leak it.
            dmtxEncodeDestroy(&encode);
            state.SkipWithError("libdmtx could not encode the text");
            break;
        }
        benchmark::DoNotOptimize(encode->image);
        dmtxEncodeDestroy(&encode);
    }
    state.SetLabel(std::to_string(bytes.size()) + " characters");
}

void registerAll()
{
    const std::pair<Input, const char *> inputs[] = {
        {kVinInput, "vin17"}, {kText32Input, "text32"}, {kLargestInput, "largest32x32"}};
    const std::pair<char16_t, const char *> schemes[] = {
        {u'A', "ascii"}, {u'B', "best"}, {u'C', "c40"}, {u'E', "edifact"}, {u'T', "text"}};
    // Three inputs, each with five of our schemes and two libdmtx rows, make 21 benchmarks.
    // Libdmtx ascii is given the text of our A row and autobest that of our B row.
    for (const auto &[input, inputName] : inputs) {
        for (const auto &[scheme, schemeName] : schemes)
            benchmark::RegisterBenchmark((std::string("Encode/") + schemeName + "/" + inputName).c_str(), ours,
                                         QChar(scheme), input);
        benchmark::RegisterBenchmark((std::string("Libdmtx/ascii/") + inputName).c_str(), libdmtx,
                                     DmtxSchemeAscii, QChar(u'A'), input);
        benchmark::RegisterBenchmark((std::string("Libdmtx/autobest/") + inputName).c_str(), libdmtx,
                                     DmtxSchemeAutoBest, QChar(u'B'), input);
    }
}

// The comma expression calls registerAll during static initialisation, so the benchmarks exist
// before the benchmark main runs.
const bool kRegistered = (registerAll(), true);

} // namespace
