// TJUST through the host: new justification codes, every text left where
// the user saw it, and the remembered keyword.
#include "text_fixture.h"

#include <cmath>
#include <numbers>

namespace brisk::testing {
namespace {

class TjustTest : public TextCommandTest {
  protected:
    // Gives a text its rotation in degrees; a paragraph text also gets the
    // direction (11) that goes with it, as the host keeps both.
    void set_rotation(drawing::ObjectId id, double degrees) {
        set_group(id, {50, degrees});
        // Group 0 holds the entity type. Types other than MTEXT are done once group 50 is set.
        if (text(id, 0) != "MTEXT") return;
        double a = degrees * std::numbers::pi / 180;
        // At 30 degrees the direction is about (0.866, 0.5, 0).
        set_group(id, {11, drawing::Vec3{std::cos(a), std::sin(a), 0}});
    }
    void tjust(drawing::ObjectId id, const std::string& answer) {
        // The empty answer ends the selection; the one after it goes to the justification prompt.
        run({"tjust", handle(id), "", answer});
    }
    // The text is drawn exactly where it was drawn before.
    void expect_drawn_as(drawing::ObjectId id, const std::vector<commands::DisplayRun>& before,
                         const std::string& what) {
        // Compares point by point, so a shift inside an unchanged box is caught too.
        std::vector<commands::DisplayRun> after = runs(id);
        ASSERT_EQ(after.size(), before.size()) << what;
        // Two drawings without any runs would match with a distance of 0, so an empty result has
        // to fail here.
        ASSERT_FALSE(after.empty()) << what;
        // Keeps only the largest distance, so a moved text gives one failure and not one for each
        // point.
        double worst = 0;
        for (size_t r = 0; r < after.size(); ++r) {
            ASSERT_EQ(after[r].points.size(), before[r].points.size()) << what << " run " << r;
            for (size_t i = 0; i < after[r].points.size(); ++i)
                worst = std::max(worst, distance(after[r].points[i], before[r].points[i]));
        }
        EXPECT_LT(worst, 1e-6) << what;
    }
    static double distance(drawing::Vec3 a, drawing::Vec3 b) {
        return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                         (a.z - b.z) * (a.z - b.z));
    }
};

struct KeywordRow {
    const char* keyword;
    int horizontal, vertical;
};

// The codes a TEXT must hold in groups 72 and 73 after each keyword. The four words without a
// vertical part keep 73 at 0, the baseline; BL, BC and BR use 1, the bottom, which is a different
// line.
const KeywordRow kKeywords[] = {
    {"Left", 0, 0}, {"Center", 1, 0}, {"Middle", 4, 0}, {"Right", 2, 0}, {"TL", 0, 3},
    {"TC", 1, 3},   {"TR", 2, 3},     {"ML", 0, 2},     {"MC", 1, 2},    {"MR", 2, 2},
    {"BL", 0, 1},   {"BC", 1, 1},     {"BR", 2, 1},
};

TEST_F(TjustTest, EveryKeywordSetsItsCodesAndTheTextStaysWhereItWas) {
    for (const KeywordRow& row : kKeywords) {
        // From left on the baseline, and from a justification already set.
        for (const char* from : {"Left", "BR"}) {
            // A fresh text for each pair, so no case inherits codes or points from the one before.
            drawing::ObjectId id = add_text("TEXT", "Room 12", 5, 5);
            if (std::string(from) != "Left") tjust(id, from);
            // Read after the first change, so only the step from the starting justification to the
            // keyword is judged. The insertion point marks the left end of the baseline and must
            // hold still; the alignment point is what moves.
            drawing::Vec3 insertion = point(id, 10);
            std::vector<commands::DisplayRun> before = runs(id);
            tjust(id, row.keyword);
            std::string what = std::string(from) + " -> " + row.keyword;
            EXPECT_EQ(integer(id, 72), row.horizontal) << what;
            EXPECT_EQ(integer(id, 73), row.vertical) << what;
            EXPECT_NEAR(point(id, 10).x, insertion.x, 1e-9) << what;
            EXPECT_NEAR(point(id, 10).y, insertion.y, 1e-9) << what;
            expect_drawn_as(id, before, what);
        }
    }
}

// Rotation, width factor and height all enter the offset between insertion and alignment point.
// With values other than the defaults, leaving any of them out moves the text.
TEST_F(TjustTest, RotatedAndWideTextsStayInPlace) {
    drawing::ObjectId id = add_text("TEXT", "Stair A", -40, 12.5);
    set_group(id, {50, 30.0});
    set_group(id, {41, 0.8});
    set_group(id, {40, 3.5});
    for (const char* keyword : {"MC", "TR", "Center", "BL", "Left"}) {
        // Taken again for each keyword: the one text goes through all five in turn, and each step
        // is compared with the step before it.
        std::vector<commands::DisplayRun> before = runs(id);
        tjust(id, keyword);
        expect_drawn_as(id, before, keyword);
    }
}

TEST_F(TjustTest, FirstCallOffersLeftAndEnterAppliesIt) {
    drawing::ObjectId id = add_text("TEXT", "abc", 5, 5);
    // Starts from TR (2, 3), since a text already at 0, 0 would pass even if Enter did nothing.
    // The alignment point is set too because these codes place the text from group 11.
    set_group(id, {72, int64_t(2)});
    set_group(id, {73, int64_t(3)});
    set_group(id, {11, drawing::Vec3{5, 5, 0}});
    run({"tjust", handle(id), "", ""});
    EXPECT_NE(out.printed.find("[Left/Center/Middle/Right/TL/TC/TR/ML/MC/MR/BL/BC/BR] <Left>:"),
              std::string::npos)
        << out.printed;
    EXPECT_NE(out.printed.find("only their justification changes"), std::string::npos);
    EXPECT_EQ(integer(id, 72), 0);
    EXPECT_EQ(integer(id, 73), 0);
}

TEST_F(TjustTest, RemembersTheLastKeyword) {
    drawing::ObjectId a = add_text("TEXT", "abc", 5, 5);
    run({"tjust", handle(a), "", "mc"}); // the host hands back the keyword's own form
    EXPECT_EQ(integer(a, 72), 1);
    EXPECT_EQ(integer(a, 73), 2);
    drawing::ObjectId b = add_text("TEXT", "def", 9, 9);
    // Clears the first call's output, so the default looked for below must come from the second
    // prompt.
    take_printed();
    run({"tjust", handle(b), "", ""});
    EXPECT_NE(out.printed.find("<MC>:"), std::string::npos) << out.printed;
    // Enter alone gives the new text the codes of MC, so the remembered keyword is applied as well
    // as shown.
    EXPECT_EQ(integer(b, 72), 1);
    EXPECT_EQ(integer(b, 73), 2);
}

// Horizontal and vertical are for TEXT and ATTDEF; attachment is the single code that MTEXT keeps
// in group 71.
struct TypedRow {
    const char* keyword;
    int horizontal, vertical, attachment;
};

// Paragraph texts take the nine attachments; the baseline counts as bottom.
const TypedRow kTypedKeywords[] = {
    {"Left", 0, 0, 7}, {"Center", 1, 0, 8}, {"Middle", 4, 0, 5}, {"Right", 2, 0, 9},
    {"TL", 0, 3, 1},   {"TC", 1, 3, 2},     {"TR", 2, 3, 3},     {"ML", 0, 2, 4},
    {"MC", 1, 2, 5},   {"MR", 2, 2, 6},     {"BL", 0, 1, 7},     {"BC", 1, 1, 8},
    {"BR", 2, 1, 9},
};

// Runs 3 types, 2 rotations and 13 keywords, 78 cases in all, each on a text of its own. The three
// types store their justification in different groups, so a code written to the wrong group would
// damage another property.
TEST_F(TjustTest, EachTypeGetsTheCodesInItsOwnGroupsAndStaysWhereItWas) {
    for (const char* type : {"TEXT", "ATTDEF", "MTEXT"}) {
        for (double rotation : {0.0, 30.0}) {
            for (const TypedRow& row : kTypedKeywords) {
                std::string t = type;
                drawing::ObjectId id = add_text(type, "Plant room", 5, 5);
                set_rotation(id, rotation);
                // What the other groups mean there must survive: the field
                // length of a definition, a paragraph's drawing direction and
                // line spacing style.
                if (t == "ATTDEF") set_group(id, {73, int64_t(12)});
                // Values that a TEXT-style write would overwrite: TR, for example, would turn them
                // into 2 and 3.
                if (t == "MTEXT") {
                    set_group(id, {72, int64_t(1)});
                    set_group(id, {73, int64_t(2)});
                }
                std::vector<commands::DisplayRun> before = runs(id);
                tjust(id, row.keyword);
                std::string what = t + " at " + std::to_string(rotation) + " -> " + row.keyword;
                if (t == "MTEXT") {
                    EXPECT_EQ(integer(id, 71), row.attachment) << what;
                    EXPECT_EQ(integer(id, 72), 1) << what;
                    EXPECT_EQ(integer(id, 73), 2) << what;
                    EXPECT_NEAR(real(id, 50), rotation, 1e-9) << what;
                } else {
                    EXPECT_EQ(integer(id, 72), row.horizontal) << what;
                    // An attribute definition keeps its vertical code in 74, because 73 is its
                    // field length.
                    EXPECT_EQ(integer(id, t == "TEXT" ? 73 : 74), row.vertical) << what;
                    if (t == "ATTDEF") {
                        EXPECT_EQ(integer(id, 73), 12) << what;
                    }
                }
                expect_drawn_as(id, before, what);
            }
        }
    }
}

// The lines differ in length, so a change from left to right moves the shorter one inside the
// paragraph. Points can't be compared here; only the outer box has to stay.
TEST_F(TjustTest, AParagraphOfSeveralLinesKeepsItsDrawnBox) {
    for (const TypedRow& row : kTypedKeywords) {
        // The \P in the contents starts a new line.
        drawing::ObjectId id = add_text("MTEXT", "Plant room\\Pnorth wing", -3, 8);
        set_rotation(id, 15);
        double a = 15 * std::numbers::pi / 180;
        // The frame is turned with the text by 15 degrees, so u runs along the lines and w across
        // them; an upright frame would mix the two.
        Box before = box(id, {}, a);
        tjust(id, row.keyword);
        Box after = box(id, {}, a);
        EXPECT_EQ(integer(id, 71), row.attachment) << row.keyword;
        EXPECT_NEAR(after.u0, before.u0, 1e-6) << row.keyword;
        EXPECT_NEAR(after.u1, before.u1, 1e-6) << row.keyword;
        EXPECT_NEAR(after.w0, before.w0, 1e-6) << row.keyword;
        EXPECT_NEAR(after.w1, before.w1, 1e-6) << row.keyword;
    }
}

// These texts get their angle and size from two points. The other justifications use only one, so
// the command has to write the drawn angle, height and width factor into groups 50, 40 and 41
// before the second point loses that role.
TEST_F(TjustTest, FitAndAlignedTextsKeepHowTheyLook) {
    struct Row {
        const char* what;
        int horizontal; // 3 aligned, 5 fit
        drawing::Vec3 from, to;
    };
    const Row rows[] = {
        {"fit", 5, {0, 0, 0}, {30, 0, 0}},
        {"aligned on a slope", 3, {1, 1, 0}, {21, 11, 0}},
    };
    for (const Row& row : rows) {
        for (const KeywordRow& k : kKeywords) {
            drawing::GroupList g;
            g.emplace_back(0, "TEXT");
            g.emplace_back(8, "0");
            g.emplace_back(10, row.from);
            g.emplace_back(11, row.to);
            g.emplace_back(40, 2.0);
            g.emplace_back(1, "Fit me");
            g.emplace_back(72, int64_t(row.horizontal));
            std::string error;
            drawing::ObjectId id = commands::make_entity(session(), std::move(g), error);
            ASSERT_TRUE(id) << error;
            double dx = row.to.x - row.from.x, dy = row.to.y - row.from.y;
            // The sloped row runs 20 across and 10 up, which gives about 26.57 degrees. The angle
            // is in radians here and in degrees in group 50.
            double slope = std::atan2(dy, dx);
            // Measured from the first point along the baseline, so the width is the true length of
            // the text and not its horizontal extent.
            Box drawn = box(id, row.from, slope);
            std::vector<commands::DisplayRun> before = runs(id);
            tjust(id, k.keyword);
            std::string what = std::string(row.what) + " -> " + k.keyword;
            EXPECT_EQ(integer(id, 72), k.horizontal) << what;
            EXPECT_NEAR(real(id, 50), slope * 180 / std::numbers::pi, 1e-9) << what;
            Box now = box(id, row.from, slope);
            EXPECT_NEAR(now.width(), drawn.width(), 1e-6) << what;
            EXPECT_NEAR(now.height(), drawn.height(), 1e-6) << what;
            // A fit text keeps its height of 2 and is stretched to the span of 30, so the stretch
            // must end up in the width factor. It comes out above 1 because the letters are
            // naturally narrower than that.
            if (row.horizontal == 5) {
                EXPECT_NEAR(now.width(), std::hypot(dx, dy), 1e-6) << what;
                EXPECT_NEAR(real(id, 40), 2, 1e-12) << what;
                EXPECT_GT(real(id, 41), 1) << what;
            } else {
                // An aligned text is scaled as a whole, so the change goes into the height and the
                // factor stays at 1. The drawn height equals the text height only because no
                // letter in "Fit me" reaches below the baseline.
                EXPECT_NEAR(real(id, 40), drawn.height(), 1e-6) << what;
                EXPECT_NEAR(real(id, 41), 1, 1e-12) << what;
            }
            expect_drawn_as(id, before, what);
        }
    }
}

// A label from a real library drawing: a middle-left TEXT whose
// insertion point the host works out from its alignment point.
class TjustLibraryTest : public TjustTest {
  protected:
    // Replaces the plain open() of the base fixture with a drawing from the system. Where that
    // drawing is not installed, GTEST_SKIP leaves SetUp and the test body does not run.
    void SetUp() override {
        const std::string path = "/usr/share/librecad/library/plan/architect/Complete-Lib-V.dxf";
        if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
        open(path);
    }
};

TEST_F(TjustLibraryTest, ALabelDoesNotMove) {
    drawing::ObjectId label = 0;
    // Stops at the first live TEXT with the wanted contents; an id of 0 means none was found.
    for (drawing::ObjectId e = drawing().first_live(drawing().entities()); e && !label;
         e = drawing().next_live(e))
        if (drawing::type_of(drawing().get(e)->groups) == "TEXT" && contents(e) == "V-BEDTABLE")
            label = e;
    ASSERT_TRUE(label);
    // The case needs a label that is placed from its alignment point; one on the baseline would
    // not exercise it.
    ASSERT_NE(integer(label, 73), 0);
    // Taken once, before the first change. All 13 keywords are applied to the same label and
    // compared with this drawing, so small shifts that add up from step to step would show.
    const std::vector<commands::DisplayRun> original = runs(label);
    for (const KeywordRow& row : kKeywords) {
        tjust(label, row.keyword);
        EXPECT_EQ(integer(label, 72), row.horizontal) << row.keyword;
        EXPECT_EQ(integer(label, 73), row.vertical) << row.keyword;
        expect_drawn_as(label, original, row.keyword);
    }
}

TEST_F(TjustTest, EscChangesNothing) {
    drawing::ObjectId id = add_text("TEXT", "abc", 5, 5);
    drawing::GroupList before = groups(id);
    // Esc comes at the keyword prompt, when the text has already been selected.
    run({"tjust", handle(id), "", "^C"});
    EXPECT_EQ(groups(id), before);
    EXPECT_FALSE(session().journal().group_open());
}

TEST_F(TjustTest, OneUndoRestoresEveryText) {
    std::vector<drawing::ObjectId> ids = {add_text("TEXT", "a", 1, 1), add_text("TEXT", "b", 3, 3)};
    std::vector<drawing::GroupList> before;
    for (auto id : ids)
        before.push_back(groups(id));
    run({"tjust", "ALL", "", "TR"});
    // Makes sure the command reached the second text; otherwise the comparison after the undo
    // could pass on a text that was never changed.
    EXPECT_EQ(integer(ids[1], 72), 2);
    // A single undo has to bring back both texts, so the command must keep all its changes in one
    // undo group.
    run({"u"});
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(groups(ids[i]), before[i]) << i;
}

} // namespace
} // namespace brisk::testing
