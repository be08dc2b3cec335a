// Pictures of real drawings chosen for their polylines, hatches, ellipses and
// splines stay exactly as they were drawn when these references were made,
// so that reworking how curves are read cannot change what is drawn.
#include "dxf/dxf.h"
#include "png_image.h"
#include "render/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace brisk::render {
namespace {

namespace fs = std::filesystem;
const fs::path kLibrary = "/usr/share/librecad/library";
const fs::path kGolden = fs::path(BRISK_SOURCE_DIR) / "tests/render/data/golden";

// How many pixels differ, or -1 when the pictures cannot be compared.
long differing_pixels(const brisk::testing::Image& a, const brisk::testing::Image& b) {
    if (a.px.empty() || b.px.empty() || a.w != b.w || a.h != b.h) return -1;
    long differ = 0;
    for (size_t i = 0; i < a.px.size(); ++i)
        differ += a.px[i] != b.px[i];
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
        brisk::testing::Image expected = brisk::testing::load_png(e.path());
        brisk::testing::Image got = brisk::testing::load_png(now.string());
        EXPECT_EQ(differing_pixels(expected, got), 0)
            << drawing << " draws differently from " << e.path() << " (now: " << now << ")";
        ++compared;
    }
    EXPECT_GT(compared, 0u);
}

} // namespace
} // namespace brisk::render
