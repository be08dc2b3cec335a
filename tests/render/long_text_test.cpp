// Drawing a long text holds little beyond the points it draws: the heap's
// peak while the display list is built stays within the list itself (with
// the slack of its growing arrays) plus a small amount per character. Heap
// bytes are counted by this program's own operator new, so the bound holds
// on any machine.
#include "dxf/dxf.h"
#include "render/scene.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

namespace {

std::atomic<long long> live_bytes{0}, peak_bytes{0};

void* counted(void* p) {
    if (!p) return p;
    long long now = live_bytes += (long long)malloc_usable_size(p);
    long long peak = peak_bytes.load();
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void uncount(void* p) {
    if (p) live_bytes -= (long long)malloc_usable_size(p);
    std::free(p);
}

void* allocate(size_t n) {
    void* p = counted(std::malloc(n ? n : 1));
    if (!p) throw std::bad_alloc();
    return p;
}

void* allocate_aligned(size_t n, std::align_val_t a) {
    size_t al = size_t(a), size = (n + al - 1) / al * al;
    void* p = counted(std::aligned_alloc(al, size ? size : al));
    if (!p) throw std::bad_alloc();
    return p;
}

} // namespace

void* operator new(size_t n) {
    return allocate(n);
}
void* operator new[](size_t n) {
    return allocate(n);
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    return counted(std::malloc(n ? n : 1));
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
    return counted(std::malloc(n ? n : 1));
}
void* operator new(size_t n, std::align_val_t a) {
    return allocate_aligned(n, a);
}
void* operator new[](size_t n, std::align_val_t a) {
    return allocate_aligned(n, a);
}
void operator delete(void* p) noexcept {
    uncount(p);
}
void operator delete[](void* p) noexcept {
    uncount(p);
}
void operator delete(void* p, size_t) noexcept {
    uncount(p);
}
void operator delete[](void* p, size_t) noexcept {
    uncount(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    uncount(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    uncount(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
    uncount(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
    uncount(p);
}

namespace brisk::render {
namespace {

std::string long_content(size_t chars, bool paragraphs) {
    static const std::string words = "The quick brown fox jumps over the lazy dog 0123456789. ";
    std::string s;
    for (size_t i = 0; i < chars; ++i) {
        if (paragraphs && i > 0 && i % 80 == 0) s += "\\P";
        s += words[i % words.size()];
    }
    return s;
}

struct LongText {
    const char* name;
    const char* style_font; // file of the Standard style: stroke or TrueType
    const char* entity;     // groups before the content
    size_t chars;
    bool paragraphs;
};

TEST(LongText, BuildingTheDisplayListHoldsLittleBeyondWhatItDraws) {
    const LongText cases[] = {
        {"TEXT", "txt", "0\nTEXT\n8\n0\n10\n0\n20\n0\n40\n2.5\n", 200'000, false},
        // Outlines have many more points a character.
        {"TEXT in a TrueType font", "arial.ttf", "0\nTEXT\n8\n0\n10\n0\n20\n0\n40\n2.5\n", 20'000,
         false},
        {"MTEXT wrapped", "txt", "0\nMTEXT\n8\n0\n10\n0\n20\n0\n40\n2.5\n71\n1\n41\n200\n", 200'000,
         false},
        {"MTEXT of many paragraphs", "txt", "0\nMTEXT\n8\n0\n10\n0\n20\n0\n40\n2.5\n71\n1\n",
         200'000, true},
    };
    for (const LongText& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dxf = std::string("0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n"
                                      "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nSTYLE\n70\n1\n"
                                      "0\nSTYLE\n2\nStandard\n70\n0\n40\n0\n41\n1\n3\n") +
                          c.style_font + "\n0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" +
                          c.entity + "1\n" + long_content(c.chars, c.paragraphs) +
                          "\n0\nENDSEC\n0\nEOF\n";
        auto r = dxf::read_memory(dxf, "long.dxf");
        ASSERT_TRUE(r.drawing) << r.error;
        dxf.clear();
        dxf.shrink_to_fit();
        RenderOptions o;
        long long before = live_bytes;
        peak_bytes = before;
        Scene scene = build_scene(*r.drawing, o);
        long long kept = live_bytes - before, extra = peak_bytes - live_bytes.load();
        ASSERT_GT(scene.points.size(), 5 * c.chars); // the glyphs are drawn
        // The arrays of the list may have been reallocated on the way (the old
        // and the new one alive at once): up to half of what is kept.
        long long bound = kept / 2 + 64 * (long long)c.chars;
        EXPECT_LE(extra, bound) << "kept " << kept / (long long)c.chars
                                << " bytes a character, held " << extra / (long long)c.chars
                                << " more at the peak";
    }
}

} // namespace
} // namespace brisk::render
