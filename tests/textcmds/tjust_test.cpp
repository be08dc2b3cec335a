// TJUST through the host: new justification codes, every text left where
// the user saw it, and the remembered keyword.
#include "text_fixture.h"

#include <cmath>

namespace brisk::testing {
namespace {

class TjustTest : public TextCommandTest {
  protected:
    void tjust(drawing::ObjectId id, const std::string& answer) {
        run({"tjust", handle(id), "", answer});
    }
    // The text is drawn exactly where it was drawn before.
    void expect_drawn_as(drawing::ObjectId id, const std::vector<commands::DisplayRun>& before,
                         const std::string& what) {
        std::vector<commands::DisplayRun> after = runs(id);
        ASSERT_EQ(after.size(), before.size()) << what;
        ASSERT_FALSE(after.empty()) << what;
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

const KeywordRow kKeywords[] = {
    {"Left", 0, 0}, {"Center", 1, 0}, {"Middle", 4, 0}, {"Right", 2, 0}, {"TL", 0, 3},
    {"TC", 1, 3},   {"TR", 2, 3},     {"ML", 0, 2},     {"MC", 1, 2},    {"MR", 2, 2},
    {"BL", 0, 1},   {"BC", 1, 1},     {"BR", 2, 1},
};

TEST_F(TjustTest, EveryKeywordSetsItsCodesAndTheTextStaysWhereItWas) {
    for (const KeywordRow& row : kKeywords) {
        // From left on the baseline, and from a justification already set.
        for (const char* from : {"Left", "BR"}) {
            drawing::ObjectId id = add_text("TEXT", "Room 12", 5, 5);
            if (std::string(from) != "Left") tjust(id, from);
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

TEST_F(TjustTest, RotatedAndWideTextsStayInPlace) {
    drawing::ObjectId id = add_text("TEXT", "Stair A", -40, 12.5);
    set_group(id, {50, 30.0});
    set_group(id, {41, 0.8});
    set_group(id, {40, 3.5});
    for (const char* keyword : {"MC", "TR", "Center", "BL", "Left"}) {
        std::vector<commands::DisplayRun> before = runs(id);
        tjust(id, keyword);
        expect_drawn_as(id, before, keyword);
    }
}

TEST_F(TjustTest, FirstCallOffersLeftAndEnterAppliesIt) {
    drawing::ObjectId id = add_text("TEXT", "abc", 5, 5);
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
    take_printed();
    run({"tjust", handle(b), "", ""});
    EXPECT_NE(out.printed.find("<MC>:"), std::string::npos) << out.printed;
    EXPECT_EQ(integer(b, 72), 1);
    EXPECT_EQ(integer(b, 73), 2);
}

TEST_F(TjustTest, ParagraphTextsAndAttributeDefinitionsGetTheCodesInTheirOwnGroups) {
    drawing::ObjectId m = add_text("MTEXT", "note", 1, 1);
    drawing::ObjectId a = add_text("ATTDEF", "value", 2, 2);
    run({"tjust", handle(m), handle(a), "", "BR"});
    EXPECT_EQ(integer(m, 72), 2);
    EXPECT_EQ(integer(m, 73), 1);
    EXPECT_EQ(integer(a, 72), 2);
    EXPECT_EQ(integer(a, 73), 1);
}

TEST_F(TjustTest, EscChangesNothing) {
    drawing::ObjectId id = add_text("TEXT", "abc", 5, 5);
    drawing::GroupList before = groups(id);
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
    EXPECT_EQ(integer(ids[1], 72), 2);
    run({"u"});
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(groups(ids[i]), before[i]) << i;
}

} // namespace
} // namespace brisk::testing
