// XCLIP and IMAGECLIP from scripts: the clip kept as DXF keeps it (ezdxf
// reads it back), the options that change it, one U undoing a call, and
// pictures that show nothing outside the boundary.
#include "commands/clip_fixture.h"
#include "commands/xref.h"

namespace brisk::testing {
namespace {

// The scripts choose a reference by its handle, and an empty string stands for Enter: the first
// ends the selection, later ones accept a default. An unclipped reference goes straight to the
// boundary question, while one that already has a clip is asked first what to do with it, so the
// same rectangle needs one more Enter there.
class ClipTest : public ClipFixture {};

// Corners run counter-clockwise from the lower left, the order in which a rectangle's clip is
// expected back. same_points compares index by index, so the same square listed from another
// corner would not match.
std::vector<Vec3> square(double half) {
    return {{-half, -half, 0}, {half, -half, 0}, {half, half, 0}, {-half, half, 0}};
}

// The boundary each call form gives, stored in the reference's block
// coordinates whatever the reference's placement.
TEST_F(ClipTest, XclipStoresEachBoundaryFormInBlockCoordinates) {
    plate_block("PLATE");
    struct Case {
        const char* name;
        Vec3 at;
        double scale, rotation;
        std::vector<std::string> answers; // after "xclip", the reference and Enter
        std::vector<Vec3> world;
    };
    // The expected corners are world points, equal to what is typed. reference_clip_world carries
    // the stored block coordinates back through the insert matrix, so the moved, turned and scaled
    // case fails if the command stores world points unconverted. In the last case U drops 9,9,
    // which leaves the same triangle as the case before it.
    const std::vector<Case> cases = {
        {"rectangle by default",
         {},
         1,
         0,
         {"", "-5,-4", "6,3"},
         {{-5, -4, 0}, {6, -4, 0}, {6, 3, 0}, {-5, 3, 0}}},
        {"rectangle of a moved, turned, scaled reference",
         {3, 1, 0},
         0.5,
         30,
         {"R", "-5,-4", "6,3"},
         {{-5, -4, 0}, {6, -4, 0}, {6, 3, 0}, {-5, 3, 0}}},
        {"polygon",
         {},
         1,
         0,
         {"P", "-6,-6", "6,-6", "0,6", ""},
         {{-6, -6, 0}, {6, -6, 0}, {0, 6, 0}}},
        {"polygon with a point taken back",
         {},
         1,
         0,
         {"P", "-6,-6", "6,-6", "9,9", "U", "0,6", ""},
         {{-6, -6, 0}, {6, -6, 0}, {0, 6, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObjectId ref = reference("PLATE", c.at, c.scale, c.rotation);
        std::vector<std::string> lines{"xclip", handle(ref), ""};
        lines.insert(lines.end(), c.answers.begin(), c.answers.end());
        run(lines);
        EXPECT_TRUE(same_points(reference_clip_world(ref), c.world)) << out.printed;
        commands::erase_entity(session(), ref);
    }
}

// "Select polyline:" takes only polylines, the newest under the pick box
// first; an open polyline counts as closed.
TEST_F(ClipTest, XclipSelectsTheNewestPolylineUnderThePick) {
    plate_block("PLATE");
    ObjectId ref = reference("PLATE");
    // The point 0,-8 lies on the bottom edge of both outlines and on the line added below, so
    // position alone cannot decide the pick. Only creation order and entity type separate the
    // three candidates.
    std::vector<Vec3> older = {{-8, -8, 0}, {4, -8, 0}, {4, 4, 0}, {-8, 4, 0}};
    std::vector<Vec3> newer = {{-4, -8, 0}, {4, -8, 0}, {0, 6, 0}}; // open
    polyline(older, true);
    ObjectId open_one = polyline(newer, false);
    add_line({-10, -8, 0}, {10, -8, 0}); // newest of all, but not a polyline
    run({"xclip", handle(ref), "", "S", "0,-8"});
    EXPECT_TRUE(same_points(reference_clip_world(ref), newer)) << out.printed;
    // The picked polyline only supplies the points; it has to stay in the drawing afterwards.
    EXPECT_TRUE(drawing().is_live(open_one));
}

TEST_F(ClipTest, XclipOptionsOnAClippedReference) {
    plate_block("PLATE");
    ObjectId ref = reference("PLATE");
    run({"xclip", handle(ref), "", "", "-5,-5", "5,5"});
    ASSERT_TRUE(same_points(reference_clip_world(ref), square(5)));
    // Reads the clip afresh at each call and dereferences it unchecked, so a clip must exist. That
    // holds after OFF too: the boundary stays stored and only its flag changes, which is why ON
    // needs no new points.
    auto enabled = [&] {
        return views::reference_clip(drawing(), drawing().get(ref)->groups)->enabled;
    };

    run({"xclip", handle(ref), "", "OFF"});
    EXPECT_FALSE(enabled());
    EXPECT_GT(picture().drawn(square(5), false), 0) << "unclipped: drawn outside";
    run({"xclip", handle(ref), "", "ON"});
    EXPECT_TRUE(enabled());
    // Pixels within 2 pixels of the edge are not counted, so smoothing along the boundary cannot
    // upset an exact zero.
    EXPECT_EQ(picture().drawn(square(5), false), 0);

    // New boundary (the default) replaces the old one at once.
    out.printed.clear();
    // Three Enters come before the corners: one ends the selection, one takes New boundary and one
    // takes the rectangle. The printed text was emptied just before, so the prompts searched for
    // below come from this call alone.
    run({"xclip", handle(ref), "", "", "", "-3,-3", "3,3"});
    EXPECT_TRUE(same_points(reference_clip_world(ref), square(3)));
    EXPECT_EQ(out.printed.find("Delete old boundary"), std::string::npos);
    EXPECT_NE(out.printed.find("[ON/OFF/Clipdepth/Delete/generate Polyline/New boundary] <New "
                               "boundary>:"),
              std::string::npos)
        << out.printed;

    // The last entity is noted first because the option must add one; without the comparison, an
    // older entity could be mistaken for the generated outline.
    ObjectId last = session().last_entity();
    run({"xclip", handle(ref), "", "P"});
    ObjectId made = session().last_entity();
    ASSERT_NE(made, last);
    EXPECT_EQ(drawing::type_of(drawing().get(made)->groups), "LWPOLYLINE");
    std::vector<Vec3> vertices;
    for (const Group& g : drawing().get(made)->groups)
        if (g.code == 10) vertices.push_back(g.point());
    // The reference sits at the origin with scale 1 and no rotation, so its block coordinates and
    // the polyline's world coordinates are the same numbers.
    EXPECT_TRUE(same_points(vertices, square(3)));

    run({"xclip", handle(ref), "", "D"});
    EXPECT_FALSE(views::reference_clip(drawing(), drawing().get(ref)->groups));
    // Not clipped any more: straight to the boundary again.
    run({"xclip", handle(ref), "", "", "-2,-2", "2,2"});
    EXPECT_TRUE(same_points(reference_clip_world(ref), square(2)));
}

// A clip changes the reference's groups and also adds objects outside the entity list, so both are
// compared. Checking the groups alone would miss a filter or dictionary left behind by the undo.
TEST_F(ClipTest, OneUUndoesAnXclip) {
    plate_block("PLATE");
    ObjectId ref = reference("PLATE");
    // A copy, not a reference: the groups in the drawing change under the command, and a reference
    // would end up compared with itself.
    GroupList before = drawing().get(ref)->groups;
    size_t objects_before = 0;
    for (ObjectId id = drawing().first_live(drawing().objects()); id; id = drawing().next_live(id))
        ++objects_before;
    run({"xclip", handle(ref), "", "", "-5,-5", "5,5"});
    ASSERT_TRUE(views::reference_clip(drawing(), drawing().get(ref)->groups));
    run({"u"});
    EXPECT_EQ(drawing().get(ref)->groups, before);
    size_t objects_after = 0;
    for (ObjectId id = drawing().first_live(drawing().objects()); id; id = drawing().next_live(id))
        ++objects_after;
    EXPECT_EQ(objects_after, objects_before);
}

// ezdxf finds the filter where DXF puts it, with the boundary points.
TEST_F(ClipTest, EzdxfReadsTheReferenceClipBack) {
    plate_block("PLATE");
    // The move by 2 and the scale of 2 make block and world points differ: world (6, 0) is stored
    // as ((6 - 2) / 2, 0) = (2, 0), and (2, 4) as (0, 2). The leading 0 in the expected output is
    // the number of audit errors.
    ObjectId ref = reference("PLATE", {2, 0, 0}, 2, 0);
    run({"xclip", handle(ref), "", "P", "0,0", "6,0", "2,4", ""});
    std::string result =
        ezdxf("r = d.entitydb['" + drawing::handle_text(drawing().handle_of(ref)) +
              "']\n"
              "f = r.get_extension_dict()['ACAD_FILTER']['SPATIAL']\n"
              "print(f.dxftype())\n"
              "tags = f.xtags.get_subclass('AcDbSpatialFilter')\n"
              "print([tuple(round(c, 6) for c in t.value) for t in tags if t.code == 10])\n"
              "print([t.value for t in tags if t.code == 71])");
    EXPECT_EQ(result, "0\nSPATIAL_FILTER\n[(-1.0, 0.0), (2.0, 0.0), (0.0, 2.0)]\n[1]\n");
}

// Everything inside the reference is clipped: the block's own entities,
// references nested in it, and an external reference's content.
TEST_F(ClipTest, PicturesShowNothingOutsideAReferenceClip) {
    plate_block("PLATE");
    std::string error;
    ASSERT_TRUE(commands::make_block(session(), {Group(0, "BLOCK"), Group(2, "OUTER")},
                                     {reference_groups("PLATE", {1, 0, 0})}, {Group(0, "ENDBLK")},
                                     error))
        << error;
    // An external drawing holding the plate itself.
    {
        drawing::Drawing other;
        GroupList solid{Group(0, "SOLID"), Group(8, "0"), Group(62, 1)};
        solid.emplace_back(10, Vec3{-10, -10, 0});
        solid.emplace_back(11, Vec3{10, -10, 0});
        solid.emplace_back(12, Vec3{-10, 10, 0});
        solid.emplace_back(13, Vec3{10, 10, 0});
        other.append(other.entities(), solid);
        ASSERT_EQ(dxf::write_file(other, (folder / "sheet.dxf").string()), "");
    }
    // The reference is made by a function so that it comes into being only when its case runs.
    // Built along with the table, all three plates would be in every picture.
    struct Case {
        const char* name;
        std::function<ObjectId()> make;
    };
    const std::vector<Case> cases = {
        {"block reference", [&] { return reference("PLATE"); }},
        {"nested reference",
         [&] {
             // The shift of -1 cancels the +1 of the plate inside OUTER, so the plate covers (-10,
             // -10) to (10, 10) as in the other cases and one boundary serves them all.
             return reference("OUTER", {-1, 0, 0});
         }},
        {"external reference",
         [&] {
             std::string why;
             ObjectId id = commands::attach_xref(session(), (folder / "sheet.dxf").string(), {}, 1,
                                                 1, 1, 0, why);
             EXPECT_TRUE(id) << why;
             return id;
         }},
    };
    // A slanted outline wholly within the plate, so there is red to lose on every side. Its area
    // is 125 square units, about 12500 pixels at 10 pixels a unit, far above the 1000 asked for
    // inside.
    const std::vector<Vec3> boundary = {{-6, -7, 0}, {7, -3, 0}, {2, 8, 0}, {-7, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObjectId ref = c.make();
        ASSERT_TRUE(ref);
        EXPECT_GT(picture().drawn(boundary, false), 1000) << "the plate shows before the clip";
        run({"xclip", handle(ref), "", "P", "-6,-7", "7,-3", "2,8", "-7,2", ""});
        ASSERT_TRUE(views::reference_clip(drawing(), drawing().get(ref)->groups)) << out.printed;
        Picture p = picture();
        EXPECT_EQ(p.drawn(boundary, false), 0);
        EXPECT_GT(p.of_colour(0xFF0000), 1000) << "the plate shows inside";
        // Without this, the clipped plate of one case would still be red inside the boundary and
        // could satisfy the next case's check even if its own reference drew nothing.
        commands::erase_entity(session(), ref);
    }
}

// A clipped reference inside a block keeps its clip wherever the block is
// placed, and an outer clip cuts it further.
TEST_F(ClipTest, ClipsOfReferencesNestedInABlockApplyToo) {
    plate_block("PLATE");
    ObjectId inner = reference("PLATE");
    run({"xclip", handle(inner), "", "P", "-6,-6", "6,-6", "0,6", ""});
    GroupList nested = drawing().get(inner)->groups;
    // Groups 5 and 330 hold the entity's own handle and its owner, which a second entity in
    // another block must not repeat. The remaining groups stay, as the clip is found by way of the
    // reference's groups.
    std::erase_if(nested, [](const Group& g) { return g.code == 5 || g.code == 330; });
    commands::erase_entity(session(), inner);
    std::string error;
    ASSERT_TRUE(commands::make_block(session(), {Group(0, "BLOCK"), Group(2, "HOLDER")}, {nested},
                                     {Group(0, "ENDBLK")}, error))
        << error;
    ObjectId holder = reference("HOLDER", {2, 1, 0});
    // The inner triangle moved by the holder's (2, 1): (-6, -6) becomes (-4, -5) and (0, 6)
    // becomes (2, 7).
    const std::vector<Vec3> triangle = {{-4, -5, 0}, {8, -5, 0}, {2, 7, 0}};
    Picture p = picture();
    EXPECT_EQ(p.drawn(triangle, false), 0);
    EXPECT_GT(p.of_colour(0xFF0000), 1000);
    run({"xclip", handle(holder), "", "", "0,-8", "9,9"});
    // The outer rectangle from (0, -8) to (9, 9) cuts the triangle only at x = 0. The left edge
    // climbs from (-4, -5) to (2, 7) with slope 2, so it crosses there at y = 3.
    std::vector<Vec3> both = {{0, -5, 0}, {8, -5, 0}, {2, 7, 0}, {0, 3, 0}};
    p = picture();
    EXPECT_EQ(p.drawn(both, false), 0);
    EXPECT_GT(p.of_colour(0xFF0000), 1000);
}

// The text starts at (6, 6), on the plate but outside the clip square of 5. The plate is red, so
// black pixels tell whether the attribute is drawn, while the check with the clip on counts any
// colour outside the square.
TEST_F(ClipTest, AttributesAreClippedWithTheirReference) {
    GroupList tag{Group(0, "ATTDEF"), Group(8, "0"),   Group(1, ""),
                  Group(2, "TAG"),    Group(3, "Tag"), Group(40, 2.5)};
    tag.emplace_back(10, Vec3{6, 6, 0});
    plate_block("PLATE", {tag});
    GroupList header = reference_groups("PLATE");
    header.emplace_back(66, 1);
    GroupList value{Group(0, "ATTRIB"), Group(8, "0"), Group(1, "WW"), Group(2, "TAG"),
                    Group(40, 2.5)};
    value.emplace_back(10, Vec3{6, 6, 0});
    std::string error;
    ObjectId ref = commands::make_complex_entity(session(), header, {value},
                                                 {Group(0, "SEQEND"), Group(8, "0")}, error);
    ASSERT_TRUE(ref) << error;
    EXPECT_GT(picture().of_colour(0), 10) << "the attribute shows";
    run({"xclip", handle(ref), "", "", "-5,-5", "5,5"});
    EXPECT_EQ(picture().drawn(square(5), false), 0);
    run({"xclip", handle(ref), "", "OFF"});
    EXPECT_GT(picture().of_colour(0), 10) << "the attribute shows when the clip is off";
}

// Each test starts with one blue image of 8 x 8 pixels covering 20 x 20 units. The base SetUp has
// to run first because it creates the folder the PNG is written to and gives the drawing a path in
// it, beside the bare file name stored in the image.
class ImageClipTest : public ClipFixture {
  protected:
    void SetUp() override {
        ClipFixture::SetUp();
        write_png((folder / "blue.png").string(), 8, 8, [](int, int) { return 0x0000FFu; });
        img = image("blue.png");
    }
    // Keeps the stored order and count: two opposite corners for a rectangle, and for a polygon
    // each vertex plus the first one again.
    std::vector<Vec3> pixels_kept() {
        std::vector<Vec3> out;
        for (const Group& g : drawing().get(img)->groups)
            if (g.code == 14) out.push_back(g.point());
        return out;
    }
    ObjectId img = drawing::kNoObject;
};

// The boundary in groups 71, 91 and 14, in pixels of 2.5 units from the
// top-left corner (-0.5, -0.5), and the picture cut to it.
TEST_F(ImageClipTest, StoresTheBoundaryInPixelsAndThePictureFollows) {
    struct Case {
        const char* name;
        std::vector<std::string> answers; // after the option prompt
        int type;
        std::vector<Vec3> pixels;
        std::vector<Vec3> world;
    };
    // Column is (x + 10) / 2.5 - 0.5 and row is (10 - y) / 2.5 - 0.5, so rows grow downwards.
    // World (-5, -5) is pixel (1.5, 5.5) and (5, 5) is (5.5, 1.5); the rectangle is stored as its
    // top-left and bottom-right corners, (1.5, 1.5) and (5.5, 5.5).
    const std::vector<Case> cases = {
        {"rectangle", {"", "-5,-5", "5,5"}, 1, {{1.5, 1.5, 0}, {5.5, 5.5, 0}}, square(5)},
        {"polygon, closed by repeating the first point",
         {"P", "-7.5,-7.5", "7.5,-7.5", "0,7.5", ""},
         2,
         {{0.5, 6.5, 0}, {6.5, 6.5, 0}, {3.5, 0.5, 0}, {0.5, 6.5, 0}},
         {{-7.5, -7.5, 0}, {7.5, -7.5, 0}, {0, 7.5, 0}}},
    };
    // Both cases use the same image, so the polygon also has to replace the rectangle's type,
    // count and points without leaving any behind. The ezdxf check after the loop reads the
    // polygon, the last one set.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines{"imageclip", handle(img), ""};
        lines.insert(lines.end(), c.answers.begin(), c.answers.end());
        run(lines);
        const GroupList& g = drawing().get(img)->groups;
        EXPECT_EQ(drawing::int_or(g, 71, 0), c.type);
        EXPECT_EQ(drawing::int_or(g, 91, 0), int64_t(c.pixels.size()));
        EXPECT_TRUE(same_points(pixels_kept(), c.pixels)) << out.printed;
        // The fixture's image has no group 280, and the fallback of 0 makes a missing group fail
        // here. OnOffAndDelete falls back to 1 for the same reason when it expects 0.
        EXPECT_EQ(drawing::int_or(g, 280, 0), 1);
        EXPECT_TRUE(drawing::int_or(g, 70, 0) & 4);
        Picture p = picture();
        EXPECT_EQ(p.drawn(c.world, false), 0);
        EXPECT_GT(p.of_colour(0x0000FF), 1000);
    }
    std::string result = ezdxf("i = d.modelspace().query('IMAGE')[0]\n"
                               "print(i.dxf.clipping, i.dxf.clipping_boundary_type, "
                               "[tuple(v) for v in i.boundary_path])");
    EXPECT_EQ(result, "0\n1 2 [(0.5, 6.5), (6.5, 6.5), (3.5, 0.5), (0.5, 6.5)]\n");
}

// ON is given no points, so it clips to the square again only if OFF kept the boundary. Delete
// instead clears bit 4 of group 70 and resets the boundary to the whole image, from (-0.5, -0.5)
// to (7.5, 7.5) for 8 pixels a side.
TEST_F(ImageClipTest, OnOffAndDelete) {
    run({"imageclip", handle(img), "", "", "-5,-5", "5,5"});
    run({"imageclip", handle(img), "OFF"});
    EXPECT_EQ(drawing::int_or(drawing().get(img)->groups, 280, 1), 0);
    EXPECT_GT(picture().drawn(square(5), false), 1000);
    run({"imageclip", handle(img), "ON"});
    EXPECT_EQ(picture().drawn(square(5), false), 0);
    run({"imageclip", handle(img), "D"});
    const GroupList& g = drawing().get(img)->groups;
    EXPECT_FALSE(drawing::int_or(g, 70, 0) & 4);
    EXPECT_TRUE(same_points(pixels_kept(), {{-0.5, -0.5, 0}, {7.5, 7.5, 0}}));
    EXPECT_GT(picture().drawn(square(5), false), 1000);
}

TEST_F(ImageClipTest, OneURestoresTheImage) {
    GroupList before = drawing().get(img)->groups;
    run({"imageclip", handle(img), "", "P", "-5,-5", "5,-5", "0,5", ""});
    // Makes sure the clip changed something; otherwise the comparison after the undo would pass
    // with nothing to restore.
    ASSERT_NE(drawing().get(img)->groups, before);
    run({"u"});
    EXPECT_EQ(drawing().get(img)->groups, before);
}

TEST_F(ImageClipTest, RefusesWhatIsNotAnImage) {
    ObjectId line = add_line({-10, 0, 0}, {10, 0, 0});
    GroupList before = drawing().get(img)->groups;
    // The ^C ends the command after the refusal, and the image, which was never picked, must keep
    // its groups.
    run({"imageclip", handle(line), "^C"});
    EXPECT_NE(out.printed.find("That is not an image."), std::string::npos) << out.printed;
    EXPECT_EQ(drawing().get(img)->groups, before);
}

} // namespace
} // namespace brisk::testing
