// An image painted by the cores at once (cairo's drawing in bands, thin
// lines in tiles of rows the cores share out) against one pass over the
// whole image; where a thin line's coverage lands; PNG files read back.
#include "dxf/dxf.h"
#include "render/paint.h"
#include "render/png_writer.h"
#include "render/render.h"
#include "render/scene.h"
#include "temp_dir.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace brisk::render {
namespace {

constexpr int kSize = 400; // world units are pixels: (x, y) lands at (x, 400 - y)

std::string drawing_of(const std::string& entities) {
    return "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n"
           "0\nSECTION\n2\nENTITIES\n" +
           entities + "0\nENDSEC\n0\nEOF\n";
}

std::string line(double x1, double y1, double x2, double y2, int colour) {
    std::ostringstream s;
    s.precision(17);
    s << "0\nLINE\n8\n0\n62\n"
      << colour << "\n10\n"
      << x1 << "\n20\n"
      << y1 << "\n11\n"
      << x2 << "\n21\n"
      << y2 << "\n";
    return s.str();
}

// A solid square on whole pixels: cairo fills it the same in any band.
std::string square(int x0, int y0, int side, int colour) {
    std::ostringstream s;
    int x1 = x0 + side, y1 = y0 + side;
    s << "0\nHATCH\n8\n0\n62\n"
      << colour << "\n10\n0\n20\n0\n2\nSOLID\n70\n1\n71\n0\n91\n1\n"
      << "92\n2\n72\n0\n73\n1\n93\n4\n10\n"
      << x0 << "\n20\n"
      << y0 << "\n10\n"
      << x1 << "\n20\n"
      << y0 << "\n10\n"
      << x1 << "\n20\n"
      << y1 << "\n10\n"
      << x0 << "\n20\n"
      << y1 << "\n97\n0\n75\n0\n76\n1\n98\n0\n";
    return s.str();
}

RenderOptions options() {
    RenderOptions o;
    o.width = o.height = kSize;
    o.window = Window{0, 0, double(kSize), double(kSize)};
    return o;
}

struct Pixels {
    int w = 0, h = 0;
    View view; // that drew them
    std::vector<uint32_t> rgb;
    uint32_t at(int x, int y) const { return rgb[size_t(y) * size_t(w) + size_t(x)]; }
};

Pixels pixels_of(cairo_surface_t* s) {
    cairo_surface_flush(s);
    Pixels p;
    p.w = cairo_image_surface_get_width(s);
    p.h = cairo_image_surface_get_height(s);
    int stride = cairo_image_surface_get_stride(s);
    const unsigned char* d = cairo_image_surface_get_data(s);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            uint32_t v;
            std::memcpy(&v, d + size_t(y) * size_t(stride) + size_t(x) * 4, 4);
            p.rgb.push_back(v & 0xFFFFFF);
        }
    return p;
}

std::string file_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The drawing's paint list, and the view it is for.
std::shared_ptr<const PaintList> list_of(const std::string& entities, View& v) {
    auto r = dxf::read_memory(drawing_of(entities), "paint.dxf");
    EXPECT_TRUE(r.drawing) << r.error;
    if (!r.drawing) return nullptr;
    RenderOptions o = options();
    Scene scene = build_scene(*r.drawing, o);
    v = fit_view(scene, o);
    return prepare_paint(scene, v, o);
}

// The drawing painted by paint_image (at = true; its thin lines first cut
// into `tiles` tiles, 0 for one a core) or by one paint() call over the
// whole image.
Pixels paint_drawing(const std::string& entities, bool at_once, int tiles = 0) {
    View v;
    auto list = list_of(entities, v);
    if (!list) return {};
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, v.width, v.height);
    if (at_once) {
        paint_image(img, *list, nullptr, tiles);
    } else {
        cairo_t* cr = cairo_create(img);
        cairo_surface_flush(img);
        Raster raster{cairo_image_surface_get_data(img),
                      cairo_image_surface_get_stride(img),
                      v.width,
                      0,
                      v.height,
                      nullptr,
                      v.height};
        paint(cr, *list, 0, v.height, &raster);
        cairo_destroy(cr);
    }
    Pixels p = pixels_of(img);
    p.view = v;
    cairo_surface_destroy(img);
    return p;
}

// Thin lines of many slopes over the whole picture, and more of them where
// the rows are busiest, so that tiles of like work have unlike heights.
std::string thin_lines(std::mt19937& rng, int count, int colour) {
    std::uniform_real_distribution<double> any(-40, kSize + 40), middle(180, 220);
    std::string out;
    for (int i = 0; i < count; ++i) {
        bool busy = i % 3 == 0;
        out += line(any(rng), busy ? middle(rng) : any(rng), any(rng),
                    busy ? middle(rng) : any(rng), colour);
    }
    return out;
}

// Squares between rounds of thin lines, busier in some rows than others.
std::string lines_and_squares(int rounds) {
    std::mt19937 rng(7);
    std::string entities;
    for (int k = 0; k < rounds; ++k) {
        entities += thin_lines(rng, 600 / rounds + 4, 1 + k % 6);
        int side = 40 + (k * 37) % 200;
        entities +=
            square((k * 53) % (kSize - side), (k * 71) % (kSize - side), side, 1 + (k + 3) % 6);
    }
    return entities + thin_lines(rng, 50, 250);
}

TEST(PaintImage, ThinLinesAndCairoLayersKeepTheirOrder) {
    // Squares between sets of lines: each pixel must see lines, square,
    // lines, ... in the drawing's order. With many rounds, the picture is
    // drawn band by band throughout.
    struct Case {
        const char* what;
        int rounds;
    } cases[] = {{"a few rounds", 3}, {"very many rounds", 60}};
    for (const Case& c : cases) {
        std::string entities = lines_and_squares(c.rounds);
        Pixels once = paint_drawing(entities, false), at_once = paint_drawing(entities, true);
        ASSERT_EQ(once.rgb.size(), size_t(kSize) * kSize) << c.what;
        ASSERT_EQ(at_once.rgb.size(), once.rgb.size()) << c.what;
        size_t differ = 0, drawn = 0;
        for (size_t i = 0; i < once.rgb.size(); ++i) {
            differ += once.rgb[i] != at_once.rgb[i];
            drawn += once.rgb[i] != 0xFFFFFF;
        }
        EXPECT_EQ(differ, 0u) << c.what;
        EXPECT_GT(drawn, once.rgb.size() / 4) << c.what;
    }
}

TEST(PaintImage, TilesSplitByIdleCoresPaintAsOnePass) {
    // With one tile, or two, every other core splits what a painter has
    // left, again and again, taking over the lower rows from the run that
    // painter has reached: no run may be lost or drawn twice there.
    Pixels once = paint_drawing(lines_and_squares(3), false);
    ASSERT_EQ(once.rgb.size(), size_t(kSize) * kSize);
    for (int tiles : {1, 2}) {
        for (int round = 0; round < 4; ++round) {
            Pixels split = paint_drawing(lines_and_squares(3), true, tiles);
            ASSERT_EQ(split.rgb.size(), once.rgb.size());
            size_t differ = 0;
            for (size_t i = 0; i < once.rgb.size(); ++i)
                differ += once.rgb[i] != split.rgb[i];
            EXPECT_EQ(differ, 0u) << tiles << " tile(s) to begin with, round " << round;
        }
    }
    // Through the PNG writer: the rows of each part of a split are said to be
    // done when that part is, and cores deflate what is ready between splits.
    brisk::testing::TempDir dir("brisk-split-png-test");
    std::string want = (dir / "want.png").string(), got = (dir / "got.png").string();
    ASSERT_EQ(write_png_rgb24(want, reinterpret_cast<const unsigned char*>(once.rgb.data()), kSize,
                              kSize, kSize * 4),
              "");
    View v;
    auto list = list_of(lines_and_squares(3), v);
    ASSERT_TRUE(list);
    for (int round = 0; round < 4; ++round) {
        cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, v.width, v.height);
        PngPieces png(cairo_image_surface_get_data(img), v.width, v.height,
                      cairo_image_surface_get_stride(img));
        PaintProgress progress{[&](int y0, int y1) { png.rows_done(y0, y1); },
                               [&](bool wait) { return png.deflate_one(wait); }};
        paint_image(img, *list, &progress, 1);
        EXPECT_EQ(png.write(got), "");
        cairo_surface_destroy(img);
        EXPECT_TRUE(file_bytes(got) == file_bytes(want)) << "round " << round;
    }
}

// How much of black a pixel of a white picture took: 0 (none) to 256.
double coverage(uint32_t rgb) {
    return (255 - double(rgb & 255)) * 256 / 255;
}

TEST(PaintImage, ThinLineCoverageSitsOnTheLine) {
    // A black line steps along its longer side; at each step the two pixels
    // nearest the line across share one pixel's coverage, the nearer more.
    struct Case {
        const char* what;
        double x1, y1, x2, y2;
    } cases[] = {
        {"shallow, rising", 3.3, 20.6, 390.2, 160.1},
        {"shallow, falling, leaving on the right", 10.7, 300.2, 450.1, 120.4},
        {"steep, across every row", 50.2, -30.1, 170.9, 430.3},
        {"steep, leaving at the left", 30.4, 390.7, -60.6, 15.2},
        {"diagonal", 0.25, 0.75, 399.75, 399.25},
        {"short steep", 200.3, 201.1, 201.2, 205.8},
        {"short shallow", 120.1, 80.3, 126.9, 81.1},
        {"nearly flat, long", 5.2, 100.3, 395.7, 112.9},
        {"nearly flat, falling", 390.4, 250.6, 12.3, 241.2},
        {"three steps", 60.4, 60.4, 62.6, 61.0},
    };
    for (const Case& c : cases) {
        Pixels p = paint_drawing(line(c.x1, c.y1, c.x2, c.y2, 7), true); // black on white
        ASSERT_EQ(p.rgb.size(), size_t(kSize) * kSize) << c.what;
        // Device coordinates, pixel centres at whole numbers as the steps take them.
        P2 a = p.view.to_device({c.x1, c.y1}), b = p.view.to_device({c.x2, c.y2});
        double ax = a.x - 0.5, ay = a.y - 0.5, bx = b.x - 0.5, by = b.y - 0.5;
        bool steep = std::abs(by - ay) > std::abs(bx - ax);
        double lo = std::round(steep ? std::min(ay, by) : std::min(ax, bx));
        double hi = std::round(steep ? std::max(ay, by) : std::max(ax, bx));
        int checked = 0;
        for (int s = int(std::max(lo, 0.0)); s <= int(std::min(hi, kSize - 1.0)); ++s) {
            // Where the line is across at step s.
            double t = steep ? (s - ay) / (by - ay) : (s - ax) / (bx - ax);
            double across = steep ? ax + t * (bx - ax) : ay + t * (by - ay);
            int near = int(std::floor(across));
            if (near < 0 || near + 1 >= kSize) continue;
            auto cover = [&](int a) { return coverage(steep ? p.at(a, s) : p.at(s, a)); };
            double f = across - near;
            EXPECT_NEAR(cover(near), (1 - f) * 256, 2.5) << c.what << ", step " << s;
            EXPECT_NEAR(cover(near + 1), f * 256, 2.5) << c.what << ", step " << s;
            // Nothing else across the line at this step.
            for (int a : {near - 1, near + 2}) {
                if (a < 0 || a >= kSize) continue;
                EXPECT_EQ(cover(a), 0) << c.what << ", step " << s << ", across " << a;
            }
            ++checked;
        }
        EXPECT_GT(checked, 0) << c.what;
    }
}

TEST(PngWriter, EveryPixelReadsBack) {
    // Heights that cut into pieces of rows unevenly, the last one short.
    struct Case {
        int width, height;
    } cases[] = {{1, 1}, {3, 2}, {17, 31}, {64, 33}, {5, 129}, {250, 1000}, {2, 2049}};
    std::mt19937 rng(11);
    brisk::testing::TempDir dir("brisk-png-test");
    for (const Case& c : cases) {
        cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, c.width, c.height);
        unsigned char* d = cairo_image_surface_get_data(img);
        int stride = cairo_image_surface_get_stride(img);
        // Noise in some rows, flat colour and repeats in others, as drawings have.
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                uint32_t v = y % 5 == 0 ? uint32_t(rng()) : y % 5 == 1 ? 0xFFFFFF : uint32_t(x * 7);
                std::memcpy(d + size_t(y) * size_t(stride) + size_t(x) * 4, &v, 4);
            }
        cairo_surface_mark_dirty(img);
        Pixels want = pixels_of(img);
        std::string path = (dir / "w.png").string();
        ASSERT_EQ(write_png_rgb24(path, d, c.width, c.height, stride), "")
            << c.width << "x" << c.height;
        cairo_surface_destroy(img);
        cairo_surface_t* back = cairo_image_surface_create_from_png(path.c_str());
        ASSERT_EQ(cairo_surface_status(back), CAIRO_STATUS_SUCCESS) << c.width << "x" << c.height;
        Pixels got = pixels_of(back);
        cairo_surface_destroy(back);
        EXPECT_EQ(got.w, c.width);
        EXPECT_EQ(got.h, c.height);
        EXPECT_TRUE(got.rgb == want.rgb) << c.width << "x" << c.height << " reads back changed";
    }
}

// Rows handed over as they are finished, in any order by several threads
// that deflate what is ready in between, make the same file as the whole
// picture written at once. A row's pixels are only written just before it
// is said to be done, so a piece deflated early would show.
TEST(PngWriter, RowsFinishedInAnyOrderMakeTheSameFile) {
    const int width = 250, height = 1000, bands = 500;
    std::vector<uint32_t> final_px(size_t(width) * height);
    std::mt19937 rng(5);
    // Most rows repeat the one above, which only the Up filter sees.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            final_px[size_t(y) * width + size_t(x)] =
                y % 7 == 0 ? uint32_t(rng()) & 0xFFFFFF
                           : final_px[size_t(y - 1) * width + size_t(x)];
    brisk::testing::TempDir dir("brisk-png-pieces-test");
    std::string whole = (dir / "whole.png").string(), pieces = (dir / "pieces.png").string();
    const int stride = width * 4;
    ASSERT_EQ(write_png_rgb24(whole, reinterpret_cast<const unsigned char*>(final_px.data()), width,
                              height, stride),
              "");
    for (int round = 0; round < 5; ++round) {
        std::vector<uint32_t> img(final_px.size(), 0x123456); // not yet painted
        PngPieces png(reinterpret_cast<const unsigned char*>(img.data()), width, height, stride);
        std::vector<int> order(bands);
        for (int k = 0; k < bands; ++k)
            order[size_t(k)] = k;
        std::shuffle(order.begin(), order.end(), rng);
        std::vector<std::thread> painters;
        // Cores that are done painting take pieces as soon as they are ready.
        // One of them only takes what is ready at once, as a core does while
        // there is painting it could share.
        painters.emplace_back([&] {
            while (png.deflate_one()) {
            }
        });
        painters.emplace_back([&] {
            for (int tries = 0; tries < 200; ++tries)
                if (!png.deflate_one(false))
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
            while (png.deflate_one()) {
            }
        });
        for (int t = 0; t < 4; ++t)
            painters.emplace_back([&, t] {
                for (size_t i = size_t(t); i < order.size(); i += 4) {
                    int y0 = height * order[i] / bands, y1 = height * (order[i] + 1) / bands;
                    std::copy(final_px.begin() + ptrdiff_t(y0) * width,
                              final_px.begin() + ptrdiff_t(y1) * width,
                              img.begin() + ptrdiff_t(y0) * width);
                    png.rows_done(y0, y1);
                    // Painting takes a while; the deflating cores wake meanwhile.
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                }
            });
        for (auto& p : painters)
            p.join();
        ASSERT_EQ(png.write(pieces), "");
        EXPECT_TRUE(file_bytes(pieces) == file_bytes(whole)) << "round " << round;
    }
}

} // namespace
} // namespace brisk::render
