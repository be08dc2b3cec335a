/*
 * Checks the in-memory drawing by editing it and reading it back: standard records, handles and
 * owners, the order of entities, erasing, blocks and header variables. Edits made after set_sink()
 * also arrive in a Journal, whose entries are then compared with the drawing's state, so
 * set_sink() comes after any setup edits that are not to be counted. The last test sends a drawing
 * through DXF text and back.
 */
#include "compare.h"
#include "dxf/dxf.h"

#include <gtest/gtest.h>

namespace brisk {
namespace {

using namespace drawing;

// Keeps changes in the order they were reported, so changes[n] belongs to the n-th edit after
// set_sink(). The drawing is given its address, so it has to live as long as edits are made.
struct Journal : ChangeSink {
    std::vector<Change> changes;
    void record(Change&& c) override { changes.push_back(std::move(c)); }
};

TEST(Drawing, NewDrawingHasTheStandardRecords) {
    Drawing d;
    EXPECT_EQ(d.version, DxfVersion::R2018);
    // The spellings mix upper and lower case because lookup by name ignores case.
    for (auto [table, name] :
         std::vector<std::pair<const char*, const char*>>{{"LTYPE", "ByBlock"},
                                                          {"LTYPE", "BYLAYER"},
                                                          {"LTYPE", "continuous"},
                                                          {"LAYER", "0"},
                                                          {"STYLE", "standard"},
                                                          {"APPID", "ACAD"},
                                                          {"DIMSTYLE", "Standard"},
                                                          {"VPORT", "*ACTIVE"},
                                                          {"BLOCK_RECORD", "*Model_Space"},
                                                          {"BLOCK_RECORD", "*Paper_Space"}})
        EXPECT_NE(d.find_record(table, name), kNoObject) << table << " " << name;
    EXPECT_GE(d.find_block("*model_space"), 0);
    EXPECT_GE(d.find_block("*Paper_Space"), 0);
    // Every record's handle is indexed, and $HANDSEED lies above them all.
    uint64_t seed = find(*d.header_var("HANDSEED"), 5)->handle();
    // Ids are dense and start at 1, so the last one equals record_count(). The handle is checked
    // in both directions, id to handle and handle to id.
    for (ObjectId id = 1; id <= d.record_count(); ++id) {
        uint64_t h = d.handle_of(id);
        ASSERT_NE(h, 0u) << id;
        EXPECT_EQ(d.by_handle(h), id);
        EXPECT_LT(h, seed);
    }
}

TEST(Drawing, AppendGivesHandleAndOwner) {
    Drawing d;
    Journal j;
    d.set_sink(&j);
    // Read before the append, which takes this value as the new handle and moves the seed on.
    uint64_t seed = find(*d.header_var("$HANDSEED"), 5)->handle();
    ObjectId line =
        d.append(d.entities(), GroupList{Group(0, "LINE"), Group(100, "AcDbEntity"), Group(8, "0"),
                                         Group(10, Vec3{}), Group(11, Vec3{1, 1, 0})});
    const GroupList& g = d.get(line)->groups;
    // The missing handle and owner go in directly behind the type, ahead of the 100 marker: 0, 5,
    // 330, 100, 8 and so on.
    EXPECT_EQ(g[1].code, 5);
    EXPECT_EQ(g[1].handle(), seed);
    EXPECT_EQ(g[2].code, 330);
    EXPECT_EQ(g[2].handle(), d.handle_of(d.find_record("BLOCK_RECORD", "*Model_Space")));
    EXPECT_EQ(d.by_handle(seed), line);
    EXPECT_EQ(find(*d.header_var("$HANDSEED"), 5)->handle(), seed + 1);
    // The seed moved on as well, but that adds no entry of its own; one append is one change.
    ASSERT_EQ(j.changes.size(), 1u);
    EXPECT_EQ(j.changes[0].kind, Change::Kind::Create);
    EXPECT_EQ(j.changes[0].id, line);

    // A handle already in use is replaced; an unused one is kept.
    ObjectId dup = d.append(d.entities(), GroupList{Group(0, "POINT"), Group(5, int64_t(seed)),
                                                    Group(8, "0"), Group(10, Vec3{})});
    EXPECT_NE(d.handle_of(dup), seed);
    ObjectId chosen = d.append(d.entities(), GroupList{Group(0, "POINT"), Group(5, int64_t(0x5000)),
                                                       Group(8, "0"), Group(10, Vec3{})});
    EXPECT_EQ(d.handle_of(chosen), 0x5000u);
    // New handles are taken from the seed, so it has to pass a handle chosen by the caller, or a
    // later append could give out 0x5000 a second time.
    EXPECT_GT(find(*d.header_var("$HANDSEED"), 5)->handle(), 0x5000u);
}

// An INSERT with group 66 set to 1 is followed by its ATTRIBs up to a SEQEND. Those records go
// into the same container as the INSERT, yet their 330 has to name the INSERT and not the block
// record that owns ordinary entities.
TEST(Drawing, SubEntitiesAreOwnedByTheirInsert) {
    Drawing d;
    ObjectId ins = d.append(d.entities(), GroupList{Group(0, "INSERT"), Group(8, "0"), Group(66, 1),
                                                    Group(2, "*Model_Space")});
    ObjectId att = d.append(d.entities(), GroupList{Group(0, "ATTRIB"), Group(8, "0")});
    ObjectId end = d.append(d.entities(), GroupList{Group(0, "SEQEND"), Group(8, "0")});
    EXPECT_EQ(find(d.get(att)->groups, 330)->handle(), d.handle_of(ins));
    EXPECT_EQ(find(d.get(end)->groups, 330)->handle(), d.handle_of(ins));
}

TEST(Drawing, InsertAfterAndLife) {
    Drawing d;
    Journal j;
    ObjectId a = d.append(d.entities(), GroupList{Group(0, "POINT"), Group(8, "0")});
    ObjectId c = d.append(d.entities(), GroupList{Group(0, "POINT"), Group(8, "0")});
    // The sink is attached after a and c exist, so the journal begins with the insertion of b.
    d.set_sink(&j);
    ObjectId b = d.insert_after(d.entities(), a, GroupList{Group(0, "LINE"), Group(8, "0")});
    // With kNoObject as the place to insert after, the record goes to the front, giving the order
    // first, a, b, c.
    ObjectId first = d.insert_after(d.entities(), kNoObject, GroupList{Group(0, "ARC")});
    EXPECT_EQ(d.first_live(d.entities()), first);
    EXPECT_EQ(d.next_live(first), a);
    EXPECT_EQ(d.next_live(a), b);
    EXPECT_EQ(d.next_live(b), c);
    EXPECT_EQ(d.last_live(d.entities()), c);
    d.set_life(b, Life::Erased);
    EXPECT_EQ(d.next_live(a), c);
    EXPECT_FALSE(d.is_live(b));
    EXPECT_EQ(d.by_handle(d.handle_of(b)), b) << "erased records keep their name";
    // modify() takes the whole group list, so the edit is made on a copy and handed over complete.
    GroupList moved = d.get(c)->groups;
    moved.push_back(Group(62, 1));
    d.modify(c, moved);
    // Two insertions, one erasure and one modification.
    ASSERT_EQ(j.changes.size(), 4u);
    EXPECT_EQ(j.changes[0].after, a);
    EXPECT_EQ(j.changes[2].kind, Change::Kind::Life);
    EXPECT_EQ(j.changes[2].life_after, Life::Erased);
    EXPECT_EQ(j.changes[3].kind, Change::Kind::Modify);
    // A change keeps the groups before it; the record holds the new ones.
    EXPECT_EQ(d.get(c)->groups, moved);
    // The list before the edit lacks the added group 62, so it is one shorter.
    EXPECT_EQ(j.changes[3].before.size() + 1, moved.size());
    // Undo-style raw operations record nothing.
    d.raw_set_life(b, Life::Live);
    d.raw_set_groups(c, j.changes[3].before);
    EXPECT_EQ(j.changes.size(), 4u);
    // Erasing left b in its place in the sequence, so once live again it stands between a and c as
    // before.
    EXPECT_EQ(d.next_live(a), b);
}

TEST(Drawing, BlocksAndNames) {
    Drawing d;
    Journal j;
    d.set_sink(&j);
    // Neither list has a handle or an owner; add_block() supplies them, along with a BLOCK_RECORD
    // that owns both the BLOCK and the entities later put in the block's container.
    uint32_t i = d.add_block(GroupList{Group(0, "BLOCK"), Group(8, "0"), Group(2, "Door"),
                                       Group(70, 0), Group(10, Vec3{})},
                             GroupList{Group(0, "ENDBLK"), Group(8, "0")});
    const BlockDef& b = d.blocks()[i];
    EXPECT_EQ(d.find_block("DOOR"), int(i));
    EXPECT_EQ(d.block_of_container(b.container), int(i));
    ObjectId rec = d.find_record("BLOCK_RECORD", "door");
    EXPECT_EQ(b.block_record, rec);
    EXPECT_EQ(find(d.get(b.begin)->groups, 330)->handle(), d.handle_of(rec));
    ObjectId line = d.append(b.container, GroupList{Group(0, "LINE"), Group(8, "0")});
    EXPECT_EQ(find(d.get(line)->groups, 330)->handle(), d.handle_of(rec));
    // Erasing the block has to hide its BLOCK_RECORD too, or the name would still be found in the
    // table. find_block() reports absence as -1, which is why indexes are compared as int.
    d.set_block_life(i, Life::Erased);
    EXPECT_EQ(d.find_block("door"), -1);
    EXPECT_EQ(d.find_record("BLOCK_RECORD", "door"), kNoObject);
    // Renaming a layer through modify is seen by find_record.
    ObjectId layer = d.find_record("LAYER", "0");
    GroupList g = d.get(layer)->groups;
    // find() points into the copy g, so the new name reaches the drawing, and the lookup by name,
    // through modify() alone.
    find(g, 2)->value = std::string("Walls");
    d.modify(layer, g);
    EXPECT_EQ(d.find_record("LAYER", "walls"), layer);
    EXPECT_EQ(d.find_record("LAYER", "0"), kNoObject);
}

TEST(Drawing, HeaderVariables) {
    Drawing d;
    Journal j;
    d.set_sink(&j);
    // The name may come without its $ and in lower case; the journal holds it as $CLAYER.
    d.set_header_var("clayer", GroupList{Group(8, "Walls")});
    EXPECT_EQ(text_or(*d.header_var("$CLAYER"), 8, ""), "Walls");
    d.set_header_var("$NEWVAR", GroupList{Group(70, 1)});
    d.remove_header_var("NEWVAR");
    EXPECT_EQ(d.header_var("$NEWVAR"), nullptr);
    // The three edits cover the three forms a setting change takes: replaced (a value before and
    // after), added (nothing before) and removed (nothing after).
    ASSERT_EQ(j.changes.size(), 3u);
    for (const Change& c : j.changes)
        ASSERT_TRUE(c.setting);
    EXPECT_EQ(j.changes[0].setting->name, "$CLAYER");
    EXPECT_EQ(text_or(*j.changes[0].setting->before, 8, ""), "0");
    EXPECT_FALSE(j.changes[1].setting->before.has_value());
    EXPECT_FALSE(j.changes[2].setting->after.has_value());
}

TEST(Drawing, NewDrawingSurvivesSaveAndLoad) {
    Drawing d;
    d.append(d.entities(),
             GroupList{Group(0, "LINE"), Group(100, "AcDbEntity"), Group(8, "0"),
                       Group(100, "AcDbLine"), Group(10, Vec3{}), Group(11, Vec3{1, 2, 0})});
    auto back = dxf::read_memory(dxf::write_string(d), "new.dxf");
    ASSERT_EQ(back.error, "");
    // The message is built only if the check fails, so warnings[0] is not touched when the list is
    // empty.
    EXPECT_TRUE(back.warnings.empty()) << back.warnings[0];
    EXPECT_EQ(test::compare_drawings(d, *back.drawing), "");
}

} // namespace
} // namespace brisk
