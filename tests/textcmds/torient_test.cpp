// TORIENT through the host: texts turned to one angle about the centre of
// their drawn box, attributes of block references included.
#include "temp_dir.h"
#include "text_fixture.h"

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

namespace brisk::testing {
namespace {

constexpr double kPi = std::numbers::pi;

class TorientTest : public TextCommandTest {
  protected:
    // Where the insertion point goes when a box of w by h that starts at p
    // (rotation 0) is turned to `angle` about its centre.
    static drawing::Vec3 turned(drawing::Vec3 p, double w, double h, double angle) {
        double cx = p.x + w / 2, cy = p.y + h / 2;
        double c = std::cos(angle), s = std::sin(angle);
        return {cx - (w / 2 * c - h / 2 * s), cy - (w / 2 * s + h / 2 * c), p.z};
    }
    // Gives a text its rotation in degrees; a paragraph text also gets the
    // direction (11) that goes with it, as the host keeps both.
    void set_rotation(drawing::ObjectId id, double degrees) {
        set_group(id, {50, degrees});
        if (text(id, 0) != "MTEXT") return;
        double a = degrees * std::numbers::pi / 180;
        set_group(id, {11, drawing::Vec3{std::cos(a), std::sin(a), 0}});
    }
    // The centre of what the text draws, its box taken along and across the
    // text at `degrees`, in world coordinates.
    drawing::Vec3 drawn_centre(drawing::ObjectId id, double degrees) {
        double a = degrees * kPi / 180;
        Box b = box(id, {}, a);
        double u = (b.u0 + b.u1) / 2, w = (b.w0 + b.w1) / 2;
        return {u * std::cos(a) - w * std::sin(a), u * std::sin(a) + w * std::cos(a), 0};
    }
};

TEST_F(TorientTest, TurnsTextsAboutTheCentreOfTheirBox) {
    struct Row {
        const char* angle; // as typed, degrees
        double radians;
    };
    const Row rows[] = {
        {"90", kPi / 2}, {"45", kPi / 4}, {"180", kPi}, {"0", 0}, {"270", 1.5 * kPi}};
    for (const Row& row : rows) {
        drawing::ObjectId id = add_text("TEXT", "Lobby", 10, 20);
        Box drawn = box(id, point(id, 10));
        run({"torient", handle(id), "", row.angle});
        drawing::Vec3 expected = turned({10, 20, 0}, drawn.width(), drawn.height(), row.radians);
        EXPECT_NEAR(point(id, 10).x, expected.x, 1e-9) << row.angle;
        EXPECT_NEAR(point(id, 10).y, expected.y, 1e-9) << row.angle;
        EXPECT_EQ(point(id, 10).z, 0) << row.angle;
    }
}

TEST_F(TorientTest, ParagraphTextsTurnFromTheirTopLeftCorner) {
    drawing::ObjectId id = add_text("MTEXT", "General notes", 0, 1);
    Box drawn = box(id, point(id, 10));
    double w = drawn.width(), h = drawn.height();
    run({"torient", handle(id), "", "90"});
    // The bottom-left corner turns as a text's insertion point does; the
    // top-left lies the height across the new baseline from it.
    drawing::Vec3 bottom = turned({0, 1 - h, 0}, w, h, kPi / 2);
    EXPECT_NEAR(point(id, 10).x, bottom.x - h, 1e-9);
    EXPECT_NEAR(point(id, 10).y, bottom.y, 1e-9);
    // The drawing keeps a paragraph's rotation in degrees.
    EXPECT_NEAR(real(id, 50), 90, 1e-9);
}

TEST_F(TorientTest, ParagraphTextsKeepTheirDrawnCentreForEveryAttachment) {
    struct Turn {
        double from, to; // degrees
    };
    const Turn turns[] = {{0, 90}, {30, 135}, {200, 0}};
    for (int attachment = 1; attachment <= 9; ++attachment) {
        for (const Turn& t : turns) {
            drawing::ObjectId id = add_text("MTEXT", "Plant room", 3, 2);
            set_group(id, {71, int64_t(attachment)});
            set_rotation(id, t.from);
            drawing::Vec3 before = drawn_centre(id, t.from);
            run({"torient", handle(id), "", std::to_string(t.to)});
            drawing::Vec3 after = drawn_centre(id, t.to);
            std::string what = "attachment " + std::to_string(attachment) + ", " +
                               std::to_string(t.from) + " to " + std::to_string(t.to);
            EXPECT_NEAR(after.x, before.x, 1e-9) << what;
            EXPECT_NEAR(after.y, before.y, 1e-9) << what;
            EXPECT_NEAR(real(id, 50), t.to, 1e-9) << what;
        }
    }
    // Attached at its middle, the paragraph turns about its insertion point.
    drawing::ObjectId mc = add_text("MTEXT", "Plant room", 3, 2);
    set_group(mc, {71, int64_t(5)});
    run({"torient", handle(mc), "", "90"});
    EXPECT_NEAR(point(mc, 10).x, 3, 1e-9);
    EXPECT_NEAR(point(mc, 10).y, 2, 1e-9);
}

TEST_F(TorientTest, EscAtTheAngleChangesNothing) {
    drawing::ObjectId id = add_text("TEXT", "Lobby", 10, 20);
    drawing::GroupList before = groups(id);
    run({"torient", handle(id), "", "^C"});
    EXPECT_EQ(groups(id), before);
    EXPECT_FALSE(session().journal().group_open());
}

TEST_F(TorientTest, ATextThatShowsNothingIsLeftAsItIsAndSaysWhy) {
    drawing::ObjectId empty = add_text("TEXT", "", 0, 0);
    drawing::ObjectId shown = add_text("TEXT", "Lobby", 10, 20);
    drawing::GroupList before = groups(empty);
    run({"torient", handle(empty), handle(shown), "", "90"});
    EXPECT_EQ(groups(empty), before);
    EXPECT_NE(groups(shown), drawing::GroupList{});
    EXPECT_NE(point(shown, 10).x, 10);
    EXPECT_NE(out.printed.find("no extent to measure"), std::string::npos) << out.printed;
}

class TorientBlockTest : public TorientTest {
  protected:
    void SetUp() override {
        // The sample drawing's door reference, given a second attribute.
        std::ifstream in(std::string(BRISK_TEST_DATA) + "/dxf/r12_blocks.dxf");
        std::stringstream ss;
        ss << in.rdbuf();
        std::string dxf = ss.str();
        const std::string seqend = "  0\nSEQEND\n";
        size_t at = dxf.find(seqend, dxf.find("ATTRIB"));
        ASSERT_NE(at, std::string::npos);
        dxf.insert(at, "  0\nATTRIB\n  5\n7F0\n  8\nWalls\n 10\n5.0\n 20\n6.0\n 30\n0.0\n 40\n"
                       "0.25\n  1\n900\n  2\nWIDTH\n 70\n0\n");
        path = (folder / "door.dxf").string();
        std::ofstream(path) << dxf;
        open(path);
    }
    drawing::ObjectId by_handle(uint64_t h) { return drawing().by_handle(h); }
    TempDir folder{"brisk-torient"};
    std::string path;
};

TEST_F(TorientBlockTest, TurnsTheAttributesOfAReferenceChosenAtThePrompt) {
    drawing::ObjectId reference = by_handle(0x30);
    drawing::ObjectId number = by_handle(0x31), width = by_handle(0x7F0);
    Box a = box(number, point(number, 10)), b = box(width, point(width, 10));
    drawing::GroupList reference_before = groups(reference);
    run({"torient", "#30", "", "90"});
    drawing::Vec3 na = turned({5, 5, 0}, a.width(), a.height(), kPi / 2);
    drawing::Vec3 nb = turned({5, 6, 0}, b.width(), b.height(), kPi / 2);
    EXPECT_NEAR(point(number, 10).x, na.x, 1e-9);
    EXPECT_NEAR(point(number, 10).y, na.y, 1e-9);
    EXPECT_NEAR(point(width, 10).x, nb.x, 1e-9);
    EXPECT_NEAR(point(width, 10).y, nb.y, 1e-9);
    EXPECT_EQ(groups(reference), reference_before);
}

TEST_F(TorientBlockTest, AReferenceInThePickFirstSelectionIsDropped) {
    drawing::ObjectId reference = by_handle(0x30);
    drawing::ObjectId number = by_handle(0x31);
    drawing::GroupList before = groups(number);
    uint32_t set = session().sets().create();
    session().sets().add(set, reference);
    session().pickfirst = set;
    // Nothing usable is left, so the user is asked; Enter selects nothing.
    run({"torient", ""});
    EXPECT_NE(out.printed.find("Select the texts, attribute definitions and blocks"),
              std::string::npos)
        << out.printed;
    EXPECT_EQ(groups(number), before);
}

} // namespace
} // namespace brisk::testing
