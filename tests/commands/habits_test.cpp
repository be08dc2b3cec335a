// Command-line habits of CAD users, from scripts: aliases, help, inquiry,
// object snaps, layers and properties, views.
#include "commands_fixture.h"

#include "commands/aliases.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace brisk::testing {
namespace {

using drawing::Vec3;

// Exercises everyday command-line habits against a private configuration folder, which is set up
// before any session opens. Each test that needs a drawing calls open itself, so it can write an
// alias file first and have it read. Scripts then go through run, and results are read from
// entities, session variables or the text collected in out. That text piles up over a test, so
// checks on one command's output clear it first. The small helpers fetch lines, points and
// near-equal comparisons for the tests.
class HabitsTest : public CommandsTest {
  protected:
    void SetUp() override {
        // The user's alias file lives here, never in the real home.
        config =
            std::filesystem::temp_directory_path() / ("brisk-habits-" + std::to_string(::getpid()));
        // The process id in the folder's name keeps test processes running side by side from
        // sharing files.
        std::filesystem::create_directories(config / "brisk");
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    }
    // The base class is torn down while the folder and the variable are still in place; they go
    // afterwards.
    void TearDown() override {
        CommandsTest::TearDown();
        std::filesystem::remove_all(config);
        ::unsetenv("XDG_CONFIG_HOME");
    }
    std::vector<drawing::ObjectId> lines() { return live("LINE"); }
    // Returns the first point stored under the code, such as 10 for a line's start and 11 for its
    // end. A missing code gives the origin, so an expected value of (0,0,0) wouldn't notice the
    // absence.
    Vec3 point(drawing::ObjectId id, int code) {
        for (const drawing::Group& g : groups(id))
            if (g.code == code) return g.point();
        return {};
    }
    // Tests put their alias file and any scratch drawing under this folder, so that one removal
    // clears everything.
    std::filesystem::path config;
};

void expect_near(const Vec3& a, const Vec3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-9);
    EXPECT_NEAR(a.y, b.y, 1e-9);
    EXPECT_NEAR(a.z, b.z, 1e-9);
}

TEST_F(HabitsTest, ShippedAliasesRunTheirCommands) {
    open();
    struct Case {
        std::vector<std::string> script;
        std::string type;
        size_t count;
    };
    // Upper and lower case are mixed because aliases match either way. Each case makes a type of
    // its own, so the count stays 1 although nothing is undone between them.
    std::vector<Case> cases = {
        {{"L", "0,0", "10,0", ""}, "LINE", 1},
        {{"c", "5,5", "2"}, "CIRCLE", 1},
        {{"PL", "0,0", "4,0", "4,4", ""}, "LWPOLYLINE", 1},
    };
    for (const Case& c : cases) {
        run(c.script);
        EXPECT_EQ(live(c.type).size(), c.count) << c.script[0];
    }
    drawing::ObjectId line = lines().at(0);
    run({"CO", handle(line), "", "0,0", "0,5", ""});
    EXPECT_EQ(lines().size(), 2u) << out.printed;
    run({"cp", handle(line), "", "0,0", "0,9", ""});
    EXPECT_EQ(lines().size(), 3u);
    // The first line started at the origin, so a move by 1,0 puts its start at (1,0).
    run({"M", handle(line), "", "0,0", "1,0"});
    expect_near(point(line, 10), {1, 0, 0});
    run({"e", handle(line), ""});
    EXPECT_EQ(lines().size(), 2u);
    run({"U"});
    EXPECT_EQ(lines().size(), 3u);
    run({"X", handle(live("LWPOLYLINE").at(0)), ""});
    EXPECT_TRUE(live("LWPOLYLINE").empty());
    // Covers the whole test: no alias above may have written an error on its way.
    EXPECT_EQ(out.errors, "");
}

TEST_F(HabitsTest, UserAliasFileAddsAndOverrides) {
    // The temporary stream closes at the end of this statement, so the file is complete before
    // open reads it. It holds a comment line, an alias with a comma and one without.
    std::ofstream(config / "brisk" / "aliases.txt") << "; mine\nLL, *LINE\nC *COPY\n";
    open();
    run({"LL", "0,0", "3,0", ""});
    ASSERT_EQ(lines().size(), 1u);
    run({"C", handle(lines()[0]), "", "0,0", "0,1", ""});
    EXPECT_EQ(lines().size(), 2u);
    // C now means COPY, so no circle may have been made.
    EXPECT_TRUE(live("CIRCLE").empty());
    EXPECT_EQ(session().aliases.at("L"), "LINE"); // the shipped ones stay
}

TEST_F(HabitsTest, AliasLinesThatSayNothingAreNamed) {
    commands::AliasTable table;
    std::vector<std::string> warnings;
    commands::parse_aliases("A, *ARC\n  ; comment\nlonely\nB   *BOX\nD, *TWO WORDS\n", "f.txt",
                            table, warnings);
    EXPECT_EQ(table.at("A"), "ARC");
    EXPECT_EQ(table.at("B"), "BOX");
    EXPECT_EQ(table.size(), 2u);
    // Stops the test before warnings[1] could be read past the end.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("f.txt:3"), std::string::npos);
    EXPECT_NE(warnings[1].find("f.txt:5"), std::string::npos);
}

TEST_F(HabitsTest, HelpListsCommandsAndDescribesOne) {
    open();
    // Three ways to the same list: HELP with Enter at its question, the question mark alone, and
    // both words typed as one answer.
    for (std::vector<std::string> script :
         {std::vector<std::string>{"HELP", ""}, {"?"}, {"help ?"}}) {
        out.printed.clear();
        run(script);
        EXPECT_NE(out.printed.find("Commands"), std::string::npos) << script[0];
        // The two blanks in front and the one behind match the whole name, so the entry for -TCASE
        // can't stand in for TCASE.
        for (const char* name : {"LINE", "TRIM", "TCASE", "-TCASE", "OVERKILL", "HELP", "-LAYER"})
            EXPECT_NE(out.printed.find(std::string("  ") + name + " "), std::string::npos) << name;
    }
    struct Case {
        std::vector<std::string> script;
        std::vector<std::string> says;
    };
    // Covers lower case, a name typed on the command's own line, an alias that leads to the full
    // command with its aliases, and a name that doesn't exist.
    std::vector<Case> cases = {
        {{"HELP", "LINE"}, {"LINE: Draws", "Options: Close, Undo", "Aliases: L"}},
        {{"help trim"}, {"TRIM: Cuts", "Fence, Crossing, Edge, Undo", "Aliases: TR"}},
        {{"HELP", "tcase"}, {"TCASE: Changes the case"}},
        {{"HELP", "co"}, {"COPY: Copies", "Aliases: CO, CP"}},
        {{"HELP", "-tcase"}, {"-TCASE: TCASE without its dialog", "Aliases: -TCA"}},
        {{"HELP", "NOSUCH"}, {"Unknown command \"NOSUCH\""}},
    };
    for (const Case& c : cases) {
        out.printed.clear();
        run(c.script);
        for (const std::string& s : c.says)
            EXPECT_NE(out.printed.find(s), std::string::npos) << s << " in\n" << out.printed;
    }
}

TEST_F(HabitsTest, EnterRepeatsTheLastCommandAndSaysWhich) {
    open();
    // Read in order: a LINE ended by Enter, Enter to repeat it, a second line, an unknown name,
    // Enter again and a third line. If NOSUCH had become the last command, the third line would be
    // missing.
    run({"LINE", "0,0", "1,0", "", "", "0,1", "1,1", "", "NOSUCH", "", "0,2", "1,2", ""});
    EXPECT_EQ(lines().size(), 3u);
    EXPECT_NE(out.printed.find("Command: \nLINE\n"), std::string::npos) << out.printed;
    // An unknown command is not what Enter repeats.
    EXPECT_EQ(out.printed.find("NOSUCH\nUnknown"), std::string::npos) << out.printed;
}

TEST_F(HabitsTest, EveryPromptHasABlankAfterItsColon) {
    open();
    drawing::ObjectId text = add_text("TEXT", "abc");
    // The tools' own prompts end in ">:" without one; the host adds it.
    run({"TJUST", handle(text), "", "^C", "TCIRCLE", handle(text), "", "^C"});
    EXPECT_EQ(out.printed.find(">:^C"), std::string::npos) << out.printed;
    // Shows that such a prompt was really printed; without this the check above would also pass on
    // empty output.
    EXPECT_NE(out.printed.find(">: ^C"), std::string::npos) << out.printed;
}

TEST_F(HabitsTest, SetvarQuestionMarkListsVariablesByPattern) {
    open();
    run({"SETVAR", "?", "OSM*"});
    EXPECT_NE(out.printed.find("OSMODE          0\n"), std::string::npos) << out.printed;
    EXPECT_EQ(out.printed.find("CLAYER"), std::string::npos);
    out.printed.clear();
    // The question mark comes with the command here, and Enter accepts the default pattern, which
    // covers everything.
    run({"setvar ?", ""});
    // The line break in front makes each name start its own line of the list.
    for (const char* name : {"CLAYER", "OSMODE", "LUNITS"})
        EXPECT_NE(out.printed.find(std::string("\n") + name + " "), std::string::npos) << name;
    out.printed.clear();
    run({"SETVAR", "?", "NOSUCH*"});
    EXPECT_NE(out.printed.find("No variable matches \"NOSUCH*\""), std::string::npos);
}

TEST_F(HabitsTest, InquiryCommandsReportInTheDrawingsUnits) {
    open();
    drawing::ObjectId line = add_line({1, 2, 0}, {4, 6, 0});
    run({"CIRCLE", "10,10", "2"});
    run({"PLINE", "0,0", "4,0", "4,3", "0,3", "C"});
    // The body is 4 by 2 and the half circle has radius 1, so the area is 8 + pi/2 = 9.5708 and
    // the perimeter 4 + 2 + 4 + pi = 13.1416.
    run({"PLINE", "0,10", "4,10", "A", "4,12", "L", "0,12", "C"}); // a half circle at one end
    struct Case {
        std::vector<std::string> script;
        std::vector<std::string> says;
    };
    // The typed triangle has legs 4 and 3 and a third side of 5, giving area 6 and perimeter 12.
    // Object picks are points on an outline: (12,10) lies on the circle of radius 2, whose area
    // and circumference are both 4 pi = 12.5664. In the last case 30,30 hits nothing, and the line
    // given next has no area to add. The listing shows the handle without its first character,
    // which is cut off for the comparison.
    std::vector<Case> cases = {
        {{"LIST", handle(line), ""},
         {"LINE  Layer: \"0\"  Space: Model space", "Handle = " + handle(line).substr(1),
          "from point: X = 1.0000  Y = 2.0000  Z = 0.0000", "to point: X = 4.0000  Y = 6.0000",
          "length: 5.0000", "Color: BYLAYER"}},
        {{"ID", "3,4"}, {"X = 3.0000  Y = 4.0000  Z = 0.0000"}},
        {{"DIST", "1,2", "4,6"},
         {"Distance = 5.0000", "Angle in XY Plane = 53", "Delta X = 3.0000,  Delta Y = 4.0000"}},
        {{"AREA", "0,0", "4,0", "4,3", ""}, {"Area = 6.0000, Perimeter = 12.0000"}},
        {{"AREA", "O", "12,10"}, {"Area = 12.5664, Perimeter = 12.5664"}},
        {{"AREA", "O", "2,0"}, {"Area = 12.0000, Perimeter = 14.0000"}},
        {{"AREA", "O", "5,11"}, {"Area = 9.5708, Perimeter = 13.1416"}},
        {{"AREA", "O", "30,30", handle(line)}, {"has no area", "Area = 0.0000"}},
    };
    for (const Case& c : cases) {
        out.printed.clear();
        run(c.script);
        for (const std::string& said : c.says)
            EXPECT_NE(out.printed.find(said), std::string::npos) << said << " in\n" << out.printed;
    }
}

TEST_F(HabitsTest, ObjectSnapsMoveTypedPointsOntoEntities) {
    open();
    // These two lines cross at (5,0), which is also the midpoint of both, so the mid and int cases
    // expect the same point.
    add_line({0, 0, 0}, {10, 0, 0});
    add_line({5, -5, 0}, {5, 5, 0});
    run({"CIRCLE", "20,0", "3"});
    drawing::GroupList node{{0, std::string("POINT")}, {8, std::string("0")}, {10, Vec3{30, 1, 0}}};
    std::string error;
    ASSERT_TRUE(commands::make_entity(session(), node, error)) << error;
    struct Case {
        std::vector<std::string> answers; // the answers to "Specify point:"
        Vec3 expected;
    };
    // Each typed point is slightly off its target, so an exact match proves the snap. For cen the
    // point is near the circle's edge, at x 17, and the result is the centre. With non the point
    // stays as typed. In the last case the second answer is taken without a snap, because the
    // override held for one point.
    std::vector<Case> cases = {
        {{"end", "9.8,0.1"}, {10, 0, 0}},
        {{"END 0.1,-0.1"}, {0, 0, 0}},
        {{"mid", "4.9,0.2"}, {5, 0, 0}},
        {{"int", "5.1,0.1"}, {5, 0, 0}},
        {{"cen", "17.2,0.1"}, {20, 0, 0}},
        {{"qua", "22.9,0.2"}, {23, 0, 0}},
        {{"nea", "3,0.2"}, {3, 0, 0}},
        {{"nod", "29.9,1.1"}, {30, 1, 0}},
        {{"non", "3,0.2"}, {3, 0.2, 0}},
        // Nothing within the aperture: said, and asked again.
        {{"end", "50,50", "1,1"}, {1, 1, 0}},
    };
    for (const Case& c : cases) {
        // ID stores the point it was given in LASTPOINT, which makes it a plain way to read back
        // what a snap produced.
        std::vector<std::string> script{"ID"};
        script.insert(script.end(), c.answers.begin(), c.answers.end());
        run(script);
        Vec3 got = session().var_point("LASTPOINT");
        EXPECT_NEAR(got.x, c.expected.x, 1e-9) << c.answers[0] << " " << c.answers.back();
        EXPECT_NEAR(got.y, c.expected.y, 1e-9) << c.answers[0] << " " << c.answers.back();
    }
    EXPECT_NE(out.printed.find("No endpoint found for specified point."), std::string::npos);
    // Perpendicular from the line's first point; running snaps catch picked points only.
    run({"LINE", "2,3", "per", "7,0.01", ""});
    // The foot of the perpendicular from (2,3) on the x axis is (2,0), far from the place where
    // the line was pointed at.
    expect_near(point(lines().back(), 11), {2, 0, 0});
    // OSMODE 1 turns on the endpoint snap. The same coordinates are given twice, first as a pick
    // and then typed, and just the pick may jump to (10,0).
    run({"SETVAR", "OSMODE", "1", "LINE", "pick 9.9,0.1", "4,4", "", "LINE", "9.9,0.1", "4,4", ""});
    auto all = lines();
    // Two lines were added by that script, so the picked one is last but one.
    expect_near(point(all[all.size() - 2], 10), {10, 0, 0});
    expect_near(point(all.back(), 10), {9.9, 0.1, 0});
}

TEST_F(HabitsTest, AngleOverrideDirectDistanceAndLineGoingOn) {
    open();
    // From (1,1) the 90 degree lock and distance 4 lead to (1,5). The lock to 0 degrees then keeps
    // y at 5 while the pick supplies x 30. The second LINE starts there on Enter, and the bare 2
    // runs on along the same direction to (32,5).
    run({"LINE", "1,1", "<90", "4", "<0", "pick 30,7", "", "LINE", "", "2", ""});
    auto all = lines();
    ASSERT_EQ(all.size(), 3u) << out.printed;
    expect_near(point(all[0], 11), {1, 5, 0});
    expect_near(point(all[1], 11), {30, 5, 0}); // the pick's distance along 0 degrees
    // Enter goes on from the last point; a distance alone follows the last direction.
    expect_near(point(all[2], 10), {30, 5, 0});
    expect_near(point(all[2], 11), {32, 5, 0});
    EXPECT_NE(out.printed.find("Angle Override: 90"), std::string::npos);
}

TEST_F(HabitsTest, LayerCommandLineForm) {
    open();
    // Looks the record up afresh at each call, so checks after a later run see the current groups.
    // The result is null for an unknown layer.
    auto layer = [&](const std::string& name) -> const drawing::GroupList* {
        drawing::ObjectId id = drawing().find_record("LAYER", name);
        return id ? &drawing().get(id)->groups : nullptr;
    };
    run({"-LAYER", "M", "walls", "N", "doors,windows", "C", "red", "doors", "OFF", "windows", "F",
         "doors", "LO", "walls", ""});
    // Checked before the pointers are dereferenced below. M also makes walls current, while N just
    // creates its layers.
    ASSERT_TRUE(layer("walls") && layer("doors") && layer("windows"));
    EXPECT_EQ(session().var_text("CLAYER"), "walls");
    EXPECT_EQ(drawing::int_or(*layer("doors"), 62, 0), 1);
    // A layer that is off has its colour stored as a negative number, so -7 is colour 7 switched
    // off and ON brings back 7.
    EXPECT_EQ(drawing::int_or(*layer("windows"), 62, 0), -7);
    // In group 70 of a layer, bit 1 means frozen and bit 4 locked.
    EXPECT_EQ(drawing::int_or(*layer("doors"), 70, 0) & 1, 1);
    EXPECT_EQ(drawing::int_or(*layer("walls"), 70, 0) & 4, 4);
    // The order matters: walls is still current when F reaches it, so the freeze is refused, and S
    // moves on to doors afterwards.
    run({"-la", "ON", "*", "T", "doors", "U", "walls", "F", "walls", "S", "doors", ""});
    EXPECT_EQ(drawing::int_or(*layer("windows"), 62, 0), 7);
    EXPECT_EQ(drawing::int_or(*layer("doors"), 70, 0), 0);
    EXPECT_EQ(drawing::int_or(*layer("walls"), 70, 0), 0); // the current layer is never frozen
    EXPECT_NE(out.printed.find("Cannot freeze the current layer."), std::string::npos);
    EXPECT_EQ(session().var_text("CLAYER"), "doors");
    out.printed.clear();
    // The pattern must list walls and windows but not doors, and an unknown name after S is
    // reported without ending the command.
    run({"-LAYER", "?", "w*", "S", "nosuch", ""});
    EXPECT_NE(out.printed.find("walls "), std::string::npos) << out.printed;
    EXPECT_NE(out.printed.find("windows "), std::string::npos);
    EXPECT_EQ(out.printed.find("doors (current)"), std::string::npos);
    EXPECT_NE(out.printed.find("Cannot find layer \"nosuch\"."), std::string::npos);
    run({"U"}); // the listing changed nothing: the -LAYER before it is taken back whole
    EXPECT_EQ(session().var_text("CLAYER"), "walls");
    EXPECT_EQ(drawing::int_or(*layer("walls"), 70, 0) & 4, 4);
    EXPECT_EQ(drawing::int_or(*layer("windows"), 62, 0), -7);
}

TEST_F(HabitsTest, NewEntitiesTakeTheCurrentLayerAndColour) {
    open();
    run({"-LAYER", "M", "notes", "", "SETVAR", "CECOLOR", "3", "LINE", "0,0", "1,0", "", "CIRCLE",
         "0,0", "1", "PLINE", "0,0", "1,1", ""});
    for (const char* type : {"LINE", "CIRCLE", "LWPOLYLINE"}) {
        ASSERT_EQ(live(type).size(), 1u) << type;
        const drawing::GroupList& g = groups(live(type)[0]);
        EXPECT_EQ(drawing::text_or(g, 8, ""), "notes") << type;
        // The fallback 256 is BYLAYER, so an entity without a colour of its own fails here.
        EXPECT_EQ(drawing::int_or(g, 62, 256), 3) << type;
    }
}

TEST_F(HabitsTest, ChpropAndChangeSetProperties) {
    open();
    drawing::ObjectId a = add_line({0, 0, 0}, {1, 0, 0});
    drawing::ObjectId b = add_line({0, 1, 0}, {1, 1, 0});
    run({"-LAYER", "N", "hidden", ""});
    // Both lines are changed by one call, with several properties set before the final Enter.
    run({"CHPROP", handle(a), handle(b), "", "C", "5", "LA", "hidden", "LW", "0.35", "LT",
         "Continuous", ""});
    for (drawing::ObjectId id : {a, b}) {
        EXPECT_EQ(drawing::int_or(groups(id), 62, 0), 5);
        EXPECT_EQ(drawing::text_or(groups(id), 8, ""), "hidden");
        // Group 370 holds hundredths of a millimetre, so 0.35 is stored as 35.
        EXPECT_EQ(drawing::int_or(groups(id), 370, 0), 35);
        EXPECT_EQ(drawing::text_or(groups(id), 6, ""), "Continuous");
    }
    // An unknown layer or linetype gets a message and the command goes on: the second LA still
    // puts the line on layer 0. BYLAYER is stored as colour 256.
    run({"-CHANGE", handle(a), "", "P", "C", "BYLAYER", "LA", "nosuch", "LA", "0", "LT", "dashes",
         ""});
    EXPECT_EQ(drawing::int_or(groups(a), 62, 0), 256);
    EXPECT_EQ(drawing::text_or(groups(a), 8, ""), "0");
    EXPECT_NE(out.printed.find("Cannot find layer \"nosuch\"."), std::string::npos);
    EXPECT_NE(out.printed.find("Linetype \"dashes\" is not loaded."), std::string::npos);
    // One undo takes back the whole call, so the line returns to the layer CHPROP gave it.
    run({"U"});
    EXPECT_EQ(drawing::text_or(groups(a), 8, ""), "hidden");
}

TEST_F(HabitsTest, DashFormsAnswerTheToolsDialogsFromPrompts) {
    open();
    drawing::ObjectId text = add_text("TEXT", "mixed Case words");
    run({"-TCASE", "ALL", "", "upper"});
    EXPECT_EQ(contents(text), "MIXED CASE WORDS");
    EXPECT_NE(out.printed.find("Enter case [Sentence/Lower/Upper/Title/Toggle] <Title>: "),
              std::string::npos);
    // The alias, the handle and a one-letter answer must work like the long forms above.
    run({"-tca", handle(text), "", "L"});
    EXPECT_EQ(contents(text), "mixed case words");
    // The dialog remembers the last choice; Enter takes it.
    run({"-TCASE", handle(text), "", "U", "-TCASE", handle(text), "", ""});
    // The second run answered with Enter repeats Upper, so the text stays in capitals.
    EXPECT_EQ(contents(text), "MIXED CASE WORDS");
    EXPECT_NE(out.printed.find("<Upper>: "), std::string::npos);

    // Two lines 0.005 apart are one within a tolerance of 0.01.
    drawing::ObjectId a = add_line({0, 0, 0}, {10, 0, 0});
    drawing::ObjectId b = add_line({5, 0.005, 0}, {15, 0.005, 0});
    // X is no option here; it is reported and the prompt comes back, where Enter finishes.
    run({"-OVERKILL", handle(a), handle(b), "", "T", "0.01", "X", ""});
    EXPECT_NE(out.printed.find("Invalid option keyword."), std::string::npos);
    // Exactly one of the two must be left, whichever it is.
    EXPECT_NE(drawing().is_live(a), drawing().is_live(b));
    // Brings the removed line back, since the next run needs both.
    run({"U"});
    // The tolerance is now far below the gap of 0.005, so the lines count as different.
    run({"-OVERKILL", handle(a), handle(b), "", "T", "0.000001", ""});
    EXPECT_TRUE(drawing().is_live(a) && drawing().is_live(b));
}

TEST_F(HabitsTest, DashFormsOfTheBlockTools) {
    std::string plan = std::string(BRISK_SOURCE_DIR) + "/examples/plan.dxf";
    open(plan);
    // Counts the references whose block name, group 2, equals the given one exactly.
    auto references = [&](const std::string& block) {
        size_t n = 0;
        for (drawing::ObjectId id : live("INSERT"))
            if (drawing::text_or(groups(id), 2, "") == block) ++n;
        return n;
    };
    ASSERT_EQ(references("DOORTAG"), 1u);
    // The first question gets three answers: the list, an unknown name that is reported, and the
    // block to replace. The replacement follows.
    run({"-BLOCKREPLACE", "?", "NOSUCH", "DOORTAG", "TAGSQUARE", "No"});
    EXPECT_NE(out.printed.find("Blocks: "), std::string::npos);
    EXPECT_NE(out.printed.find("No block named \"NOSUCH\""), std::string::npos) << out.printed;
    EXPECT_EQ(references("DOORTAG"), 0u);
    EXPECT_EQ(references("TAGSQUARE"), 1u);
    // The reference now points at the attached drawing, named after its file.
    std::string part = (config / "part.dxf").string();
    // An empty drawing is enough, since the test needs just a readable file to attach.
    drawing::Drawing empty;
    // The writer returns its error as text, so an empty result means the file was written.
    ASSERT_EQ(dxf::write_file(empty, part), "");
    run({"-BLOCKTOXREF", "TAGSQUARE", part, ""});
    EXPECT_EQ(references("TAGSQUARE"), 0u);
    EXPECT_EQ(references("part"), 1u) << out.printed;
    EXPECT_GE(drawing().find_block("part"), 0);
}

TEST_F(HabitsTest, DialogControlsByTheirLabels) {
    open();
    drawing::ObjectId a = add_line({0, 0, 0}, {10, 0, 0});
    drawing::ObjectId b = add_line({5, 0.005, 0}, {15, 0.005, 0});
    // Each answer works one control of the open dialog: the first fills the field labelled
    // Tolerance, the second presses the button.
    run({"OVERKILL", "ALL", "", "text Tolerance 0.01", "click OK"});
    EXPECT_NE(drawing().is_live(a), drawing().is_live(b)) << out.errors;
    EXPECT_EQ(out.errors, "");
    drawing::ObjectId text = add_text("TEXT", "abc");
    (void)text;
    // The label Block name contains a blank, so the text to enter can't simply begin after the
    // first word. The final ^C ends whatever is still waiting for input.
    run({"-LAYER", "", "BLOCKREPLACE", "text Block name NOSUCH", "click OK", "^C"});
    EXPECT_NE(out.printed.find("NOSUCH"), std::string::npos);
    // Any label that matched no control of the dialog would have left this message among the
    // errors.
    EXPECT_EQ(out.errors.find("there is no control"), std::string::npos) << out.errors;
}

} // namespace
} // namespace brisk::testing
