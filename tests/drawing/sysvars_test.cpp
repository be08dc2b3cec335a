/*
 * Checks reading and setting system variables: names in either case, values checked for type and
 * range, and refusals with an exact message that leave the old value in place. Some variables live
 * in the drawing's header, some are derived from the drawing or the journal, and read-only ones
 * change through set_internal(). The last tests attach a Journal to the variables, so that changes
 * made by set() can be undone and redone and the state of undo can itself be read.
 */
#include "drawing/sysvars.h"
#include "drawing/undo.h"

#include <gtest/gtest.h>

#include <limits>

using namespace brisk::drawing;

namespace {

// For known integer variables only: the optional is dereferenced without a check, and std::get
// throws if the value is of another kind.
int64_t int_of(const SystemVariables& v, const char* name) {
    return std::get<int64_t>(*v.get(name));
}

TEST(SystemVariables, KnowsWhatTheModuleReads) {
    Drawing d;
    SystemVariables vars(d);
    for (const char* n : {"cmdecho", "CMDACTIVE", "snapang", "orthomode", "OSMODE", "gridmode",
                          "GRIDUNIT", "snapmode", "SNAPUNIT", "OFFSETGAPTYPE", "VIEWSIZE",
                          "SCREENSIZE", "LUPREC", "PICKBOX", "CLAYER", "LASTPOINT"})
        EXPECT_TRUE(vars.get(n).has_value()) << n;
    EXPECT_FALSE(vars.get("NOSUCHVAR").has_value());
    // The declared type matters to callers because set() converts or refuses a value by it: a
    // Point2 drops z, and a Short takes no real number.
    EXPECT_EQ(vars.info("screensize")->type, VarType::Point2);
    EXPECT_EQ(vars.info("VIEWSIZE")->type, VarType::Real);
    EXPECT_EQ(vars.info("CMDECHO")->type, VarType::Short);
}

TEST(SystemVariables, HeaderVariablesReadAndWriteTheDrawing) {
    Drawing d;
    SystemVariables vars(d);
    EXPECT_EQ(int_of(vars, "LUPREC"), 4); // from the new drawing's header
    std::string error;
    ASSERT_TRUE(vars.set("luprec", int64_t(2), error)) << error;
    // Header variables are kept under their name with a leading $, as a list of groups. LUPREC is
    // an integer, so 2 is stored as group 70 in the first place.
    const GroupList* h = d.header_var("$LUPREC");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ((*h)[0], Group(70, 2));
    // a real for a real variable, given as an integer
    ASSERT_TRUE(vars.set("SNAPANG", int64_t(1), error)) << error;
    EXPECT_EQ(std::get<double>(*vars.get("SNAPANG")), 1.0);
    // a 2D point loses its z
    ASSERT_TRUE(vars.set("SNAPUNIT", Vec3{5, 2, 9}, error)) << error;
    EXPECT_EQ(std::get<Vec3>(*vars.get("SNAPUNIT")), (Vec3{5, 2, 0}));
    // Dropping z isn't enough: the group must also say that it has two dimensions, since z = 0
    // alone looks like a 3D point on the ground plane.
    EXPECT_EQ((*d.header_var("$SNAPUNIT"))[0].dims, 2);
    // a header variable the file did not have reads as its default, and is added when set
    EXPECT_EQ(int_of(vars, "GRIDMODE"), 0);
    ASSERT_TRUE(vars.set("GRIDMODE", int64_t(1), error));
    EXPECT_NE(d.header_var("$GRIDMODE"), nullptr);
}

// A value set() must turn down and the whole message it gives. The kind of `value` counts as much
// as its size, because type errors name the kind that was passed.
struct Refusal {
    const char* name;
    VarValue value;
    const char* error;
};

class Refused : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refused, WithAMessageAndNothingStored) {
    Drawing d;
    SystemVariables vars(d);
    const Refusal& r = GetParam();
    // For an unknown name this is an empty optional, and it must still be empty after the refused
    // call, so the final comparison serves that case too.
    std::optional<VarValue> before = vars.get(r.name);
    std::string error;
    EXPECT_FALSE(vars.set(r.name, r.value, error));
    EXPECT_EQ(error, r.error);
    EXPECT_EQ(vars.get(r.name), before);
}

// LUPREC refuses 2.0 although it is a whole number: an integer is accepted for a real variable,
// but not the reverse. Limits differ by variable, so TEXTSIZE and SNAPUNIT refuse zero itself, and
// PDMODE takes a list of values in which 5 falls between 4 and 32. Names of layers and text styles
// must exist in the drawing.
INSTANTIATE_TEST_SUITE_P(
    BadValues, Refused,
    ::testing::Values(
        Refusal{"LUPREC", int64_t(9), "LUPREC must be an integer from 0 to 8"},
        Refusal{"LUPREC", std::string("2"), "LUPREC needs an integer, not a text"},
        Refusal{"LUPREC", 2.0, "LUPREC needs an integer, not a real number"},
        Refusal{"CMDECHO", int64_t(2), "CMDECHO must be an integer from 0 to 1"},
        Refusal{"VIEWSIZE", 10.0, "VIEWSIZE is read-only"},
        Refusal{"CMDACTIVE", int64_t(0), "CMDACTIVE is read-only"},
        Refusal{"SCREENSIZE", Vec3{1, 1, 0}, "SCREENSIZE is read-only"},
        Refusal{"TEXTSIZE", 0.0, "TEXTSIZE must be a number greater than 0"},
        Refusal{"SNAPUNIT", Vec3{0, 1, 0}, "SNAPUNIT needs coordinates greater than 0"},
        Refusal{"SNAPUNIT", 1.0, "SNAPUNIT needs a 2D point, not a real number"},
        Refusal{"PDMODE", int64_t(5),
                "PDMODE must be one of 0, 1, 2, 3, 4, 32, 33, 34, 35, 36, 64, 65, 66, 67, 68, "
                "96, 97, 98, 99, 100"},
        Refusal{"CLAYER", std::string("NOSUCH"), "No layer named \"NOSUCH\""},
        Refusal{"CLAYER", int64_t(0), "CLAYER needs a text, not an integer"},
        Refusal{"TEXTSTYLE", std::string("Fancy"), "No text style named \"Fancy\""},
        Refusal{"ANGBASE", std::numeric_limits<double>::infinity(),
                "ANGBASE must be a number that is finite"},
        Refusal{"BOGUS", int64_t(1), "Unknown variable name BOGUS"}));

TEST(SystemVariables, CurrentLayerMustExistAndNotBeFrozen) {
    Drawing d;
    SystemVariables vars(d);
    // The two layers differ in group 70, where bit 1 means frozen: "Walls" has 0 and can be made
    // current, "Old" has 1 and can't.
    Table* layers = d.table("LAYER");
    d.append(layers->container, {Group(0, "LAYER"), Group(2, "Walls"), Group(70, 0), Group(62, 1),
                                 Group(6, "Continuous")});
    d.append(layers->container, {Group(0, "LAYER"), Group(2, "Old"), Group(70, 1), Group(62, 1),
                                 Group(6, "Continuous")});
    std::string error;
    ASSERT_TRUE(vars.set("CLAYER", std::string("WALLS"), error)) << error;
    EXPECT_EQ(std::get<std::string>(*vars.get("CLAYER")), "Walls"); // the layer's own spelling
    EXPECT_FALSE(vars.set("CLAYER", std::string("old"), error));
    EXPECT_EQ(error, "Layer \"Old\" is frozen and cannot be made current");
    // The refused call left the earlier choice in place.
    EXPECT_EQ(std::get<std::string>(*vars.get("CLAYER")), "Walls");
    // Line types are matched without regard to case as well, and the name read back is spelled
    // "ByLayer", not as it was typed.
    ASSERT_TRUE(vars.set("CELTYPE", std::string("bylayer"), error)) << error;
    EXPECT_EQ(std::get<std::string>(*vars.get("CELTYPE")), "ByLayer");
}

TEST(SystemVariables, HostSetsReadOnlyOnesInternally) {
    Drawing d;
    SystemVariables vars(d);
    // set() would refuse this name as read-only; set_internal() is the way round that check for
    // the host's own state.
    EXPECT_TRUE(vars.set_internal("CMDACTIVE", int64_t(33)));
    EXPECT_EQ(int_of(vars, "CMDACTIVE"), 33);
    // An integer given for a real variable is converted, so 150 reads back as 150.0.
    EXPECT_TRUE(vars.set_internal("VIEWSIZE", int64_t(150)));
    EXPECT_EQ(std::get<double>(*vars.get("VIEWSIZE")), 150.0);
    EXPECT_FALSE(vars.set_internal("VIEWSIZE", std::string("big"))); // the type still counts
    EXPECT_FALSE(vars.set_internal("DWGNAME", std::string("x")));    // derived from the drawing
}

TEST(SystemVariables, DerivedFromTheDrawing) {
    Drawing d;
    // The path is split after its last slash, which stays with the prefix, so DWGPREFIX and
    // DWGNAME put together give the whole path again.
    d.file_name = "/srv/plans/floor.dxf";
    SystemVariables vars(d);
    EXPECT_EQ(std::get<std::string>(*vars.get("DWGNAME")), "floor.dxf");
    EXPECT_EQ(std::get<std::string>(*vars.get("DWGPREFIX")), "/srv/plans/");
    EXPECT_EQ(std::get<std::string>(*vars.get("ACADVER")), acad_version_name(d.version));
    EXPECT_EQ(int_of(vars, "WORLDUCS"), 1);
}

TEST(SystemVariables, ChangesAreUndone) {
    Drawing d;
    Journal journal(d);
    SystemVariables vars(d);
    // Changes are recorded in the journal that is attached, so this has to come before the first
    // set() that should be undone.
    vars.attach(journal);
    std::string error;
    // The three changes between begin_command() and end_command() form one step, so a single
    // undo_last() takes all of them back and a single redo() brings them all in again.
    journal.begin_command("SETVAR");
    ASSERT_TRUE(vars.set("CMDECHO", int64_t(0), error));
    ASSERT_TRUE(vars.set("LUPREC", int64_t(1), error));
    ASSERT_TRUE(vars.set("OFFSETGAPTYPE", int64_t(2), error));
    journal.end_command();
    // Made after the command has ended and before the undo. It must neither become a step of its
    // own, which undo_last() would then pick, nor be reverted with the command, nor stop the redo.
    vars.set_internal("CMDACTIVE", int64_t(1)); // not journaled
    UndoResult r = journal.undo_last();
    ASSERT_TRUE(r.done);
    EXPECT_EQ(r.what, std::vector<std::string>{"SETVAR"});
    EXPECT_EQ(int_of(vars, "CMDECHO"), 1);
    EXPECT_EQ(int_of(vars, "LUPREC"), 4);
    EXPECT_EQ(int_of(vars, "OFFSETGAPTYPE"), 0);
    EXPECT_EQ(int_of(vars, "CMDACTIVE"), 1);
    ASSERT_TRUE(journal.redo().done);
    EXPECT_EQ(int_of(vars, "CMDECHO"), 0);
    EXPECT_EQ(int_of(vars, "LUPREC"), 1);
    EXPECT_EQ(int_of(vars, "OFFSETGAPTYPE"), 2);
}

TEST(SystemVariables, UndoStateIsShown) {
    Drawing d;
    Journal journal(d);
    SystemVariables vars(d);
    vars.attach(journal);
    // UNDOCTL is a set of bits, so single ones are masked out: 8 is on while a group is open, and
    // 1 is off once the journal is disabled.
    EXPECT_EQ(int_of(vars, "UNDOCTL") & 8, 0);
    journal.begin_group();
    EXPECT_EQ(int_of(vars, "UNDOCTL") & 8, 8);
    journal.mark();
    journal.mark();
    // UNDOMARKS counts the marks set so far, here the two made inside the open group.
    EXPECT_EQ(int_of(vars, "UNDOMARKS"), 2);
    journal.end_group();
    journal.set_enabled(false);
    EXPECT_EQ(int_of(vars, "UNDOCTL") & 1, 0);
    std::string error;
    EXPECT_FALSE(vars.set("UNDOCTL", int64_t(0), error));
    EXPECT_EQ(error, "UNDOCTL is read-only");
}

} // namespace
