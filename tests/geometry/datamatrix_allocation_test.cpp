// Encoding a symbol takes no memory from the heap: this program replaces the global operator
// new to count every allocation while a symbol is encoded, and under AddressSanitizer also
// counts every malloc (Qt's containers allocate with it).
#include "geometry/datamatrix.h"

#include <gtest/gtest.h>

#include <QString>

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime calls these on every malloc and free.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void *, std::size_t),
                                                         void (*onFree)(const volatile void *));
#endif

namespace {

std::atomic<bool> g_counting{false};
std::atomic<int> g_allocations{0};

// Counted here only when malloc is not counted itself.
void *allocate(std::size_t size)
{
#if !defined(__SANITIZE_ADDRESS__)
    if (g_counting)
        ++g_allocations;
#endif
    if (void *memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

#if defined(__SANITIZE_ADDRESS__)
void countMalloc(const volatile void *, std::size_t)
{
    if (g_counting)
        ++g_allocations;
}

void ignoreFree(const volatile void *) {}

const int g_hooksInstalled = __sanitizer_install_malloc_and_free_hooks(countMalloc, ignoreFree);
#endif

} // namespace

void *operator new(std::size_t size)
{
    return allocate(size);
}

void *operator new[](std::size_t size)
{
    return allocate(size);
}

void operator delete(void *memory) noexcept
{
    std::free(memory);
}

void operator delete[](void *memory) noexcept
{
    std::free(memory);
}

void operator delete(void *memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete[](void *memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace {

TEST(DataMatrixAllocation, EncodingTakesNothingFromTheHeap)
{
    struct Case {
        const char *name;
        char16_t encoding;
        int size;
        QString text;
    };
    const Case cases[] = {
        {"VIN, best, automatic size", u'B', 0, QStringLiteral("1HGCM82633A004352")},
        {"VIN, ASCII, 18x18", u'A', 18, QStringLiteral("1M8GDM9AXKP042788")},
        {"C40", u'C', 0, QStringLiteral("KAVELMARK 2026")},
        {"Text", u'T', 0, QStringLiteral("kavelmark 2026")},
        {"EDIFACT", u'E', 0, QStringLiteral("KAVEL;MARK:2026")},
        {"largest text that fits", u'A', 0, QString(124, u'7')},
        {"too long for 10x10", u'A', 10, QStringLiteral("ABCDEFGHIJKL")},
    };
    for (const Case &c : cases) {
        int columns = c.size;
        int rows = c.size;
        geometry::DataMatrixMessage message;
        g_allocations = 0;
        g_counting = true;
        const bool encoded = geometry::EncodeDataMatrix(columns, rows, QChar(c.encoding), c.text, &message).has_value();
        g_counting = false;
        EXPECT_EQ(encoded, message.textId == 0) << c.name;
        EXPECT_EQ(g_allocations, 0) << c.name;
    }
}

} // namespace
