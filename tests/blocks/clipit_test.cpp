// CLIPIT end to end from scripts: each kind of boundary on a reference and
// on an image, the deviations that would loop or fail, boundaries and
// objects it cannot use, and one U undoing a call.
#include "commands/clip_fixture.h"

#include <numbers>

namespace brisk::testing {
namespace {

class ClipitTest : public ClipFixture {
  protected:
    void SetUp() override {
        ClipFixture::SetUp();
        plate_block("PLATE");
        ref = reference("PLATE");
    }

    ObjectId circle(Vec3 centre, double r) {
        GroupList g{Group(0, "CIRCLE"), Group(8, "0")};
        g.emplace_back(10, centre);
        g.emplace_back(40, r);
        return make(std::move(g));
    }
    ObjectId arc(Vec3 centre, double r, double from_degrees, double to_degrees) {
        GroupList g{Group(0, "ARC"), Group(8, "0")};
        g.emplace_back(10, centre);
        g.emplace_back(40, r);
        g.emplace_back(50, from_degrees);
        g.emplace_back(51, to_degrees);
        return make(std::move(g));
    }

    // Live model-space entities, in order.
    std::vector<ObjectId> entities() {
        std::vector<ObjectId> out;
        for (ObjectId id = drawing().first_live(drawing().entities()); id;
             id = drawing().next_live(id))
            out.push_back(id);
        return out;
    }

    // What ezdxf reads as the reference's clip: the audit's error count,
    // the number of boundary points, the first and the last.
    std::string ezdxf_boundary() {
        return ezdxf("r = d.entitydb['" + drawing::handle_text(drawing().handle_of(ref)) +
                     "']\n"
                     "f = r.get_extension_dict()['ACAD_FILTER']['SPATIAL']\n"
                     "p = [t.value for t in f.xtags.get_subclass('AcDbSpatialFilter') "
                     "if t.code == 10]\n"
                     "print(len(p), '%.3f %.3f' % p[0][:2], '%.3f %.3f' % p[-1][:2])");
    }
    static std::string summary(const std::vector<Vec3>& points) {
        char line[160];
        std::snprintf(line, sizeof line, "0\n%zu %.3f %.3f %.3f %.3f\n", points.size(),
                      points.front().x, points.front().y, points.back().x, points.back().y);
        return line;
    }

    ObjectId ref = drawing::kNoObject;
};

std::vector<Vec3> circle_vertices(double r, double deviation) {
    double a = 2 * std::acos((r - deviation) / r);
    std::vector<Vec3> out;
    for (double t = 0; t <= 6.283192; t += a)
        out.push_back({r * std::cos(t), r * std::sin(t), 0});
    return out;
}

// Every kind of boundary clips the reference; a boundary CLIPIT made is
// gone afterwards, the picked curve, text or polyline stays.
TEST_F(ClipitTest, EachBoundaryClipsAReference) {
    struct Case {
        const char* name;
        std::function<ObjectId()> make;
        std::function<void(const std::vector<Vec3>&)> check;
    };
    const std::vector<Case> cases = {
        {"circle", [&] { return circle({}, 6); },
         [](const std::vector<Vec3>& b) { EXPECT_TRUE(same_points(b, circle_vertices(6, 0.1))); }},
        {"arc", [&] { return arc({}, 6, 0, 180); },
         [](const std::vector<Vec3>& b) {
             ASSERT_GE(b.size(), 3u);
             EXPECT_TRUE(same_points({b.front()}, {{6, 0, 0}}));
             EXPECT_TRUE(same_points({b.back()}, {{-6, 0, 0}}));
             for (const Vec3& p : b)
                 EXPECT_NEAR(std::hypot(p.x, p.y), 6, 1e-9);
         }},
        {"text", [&] { return add_text("TEXT", "CLIP", -4, -1); },
         [](const std::vector<Vec3>& b) {
             // A frame around the text, a fifth of its height (2.5) off it.
             ASSERT_EQ(b.size(), 4u);
             EXPECT_NEAR(b[0].y, b[1].y, 1e-9);
             EXPECT_NEAR(b[1].x, b[2].x, 1e-9);
             EXPECT_GT(b[0].x, -4);
             EXPECT_NEAR(b[1].x, -4 - 0.5, 0.3);
             EXPECT_GT(b[0].y, -1 + 2.5);
             EXPECT_LT(b[2].y, -1);
         }},
        {"polyline",
         [&] {
             return polyline({{-5, -5, 0}, {5, -5, 0}, {0, 5, 0}}, true);
         },
         [](const std::vector<Vec3>& b) {
             EXPECT_TRUE(same_points(b, {{-5, -5, 0}, {5, -5, 0}, {0, 5, 0}}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObjectId boundary = c.make();
        std::vector<ObjectId> before = entities();
        run({"clipit", handle(boundary), handle(ref), ""});
        std::vector<Vec3> clip = reference_clip_world(ref);
        c.check(clip);
        EXPECT_EQ(entities(), before) << "the boundary made is deleted, the picked one stays";
        EXPECT_EQ(session().pickfirst, 0u);
        EXPECT_EQ(ezdxf_boundary(), summary(clip));
        commands::erase_entity(session(), boundary);
        EXPECT_EQ(picture().drawn(clip, false), 0) << out.printed;
        EXPECT_GT(picture().of_colour(0xFF0000), 500);
    }
}

TEST_F(ClipitTest, ImageByPolyline) {
    write_png((folder / "blue.png").string(), 8, 8, [](int, int) { return 0x0000FFu; });
    commands::erase_entity(session(), ref);
    ObjectId img = image("blue.png");
    std::vector<Vec3> triangle = {{-7.5, -7.5, 0}, {7.5, -7.5, 0}, {0, 7.5, 0}};
    ObjectId boundary = polyline(triangle, true);
    run({"clipit", handle(boundary), handle(img), ""});
    const GroupList& g = drawing().get(img)->groups;
    EXPECT_EQ(drawing::int_or(g, 71, 0), 2) << out.printed;
    std::vector<Vec3> pixels;
    for (const Group& gr : g)
        if (gr.code == 14) pixels.push_back(gr.point());
    EXPECT_TRUE(same_points(pixels, {{0.5, 6.5, 0}, {6.5, 6.5, 0}, {3.5, 0.5, 0}, {0.5, 6.5, 0}}));
    EXPECT_EQ(ezdxf("i = d.modelspace().query('IMAGE')[0]\n"
                    "print(i.dxf.clipping, [tuple(v) for v in i.boundary_path])"),
              "0\n1 [(0.5, 6.5), (6.5, 6.5), (3.5, 0.5), (0.5, 6.5)]\n");
    EXPECT_TRUE(drawing().is_live(boundary));
    commands::erase_entity(session(), boundary);
    Picture p = picture();
    EXPECT_EQ(p.drawn(triangle, false), 0);
    EXPECT_GT(p.of_colour(0x0000FF), 1000);
}

// A deviation of 0 is refused at its prompt (the next answer is taken); one
// not below the radius is replaced by half the radius. Neither loops, and
// no entity the user drew is deleted.
TEST_F(ClipitTest, DeviationsThatGiveNoStep) {
    struct Case {
        const char* name;
        std::vector<std::string> answers;
        std::vector<Vec3> boundary;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"zero, then Enter", {"0", ""}, circle_vertices(1, 0.1), "nonzero"},
        {"negative, then Enter", {"-1", ""}, circle_vertices(1, 0.1), "positive"},
        {"three on a radius of one", {"3"}, circle_vertices(1, 0.5), "half the radius"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObjectId unit = circle({}, 1);
        std::vector<ObjectId> before = entities();
        out.printed.clear();
        std::vector<std::string> lines{"clipit", handle(unit), handle(ref)};
        lines.insert(lines.end(), c.answers.begin(), c.answers.end());
        run(lines);
        EXPECT_TRUE(same_points(reference_clip_world(ref), c.boundary)) << out.printed;
        EXPECT_NE(out.printed.find(c.message), std::string::npos) << out.printed;
        EXPECT_EQ(entities(), before);
        commands::erase_entity(session(), unit);
    }
    // A deviation of 0.1 on a radius of 1: seven vertices, the last at 6a.
    EXPECT_EQ(circle_vertices(1, 0.1).size(), 7u);
}

// Points are built where the curve lies and handed to the clip commands in
// the current UCS, so a moved and turned UCS changes nothing.
TEST_F(ClipitTest, BoundariesDoNotDependOnTheUcs) {
    run({"ucs", "Z", "30", "ucs", "3,2"});
    ASSERT_NE(session().var_point("UCSORG").x, 0) << out.printed;
    ObjectId ring = circle({1, 1, 0}, 6);
    run({"clipit", handle(ring), handle(ref), ""});
    std::vector<Vec3> expected = circle_vertices(6, 0.1);
    for (Vec3& p : expected)
        p = p + Vec3{1, 1, 0};
    EXPECT_TRUE(same_points(reference_clip_world(ref), expected)) << out.printed;

    commands::erase_entity(session(), ref);
    write_png((folder / "blue.png").string(), 8, 8, [](int, int) { return 0x0000FFu; });
    ObjectId img = image("blue.png");
    ObjectId boundary = polyline({{-7.5, -7.5, 0}, {7.5, -7.5, 0}, {0, 7.5, 0}}, true);
    run({"clipit", handle(boundary), handle(img), ""});
    std::vector<Vec3> pixels;
    for (const Group& gr : drawing().get(img)->groups)
        if (gr.code == 14) pixels.push_back(gr.point());
    EXPECT_TRUE(same_points(pixels, {{0.5, 6.5, 0}, {6.5, 6.5, 0}, {3.5, 0.5, 0}, {0.5, 6.5, 0}}))
        << out.printed;
}

TEST_F(ClipitTest, ADeviationTypedIsTheNextDefault) {
    ObjectId big = circle({}, 8);
    run({"clipit", handle(big), handle(ref), "0.5"});
    EXPECT_TRUE(same_points(reference_clip_world(ref), circle_vertices(8, 0.5)));
    out.printed.clear();
    run({"clipit", handle(big), handle(ref), ""});
    EXPECT_NE(out.printed.find("<0.5"), std::string::npos) << out.printed;
    EXPECT_TRUE(same_points(reference_clip_world(ref), circle_vertices(8, 0.5)));
}

// What CLIPIT cannot use ends the command with a message: nothing is
// clipped, drawn or deleted.
TEST_F(ClipitTest, RefusesBoundariesAndObjectsItCannotUse) {
    ObjectId line = add_line({-5, 0, 0}, {5, 0, 0});
    ObjectId ring = circle({}, 5);
    ObjectId blank = add_text("TEXT", " ", 0, 0);
    struct Case {
        const char* name;
        ObjectId boundary, object;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"a line as boundary", line, ref, "must be a polyline, circle, arc or text"},
        {"a line to clip", ring, line, "block references and images only"},
        {"a text that draws nothing", blank, ref, "no extent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ObjectId> before = entities();
        out.printed.clear();
        run({"clipit", handle(c.boundary), handle(c.object), ""});
        EXPECT_NE(out.printed.find(c.message), std::string::npos) << out.printed;
        EXPECT_EQ(entities(), before);
        EXPECT_FALSE(views::reference_clip(drawing(), drawing().get(ref)->groups));
    }
}

// A reference clipped before gets its new boundary all the same.
TEST_F(ClipitTest, AnAlreadyClippedReferenceIsClippedAgain) {
    run({"xclip", handle(ref), "", "", "-3,-3", "3,3"});
    ASSERT_TRUE(views::reference_clip(drawing(), drawing().get(ref)->groups));
    ObjectId boundary = polyline({{-8, -8, 0}, {8, -8, 0}, {0, 8, 0}}, true);
    run({"clipit", handle(boundary), handle(ref), ""});
    EXPECT_TRUE(same_points(reference_clip_world(ref), {{-8, -8, 0}, {8, -8, 0}, {0, 8, 0}}))
        << out.printed;
}

TEST_F(ClipitTest, OneUUndoesACall) {
    ObjectId ring = circle({}, 6);
    GroupList before = drawing().get(ref)->groups;
    std::vector<ObjectId> live = entities();
    run({"clipit", handle(ring), handle(ref), ""});
    ASSERT_TRUE(views::reference_clip(drawing(), drawing().get(ref)->groups));
    run({"u"});
    EXPECT_EQ(drawing().get(ref)->groups, before);
    EXPECT_EQ(entities(), live);
    EXPECT_FALSE(views::reference_clip(drawing(), drawing().get(ref)->groups));
}

} // namespace
} // namespace brisk::testing
