// The host pieces repeated copying relies on: COPY's multiple mode driven by
// a module, UCS by name and by the module's short answers, snap on picked
// points, the drag and its preview.
#include "commands/session.h"
#include "drawing/selection.h"
#include "host/host_fixture.h"
#include "render/png_image.h"
#include "render/render.h"
#include "sds/resbuf.h"
#include "sds/sds_abi.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

extern "C" {
int sds_command(int type, ...);
int sds_getvar(const char* name, sds_resbuf* result);
int sds_grdraw(const double from[3], const double to[3], int color, int highlight);
}

namespace brisk::testing {
namespace {

using namespace brisk::sds;
using drawing::ObjectId;
using drawing::Vec3;

class CopyUcsTest : public HostTest {
  protected:
    int cmdactive() { return int(session().var_int("CMDACTIVE", -1)); }
    std::vector<Vec3> line_starts() {
        std::vector<Vec3> out;
        for (ObjectId id = drawing().first_live(drawing().entities()); id;
             id = drawing().next_live(id))
            if (drawing::type_of(drawing().get(id)->groups) == "LINE")
                out.push_back(drawing::point_or(drawing().get(id)->groups, 10, {}));
        return out;
    }
    bool has_ucs(const std::string& name) { return drawing().find_record("UCS", name) != 0; }
};

// COPY in its multiple mode goes on waiting after the module's last answer,
// with CMDACTIVE 33, until an Enter ends it.
TEST_F(CopyUcsTest, ModuleCopyInMultipleModeWaitsWithCmdactive33) {
    open();
    add_line({0, 0, 0}, {1, 0, 0});
    const double base[3] = {0, 0, 0}, first[3] = {5, 0, 0}, second[3] = {7, 0, 0};
    EXPECT_EQ(sds_command(RTSTR, "_.copy", RTSTR, "L", RTSTR, "", RTSTR, "_m", RT3DPOINT, base,
                          RT3DPOINT, first, RTNONE),
              RTNORM);
    EXPECT_EQ(cmdactive(), 33);
    EXPECT_EQ(sds_command(RT3DPOINT, second, RTNONE), RTNORM);
    EXPECT_EQ(cmdactive(), 33);
    EXPECT_EQ(sds_command(RTSTR, "", RTNONE), RTNORM);
    EXPECT_EQ(cmdactive(), 0);
    std::vector<Vec3> starts = line_starts();
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[1], (Vec3{5, 0, 0}));
    EXPECT_EQ(starts[2], (Vec3{7, 0, 0}));
}

// The UCS steps a module sends: save, turn, three points keeping the axes,
// restore and delete by name. Saving over a name asks nothing.
TEST_F(CopyUcsTest, UcsByNameAndByTheModulesShortAnswers) {
    open();
    EXPECT_EQ(sds_command(RTSTR, "_.ucs", RTSTR, "_s", RTSTR, "keep", RTNONE), RTNORM);
    EXPECT_TRUE(has_ucs("keep"));
    const double origin[3] = {4, 5, 0};
    EXPECT_EQ(
        sds_command(RTSTR, "ucs", RTSTR, "3", RT3DPOINT, origin, RTSTR, "", RTSTR, "", RTNONE),
        RTNORM);
    EXPECT_EQ(cmdactive(), 0);
    EXPECT_EQ(session().var_point("UCSORG"), (Vec3{4, 5, 0}));
    EXPECT_EQ(session().var_point("UCSXDIR"), (Vec3{1, 0, 0}));
    // A real in the drawing's angle units: degrees.
    EXPECT_EQ(sds_command(RTSTR, "ucs", RTSTR, "z", RTREAL, 90.0, RTNONE), RTNORM);
    Vec3 x = session().var_point("UCSXDIR");
    EXPECT_NEAR(x.x, 0, 1e-12);
    EXPECT_NEAR(x.y, 1, 1e-12);
    // Saved again over the same name: replaced, and the next answer is not
    // taken by a question.
    EXPECT_EQ(sds_command(RTSTR, "_.ucs", RTSTR, "_s", RTSTR, "keep", RTSTR, "_.ucs", RTSTR, "_w",
                          RTNONE),
              RTNORM);
    EXPECT_EQ(cmdactive(), 0);
    EXPECT_EQ(session().var_point("UCSORG"), (Vec3{0, 0, 0}));
    EXPECT_EQ(sds_command(RTSTR, "_.ucs", RTSTR, "_r", RTSTR, "keep", RTNONE), RTNORM);
    EXPECT_EQ(session().var_point("UCSORG"), (Vec3{4, 5, 0}));
    EXPECT_NEAR(session().var_point("UCSXDIR").y, 1, 1e-12);
    EXPECT_EQ(sds_command(RTSTR, "_.ucs", RTSTR, "_d", RTSTR, "keep", RTNONE), RTNORM);
    EXPECT_FALSE(has_ucs("keep"));
    EXPECT_EQ(cmdactive(), 0);
}

// With SNAPMODE on, picked points land on the snap grid of the current UCS;
// typed ones stay as typed, and nothing snaps with SNAPMODE off.
TEST_F(CopyUcsTest, PickedPointsSnapToTheGridOfTheUcs) {
    struct Case {
        const char* name;
        std::vector<std::string> setup;
        const char* answer;
        Vec3 start;
    };
    const std::vector<Case> cases = {
        {"picked",
         {"setvar", "snapmode", "1", "setvar", "snapunit", "2,5"},
         "pick 2.9,6.1",
         {2, 5, 0}},
        {"typed",
         {"setvar", "snapmode", "1", "setvar", "snapunit", "2,5"},
         "2.9,6.1",
         {2.9, 6.1, 0}},
        {"snap off", {"setvar", "snapunit", "2,5"}, "pick 2.9,6.1", {2.9, 6.1, 0}},
        // The grid turns with the UCS: UCS 2,5 is world -5,2.
        {"turned ucs",
         {"setvar", "snapmode", "1", "setvar", "snapunit", "2,5", "ucs", "z", "90"},
         "pick 2.9,6.1",
         {-5, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        std::vector<std::string> script = c.setup;
        script.insert(script.end(), {"line", c.answer, "*100,100", ""});
        run(script);
        std::vector<Vec3> starts = line_starts();
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_NEAR(starts[0].x, c.start.x, 1e-12);
        EXPECT_NEAR(starts[0].y, c.start.y, 1e-12);
    }
}

TEST_F(CopyUcsTest, RegenAndRedrawClearTheTemporaryVectors) {
    for (const char* command : {"regen", "redraw"}) {
        SCOPED_TRACE(command);
        open();
        const double a[3] = {0, 0, 0}, b[3] = {1, 1, 0};
        EXPECT_EQ(sds_grdraw(a, b, 1, 0), RTNORM);
        EXPECT_EQ(session().temp_vectors.size(), 1u);
        run({command});
        EXPECT_TRUE(session().temp_vectors.empty());
    }
}

// The preview drawn while COPYM drags its set: the rubber band from the
// base point and the copy where it will land, next to the original.
TEST_F(CopyUcsTest, PreviewOfACopymDragShowsTheRubberBandAndTheDraggedCopy) {
    open();
    add_line({0, 0, 0}, {4, 0, 0});
    const std::string dir = ::testing::TempDir();
    int drawn = 0;
    std::string drag_picture;
    commands::Session& s = session();
    // As the --preview hook draws, into a fixed window: 20 units over 200
    // pixels, the world origin at pixel (20, 50).
    s.after_command = [&] {
        render::RenderOptions o;
        o.width = 200;
        o.height = 100;
        o.window = render::Window{-2, -5, 18, 5};
        for (const auto& v : s.temp_vectors)
            o.temporary.push_back({v.from, v.to, v.color});
        std::string path = dir + "/copym_preview_" + std::to_string(drawn++) + ".png";
        ASSERT_EQ(render::render_file(s.drawing(), path, o), "");
        // The picture of the drag: vectors shown, and no copy made yet.
        if (drag_picture.empty() && !s.temp_vectors.empty() && line_starts().size() == 1)
            drag_picture = path;
    };
    run({"copym", "L", "", "0,0", "10,3", ""});
    s.after_command = nullptr;
    ASSERT_FALSE(drag_picture.empty());
    Image img = load_png(drag_picture);
    ASSERT_EQ(img.w, 200);
    auto dark = [&](double x, double y) {
        int px = int(std::lround((x + 2) * 10)), py = int(std::lround((5 - y) * 10));
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if ((img.at(px + dx, py + dy) & 0xFF) < 0x80) return true;
        return false;
    };
    EXPECT_TRUE(dark(2, 0));    // the original
    EXPECT_TRUE(dark(5, 1.5));  // the rubber band, half way to 10,3
    EXPECT_TRUE(dark(12, 3));   // the dragged copy, 10,3 to 14,3
    EXPECT_FALSE(dark(12, -3)); // and nothing where nothing is
    std::error_code ec;
    for (int i = 0; i < drawn; ++i)
        std::filesystem::remove(dir + "/copym_preview_" + std::to_string(i) + ".png", ec);
}

// With --preview, SCREENSIZE and VIEWSIZE describe the picture: its pixels,
// and the height in drawing units it shows (the 8000 high plan and a margin).
TEST_F(CopyUcsTest, PreviewSetsScreensizeAndViewsizeToTheViewItShows) {
    const std::string dir = ::testing::TempDir();
    const std::string script = dir + "/copy_ucs_view.scr";
    {
        FILE* f = std::fopen(script.c_str(), "w");
        ASSERT_TRUE(f);
        std::fputs("setvar\nscreensize\n\nsetvar\nviewsize\n\n", f);
        std::fclose(f);
    }
    const std::string command = std::string(BRISK_BINARY_DIR) + "/bin/brisk run " +
                                BRISK_SOURCE_DIR + "/examples/plan.dxf --script " + script +
                                " --preview " + dir + "/copy_ucs_view.png 2>&1";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_TRUE(p);
    std::string printed;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, p))
        printed.append(buffer, n);
    pclose(p);
    EXPECT_NE(printed.find("SCREENSIZE <1600,1200>"), std::string::npos) << printed;
    size_t at = printed.find("VIEWSIZE <");
    ASSERT_NE(at, std::string::npos) << printed;
    double height = std::atof(printed.c_str() + at + 10);
    EXPECT_GT(height, 8000);
    EXPECT_LT(height, 8000 / 0.94 * 1.25);
    std::error_code ec;
    std::filesystem::remove(script, ec);
    std::filesystem::remove(dir + "/copy_ucs_view.png", ec);
}

} // namespace
} // namespace brisk::testing
