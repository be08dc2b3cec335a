// Reading resource scripts: what a well-formed script yields, and where a
// broken one is reported.
#include "resources/resource_script.h"

#include <gtest/gtest.h>

namespace res = brisk::resources;
using res::ControlType;

namespace {

const char* kGoodScript = R"rc(// a comment
/* a comment
   over two lines */
#define IDD_SAMPLE   200
#define IDC_NAME     (IDD_SAMPLE + 1)
#define IDC_FIRST    0x0CA
#pragma code_page(1252)

STRINGTABLE DISCARDABLE
BEGIN
    100     "Plain text"
    101,    "Say ""hello"".\nSecond line\tand a tab \\ done"
    IDC_NAME "Id from a symbol"
END

STRINGTABLE
{
    102 "Braces work too"
}

IDD_SAMPLE DIALOGEX 0, 0, 200, 120
STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION
CAPTION "Sample ""quoted"""
FONT 8, "MS Shell Dlg", 400, 0, 0x1
BEGIN
    GROUPBOX        "Group", IDC_STATIC, 5, 5, 100, 60
    AUTORADIOBUTTON "&One", IDC_FIRST, 10, 15, 80, 10, WS_GROUP
    RADIOBUTTON     "Two", 203, 10, 30, 80, 10
    CONTROL         "Three", 204, "Button", BS_AUTORADIOBUTTON | WS_TABSTOP, 10, 45, 80, 10
    AUTOCHECKBOX    "Check", 205, 110, 5, 80, 10, WS_GROUP | NOT WS_TABSTOP
    CHECKBOX        "Plain check", 206, 110, 20, 80, 10
    EDITTEXT        IDC_NAME, 110, 35, 80, 14, ES_AUTOHSCROLL
    LISTBOX         207, 110, 55, 80, 40, LBS_SORT | WS_VSCROLL
    LTEXT           "Left", -1, 5, 70, 40, 8
    RTEXT           "Right", IDC_STATIC, 50, 70, 40, 8
    CTEXT           "Centre", IDC_STATIC, 95, 70, 40, 8
    CONTROL         "", 208, EDIT, ES_LEFT | WS_BORDER, 5, 85, 40, 12, WS_EX_CLIENTEDGE
    DEFPUSHBUTTON   "OK", IDOK, 140, 100, 50, 14
    PUSHBUTTON      "Cancel", IDCANCEL, 85, 100, 50, 14
END

300 DIALOG DISCARDABLE 10, 20, 30, 40
CAPTION "Old style"
{
    PUSHBUTTON "Go", 301, 1, 2, 3, 4
}
)rc";

TEST(ResourceScript, ReadsStringTables) {
    res::ResourceScript script = res::parse_resource_script(kGoodScript, "good.rc");
    EXPECT_EQ(*script.find_string(100), "Plain text");
    // Two quote marks inside a script string stand for one. The backslash sequences reach the
    // parser undecoded, because this is a raw literal, so the parser itself has to turn them into
    // characters.
    EXPECT_EQ(*script.find_string(101), "Say \"hello\".\nSecond line\tand a tab \\ done");
    EXPECT_EQ(*script.find_string(201), "Id from a symbol");
    EXPECT_EQ(*script.find_string(102), "Braces work too");
    EXPECT_EQ(script.find_string(103), nullptr);
    EXPECT_EQ(script.strings().size(), 4u);
}

TEST(ResourceScript, ReadsDialogTemplate) {
    res::ResourceScript script = res::parse_resource_script(kGoodScript, "good.rc");
    const res::DialogTemplate* d = script.find_dialog(200);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->extended);
    EXPECT_EQ(d->caption, "Sample \"quoted\"");
    EXPECT_EQ(d->font_name, "MS Shell Dlg");
    EXPECT_EQ(d->font_size, 8);
    EXPECT_EQ(d->width, 200);
    EXPECT_EQ(d->height, 120);
    // The whole word is compared, so a default bit, or a font bit added because of the FONT
    // statement, would fail here.
    EXPECT_EQ(d->style, 0x80u | 0x80000000u | 0x00C00000u);

    // Rows follow the script's order, since the loop compares by index. IDC_STATIC and a literal
    // -1 must both arrive as -1, and IDOK and IDCANCEL as 1 and 2, although the script defines
    // none of these names.
    struct Expected {
        int id;
        ControlType type;
        const char* text;
        bool group;
    };
    const Expected expected[] = {
        {-1, ControlType::GroupBox, "Group", false},
        {0xCA, ControlType::AutoRadioButton, "&One", true},
        {203, ControlType::RadioButton, "Two", false},
        {204, ControlType::AutoRadioButton, "Three", false},
        {205, ControlType::AutoCheckBox, "Check", true},
        {206, ControlType::CheckBox, "Plain check", false},
        {201, ControlType::Edit, "", false},
        {207, ControlType::ListBox, "", false},
        {-1, ControlType::Static, "Left", true}, // static texts start a group of their own
        {-1, ControlType::Static, "Right", true},
        {-1, ControlType::Static, "Centre", true},
        {208, ControlType::Edit, "", false},
        {1, ControlType::DefPushButton, "OK", false},
        {2, ControlType::PushButton, "Cancel", false},
    };
    ASSERT_EQ(d->controls.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const res::DialogControl& c = d->controls[i];
        EXPECT_EQ(c.id, expected[i].id);
        // A generic CONTROL must be typed by its class and style: row 3 is a Button with
        // BS_AUTORADIOBUTTON and has to equal what AUTORADIOBUTTON gives, and row 11 names its
        // class EDIT without quotes.
        EXPECT_EQ(c.type(), expected[i].type);
        EXPECT_EQ(c.text, expected[i].text);
        EXPECT_EQ((c.style & res::style::WS_GROUP) != 0, expected[i].group);
        EXPECT_TRUE(c.style & res::style::WS_VISIBLE);
    }
    // NOT takes a default bit away; the list box keeps its implied LBS_NOTIFY.
    EXPECT_FALSE(d->controls[4].style & res::style::WS_TABSTOP);
    // The plain CHECKBOX names no style, so this bit comes from the parser's defaults. That makes
    // the check above a test of NOT rather than of a default that was never there.
    EXPECT_TRUE(d->controls[5].style & res::style::WS_TABSTOP);
    EXPECT_TRUE(d->controls[7].style & res::style::LBS_NOTIFY);
    EXPECT_TRUE(d->controls[7].style & res::style::LBS_SORT);
    EXPECT_EQ(d->controls[11].ex_style, 0x200u);
    EXPECT_EQ(d->controls[1].x, 10);
    EXPECT_EQ(d->controls[1].y, 15);
    EXPECT_EQ(d->controls[1].line, 27);

    const res::DialogTemplate* old = script.find_dialog(300);
    ASSERT_NE(old, nullptr);
    EXPECT_FALSE(old->extended);
    EXPECT_EQ(old->x, 10);
    EXPECT_EQ(old->height, 40);
    ASSERT_EQ(old->controls.size(), 1u);
    EXPECT_EQ(old->controls[0].type(), ControlType::PushButton);
    EXPECT_EQ(script.find_dialog(301), nullptr);
}

struct BadScript {
    const char* name;
    std::string text;
    int line;
    const char* message; // a part of the message
};

const BadScript kBadScripts[] = {
    {"unclosed string", "STRINGTABLE\nBEGIN\n 1 \"open\nEND\n", 3, "not closed"},
    {"unclosed comment", "\n/* never\nclosed", 2, "comment is not closed"},
    {"missing END", "STRINGTABLE\nBEGIN\n 1 \"a\"\n", 1, "no END"},
    {"duplicate string", "STRINGTABLE\nBEGIN\n 7 \"a\"\n 7 \"b\"\nEND\n", 4,
     "defined twice (first at line 3)"},
    {"unknown symbol", "STRINGTABLE\nBEGIN\n IDS_NOPE \"a\"\nEND\n", 3, "IDS_NOPE"},
    {"string id too large", "STRINGTABLE\nBEGIN\n 70000 \"a\"\nEND\n", 3, "outside 0 to 65535"},
    {"text missing", "STRINGTABLE\nBEGIN\n 1 2\nEND\n", 3, "quoted string"},
    {"unknown control", "1 DIALOG 0,0,1,1\nBEGIN\n  SLIDER \"x\", 3, 0,0,1,1\nEND\n", 3,
     "unknown control statement 'SLIDER'"},
    {"missing comma", "1 DIALOG 0,0,1,1\nBEGIN\n  LTEXT \"x\" 3, 0,0,1,1\nEND\n", 3,
     "expected ','"},
    {"duplicate control",
     "1 DIALOG 0,0,1,1\nBEGIN\n  EDITTEXT 5,0,0,1,1\n\n  LISTBOX 5,0,0,1,1\nEND\n", 5,
     "control id 5 is used twice"},
    {"duplicate dialog", "1 DIALOG 0,0,1,1\nBEGIN\nEND\n1 DIALOG 0,0,1,1\nBEGIN\nEND\n", 4,
     "dialog 1 is defined twice"},
    {"unsupported resource", "\n\nIDI_APP ICON \"app.ico\"\n", 3, "ICON is not supported"},
    {"unknown dialog statement", "1 DIALOG 0,0,1,1\nTITLE \"x\"\nBEGIN\nEND\n", 2,
     "unknown dialog statement 'TITLE'"},
    {"include", "#include \"resource.h\"\n", 1, "#include is not supported"},
    {"bad define", "\n#define X \"text\"\n", 2, "not a number"},
    {"stray character", "STRINGTABLE\nBEGIN\n 1 \"a\" ;\nEND\n", 3, "unexpected character ';'"},
    {"deep nesting", "STRINGTABLE\nBEGIN\n" + std::string(5000, '(') + "1", 3, "nested too deeply"},
    {"dialog without END", "1 DIALOG 0,0,1,1\nBEGIN\n PUSHBUTTON \"a\", 3, 0,0,1,1\n", 1,
     "has no END"},
};

class BadResourceScript : public testing::TestWithParam<BadScript> {};

TEST_P(BadResourceScript, NamesFileAndLine) {
    const BadScript& bad = GetParam();
    try {
        res::parse_resource_script(bad.text, "bad.rc");
        FAIL() << "accepted: " << bad.name;
    } catch (const res::ParseError& e) {
        EXPECT_EQ(e.file(), "bad.rc");
        EXPECT_EQ(e.line(), bad.line) << e.what();
        EXPECT_NE(std::string(e.what()).find("bad.rc: line " + std::to_string(bad.line) + ": "),
                  std::string::npos)
            << e.what();
        EXPECT_NE(e.message().find(bad.message), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadResourceScript, testing::ValuesIn(kBadScripts),
                         [](const testing::TestParamInfo<BadScript>& info) {
                             std::string name = info.param.name;
                             // Google Test accepts only letters, digits and underscores here, so
                             // "missing END" becomes "missing_END". Names must stay distinct after
                             // this change. The cast is needed because isalnum is undefined for
                             // negative char values.
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST(ResourceScript, MissingFileIsReported) {
    try {
        res::load_resource_script("/nonexistent/dir/x.rc");
        FAIL();
    } catch (const res::ParseError& e) {
        EXPECT_EQ(e.line(), 0);
        EXPECT_NE(std::string(e.what()).find("/nonexistent/dir/x.rc: cannot be opened"),
                  std::string::npos)
            << e.what();
    }
}

} // namespace
