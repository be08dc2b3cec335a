// Picks inside block references (sds_nentselp) and complex entities made
// piece by piece (sds_entmake of POLYLINE/INSERT sequences).
#include "commands/nested_pick.h"
#include "drawing/views/entity_shape.h"
#include "drawing/views/sub_entities.h"
#include "host/host_fixture.h"
#include "sds/resbuf.h"
#include "sds/sds_abi.h"
#include "ui/script_input.h"

#include <cmath>

extern "C" {
// With pick_flag 1 the point is taken from pick; with 0 the user is asked at the prompt. The list
// stored in references is the caller's to free.
int sds_nentselp(const char* prompt, int32_t result[2], double pick[3], int pick_flag,
                 double xform[4][4], sds_resbuf** references);
int sds_entmake(const sds_resbuf* list);
int sds_entmakex(const sds_resbuf* list, int32_t result[2]);
}

namespace brisk::testing {
namespace {

using namespace brisk::sds;
using drawing::Group;
using drawing::GroupList;
using drawing::ObjectId;
using drawing::Vec3;

GroupList line(Vec3 a, Vec3 b) {
    return {Group(0, "LINE"), Group(8, "0"), Group(10, a), Group(11, b)};
}

// The rotation in group 50 is in degrees, and the default scales of 1 keep the block at its own
// size.
GroupList insert(const std::string& block, Vec3 at, double sx = 1, double sy = 1, double sz = 1,
                 double rotation = 0) {
    return {Group(0, "INSERT"), Group(8, "0"), Group(2, block), Group(10, at),
            Group(41, sx),      Group(42, sy), Group(43, sz),   Group(50, rotation)};
}

// Read entity and xform after a status of RTNORM; a pick that fails gives them no meaning. chain
// holds the references passed through, innermost first, and is empty when the entity picked lies
// in no block.
struct Picked {
    int status = RTERROR;
    ObjectId entity = drawing::kNoObject;
    double xform[4][4];
    std::vector<ObjectId> chain;
};

// Builds blocks and references, picks through them with sds_nentselp, and feeds sequences to
// sds_entmakex group list by group list. Names that come back are turned into object ids at once,
// so the tests compare ids throughout.
class NestedTest : public HostTest {
  protected:
    void SetUp() override { open(); }

    // Given a point, picks there without a prompt; given nullopt, asks, and the answer comes from
    // the script. The chain is copied out before the list is freed, so the result owns all it
    // holds.
    Picked nentselp(const std::optional<Vec3>& at) {
        Picked p;
        int32_t name[2];
        double pt[3] = {at ? at->x : 0, at ? at->y : 0, at ? at->z : 0};
        sds_resbuf* refs = nullptr;
        p.status = sds_nentselp("Select: ", name, pt, at ? 1 : 0, p.xform, &refs);
        if (p.status == RTNORM) p.entity = name_to_id(drawing(), name);
        for (sds_resbuf* rb = refs; rb; rb = rb->rbnext) {
            EXPECT_EQ(rb->restype, RTENAME);
            p.chain.push_back(name_to_id(drawing(), rb->resval.rlname));
        }
        free_list(refs);
        return p;
    }
    void answers(const std::string& text) {
        script.set_text("answers.scr", text);
        session().set_input(&script);
    }
    // Goes through sds_entmakex so that a test can ask for the name of what was made; callers that
    // pass no array get a throwaway one. The list is freed after a refusal too.
    int entmake(const GroupList& g, int32_t name[2] = nullptr) {
        sds_resbuf* list = to_list(drawing(), g, drawing::kNoObject);
        int32_t ignored[2];
        int status = sds_entmakex(list, name ? name : ignored);
        free_list(list);
        return status;
    }
    // The comparison binds tighter than +=, so each entity adds 1 or 0.
    size_t count(const std::string& type) {
        size_t n = 0;
        for (ObjectId id = drawing().first_live(drawing().entities()); id;
             id = drawing().next_live(id))
            n += drawing::type_of(drawing().get(id)->groups) == type;
        return n;
    }
    ui::ScriptInput script;
};

// Treats p as a column vector, with the shift in the last column. The fourth row is not used here,
// so the pick test checks separately that it is 0 0 0 1.
Vec3 apply(const double m[4][4], Vec3 p) {
    return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
            m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
            m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
}

bool same(Vec3 a, Vec3 b) {
    return std::abs(a.x - b.x) < 1e-9 && std::abs(a.y - b.y) < 1e-9 && std::abs(a.z - b.z) < 1e-9;
}

// LEAF (base 1,2) holds one line; MID (base 10,0) holds LEAF rotated and
// scaled unequally, and LEAF mirrored. Each top-level reference is picked
// at the middle of every line its rendered shape shows: the pick must give
// LEAF's line, a matrix that lays the line's block coordinates onto that
// drawn segment, and the references innermost first.
TEST_F(NestedTest, PickReachesTheLineInsideEveryKindOfReference) {
    // The base point 1,2 is also the line's start, so a matrix that forgets to take the base off
    // shows at once. The circle gives the pick a wrong entity to return.
    block("LEAF", {1, 2, 0},
          {line({1, 2, 0}, {3, 2, 0}),
           {Group(0, "CIRCLE"), Group(8, "0"), Group(10, Vec3{5, 5, 0}), Group(40, 1.0)}});
    // The mirrored LEAF runs from 10,8 to 8,8 inside MID: the line's end is 2 to the right of the
    // base, and the x scale of -1 turns that to the left.
    block("MID", {10, 0, 0},
          {insert("LEAF", {12, 1, 0}, 2, 3, 4, 30), insert("LEAF", {10, 8, 0}, -1, 1, 1, 0)});
    ObjectId leaf_line = in_block("LEAF", "LINE");
    ObjectId rotated = in_block("MID", "INSERT", 0), mirrored = in_block("MID", "INSERT", 1);

    // MID's base 10,0 is taken off before scaling and turning. The mirrored line's start 10,8 thus
    // becomes 0,8, then 0,12, and after the turn by 45 degrees lands near 91.515,108.485.
    ObjectId two_levels = make(insert("MID", {100, 100, 0}, 1.5, 1.5, 1.5, 45));
    GroupList plane = insert("LEAF", {3, 4, 5}, 2, 1, 1, 20);
    // The normal 0,1,0 gives the reference a coordinate system of its own, in which the insertion
    // point 3,4,5 is world -3,5,4.
    plane.emplace_back(210, Vec3{0, 1, 0});
    ObjectId other_plane = make(plane);
    GroupList array = insert("LEAF", {300, 0, 0}, 1, 2, 1, 10);
    // Three columns 10 apart and two rows 20 apart make 6 copies of LEAF's line, the segment count
    // in the table below.
    array.emplace_back(70, 3);
    array.emplace_back(71, 2);
    array.emplace_back(44, 10.0);
    array.emplace_back(45, 20.0);
    ObjectId minsert = make(array);

    // An empty chains means that every segment must report the multiple insert alone, since its
    // copies are not separate references.
    struct Case {
        const char* what;
        ObjectId top;
        size_t segments;
        std::vector<std::vector<ObjectId>> chains; // one per drawn segment, in drawing order
    } cases[] = {
        {"two levels, rotated, scaled, mirrored",
         two_levels,
         2,
         {{rotated, two_levels}, {mirrored, two_levels}}},
        {"another plane", other_plane, 1, {{other_plane}}},
        {"multiple insert", minsert, 6, {}},
    };
    // Gives entity_shape the block definitions it needs to draw what a reference shows.
    views::DrawingBlocks blocks(drawing());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        geometry::Shape shown = views::entity_shape(views::entity_view(drawing(), c.top), &blocks);
        ASSERT_EQ(shown.segments.size(), c.segments);
        for (size_t i = 0; i < shown.segments.size(); ++i) {
            const geometry::Segment& s = shown.segments[i];
            // The drawn shape supplies both the point to pick and the answer to expect, so the
            // placement is not worked out a second time in the test.
            Picked p = nentselp((s.a + s.b) * 0.5);
            ASSERT_EQ(p.status, RTNORM) << "segment " << i;
            EXPECT_EQ(p.entity, leaf_line);
            // These are the line's coordinates as stored in LEAF, so the matrix has to include the
            // shift by LEAF's base point. Either direction is accepted, since the segment may be
            // drawn from its other end.
            Vec3 a = apply(p.xform, {1, 2, 0}), b = apply(p.xform, {3, 2, 0});
            EXPECT_TRUE((same(a, s.a) && same(b, s.b)) || (same(a, s.b) && same(b, s.a)))
                << "segment " << i;
            for (int col = 0; col < 4; ++col)
                EXPECT_EQ(p.xform[3][col], col == 3 ? 1.0 : 0.0);
            if (!c.chains.empty())
                EXPECT_EQ(p.chain, c.chains[i]);
            else
                EXPECT_EQ(p.chain, std::vector<ObjectId>{minsert});
        }
    }
}

TEST_F(NestedTest, AttributesHandlesAndPlainEntitiesArePickedAsThemselves) {
    // The line is kept 10 below the insertion point, so that a pick on the attribute's text at
    // 201,1 cannot reach it.
    block("TAGGED", {0, 0, 0}, {line({0, -10, 0}, {1, -10, 0})});
    block("OUTER", {0, 0, 0}, {line({50, 50, 0}, {60, 50, 0})});
    ObjectId outer = make(insert("OUTER", {0, 0, 0}));
    ObjectId plain = make(line({0, 20, 0}, {10, 20, 0}));
    std::string error;
    ObjectId tagged = commands::make_complex_entity(
        session(), {Group(0, "INSERT"), Group(2, "TAGGED"), Group(10, Vec3{200, 0, 0})},
        {{Group(0, "ATTRIB"), Group(10, Vec3{200, 0, 0}), Group(40, 2.5), Group(1, "VALUE"),
          Group(2, "TAG")}},
        {Group(0, "SEQEND")}, error);
    ASSERT_TRUE(tagged) << error;
    // The attribute comes first among the sub-entities, ahead of the SEQEND.
    ObjectId attrib = views::sub_entity_ids(drawing(), tagged).front();

    Picked on_attrib = nentselp(Vec3{201, 1, 0});
    ASSERT_EQ(on_attrib.status, RTNORM);
    EXPECT_EQ(on_attrib.entity, attrib);
    // The attribute belongs to the reference itself and is not part of the block definition, so no
    // reference is passed on the way to it.
    EXPECT_TRUE(on_attrib.chain.empty());

    Picked on_plain = nentselp(Vec3{5, 20, 0});
    ASSERT_EQ(on_plain.status, RTNORM);
    EXPECT_EQ(on_plain.entity, plain);
    EXPECT_TRUE(on_plain.chain.empty());
    // An entity outside any block has the identity matrix, so an arbitrary point must come back
    // unchanged.
    EXPECT_TRUE(same(apply(on_plain.xform, {7, 8, 9}), {7, 8, 9}));

    // Asked at the prompt: a handle names the top-level reference, a point
    // reaches into it, and a miss is an error.
    answers(handle(outer) + "\n55,50\n500,500\n");
    Picked by_handle = nentselp(std::nullopt);
    ASSERT_EQ(by_handle.status, RTNORM);
    EXPECT_EQ(by_handle.entity, outer);
    EXPECT_TRUE(by_handle.chain.empty());
    Picked by_point = nentselp(std::nullopt);
    ASSERT_EQ(by_point.status, RTNORM);
    EXPECT_EQ(by_point.entity, in_block("OUTER", "LINE"));
    EXPECT_EQ(by_point.chain, std::vector<ObjectId>{outer});
    EXPECT_EQ(nentselp(std::nullopt).status, RTERROR);
}

// "B" and a number, built without operator+ (GCC 12 warns falsely about it, bug 105329).
std::string block_name(int i) {
    std::string name = "B";
    name += std::to_string(i);
    return name;
}

TEST_F(NestedTest, ReferencesNestedTooDeepMakeNoPick) {
    block("B0", {0, 0, 0}, {line({0, 0, 0}, {10, 0, 0})});
    // Blocks are defined from the innermost outwards, so each one refers to a block that exists
    // already. A reference to B0 passes one reference, so a reference to Bn passes n + 1: B256
    // gives 257, which is beyond the limit, and B254 gives exactly 255.
    for (int i = 1; i <= commands::kMaxNestedPickDepth + 1; ++i)
        block(block_name(i), {0, 0, 0}, {insert(block_name(i - 1), {})});
    make(insert(block_name(commands::kMaxNestedPickDepth + 1), {}));
    EXPECT_EQ(nentselp(Vec3{5, 0, 0}).status, RTERROR);
    EXPECT_NE(out.errors.find("nested deeper than 255"), std::string::npos) << out.errors;
    // A chain of exactly 255 references is within reach.
    make(insert(block_name(commands::kMaxNestedPickDepth - 1), {0, 30, 0}));
    // This reference was placed 30 higher so that the pick does not meet the one that is too deep.
    Picked p = nentselp(Vec3{5, 30, 0});
    ASSERT_EQ(p.status, RTNORM);
    EXPECT_EQ(p.chain.size(), size_t(commands::kMaxNestedPickDepth));
}

GroupList vertex(Vec3 at) {
    return {Group(0, "VERTEX"), Group(10, at)};
}
const GroupList kSeqend{Group(0, "SEQEND")};
// Group 66 set to 1 announces that sub-entities follow, so the polyline is held back until its
// SEQEND arrives.
const GroupList kPolyline{Group(0, "POLYLINE"), Group(66, 1), Group(10, Vec3{}), Group(70, 0)};

// Sends the header, the parts and the SEQEND in separate calls. Success on the earlier calls means
// that the piece was accepted, not that anything is in the drawing yet.
TEST_F(NestedTest, ComplexEntitiesAreMadeWholeAtTheirSeqend) {
    block("TAGGED", {0, 0, 0}, {line({0, 0, 0}, {1, 0, 0})});
    int32_t name[2];
    ASSERT_EQ(entmake(kPolyline, name), RTNORM);
    ASSERT_EQ(entmake(vertex({0, 0, 0})), RTNORM);
    // Bad vertex data is refused like any entity; the polyline still waits.
    GroupList bad = vertex({1, 1, 0});
    bad.emplace_back(0, "VERTEX"); // a second type group
    EXPECT_EQ(entmake(bad), RTERROR);
    ASSERT_EQ(entmake(vertex({5, 0, 0})), RTNORM);
    EXPECT_EQ(count("POLYLINE"), 0u) << "nothing is made before the SEQEND";
    ASSERT_EQ(entmake(kSeqend, name), RTNORM);
    // The call for the SEQEND hands back the name of the whole polyline, not that of the SEQEND.
    ObjectId poly = name_to_id(drawing(), name);
    ASSERT_EQ(drawing::type_of(drawing().get(poly)->groups), "POLYLINE");
    EXPECT_EQ(count("POLYLINE"), 1u);
    std::vector<ObjectId> subs = views::sub_entity_ids(drawing(), poly);
    // Two good vertices and the SEQEND make three. The second vertex is at x 5, so the refused one
    // left no gap and no trace.
    ASSERT_EQ(subs.size(), 3u);
    EXPECT_EQ(drawing::point_or(drawing().get(subs[1])->groups, 10, {}).x, 5.0);

    // An INSERT with attributes the same way.
    GroupList ins = insert("TAGGED", {20, 0, 0});
    // Without this flag an INSERT is complete by itself and would not wait for attributes.
    ins.emplace_back(66, 1);
    ASSERT_EQ(entmake(ins), RTNORM);
    ASSERT_EQ(entmake({Group(0, "ATTRIB"), Group(10, Vec3{20, 0, 0}), Group(40, 1.0), Group(1, "V"),
                       Group(2, "T")}),
              RTNORM);
    ASSERT_EQ(entmake(kSeqend, name), RTNORM);
    ObjectId tagged = name_to_id(drawing(), name);
    EXPECT_EQ(drawing::type_of(drawing().get(tagged)->groups), "INSERT");
    EXPECT_EQ(views::sub_entity_ids(drawing(), tagged).size(), 2u);

    // One U takes the whole insert back, another the polyline.
    run({"_u"});
    // The attribute goes together with its INSERT because the whole sequence is one undo step,
    // although it took three calls to send.
    EXPECT_EQ(count("INSERT"), 0u);
    EXPECT_EQ(count("ATTRIB"), 0u);
    EXPECT_EQ(count("POLYLINE"), 1u);
    run({"_u"});
    EXPECT_EQ(count("POLYLINE"), 0u);
    EXPECT_EQ(count("VERTEX"), 0u);
}

// An entity that does not belong in the sequence ends it. The LINE's call fails although its own
// data is good, and the polyline sent so far is dropped.
TEST_F(NestedTest, BrokenSequenceIsDiscardedWithAnError) {
    ASSERT_EQ(entmake(kPolyline), RTNORM);
    ASSERT_EQ(entmake(vertex({0, 0, 0})), RTNORM);
    EXPECT_EQ(entmake(line({0, 0, 0}, {1, 1, 0})), RTERROR);
    EXPECT_NE(out.errors.find("POLYLINE begun before is discarded"), std::string::npos)
        << out.errors;
    EXPECT_EQ(entmake(kSeqend), RTERROR) << "nothing waits for a SEQEND any more";
    // Adding up the three counts shows that no piece of the dropped sequence reached the drawing.
    EXPECT_EQ(count("POLYLINE") + count("VERTEX") + count("SEQEND"), 0u);
    // A vertex with no polyline waiting for it is refused as well.
    EXPECT_EQ(entmake(vertex({0, 0, 0})), RTERROR);
}

// One sequence runs inside another: POLYLINE to SEQEND between BLOCK and ENDBLK. The inner SEQEND
// must complete the polyline into the block and leave the definition open for its ENDBLK.
TEST_F(NestedTest, ComplexEntityInsideABlockDefinition) {
    ASSERT_EQ(entmake({Group(0, "BLOCK"), Group(2, "PB"), Group(70, 0), Group(10, Vec3{})}),
              RTNORM);
    ASSERT_EQ(entmake(kPolyline), RTNORM);
    ASSERT_EQ(entmake(vertex({0, 0, 0})), RTNORM);
    ASSERT_EQ(entmake(vertex({4, 3, 0})), RTNORM);
    ASSERT_EQ(entmake(kSeqend), RTNORM);
    ASSERT_EQ(entmake({Group(0, "ENDBLK")}), RTNORM) << out.errors;
    ObjectId poly = in_block("PB", "POLYLINE");
    ASSERT_TRUE(poly);
    // The view lists the vertices alone, whereas sub_entity_ids also counts the SEQEND.
    EXPECT_EQ(views::entity_view(drawing(), poly).subs.size(), 2u);
    // Its reference draws the polyline's segment.
    ObjectId ref = make(insert("PB", {10, 10, 0}));
    views::DrawingBlocks blocks(drawing());
    geometry::Shape shown = views::entity_shape(views::entity_view(drawing(), ref), &blocks);
    // Two vertices of an open polyline give one segment. Its end 4,3 is moved by the insertion
    // point 10,10 to 14,13.
    ASSERT_EQ(shown.segments.size(), 1u);
    EXPECT_TRUE(same(shown.segments[0].b, {14, 13, 0}));
}

} // namespace
} // namespace brisk::testing
