// Lineweights, splines through fit points, donuts and wide arcs, leaders,
// multileaders and meshes: small drawings whose pictures are checked pixel by pixel. The
// window 0,0-100,100 on a 100x100 picture puts world (x, y) at pixel
// (x, 100 - y).
#include "dxf/dxf.h"
#include "geometry/spline.h"
#include "png_image.h"
#include "render/render.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>

namespace brisk::render {
namespace {

namespace fs = std::filesystem;
using brisk::testing::Image;
using geometry::Vec3;

constexpr uint32_t kWhite = 0xFFFFFF;

// A drawing from its header variables, layers, blocks and entities ("code\nvalue\n" text).
std::string dxf(const std::string& header, const std::string& layers, const std::string& blocks,
                const std::string& entities) {
    return "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1027\n" + header +
           "0\nENDSEC\n0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n70\n1\n"
           "0\nLAYER\n2\n0\n70\n0\n62\n7\n6\nCONTINUOUS\n" +
           layers + "0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n" + blocks +
           "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n";
}

RenderOptions window100() {
    RenderOptions o;
    o.width = o.height = 100;
    o.window = Window{0, 0, 100, 100};
    return o;
}

Image render(const std::string& text, const RenderOptions& o = window100()) {
    auto r = dxf::read_memory(text, "test.dxf");
    EXPECT_TRUE(r.drawing) << r.error;
    if (!r.drawing) return {};
    fs::path dir = fs::path(BRISK_BINARY_DIR) / ("feature_test_out-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::path path = dir / "t.png";
    RenderReport report = render_file_report(*r.drawing, path.string(), o);
    EXPECT_EQ(report.error, "");
    for (const std::string& w : report.warnings)
        ADD_FAILURE() << "warning: " << w;
    return brisk::testing::load_png(path.string());
}

// Pixels not white in column x.
int inked_in_column(const Image& img, int x) {
    int n = 0;
    for (int y = 0; y < img.h; ++y)
        n += img.at(x, y) != kWhite;
    return n;
}

int inked(const Image& img, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            n += img.at(x, y) != kWhite;
    return n;
}

// ---- lineweights ------------------------------------------------------------

TEST(RenderLineweights, ResolvedFromEntityLayerAndBlockAndScaledByResolution) {
    // At 254 dpi one millimetre (lineweight 100) is ten pixels.
    const std::string heavy_layer = "0\nLAYER\n2\nHEAVY\n70\n0\n62\n7\n6\nCONTINUOUS\n370\n100\n";
    const std::string block = "0\nBLOCK\n8\n0\n2\nB\n70\n0\n10\n0\n20\n0\n"
                              "0\nLINE\n8\n0\n370\n-2\n10\n10\n20\n50\n11\n90\n21\n50\n"
                              "0\nENDBLK\n8\n0\n";
    auto line = [](const std::string& extra) {
        return "0\nLINE\n" + extra + "10\n10\n20\n50\n11\n90\n21\n50\n";
    };
    struct Case {
        const char* what;
        std::string header, blocks, entities;
        bool lineweights;
        double dpi;
        int min_px, max_px;
    } cases[] = {
        {"its own lineweight", "", "", line("8\n0\n370\n100\n"), true, 254, 10, 11},
        {"the layer's (BYLAYER)", "", "", line("8\nHEAVY\n"), true, 254, 10, 11},
        {"the reference's (BYBLOCK)", "", block, "0\nINSERT\n8\n0\n370\n50\n2\nB\n10\n0\n20\n0\n",
         true, 254, 5, 6},
        {"LWDEFAULT for DEFAULT", "9\n$LWDEFAULT\n370\n200\n", "", line("8\n0\n370\n-3\n"), true,
         254, 20, 21},
        {"at the resolution of the picture", "", "", line("8\n0\n370\n100\n"), true, 127, 5, 6},
        {"lineweights off", "", "", line("8\n0\n370\n100\n"), false, 254, 1, 2},
    };
    for (const Case& c : cases) {
        RenderOptions o = window100();
        o.lineweights = c.lineweights;
        o.dpi = c.dpi;
        Image img = render(dxf(c.header, heavy_layer, c.blocks, c.entities), o);
        int px = inked_in_column(img, 50);
        EXPECT_GE(px, c.min_px) << c.what;
        EXPECT_LE(px, c.max_px) << c.what;
    }
}

TEST(RenderLineweights, LwdisplaySaysWhetherTheScreenShowsThem) {
    for (int value : {0, 1}) {
        auto r = dxf::read_memory(
            dxf("9\n$LWDISPLAY\n290\n" + std::to_string(value) + "\n", "", "", ""), "t.dxf");
        ASSERT_TRUE(r.drawing) << r.error;
        EXPECT_EQ(lineweight_display(*r.drawing), value == 1);
    }
    auto r = dxf::read_memory(dxf("", "", "", ""), "t.dxf");
    ASSERT_TRUE(r.drawing);
    EXPECT_FALSE(lineweight_display(*r.drawing));
}

// ---- splines through fit points ---------------------------------------------

double dist(const Vec3& a, const Vec3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

Vec3 unit(const Vec3& v) {
    double l = dist(v, {});
    return {v.x / l, v.y / l, v.z / l};
}

// How near the curve comes to `p` at one of its knots: a fit point lies on
// the curve at a knot.
double distance_at_knots(const geometry::Spline& sp, const Vec3& p) {
    double best = 1e300;
    for (double k : sp.knots)
        best = std::min(best, dist(geometry::spline_at(sp, k), p));
    return best;
}

TEST(SplineThrough, PassesThroughEveryFitPointAndLeavesAlongTheTangents) {
    Vec3 up{0, 1, 0}, down{0, -2, 0}, slant{1, 1, 1};
    struct Case {
        const char* what;
        std::vector<Vec3> fit;
        const Vec3 *t0, *t1;
    } cases[] = {
        {"two points, tangents given", {{0, 0, 0}, {10, 0, 0}}, &up, &down},
        {"two points, no tangents", {{0, 0, 0}, {10, 5, 0}}, nullptr, nullptr},
        {"three points", {{0, 0, 0}, {5, 5, 0}, {10, 0, 0}}, &up, nullptr},
        {"a wave, unevenly spaced, in 3D",
         {{0, 0, 0}, {1, 2, 1}, {5, 3, 0}, {6, -1, 2}, {12, 0, 0}, {13, 4, 1}},
         &slant,
         &up},
        {"repeated points count once",
         {{0, 0, 0}, {0, 0, 0}, {4, 4, 0}, {8, 0, 0}},
         nullptr,
         nullptr},
    };
    for (const Case& c : cases) {
        geometry::Spline sp = geometry::spline_through(c.fit, c.t0, c.t1);
        auto dom = geometry::spline_domain(sp);
        ASSERT_TRUE(dom) << c.what;
        for (const Vec3& p : c.fit)
            EXPECT_LT(distance_at_knots(sp, p), 1e-9) << c.what;
        Vec3 d0, d1;
        EXPECT_LT(dist(geometry::spline_at(sp, dom->first, &d0), c.fit.front()), 1e-12);
        EXPECT_LT(dist(geometry::spline_at(sp, dom->second, &d1), c.fit.back()), 1e-12);
        if (c.t0) {
            EXPECT_LT(dist(unit(d0), unit(*c.t0)), 1e-9) << c.what;
        }
        if (c.t1) {
            EXPECT_LT(dist(unit(d1), unit(*c.t1)), 1e-9) << c.what;
        }
        if (c.fit.size() == 2 && !c.t0) { // nothing bends it: a straight line
            Vec3 mid = geometry::spline_at(sp, (dom->first + dom->second) / 2);
            EXPECT_LT(dist(mid, {5, 2.5, 0}), 1e-9) << c.what;
        }
    }
    EXPECT_TRUE(geometry::spline_through({{1, 1, 0}}).control.empty());
    EXPECT_TRUE(geometry::spline_through({{1, 1, 0}, {1, 1, 0}}).control.empty());
}

TEST(SplineThrough, ClosedCurvesAreSmoothAtTheJoin) {
    struct Case {
        const char* what;
        std::vector<Vec3> fit;
    } cases[] = {
        {"a square's corners", {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}},
        {"the first point repeated at the end", {{0, 0, 0}, {10, 0, 0}, {5, 8, 0}, {0, 0, 0}}},
        {"uneven, in 3D", {{0, 0, 0}, {1, 2, 1}, {5, 3, 0}, {6, -1, 2}, {12, 0, 0}, {9, -6, 1}}},
    };
    for (const Case& c : cases) {
        geometry::Spline sp = geometry::spline_through_closed(c.fit);
        auto dom = geometry::spline_domain(sp);
        ASSERT_TRUE(dom) << c.what;
        for (const Vec3& p : c.fit)
            EXPECT_LT(distance_at_knots(sp, p), 1e-9) << c.what;
        // Position, slope and bending agree at every join, the closing one
        // (end against start) included.
        const double e = 1e-5;
        auto derivative = [&](double u) {
            Vec3 d;
            geometry::spline_at(sp, u, &d);
            return d;
        };
        auto bend = [&](double u, int side) { // one-sided second derivative
            return (derivative(u + side * e) - derivative(u)) / (side * e);
        };
        std::vector<std::pair<double, double>> joins = {{dom->second, dom->first}};
        for (size_t k = 4; k + 4 < sp.knots.size(); k += 3)
            joins.push_back({sp.knots[k], sp.knots[k]});
        for (auto [before, after] : joins) {
            EXPECT_LT(dist(geometry::spline_at(sp, before), geometry::spline_at(sp, after)), 1e-9)
                << c.what;
            Vec3 d0 = derivative(std::nextafter(before, -1e300)), d1 = derivative(after);
            EXPECT_LT(dist(d0, d1), 1e-6 * (1 + dist(d1, {}))) << c.what << " at " << before;
            Vec3 b0 = bend(std::nextafter(before, -1e300), -1), b1 = bend(after, 1);
            EXPECT_LT(dist(b0, b1), 1e-3 * (1 + dist(b1, {}))) << c.what << " at " << before;
        }
    }
    // A square's corners give a round curve: it bulges past the sides' middles.
    geometry::Spline sq = geometry::spline_through_closed(cases[0].fit);
    double low = 1e300;
    for (double t = 0; t <= 1; t += 0.001) {
        auto dom = geometry::spline_domain(sq);
        low = std::min(low, geometry::spline_at(sq, dom->first + (dom->second - dom->first) * t).y);
    }
    EXPECT_LT(low, -0.5);
    EXPECT_TRUE(geometry::spline_through_closed({{1, 1, 0}, {1, 1, 0}}).control.empty());
}

TEST(RenderSpline, FitPointsOnlyDrawTheCurveThroughThem) {
    // Through (10,50), (50,80), (90,50): a smooth arch, its top at (50,80),
    // not two straight segments (which would pass (30,65) exactly).
    const std::string fit = "0\nSPLINE\n8\n0\n62\n1\n70\n8\n71\n3\n72\n0\n73\n0\n74\n3\n"
                            "11\n10\n21\n50\n11\n50\n21\n80\n11\n90\n21\n50\n";
    Image img = render(dxf("", "", "", fit));
    EXPECT_NE(img.at(50, 20), kWhite);        // the top
    EXPECT_EQ(inked(img, 28, 33, 32, 37), 0); // straight segments' middle
    EXPECT_GT(inked(img, 24, 20, 34, 32), 0); // the arch runs above it
    // Leaving straight up and arriving straight down: an arch over the chord.
    const std::string tangents = "0\nSPLINE\n8\n0\n62\n1\n70\n8\n71\n3\n72\n0\n73\n0\n74\n2\n"
                                 "12\n0\n22\n1\n32\n0\n13\n0\n23\n-1\n33\n0\n"
                                 "11\n30\n21\n50\n11\n70\n21\n50\n";
    Image arch = render(dxf("", "", "", tangents));
    EXPECT_GT(inked(arch, 0, 0, 99, 45), 0);   // above the chord
    EXPECT_EQ(inked(arch, 0, 52, 99, 99), 0);  // never below it
    EXPECT_EQ(inked(arch, 45, 49, 55, 51), 0); // not the straight chord
    // Closed (70 bit 1): round through a square's corners and back to the
    // first, bulging past every side, the closing one too.
    const std::string closed = "0\nSPLINE\n8\n0\n62\n1\n70\n9\n71\n3\n72\n0\n73\n0\n74\n4\n"
                               "11\n30\n21\n30\n11\n70\n21\n30\n11\n70\n21\n70\n11\n30\n21\n70\n";
    Image ring = render(dxf("", "", "", closed));
    for (auto [x0, y0, x1, y1] :
         {std::array<int, 4>{45, 71, 55, 80}, {45, 20, 55, 29}, {20, 45, 29, 55}, {71, 45, 80, 55}})
        EXPECT_GT(inked(ring, x0, y0, x1, y1), 0) << x0 << "," << y0;
    EXPECT_EQ(inked(ring, 35, 35, 65, 65), 0); // nothing crosses the inside
}

// ---- donuts and wide arcs ---------------------------------------------------

TEST(RenderWidePolylines, DonutsAreFilledRingsAndDiscs) {
    // A donut centred at (30,50), centre-line radius 10, width 8: ring 6..14.
    const std::string ring = "0\nLWPOLYLINE\n8\n0\n62\n5\n90\n2\n70\n1\n43\n8\n"
                             "10\n20\n20\n50\n42\n1\n10\n40\n20\n50\n42\n1\n";
    // Inner diameter 0: a disc of radius 10 around (75,50).
    const std::string disc = "0\nLWPOLYLINE\n8\n0\n62\n5\n90\n2\n70\n1\n43\n10\n"
                             "10\n70\n20\n50\n42\n1\n10\n80\n20\n50\n42\n1\n";
    Image img = render(dxf("", "", "", ring + disc));
    constexpr uint32_t kBlue = 0x0000FF;
    EXPECT_EQ(img.at(30, 50), kWhite); // the hole
    EXPECT_EQ(img.at(33, 50), kWhite);
    for (double deg = 0; deg < 360; deg += 15) { // the ring all round, the same width
        double a = deg * M_PI / 180;
        EXPECT_EQ(img.at(int(std::lround(30 + 10 * std::cos(a))),
                         int(std::lround(50 - 10 * std::sin(a)))),
                  kBlue)
            << deg;
        EXPECT_EQ(img.at(int(std::lround(30 + 16 * std::cos(a))),
                         int(std::lround(50 - 16 * std::sin(a)))),
                  kWhite)
            << deg;
        EXPECT_EQ(img.at(int(std::lround(75 + 8.5 * std::cos(a))),
                         int(std::lround(50 - 8.5 * std::sin(a)))),
                  kBlue)
            << deg;
        EXPECT_EQ(img.at(int(std::lround(75 + 11.5 * std::cos(a))),
                         int(std::lround(50 - 11.5 * std::sin(a)))),
                  kWhite)
            << deg;
    }
    EXPECT_EQ(img.at(75, 50), kBlue); // the disc's centre
}

TEST(RenderWidePolylines, TaperedArcsFollowTheCircle) {
    // A half circle of radius 1000 around the origin, tapering from width 40
    // to 20, seen closely (5 pixels a unit) at its outer edge a little past its top.
    const std::string arc = "0\nLWPOLYLINE\n8\n0\n62\n5\n90\n2\n70\n0\n"
                            "10\n1000\n20\n0\n40\n40\n41\n20\n42\n1\n10\n-1000\n20\n0\n";
    const double look = 92.37 * M_PI / 180;
    const double cx = 1012 * std::cos(look), cy = 1012 * std::sin(look);
    RenderOptions o = window100();
    o.window = Window{cx - 10, cy - 10, cx + 10, cy + 10};
    Image img = render(dxf("", "", "", arc), o);
    constexpr uint32_t kBlue = 0x0000FF;
    auto pixel = [&](double a, double radius) {
        double x = radius * std::cos(a), y = radius * std::sin(a);
        return img.at(int(std::lround((x - (cx - 10)) * 5)), int(std::lround(((cy + 10) - y) * 5)));
    };
    // The outer edge is the circle widened by the band, within half a unit:
    // not the chords of a polygon of few sides.
    for (double a = look - 0.4 * M_PI / 180; a <= look + 0.4 * M_PI / 180; a += 0.02 * M_PI / 180) {
        double half = (40 - 20 * (a / M_PI)) / 2;
        EXPECT_EQ(pixel(a, 1005), kBlue) << a;
        EXPECT_EQ(pixel(a, 1000 + half - 0.5), kBlue) << a;
        EXPECT_EQ(pixel(a, 1000 + half + 0.7), kWhite) << a;
    }
}

// ---- meshes -----------------------------------------------------------------

TEST(RenderMesh, FacesAreDrawnAsTheirEdges) {
    // Two squares side by side, 20..50 and 50..80 by 30..60, and a face whose
    // index is out of range, left out.
    const std::string mesh =
        "0\nMESH\n8\n0\n62\n1\n100\nAcDbSubDMesh\n71\n2\n72\n0\n91\n0\n92\n6\n"
        "10\n20\n20\n30\n30\n0\n10\n50\n20\n30\n30\n0\n10\n80\n20\n30\n30\n0\n"
        "10\n80\n20\n60\n30\n0\n10\n50\n20\n60\n30\n0\n10\n20\n20\n60\n30\n0\n"
        "93\n14\n90\n4\n90\n0\n90\n1\n90\n4\n90\n5\n90\n4\n90\n1\n90\n2\n90\n3\n90\n4\n"
        "90\n3\n90\n0\n90\n2\n90\n9\n94\n0\n95\n0\n";
    Image img = render(dxf("", "", "", mesh));
    constexpr uint32_t kRed = 0xFF0000;
    for (int x : {20, 50, 80}) // the upright edges
        EXPECT_EQ(img.at(x, 55), kRed) << x;
    for (int y : {40, 70}) // the level ones
        EXPECT_EQ(img.at(35, y), kRed) << y;
    EXPECT_EQ(img.at(35, 55), kWhite); // faces are not filled
    EXPECT_EQ(img.at(42, 55), kWhite); // no diagonal of the bad face
}

// ---- multileaders -----------------------------------------------------------

// A MULTILEADER whose one leader line runs from its arrowhead at (20,20) to
// the landing at (40,60), the landing 10 long to the right, arrowheads 30
// long; `content` is the
// context data's content part, `tail` the entity's own groups after it.
std::string mleader(const std::string& content, const std::string& tail) {
    return "0\nMULTILEADER\n5\n99\n8\n0\n100\nAcDbMLeader\n270\n2\n300\nCONTEXT_DATA{\n"
           "40\n1\n10\n40\n20\n60\n30\n0\n41\n5\n140\n30\n145\n1\n" +
           content +
           "302\nLEADER{\n290\n1\n291\n1\n10\n40\n20\n60\n30\n0\n11\n1\n21\n0\n31\n0\n"
           "90\n0\n40\n10\n304\nLEADER_LINE{\n10\n20\n20\n20\n30\n0\n91\n0\n305\n}\n"
           "271\n0\n303\n}\n272\n9\n273\n9\n301\n}\n"
           "340\n0\n90\n0\n170\n1\n91\n-1023410175\n171\n-2\n290\n1\n291\n1\n41\n10\n42\n30\n" +
           tail;
}

TEST(RenderMLeader, LeaderArrowLandingAndContentAreDrawn) {
    constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF;
    // Colour index 5 (blue) for the content, stored whole.
    const std::string text_content =
        "290\n1\n304\nAB\n11\n0\n21\n0\n31\n1\n340\n0\n12\n52\n22\n62\n32\n0\n13\n1\n23\n0\n33\n"
        "0\n42\n0\n43\n0\n44\n0\n45\n1\n170\n1\n90\n-1023410171\n171\n1\n296\n0\n";
    const std::string block_content =
        "290\n0\n296\n1\n341\nA0\n14\n0\n24\n0\n34\n1\n15\n70\n25\n70\n35\n0\n16\n1\n26\n1\n36\n"
        "1\n46\n0\n93\n-1023410171\n";
    // The block record table rides in after the layers.
    const std::string records =
        "0\nENDTAB\n0\nTABLE\n2\nBLOCK_RECORD\n70\n2\n"
        "0\nBLOCK_RECORD\n5\nA0\n2\nDISC\n0\nBLOCK_RECORD\n5\nA1\n2\nRING\n";
    const std::string blocks = "0\nBLOCK\n8\n0\n2\nDISC\n70\n0\n10\n0\n20\n0\n"
                               "0\nCIRCLE\n8\n0\n62\n0\n10\n0\n20\n0\n40\n5\n0\nENDBLK\n8\n0\n"
                               "0\nBLOCK\n8\n0\n2\nRING\n70\n0\n10\n0\n20\n0\n"
                               "0\nCIRCLE\n8\n0\n62\n0\n10\n0\n20\n0\n40\n0.2\n0\nENDBLK\n8\n0\n";
    // Along the leader from the tip (20,20) towards (40,60), and across it.
    const double ux = 20 / std::hypot(20, 40), uy = 40 / std::hypot(20, 40);
    auto along = [&](double a, double across) {
        return std::pair<int, int>{int(std::lround(20 + ux * a + uy * across)),
                                   int(std::lround(100 - (20 + uy * a - ux * across)))};
    };
    struct Case {
        const char* what;
        std::string entity;
        bool filled_arrow, ring_arrow, text, disc;
    } cases[] = {
        {"text content, the default arrowhead", mleader(text_content, "172\n2\n"), true, false,
         true, false},
        {"block content, a named arrowhead block", mleader(block_content, "172\n1\n342\nA1\n"),
         false, true, false, true},
    };
    for (const Case& c : cases) {
        Image img = render(dxf("", records, blocks, c.entity));
        EXPECT_EQ(img.at(along(20, 0).first, along(20, 0).second), kRed) << c.what; // the line
        EXPECT_EQ(img.at(45, 40), kRed) << c.what;                                  // the landing
        EXPECT_NE(img.at(55, 40), kRed) << c.what;                                  // its end
        auto [fx, fy] = along(20, 2); // inside the filled arrow, off the line
        EXPECT_EQ(img.at(fx, fy) == kRed, c.filled_arrow) << c.what;
        EXPECT_EQ(img.at(14, 80) == kRed, c.ring_arrow) << c.what; // radius 6 round the tip
        EXPECT_EQ(inked(img, 52, 38, 64, 43) > 0, c.text) << c.what;
        EXPECT_EQ(img.at(75, 30) == kBlue, c.disc) << c.what; // the disc's rim
        EXPECT_EQ(img.at(65, 30) == kBlue, c.disc) << c.what;
    }
}

} // namespace
} // namespace brisk::render
