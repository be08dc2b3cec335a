// TCOUNT through the host: its order, its placements and its remembered
// answers.
#include "mtext_pieces.h"
#include "text_fixture.h"

#include <algorithm>
#include <random>

namespace brisk::testing {
namespace {

class TcountTest : public TextCommandTest {
  protected:
    void SetUp() override {
        TextCommandTest::SetUp();
        // With no decimals the numbers come out as "1" rather than "1.0000", which keeps the
        // expected texts short. Tests about precision set their own value afterwards.
        set_short("LUPREC", 0);
    }
    // Selects `ids` in this order, then answers the dialogue with `answers`.
    void tcount(const std::vector<drawing::ObjectId>& ids, std::vector<std::string> answers) {
        std::vector<std::string> lines = {"tcount"};
        for (drawing::ObjectId id : ids)
            lines.push_back(handle(id));
        // The empty line ends the selection, so the answers that follow go to the command's own
        // prompts.
        lines.push_back("");
        lines.insert(lines.end(), answers.begin(), answers.end());
        run(lines);
    }
};

TEST_F(TcountTest, SortsByXAscending) {
    drawing::ObjectId c = add_text("TEXT", "C", 3, 0);
    drawing::ObjectId a = add_text("TEXT", "A", 1, 0);
    drawing::ObjectId b = add_text("TEXT", "B", 2, 0);
    // The selection order c, a, b differs from the order by x, so numbers handed out in selection
    // order would fail.
    tcount({c, a, b}, {"X", "Ascending", "1", "1", "Prefix"});
    EXPECT_EQ(contents(a), "1 A");
    EXPECT_EQ(contents(b), "2 B");
    EXPECT_EQ(contents(c), "3 C");
}

TEST_F(TcountTest, EqualCoordinatesGoInSelectionOrderBothWays) {
    struct Row {
        const char* sort;
        const char* direction;
        std::vector<std::string> expected; // for the texts in selection order
    };
    // Descending is not ascending read backwards. By x the two texts at 5 get 2 and 3 in both
    // directions, the first selected one first. By y descending the two at 7 get 1 and 2, then y =
    // 2 gets 3 and y = 0 gets 4.
    const Row rows[] = {
        {"X", "Ascending", {"2", "3", "1", "4"}},
        {"X", "Descending", {"2", "3", "4", "1"}},
        {"Y", "Ascending", {"2", "3", "1", "4"}},
        {"Y", "Descending", {"3", "1", "4", "2"}},
    };
    for (const Row& row : rows) {
        // x: 5 5 1 9, y: 2 7 0 7
        std::vector<drawing::ObjectId> ids = {
            add_text("TEXT", "t", 5, 2), add_text("TEXT", "t", 5, 7), add_text("TEXT", "t", 1, 0),
            add_text("TEXT", "t", 9, 7)};
        // Overwriting leaves the number as the whole contents, so each text shows its place
        // directly.
        tcount(ids, {row.sort, row.direction, "1", "1", "Overwrite"});
        for (size_t i = 0; i < ids.size(); ++i)
            EXPECT_EQ(contents(ids[i]), row.expected[i])
                << row.sort << " " << row.direction << " " << i;
    }
}

TEST_F(TcountTest, SelectionOrderAsksNoDirection) {
    drawing::ObjectId a = add_text("TEXT", "a", 9, 0);
    drawing::ObjectId b = add_text("TEXT", "b", 1, 0);
    // The second text lies further left but keeps its place behind the first. A negative step
    // counts down: 10, then 10 - 2 = 8.
    tcount({a, b}, {"Selection", "10", "-2", "Suffix"});
    EXPECT_EQ(contents(a), "a 10");
    EXPECT_EQ(contents(b), "b 8");
    EXPECT_EQ(out.printed.find("Order ["), std::string::npos) << out.printed;
}

// The text numbered next shows how many numbers the first one used up. Three paragraphs take 1 to
// 3, so "n" becomes "4 n". With Find it holds no marker and stays "n".
struct PlacementRow {
    const char* type;
    const char* before;
    std::vector<std::string> answers; // placement and, for Find, the marker
    const char* after;
    const char* next; // what the text "n" numbered next becomes (overwrite is not used)
};

TEST_F(TcountTest, PlacesNumbersPerParagraph) {
    // Only in a paragraph text does \\P separate paragraphs; in a single-line text it is ordinary
    // contents and the whole text takes one number. With Find, every marker in a paragraph gets
    // the same number, so "#a#\\P#b" becomes "1a1\\P2b".
    const PlacementRow rows[] = {
        {"MTEXT", "a\\Pb\\Pc", {"Prefix"}, "1 a\\P2 b\\P3 c", "4 n"},
        {"MTEXT", "a\\Pb\\Pc", {"Suffix"}, "a 1\\Pb 2\\Pc 3", "n 4"},
        {"MTEXT", "a\\Pb\\Pc", {"Overwrite"}, "1\\P2\\P3", "4"},
        {"MTEXT", "#a\\Pb", {"Find", "#"}, "1a\\Pb", "n"},
        {"MTEXT", "#a#\\P#b", {"Find", "#"}, "1a1\\P2b", "n"},
        {"MTEXT", "x##x", {"Find", "##"}, "x1x", "n"},
        {"TEXT", "a\\Pb", {"Prefix"}, "1 a\\Pb", "2 n"},
        {"TEXT", "a\\Pb", {"Overwrite"}, "1", "2"},
        {"TEXT", "R-#-#", {"Find", "#"}, "R-1-1", "n"},
        {"TEXT", "no marker", {"Find", "#"}, "no marker", "n"},
    };
    for (const PlacementRow& row : rows) {
        drawing::ObjectId first = add_text(row.type, row.before);
        drawing::ObjectId next = add_text("TEXT", "n");
        std::vector<std::string> answers = {"Selection", "1", "1"};
        answers.insert(answers.end(), row.answers.begin(), row.answers.end());
        tcount({first, next}, answers);
        EXPECT_EQ(contents(first), row.after) << row.type << " " << row.before;
        EXPECT_EQ(contents(next), row.next) << row.type << " " << row.before;
    }
}

TEST_F(TcountTest, FindUsesOneNumberPerParagraphEvenWithoutMarker) {
    drawing::ObjectId m = add_text("MTEXT", "#a\\Pb");
    drawing::ObjectId t = add_text("TEXT", "#");
    // The first paragraph takes 1. The second has no marker and shows nothing, but still uses up
    // 2, which is why the next text gets 3.
    tcount({m, t}, {"Selection", "1", "1", "Find", "#"});
    EXPECT_EQ(contents(m), "1a\\Pb");
    EXPECT_EQ(contents(t), "3");
}

TEST_F(TcountTest, NumbersTheTagOfAnAttributeDefinition) {
    drawing::ObjectId a = add_text("ATTDEF", "default");
    tcount({a}, {"Selection", "7", "1", "Prefix"});
    // The number goes into the tag in group 2, while the default value in group 1 stays as it was.
    EXPECT_EQ(text(a, 2), "7 TAG");
    EXPECT_EQ(text(a, 1), "default");
}

TEST_F(TcountTest, FormatsWithTheDrawingsPrecision) {
    set_short("LUPREC", 2);
    drawing::ObjectId a = add_text("TEXT", "a");
    drawing::ObjectId b = add_text("TEXT", "b");
    // The numbers are written with the precision of the drawing, not as typed: 1.5 becomes "1.50"
    // and the next one is 1.5 + 0.25 = "1.75".
    tcount({a, b}, {"Selection", "1.5", "0.25", "Overwrite"});
    EXPECT_EQ(contents(a), "1.50");
    EXPECT_EQ(contents(b), "1.75");
}

TEST_F(TcountTest, ZeroIncrementRepeatsTheNumber) {
    drawing::ObjectId a = add_text("TEXT", "a");
    drawing::ObjectId b = add_text("TEXT", "b");
    tcount({a, b}, {"Selection", "5", "0", "Overwrite"});
    EXPECT_EQ(contents(a), "5");
    EXPECT_EQ(contents(b), "5");
}

TEST_F(TcountTest, EnterEverywhereOnTheFirstCallTakesTheInitialSettings) {
    set_short("LUPREC", 4);
    drawing::ObjectId a = add_text("TEXT", "a", 5, 0);
    drawing::ObjectId b = add_text("TEXT", "b", 1, 0);
    // Four empty answers accept order, start, increment and placement; no direction is asked
    // because the initial order is Selection. That order also shows in the result, since the text
    // at x = 5 is numbered before the one at x = 1.
    tcount({a, b}, {"", "", "", ""});
    EXPECT_EQ(contents(a), "1.0000 a");
    EXPECT_EQ(contents(b), "2.0000 b");
    EXPECT_NE(out.printed.find("<Selection>:"), std::string::npos) << out.printed;
    EXPECT_NE(out.printed.find("Starting number <1.0000>:"), std::string::npos);
    EXPECT_NE(out.printed.find("<Prefix>:"), std::string::npos);
}

TEST_F(TcountTest, RemembersEveryAcceptedAnswer) {
    drawing::ObjectId a = add_text("TEXT", "a", 5, 0);
    drawing::ObjectId b = add_text("TEXT", "b", 1, 0);
    // Neither text contains the marker, so this call changes no contents and serves only to store
    // the answers.
    tcount({a, b}, {"X", "Descending", "10", "10", "Find", "@"});
    drawing::ObjectId c = add_text("TEXT", "c@", 5, 0);
    drawing::ObjectId d = add_text("TEXT", "d@", 1, 0);
    // Six empty answers take the stored order, direction, start, increment, placement and marker.
    // The text at x = 1 is selected first, but the remembered descending order gives the one at x
    // = 5 the number 10 and leaves 20 for the other.
    tcount({d, c}, {"", "", "", "", "", ""});
    EXPECT_EQ(contents(c), "c10");
    EXPECT_EQ(contents(d), "d20");
    EXPECT_NE(out.printed.find("<@>:"), std::string::npos) << out.printed;
}

TEST_F(TcountTest, CancelChangesNothingButKeepsEarlierAnswers) {
    drawing::ObjectId a = add_text("TEXT", "a");
    // The cancel comes at the increment prompt, when order and start are already answered. The
    // second call must offer 7 again although the first one numbered nothing.
    tcount({a}, {"Selection", "7", "^C"});
    EXPECT_EQ(contents(a), "a");
    EXPECT_FALSE(session().journal().group_open());
    take_printed();
    tcount({a}, {"", "", "", ""});
    EXPECT_EQ(contents(a), "7 a");
    EXPECT_NE(out.printed.find("Starting number <7>:"), std::string::npos) << out.printed;
}

TEST_F(TcountTest, PickFirstSelectionKeepsOnlyTexts) {
    drawing::ObjectId line = add_line({0, 0, 0}, {1, 1, 0});
    // The complete group list of the line is kept so that any change to it shows, not just one in
    // its position.
    drawing::GroupList line_before = groups(line);
    drawing::ObjectId a = add_text("TEXT", "a");
    uint32_t set = session().sets().create();
    session().sets().add(set, line);
    session().sets().add(set, a);
    session().pickfirst = set;
    // The four empty lines answer order, start, increment and placement. None is needed to end a
    // selection, because the one made beforehand is used.
    run({"tcount", "", "", "", ""});
    EXPECT_EQ(contents(a), "1 a");
    EXPECT_EQ(groups(line), line_before);
    EXPECT_EQ(out.printed.find("Select objects"), std::string::npos) << out.printed;
}

TEST_F(TcountTest, PickFirstOfLinesOnlyLeadsToTheSelectionPrompt) {
    drawing::ObjectId line = add_line({0, 0, 0}, {1, 1, 0});
    drawing::ObjectId a = add_text("TEXT", "a");
    uint32_t set = session().sets().create();
    session().sets().add(set, line);
    session().pickfirst = set;
    // A previous selection without any text counts as none, so the script has to pick a text and
    // end the selection with an empty line before the four settings.
    run({"tcount", handle(a), "", "", "", "", ""});
    EXPECT_EQ(contents(a), "1 a");
    EXPECT_NE(out.printed.find("Select objects"), std::string::npos) << out.printed;
}

TEST_F(TcountTest, OneUndoTakesBackTheWholeNumbering) {
    std::vector<drawing::ObjectId> ids = {add_text("TEXT", "a"), add_text("MTEXT", "b\\Pc"),
                                          add_text("ATTDEF", "d")};
    std::vector<drawing::GroupList> before;
    for (auto id : ids)
        before.push_back(groups(id));
    tcount(ids, {"", "", "", ""});
    // The numbering is checked before the undo; if the command had done nothing, the comparison
    // below would hold without proving anything.
    EXPECT_EQ(contents(ids[0]), "1 a");
    run({"u"});
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(groups(ids[i]), before[i]) << i;
}

// Numbers of the quadratic selection: every pass scans the remaining
// members and takes the first strictly better one.
std::vector<int> reference_numbers(const std::vector<std::pair<double, double>>& at, bool by_y,
                                   bool descending) {
    // The result is indexed like the input, so entry i is the number of the i-th selected text,
    // counted from 1.
    std::vector<int> numbers(at.size(), 0);
    std::vector<size_t> left(at.size());
    for (size_t i = 0; i < at.size(); ++i)
        left[i] = i;
    for (int number = 1; !left.empty(); ++number) {
        size_t best = 0;
        for (size_t k = 1; k < left.size(); ++k) {
            double v = by_y ? at[left[k]].second : at[left[k]].first;
            double c = by_y ? at[left[best]].second : at[left[best]].first;
            // The comparison must be strict. With equal values the earlier member then stays the
            // best, which puts ties in selection order in both directions.
            if (descending ? v > c : v < c) best = k;
        }
        numbers[left[best]] = number;
        // Erasing keeps the remaining members in selection order. Moving the last one into the gap
        // would be quicker but would change which of two equal members is met first.
        left.erase(left.begin() + long(best));
    }
    return numbers;
}

TEST_F(TcountTest, OrderMatchesRepeatedSelectionOnRandomTexts) {
    // The seed is fixed so that a failure can be repeated with the same standard library.
    std::mt19937 random(20261222);
    std::uniform_int_distribution<int> coordinate(0, 7); // many ties
    const int count = 150;
    std::vector<drawing::ObjectId> ids;
    // The order in which the two random arguments are evaluated is left open by the language. That
    // does not matter here, as the positions are read back from the texts rather than remembered.
    for (int i = 0; i < count; ++i)
        ids.push_back(add_text("TEXT", "t", coordinate(random) * 0.5, coordinate(random) - 3.0));
    for (int round = 0; round < 3; ++round) {
        // Shuffling changes the selection order and with it the expected order of equal texts.
        // With 150 texts on 8 values per axis, about 19 share each value.
        std::shuffle(ids.begin(), ids.end(), random);
        std::vector<std::pair<double, double>> at;
        // The positions are collected after the shuffle, so they line up with the order in which
        // the texts are selected.
        for (drawing::ObjectId id : ids)
            at.push_back({point(id, 10).x, point(id, 10).y});
        for (const char* sort : {"X", "Y"}) {
            for (const char* direction : {"Ascending", "Descending"}) {
                // The same texts can be used for every run because overwriting discards the number
                // from the run before.
                tcount(ids, {sort, direction, "1", "1", "Overwrite"});
                std::vector<int> expected =
                    reference_numbers(at, sort[0] == 'Y', direction[0] == 'D');
                for (size_t i = 0; i < ids.size(); ++i)
                    ASSERT_EQ(contents(ids[i]), std::to_string(expected[i]))
                        << sort << " " << direction << " round " << round << " member " << i;
            }
        }
    }
}

std::string short_word(const std::string& number) {
    return "w" + number;
}
std::string long_word(const std::string& number) {
    return "word" + number;
}

TEST_F(TcountTest, NumbersALongParagraphTextAsOneText) {
    // 100 words of 5 bytes: the first piece ends between "w050 " and "w051".
    const std::string words = numbered_words(100, short_word);
    // 76 words of 8 bytes: the first piece ends inside "word032".
    const std::string cut_word = numbered_words(76, long_word);
    // "##" across the first cut.
    const std::string marker = std::string(249, 'm') + "##" + std::string(100, 'm');
    // After the prefix "1 " the cut at 250 would fall inside the two bytes of \xc3\xa9.
    const std::string accent = std::string(247, 'a') + "\xc3\xa9" + std::string(300, 'b');
    // The rows place a cut at a word boundary, inside a word, inside a marker and inside a
    // two-byte character. In the marker row byte 250 is the first # and byte 251 the second, so a
    // search piece by piece would miss it.
    const struct {
        std::string before;
        std::vector<std::string> answers;
        std::string after;
        const char* next;
    } rows[] = {
        {words, {"Prefix"}, "1 " + words, "2 n"},
        {words, {"Suffix"}, words + " 1", "n 2"},
        {cut_word, {"Suffix"}, cut_word + " 1", "n 2"},
        {cut_word, {"Overwrite"}, "1", "2"},
        {marker, {"Find", "##"}, std::string(249, 'm') + "1" + std::string(100, 'm'), "n"},
        {accent, {"Prefix"}, "1 " + accent, "2 n"},
        {"a\\P" + words + "\\Pb", {"Prefix"}, "1 a\\P2 " + words + "\\P3 b", "4 n"},
        {"a\\P" + words + "\\Pb", {"Suffix"}, "a 1\\P" + words + " 2\\Pb 3", "n 4"},
    };
    for (const auto& row : rows) {
        drawing::ObjectId first = add_mtext_in_pieces(session(), row.before);
        drawing::ObjectId next = add_text("TEXT", "n");
        std::vector<std::string> answers = {"Selection", "1", "1"};
        answers.insert(answers.end(), row.answers.begin(), row.answers.end());
        tcount({first, next}, answers);
        // The pieces are joined before comparing, so the test fixes the whole text but not where
        // the command cuts it again.
        EXPECT_EQ(joined_pieces(drawing().get(first)->groups), row.after)
            << row.answers[0] << " on " << row.before.substr(0, 20);
        // The next number shows that a cut between pieces does not count as a paragraph: the long
        // text without \\P uses one number, the one with two breaks uses three.
        EXPECT_EQ(contents(next), row.next) << row.answers[0] << " on " << row.before.substr(0, 20);
    }
}

} // namespace
} // namespace brisk::testing
