// PDF pages, papers, plot scales and layouts, as a user gets them from
// `brisk render` and `brisk info`. Pages are rasterized with pdftoppm and read
// with pdfinfo and pdftotext.
//
// data/two_viewports.dxf: model space holds a red square 0,0-100,100 (layer
// WALLS), a blue circle at 50,50 radius 20 (layer NOTES) and a red line along
// y = 50 from x -1000 to 1000. Layout1 (A4 landscape, 1:1) has two 100 x 100
// viewports centred at 70,105 (view height 125: scale 0.8) and 220,105 (view
// height 200: scale 0.5, NOTES frozen in it), and a green line along y = 10.
// Layout2 (A3 landscape) has one 200 x 200 viewport at scale 2.
#include "render/png_image.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using brisk::testing::Image;
using brisk::testing::load_png;

constexpr uint32_t kWhite = 0xFFFFFF;
const std::string kTwoViewports = std::string(BRISK_PDF_DATA) + "/two_viewports.dxf";

struct Outcome {
    int status = -1;
    std::string output; // stdout and stderr
};

Outcome run(const std::string& command) {
    Outcome r;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.output.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::string q(const std::string& s) {
    return "'" + s + "'";
}

class PdfTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::path(BRISK_BINARY_DIR) / ("pdf_test_out-" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    std::string write(const std::string& name, const std::string& text) const {
        std::ofstream(path(name)) << text;
        return path(name);
    }

    Outcome brisk(const std::string& args) const { return run(q(BRISK_EXE) + " " + args); }

    // `brisk render` that must succeed.
    void render(const std::string& drawing, const std::string& out, const std::string& args) {
        Outcome r = brisk("render " + q(drawing) + " " + q(path(out)) + " " + args);
        ASSERT_EQ(r.status, 0) << r.output;
    }

    // Page `page` of a PDF as a PNG at `dpi`.
    Image rasterize(const std::string& pdf, double dpi, int page = 1) {
        std::string base = path("page");
        Outcome r = run("pdftoppm -png -singlefile -r " + std::to_string(dpi) + " -f " +
                        std::to_string(page) + " -l " + std::to_string(page) + " " + q(path(pdf)) +
                        " " + q(base));
        EXPECT_EQ(r.status, 0) << r.output;
        return load_png(base + ".png");
    }

    fs::path dir_;
};

// Page sizes in points, in page order, as pdfinfo reports them.
std::vector<std::array<double, 2>> page_sizes(const std::string& pdf) {
    Outcome r = run("pdfinfo -f 1 -l 100 " + q(pdf));
    std::vector<std::array<double, 2>> sizes;
    std::regex re(R"(Page\s+\d+ size:\s+([0-9.]+) x ([0-9.]+) pts)");
    for (std::sregex_iterator it(r.output.begin(), r.output.end(), re), end; it != end; ++it)
        sizes.push_back({std::stod((*it)[1]), std::stod((*it)[2])});
    return sizes;
}

// Ink of `a` with no ink of `b` within `reach` pixels, as a share of a's ink.
double unmatched_ink(const Image& a, const Image& b, int reach) {
    int ink = 0, lost = 0;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) {
            if (a.at(x, y) == kWhite) continue;
            ++ink;
            bool found = false;
            for (int dy = -reach; dy <= reach && !found; ++dy)
                for (int dx = -reach; dx <= reach && !found; ++dx) {
                    int u = x + dx, v = y + dy;
                    found = u >= 0 && v >= 0 && u < b.w && v < b.h && b.at(u, v) != kWhite;
                }
            lost += !found;
        }
    return ink ? double(lost) / ink : 1.0;
}

// Hairlines come out pale once rasterized: the hue is what counts.
int red(uint32_t c) {
    return int((c >> 16) & 255);
}
int green(uint32_t c) {
    return int((c >> 8) & 255);
}
int blue(uint32_t c) {
    return int(c & 255);
}
bool reddish(uint32_t c) {
    return red(c) - green(c) > 40 && red(c) - blue(c) > 40;
}
bool bluish(uint32_t c) {
    return blue(c) - red(c) > 40 && blue(c) - green(c) > 40;
}
bool greenish(uint32_t c) {
    return green(c) - red(c) > 40 && green(c) - blue(c) > 40;
}

// Columns of row y that are inked, first to last.
std::array<int, 2> ink_span(const Image& img, int y) {
    std::array<int, 2> span{-1, -1};
    for (int x = 0; x < img.w; ++x)
        if (img.at(x, y) != kWhite) {
            if (span[0] < 0) span[0] = x;
            span[1] = x;
        }
    return span;
}

// A model space drawing: header variables and entities as "code\nvalue\n" text.
std::string model_dxf(const std::string& header, const std::string& entities) {
    return "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n" + header +
           "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n";
}

std::string line(double x1, double y1, double x2, double y2, int lineweight = -3) {
    char buf[200];
    std::snprintf(buf, sizeof buf,
                  "0\nLINE\n8\n0\n370\n%d\n10\n%g\n20\n%g\n30\n0\n11\n%g\n21\n%g\n31\n0\n",
                  lineweight, x1, y1, x2, y2);
    return buf;
}

// ---- the page against the PNG ---------------------------------------------

TEST_F(PdfTest, PageLooksLikeThePngOfTheSameDrawing) {
    struct Case {
        const char* what;
        std::string args;
    } cases[] = {
        {"model space on A4", "--paper A4"},
        {"Layout1", "--layout Layout1"},
        {"Layout2", "--layout Layout2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        render(kTwoViewports, "sheet.pdf", c.args);
        render(kTwoViewports, "sheet.png", c.args + " --dpi 50");
        Image page = rasterize("sheet.pdf", 50);
        Image png = load_png(path("sheet.png"));
        ASSERT_FALSE(page.px.empty());
        ASSERT_FALSE(png.px.empty());
        EXPECT_LE(std::abs(page.w - png.w), 1);
        EXPECT_LE(std::abs(page.h - png.h), 1);
        EXPECT_LT(unmatched_ink(png, page, 1), 0.02);
        EXPECT_LT(unmatched_ink(page, png, 1), 0.02);
    }
}

TEST_F(PdfTest, TrueTypeTextsCanBeFoundInThePage) {
    // data/texts.dxf: a TEXT and a two-line MTEXT in a TrueType style, and a
    // TEXT in the stroke font.
    std::string texts = std::string(BRISK_PDF_DATA) + "/texts.dxf";
    render(texts, "t.pdf", "");
    Outcome words = run("pdftotext " + q(path("t.pdf")) + " -");
    ASSERT_EQ(words.status, 0) << words.output;
    EXPECT_NE(words.output.find("Quarterly site plan"), std::string::npos) << words.output;
    EXPECT_NE(words.output.find("Paragraph line one"), std::string::npos) << words.output;
    EXPECT_NE(words.output.find("and Caf\xC3\xA9 two"), std::string::npos) << words.output;
    // Stroke text is drawn as lines only.
    EXPECT_EQ(words.output.find("Stroke"), std::string::npos) << words.output;
    // The words lie where their outlines are drawn: the page has ink all along them.
    Outcome boxes = run("pdftotext -bbox " + q(path("t.pdf")) + " -");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        boxes.output, m,
        std::regex(
            R"re(xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">Quarterly)re")));
    Image page = rasterize("t.pdf", 72);
    int x0 = int(std::stod(m[1])), y0 = int(std::stod(m[2])), x1 = int(std::stod(m[3])),
        y1 = int(std::stod(m[4]));
    int inked_columns = 0;
    for (int x = x0; x < x1; ++x) {
        bool any = false;
        for (int y = y0; y < y1 && !any; ++y)
            any = page.at(x, y) != kWhite;
        inked_columns += any;
    }
    EXPECT_GT(inked_columns, (x1 - x0) * 3 / 4);
}

// ---- papers and scales ------------------------------------------------------

TEST_F(PdfTest, PaperGivesThePageSizeInPoints) {
    // The drawing is wider than high: a named paper alone lies on its side.
    std::string wide = write("wide.dxf", model_dxf("", line(0, 0, 200, 0) + line(0, 0, 0, 100)));
    struct Case {
        std::string args;
        double w, h;
    } cases[] = {
        {"--paper A4", 841.89, 595.28},
        {"--paper a4-portrait", 595.28, 841.89},
        {"--paper A3-landscape", 1190.55, 841.89},
        {"--paper Letter", 792, 612},
        {"--paper 100x50mm", 283.46, 141.73},
        {"--paper 8.5x11in", 612, 792},
        {"", 841.89, 595.28}, // A4 unless told
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        render(wide, "p.pdf", c.args);
        auto sizes = page_sizes(path("p.pdf"));
        ASSERT_EQ(sizes.size(), 1u);
        EXPECT_NEAR(sizes[0][0], c.w, 0.05);
        EXPECT_NEAR(sizes[0][1], c.h, 0.05);
    }
}

TEST_F(PdfTest, ScaleSetsPaperLengthsByTheDrawingsUnits) {
    // A horizontal line, measured on a page rasterized at 5 pixels per mm.
    struct Case {
        int insunits;
        double length; // drawing units
        const char* scale;
        double mm; // on paper
    } cases[] = {
        {6, 5, "1:100", 50}, // metres
        {6, 5, "1:200", 25}, // metres
        {4, 10, "2:1", 20},  // millimetres
        {0, 30, "1:1", 30},  // unitless: millimetres
        {1, 2, "1/2", 25.4}, // inches
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        std::string header = "9\n$INSUNITS\n70\n" + std::to_string(c.insunits) + "\n";
        std::string d = write("s.dxf", model_dxf(header, line(0, 0, c.length, 0)));
        render(d, "s.pdf", std::string("--paper 100x60mm --scale ") + c.scale);
        Image page = rasterize("s.pdf", 127);
        ASSERT_NEAR(page.w, 500, 1);
        int row = -1;
        for (int y = 0; y < page.h && row < 0; ++y)
            if (ink_span(page, y)[0] >= 0) row = y;
        ASSERT_GE(row, 0);
        auto span = ink_span(page, row);
        EXPECT_NEAR((span[1] - span[0] + 1) / 5.0, c.mm, 0.6);
    }
}

TEST_F(PdfTest, LineweightsAreMillimetresOnPaper) {
    // Vertical lines 0.5 and 1 mm wide, at 1:1 on a page rasterized at 10
    // pixels per mm.
    std::string d = write("lw.dxf", model_dxf("9\n$INSUNITS\n70\n4\n",
                                              line(10, 0, 10, 40, 50) + line(30, 0, 30, 40, 100)));
    render(d, "lw.pdf", "--paper 40x40mm --scale 1:1");
    Image page = rasterize("lw.pdf", 254);
    auto span = ink_span(page, page.h / 2);
    ASSERT_GE(span[0], 0);
    int first = 0;
    for (int x = span[0]; x <= span[1] && page.at(x, page.h / 2) != kWhite; ++x)
        ++first;
    int second = 0;
    for (int x = span[1]; x >= span[0] && page.at(x, page.h / 2) != kWhite; --x)
        ++second;
    EXPECT_NEAR(first, 5, 1);
    EXPECT_NEAR(second, 10, 1);
}

TEST_F(PdfTest, PaperAndDpiGiveThePictureSize) {
    render(kTwoViewports, "a5.png", "--paper A5-landscape --dpi 100");
    Image img = load_png(path("a5.png"));
    EXPECT_EQ(img.w, 827); // 210 mm
    EXPECT_EQ(img.h, 583); // 148 mm
}

TEST_F(PdfTest, BadPaperScaleOrLayoutIsRefusedWithTheReason) {
    struct Case {
        std::string args;
        int status;
        std::string says;
    } cases[] = {
        {"--paper A9", 2, "--paper A9: expected a paper name"},
        {"--paper 0x10mm", 2, "each side must be 1 to 10000 mm"},
        {"--paper 100x10", 2, "or WxHmm"},
        {"--paper", 2, "--paper needs a paper"},
        {"--scale 1-100", 2, "--scale 1-100: expected paper:real"},
        {"--scale 0:1", 2, "two positive numbers"},
        {"--layout Sheet9", 1, "no layout named Sheet9; the layouts are: Model, Layout1, Layout2"},
        {"--layout Layout1 --all-layouts", 2, "cannot go together"},
        {"--layout Layout1 --scale 1:2", 2, "--scale does not go with a layout"},
        {"--all-layouts --window 0,0,1,1", 2, "--window does not go with a layout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Outcome r = brisk("render " + q(kTwoViewports) + " " + q(path("x.pdf")) + " " + c.args);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(path("x.pdf")));
    }
    Outcome r = brisk("render " + q(kTwoViewports) + " " + q(path("x.png")) + " --all-layouts");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("multi-page .pdf"), std::string::npos) << r.output;
    r = brisk("render " + q(kTwoViewports) + " " + q(path("x.png")) + " --scale 1:10");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find("--scale needs --paper"), std::string::npos) << r.output;
    // Model is model space, at any scale.
    r = brisk("render " + q(kTwoViewports) + " " + q(path("x.pdf")) +
              " --layout model --scale 1:2");
    EXPECT_EQ(r.status, 0) << r.output;
}

// ---- layouts ----------------------------------------------------------------

TEST_F(PdfTest, LayoutShowsModelSpaceThroughEachViewport) {
    // One pixel per millimetre: sheet (x, y) is pixel (x, 210 - y).
    render(kTwoViewports, "l1.png", "--layout layout1 --dpi 25.4");
    Image img = load_png(path("l1.png"));
    ASSERT_EQ(img.w, 297);
    ASSERT_EQ(img.h, 210);
    auto at = [&](double x, double y) { return img.at(int(x), int(210 - y)); };
    auto near = [&](double x, double y, bool (*want)(uint32_t)) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (want(at(x + dx, y + dy))) return true;
        return false;
    };
    // Left viewport at 0.8: the square spans 30..110 x 65..145, the circle
    // reaches x = 86.
    EXPECT_TRUE(near(30, 120, reddish));
    EXPECT_TRUE(near(110, 120, reddish));
    EXPECT_TRUE(near(86, 105, bluish));
    // Right viewport at 0.5, NOTES frozen there: the square spans 195..245,
    // no circle.
    EXPECT_TRUE(near(195, 120, reddish));
    EXPECT_TRUE(near(245, 120, reddish));
    int blue_right = 0;
    for (int y = 0; y < img.h; ++y)
        for (int x = 150; x < img.w; ++x)
            blue_right += bluish(img.at(x, y));
    EXPECT_EQ(blue_right, 0);
    // The long line is cut at the viewports' edges.
    EXPECT_TRUE(near(60, 105, reddish));
    EXPECT_FALSE(near(10, 105, reddish));
    EXPECT_FALSE(near(145, 105, reddish));
    EXPECT_FALSE(near(285, 105, reddish));
    // The paper's own line.
    EXPECT_TRUE(near(150, 10, greenish));
}

// A drawing whose one layout, "Sheet", has a 200 x 100 mm paper, the plot
// settings `plot` ("code\nvalue\n" text) and a sheet line from 0,25 to 100,25.
std::string sheet_dxf(const std::string& plot) {
    return "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n"
           "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nBLOCK_RECORD\n5\n1\n70\n1\n"
           "0\nBLOCK_RECORD\n5\n1B\n100\nAcDbSymbolTableRecord\n100\nAcDbBlockTableRecord\n"
           "2\n*Paper_Space\n0\nENDTAB\n0\nENDSEC\n"
           "0\nSECTION\n2\nENTITIES\n0\nLINE\n5\n30\n67\n1\n8\n0\n"
           "10\n0\n20\n25\n30\n0\n11\n100\n21\n25\n31\n0\n0\nENDSEC\n"
           "0\nSECTION\n2\nOBJECTS\n0\nLAYOUT\n5\n50\n100\nAcDbPlotSettings\n"
           "44\n200\n45\n100\n72\n1\n" +
           plot + "100\nAcDbLayout\n1\nSheet\n71\n1\n330\n1B\n0\nENDSEC\n0\nEOF\n";
}

TEST_F(PdfTest, LayoutIsPlottedByItsPlotAreaAndScale) {
    // One pixel per millimetre; the line is drawn along row 100 - its height.
    struct Case {
        const char* what;
        std::string plot;
        int x0, x1, row;
    } cases[] = {
        {"the sheet at 1:1", "74\n5\n142\n1\n143\n1\n", 0, 100, 75},
        {"the sheet at 1:2", "74\n5\n142\n1\n143\n2\n", 0, 50, 88},
        {"margins and plot origin", "40\n10\n41\n5\n46\n20\n47\n0\n74\n5\n", 30, 130, 70},
        {"a window at 1:2", "74\n4\n48\n0\n49\n0\n140\n100\n141\n50\n142\n1\n143\n2\n", 0, 50, 88},
        {"a window at 1:2, centred",
         "70\n4\n74\n4\n48\n0\n49\n0\n140\n100\n141\n50\n142\n1\n143\n2\n", 75, 125, 50},
        {"a window fitted", "70\n16\n74\n4\n75\n0\n48\n0\n49\n0\n140\n100\n141\n50\n", 0, 200, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string d = write("sheet.dxf", sheet_dxf(c.plot));
        render(d, "sheet.png", "--layout Sheet --dpi 25.4");
        Image img = load_png(path("sheet.png"));
        ASSERT_EQ(img.w, 200);
        ASSERT_EQ(img.h, 100);
        int row = -1;
        for (int y = 0; y < img.h && row < 0; ++y)
            if (ink_span(img, y)[0] >= 0) row = y;
        ASSERT_GE(row, 0);
        EXPECT_NEAR(row, c.row, 1);
        auto span = ink_span(img, row);
        EXPECT_NEAR(span[0], c.x0, 1);
        EXPECT_NEAR(span[1] + 1, c.x1, 1);
    }
}

TEST_F(PdfTest, AllLayoutsMakeOnePagePerLayoutInTabOrder) {
    render(kTwoViewports, "all.pdf", "--all-layouts");
    auto sizes = page_sizes(path("all.pdf"));
    ASSERT_EQ(sizes.size(), 2u);
    // Layout1 on A4, Layout2 on A3, both landscape.
    EXPECT_NEAR(sizes[0][0], 841.89, 0.05);
    EXPECT_NEAR(sizes[0][1], 595.28, 0.05);
    EXPECT_NEAR(sizes[1][0], 1190.55, 0.05);
    EXPECT_NEAR(sizes[1][1], 841.89, 0.05);
    Outcome info = run("pdfinfo " + q(path("all.pdf")));
    EXPECT_NE(info.output.find("Pages:           2"), std::string::npos) << info.output;
    // Layout2's page: its one viewport at scale 2 shows the circle 80 mm across.
    Image second = rasterize("all.pdf", 25.4, 2);
    int blue_cols = 0;
    for (int x = 0; x < second.w; ++x) {
        bool any = false;
        for (int y = 0; y < second.h && !any; ++y)
            any = bluish(second.at(x, y));
        blue_cols += any;
    }
    EXPECT_NEAR(blue_cols, 80, 2);
}

TEST_F(PdfTest, InfoListsTheLayouts) {
    Outcome text = brisk("info " + q(kTwoViewports));
    ASSERT_EQ(text.status, 0) << text.output;
    EXPECT_NE(text.output.find("Layouts (2):\n  Layout1: 297 x 210 mm, 2 viewports\n"
                               "  Layout2: 420 x 297 mm, 1 viewport\n"),
              std::string::npos)
        << text.output;
    Outcome json = brisk("info --json " + q(kTwoViewports));
    ASSERT_EQ(json.status, 0) << json.output;
    EXPECT_NE(json.output.find(R"("layouts": [{"name": "Layout1", "paper_mm": [297, 210], )"
                               R"("viewports": 2}, {"name": "Layout2", "paper_mm": [420, 297], )"
                               R"("viewports": 1}])"),
              std::string::npos)
        << json.output;
}

} // namespace
