// Pictures of small drawings, checked pixel by pixel: the window 0,0-100,100
// on a 100x100 picture puts world (x, y) at pixel (x, 100 - y).
#include "dxf/dxf.h"
#include "librecad_library.h"
#include "png_image.h"
#include "render/paint.h"
#include "render/render.h"
#include "render/scene.h"
#include "render_command.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace brisk::render {
namespace {

namespace fs = std::filesystem;

// The folder hangs on a function-local static, so it is named at the first call and its destructor
// runs at normal process exit. Each call creates the folder again if it is gone and does nothing
// when it is there. The process id in the name keeps cases running in parallel processes from
// overwriting each other's t.png.
fs::path temp_dir() {
    // One folder per process (CTest runs the cases side by side), removed
    // when the process ends.
    static const struct Dir {
        fs::path path =
            fs::path(BRISK_BINARY_DIR) / ("render_test_out-" + std::to_string(getpid()));
        // Removal goes through an error_code, because an exception leaving a destructor would end
        // the process.
        ~Dir() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } dir;
    fs::create_directories(dir.path);
    return dir.path;
}

// A drawing from the groups of its layers, blocks and entities (as "code\nvalue\n" text).
std::string dxf(const std::string& layers, const std::string& blocks, const std::string& entities) {
    // The linetype table is fixed: DASHED repeats every 20 units, 10 drawn and 10 left empty.
    // Layers, blocks and entities are spliced in as they are, so each argument must be whole code
    // and value pairs ending in a newline; one missing line would shift every pair after it.
    return "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n"
           "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLTYPE\n70\n1\n"
           "0\nLTYPE\n2\nDASHED\n70\n0\n3\n__ __\n72\n65\n73\n2\n40\n20.0\n49\n10.0\n49\n-10.0\n"
           "0\nENDTAB\n0\nTABLE\n2\nLAYER\n70\n1\n" +
           layers +
           "0\nENDTAB\n0\nENDSEC\n"
           "0\nSECTION\n2\nBLOCKS\n" +
           blocks + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n";
}

// A negative colour number switches the layer off, and bit 1 of the flags freezes it; the
// hidden-layer cases use both.
std::string layer(const std::string& name, int color, int flags = 0) {
    return "0\nLAYER\n2\n" + name + "\n70\n" + std::to_string(flags) + "\n62\n" +
           std::to_string(color) + "\n6\nCONTINUOUS\n";
}

std::string line(double x1, double y1, double x2, double y2, const std::string& extra = "") {
    std::ostringstream s;
    // The layer group in `extra` counts only when it comes first. "8\nBlue\n" puts the line on
    // Blue, while "62\n1\n" gets the default layer 0 written before it. A layer placed later in
    // `extra` would leave the entity with two layer groups.
    bool has_layer = extra.rfind("8\n", 0) == 0;
    s << "0\nLINE\n"
      << (has_layer ? "" : "8\n0\n") << extra << "10\n"
      << x1 << "\n20\n"
      << y1 << "\n11\n"
      << x2 << "\n21\n"
      << y2 << "\n";
    return s.str();
}

using brisk::testing::Image;
using brisk::testing::load_png;

// One world unit is one pixel, so a test reads pixel positions straight off its coordinates: a
// line at world y 20 is looked for in row 80.
RenderOptions window100() {
    RenderOptions o;
    o.width = o.height = 100;
    o.window = Window{0, 0, 100, 100};
    return o;
}

// The image stays empty, with width 0, when the output was not a PNG or could not be read back.
// Image::at checks no bounds, so a test that reads pixels relies on a picture having been loaded.
struct Rendered {
    Image image;
    RenderReport report;
};

// Takes DXF text through the whole path: read, optional edit, render to a file, load the file
// back. `change` runs between reading and drawing, for states the reader itself would not produce.
// Calls with the same name overwrite one file, which works because the pixels are loaded before
// returning.
Rendered render(const std::string& text, RenderOptions o = window100(),
                const std::string& name = "t.png",
                const std::function<void(drawing::Drawing&)>& change = nullptr) {
    auto r = dxf::read_memory(text, "test.dxf");
    EXPECT_TRUE(r.drawing) << r.error;
    Rendered out;
    // A gtest ASSERT cannot be used in a function that returns a value, so a failed read is
    // recorded by EXPECT and an empty result is returned here.
    if (!r.drawing) return out;
    if (change) change(*r.drawing);
    std::string path = (temp_dir() / name).string();
    out.report = render_file_report(*r.drawing, path, o);
    EXPECT_EQ(out.report.error, "");
    // The length is tested first because size() - 4 is unsigned and would wrap round for a shorter
    // name.
    if (name.size() > 4 && name.substr(name.size() - 4) == ".png") out.image = load_png(path);
    return out;
}

// These compare with Image::at, which masks off the top byte of cairo's pixel, so they hold red,
// green and blue only.
constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0, kRed = 0xFF0000, kGreen = 0x00FF00,
                   kBlue = 0x0000FF;

// Samples the plain colours 1 to 9, the hue circle, and the greys at the end. From 10 on, ten
// entries are 15 degrees of hue: 20 is red with 255 x 15 / 60 = 63 (3F) of green, and 50, 90, 130
// and 170 are yellow, green, cyan and blue. 11 and 12 are a paler and a darker form of 10.
TEST(Aci, StandardEntries) {
    struct Case {
        int index;
        uint32_t rgb;
    } cases[] = {{1, 0xFF0000},   {2, 0xFFFF00},  {3, 0x00FF00},   {4, 0x00FFFF},   {5, 0x0000FF},
                 {6, 0xFF00FF},   {7, 0xFFFFFF},  {8, 0x808080},   {9, 0xC0C0C0},   {10, 0xFF0000},
                 {11, 0xFF7F7F},  {12, 0xA50000}, {20, 0xFF3F00},  {30, 0xFF7F00},  {40, 0xFFBF00},
                 {50, 0xFFFF00},  {90, 0x00FF00}, {130, 0x00FFFF}, {170, 0x0000FF}, {250, 0x333333},
                 {254, 0xD6D6D6}, {255, 0xFFFFFF}};
    for (const Case& c : cases)
        EXPECT_EQ(aci_rgb(c.index), c.rgb) << "ACI " << c.index;
}

// Four lines, each taking its colour another way, lie 20 units apart so that none touches the next
// one's row. True colour 65280 is 0x00FF00. The last line has no colour group and falls back to
// layer 0, whose colour 7 turns black on a white background.
TEST(Render, ColoursByIndexLayerAndTrueColour) {
    auto out = render(dxf(layer("0", 7) + layer("Blue", 5), "",
                          line(10, 20, 90, 20, "62\n1\n") +          // red by index
                              line(10, 40, 90, 40, "8\nBlue\n") +    // blue by layer
                              line(10, 60, 90, 60, "420\n65280\n") + // true colour green
                              line(10, 80, 90, 80)));                // 7: black on white
    // Stops here if no picture was loaded, since the reads below would index an empty vector.
    ASSERT_EQ(out.image.w, 100);
    EXPECT_EQ(out.image.at(50, 80), kRed);
    EXPECT_EQ(out.image.at(50, 60), kBlue);
    EXPECT_EQ(out.image.at(50, 40), kGreen);
    EXPECT_EQ(out.image.at(50, 20), kBlack);
    // Row 50 lies halfway between two lines, so any ink there would mean a line too wide or out of
    // place.
    EXPECT_EQ(out.image.at(50, 50), kWhite);
    EXPECT_TRUE(out.report.warnings.empty());
}

// Colour 7 is the one that depends on the background. Row 20 is read as well, to show that the
// background really changed and the picture is not simply all white.
TEST(Render, BlackBackgroundTurnsColourSevenWhite) {
    RenderOptions o = window100();
    o.black_background = true;
    auto out = render(dxf(layer("0", 7), "", line(10, 50, 90, 50)), o);
    EXPECT_EQ(out.image.at(50, 50), kWhite);
    EXPECT_EQ(out.image.at(50, 20), kBlack);
}

// The only entity is a line on layer L, so any pixel that is not white means the layer was drawn.
// An empty list of shown layers leaves nothing out, and "l*" matching L shows that the wildcard
// ignores case.
TEST(Render, HiddenLayersAreNotDrawn) {
    struct Case {
        const char* what;
        std::string layers;
        std::vector<std::string> shown;
        bool drawn;
    } cases[] = {
        {"switched off", layer("L", -1), {}, false},
        {"frozen", layer("L", 1, 1), {}, false},
        {"on", layer("L", 1), {}, true},
        {"left out by --layers", layer("L", 1) + layer("M", 1), {"M"}, false},
        {"named by --layers wildcard", layer("L", 1), {"l*"}, true},
    };
    for (const Case& c : cases) {
        RenderOptions o = window100();
        o.layers = c.shown;
        auto out = render(dxf(c.layers, "", line(10, 50, 90, 50, "8\nL\n")), o);
        EXPECT_EQ(out.image.count(kWhite) != 100 * 100, c.drawn) << c.what;
    }
}

// The insert is red but lies on a blue layer, so the two rules give different colours. BYBLOCK
// takes the insert's own red; the BYLAYER line on layer 0 takes the colour of the insert's layer,
// blue, and not the insert's red.
TEST(Render, BlockReferenceInheritsByBlockColourAndLayerZero) {
    std::string block = "0\nBLOCK\n8\n0\n2\nB\n70\n0\n10\n0\n20\n0\n" +
                        line(0, 0, 30, 0, "62\n0\n") + // BYBLOCK
                        line(0, 10, 30, 10) +          // layer 0, BYLAYER
                        "0\nENDBLK\n8\n0\n";
    std::string insert = "0\nINSERT\n8\nBlue\n62\n1\n2\nB\n10\n50\n20\n50\n";
    auto out = render(dxf(layer("0", 7) + layer("Blue", 5), block, insert));
    EXPECT_EQ(out.image.at(65, 50), kRed);  // BYBLOCK takes the insert's colour
    EXPECT_EQ(out.image.at(65, 40), kBlue); // layer 0 takes the insert's layer
}

// The block's line is 10 long and is placed at 50,50. An x scale of -2 makes it run from x 50 back
// to 30. A scale of 3 with a quarter turn makes it 30 long going up, world y 50 to 80, which is
// rows 50 to 20.
TEST(Render, BlockReferenceMirroredRotatedAndScaled) {
    std::string block = "0\nBLOCK\n8\n0\n2\nB\n70\n0\n10\n0\n20\n0\n" +
                        line(0, 0, 10, 0, "62\n1\n") + "0\nENDBLK\n8\n0\n";
    struct Case {
        std::string groups;
        int x, y;           // a pixel on the drawn line
        int away_x, away_y; // where the unmirrored line would be
    } cases[] = {
        {"41\n-2\n", 30, 50, 70, 50},        // mirrored in x, twice as long
        {"50\n90\n41\n3\n", 50, 25, 50, 75}, // turned a quarter: goes up
    };
    for (const Case& c : cases) {
        auto out =
            render(dxf(layer("0", 7), block, "0\nINSERT\n8\n0\n2\nB\n10\n50\n20\n50\n" + c.groups));
        EXPECT_EQ(out.image.at(c.x, c.y), kRed) << c.groups;
        EXPECT_EQ(out.image.at(c.away_x, c.away_y), kWhite) << c.groups;
    }
}

// Both references scale by 2, so the factors must multiply. With only one of them applied the line
// would end at x 30 and pixel 45 would be white; the white pixel at 55 catches a line scaled too
// far.
TEST(Render, NestedBlocks) {
    std::string blocks = "0\nBLOCK\n8\n0\n2\nINNER\n70\n0\n10\n0\n20\n0\n" +
                         line(0, 0, 10, 0, "62\n3\n") + "0\nENDBLK\n8\n0\n" +
                         "0\nBLOCK\n8\n0\n2\nOUTER\n70\n0\n10\n0\n20\n0\n"
                         "0\nINSERT\n8\n0\n2\nINNER\n10\n0\n20\n0\n41\n2\n42\n2\n"
                         "0\nENDBLK\n8\n0\n";
    auto out = render(
        dxf(layer("0", 7), blocks, "0\nINSERT\n8\n0\n2\nOUTER\n10\n10\n20\n50\n41\n2\n42\n2\n"));
    EXPECT_EQ(out.image.at(45, 50), kGreen); // 10 + 4 x 10 = 50 long
    EXPECT_EQ(out.image.at(55, 50), kWhite);
}

TEST(Render, FilledShapes) {
    // A SOLID stores its last two corners crosswise: group 12 lies above the first corner and 13
    // above the second, so the outline goes 10, 11, 13, 12.
    std::string solid = "0\nSOLID\n8\n0\n62\n1\n10\n10\n20\n10\n11\n40\n21\n10\n"
                        "12\n10\n22\n40\n13\n40\n23\n40\n";
    std::string hatch =
        "0\nHATCH\n8\n0\n62\n5\n10\n0\n20\n0\n2\nSOLID\n70\n1\n71\n0\n91\n2\n"
        // outer square 60..90 and an island 70..80: the island stays empty
        "92\n2\n72\n0\n73\n1\n93\n4\n10\n60\n20\n60\n10\n90\n20\n60\n10\n90\n20\n90\n10\n60\n"
        "20\n90\n97\n0\n"
        "92\n2\n72\n0\n73\n1\n93\n4\n10\n70\n20\n70\n10\n80\n20\n70\n10\n80\n20\n80\n10\n70\n"
        "20\n80\n97\n0\n75\n0\n76\n1\n98\n0\n";
    // Start and end widths of 8 make a band from world y 76 to 84, rows 16 to 24. Row 17 is read
    // below because a line drawn thin along the centre would leave it white.
    std::string wide = "0\nPOLYLINE\n8\n0\n62\n3\n66\n1\n10\n0\n20\n0\n40\n8\n41\n8\n"
                       "0\nVERTEX\n8\n0\n10\n10\n20\n80\n0\nVERTEX\n8\n0\n10\n50\n20\n80\n"
                       "0\nSEQEND\n8\n0\n";
    auto out = render(dxf(layer("0", 7), "", solid + hatch + wide));
    EXPECT_EQ(out.image.at(25, 75), kRed);
    EXPECT_EQ(out.image.at(65, 35), kBlue);
    EXPECT_EQ(out.image.at(75, 25), kWhite); // the island
    EXPECT_EQ(out.image.at(30, 17), kGreen); // 3 units off the centre line of a band 8 wide
}

TEST(Render, PatternHatchStaysInsideItsBoundary) {
    // One family of lines at 45 degrees, each shifted from the last by (-3.5355, 3.5355). That
    // shift is square to the lines and 5 long, which gives the spacing used in the bounds below.
    std::string hatch =
        "0\nHATCH\n8\n0\n62\n1\n10\n0\n20\n0\n2\nANSI31\n70\n0\n71\n0\n91\n1\n"
        "92\n2\n72\n0\n73\n1\n93\n4\n10\n20\n20\n20\n10\n80\n20\n20\n10\n80\n20\n80\n10\n20\n"
        "20\n80\n97\n0\n75\n0\n76\n1\n52\n0\n41\n1\n77\n0\n78\n1\n"
        "53\n45\n43\n0\n44\n0\n45\n-3.5355\n46\n3.5355\n79\n0\n98\n0\n";
    auto out = render(dxf(layer("0", 7), "", hatch));
    int inside = 0, outside = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            // A strip of pixels along the boundary counts as neither inside nor outside, since
            // antialiasing may tint it. The square from 20 to 80 is its own mirror image in y, so
            // rows need no turning over here.
            bool in = x > 21 && x < 79 && y > 21 && y < 79;
            bool out_of = x < 19 || x > 81 || y < 19 || y > 81;
            bool white = out.image.at(x, y) == kWhite;
            inside += in && !white;
            outside += out_of && !white;
        }
    EXPECT_EQ(outside, 0);
    // Lines 5 apart, 1 pixel wide: about a fifth of the area (antialiased edges add some).
    EXPECT_GT(inside, 57 * 57 / 8);
    // The inner area is 57 x 57 = 3249 pixels. A fifth is about 650; the bounds of 406 and 2436
    // leave room for edge pixels but fail an empty hatch and a solid fill.
    EXPECT_LT(inside, 57 * 57 * 3 / 4);
}

// The entity's own linetype overrides the layer's CONTINUOUS. Over 100 units a pattern of 10 on
// and 10 off covers about 50 pixels; the bounds allow for where the dashes start and for blended
// ends, while an unbroken line would give 100.
TEST(Render, DashedLinetypeLeavesGaps) {
    auto out = render(dxf(layer("0", 7), "", line(0, 50, 100, 50, "6\nDASHED\n62\n1\n")));
    int red = 0;
    for (int x = 0; x < 100; ++x)
        red += out.image.at(x, 50) == kRed;
    EXPECT_GT(red, 35);
    EXPECT_LT(red, 65);
}

TEST(Render, ExtentsLeaveOutPaperSpace) {
    // No window is set, so the view is fitted to the drawing's extents. If the paper-space line
    // (group 67 set to 1) counted, the extents would reach 600 and the model line would shrink to
    // under 2 pixels in a corner, leaving the centre white.
    RenderOptions o;
    o.width = o.height = 100;
    auto out = render(
        dxf(layer("0", 7), "", line(0, 0, 10, 10, "62\n1\n") + line(500, 500, 600, 600, "67\n1\n")),
        o);
    // The model-space line fills the picture from corner to corner.
    EXPECT_EQ(out.image.at(50, 50), kRed);
}

// Two entities of one unknown type must give a single warning that carries their number. The line
// after them shows that reading and drawing go on past what was skipped.
TEST(Render, UnknownTypesAreSkippedWithOneWarning) {
    std::string odd = "0\nFROBNICATOR\n8\n0\n10\n1\n20\n1\n";
    auto out = render(dxf(layer("0", 7), "", odd + odd + line(10, 50, 90, 50)));
    ASSERT_EQ(out.report.warnings.size(), 1u);
    EXPECT_NE(out.report.warnings[0].find("2 FROBNICATOR"), std::string::npos)
        << out.report.warnings[0];
    EXPECT_EQ(out.image.at(50, 50), kBlack);
}

TEST(Render, AwkwardEntitiesAreDrawnOrSkippedWithoutHarm) {
    std::string self =
        "0\nBLOCK\n8\n0\n2\nSELF\n70\n0\n10\n0\n20\n0\n" + line(0, 0, 1, 0) + "0\nENDBLK\n8\n0\n";
    // The reader refuses cyclic blocks; an edit can still make one.
    auto make_cycle = [](drawing::Drawing& d) {
        // The block index must be a real one, which is why SELF is put into the drawing of every
        // case, including those that never insert it.
        const drawing::BlockDef& b = d.blocks()[size_t(d.find_block("SELF"))];
        // From here on SELF contains a reference to itself, so drawing it would go on without end
        // unless the depth is limited.
        d.insert_after(b.container, b.begin,
                       drawing::GroupList{drawing::Group(0, "INSERT"), drawing::Group(8, "0"),
                                          drawing::Group(2, "SELF"),
                                          drawing::Group(10, drawing::Vec3{1, 0, 0})});
    };
    // Each case expects either a warning with a certain word in it or no warnings at all. The
    // array asks for 30000 x 30000 = 900 million copies, far too many to walk one by one, so it
    // must be refused with a warning.
    struct Case {
        const char* what;
        std::string entities;
        const char* warning; // part of a warning expected, or "" for none
    } cases[] = {
        {"missing block", "0\nINSERT\n8\n0\n2\nNOPE\n10\n5\n20\n5\n", "NOPE"},
        {"block inserting itself", "0\nINSERT\n8\n0\n2\nSELF\n10\n5\n20\n5\n", "nested"},
        {"huge array", "0\nINSERT\n8\n0\n2\nSELF\n10\n5\n20\n5\n70\n30000\n71\n30000\n", "cells"},
        {"hatch without boundary", "0\nHATCH\n8\n0\n2\nSOLID\n70\n1\n91\n0\n", "boundary"},
        {"zero circle, one-vertex polyline, empty text",
         "0\nCIRCLE\n8\n0\n10\n5\n20\n5\n40\n0\n0\nLWPOLYLINE\n8\n0\n90\n1\n10\n1\n20\n1\n"
         "0\nTEXT\n8\n0\n10\n1\n20\n1\n40\n1\n1\n\n",
         ""},
        {"far away and tiny together", line(0, 0, 1e-9, 0) + line(1e12, 1e12, 1e12 + 1, 1e12), ""},
    };
    for (const Case& c : cases) {
        RenderOptions o;
        o.width = o.height = 50;
        // An ordinary line is added to every case so that there is always something to fit the
        // picture to. The edit making the cycle is applied each time, after reading.
        auto out = render(dxf(layer("0", 7), self, c.entities + line(0, 0, 10, 10)), o, "t.png",
                          make_cycle);
        if (*c.warning) {
            bool found = false;
            for (auto& w : out.report.warnings)
                found = found || w.find(c.warning) != std::string::npos;
            EXPECT_TRUE(found) << c.what;
        } else {
            EXPECT_TRUE(out.report.warnings.empty()) << c.what;
        }
        // Checked whether or not a warning was due: a picture of the requested size must still be
        // written.
        EXPECT_EQ(out.image.w, 50) << c.what;
    }
}

// A run with a point far off the picture is cut at a band around it; one
// whose points are all near goes into the picture as it is. A flat line
// draws the same pixels either way, and a polyline does as a line does.
TEST(Render, RunsReachingFarOffDrawAsNearOnes) {
    // Three vertices at y 50.3, the last one at x_end. That y is device 49.7, between two pixel
    // centres, so the ink is shared by two rows and even a slight shift across the line would
    // change their shades.
    auto poly = [](double x_end) {
        std::ostringstream s;
        s << "0\nLWPOLYLINE\n8\n0\n90\n3\n10\n10\n20\n50.3\n10\n60\n20\n50.3\n10\n"
          << x_end << "\n20\n50.3\n";
        return s.str();
    };
    // Both end points lie beyond the right edge at 100, so the visible part, x 10 to 100, is the
    // same. Only the distance differs: 140 is near the picture, 1e9 is not.
    auto near = render(dxf(layer("0", 7), "", poly(140)), window100(), "near.png");
    auto far = render(dxf(layer("0", 7), "", poly(1e9)), window100(), "far.png");
    // The same path as two separate lines meeting at x 60, so the comparison also covers the
    // joint, which must not come out darker in one of them.
    auto lines =
        render(dxf(layer("0", 7), "", line(10, 50.3, 60, 50.3) + line(60, 50.3, 140, 50.3)),
               window100(), "lines.png");
    ASSERT_EQ(near.image.w, 100);
    // Guards the comparisons below, which two blank pictures would pass. About 180 pixels should
    // carry ink, and at least 151 are required.
    EXPECT_LT(near.image.count(kWhite), 100 * 100 - 150); // two rows of ninety pixels
    EXPECT_EQ(near.image.px, far.image.px);
    EXPECT_EQ(near.image.px, lines.image.px);
}

// The DXF escape takes exactly four hexadecimal digits, so the B after 0378 is a letter of the
// text although it could pass for a digit. U+0378 is not assigned in Unicode, so no font is
// expected to have a glyph for it, and the warning must name that code point.
TEST(Render, CharactersNoFontHasAreNamedInTheWarnings) {
    auto out =
        render(dxf(layer("0", 7), "", "0\nTEXT\n8\n0\n10\n10\n20\n40\n40\n10\n1\nA\\U+0378B\n"));
    bool named = false;
    for (const std::string& w : out.report.warnings)
        named = named || w.find("U+0378") != std::string::npos;
    EXPECT_TRUE(named);
}

// All three entities should put the same word in the same place. The TEXT stands on its insertion
// point, the MTEXT is attached at its bottom left (71 set to 7), and the ATTDEF has an empty
// default value, so its tag is what appears.
TEST(Render, TextsShowInsideTheirFrames) {
    struct Case {
        const char* what;
        std::string entity;
    } cases[] = {
        {"TEXT", "0\nTEXT\n8\n0\n62\n1\n10\n10\n20\n40\n40\n10\n1\nHELLO\n"},
        {"MTEXT", "0\nMTEXT\n8\n0\n62\n1\n10\n10\n20\n40\n40\n10\n71\n7\n1\nHELLO\n"},
        {"ATTDEF shows its tag", "0\nATTDEF\n8\n0\n62\n1\n10\n10\n20\n40\n40\n10\n1\n\n"
                                 "3\nPrompt\n2\nHELLO\n70\n0\n"},
    };
    for (const Case& c : cases) {
        auto out = render(dxf(layer("0", 7), "", c.entity));
        int inside = 0, outside = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) {
                // Any pixel that is not pure white counts as ink, blended edges included. The
                // frame has no right limit, because the width of the word depends on the font; ink
                // above, below or left of it fails the test.
                bool ink = out.image.at(x, y) != kWhite;
                // World y 40..50, x from 10: rows 50..60 (a little slack for the glyphs).
                bool in = y >= 47 && y <= 62 && x >= 8;
                (in ? inside : outside) += ink;
            }
        EXPECT_GT(inside, 40) << c.what;
        EXPECT_EQ(outside, 0) << c.what;
    }
}

// The drawing has no entities, so the red pixel can only come from the temporary vector, given in
// world coordinates with colour index 1. World y 30 is row 70.
TEST(Render, TemporaryVectorsOnTop) {
    RenderOptions o = window100();
    o.temporary.push_back({{0, 30, 0}, {100, 30, 0}, 1});
    auto out = render(dxf(layer("0", 7), "", ""), o);
    EXPECT_EQ(out.image.at(50, 70), kRed);
}

// The extension of the path chooses the format. Only the opening tag is looked for, so the test
// does not depend on how cairo writes the rest.
TEST(Render, SvgIsWritten) {
    auto r = dxf::read_memory(dxf(layer("0", 7), "", line(0, 0, 10, 10)), "t.dxf");
    ASSERT_TRUE(r.drawing);
    std::string path = (temp_dir() / "t.svg").string();
    ASSERT_EQ(render_file(*r.drawing, path, window100()), "");
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_NE(ss.str().find("<svg"), std::string::npos);
}

// A refusal is a non-empty error string. The first three requests fail on the unsupported
// extension, the zero width and the missing folder; the later ones fail because something stands
// in the way on disk.
TEST(Render, BadRequestsAreRefusedAndLeaveOldFiles) {
    auto r = dxf::read_memory(dxf(layer("0", 7), "", line(0, 0, 10, 10)), "t.dxf");
    ASSERT_TRUE(r.drawing);
    EXPECT_NE(render_file(*r.drawing, (temp_dir() / "t.jpg").string(), {}), "");
    RenderOptions zero;
    zero.width = 0;
    EXPECT_NE(render_file(*r.drawing, (temp_dir() / "z.png").string(), zero), "");
    EXPECT_NE(render_file(*r.drawing, "/nonexistent-dir/x.png", {}), "");
    // A directory in the way of the picture: the directory is still there after.
    fs::path blocked = temp_dir() / "blocked.png";
    // The picture is written under its name plus ".part" before it takes its final name. A
    // directory cannot be replaced by a file, so that last step fails, and the partial file must
    // not be left behind.
    fs::create_directories(blocked);
    EXPECT_NE(render_file(*r.drawing, blocked.string(), {}), "");
    EXPECT_TRUE(fs::is_directory(blocked));
    EXPECT_FALSE(fs::exists(blocked.string() + ".part"));
    // The new picture cannot be written beside an old one: the old one stays whole.
    fs::path old = temp_dir() / "old.png";
    {
        std::ofstream f(old, std::ios::binary);
        f << "old picture";
    }
    // A directory with the name of the partial file blocks the writing itself, before the old
    // picture could be touched.
    fs::create_directories(old.string() + ".part");
    EXPECT_NE(render_file(*r.drawing, old.string(), window100()), "");
    std::ifstream in(old, std::ios::binary);
    std::stringstream kept;
    kept << in.rdbuf();
    EXPECT_EQ(kept.str(), "old picture");
}

// Calls the command's main function directly, so exit statuses can be compared without starting a
// process.
TEST(RenderCommand, Arguments) {
    std::string drawing = (temp_dir() / "cmd.dxf").string();
    {
        // The inner scope closes the stream, so the whole drawing is on disk before the command
        // reads it.
        std::ofstream f(drawing);
        f << dxf(layer("0", 7), "", line(0, 0, 10, 10));
    }
    std::string png = (temp_dir() / "cmd.png").string();
    // The status 2 cases each break one option: a size with one number, a size with zero width, a
    // window with no width, an unknown background and an unknown option.
    struct Case {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{drawing, png}, 0},
        {{drawing, png, "--size", "64x48", "--background", "black", "--layers", "0"}, 0},
        {{drawing, png, "--window", "0,0,5,5"}, 0},
        // A wrong command line exits 2; what cannot be read or made, 1.
        {{drawing}, 1},
        {{drawing, png, "--size", "64"}, 2},
        {{drawing, png, "--size", "0x10"}, 2},
        {{drawing, png, "--window", "0,0,0,5"}, 2},
        {{drawing, png, "--background", "grey"}, 2},
        {{drawing, png, "--bogus"}, 2},
        {{(temp_dir() / "missing.dxf").string(), png}, 1},
    };
    for (const Case& c : cases) {
        std::string all;
        for (auto& a : c.args)
            all += a + " ";
        EXPECT_EQ(app::render_main(c.args), c.status) << all;
    }
    // Rendered once more because the cases above share this output path and used other sizes; 64 x
    // 48 also tells width from height.
    ASSERT_EQ(app::render_main({drawing, png, "--size", "64x48"}), 0);
    Image img = load_png(png);
    EXPECT_EQ(img.w, 64);
    EXPECT_EQ(img.h, 48);
}

// Prepared in parts at the same time and joined, the paint list draws what
// one pass over the primitives draws: hatches, clipped references, pictures
// and points of real drawings included.
TEST(RenderParts, PreparingInPartsDrawsTheSamePixels) {
    std::vector<fs::path> files = testing::librecad_drawings();
    if (files.empty()) GTEST_SKIP() << testing::kLibrecadLibrary << " is absent (librecad-data)";
    RenderOptions o;
    o.width = 160;
    o.height = 120;
    size_t compared = 0;
    for (const fs::path& file : files) {
        // Files that cannot be read are passed over, so the count at the end is what shows that
        // enough drawings took part.
        auto r = dxf::read_file(file.string());
        if (!r.drawing) continue;
        Scene scene = build_scene(*r.drawing, o);
        // One view, fitted to the scene built in one piece, serves all three ways, so a difference
        // in pixels comes from the preparing and not from the scale.
        View v = fit_view(scene, o);
        // Prepared in one pass, in 7 parts, and from a scene left in the 5
        // parts it was built in.
        SceneParts built = build_scene_parts(*r.drawing, o, 5);
        std::string pixels[3];
        for (int way = 0; way < 3; ++way) {
            // Way 0 prepares in a single part and is the reference, way 1 cuts the same scene into
            // 7, and way 2 uses the separately built scene with its parts still unjoined.
            auto list = way == 2 ? prepare_paint(built.whole, built.parts, v, o)
                                 : prepare_paint(scene, v, o, way == 0 ? 1 : 7);
            cairo_surface_t* img =
                cairo_image_surface_create(CAIRO_FORMAT_RGB24, v.width, v.height);
            paint_image(img, *list);
            cairo_surface_flush(img);
            const char* d = reinterpret_cast<const char*>(cairo_image_surface_get_data(img));
            pixels[way].assign(d, size_t(cairo_image_surface_get_stride(img)) * size_t(v.height));
            cairo_surface_destroy(img);
        }
        EXPECT_TRUE(pixels[0] == pixels[1]) << file << " draws differently in parts";
        EXPECT_TRUE(pixels[0] == pixels[2]) << file << " draws differently from unjoined parts";
        // Only scenes with at least 7 primitives count, since a smaller one cannot give each of
        // the 7 parts something to do. Requiring more than 100 of them keeps the test from passing
        // on trivial drawings.
        compared += scene.prims.size() >= 7;
    }
    EXPECT_GT(compared, 100u);
}

} // namespace
} // namespace brisk::render
