// Raster images in pictures: PNG and JPEG pixels placed, turned and sheared
// by the entity's pixel vectors, files found the way references find
// theirs, and a missing file drawn as its frame with one warning.
#include "png_image.h"

#include "drawing/drawing.h"
#include "dxf/dxf.h"
#include "render/render.h"

#include <gtest/gtest.h>

#include <jpeglib.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include <unistd.h>

namespace brisk::testing {
namespace {

namespace fs = std::filesystem;
using drawing::Group;
using drawing::GroupList;
using drawing::Vec3;

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kYellow = 0xFFFF00;

// The quadrant colours of the fixtures, top row first as a picture file
// holds them.
uint32_t quadrant(int x, int y, int w, int h) {
    bool right = x >= w / 2, bottom = y >= h / 2;
    return bottom ? (right ? kYellow : kBlue) : (right ? kGreen : kRed);
}

void write_png(const std::string& path, int w, int h) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            reinterpret_cast<uint32_t*>(data + y * stride)[x] = quadrant(x, y, w, h);
    cairo_surface_mark_dirty(s);
    ASSERT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
}

void write_jpeg(const std::string& path, int w, int h) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, f);
    info.image_width = JDIMENSION(w);
    info.image_height = JDIMENSION(h);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(size_t(w) * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t c = quadrant(x, y, w, h);
            row[size_t(x) * 3] = (c >> 16) & 255;
            row[size_t(x) * 3 + 1] = (c >> 8) & 255;
            row[size_t(x) * 3 + 2] = c & 255;
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(f);
}

bool near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > tolerance) return false;
    return true;
}

class ImageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("brisk_image_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        fresh_drawing();
    }
    void TearDown() override { fs::remove_all(folder); }

    void fresh_drawing() {
        owned = std::make_unique<drawing::Drawing>();
        owned->file_name = (folder / "plan.dxf").string();
    }

    // An image of `file` (as stored): lower-left corner `origin`, one pixel
    // `u` wide and `v` high, `w` x `h` pixels.
    void image(const std::string& file, Vec3 origin, Vec3 u, Vec3 v, int w, int h) {
        GroupList def{Group(0, "IMAGEDEF"), Group(100, "AcDbRasterImageDef"), Group(90, 0),
                      Group(1, file)};
        def.emplace_back(10, Vec3{double(w), double(h), 0});
        drawing::ObjectId id = owned->append(owned->objects(), std::move(def));
        GroupList g{Group(0, "IMAGE"), Group(8, "0"), Group(100, "AcDbRasterImage")};
        g.emplace_back(10, origin);
        g.emplace_back(11, u);
        g.emplace_back(12, v);
        g.emplace_back(13, Vec3{double(w), double(h), 0});
        g.emplace_back(340, int64_t(owned->handle_of(id)));
        g.emplace_back(70, 7);
        owned->append(owned->entities(), std::move(g));
    }

    // The picture of world (-20, -20) to (20, 20), 5 pixels a unit.
    Image picture() {
        render::RenderOptions o;
        o.width = o.height = 200;
        o.window = render::Window{-20, -20, 20, 20};
        std::string path = (folder / "picture.png").string();
        report = render::render_file_report(*owned, path, o);
        EXPECT_EQ(report.error, "");
        return load_png(path);
    }
    static uint32_t at(const Image& img, Vec3 world) {
        return img.at(int(std::floor(world.x * 5 + 100)), int(std::floor(100 - world.y * 5)));
    }

    fs::path folder;
    std::unique_ptr<drawing::Drawing> owned;
    render::RenderReport report;
};

// Each quadrant of the file lands where the pixel vectors put it: the
// file's top row along the top edge, however the image is turned.
TEST_F(ImageTest, PixelsFollowTheImageVectors) {
    write_png((folder / "quad.png").string(), 2, 2);
    write_jpeg((folder / "quad.jpg").string(), 16, 16);
    struct Placement {
        const char* name;
        Vec3 origin, width, height; // whole image: u * w and v * h
    };
    const Placement placements[] = {
        {"upright", {-10, -10, 0}, {20, 0, 0}, {0, 20, 0}},
        {"turned a quarter", {10, -10, 0}, {0, 20, 0}, {-20, 0, 0}},
        {"sheared", {-15, -10, 0}, {20, 0, 0}, {10, 20, 0}},
        {"mirrored", {10, -10, 0}, {-20, 0, 0}, {0, 20, 0}},
    };
    struct File {
        const char* name;
        int pixels, tolerance;
    };
    const File files[] = {{"quad.png", 2, 0}, {"quad.jpg", 16, 40}};
    for (const File& f : files)
        for (const Placement& p : placements) {
            SCOPED_TRACE(std::string(f.name) + ", " + p.name);
            fresh_drawing();
            image(f.name, p.origin, p.width / f.pixels, p.height / f.pixels, f.pixels, f.pixels);
            Image img = picture();
            EXPECT_TRUE(report.warnings.empty());
            // Quadrant centres: fractions along width, and down from the top.
            auto where = [&](double across, double down) {
                return p.origin + p.width * across + p.height * (1 - down);
            };
            EXPECT_TRUE(near(at(img, where(0.25, 0.25)), kRed, f.tolerance));
            EXPECT_TRUE(near(at(img, where(0.75, 0.25)), kGreen, f.tolerance));
            EXPECT_TRUE(near(at(img, where(0.25, 0.75)), kBlue, f.tolerance));
            EXPECT_TRUE(near(at(img, where(0.75, 0.75)), kYellow, f.tolerance));
            EXPECT_EQ(at(img, where(-0.2, 0.5)), 0xFFFFFFu);
            EXPECT_EQ(at(img, where(1.2, 0.5)), 0xFFFFFFu);
        }
}

// As stored (from the drawing's folder when relative), then the bare file
// name beside the drawing.
TEST_F(ImageTest, FilesAreFoundLikeReferences) {
    fs::create_directories(folder / "pictures");
    write_png((folder / "pictures" / "a.png").string(), 2, 2);
    write_png((folder / "b.png").string(), 2, 2);
    image("pictures/a.png", {-15, 5, 0}, {5, 0, 0}, {0, 5, 0}, 2, 2);
    image("pictures\\a.png", {5, 5, 0}, {5, 0, 0}, {0, 5, 0}, 2, 2);
    image("/no/such/folder/b.png", {-15, -15, 0}, {5, 0, 0}, {0, 5, 0}, 2, 2);
    image((folder / "b.png").string(), {5, -15, 0}, {5, 0, 0}, {0, 5, 0}, 2, 2);
    Image img = picture();
    EXPECT_TRUE(report.warnings.empty()) << report.warnings.front();
    for (Vec3 lower_left : {Vec3{-15, 5, 0}, Vec3{5, 5, 0}, Vec3{-15, -15, 0}, Vec3{5, -15, 0}})
        EXPECT_EQ(at(img, lower_left + Vec3{2.5, 7.5, 0}), kRed);
}

// A file that is missing or no picture: the frame is drawn, and one warning
// names each file however many images show it.
TEST_F(ImageTest, MissingFileDrawsTheFrameWithOneWarning) {
    std::FILE* f = std::fopen((folder / "text.png").string().c_str(), "w");
    std::fputs("not a picture", f);
    std::fclose(f);
    image("gone.png", {-10, -10, 0}, {10, 0, 0}, {0, 10, 0}, 2, 2);
    image("gone.png", {-10, 5, 0}, {5, 0, 0}, {0, 5, 0}, 2, 2);
    image("text.png", {5, -10, 0}, {5, 0, 0}, {0, 5, 0}, 2, 2);
    Image img = picture();
    ASSERT_EQ(report.warnings.size(), 2u);
    EXPECT_NE(report.warnings[0].find("gone.png"), std::string::npos);
    EXPECT_NE(report.warnings[0].find("not found"), std::string::npos);
    EXPECT_NE(report.warnings[1].find("not a PNG or JPEG"), std::string::npos);
    EXPECT_EQ(at(img, {0, 0, 0}), 0xFFFFFFu);         // inside: nothing
    EXPECT_NE(at(img, {-10, 0, 0}), 0xFFFFFFu);       // the frame's left edge
    EXPECT_NE(at(img, {0, 10 - 0.01, 0}), 0xFFFFFFu); // its top edge
}

// What is read back stays: the image's objects go out with the drawing.
TEST_F(ImageTest, ImagesAndTheirObjectsAreSavedAsRead) {
    image("quad.png", {-10, -10, 0}, {10, 0, 0}, {0, 10, 0}, 2, 2);
    owned->append(owned->objects(), {Group(0, "RASTERVARIABLES"), Group(100, "AcDbRasterVariables"),
                                     Group(90, 0), Group(70, 1), Group(71, 1), Group(72, 0)});
    std::string text = dxf::write_string(*owned);
    dxf::ReadResult r = dxf::read_memory(text, "saved.dxf");
    ASSERT_TRUE(r.drawing) << r.error;
    EXPECT_EQ(dxf::write_string(*r.drawing), text);
    for (const char* type : {"IMAGEDEF", "RASTERVARIABLES", "\nIMAGE"})
        EXPECT_NE(text.find(type), std::string::npos) << type;
}

} // namespace
} // namespace brisk::testing
