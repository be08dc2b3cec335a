/*
 * These tests drive a Drawing and the Journal attached to it, which hears of changes through the
 * drawing's sink. A typical test edits the drawing, inside or outside a command or group, then
 * calls undo, back or redo and compares the live entities with a copy taken earlier. Changes
 * between a begin and its end are taken back as one unit; a change made outside any group is a
 * unit of its own. The begin and end calls must therefore enclose the edits they are meant to
 * gather.
 */
#include "drawing/undo.h"

#include <gtest/gtest.h>

using namespace brisk::drawing;

namespace {

// Groups 10 and 11 hold the two ends, so line(3) runs from (3,0,0) to (3,1,0). A different x is
// enough to tell entities apart when models are compared.
GroupList line(double x) {
    return {Group(0, "LINE"), Group(8, "0"), Group(10, Vec3{x, 0, 0}), Group(11, Vec3{x, 1, 0})};
}

// Model space as (id, groups) in drawing order.
std::vector<std::pair<ObjectId, GroupList>> model(const Drawing& d) {
    std::vector<std::pair<ObjectId, GroupList>> out;
    for (ObjectId id = d.first_live(d.entities()); id != kNoObject; id = d.next_live(id))
        out.emplace_back(id, d.get(id)->groups);
    return out;
}

class JournalTest : public ::testing::Test {
  protected:
    Drawing d;
    // Bound to d, so it has to be declared after it: members are destroyed in reverse order, and
    // the journal goes while its drawing still exists.
    Journal j{d};

    ObjectId add(double x) { return d.append(d.entities(), line(x)); }
    // Edits a copy of the groups and hands the whole list to modify, so the change passes through
    // the drawing and reaches the journal. Writing to the stored groups directly would bypass it.
    void move(ObjectId id, double dx) {
        GroupList g = d.get(id)->groups;
        for (Group& x : g)
            if (x.code == 10 || x.code == 11)
                x = Group(x.code, Vec3{x.point().x + dx, x.point().y, 0});
        d.modify(id, g);
    }
};

TEST_F(JournalTest, UndoAndRedoRestoreEntitiesExactly) {
    // Made before the command begins, so undoing EDIT must leave both lines in place.
    ObjectId a = add(1), b = add(2);
    auto start = model(d);

    j.begin_command("EDIT");
    ObjectId c = d.insert_after(d.entities(), a, line(3)); // between a and b
    move(b, 10);
    // Erasing a leaves c and then b as the live order, which is why two entities remain and c
    // comes first.
    d.set_life(a, Life::Erased);
    j.end_command();
    auto edited = model(d);
    ASSERT_EQ(edited.size(), 2u);
    EXPECT_EQ(edited[0].first, c);
    uint64_t c_handle = d.handle_of(c);

    UndoResult r = j.undo_last();
    ASSERT_TRUE(r.done);
    EXPECT_EQ(r.what, std::vector<std::string>{"EDIT"});
    EXPECT_EQ(model(d), start);
    EXPECT_FALSE(d.is_live(c));
    // An undone creation keeps its slot as Unborn instead of vanishing. The id stays valid, and
    // redo can revive the same object under the same id and handle.
    EXPECT_EQ(d.get(c)->life, Life::Unborn);

    ASSERT_TRUE(j.redo().done);
    EXPECT_EQ(model(d), edited); // same ids, groups and order
    EXPECT_EQ(d.handle_of(c), c_handle);
    EXPECT_EQ(d.by_handle(c_handle), c);
    EXPECT_EQ(d.get(a)->life, Life::Erased);
}

TEST_F(JournalTest, HeaderVariablesAndBlocksAreUndone) {
    j.begin_command("BLOCK");
    // TEXTSIZE already has a value, 2.5 as the undo below shows, so undo must restore it. NEWVAR
    // does not exist yet, so undo must remove it altogether.
    d.set_header_var("$TEXTSIZE", {Group(40, 5.0)});
    d.set_header_var("$NEWVAR", {Group(70, 1)});
    uint32_t b = d.add_block(
        {Group(0, "BLOCK"), Group(8, "0"), Group(2, "DOOR"), Group(70, 0), Group(10, Vec3{})},
        {Group(0, "ENDBLK"), Group(8, "0")});
    ObjectId inside = d.append(d.blocks()[b].container, line(0));
    j.end_command();
    // Looked up in lower case although the block was added as DOOR: names match whatever their
    // case. The result is -1 when there is no such block.
    ASSERT_GE(d.find_block("door"), 0);

    ASSERT_TRUE(j.undo_last().done);
    EXPECT_EQ((*d.header_var("TEXTSIZE"))[0], Group(40, 2.5));
    EXPECT_EQ(d.header_var("$NEWVAR"), nullptr);
    EXPECT_EQ(d.find_block("DOOR"), -1);
    // The block's table record was added along with the block, so it has to disappear and return
    // with it.
    EXPECT_EQ(d.find_record("BLOCK_RECORD", "DOOR"), kNoObject);
    EXPECT_FALSE(d.is_live(inside));

    ASSERT_TRUE(j.redo().done);
    // The block must come back at its old index, since that index is what callers hold.
    EXPECT_EQ(d.find_block("DOOR"), int(b));
    EXPECT_NE(d.find_record("BLOCK_RECORD", "DOOR"), kNoObject);
    EXPECT_TRUE(d.is_live(inside));
    EXPECT_EQ((*d.header_var("$NEWVAR"))[0], Group(70, 1));
}

TEST_F(JournalTest, OnlyTheOutermostGroupCounts) {
    ObjectId a = add(0);
    j.begin_group();
    move(a, 1);
    j.begin_group();
    move(a, 1);
    // Ending the inner group only lowers the nesting; the unit stays open, so the next move still
    // joins it.
    EXPECT_TRUE(j.end_group());
    move(a, 1);
    EXPECT_TRUE(j.end_group());
    EXPECT_FALSE(j.end_group()); // nothing open
    ObjectId b = add(5);         // a change of its own

    // Takes back the creation of b first and then the group, which is the order of the names in
    // what. The group's three moves of 1 go together, so a returns from x = 3 to 0.
    UndoResult r = j.undo(2);
    EXPECT_EQ(r.what, (std::vector<std::string>{"Create LINE", "Group"}));
    EXPECT_FALSE(d.is_live(b));
    EXPECT_EQ(point_or(d.get(a)->groups, 10, {}).x, 0.0);
    EXPECT_EQ(j.undo_last().what, std::vector<std::string>{"Create LINE"}); // a itself
    EXPECT_FALSE(j.can_undo());
}

TEST_F(JournalTest, UUndoesAWholeCommandWithItsInnerGroups) {
    ObjectId a = add(0);
    j.begin_command("COPYM");
    j.begin_group(); // the command's own UNDO BEgin
    ObjectId b = add(1);
    j.end_group();
    // A command begun inside another adds no unit of its own: only the outer name, COPYM, is
    // reported, and b and c go in one step.
    j.begin_command("COPY"); // a host command the module runs inside
    ObjectId c = add(2);
    j.end_command();
    j.end_command();
    UndoResult r = j.undo_last();
    EXPECT_EQ(r.what, std::vector<std::string>{"COPYM"});
    EXPECT_TRUE(d.is_live(a));
    EXPECT_FALSE(d.is_live(b));
    EXPECT_FALSE(d.is_live(c));
}

TEST_F(JournalTest, CommandEndClosesGroupsLeftOpen) {
    j.begin_command("TCASE");
    j.begin_group();
    ObjectId a = add(0);
    // The group begun above was never ended, so the command's end has to close it too. Otherwise
    // later, unrelated changes would keep joining this unit.
    j.end_command();
    EXPECT_FALSE(j.group_open());
    EXPECT_EQ(j.undo_last().what, std::vector<std::string>{"TCASE"});
    EXPECT_FALSE(d.is_live(a));
}

TEST_F(JournalTest, EmptyGroupsLeaveNothingToUndo) {
    ObjectId a = add(0);
    j.begin_command("ZOOM");
    // Nothing changed between begin and end, so no unit is kept and the next undo reaches the line
    // drawn before the command.
    j.end_command();
    EXPECT_EQ(j.undo_last().what, std::vector<std::string>{"Create LINE"});
    EXPECT_FALSE(d.is_live(a));
    UndoResult none = j.undo_last();
    EXPECT_FALSE(none.done);
    EXPECT_EQ(none.message, "Nothing to undo");
}

TEST_F(JournalTest, BackGoesToTheLastMark) {
    ObjectId a = add(0);
    j.mark();
    ObjectId b = add(1);
    j.mark();
    ObjectId c = add(2);
    move(a, 5);
    EXPECT_TRUE(j.has_mark());

    // Undoes the move of a as well as the creation of c, since both came after the second mark.
    // The mark is used up, so the next back goes on to the earlier one.
    UndoResult r = j.back();
    EXPECT_TRUE(r.mark_found);
    EXPECT_FALSE(d.is_live(c));
    EXPECT_TRUE(d.is_live(b));
    EXPECT_EQ(point_or(d.get(a)->groups, 10, {}).x, 0.0);

    r = j.back(); // the mark before b
    EXPECT_TRUE(r.mark_found);
    EXPECT_FALSE(d.is_live(b));
    EXPECT_TRUE(d.is_live(a));
    EXPECT_FALSE(j.has_mark());

    r = j.back(); // no mark left: everything
    EXPECT_FALSE(r.mark_found);
    EXPECT_EQ(r.message, "Everything has been undone");
    EXPECT_FALSE(d.is_live(a));
    EXPECT_TRUE(model(d).empty());
}

TEST_F(JournalTest, BackInsideACommandAsOffsetUndoDoes) {
    j.begin_command("EXOFFSET");
    j.begin_group();
    ObjectId first = add(1);
    j.mark();
    ObjectId second = add(2);
    // Stops at the mark although the command and its group are still open, so only the second line
    // goes.
    UndoResult r = j.back(); // the user's "undo last offset"
    EXPECT_TRUE(r.mark_found);
    EXPECT_FALSE(d.is_live(second));
    EXPECT_TRUE(d.is_live(first));
    EXPECT_TRUE(j.group_open());
    ObjectId third = add(3);
    j.end_group();
    j.end_command();
    // The group stayed open across the back, so the first and third lines belong to one unit and
    // leave together.
    EXPECT_EQ(j.undo_last().what, std::vector<std::string>{"EXOFFSET"});
    EXPECT_FALSE(d.is_live(first));
    EXPECT_FALSE(d.is_live(third));
    EXPECT_FALSE(j.can_undo());
}

TEST_F(JournalTest, BackToAMarkInsideAClosedGroup) {
    j.begin_group();
    ObjectId a = add(1);
    j.mark();
    ObjectId b = add(2);
    j.end_group();
    // The mark splits the closed group: b was drawn after it and goes, while a stays.
    ASSERT_TRUE(j.back().mark_found);
    EXPECT_TRUE(d.is_live(a));
    EXPECT_FALSE(d.is_live(b));
    // what is left of the group is still one unit
    ASSERT_TRUE(j.redo().done);
    EXPECT_TRUE(d.is_live(b));
    EXPECT_EQ(j.undo_last().what, std::vector<std::string>{"Group"});
    EXPECT_FALSE(d.is_live(a));
    EXPECT_FALSE(d.is_live(b));
}

TEST_F(JournalTest, BackPastTheStartOfAnOpenCommand) {
    ObjectId a = add(0);
    j.mark();
    j.begin_command("X");
    ObjectId b = add(1);
    // The mark lies before the command, so everything X has done so far is taken back. X itself
    // stays open, and c, drawn next, is still recorded under its name.
    j.back();
    EXPECT_FALSE(d.is_live(b));
    ObjectId c = add(2);
    j.end_command();
    EXPECT_EQ(j.undo_last().what, std::vector<std::string>{"X"});
    EXPECT_FALSE(d.is_live(c));
    EXPECT_TRUE(d.is_live(a));
}

TEST_F(JournalTest, UInsideAnOpenGroupStopsAtItsStart) {
    ObjectId a = add(0);
    j.begin_group();
    ObjectId b = add(1);
    // While a group is open its changes are undone one at a time, so the name reported is that of
    // the single change and not of the group.
    EXPECT_EQ(j.undo_last().what, std::vector<std::string>{"Create LINE"});
    EXPECT_FALSE(d.is_live(b));
    // The open group has nothing left, and undo does not reach past its start to a.
    UndoResult r = j.undo_last();
    EXPECT_FALSE(r.done);
    EXPECT_TRUE(d.is_live(a));
    j.end_group();
}

TEST_F(JournalTest, RedoAfterSeveralUndosAndClearedByANewChange) {
    ObjectId a = add(0);
    ObjectId b = add(1);
    ObjectId c = add(2);
    j.undo_last();
    j.undo_last();
    EXPECT_TRUE(d.is_live(a));
    // Each redo reverses the latest undo still outstanding, so b, which was undone last, returns
    // first.
    ASSERT_TRUE(j.redo().done); // b back
    EXPECT_TRUE(d.is_live(b));
    EXPECT_FALSE(d.is_live(c));
    ASSERT_TRUE(j.redo().done); // c back
    EXPECT_EQ(model(d).size(), 3u);
    EXPECT_FALSE(j.redo().done);

    j.undo_last();
    add(9); // a new change drops what could be redone
    EXPECT_FALSE(j.can_redo());
    EXPECT_EQ(j.redo().message, "Nothing to redo");
}

TEST_F(JournalTest, UndoNTakesBackThatManyUnitsAndRedoBringsAllBack) {
    for (int i = 0; i < 5; ++i) {
        j.begin_command("LINE");
        add(i);
        j.end_command();
    }
    auto full = model(d);
    UndoResult r = j.undo(3);
    EXPECT_EQ(r.what.size(), 3u);
    EXPECT_EQ(model(d).size(), 2u);
    // One redo answers the whole undo(3), so all three lines return at once.
    j.redo();
    EXPECT_EQ(model(d), full);
    r = j.undo(10); // more than there is
    EXPECT_EQ(r.what.size(), 5u);
}

TEST_F(JournalTest, DisabledRecordsNothing) {
    j.set_enabled(false);
    // Drawn while recording is off, so a never becomes undoable, even after recording is switched
    // on again.
    ObjectId a = add(0);
    EXPECT_FALSE(j.undo_last().done);
    EXPECT_TRUE(d.is_live(a));
    j.set_enabled(true);
    ObjectId b = add(1);
    j.undo_last();
    EXPECT_FALSE(d.is_live(b));
    EXPECT_TRUE(d.is_live(a));
}

// Groups with every detail that must come back, the point's dimensions too.
std::string exactly(const GroupList& groups) {
    // Builds text instead of relying on equality because -0.0 == 0.0 holds for doubles, while
    // their printed forms differ by the minus sign. The dimension count is written out for the
    // same reason: a point with equal coordinates may still differ in it.
    std::string out;
    for (const Group& g : groups) {
        out += std::to_string(g.code) + "/" + std::to_string(g.dims) + ":";
        if (g.is_text())
            out += g.text();
        else if (g.is_point())
            out += std::to_string(g.point().x) + "," + std::to_string(g.point().y) + "," +
                   std::to_string(g.point().z);
        else if (g.is_real())
            out += std::to_string(g.real());
        else
            out += std::to_string(g.integer());
        out += " ";
    }
    return out;
}

// Edits of one group or a few, at the start, the middle and the end, that
// add or drop groups or change only a point's dimensions or a zero's sign:
// each undo brings back the groups before it exactly, redo the ones after.
TEST_F(JournalTest, EditsOfSomeGroupsAreUndoneAndRedoneExactly) {
    using Edit = void (*)(GroupList&);
    // The edits build on one another, so their order matters. For instance, the added group 62
    // lands at index 4 and pushes group 40 to index 5, which is the one the next edit drops.
    const std::vector<std::pair<const char*, Edit>> edits = {
        {"first group after the type", [](GroupList& g) { g[1] = Group(8, "Walls"); }},
        {"a middle group", [](GroupList& g) { *find(g, 40) = Group(40, 7.5); }},
        {"the last group", [](GroupList& g) { g.back() = Group(73, 2); }},
        {"dimensions only", [](GroupList& g) { find(g, 10)->dims = 2; }},
        {"a zero's sign only",
         [](GroupList& g) {
             *find(g, 10) = Group(10, Vec3{1, 2, -0.0});
         }},
        {"a group added", [](GroupList& g) { g.insert(g.begin() + 4, Group(62, 3)); }},
        {"a group dropped", [](GroupList& g) { g.erase(g.begin() + 5); }},
        {"nothing", [](GroupList&) {}},
        {"all of them",
         [](GroupList& g) {
             g = {Group(0, "TEXT"), Group(1, "new")};
         }},
        {"the type back",
         [](GroupList& g) {
             g = {Group(0, "TEXT"), Group(8, "0"),     Group(10, Vec3{1, 2, 0}),
                  Group(40, 2.5),   Group(1, "again"), Group(73, 0)};
         }},
    };
    ObjectId id =
        d.append(d.entities(), {Group(0, "TEXT"), Group(8, "0"), Group(62, 1),
                                Group(10, Vec3{1, 2, 0}), Group(40, 2.5), Group(1, "words"),
                                Group(50, 0.0), Group(7, "Standard"), Group(73, 0)});
    // states[i] holds the groups before edit i and states[i + 1] those after it, so there is one
    // more state than there are edits.
    std::vector<std::string> states{exactly(d.get(id)->groups)};
    for (const auto& [what, edit] : edits) {
        GroupList g = d.get(id)->groups;
        edit(g);
        d.modify(id, g);
        states.push_back(exactly(d.get(id)->groups));
        ASSERT_EQ(states.back(), exactly(g)) << what;
    }
    // Counts down safely with an unsigned index: the test comes before the decrement, so the last
    // pass has i = 0. Even the edit that changes nothing must be a step of its own, or the later
    // states would be off by one.
    for (size_t i = edits.size(); i-- > 0;) {
        ASSERT_TRUE(j.undo_last().done);
        EXPECT_EQ(exactly(d.get(id)->groups), states[i]) << "undoing " << edits[i].first;
    }
    for (size_t i = 0; i < edits.size(); ++i) {
        ASSERT_TRUE(j.redo().done);
        EXPECT_EQ(exactly(d.get(id)->groups), states[i + 1]) << "redoing " << edits[i].first;
    }
}

// Changing one group of an entity many times keeps about that many groups
// in the journal, not the whole entity each time.
TEST_F(JournalTest, KeepsOnlyTheGroupsAnEditChanged) {
    ObjectId id = d.append(d.entities(), line(0));
    GroupList g = d.get(id)->groups;
    for (int i = 1; i <= 6; ++i)
        g.emplace_back(1000, "extended data that every edit leaves alone");
    // The long groups are stored before the count is taken, so their own cost stays out of the
    // comparison.
    d.modify(id, g);
    const std::string start = exactly(g);
    size_t at_start = j.groups_held();
    for (int i = 0; i < 50; ++i) {
        *find(g, 11) = Group(11, Vec3{double(i), 1, 0});
        d.modify(id, g);
    }
    // With 10 groups in the entity, keeping the whole list for each of 50 edits would hold 500;
    // one group per edit stays within 50.
    EXPECT_LE(j.groups_held() - at_start, 50u);
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(j.undo_last().done);
    EXPECT_EQ(exactly(d.get(id)->groups), start);
}

TEST_F(JournalTest, DetachesFromTheDrawing) {
    {
        Drawing other;
        // Declared after the drawing, so the journal is destroyed first, while the drawing it is
        // attached to still exists.
        Journal k(other);
        EXPECT_EQ(other.sink(), &k);
    }
    EXPECT_EQ(d.sink(), &j);
}

} // namespace
