// TCASE on paragraph texts through the host: breaks and braces in the case
// rules, and contents that come in pieces.
#include "mtext_pieces.h"
#include "text_fixture.h"

#include <cctype>

namespace brisk::testing {
namespace {

class TcaseParagraphTest : public TextCommandTest {
  protected:
    // Runs TCASE on one entity with the radio button `option` checked.
    void tcase(drawing::ObjectId id, const std::string& option) {
        run({"tcase", handle(id), "", "check " + option, "click OK"});
    }
};

// The radio buttons in the order of the expected texts below.
const char* const kOptions[] = {"60815", "60817", "60820", "60824", "60828"};

struct ModesRow {
    const char* before;
    // Sentence, lower, upper, title, toggle.
    const char* after[5];
};

TEST_F(TcaseParagraphTest, BreaksStartSentencesAndWordsAndBracesAreTransparent) {
    const ModesRow rows[] = {
        {"General Notes:\\Pall Dimensions in mm. see plan",
         {"General notes:\\PAll dimensions in mm. See plan",
          "general notes:\\Pall dimensions in mm. see plan",
          "GENERAL NOTES:\\PALL DIMENSIONS IN MM. SEE PLAN",
          "General Notes:\\PAll Dimensions In Mm. See Plan",
          "gENERAL nOTES:\\PALL dIMENSIONS IN MM. SEE PLAN"}},
        {"one.\\Ptwo\\Nthree",
         {"One.\\PTwo\\NThree", "one.\\Ptwo\\Nthree", "ONE.\\PTWO\\NTHREE", "One.\\PTwo\\NThree",
          "ONE.\\PTWO\\NTHREE"}},
        {"{\\fArial;hello} world",
         {"{\\fArial;Hello} world", "{\\fArial;hello} world", "{\\fArial;HELLO} WORLD",
          "{\\fArial;Hello} World", "{\\fArial;HELLO} WORLD"}},
        {"a{b}c d{\\C1;E}f",
         {"A{b}c d{\\C1;e}f", "a{b}c d{\\C1;e}f", "A{B}C D{\\C1;E}F", "A{b}c D{\\C1;e}f",
          "A{B}C D{\\C1;e}F"}},
        {"end.\\P{\\H2x;next} one",
         {"End.\\P{\\H2x;Next} one", "end.\\P{\\H2x;next} one", "END.\\P{\\H2x;NEXT} ONE",
          "End.\\P{\\H2x;Next} One", "END.\\P{\\H2x;NEXT} ONE"}},
        // Escaped braces are text, not grouping.
        {"x\\{y\\}z w",
         {"X\\{y\\}z w", "x\\{y\\}z w", "X\\{Y\\}Z W", "X\\{y\\}z W", "X\\{Y\\}Z W"}},
    };
    for (const ModesRow& row : rows) {
        for (int mode = 0; mode < 5; ++mode) {
            drawing::ObjectId id = add_text("MTEXT", row.before);
            tcase(id, kOptions[mode]);
            EXPECT_EQ(contents(id), row.after[mode]) << row.before << " " << kOptions[mode];
        }
    }
}

std::string capitalised(const std::string& number) {
    return "Word" + number;
}
std::string small(const std::string& number) {
    return "word" + number;
}
std::string shouted(const std::string& number) {
    return "WORD" + number;
}

TEST_F(TcaseParagraphTest, ConvertsEveryPieceOfALongParagraphTextAsOneText) {
    // 76 words of 8 bytes: the first cut at 250 falls inside "word032".
    std::string before = numbered_words(76, small);
    ASSERT_GT(before.size(), 600u);
    std::string sentence = before;
    sentence[0] = 'W';
    const struct {
        const char* option;
        std::string after;
    } rows[] = {
        {"60824", numbered_words(76, capitalised)},
        {"60820", numbered_words(76, shouted)},
        {"60815", sentence},
    };
    for (const auto& row : rows) {
        drawing::ObjectId id = add_mtext_in_pieces(session(), before);
        tcase(id, row.option);
        EXPECT_EQ(joined_pieces(drawing().get(id)->groups), row.after) << row.option;
    }
}

TEST_F(TcaseParagraphTest, AnAttributeDefinitionsPromptIsNotPartOfItsText) {
    drawing::ObjectId id = add_text("ATTDEF", "door");
    tcase(id, "60820");
    EXPECT_EQ(contents(id), "DOOR");
    EXPECT_EQ(text(id, 3), "Prompt");
}

} // namespace
} // namespace brisk::testing
