// Model space built in parts on several threads and joined gives the scene
// one pass builds: the same points, arcs, runs, primitives, pens, hatches,
// pictures, clips, long texts, extents and warnings, index for index.
#include "dxf/dxf.h"
#include "librecad_library.h"
#include "render/paint.h"
#include "render/render.h"
#include "render/scene.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace brisk::render {
namespace {

namespace fs = std::filesystem;

// Coordinates are compared with ==, with no tolerance: the parts must reproduce the one-pass
// numbers exactly, so a sum taken in another order that changes a last bit counts as a difference.
bool same(P2 a, P2 b) {
    return a.x == b.x && a.y == b.y;
}
// Two empty boxes are equal whatever corners they hold; the corners are compared as soon as one of
// the boxes is not empty.
bool same(const Box2& a, const Box2& b) {
    return (a.empty() && b.empty()) ||
           (a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1);
}
bool same(const geometry::EllipseArc& a, const geometry::EllipseArc& b) {
    return a.centre == b.centre && a.u == b.u && a.v == b.v && a.t0 == b.t0 && a.t1 == b.t1;
}
// first and arc are compared as plain numbers, so a joined scene must also number its points and
// arcs as one pass does, not merely hold equal shapes.
bool same(const Sub& a, const Sub& b) {
    return a.first == b.first && a.count == b.count && a.arc == b.arc && a.closed == b.closed;
}
bool same(const Prim& a, const Prim& b) {
    return a.kind == b.kind && a.ray == b.ray && a.text == b.text && a.style == b.style &&
           a.sub_first == b.sub_first && a.sub_count == b.sub_count && a.extra == b.extra &&
           a.clip == b.clip && same(a.box, b.box);
}
bool same(const PatternLine& a, const PatternLine& b) {
    return same(a.base, b.base) && same(a.dir, b.dir) && same(a.offset, b.offset) &&
           a.dashes == b.dashes;
}
// The four-iterator form of std::equal returns false when the lengths differ, so a missing pattern
// line is a difference and not a read past the end.
bool same(const HatchFill& a, const HatchFill& b) {
    return a.solid == b.solid && a.alpha == b.alpha &&
           std::equal(a.lines.begin(), a.lines.end(), b.lines.begin(), b.lines.end(),
                      [](auto& x, auto& y) { return same(x, y); });
}
// Order counts at both levels: the same polygon begun at another corner, or two polygons swapped,
// is a different region.
bool same(const ClipRegion& a, const ClipRegion& b) {
    return std::equal(a.polygons.begin(), a.polygons.end(), b.polygons.begin(), b.polygons.end(),
                      [](auto& x, auto& y) {
                          return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                                            [](P2 p, P2 q) { return same(p, q); });
                      });
}
// Each part loads a picture file of its own: the pixels are compared.
std::string pixels_of(cairo_surface_t* s) {
    // Cairo may still hold pending drawing for the surface; it has to be flushed before its bytes
    // are read directly.
    cairo_surface_flush(s);
    const char* d = reinterpret_cast<const char*>(cairo_image_surface_get_data(s));
    // The width is appended because bytes alone do not tell the shape: at four bytes a pixel, 2 by
    // 8 and 4 by 4 both give 64 bytes, and only the suffix 2 or 4 tells them apart.
    return std::string(d, size_t(cairo_image_surface_get_stride(s)) *
                              size_t(cairo_image_surface_get_height(s))) +
           std::to_string(cairo_image_surface_get_width(s));
}
bool same(const ScenePicture& a, const ScenePicture& b) {
    return same(a.origin, b.origin) && same(a.u, b.u) && same(a.v, b.v) &&
           pixels_of(a.surface.get()) == pixels_of(b.surface.get());
}
// The groups are compared through their pointers, by content, since each build may hold its own
// copy; both pointers must be set.
bool same(const SceneText& a, const SceneText& b) {
    return *a.groups == *b.groups && a.m.m == b.m.m && a.identity == b.identity;
}

template <class T>
void expect_same_list(const std::vector<T>& one, const std::vector<T>& parts, const char* what,
                      const std::string& label) {
    // The size check guards the indexing below. A fatal assertion returns from this helper only,
    // so expect_same goes on to the next list.
    ASSERT_EQ(one.size(), parts.size()) << label << ": " << what;
    for (size_t i = 0; i < one.size(); ++i)
        if (!same(one[i], parts[i])) {
            // Only the first difference is reported: one element too many early in a list would
            // shift all that follow and bury the cause.
            ADD_FAILURE() << label << ": " << what << " " << i << " differs";
            return;
        }
}

// The lists refer to each other by index, primitives to runs and runs to points, so a fault in an
// early list often explains those reported after it. The label tells which drawing or number of
// parts failed.
void expect_same(const Scene& one, const Scene& parts, const std::string& label) {
    expect_same_list(one.points, parts.points, "point", label);
    expect_same_list(one.arcs, parts.arcs, "arc", label);
    expect_same_list(one.subs, parts.subs, "run", label);
    expect_same_list(one.prims, parts.prims, "primitive", label);
    EXPECT_EQ(one.styles, parts.styles) << label;
    EXPECT_EQ(one.linetypes, parts.linetypes) << label;
    expect_same_list(one.hatches, parts.hatches, "hatch", label);
    expect_same_list(one.pictures, parts.pictures, "picture", label);
    expect_same_list(one.clips, parts.clips, "clip", label);
    expect_same_list(one.texts, parts.texts, "long text", label);
    EXPECT_TRUE(same(one.extents, parts.extents)) << label;
    EXPECT_EQ(one.warnings, parts.warnings) << label;
    EXPECT_EQ(one.text_drawing, parts.text_drawing) << label;
    EXPECT_EQ(one.pdmode, parts.pdmode) << label;
    EXPECT_EQ(one.pdsize, parts.pdsize) << label;
}

// Frames the scene by fit_view, paints it into a fresh image and returns the bytes. They are
// copied into the string before the surface is destroyed, so the result outlives it.
std::string painted(const Scene& s, const RenderOptions& o) {
    View v = fit_view(s, o);
    auto list = prepare_paint(s, v, o, 1);
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, v.width, v.height);
    paint_image(img, *list);
    std::string px = pixels_of(img);
    cairo_surface_destroy(img);
    return px;
}

// The picture of a scene left in the parts it was built in.
std::string painted_from_parts(const drawing::Drawing& d, const RenderOptions& o, size_t parts) {
    ::brisk::render::SceneParts built = build_scene_parts(d, o, parts);
    // The view is taken from the whole, which has extents but no primitives here; wrong extents
    // would shift every pixel even if the parts were right.
    View v = fit_view(built.whole, o);
    auto list = prepare_paint(built.whole, built.parts, v, o);
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, v.width, v.height);
    paint_image(img, *list);
    std::string px = pixels_of(img);
    cairo_surface_destroy(img);
    return px;
}

// A folder of this test's own, removed when it ends.
struct TempDir {
    // The process id keeps test programs running side by side out of each other's folder. Tests
    // within one process reuse the name one after another, as each removes the folder at its end.
    fs::path path = fs::path(BRISK_BINARY_DIR) / ("scene_parts_test-" + std::to_string(getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() {
        // With an error code, a failed removal is ignored instead of throwing out of a destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Writes with the stream's default six significant digits, so 3.0 becomes 3 and 0.2 * 2 becomes
// 0.4, without the noise of the last binary digits.
std::string num(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

// In DXF the y of a point has the code of its x plus 10: xy(10, 45, 4) writes 45 under code 10 and
// 4 under code 20.
std::string xy(int code, double x, double y) {
    return std::to_string(code) + "\n" + num(x) + "\n" + std::to_string(code + 10) + "\n" + num(y) +
           "\n";
}
// Adds a z of 0 under the x code plus 20, so at(11, ...) writes codes 11, 21 and 31.
std::string at(int code, double x, double y) {
    return xy(code, x, y) + std::to_string(code + 20) + "\n0\n";
}

// A drawing of every kind of piece a scene holds, `rows` times over, each
// row a little different so that the parts need pens of their own and
// share others: strokes, arcs, markers, infinite lines, wide polylines,
// solid and pattern hatches, block references with texts and constant
// attributes, clipped pictures (one file found, one not), long texts kept
// as their entities, a text in a font no one has, and entities that are
// skipped (an unknown type, a reference to a block that is not there).
std::string mixed_drawing(int rows) {
    std::string e;
    for (int i = 0; i < rows; ++i) {
        double y = i * 12;
        // Layers repeat every 3 rows and colours every 5, so a pair of them returns after 15 rows:
        // parts cut from 120 rows meet both pens they share and pens in another first-use order.
        std::string layer = "8\n" + std::string(i % 3 ? "Walls" : "0") + "\n";
        std::string colour = "62\n" + std::to_string(1 + i % 5) + "\n";
        e += "0\nLINE\n" + layer + colour + at(10, 0, y) + at(11, 10, y + 3);
        e += "0\nLINE\n" + layer + "6\nDASHED\n" + at(10, 0, y + 1) + at(11, 40, y + 1);
        e += "0\nCIRCLE\n" + layer + at(10, 15, y) + "40\n" + num(2 + i % 4) + "\n";
        // The end angle grows by a degree a row, from 100 to 219, so no two arcs are alike and one
        // joined at the wrong index shows.
        e += "0\nARC\n" + layer + colour + at(10, 22, y) + "40\n3\n50\n10\n51\n" + num(100 + i) +
             "\n";
        e += "0\nPOINT\n" + layer + at(10, 28, y);
        e += "0\nTEXT\n" + layer + at(10, 30, y) + "40\n2\n1\nRow " + std::to_string(i) + "\n";
        // The width runs through 0, 0.2 and 0.4, giving thin and wide polylines in turn.
        e += "0\nLWPOLYLINE\n" + layer + "90\n3\n70\n0\n43\n" + num(0.2 * (i % 3)) + "\n" +
             xy(10, 40, y) + xy(10, 45, y + 4) + xy(10, 50, y);
        // Codes recur in a hatch with other meanings, so their order matters: the first point is
        // the elevation, and the four after the path header are the corners of a 5 by 5 square.
        // Odd rows are solid; even rows add the one line of their pattern.
        e +=
            "0\nHATCH\n" + layer + colour + at(10, 0, 0) + "210\n0\n220\n0\n230\n1\n2\n" +
            (i % 2 ? "SOLID\n70\n1\n" : "ANSI31\n70\n0\n") +
            "71\n0\n91\n1\n92\n2\n72\n0\n73\n1\n93\n4\n" + xy(10, 55, y) + xy(10, 60, y) +
            xy(10, 60, y + 5) + xy(10, 55, y + 5) + "97\n0\n75\n0\n76\n1\n" +
            (i % 2
                 ? ""
                 : "52\n0\n41\n1\n77\n0\n78\n1\n53\n45\n43\n0\n44\n0\n45\n-0.7\n46\n0.7\n79\n0\n") +
            "98\n0\n";
        // Odd rows stretch the block to twice its width, which turns its circle into an ellipse,
        // and each row turns it 7 degrees further.
        e += "0\nINSERT\n" + layer + "2\nB\n" + at(10, 65, y) + "41\n" + num(1 + i % 2) +
             "\n42\n1\n50\n" + num(i * 7) + "\n";
        if (i % 4 == 1)
            e += "0\nXLINE\n" + layer + "100\nAcDbXline\n" + at(10, 0, y) + at(11, 1, 0.01 * i);
        // Rows 2, 12, 22 and so on use the picture that exists, rows 7, 17, 27 and so on the
        // missing one: 12 of each in 120 rows.
        if (i % 5 == 2) // clipped to a triangle of its pixels
            e += "0\nIMAGE\n8\n0\n100\nAcDbRasterImage\n" + at(10, 80, y) + at(11, 2, 0) +
                 at(12, 0, 2) + "13\n2\n23\n2\n340\n" + (i % 10 == 2 ? "A01" : "A02") +
                 "\n70\n7\n280\n1\n71\n2\n91\n3\n14\n-0.5\n24\n-0.5\n14\n1.5\n24\n-0.5\n14\n-0.5\n"
                 "24\n1.5\n";
        // The remainders here and in the next line fix the counts the warnings test expects;
        // changing them or the number of rows changes its texts.
        if (i % 7 == 3) e += "0\nFOOBAR\n8\n0\n";
        if (i % 11 == 4) e += "0\nINSERT\n8\n0\n2\nNOPE\n" + at(10, 0, y);
        if (i % 9 == 5) e += "0\nTEXT\n8\n0\n7\nGone\n" + at(10, 90, y) + "40\n2\n1\nNo font\n";
        // Each such text has 2000 times 10 characters. In 120 rows there are nine of them, rows 6
        // to 110 in steps of 13.
        if (i % 13 == 6) { // more points than a scene keeps for a text
            std::string words;
            for (int k = 0; k < 2000; ++k)
                words += "Long text ";
            e += "0\nTEXT\n8\n0\n" + at(10, 100, y) + "40\n1\n1\n" + words + "\n";
        }
    }
    // The line in block B has colour 0, by block, so it takes its colour from each reference, and
    // the attribute definition has flag 2, constant, so references show it without an attribute of
    // their own. Layer Walls carries a lineweight, which matters once lineweights are painted.
    // Images find their definitions by the handles A01 and A02.
    return "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n9\n$PDMODE\n70\n3\n9\n$PDSIZE\n40\n1\n"
           "0\nENDSEC\n0\nSECTION\n2\nTABLES\n"
           "0\nTABLE\n2\nLTYPE\n70\n1\n0\nLTYPE\n2\nDASHED\n70\n0\n3\n__ __\n72\n65\n73\n2\n40\n"
           "2.0\n49\n1.0\n49\n-1.0\n0\nENDTAB\n"
           "0\nTABLE\n2\nLAYER\n70\n2\n0\nLAYER\n2\n0\n70\n0\n62\n7\n6\nCONTINUOUS\n"
           "0\nLAYER\n2\nWalls\n70\n0\n62\n3\n6\nCONTINUOUS\n370\n50\n0\nENDTAB\n"
           "0\nTABLE\n2\nSTYLE\n70\n2\n0\nSTYLE\n2\nStandard\n70\n0\n40\n0\n41\n1\n3\ntxt\n"
           "0\nSTYLE\n2\nGone\n70\n0\n40\n0\n41\n1\n3\nno_such_font.shx\n0\nENDTAB\n0\nENDSEC\n"
           "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nB\n70\n2\n" +
           at(10, 0, 0) + "0\nLINE\n8\n0\n62\n0\n" + at(10, 0, 0) + at(11, 4, 4) +
           "0\nCIRCLE\n8\n0\n" + at(10, 2, 2) + "40\n1\n" + "0\nTEXT\n8\n0\n" + at(10, 0, 5) +
           "40\n1\n1\nIn B\n0\nATTDEF\n8\n0\n" + at(10, 0, -2) +
           "40\n1\n1\nConstant\n3\nPrompt\n2\nTAG\n70\n2\n0\nENDBLK\n8\n0\n0\nENDSEC\n"
           "0\nSECTION\n2\nENTITIES\n" +
           e +
           "0\nENDSEC\n0\nSECTION\n2\nOBJECTS\n"
           "0\nIMAGEDEF\n5\nA01\n100\nAcDbRasterImageDef\n90\n0\n1\nquad.png\n10\n2\n20\n2\n"
           "0\nIMAGEDEF\n5\nA02\n100\nAcDbRasterImageDef\n90\n0\n1\nmissing.png\n10\n2\n20\n2\n"
           "0\nENDSEC\n0\nEOF\n";
}

void write_quad_png(const fs::path& path) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 2, 2);
    cairo_surface_flush(s);
    unsigned char* d = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    // An RGB24 pixel is a 32-bit word with red in bits 16 to 23. Four different colours make a
    // flipped or turned picture visible.
    const uint32_t colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
    // k / 2 is the row and k % 2 the column: k = 2 is the first pixel of the second row, blue.
    // Rows are stepped by the stride in bytes, before the cast.
    for (int k = 0; k < 4; ++k)
        reinterpret_cast<uint32_t*>(d + (k / 2) * stride)[k % 2] = colours[k];
    // Cairo must be told that the pixels were changed behind its back before it uses the surface
    // again.
    cairo_surface_mark_dirty(s);
    ASSERT_EQ(cairo_surface_write_to_png(s, path.string().c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
}

// The fixture has the name of the library's type for unjoined parts, so the tests write that type
// in full as ::brisk::render::SceneParts.
class SceneParts : public ::testing::Test {
  protected:
    void SetUp() override {
        write_quad_png(dir.path / "quad.png");
        auto r = dxf::read_memory(mixed_drawing(120), "mixed.dxf");
        // A fatal failure in SetUp keeps the test body from running, so the tests may use d
        // without checking it.
        ASSERT_TRUE(r.drawing) << r.error;
        d = std::move(r.drawing);
        // The drawing was read from memory and has no folder; this path gives it one, where the
        // relative name quad.png can be found.
        d->file_name = (dir.path / "mixed.dxf").string();
    }
    static RenderOptions picture_options() {
        RenderOptions o;
        o.width = 400;
        o.height = 300;
        o.lineweights = true;
        return o;
    }
    TempDir dir;
    std::unique_ptr<drawing::Drawing> d;
};

TEST_F(SceneParts, EveryKindOfPieceIsJoinedAsOnePassMakesIt) {
    RenderOptions o = picture_options();
    Scene one = build_scene(*d, o, 1);
    // The drawing has every kind of piece, in many parts of model space.
    ASSERT_GT(one.pictures.size(), 4u);
    ASSERT_GT(one.clips.size(), 4u);
    ASSERT_GT(one.texts.size(), 4u);
    ASSERT_GT(one.hatches.size(), 100u);
    ASSERT_GT(one.arcs.size(), 100u);
    ASSERT_GT(one.styles.size(), 5u);
    std::string pixels = painted(one, o);
    for (size_t parts : {2, 3, 7, 16}) {
        Scene joined = build_scene(*d, o, parts);
        std::string label = std::to_string(parts) + " parts";
        expect_same(one, joined, label);
        // The strings are compared inside EXPECT_TRUE so that a failure prints the label and not
        // the pixels, 480,000 bytes for 400 by 300.
        EXPECT_TRUE(painted(joined, o) == pixels) << label;
    }
}

// Painting straight from the parts, never joined, gives the picture of one
// pass: the parts keep their own numbers of styles, clip regions and texts,
// and a part may start inside another part's clip region.
TEST_F(SceneParts, PaintedFromTheUnjoinedPartsAsFromOnePass) {
    RenderOptions o = picture_options();
    Scene one = build_scene(*d, o, 1);
    std::string pixels = painted(one, o);
    for (size_t parts : {2, 3, 7, 16, 37}) {
        ::brisk::render::SceneParts built = build_scene_parts(*d, o, parts);
        std::string label = std::to_string(parts) + " parts";
        ASSERT_EQ(built.parts.size(), parts) << label;
        // The whole keeps only what belongs to the scene at large, such as extents, warnings and
        // long texts; primitives and points stay in the parts.
        EXPECT_TRUE(built.whole.prims.empty() && built.whole.points.empty()) << label;
        EXPECT_TRUE(same(one.extents, built.whole.extents)) << label;
        EXPECT_EQ(one.warnings, built.whole.warnings) << label;
        expect_same_list(one.texts, built.whole.texts, "long text", label);
        EXPECT_TRUE(painted_from_parts(*d, o, parts) == pixels) << label;
    }
    // Small enough for one part: that part is the whole scene.
    ::brisk::render::SceneParts single = build_scene_parts(*d, o, 1);
    ASSERT_EQ(single.parts.size(), 1u);
    expect_same(one, single.parts[0], "one part");
}

// Clipped block references, each followed by a line across it: cut
// anywhere, a part starts inside the clip region the part before ended in.
TEST(ScenePartsClipped, APartThatStartsInAClipRegionPaintsAsOnePass) {
    std::string e;
    for (int i = 0; i < 40; ++i) {
        // The references stand in a grid of 8 columns, 3 units apart: i = 10 gives x = 6, y = 3.
        double x = (i % 8) * 3, y = (i / 8) * 3;
        e += "0\nINSERT\n5\n" + std::to_string(100 + i) +
             "\n102\n{ACAD_XDICTIONARY\n360\nD1\n102\n}\n8\n0\n2\nB\n" + at(10, x, y);
        // This line is not clipped and reaches from 1 unit left of the reference to 3 right of it,
        // beyond the clip's 2 units. It shows whether a region is ended in time.
        e += "0\nLINE\n8\n0\n62\n" + std::to_string(1 + i % 6) + "\n" + at(10, x - 1, y + 1) +
             at(11, x + 3, y + 0.5);
    }
    // Each reference leads through its dictionary D1, ACAD_FILTER and SPATIAL to the one filter
    // D3, a rectangle from (0, 0) to (2, 1.5). The block's line and circle both reach outside it,
    // so losing the clip changes the pixels.
    std::string dxf = "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nB\n70\n0\n" + at(10, 0, 0) +
                      "0\nLINE\n8\n0\n62\n1\n" + at(10, -1, -1) + at(11, 3, 3) +
                      "0\nCIRCLE\n8\n0\n62\n5\n" + at(10, 1, 1) +
                      "40\n1.2\n0\nENDBLK\n8\n0\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + e +
                      "0\nENDSEC\n0\nSECTION\n2\nOBJECTS\n"
                      "0\nDICTIONARY\n5\nD1\n100\nAcDbDictionary\n3\nACAD_FILTER\n350\nD2\n"
                      "0\nDICTIONARY\n5\nD2\n100\nAcDbDictionary\n3\nSPATIAL\n360\nD3\n"
                      "0\nSPATIAL_FILTER\n5\nD3\n100\nAcDbFilter\n100\nAcDbSpatialFilter\n70\n2\n"
                      "10\n0\n20\n0\n10\n2\n20\n1.5\n71\n1\n0\nENDSEC\n0\nEOF\n";
    // A name before :: is looked up among namespaces and types only, so the local string dxf does
    // not hide the namespace.
    auto r = dxf::read_memory(dxf, "clipped.dxf");
    ASSERT_TRUE(r.drawing) << r.error;
    RenderOptions o;
    o.width = 240;
    o.height = 160;
    Scene one = build_scene(*r.drawing, o, 1);
    ASSERT_GE(one.clips.size(), 40u);
    std::string pixels = painted(one, o);
    for (size_t parts : {2, 3, 5, 9, 16, 27})
        EXPECT_TRUE(painted_from_parts(*r.drawing, o, parts) == pixels) << parts << " parts";
}

// Each part meets the skipped entities and the missing files and fonts on
// its own; the scene says each thing once, counted over all the parts.
TEST_F(SceneParts, WarningsAreThoseOfOnePass) {
    RenderOptions o;
    Scene one = build_scene(*d, o, 1);
    auto has = [&](const std::string& w) {
        // Exactly one: a warning repeated by several parts fails just as a missing one does.
        return std::count(one.warnings.begin(), one.warnings.end(), w) == 1;
    };
    // In 120 rows, i % 7 == 3 holds for 3, 10, ... 115, which is 17 rows, and i % 11 == 4 for 4,
    // 15, ... 114, which is 11.
    EXPECT_TRUE(has("skipped 17 FOOBAR entities: this entity type is not drawn"));
    EXPECT_TRUE(has("skipped 11 INSERT entities: block definition missing (e.g. NOPE)"));
    // Twelve images name the missing file, yet one warning may mention it. Only the file name is
    // looked for, not the wording.
    EXPECT_TRUE(std::count_if(one.warnings.begin(), one.warnings.end(), [](const std::string& w) {
                    return w.find("missing.png") != std::string::npos;
                }) == 1);
    for (size_t parts : {5, 16})
        EXPECT_EQ(build_scene(*d, o, parts).warnings, one.warnings) << parts << " parts";
}

// The scene of some top-level entities in the order asked, each one's
// first primitive told, whatever the number of parts; records that are not
// live entities of model space are passed over.
TEST_F(SceneParts, EntityStartsAreThoseOfOnePass) {
    std::vector<drawing::ObjectId> all;
    for (drawing::ObjectId id = d->first_live(d->entities()); id != drawing::kNoObject;
         id = d->next_live(id))
        all.push_back(id);
    ASSERT_GT(all.size(), 1000u);
    std::vector<drawing::ObjectId> only;
    // Every third entity, last first, so the order asked differs from the order of the drawing.
    for (size_t i = 0; i < all.size(); i += 3)
        only.push_back(all[all.size() - 1 - i]);                   // backwards
    only.push_back(d->blocks()[size_t(d->find_block("B"))].begin); // a block's record
    only.push_back(all[4]);
    // Erased only after its id was listed, so the list names a record that is no longer live.
    d->set_life(all[4], drawing::Life::Erased);
    std::vector<drawing::ObjectId> drawn;
    // The expected result: the ids in the order asked, less the block's record, which has another
    // container, and the erased entity.
    for (drawing::ObjectId id : only)
        if (d->is_live(id) && d->get(id)->container == d->entities()) drawn.push_back(id);
    ASSERT_LT(drawn.size(), only.size());
    RenderOptions o;
    // The null list is the case without a selection; it has no expected ids of its own, so the
    // one-pass result alone is its measure.
    const std::vector<drawing::ObjectId>* lists[] = {&only, nullptr};
    for (const std::vector<drawing::ObjectId>* list : lists) {
        std::vector<EntityStart> one_starts;
        Scene one = build_scene_of(*d, o, list, one_starts, 1);
        ASSERT_FALSE(one.prims.empty());
        for (size_t parts : {4, 16}) {
            std::vector<EntityStart> starts;
            Scene joined = build_scene_of(*d, o, list, starts, parts);
            std::string label = std::to_string(parts) + " parts" + (list ? " of some" : "");
            expect_same(one, joined, label);
            ASSERT_EQ(starts.size(), one_starts.size()) << label;
            for (size_t i = 0; i < starts.size(); ++i) {
                EXPECT_EQ(starts[i].id, one_starts[i].id) << label << " " << i;
                // first_prim is an index into the joined scene, so it must match one pass even for
                // entities built in a later part.
                EXPECT_EQ(starts[i].first_prim, one_starts[i].first_prim) << label << " " << i;
            }
        }
        if (list) {
            ASSERT_EQ(one_starts.size(), drawn.size());
            for (size_t i = 0; i < drawn.size(); ++i)
                EXPECT_EQ(one_starts[i].id, drawn[i]) << i;
        }
    }
}

// The drawings of librecad-data, each built in parts and in one pass.
TEST(SceneLibrary, LibraryDrawingsBuildTheSameSceneInParts) {
    std::vector<fs::path> files = testing::librecad_drawings();
    // Skipping returns from the test here, so a machine without the drawings does not fail on the
    // count at the end.
    if (files.empty()) GTEST_SKIP() << testing::kLibrecadLibrary << " is absent (librecad-data)";
    size_t compared = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        auto r = dxf::read_file(files[i].string());
        if (!r.drawing) continue;
        RenderOptions o;
        // The first four files already go through all four pairs of background and lineweights.
        o.black_background = i % 2;
        o.lineweights = i % 3 == 0;
        Scene one = build_scene(*r.drawing, o, 1);
        expect_same(one, build_scene(*r.drawing, o, 5), files[i].string());
        // Counts only scenes with at least one primitive for each of the five parts. Smaller ones
        // are compared too, but do not count towards the floor that keeps this test from passing
        // on almost nothing.
        compared += one.prims.size() >= 5;
    }
    EXPECT_GT(compared, 100u);
}

} // namespace
} // namespace brisk::render
