// Drawing a long text costs little per character: the display list keeps a
// long text as its entity, not as points, and painting lays it out again one
// stroke at a time, leaving out what falls outside the picture. Heap bytes
// are counted by this program's own operator new, so the bounds hold on any
// machine.
#include "dxf/dxf.h"
#include "render/paint.h"
#include "render/render.h"
#include "render/scene.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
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

std::string long_content(size_t chars, bool paragraphs, bool fractions = false) {
    static const std::string words = "The quick brown fox jumps over the lazy dog 0123456789. ";
    std::string s;
    for (size_t i = 0; i < chars; ++i) {
        if (paragraphs && i > 0 && i % 80 == 0) s += "\\P";
        if (fractions && i % 40 == 20) s += "\\S1/2;";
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
    bool fractions = false; // stacked, with bars
};

const char* const kText = "0\nTEXT\n8\n0\n10\n0\n20\n0\n40\n2.5\n";
const char* const kWrapped = "0\nMTEXT\n8\n0\n10\n0\n20\n0\n40\n2.5\n71\n1\n41\n200\n";
const char* const kParagraphs = "0\nMTEXT\n8\n0\n10\n0\n20\n0\n40\n2.5\n71\n1\n";
// Centred on its middle: the block's height and width are measured first.
const char* const kCentred = "0\nMTEXT\n8\n0\n10\n0\n20\n0\n40\n2.5\n71\n5\n50\n30\n";
const char* const kWrappedBottomRight = "0\nMTEXT\n8\n0\n10\n0\n20\n0\n40\n2.5\n71\n9\n41\n200\n";

// The text in model space, followed by `more`; or in block B, with `more`
// in model space (an INSERT of B, say).
std::string long_dxf(const LongText& c, const std::string& more = "", bool in_block = false) {
    std::string text =
        c.entity + std::string("1\n") + long_content(c.chars, c.paragraphs, c.fractions) + "\n";
    std::string blocks = in_block
                             ? "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nB\n70\n0\n10\n0\n20\n0\n"
                               "30\n0\n" +
                                   text + "0\nENDBLK\n8\n0\n0\nENDSEC\n"
                             : "";
    return std::string("0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n"
                       "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nSTYLE\n70\n1\n"
                       "0\nSTYLE\n2\nStandard\n70\n0\n40\n0\n41\n1\n3\n") +
           c.style_font + "\n0\nENDTAB\n0\nENDSEC\n" + blocks + "0\nSECTION\n2\nENTITIES\n" +
           (in_block ? "" : text) + more + "0\nENDSEC\n0\nEOF\n";
}

std::unique_ptr<drawing::Drawing> read(const std::string& text) {
    auto r = dxf::read_memory(text, "long.dxf");
    EXPECT_TRUE(r.drawing) << r.error;
    return std::move(r.drawing);
}

// A folder of this test's own, removed when it ends.
struct TempDir {
    std::filesystem::path path =
        std::filesystem::path(BRISK_BINARY_DIR) / ("long_text_test-" + std::to_string(getpid()));
    TempDir() { std::filesystem::create_directories(path); }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// The heap's peak above what is held now while `f` runs, per character.
template <class F> double peak_per_char(size_t chars, F&& f) {
    long long before = live_bytes;
    peak_bytes = before;
    f();
    return double(peak_bytes - before) / double(chars);
}

// Red, green and blue of every pixel of an RGB24 image.
std::string pixels_of(cairo_surface_t* s) {
    cairo_surface_flush(s);
    std::string px;
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    int stride = cairo_image_surface_get_stride(s);
    const unsigned char* d = cairo_image_surface_get_data(s);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px.append(reinterpret_cast<const char*>(d + size_t(y) * size_t(stride) + 4 * x), 3);
    return px;
}

TEST(LongText, BuildingTheDisplayListKeepsALongTextAsItsEntity) {
    struct Case {
        LongText text;
        double bytes; // a character at the peak
    };
    // A paragraph text is laid out a line at a time, never whole.
    const Case cases[] = {
        {{"TEXT", "txt", kText, 200'000, false}, 16},
        {{"TEXT in a TrueType font", "arial.ttf", kText, 20'000, false}, 64},
        {{"MTEXT wrapped", "txt", kWrapped, 200'000, false}, 8},
        {{"MTEXT of many paragraphs", "txt", kParagraphs, 200'000, true}, 8},
        {{"MTEXT of paragraphs, turned, centred", "txt", kCentred, 200'000, true}, 8},
        {{"MTEXT of fractions, bottom right", "txt", kWrappedBottomRight, 200'000, false, true}, 8},
        {{"MTEXT of one long line", "txt", kParagraphs, 200'000, false}, 16},
        {{"MTEXT in a TrueType font", "arial.ttf", kWrapped, 20'000, false}, 64},
    };
    for (const Case& cs : cases) {
        const LongText& c = cs.text;
        SCOPED_TRACE(c.name);
        auto d = read(long_dxf(c));
        ASSERT_TRUE(d);
        RenderOptions o;
        Scene scene;
        double peak = peak_per_char(c.chars, [&] { scene = build_scene(*d, o); });
        EXPECT_LE(peak, cs.bytes) << "bytes a character at the peak";
        EXPECT_LT(scene.points.size(), 64u);
        ASSERT_EQ(scene.texts.size(), 1u);
        ASSERT_FALSE(scene.extents.empty());
        EXPECT_GT(scene.extents.x1 - scene.extents.x0, 100); // the glyphs' extents
    }
}

TEST(LongText, PaintingALongTextHoldsLittleAndDrawsWhatItShows) {
    const LongText cases[] = {
        {"TEXT", "txt", kText, 200'000, false},
        {"MTEXT wrapped", "txt", kWrapped, 200'000, false},
        {"MTEXT of many paragraphs", "txt", kParagraphs, 200'000, true},
    };
    TempDir dir;
    for (const LongText& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = read(long_dxf(c));
        ASSERT_TRUE(d);
        // What building the list alone takes: the text engine's layout.
        double layout = peak_per_char(c.chars, [&] { build_scene(*d, RenderOptions{}); });
        struct Picture {
            const char* file;
            std::optional<Window> window;
        };
        // The whole text (a PNG: an SVG holds every glyph it shows), and a
        // window on its first lines, where about 60 characters show.
        const Window first_lines{-1, -8, 39, 5};
        const Picture pictures[] = {
            {"whole.png", std::nullopt}, {"long.png", first_lines}, {"long.svg", first_lines}};
        for (const Picture& p : pictures) {
            SCOPED_TRACE(p.file);
            RenderOptions o;
            o.width = o.height = 200;
            o.window = p.window;
            std::string out = (dir.path / p.file).string(), error;
            double peak = peak_per_char(c.chars, [&] { error = render_file(*d, out, o); });
            ASSERT_EQ(error, "");
            EXPECT_LE(peak - layout, 8)
                << "bytes a character at the peak, " << layout << " the layout's own";
        }
        RenderOptions o;
        o.width = o.height = 200;
        o.window = first_lines;
        // The SVG is as large as that of a text of the characters it shows.
        LongText shorter = c;
        shorter.chars = 2000;
        auto small = read(long_dxf(shorter));
        ASSERT_TRUE(small);
        std::string a = (dir.path / "long.svg").string(), b = (dir.path / "short.svg").string();
        ASSERT_EQ(render_file(*small, b, o), "");
        auto long_size = std::filesystem::file_size(a), short_size = std::filesystem::file_size(b);
        EXPECT_LT(double(long_size), 1.1 * double(short_size) + 4096)
            << long_size << " bytes against " << short_size;
    }
}

// Laid out while painting or kept as points, a long text draws the same
// pixels: whole in the picture, cut by its edges, in a block turned and
// scaled, and filled glyphs of a TrueType font.
TEST(LongText, PaintingALongTextAgainDrawsTheSamePixels) {
    struct Case {
        const char* name;
        LongText text;
        std::string more; // entities after the text
        std::optional<Window> window;
        bool in_block = false;
    };
    // Lines of the text's colour share its batch, drawn before and after it.
    const std::string lines = "0\nLINE\n8\n0\n10\n0\n20\n1\n11\n50\n21\n1.5\n"
                              "0\nLINE\n8\n0\n10\n0\n20\n3\n11\n60\n21\n0\n";
    const std::string block_ref =
        "0\nINSERT\n8\n0\n2\nB\n10\n5\n20\n-4\n41\n0.7\n42\n1.3\n50\n20\n";
    const Case cases[] = {
        {"TEXT whole", {"", "txt", kText, 3000, false}, "", std::nullopt},
        {"TEXT cut by the window", {"", "txt", kText, 3000, false}, "", Window{-3, -5, 60, 20}},
        {"MTEXT of paragraphs", {"", "txt", kParagraphs, 4000, true}, "", Window{-3, -60, 160, 5}},
        {"TrueType TEXT", {"", "arial.ttf", kText, 600, false}, "", Window{-3, -5, 90, 20}},
        {"MTEXT of paragraphs turned and centred",
         {"", "txt", kCentred, 4000, true},
         "",
         Window{-150, -150, 150, 150}},
        {"MTEXT of fractions wrapped, bottom right",
         {"", "txt", kWrappedBottomRight, 4000, false, true},
         "",
         Window{-210, -5, 5, 150}},
        {"TEXT among lines", {"", "txt", kText, 3000, false}, lines, Window{-3, -5, 60, 20}},
        {"TEXT in a block turned and scaled",
         {"", "txt", kText, 3000, false},
         block_ref,
         Window{-3, -5, 60, 40},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = read(long_dxf(c.text, c.more, c.in_block));
        ASSERT_TRUE(d);
        RenderOptions o;
        o.width = 300;
        o.height = 200;
        o.window = c.window;
        Scene lazy = build_scene(*d, o);
        std::vector<EntityStart> starts;
        Scene kept = build_scene_of(*d, o, nullptr, starts);
        ASSERT_EQ(lazy.texts.size(), 1u);
        ASSERT_TRUE(kept.texts.empty());
        std::string px[2];
        int i = 0;
        for (const Scene* s : {&lazy, &kept}) {
            View v = fit_view(*s, o);
            auto list = prepare_paint(*s, v, o);
            cairo_surface_t* img =
                cairo_image_surface_create(CAIRO_FORMAT_RGB24, v.width, v.height);
            paint_image(img, *list);
            px[i++] = pixels_of(img);
            cairo_surface_destroy(img);
        }
        ASSERT_FALSE(px[0].empty());
        EXPECT_TRUE(px[0] == px[1]) << "the pictures differ";
        EXPECT_NE(px[0].find_first_not_of('\xff'), std::string::npos) << "nothing was drawn";
    }
}

} // namespace
} // namespace brisk::render
