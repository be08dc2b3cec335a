/*
 * Runs convert_case over tables of before and after strings, once for single-line text and once
 * for paragraph text with backslash codes. Both tables feed the same parameterized test, so a new
 * case is just a new row. A separate test then pushes the byte values 1 to 255 through the options
 * from sentence to toggle, in both modes, and checks that the length and the non-letters survive.
 */
#include "text/tcase.h"

#include <gtest/gtest.h>

#include <string>

using namespace brisk::tools;

namespace {

struct CaseCase {
    int option;
    bool paragraph_text;
    const char* before;
    const char* after;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CaseCase. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const CaseCase& c, std::ostream* os) {
    *os << "option " << c.option << (c.paragraph_text ? " MTEXT " : " TEXT ") << '"' << c.before
        << '"';
}

class ConvertCase : public testing::TestWithParam<CaseCase> {};

TEST_P(ConvertCase, ConvertsAsExpected) {
    const CaseCase& c = GetParam();
    std::string text = c.before;
    // The conversion works in place, so the row's literal is first copied into a string that may
    // be changed.
    convert_case(text, c.option, c.paragraph_text);
    EXPECT_EQ(text, c.after);
}

// A full stop starts a sentence even with no blank after it ("a.b" gives "A.B"), and a digit uses
// up the sentence start, so "1st" keeps its small s. In title case a blank starts a word, but a
// hyphen, a tab or a line feed does not. The toggle row is split into several literals because a
// hex escape would otherwise swallow the letter a that follows it.
const CaseCase kSingleLine[] = {
    {CASE_SENTENCE, false, "hello. WORLD is big", "Hello. World is big"},
    {CASE_SENTENCE, false, "a.b", "A.B"},
    {CASE_SENTENCE, false, "1st place", "1st place"},
    {CASE_SENTENCE, false, "   leading blanks", "   Leading blanks"},
    {CASE_SENTENCE, false, "one! two? three. four", "One! two? three. Four"},
    {CASE_TITLE, false, "HELLO big-WORLD", "Hello Big-world"},
    {CASE_TITLE, false, "  two  blanks", "  Two  Blanks"},
    {CASE_TITLE, false, "tab\tand\nbreak", "Tab\tand\nbreak"},
    {CASE_TOGGLE, false, "Hello World 1", "hELLO wORLD 1"},
    {CASE_LOWER, false, "MiXeD 42 %%C", "mixed 42 %%c"},
    {CASE_UPPER, false, "mixed 42 %%d", "MIXED 42 %%D"},
    // Bytes of 128 and above are never letters here (Latin-1 and UTF-8 alike).
    {CASE_UPPER, false, "caf\xe9 \xc3\xa9t\xc3\xa9", "CAF\xe9 \xc3\xa9T\xc3\xa9"},
    {CASE_LOWER, false, "\xc9T\xc9", "\xc9t\xc9"},
    {CASE_TOGGLE, false,
     "\xe0"
     "a\xc0"
     "A",
     "\xe0"
     "A\xc0"
     "a"},
    {CASE_UPPER, false, "", ""},
    // Outside 1 to 5 nothing changes.
    {0, false, "Keep Me", "Keep Me"},
    {6, false, "Keep Me", "Keep Me"},
    {-1, true, "Keep \\P Me", "Keep \\P Me"},
    // A TEXT's backslash is an ordinary byte.
    {CASE_LOWER, false, "A\\Pb", "a\\pb"},
};
INSTANTIATE_TEST_SUITE_P(SingleLine, ConvertCase, testing::ValuesIn(kSingleLine));

// A code ends where its own syntax ends, and conversion resumes right there: \M+ takes the five
// characters 1A2B3, so the X behind them is lowered, while \f and \H run up to their semicolon. \L
// and \l are different codes, so their letter must keep its case although the text between them
// changes.
const CaseCase kParagraphText[] = {
    // Format codes stay as they are.
    {CASE_LOWER, true, "A\\Pb", "a\\Pb"},
    {CASE_UPPER, true, "caf\\U+00e9 ok", "CAF\\U+00e9 OK"},
    {CASE_LOWER, true, "\\M+1A2B3X", "\\M+1A2B3x"},
    {CASE_LOWER, true, "\\fArial|b1|i0;TEXT", "\\fArial|b1|i0;text"},
    {CASE_UPPER, true, "\\H2.5x;\\C1;\\A1;\\Q15;\\T1.2;\\W0.8;\\pxi-3,l3;go",
     "\\H2.5x;\\C1;\\A1;\\Q15;\\T1.2;\\W0.8;\\pxi-3,l3;GO"},
    {CASE_UPPER, true, "\\Fromans.shx;abc", "\\Fromans.shx;ABC"},
    {CASE_UPPER, true, "{\\Lunder\\l} \\Oover\\o \\Kstrike\\k",
     "{\\LUNDER\\l} \\OOVER\\o \\KSTRIKE\\k"},
    {CASE_LOWER, true, "\\\\Path\\{X\\}", "\\\\path\\{x\\}"},
    // Stacked text is converted, its separators and ';' kept.
    {CASE_UPPER, true, "\\Sab^cd;x", "\\SAB^CD;X"},
    {CASE_LOWER, true, "\\SAB/CD;X \\S1#2;Y", "\\Sab/cd;x \\S1#2;y"},
    // Breaks start a sentence and a word, hard blanks count as a blank.
    {CASE_TITLE, true, "one\\Ptwo\\Nthree\\~four", "One\\PTwo\\NThree\\~Four"},
    {CASE_SENTENCE, true, "end.\\~next", "End.\\~Next"},
    {CASE_SENTENCE, true, "end.\\Pnext", "End.\\PNext"},
    // A code leaves the state as it was.
    {CASE_TITLE, true, "a \\C1;word", "A \\C1;Word"},
    {CASE_SENTENCE, true, "\\fArial;first. \\H2;second", "\\fArial;First. \\H2;Second"},
    // Grouping braces leave the state as it was.
    {CASE_TITLE, true, "{big} word", "{Big} Word"},
    // A code cut off at the end stays as it is.
    {CASE_UPPER, true, "ab\\fArial", "AB\\fArial"},
    {CASE_UPPER, true, "ab\\", "AB\\"},
    {CASE_UPPER, true, "x\\U+00", "X\\U+00"},
    {CASE_TOGGLE, true, "Ab\\PcD", "aB\\PCd"},
};
INSTANTIATE_TEST_SUITE_P(ParagraphText, ConvertCase, testing::ValuesIn(kParagraphText));

TEST(ConvertCaseLength, TextKeepsItsLength) {
    std::string all;
    for (int b = 1; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    // Counting from one constant to the other relies on the options being consecutive integers.
    for (int option = CASE_SENTENCE; option <= CASE_TOGGLE; ++option) {
        for (bool paragraph : {false, true}) {
            std::string text = all;
            convert_case(text, option, paragraph);
            // This has to be an ASSERT, because the loop below indexes text with positions taken
            // from all.
            ASSERT_EQ(text.size(), all.size());
            for (size_t i = 0; i < all.size(); ++i) {
                // Plain char may be signed, which would make bytes from 128 up negative in the
                // comparisons and in the failure message.
                unsigned char b = static_cast<unsigned char>(all[i]);
                bool letter = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
                if (!letter) {
                    EXPECT_EQ(text[i], all[i]) << "byte " << int(b);
                }
            }
        }
    }
}

} // namespace
