// MOVE, ROTATE, SCALE, COPY and EXPLODE on every entity type, from scripts,
// and U bringing the drawing back exactly.
#include "commands_fixture.h"

#include "commands/transform.h"
#include "drawing/selection.h"
#include "geometry/vec.h"

#include <cmath>

namespace brisk::testing {
namespace {

using drawing::Vec3;
using geometry::Matrix;

// Checks editing commands by geometry: a test records the shape of each entity, runs a script,
// applies the expected matrix to the recorded shape and compares it with what the drawing now
// holds. The parameterised test takes its scripts and matrices from transform_cases, while two
// others call commands::transform_entity directly. New entities come last in live(), so copies and
// exploded pieces are found by counting from the originals or from the end. Where a test ends with
// undo, it compares the drawing with a snapshot taken before the command.
constexpr double kDeg = geometry::kPi / 180;

// One script with the matrix it should amount to. The matrix is written out by hand from the typed
// answers, so it checks how the command reads its prompts as well as how it transforms.
struct TransformCase {
    // Also becomes the suffix of the test's name, so it must be unique and made of letters, digits
    // and underscores.
    const char* name;
    std::vector<std::string> script;
    Matrix m;
    std::vector<std::string> refused; // types the command leaves alone, with a message
    // GoogleTest finds this through argument-dependent lookup and prints the name in place of the
    // object's bytes.
    friend void PrintTo(const TransformCase& c, std::ostream* os) { *os << c.name; }
};

// The reference forms work from a difference or a ratio: turning 10 degrees to 100 is a rotation
// by 90, and a length of 4 becoming 2 is a scale of 0.5. In the first move the base point 1,2
// drops out, because the second point is typed relative to it.
std::vector<TransformCase> transform_cases() {
    return {
        {"move", {"move", "all", "", "1,2", "@5,-3"}, Matrix::translate({5, -3, 0}), {}},
        {"move_by_displacement",
         {"move", "all", "", "d", "-4,6"},
         Matrix::translate({-4, 6, 0}),
         {}},
        {"rotate",
         {"rotate", "all", "", "10,5", "30"},
         Matrix::rotate_z_about({10, 5, 0}, 30 * kDeg),
         {}},
        {"rotate_by_reference",
         {"rotate", "all", "", "0,0", "r", "10", "100"},
         Matrix::rotate_z_about({0, 0, 0}, 90 * kDeg),
         {}},
        {"scale",
         {"scale", "all", "", "10,5", "2.5"},
         Matrix::scale_about({10, 5, 0}, 2.5),
         {"DIMENSION"}},
        {"scale_by_reference",
         {"scale", "all", "", "0,0", "r", "4", "2"},
         Matrix::scale_about({0, 0, 0}, 0.5),
         {"DIMENSION"}},
    };
}

class TransformTest : public CommandsTest, public ::testing::WithParamInterface<TransformCase> {};

// Shapes are taken before the script runs, and the same ids are read again afterwards, so each
// entity must be changed in place and keep its id.
TEST_P(TransformTest, EveryTypeTakesTheTransformAndUBringsItBack) {
    const TransformCase& c = GetParam();
    open_all_types();
    std::string before = snapshot();
    std::vector<drawing::ObjectId> ids = live();
    std::vector<geometry::Shape> shapes;
    for (auto id : ids) {
        shapes.push_back(shape(id));
        // An empty shape would equal its transformed self and prove nothing about that type.
        EXPECT_FALSE(shapes.back().empty()) << drawing::type_of(groups(id));
    }
    // Pins the sample drawing's content. Adding an entity to it means changing this number, and a
    // lost one can't go unnoticed.
    EXPECT_EQ(ids.size(), 17u);
    run(c.script);
    for (size_t i = 0; i < ids.size(); ++i) {
        std::string type(drawing::type_of(groups(ids[i])));
        geometry::Shape expected = shapes[i];
        bool refused = std::find(c.refused.begin(), c.refused.end(), type) != c.refused.end();
        // A refused type keeps its recorded shape as the expected one, so the comparison below
        // also proves that it was left alone.
        if (!refused) expected.transform(c.m);
        EXPECT_TRUE(same_shape(expected, shape(ids[i]))) << type;
        if (refused) {
            EXPECT_NE(out.printed.find("Cannot change " + type), std::string::npos);
        }
    }
    // Without this, a type refused by mistake in a case that lists none would show up as a shape
    // mismatch with no reason given.
    if (c.refused.empty()) {
        EXPECT_EQ(out.printed.find("Cannot"), std::string::npos) << out.printed;
    }
    // A single undo has to restore every selected entity, since the command ran once for all of
    // them.
    run({"u"});
    EXPECT_TRUE(same_drawing(before, snapshot()));
}

// The last argument names each instance after its case in place of a running number.
INSTANTIATE_TEST_SUITE_P(Commands, TransformTest, ::testing::ValuesIn(transform_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandsTest, MirroredArcAndInsertKeepTheirShape) {
    open_all_types();
    // A mirror is what block references with a negative scale do to their
    // contents; here through the transform directly.
    for (auto id : live()) {
        std::string type(drawing::type_of(groups(id)));
        if (type == "DIMENSION") continue;
        geometry::Shape expected = shape(id);
        // Mirroring across the line through (0,0) and (1,1) swaps x and y, which reverses the
        // sense of rotation.
        Matrix m = Matrix::mirror_line({0, 0, 0}, {1, 1, 0});
        expected.transform(m);
        std::string error;
        ASSERT_TRUE(commands::transform_entity(session(), id, m, error)) << type << ": " << error;
        EXPECT_TRUE(same_shape(expected, shape(id))) << type;
    }
    auto arc = first("ARC");
    // Arcs are stored counterclockwise about their extrusion direction, so a mirrored arc needs
    // that direction flipped. The fallback is +z, so a missing group 210 fails here.
    EXPECT_EQ(drawing::point_or(groups(arc), 210, {0, 0, 1}), (Vec3{0, 0, -1}));
}

TEST_F(CommandsTest, UnevenScaleIsRefusedForArcsAndTextsButTakenByLinesAndEllipses) {
    open_all_types();
    // Doubling x alone would turn a circle into an ellipse, which a CIRCLE or ARC can't store,
    // while a line stays a line and an ellipse stays an ellipse.
    Matrix m = Matrix::scale(2, 1, 1);
    struct Expect {
        const char* type;
        bool ok;
    };
    // The first entry names Expect to fix the element type of the list; the plain braces after it
    // then convert.
    for (Expect e : {Expect{"LINE", true},
                     {"ELLIPSE", true},
                     {"SPLINE", true},
                     {"IMAGE", true},
                     {"ARC", false},
                     {"CIRCLE", false},
                     {"TEXT", false},
                     {"MTEXT", false},
                     {"HATCH", false},
                     {"DIMENSION", false},
                     {"LWPOLYLINE", false}}) {
        auto id = first(e.type);
        ASSERT_TRUE(id) << e.type;
        // A copy taken before the call, so that a refusal can be compared group by group and not
        // just by shape.
        drawing::GroupList was = groups(id);
        geometry::Shape expected = shape(id);
        expected.transform(m);
        std::string error;
        EXPECT_EQ(commands::transform_entity(session(), id, m, error), e.ok) << e.type;
        if (e.ok)
            EXPECT_TRUE(same_shape(expected, shape(id))) << e.type;
        else
            EXPECT_EQ(groups(id), was) << e.type << " was changed though refused";
    }
}

TEST_F(CommandsTest, CopiesFollowTheSelectionOrder) {
    open_all_types();
    std::string before = snapshot();
    auto originals = live();
    std::vector<geometry::Shape> shapes;
    for (auto id : originals)
        shapes.push_back(shape(id));
    run({"copy", "all", "", "0,0", "7,7"});
    auto now = live();
    // Originals come first and the copies after them in the same order, so copy i stands at
    // originals.size() + i. The assertion keeps that index in range.
    ASSERT_EQ(now.size(), 2 * originals.size());
    for (size_t i = 0; i < originals.size(); ++i) {
        auto copy = now[originals.size() + i];
        EXPECT_EQ(drawing::type_of(groups(copy)), drawing::type_of(groups(originals[i])));
        geometry::Shape expected = shapes[i];
        expected.transform(Matrix::translate({7, 7, 0}));
        EXPECT_TRUE(same_shape(expected, shape(copy))) << drawing::type_of(groups(copy));
        // The originals must stay where they were, or a copy that moved its source would pass.
        EXPECT_TRUE(same_shape(shapes[i], shape(originals[i])));
    }
    // The attribute went with the copied reference.
    auto refs = live("INSERT");
    ASSERT_EQ(refs.size(), 2u);
    // An attribute is stored right behind its reference, so the next live record after the copied
    // INSERT has to be its own ATTRIB.
    auto attrib = drawing().next_live(refs[1]);
    EXPECT_EQ(drawing::type_of(groups(attrib)), "ATTRIB");
    EXPECT_EQ(drawing::text_or(groups(attrib), 1, ""), "bolt");
    EXPECT_EQ(session().last_entity(), now.back());
    run({"u"});
    EXPECT_TRUE(same_drawing(before, snapshot()));
}

TEST_F(CommandsTest, CopyModesAndDisplacement) {
    open();
    auto a = add_line({0, 0, 0}, {1, 0, 0});
    struct Case {
        std::vector<std::string> script;
        std::vector<Vec3> starts; // of the copies, in order
    };
    // These run in order and share the session. The first four give no closing Enter because one
    // copy is made by default. Enter at the second point takes 2,3 itself as the displacement. In
    // the sixth, u takes back the copy at 2,2 and 4,4 follows it. The seventh sets multiple mode
    // through the o option, and the last depends on that setting outliving the undo.
    std::vector<Case> cases = {
        {{"copy", handle(a), "", "0,0", "5,0"}, {{5, 0, 0}}},
        {{"copy", handle(a), "", "2,3", ""}, {{2, 3, 0}}},
        {{"copy", handle(a), "", "d", "0,4"}, {{0, 4, 0}}},
        {{"copy", handle(a), "", "_v", "0,4"}, {{0, 4, 0}}},
        {{"copy", handle(a), "", "_m", "0,0", "1,1", "2,2", "3,3", ""},
         {{1, 1, 0}, {2, 2, 0}, {3, 3, 0}}},
        {{"copy", handle(a), "", "_m", "0,0", "1,1", "2,2", "u", "4,4", "e"},
         {{1, 1, 0}, {4, 4, 0}}},
        {{"copy", handle(a), "", "o", "m", "0,0", "1,0", "2,0", ""}, {{1, 0, 0}, {2, 0, 0}}},
        {{"copy", handle(a), "", "0,0", "9,0", "10,0", ""}, {{9, 0, 0}, {10, 0, 0}}}, // kept
    };
    for (const Case& c : cases) {
        run(c.script);
        auto lines = live("LINE");
        ASSERT_EQ(lines.size(), 1 + c.starts.size()) << c.script[3];
        // The original is still lines[0], so the copies start at index 1.
        for (size_t i = 0; i < c.starts.size(); ++i) {
            Vec3 p = drawing::point_or(groups(lines[1 + i]), 10, {});
            EXPECT_NEAR(p.x, c.starts[i].x, 1e-9) << c.script[3];
            EXPECT_NEAR(p.y, c.starts[i].y, 1e-9) << c.script[3];
        }
        // One undo removes every copy the call made, and the next case counts from a single line
        // again.
        run({"u"});
        ASSERT_EQ(live("LINE").size(), 1u);
    }
}

TEST_F(CommandsTest, CopyOfThePickFirstSelection) {
    open();
    auto a = add_line({0, 0, 0}, {1, 0, 0});
    uint32_t set = session().sets().create();
    session().sets().add(set, a);
    // With a pick-first set in place the command doesn't ask for objects, so the script below
    // starts at the base point.
    session().pickfirst = set;
    run({"copy", "0,0", "0,5"});
    auto lines = live("LINE");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(drawing::point_or(groups(lines[1]), 11, {}), (Vec3{1, 5, 0}));
}

TEST_F(CommandsTest, ExplodePolylinesInVertexOrderClosingSegmentLast) {
    open_all_types();
    std::string before = snapshot();
    auto lw = first("LWPOLYLINE");
    auto pl = first("POLYLINE");
    geometry::Shape lw_shape = shape(lw), pl_shape = shape(pl);
    auto count = live().size();
    run({"explode", handle(lw), handle(pl), ""});
    EXPECT_FALSE(drawing().is_live(lw));
    EXPECT_FALSE(drawing().is_live(pl));
    auto now = live();
    // Two polylines go, four pieces come from the first and three from the second.
    ASSERT_EQ(now.size(), count - 2 + 4 + 3);
    // The new pieces are the last seven, in the order in which the polylines were selected.
    std::vector<drawing::ObjectId> pieces(now.end() - 7, now.end());
    // Vertices (0,30) (10,30) (10,40) (0,40) with bulges 0, 0.5, 0, -1, closed.
    std::vector<std::string> types;
    for (auto id : pieces)
        types.emplace_back(drawing::type_of(groups(id)));
    EXPECT_EQ(types,
              (std::vector<std::string>{"LINE", "ARC", "LINE", "ARC", "ARC", "LINE", "LINE"}));
    geometry::Shape lw_pieces, pl_pieces;
    for (size_t i = 0; i < 4; ++i)
        lw_pieces.append(shape(pieces[i]));
    for (size_t i = 4; i < 7; ++i)
        pl_pieces.append(shape(pieces[i]));
    // Comparing the joined pieces with the whole catches a segment that has the right type but
    // bends the wrong way.
    EXPECT_TRUE(same_shape(lw_shape, lw_pieces));
    EXPECT_TRUE(same_shape(pl_shape, pl_pieces));
    // The elevation stays, the layer and colour come along; the closing arc ends at the start.
    EXPECT_NEAR(drawing::point_or(groups(pieces[0]), 10, {}).z, 1.5, 1e-12);
    // Group 10 of an ARC is its centre. Bulge -1 from (0,40) back to (0,30) is a half circle, so
    // the centre is the midpoint (0,35).
    auto last = drawing::point_or(groups(pieces[3]), 10, {});
    EXPECT_NEAR(last.x, 0, 1e-9);
    EXPECT_NEAR(last.y, 35, 1e-9);
    // What was made is the previous selection.
    run({"erase", "p", ""});
    // All seven pieces are gone and the two polylines haven't come back.
    EXPECT_EQ(live().size(), count - 2);
    // The first takes back the erase, the second the explode.
    run({"u", "u"});
    EXPECT_TRUE(same_drawing(before, snapshot()));
}

TEST_F(CommandsTest, ExplodeReferencePlacesItsEntitiesAndTurnsAttributesIntoTexts) {
    open_all_types();
    std::string before = snapshot();
    auto ref = first("INSERT");
    geometry::Shape whole = shape(ref);
    auto count = live().size();
    run({"explode", handle(ref), ""});
    EXPECT_FALSE(drawing().is_live(ref));
    auto now = live();
    // LINE, ARC, CIRCLE, the nested INSERT (the ATTDEF is dropped), the attribute's TEXT.
    ASSERT_EQ(now.size(), count - 1 + 5);
    std::vector<drawing::ObjectId> pieces(now.end() - 5, now.end());
    std::vector<std::string> types;
    for (auto id : pieces)
        types.emplace_back(drawing::type_of(groups(id)));
    EXPECT_EQ(types, (std::vector<std::string>{"LINE", "ARC", "CIRCLE", "INSERT", "TEXT"}));
    EXPECT_EQ(drawing::text_or(groups(pieces[4]), 1, ""), "bolt");
    geometry::Shape together;
    for (auto id : pieces)
        together.append(shape(id));
    // Looser than the default tolerance.
    EXPECT_TRUE(same_shape(whole, together, 1e-6));
    // Nested reference: rotation 45 + 30, scale 2.
    EXPECT_NEAR(drawing::real_or(groups(pieces[3]), 50, 0), 75, 1e-9);
    EXPECT_NEAR(drawing::real_or(groups(pieces[3]), 41, 0), 2, 1e-12);
    run({"u"});
    EXPECT_TRUE(same_drawing(before, snapshot()));
}

TEST_F(CommandsTest, ExplodeRefusesWhatItCannotDoAndChangesNothing) {
    open_all_types();
    auto ref = first("INSERT");
    drawing::GroupList g = groups(ref);
    // Changed in a copy of the groups; the drawing gets it through modify_entity below.
    drawing::find(g, 42)->value = 1.0; // x scale 2, y scale 1: its arc would become an ellipse
    std::string error;
    ASSERT_TRUE(commands::modify_entity(session(), ref, g, error)) << error;
    // Taken after the scale was changed, so the comparison covers the explode alone.
    std::string before = snapshot();
    // Both objects are refused for their own reasons, and each must be named in the output.
    run({"explode", handle(ref), handle(first("LINE")), ""});
    EXPECT_TRUE(same_drawing(before, snapshot()));
    EXPECT_NE(out.printed.find("Cannot explode INSERT"), std::string::npos) << out.printed;
    EXPECT_NE(out.printed.find("Cannot explode LINE"), std::string::npos);
}

TEST_F(CommandsTest, ExplodeTurnsAParagraphTextIntoOneTextPerLine) {
    open_all_types();
    auto mtext = first("MTEXT");
    // Counts by walking the live entities. A difference is needed because the drawing already
    // holds a TEXT of its own.
    auto count_texts = [&] {
        size_t n = 0;
        for (auto id = drawing().first_live(drawing().entities()); id; id = drawing().next_live(id))
            if (drawing::type_of(drawing().get(id)->groups) == "TEXT") ++n;
        return n;
    };
    size_t texts_before = count_texts();
    std::string before = snapshot();
    run({"explode", handle(mtext), ""});
    EXPECT_FALSE(drawing().is_live(mtext));
    EXPECT_EQ(count_texts(), texts_before + 2) << out.printed;  // "Paragraph" and "text"
    run({"u"});
    EXPECT_TRUE(same_drawing(before, snapshot()));
}

} // namespace
} // namespace brisk::testing
