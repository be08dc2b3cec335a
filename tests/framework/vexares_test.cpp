// The tools' resource library: every text and dialog they address is there,
// and the keywords offered at one prompt can be told apart by what a user types.
#include "framework/presenter.h"
#include "resources/resource_script.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>

namespace res = brisk::resources;
namespace fw = brisk::framework;
using res::ControlType;

namespace {

// Parsed on the first call and shared by the later ones. If loading throws, the static stays
// uninitialised and the next call tries again.
const res::ResourceScript& vexares() {
    static const res::ResourceScript script =
        res::load_resource_script(BRISK_SOURCE_DIR "/platform/resources/vexares.rc");
    return script;
}

// Gives an empty string for an absent id, so a missing text and an empty one look the same here.
// HoldsEveryTextTheToolsAddress looks at the pointer instead to tell them apart.
std::string text(unsigned id) {
    const std::string* s = vexares().find_string(id);
    return s ? *s : std::string();
}

TEST(Vexares, HoldsEveryTextTheToolsAddress) {
    for (unsigned id = 60841; id <= 60965; ++id) {
        SCOPED_TRACE(id);
        const std::string* s = vexares().find_string(id);
        ASSERT_NE(s, nullptr);
        EXPECT_FALSE(s->empty());
    }
    // 60841 to 60965 with both ends included is 125 ids. As the loop asks for each of them, an
    // equal count shows that no text lies outside the range.
    EXPECT_EQ(vexares().strings().size(), 125u);
}

struct ExpectedControl {
    int id;
    ControlType type;
};

// Controls are looked up by id, so their order here carries no meaning, and an extra control in
// the script goes unnoticed.
struct ExpectedDialog {
    unsigned id;
    std::vector<ExpectedControl> controls;
};

TEST(Vexares, DialogTemplatesHaveTheirControls) {
    const auto radio = ControlType::AutoRadioButton;
    const auto check = ControlType::AutoCheckBox;
    const auto button = ControlType::PushButton;
    const auto ok = ControlType::DefPushButton;
    const auto edit = ControlType::Edit;
    const auto list = ControlType::ListBox;
    const auto label = ControlType::Static;
    const ExpectedDialog dialogs[] = {
        {60800,
         {{60815, radio},
          {60817, radio},
          {60820, radio},
          {60824, radio},
          {60828, radio},
          {1, ok},
          {2, button}}},
        {60804,
         {{60807, button},
          {60809, edit},
          {60811, list},
          {60812, label},
          {60813, label},
          {1, ok},
          {2, button}}},
        {60805,
         {{60807, button}, {60809, edit}, {60811, list}, {60813, label}, {1, ok}, {2, button}}},
        {60806,
         {{60810, edit},
          {60821, button},
          {60822, check},
          {60826, check},
          {60830, check},
          {60832, check},
          {60834, check},
          {60836, check},
          {60838, check},
          {60840, check},
          {1, ok},
          {2, button}}},
    };
    for (const ExpectedDialog& expected : dialogs) {
        SCOPED_TRACE(expected.id);
        const res::DialogTemplate* d = vexares().find_dialog(expected.id);
        ASSERT_NE(d, nullptr);
        EXPECT_FALSE(d->caption.empty());
        for (const ExpectedControl& c : expected.controls) {
            SCOPED_TRACE(c.id);
            const res::DialogControl* found = d->find_control(c.id);
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->type(), c.type) << res::to_string(found->type());
            if (found->type() == ControlType::ListBox) { // the block lists report choices
                EXPECT_TRUE(found->style & res::style::LBS_NOTIFY);
            }
        }
    }
    EXPECT_EQ(vexares().dialogs().size(), 4u);
}

TEST(Vexares, CaseRadioButtonsFormOneGroup) {
    const res::DialogTemplate* d = vexares().find_dialog(60800);
    ASSERT_NE(d, nullptr);
    // Controls of a group run from one WS_GROUP control to the next.
    std::vector<int> group, radios;
    // Starts at -1 because the first control raises it to 0 with or without WS_GROUP. With the
    // flag on controls 0 and 5, say, controls 0 to 4 get number 0 and control 5 gets 1. The two
    // vectors grow together, so equal positions belong to the same button.
    int current = -1;
    for (size_t i = 0; i < d->controls.size(); ++i) {
        const res::DialogControl& c = d->controls[i];
        if (i == 0 || (c.style & res::style::WS_GROUP)) ++current;
        if (c.type() == ControlType::AutoRadioButton) {
            radios.push_back(c.id);
            group.push_back(current);
        }
    }
    EXPECT_EQ(radios, (std::vector<int>{60815, 60817, 60820, 60824, 60828}));
    // One distinct number means that no WS_GROUP falls between the radio buttons. Windows clears
    // the others of a group when one is chosen, so a break would allow two choices at once.
    EXPECT_EQ(std::set<int>(group.begin(), group.end()).size(), 1u);
}

// Capital letters of a keyword: what a user may type for it.
std::string abbreviation(const std::string& keyword) {
    // Capitals are kept in order wherever they stand: "LTscale" gives "LT" and "eXit" gives "X". A
    // word without capitals gives an empty string, which would let picks accept even empty input.
    std::string out;
    for (char c : keyword)
        if (std::isupper(static_cast<unsigned char>(c))) out += c;
    return out;
}

std::string upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Whether typed input picks `keyword`: the whole word, its abbreviation, or a
// start of the word at least as long as a leading abbreviation.
bool picks(const std::string& input, const std::string& keyword) {
    // The abbreviation has to come from the keyword as stored; taken from the upper-case word it
    // would be the whole word.
    std::string in = upper(input), word = upper(keyword), abbr = abbreviation(keyword);
    if (in == word || in == abbr) return true;
    // rfind with position 0 tests for a start. For "LTscale", the input "lts" becomes "LTS", is no
    // shorter than "LT" and begins the word, so it picks, while "L" is too short. For "eXit" the
    // abbreviation does not lead the word, so "EX" fails and only "X" or "EXIT" will do, in either
    // case.
    return word.rfind(abbr, 0) == 0 && in.size() >= abbr.size() && word.rfind(in, 0) == 0;
}

struct KeywordPrompt {
    const char* where;
    std::vector<unsigned> keywords; // the keyword list of one prompt, in initget order
};

const KeywordPrompt kKeywordPrompts[] = {
    {"TEXTFIT length", {60880}},
    {"TCIRCLE shape", {60852, 60854, 60853}},
    {"TCIRCLE size", {60856, 60855}},
    {"TCIRCLE common dimension", {60857, 60858, 60859}},
    {"TCOUNT sort", {60864, 60865, 60866}},
    {"TCOUNT direction", {60867, 60868}},
    {"TCOUNT placement", {60869, 60870, 60871, 60872}},
    {"block purge question", {60894, 60895}},
    {"MOCORO operation", {60900, 60901, 60902, 60903, 60904, 60905, 60906}},
    {"COPYM cycle", {60913, 60914, 60915, 60916, 60917}},
    {"COPYM array kind", {60923, 60915, 60914}},
    {"EXOFFSET distance", {60930}},
    {"EXOFFSET object", {60935, 60905}},
    {"EXOFFSET side", {60935, 60905, 60937}},
    {"EXOFFSET options", {60939, 60940, 60941}},
    {"EXOFFSET layer", {60933, 60932}},
    {"EXOFFSET gap type", {60945, 60946, 60947}},
    {"TJUST",
     {60949, 60950, 60951, 60952, 60953, 60954, 60955, 60956, 60957, 60958, 60959, 60960, 60961}},
};

TEST(Vexares, KeywordsOfOnePromptCanBeToldApart) {
    for (const KeywordPrompt& prompt : kKeywordPrompts) {
        SCOPED_TRACE(prompt.where);
        std::set<std::string> abbreviations;
        for (unsigned id : prompt.keywords) {
            std::string k = text(id);
            SCOPED_TRACE(k);
            // One word: the tools join a prompt's keywords with blanks.
            EXPECT_EQ(k.find_first_of(" \t\n/[]<>:"), std::string::npos);
            EXPECT_FALSE(abbreviation(k).empty());
            EXPECT_TRUE(abbreviations.insert(abbreviation(k)).second);
            // Both orders of a pair are visited because picks is not symmetric. With "Delete" and
            // "DElta", "D" is too short to pick the second, but "DE" begins "DELETE" and is longer
            // than "D", so it picks the wrong word. Only the round that starts from "DElta" finds
            // this.
            for (unsigned other : prompt.keywords) {
                if (other == id) continue;
                EXPECT_FALSE(picks(abbreviation(k), text(other))) << text(other);
                EXPECT_FALSE(picks(k, text(other))) << text(other);
            }
        }
    }
}

// Prompts that show their keywords themselves list exactly the keywords offered.
TEST(Vexares, PromptsListTheKeywordsOffered) {
    struct Shown {
        unsigned prompt;
        std::vector<unsigned> keywords;
    };
    // The order counts as well: the keywords are joined as listed and compared as one string, so
    // two swapped keywords fail.
    const Shown shown[] = {
        {60881, {60880}},
        {60851, {60852, 60854, 60853}},
        {60861, {60856, 60855}},
        {60863, {60857, 60858, 60859}},
        {60873, {60864, 60865, 60866}},
        {60874, {60867, 60868}},
        {60877, {60869, 60870, 60871, 60872}},
        {60896, {60894, 60895}},
        {60899, {60900, 60901, 60902, 60903, 60904, 60905, 60906}},
        {60912, {60913, 60914, 60915, 60916, 60917}},
        {60922, {60923, 60915, 60914}},
        {60931, {60930}},
    };
    for (const Shown& s : shown) {
        std::string prompt = text(s.prompt);
        SCOPED_TRACE(prompt);
        size_t open = prompt.find('['), close = prompt.find(']');
        ASSERT_NE(open, std::string::npos);
        ASSERT_NE(close, std::string::npos);
        std::string expected;
        for (unsigned k : s.keywords) {
            if (!expected.empty()) expected += '/';
            expected += text(k);
        }
        // In "Sort [Name/Count]<" the brackets stand at 5 and 16, so 16 - 5 - 1 = 10 characters
        // from position 6 give "Name/Count".
        EXPECT_EQ(prompt.substr(open + 1, close - open - 1), expected);
    }
}

TEST(Vexares, PromptPiecesFitTheWayTheToolsJoinThem) {
    // Completed by the tool with the default and ">:".
    for (unsigned id :
         {60850u, 60851u, 60861u, 60863u, 60873u, 60874u, 60875u, 60876u, 60877u, 60878u}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(text(id).back(), '<');
    }
    // Followed by " [" and keywords, or " <" and a default.
    for (unsigned id : {60931u, 60934u, 60936u, 60938u, 60941u, 60942u, 60943u, 60965u}) {
        SCOPED_TRACE(id);
        std::string t = text(id);
        EXPECT_EQ(t.find_first_of(":<\n"), std::string::npos);
        EXPECT_FALSE(std::isspace(static_cast<unsigned char>(t.back())));
    }
    // 60931 is in the loop above but not here, because it carries its own bracketed list, which
    // PromptsListTheKeywordsOffered compares.
    for (unsigned id : {60934u, 60936u, 60938u, 60942u, 60943u}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(text(id).find('['), std::string::npos); // the tool adds the list
    }
    // A shape keyword goes between these pieces.
    EXPECT_EQ(text(60860).back(), ' ');
    EXPECT_EQ(text(60861).front(), ' ');
    EXPECT_EQ(text(60862).back(), ' ');
    // Like 60861, this text is checked at both ends: a blank in front to part it from the shape
    // keyword, and '<' at the back for the default.
    EXPECT_EQ(text(60863).front(), ' ');
    // Messages printed as they are end their line.
    for (unsigned id : {60841u, 60849u, 60884u, 60885u, 60886u, 60888u, 60897u, 60898u, 60908u,
                        60909u, 60910u, 60911u, 60926u, 60948u}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(text(id).back(), '\n');
    }
    EXPECT_EQ(text(60892) + "X" + text(60893), "No block named \"X\" in this drawing.");
}

TEST(Vexares, LoadsAsVexaresDllFromTheResourceFolder) {
    // The folder setting outlives this test, so it is remembered here and put back at the end for
    // tests that run later.
    std::string saved = fw::resource_directory();
    fw::set_resource_directory(BRISK_RESOURCE_DIR);
    HINSTANCE library = AfxLoadLibrary("vexares.dll");
    ASSERT_NE(library, nullptr) << fw::last_resource_error();
    AFX_MODULE_STATE state;
    // The library becomes the resource source of a state local to this test, which leaves the
    // previous state's handle alone. The previous state must be current again before the local one
    // goes out of scope, and before the library is freed, so that the current state no longer
    // refers to it.
    AFX_MODULE_STATE* before = AfxSetModuleState(&state);
    AfxSetResourceHandle(library);
    char buffer[256];
    EXPECT_GT(AfxLoadString(60898, buffer, sizeof buffer), 0);
    EXPECT_EQ(buffer, text(60898));
    AfxSetModuleState(before);
    EXPECT_TRUE(AfxFreeLibrary(library));
    fw::set_resource_directory(saved);
}

} // namespace
