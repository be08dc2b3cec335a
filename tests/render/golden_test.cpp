// Pictures of real drawings chosen for their polylines, hatches, ellipses and
// splines stay exactly as they were drawn when these references were made,
// so that reworking how curves are read cannot change what is drawn.
#include "dxf/dxf.h"
#include "render/render.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

namespace brisk::render {
namespace {

namespace fs = std::filesystem;
const fs::path kLibrary = "/usr/share/librecad/library";
const fs::path kGolden = fs::path(BRISK_SOURCE_DIR) / "tests/render/data/golden";

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

Surface load_png(const fs::path& p) {
    return Surface(cairo_image_surface_create_from_png(p.c_str()), cairo_surface_destroy);
}

// How many pixels differ, or -1 when the pictures cannot be compared.
long differing_pixels(cairo_surface_t* a, cairo_surface_t* b) {
    if (cairo_surface_status(a) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_status(b) != CAIRO_STATUS_SUCCESS)
        return -1;
    int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
    if (w != cairo_image_surface_get_width(b) || h != cairo_image_surface_get_height(b)) return -1;
    cairo_surface_flush(a);
    cairo_surface_flush(b);
    const unsigned char* pa = cairo_image_surface_get_data(a);
    const unsigned char* pb = cairo_image_surface_get_data(b);
    int sa = cairo_image_surface_get_stride(a), sb = cairo_image_surface_get_stride(b);
    long differ = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t ca, cb;
            std::memcpy(&ca, pa + y * sa + x * 4, 4);
            std::memcpy(&cb, pb + y * sb + x * 4, 4);
            differ += ca != cb;
        }
    return differ;
}

TEST(RenderGolden, CurveDrawingsDrawAsTheirReferencePictures) {
    if (!fs::is_directory(kLibrary)) GTEST_SKIP() << kLibrary << " is absent (librecad-data)";
    fs::path out = fs::path(BRISK_BINARY_DIR) / "golden_renders";
    fs::create_directories(out);
    RenderOptions o;
    o.width = 400;
    o.height = 300;
    size_t compared = 0;
    for (const auto& e : fs::directory_iterator(kGolden)) {
        if (e.path().extension() != ".png") continue;
        // "plan_air_water_aw21" names plan/air_water/aw21.dxf.
        std::string name = e.path().stem().string();
        fs::path drawing;
        for (const auto& f : fs::recursive_directory_iterator(kLibrary)) {
            std::string rel = fs::relative(f.path(), kLibrary).replace_extension().string();
            std::replace(rel.begin(), rel.end(), '/', '_');
            if (rel == name && f.path().extension() == ".dxf") drawing = f.path();
        }
        ASSERT_FALSE(drawing.empty()) << "no drawing for " << name;
        auto r = dxf::read_file(drawing.string());
        ASSERT_TRUE(r.drawing) << r.error;
        fs::path now = out / (name + ".png");
        ASSERT_EQ(render_file(*r.drawing, now.string(), o), "") << drawing;
        Surface expected = load_png(e.path()), got = load_png(now);
        EXPECT_EQ(differing_pixels(expected.get(), got.get()), 0)
            << drawing << " draws differently from " << e.path() << " (now: " << now << ")";
        ++compared;
    }
    EXPECT_GT(compared, 0u);
}

} // namespace
} // namespace brisk::render
