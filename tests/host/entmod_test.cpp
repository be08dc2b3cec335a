// Changing entities through sds_entmod as a module does: the list from
// sds_entget with a value or two changed. Whatever way the host takes, the
// entity then reads back as the list handed in, the groups the file had stay
// as they were, and undo and redo give back each side exactly.
#include "commands/editing.h"
#include "drawing/schema.h"
#include "drawing/undo.h"
#include "dxf/dxf.h"
#include "host_fixture.h"
#include "sds/resbuf.h"
#include "sds/sds_abi.h"
#include "temp_dir.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <numbers>

extern "C" {
int sds_entmod(const sds_resbuf* list);
sds_resbuf* sds_entget(const int32_t entity[2]);
int sds_relrb(sds_resbuf* list);
}

namespace brisk::testing {
namespace {

using drawing::Group;
using drawing::GroupList;
using drawing::ObjectId;
using drawing::Vec3;
using namespace brisk::sds;

// Bit for bit: -0 is not 0, a point's given dimensions count.
bool same(const GroupList& a, const GroupList& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].code != b[i].code || a[i].dims != b[i].dims ||
            a[i].value.index() != b[i].value.index())
            return false;
        if (a[i].is_real() && std::memcmp(&std::get<double>(a[i].value),
                                          &std::get<double>(b[i].value), sizeof(double)) != 0)
            return false;
        if (!(a[i] == b[i])) return false;
    }
    return true;
}

class EntmodTest : public HostTest {
  protected:
    // Opens a drawing of these entities, as a file holds them.
    void open_entities(const std::string& entities, const std::string& tables = "") {
        std::string s = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n9\n$HANDSEED\n5\n100\n0\nENDSEC\n";
        if (!tables.empty()) s += "0\nSECTION\n2\nTABLES\n" + tables + "0\nENDSEC\n";
        s += "0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n";
        std::ofstream(dir / "in.dxf", std::ios::binary) << s;
        open((dir / "in.dxf").string());
        ASSERT_TRUE(host);
    }
    ObjectId nth(const std::string& type, int n = 0) {
        for (ObjectId id = drawing().first_live(drawing().entities()); id;
             id = drawing().next_live(id))
            if (drawing::type_of(drawing().get(id)->groups) == type && n-- == 0) return id;
        ADD_FAILURE() << "no " << type;
        return 0;
    }
    // sds_entget, `edit` on the buffers, sds_entmod: what a module does.
    int entmod(ObjectId id, const std::function<void(sds_resbuf*)>& edit) {
        int32_t name[2];
        make_name(drawing(), id, name);
        sds_resbuf* list = sds_entget(name);
        edit(list);
        int status = sds_entmod(list);
        sds_relrb(list);
        return status;
    }
    // What sds_entget hands out now, as groups (the name left out).
    GroupList read_back(ObjectId id) {
        int32_t name[2];
        make_name(drawing(), id, name);
        sds_resbuf* list = sds_entget(name);
        GroupList g;
        ObjectId self = 0;
        std::string error;
        EXPECT_TRUE(from_list(drawing(), list, g, self, error)) << error;
        sds_relrb(list);
        return g;
    }
    const GroupList& stored(ObjectId id) { return drawing().get(id)->groups; }

    TempDir dir{"brisk-entmod-test"};
};

sds_resbuf* find_rb(sds_resbuf* list, int code) {
    for (sds_resbuf* rb = list; rb; rb = rb->rbnext)
        if (rb->restype == code) return rb;
    return nullptr;
}

void set_text(sds_resbuf* list, int code, const char* text) {
    sds_resbuf* rb = find_rb(list, code);
    ASSERT_TRUE(rb) << "no group " << code;
    std::free(rb->resval.rstring);
    rb->resval.rstring = strdup(text);
}

const std::string kEntities =
    "0\nTEXT\n5\n20\n330\n1F\n100\nAcDbEntity\n8\nNotes\n100\nAcDbText\n10\n1\n20\n2\n30\n0\n"
    "40\n2.5\n1\nroom 1\n50\n30\n100\nAcDbText\n"
    "0\nLINE\n5\n21\n330\n1F\n100\nAcDbEntity\n8\n0\n100\nAcDbLine\n10\n0\n20\n0\n30\n0\n"
    "11\n10\n21\n-0\n31\n0\n"
    "0\nCIRCLE\n5\n22\n330\n1F\n100\nAcDbEntity\n8\n0\n100\nAcDbCircle\n10\n5\n20\n5\n30\n0\n40\n3"
    "\n"
    "0\nSOLID\n5\n23\n330\n1F\n100\nAcDbEntity\n8\n0\n100\nAcDbTrace\n10\n0\n20\n0\n30\n0\n"
    "11\n4\n21\n0\n31\n0\n12\n0\n22\n4\n32\n0\n";

// A change reads back as it was handed in, leaves the other groups as the
// file had them (no defaults written into the entity), and undoes and
// redoes exactly.
TEST_F(EntmodTest, AChangedValueReadsBackAndUndoesExactly) {
    open_entities(kEntities);
    struct Case {
        const char* name;
        const char* type;
        std::function<void(sds_resbuf*)> edit;
        size_t adds; // groups the file left to their defaults
    };
    const std::vector<Case> cases = {
        {"a text's string", "TEXT", [](sds_resbuf* l) { set_text(l, 1, "ROOM 1"); }, 0},
        {"a text's string and height", "TEXT",
         [](sds_resbuf* l) {
             set_text(l, 1, "a longer string than fits in place");
             find_rb(l, 40)->resval.rreal = 3.5;
         },
         0},
        {"an extrusion the file left out", "LINE",
         [](sds_resbuf* l) { find_rb(l, 210)->resval.rpoint[2] = -1; }, 1},
        {"both end points", "LINE",
         [](sds_resbuf* l) {
             find_rb(l, 10)->resval.rpoint[0] = -7;
             find_rb(l, 11)->resval.rpoint[1] = 0;
         },
         0},
        {"a thickness and an extrusion", "CIRCLE",
         [](sds_resbuf* l) {
             find_rb(l, 39)->resval.rreal = 2;
             find_rb(l, 210)->resval.rpoint[0] = 1;
         },
         2},
        {"a radius", "CIRCLE", [](sds_resbuf* l) { find_rb(l, 40)->resval.rreal = 4; }, 0},
        {"a text's angle", "TEXT",
         [](sds_resbuf* l) { find_rb(l, 50)->resval.rreal = std::numbers::pi / 4; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObjectId id = nth(c.type);
        GroupList before = stored(id);
        // What the module hands back, read the same way.
        GroupList handed;
        {
            int32_t name[2];
            make_name(drawing(), id, name);
            sds_resbuf* list = sds_entget(name);
            c.edit(list);
            ObjectId self = 0;
            std::string error;
            ASSERT_TRUE(from_list(drawing(), list, handed, self, error)) << error;
            ASSERT_EQ(sds_entmod(list), RTNORM) << out.errors;
            sds_relrb(list);
        }
        GroupList now = read_back(id);
        ASSERT_EQ(now.size(), handed.size());
        for (size_t i = 0; i < now.size(); ++i) {
            EXPECT_EQ(now[i].code, handed[i].code) << i;
            if (now[i].is_real())
                EXPECT_NEAR(now[i].real(), handed[i].real(), 1e-12) << "group " << now[i].code;
            else
                EXPECT_TRUE(now[i] == handed[i]) << "group " << now[i].code;
        }
        GroupList after = stored(id);
        EXPECT_EQ(after.size(), before.size() + c.adds) << "the entity keeps the file's groups";
        EXPECT_EQ(drawing::text_or(after, 5, ""), drawing::text_or(before, 5, ""));
        session().journal().undo_last();
        EXPECT_TRUE(same(stored(id), before)) << "undo";
        session().journal().redo();
        EXPECT_TRUE(same(stored(id), after)) << "redo";
    }
    // Saved and read again, each entity is as it was changed.
    std::string saved = (dir / "out.dxf").string();
    ASSERT_EQ(dxf::write_file(drawing(), saved), "");
    auto again = dxf::read_file(saved);
    ASSERT_TRUE(again.drawing);
    const drawing::Drawing& d = *again.drawing;
    ObjectId text = d.first_live(d.entities());
    EXPECT_EQ(drawing::text_or(d.get(text)->groups, 1, ""), "a longer string than fits in place");
    EXPECT_NEAR(drawing::real_or(d.get(text)->groups, 50, 0), 45, 1e-9);
    ObjectId line = d.next_live(text);
    EXPECT_EQ(drawing::point_or(d.get(line)->groups, 210, {}).z, -1);
    EXPECT_EQ(drawing::point_or(d.get(line)->groups, 10, {}).x, -7);
}

// The changes a value alone does not cover still get their checks and the
// host's own follow-ups.
TEST_F(EntmodTest, ChangesThatNeedTheHostStillGetIt) {
    const std::string tables =
        "0\nTABLE\n2\nLAYER\n70\n1\n0\nLAYER\n2\n0\n70\n0\n62\n7\n6\nContinuous\n0\nENDTAB\n";
    open_entities(
        kEntities + "0\nTEXT\n5\n30\n330\n1F\n100\nAcDbEntity\n8\n0\n100\nAcDbText\n10\n0\n20\n0\n"
                    "30\n0\n40\n2\n1\ncentred\n72\n1\n11\n50\n21\n0\n31\n0\n100\nAcDbText\n",
        tables);
    // A layer that is not there is made.
    ObjectId line = nth("LINE");
    ASSERT_EQ(entmod(line, [](sds_resbuf* l) { set_text(l, 8, "Walls"); }), RTNORM);
    EXPECT_TRUE(drawing().find_record("LAYER", "Walls"));
    // A text style that is not there is refused, and nothing changes.
    ObjectId text = nth("TEXT");
    GroupList before = stored(text);
    EXPECT_EQ(entmod(text,
                     [](sds_resbuf* l) {
                         set_text(l, 1, "changed");
                         set_text(l, 7, "Nowhere");
                     }),
              RTERROR);
    EXPECT_NE(out.errors.find("no text style named \"Nowhere\""), std::string::npos) << out.errors;
    EXPECT_TRUE(same(stored(text), before));
    // A negative radius is refused.
    ObjectId circle = nth("CIRCLE");
    EXPECT_EQ(entmod(circle, [](sds_resbuf* l) { find_rb(l, 40)->resval.rreal = -1; }), RTERROR);
    EXPECT_EQ(drawing::real_or(stored(circle), 40, 0), 3);
    // A centred text is placed again from its alignment point: a longer
    // string starts further left.
    ObjectId centred = nth("TEXT", 1);
    double x0 = drawing::point_or(stored(centred), 10, {}).x;
    ASSERT_EQ(entmod(centred, [](sds_resbuf* l) { set_text(l, 1, "centred and longer"); }), RTNORM);
    EXPECT_LT(drawing::point_or(stored(centred), 10, {}).x, x0 - 1);
    EXPECT_EQ(drawing::point_or(stored(centred), 11, {}).x, 50);
    // A SOLID's fourth corner, left out, is its third: moving the third
    // keeps the fourth where the list held it.
    ObjectId solid = nth("SOLID");
    ASSERT_EQ(entmod(solid, [](sds_resbuf* l) { find_rb(l, 12)->resval.rpoint[0] = 9; }), RTNORM);
    Vec3 fourth = drawing::point_or(read_back(solid), 13, {});
    EXPECT_EQ(fourth.x, 0);
    EXPECT_EQ(fourth.y, 4);
    // An angle handed back through radians, unchanged or within rounding,
    // keeps its stored degrees exactly.
    ASSERT_EQ(entmod(text,
                     [](sds_resbuf* l) {
                         sds_resbuf* a = find_rb(l, 50);
                         a->resval.rreal = a->resval.rreal * (1 + 1e-13);
                         set_text(l, 1, "turned");
                     }),
              RTNORM);
    EXPECT_EQ(drawing::real_or(stored(text), 50, 0), 30);
}

} // namespace
} // namespace brisk::testing
