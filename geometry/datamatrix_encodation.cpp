#include "geometry/datamatrix_encodation_p.h"

#include <algorithm>

namespace geometry::datamatrix {
namespace {

constexpr std::uint8_t kPad = 129;
constexpr std::uint8_t kUpperShift = 235;
constexpr std::uint8_t kLatchC40 = 230;
constexpr std::uint8_t kLatchText = 239;
constexpr std::uint8_t kLatchEdifact = 240;
constexpr std::uint8_t kUnlatch = 254;
constexpr int kEdifactUnlatch = 31;

bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }
bool isUpper(std::uint8_t c) { return c >= 'A' && c <= 'Z'; }
bool isLower(std::uint8_t c) { return c >= 'a' && c <= 'z'; }
bool isEdifact(std::uint8_t c) { return c >= 32 && c <= 94; }

// The C40 or Text values of one character: one for the basic set, two with a shift, and two
// more in front (Shift 2, Upper Shift) for characters 128 to 255.
struct TripletValues {
    std::array<std::uint8_t, 4> value{};
    int count = 0;

    void add(int v) { value[count++] = static_cast<std::uint8_t>(v); }
};

TripletValues tripletValues(std::uint8_t c, Mode set)
{
    TripletValues out;
    if (c >= 128) {
        out.add(1);
        out.add(30);
        c -= 128;
    }
    const bool text = set == Mode::Text;
    if (c == ' ') {
        out.add(3);
    } else if (isDigit(c)) {
        out.add(c - '0' + 4);
    } else if (isUpper(c)) {
        if (text) {
            out.add(2);
            out.add(c - 'A' + 1);
        } else {
            out.add(c - 'A' + 14);
        }
    } else if (isLower(c) && text) {
        out.add(c - 'a' + 14);
    } else if (c < 32) {
        out.add(0);
        out.add(c);
    } else if (c <= '/') {
        out.add(1);
        out.add(c - '!');
    } else if (c <= '@') {
        out.add(1);
        out.add(c - ':' + 15);
    } else if (c <= '_') {
        out.add(1);
        out.add(c - '[' + 22);
    } else {
        // 96 to 127 in C40; in Text the same without the lower-case letters.
        out.add(2);
        out.add(c - 96);
    }
    return out;
}

// Writes the codewords of one scheme for one capacity.
class Encoder {
public:
    Encoder(std::span<const std::uint8_t> text, const LookAhead *lookAhead, int capacity)
        : m_text(text), m_end(text.size()), m_lookAhead(lookAhead), m_capacity(capacity)
    {
    }

    Codewords run(Scheme scheme);

private:
    int room() const { return m_capacity - m_out.size(); }

    std::size_t writeAsciiUnit(std::size_t pos);
    std::size_t writeAscii(std::size_t from, std::size_t to);
    int asciiCost(std::size_t from, int limit) const;
    void finishInAscii(std::size_t from);

    std::size_t writeTriplets(std::size_t begin, std::size_t end, Mode set, bool latchAlways);
    void writeEdifact(std::size_t begin, std::size_t end, bool latchAlways);
    std::size_t leaveRun(Mode mode, std::size_t begin, std::size_t end);

    void encodeTripletScheme(Mode set);
    void encodeEdifactScheme();
    void encodeBest();

    std::span<const std::uint8_t> m_text;
    std::size_t m_end;
    const LookAhead *m_lookAhead;
    int m_capacity;
    Codewords m_out;
    bool m_finished = false;
};

// One ASCII codeword (two for characters 128 to 255, behind Upper Shift); two digits share one.
std::size_t Encoder::writeAsciiUnit(std::size_t pos)
{
    const std::uint8_t c = m_text[pos];
    if (isDigit(c) && pos + 1 < m_end && isDigit(m_text[pos + 1])) {
        m_out.push(static_cast<std::uint8_t>(130 + (c - '0') * 10 + (m_text[pos + 1] - '0')));
        return pos + 2;
    }
    if (c >= 128) {
        m_out.push(kUpperShift);
        m_out.push(static_cast<std::uint8_t>(c - 127));
    } else {
        m_out.push(static_cast<std::uint8_t>(c + 1));
    }
    return pos + 1;
}

// ASCII units from `from` while they start before `to`; returns where the last one ended.
std::size_t Encoder::writeAscii(std::size_t from, std::size_t to)
{
    std::size_t pos = from;
    while (pos < to)
        pos = writeAsciiUnit(pos);
    return pos;
}

// The ASCII codewords of the text from `from` to its end, counted up to limit + 1.
int Encoder::asciiCost(std::size_t from, int limit) const
{
    int cost = 0;
    std::size_t pos = from;
    while (pos < m_end && cost <= limit) {
        const std::uint8_t c = m_text[pos];
        if (isDigit(c) && pos + 1 < m_end && isDigit(m_text[pos + 1])) {
            cost += 1;
            pos += 2;
        } else {
            cost += c >= 128 ? 2 : 1;
            pos += 1;
        }
    }
    return cost;
}

void Encoder::finishInAscii(std::size_t from)
{
    writeAscii(from, m_end);
    m_finished = true;
}

// Writes a C40 or Text run over [begin, end) and leaves the mode. A run may only end on a
// whole triplet: two values left over are completed with Shift 1 (0); when one is left over,
// characters are taken off the end of the run until none or two are, and are left for ASCII.
// Returns the first character left for ASCII. Without `latchAlways`, a run left empty that
// way is not written at all.
std::size_t Encoder::writeTriplets(std::size_t begin, std::size_t end, Mode set, bool latchAlways)
{
    int total = 0;
    for (std::size_t i = begin; i < end; ++i)
        total += tripletValues(m_text[i], set).count;
    std::size_t cut = end;
    while (total % 3 == 1) {
        --cut;
        total -= tripletValues(m_text[cut], set).count;
    }
    if (cut == begin && !latchAlways)
        return begin;

    m_out.push(set == Mode::C40 ? kLatchC40 : kLatchText);
    std::array<int, 3> triplet{};
    int filled = 0;
    const auto addValue = [&](int value) {
        triplet[filled++] = value;
        if (filled == 3) {
            const int packed = 1600 * triplet[0] + 40 * triplet[1] + triplet[2] + 1;
            m_out.push(static_cast<std::uint8_t>(packed >> 8));
            m_out.push(static_cast<std::uint8_t>(packed & 0xFF));
            filled = 0;
        }
    };
    for (std::size_t i = begin; i < cut; ++i) {
        const TripletValues values = tripletValues(m_text[i], set);
        for (int v = 0; v < values.count; ++v)
            addValue(values.value[v]);
    }
    if (filled == 2)
        addValue(0);

    if (cut == m_end) {
        // With at most one codeword left after the last triplet a reader returns to ASCII
        // by itself, and that codeword is a pad.
        if (room() >= 2 || room() < 0)
            m_out.push(kUnlatch);
    } else if (room() == 1 && asciiCost(cut, 1) == 1) {
        // A reader takes a single codeword left after a triplet as ASCII.
        finishInAscii(cut);
    } else {
        m_out.push(kUnlatch);
    }
    return cut;
}

// Writes an EDIFACT run over [begin, end) (characters 32 to 94) and leaves the mode: whole
// groups of four values in three codewords, then the characters left over and the unlatch
// value in one last, shorter group. Where at most two codewords are left after the whole
// groups, a reader takes them as ASCII without an unlatch, and the rest of the text is
// written that way when it fits.
void Encoder::writeEdifact(std::size_t begin, std::size_t end, bool latchAlways)
{
    if (begin == end && !latchAlways)
        return;
    m_out.push(kLatchEdifact);
    std::size_t pos = begin;
    const auto value = [this](std::size_t i) { return static_cast<std::uint32_t>(m_text[i] & 0x3F); };
    for (; end - pos >= 4; pos += 4) {
        const std::uint32_t bits = value(pos) << 18 | value(pos + 1) << 12 | value(pos + 2) << 6 | value(pos + 3);
        m_out.push(static_cast<std::uint8_t>(bits >> 16));
        m_out.push(static_cast<std::uint8_t>(bits >> 8));
        m_out.push(static_cast<std::uint8_t>(bits));
    }

    const int left = room();
    if (left >= 0 && left <= 2 && asciiCost(pos, left) <= left) {
        finishInAscii(pos);
        return;
    }
    std::uint32_t bits = 0;
    int count = 0;
    for (; pos < end; ++pos, ++count)
        bits |= value(pos) << (18 - 6 * count);
    bits |= static_cast<std::uint32_t>(kEdifactUnlatch) << (18 - 6 * count);
    const int bytes = std::min(3, count + 1);
    for (int i = 0; i < bytes; ++i)
        m_out.push(static_cast<std::uint8_t>(bits >> (16 - 8 * i)));
}

// Ends the run of `mode` over [begin, end) in best encodation; returns where encoding goes on.
std::size_t Encoder::leaveRun(Mode mode, std::size_t begin, std::size_t end)
{
    if (mode == Mode::Edifact) {
        writeEdifact(begin, end, false);
        return m_finished ? m_end : end;
    }
    const std::size_t cut = writeTriplets(begin, end, mode, false);
    if (m_finished)
        return m_end;
    return writeAscii(cut, end);
}

void Encoder::encodeTripletScheme(Mode set)
{
    const std::size_t cut = writeTriplets(0, m_end, set, true);
    if (!m_finished)
        writeAscii(cut, m_end);
}

// EDIFACT for every character it holds; any other character in ASCII between an unlatch and
// a new latch.
void Encoder::encodeEdifactScheme()
{
    std::size_t pos = 0;
    bool first = true;
    while (true) {
        std::size_t runEnd = pos;
        while (runEnd < m_end && isEdifact(m_text[runEnd]))
            ++runEnd;
        writeEdifact(pos, runEnd, first);
        first = false;
        if (m_finished || runEnd == m_end)
            return;
        pos = runEnd;
        while (pos < m_end && !isEdifact(m_text[pos]))
            pos = writeAsciiUnit(pos);
        if (pos == m_end)
            return;
    }
}

// Blocks of one ASCII unit, three C40 or Text characters or up to four EDIFACT characters, each
// in the mode the look-ahead chooses; consecutive blocks of one mode form one run.
void Encoder::encodeBest()
{
    std::size_t pos = 0;
    Mode mode = Mode::Ascii;
    std::size_t runStart = 0;
    while (pos < m_end) {
        Mode next = m_lookAhead->next(pos, mode);
        if (next == Mode::Edifact && !isEdifact(m_text[pos]))
            next = Mode::Ascii;
        if (next != mode) {
            if (mode != Mode::Ascii) {
                pos = leaveRun(mode, runStart, pos);
                mode = Mode::Ascii;
                continue;
            }
            mode = next;
            runStart = pos;
        }
        switch (mode) {
        case Mode::Ascii:
            pos = writeAsciiUnit(pos);
            break;
        case Mode::C40:
        case Mode::Text:
            pos = std::min(pos + 3, m_end);
            break;
        case Mode::Edifact: {
            const std::size_t stop = std::min(pos + 4, m_end);
            while (pos < stop && isEdifact(m_text[pos]))
                ++pos;
            break;
        }
        }
    }
    if (mode != Mode::Ascii && !m_finished)
        leaveRun(mode, runStart, m_end);
}

Codewords Encoder::run(Scheme scheme)
{
    switch (scheme) {
    case Scheme::Ascii:
        writeAscii(0, m_end);
        break;
    case Scheme::Best:
        encodeBest();
        break;
    case Scheme::C40:
        encodeTripletScheme(Mode::C40);
        break;
    case Scheme::Text:
        encodeTripletScheme(Mode::Text);
        break;
    case Scheme::Edifact:
        encodeEdifactScheme();
        break;
    }
    return m_out;
}

} // namespace

LookAhead::LookAhead(std::span<const std::uint8_t> text, std::span<Suffix> suffix)
    : m_suffix(suffix.first(text.size() + 1))
{
    suffix[text.size()] = {0, 6, 0, 0, 0};
    for (std::size_t i = text.size(); i-- > 0;) {
        const Suffix &after = suffix[i + 1];
        // The ASCII count from the next character on, for any start that is a multiple of 6.
        const auto asciiAfter = [&after](std::int64_t start) {
            return (start % 12 == 0 ? after.asciiFromWhole : after.asciiFromHalf) + start / 12 * 12;
        };
        const std::uint8_t c = text[i];
        Suffix &here = suffix[i];
        if (isDigit(c)) {
            here.asciiFromWhole = asciiAfter(6);
            here.asciiFromHalf = asciiAfter(12);
        } else {
            // Rounded up to whole codewords, plus one codeword (two with Upper Shift).
            const int codewords = c >= 128 ? 2 : 1;
            here.asciiFromWhole = asciiAfter(12 * codewords);
            here.asciiFromHalf = asciiAfter(12 * (codewords + 1));
        }
        const bool basic = c == ' ' || isDigit(c);
        here.c40 = after.c40 + (basic || isUpper(c) ? 8 : c < 128 ? 16 : 32);
        here.text = after.text + (basic || isLower(c) ? 8 : c < 128 ? 16 : 32);
        here.edifact = after.edifact + (isEdifact(c) ? 9 : c < 128 ? 39 : 51);
    }
}

Mode LookAhead::next(std::size_t position, Mode current) const
{
    const auto start = [current](Mode mode) -> std::int64_t {
        if (current == Mode::Ascii)
            return mode == Mode::Ascii ? 0 : 12;
        if (mode == current)
            return 0;
        return mode == Mode::Ascii ? 12 : 24;
    };
    const Suffix &rest = m_suffix[position];
    const std::int64_t ascii = rest.asciiFromWhole + start(Mode::Ascii);
    const std::int64_t c40 = rest.c40 + start(Mode::C40);
    const std::int64_t text = rest.text + start(Mode::Text);
    const std::int64_t edifact = rest.edifact + start(Mode::Edifact);
    if (ascii <= c40 && ascii <= text && ascii <= edifact)
        return Mode::Ascii;
    if (edifact <= text && edifact < c40)
        return Mode::Edifact;
    if (text < c40)
        return Mode::Text;
    return Mode::C40;
}

Encodation::Encodation(std::span<const std::uint8_t> text, Scheme scheme, std::span<LookAhead::Suffix> lookAhead)
    : m_text(text), m_scheme(scheme)
{
    if (scheme == Scheme::Best)
        m_lookAhead.emplace(text, lookAhead);
}

Codewords Encodation::encode(int capacity) const
{
    return Encoder(m_text, m_lookAhead ? &*m_lookAhead : nullptr, capacity).run(m_scheme);
}

void PadCodewords(std::span<std::uint8_t> data, int used)
{
    for (std::size_t index = used; index < data.size(); ++index) {
        if (index == static_cast<std::size_t>(used)) {
            data[index] = kPad;
            continue;
        }
        const int position = static_cast<int>(index) + 1;
        int pad = (149 * position) % 253 + 130;
        if (pad > 254)
            pad -= 254;
        data[index] = static_cast<std::uint8_t>(pad);
    }
}

} // namespace geometry::datamatrix
