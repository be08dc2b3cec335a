// Host rules as a module meets them, driven through the sds_ calls.
#include "commands/display.h"
#include "host_fixture.h"
#include "sds/sds_abi.h"

#include <array>
#include <cmath>
#include <functional>
#include <vector>

extern "C" {
// C linkage leaves parameter types out of the symbol name, so a declaration that differs from its
// definition would still link and then misread its arguments. Keep these in step with the
// definitions.
int sds_getvar(const char* name, sds_resbuf* result);
int sds_initget(int flags, const char* keywords);
int sds_getinput(char* result);
int sds_getkword(const char* prompt, char* result);
int sds_getreal(const char* prompt, double* result);
int sds_getint(const char* prompt, int* result);
int sds_getdist(const double base[3], const char* prompt, double* result);
int sds_getangle(const double base[3], const char* prompt, double* result);
int sds_getpoint(const double base[3], const char* prompt, double result[3]);
int sds_getstring(int allow_blanks, const char* prompt, char* result);
int sds_draggen(const int32_t set[2], const char* prompt, int cursor, sds_drag_fn callback,
                double result[3]);
int sds_entsel(const char* prompt, int32_t result[2], double pick[3]);
int sds_nentselp(const char* prompt, int32_t result[2], double pick[3], int pick_flag,
                 double xform[4][4], sds_resbuf** references);
int sds_ssadd(const int32_t entity[2], const int32_t set[2], int32_t result[2]);
int sds_ssdel(const int32_t entity[2], const int32_t set[2]);
int sds_sslength(const int32_t set[2], int32_t* length);
int sds_ssname(const int32_t set[2], int32_t index, int32_t result[2]);
int sds_ssfree(int32_t set[2]);
int sds_sssetfirst(const int32_t gripped[2], const int32_t pickfirst[2]);
int sds_ssgetfirst(sds_resbuf** gripped, sds_resbuf** pickfirst);
sds_resbuf* sds_entget(const int32_t entity[2]);
int sds_relrb(sds_resbuf* list);
int sds_dispobjs(const int32_t entity[2], sds_dobj** list, int mode);
int sds_freedispobjs(sds_dobj* list);
}

namespace brisk::testing {
namespace {

using namespace brisk::sds;
using drawing::Vec3;

// Plays the user by queueing lines in a script, one line for each prompt, then makes the sds_
// input calls that consume them. Later tests hand entity and set names straight to the calls
// without typed input.
class ModulePicksTest : public HostTest {
  protected:
    void SetUp() override { open(); }
    void answers(const std::string& text) {
        script.set_text("answers.scr", text);
        session().set_input(&script);
    }
    int errno_var() {
        sds_resbuf rb{};
        EXPECT_EQ(sds_getvar("ERRNO", &rb), RTNORM);
        return rb.resval.rint;
    }
    // A call that ends with RTKWORD returns no text itself; the keyword is fetched here
    // afterwards. The call is given no length, so the buffer must have the full kResultTextSize.
    std::string last_input() {
        char text[kResultTextSize] = {};
        EXPECT_EQ(sds_getinput(text), RTNORM);
        return text;
    }
    ui::ScriptInput script;
};

// The capitals in the sds_initget list mark the short form, so "E" matches "Exit". Whichever form
// is typed, the text handed back is the keyword as it was spelled in the list.
TEST_F(ModulePicksTest, EntselAnswersKeywordsBoundBySdsInitget) {
    add_line({0, 0, 0}, {10, 0, 0});
    struct Case {
        const char* typed;
        const char* keyword;
    } cases[] = {{"E", "Exit"}, {"Exit", "Exit"}, {"U", "Undo"}, {"Undo", "Undo"}};
    for (const Case& c : cases) {
        answers(std::string(c.typed) + "\n");
        // Bound again for every case, since the binding lasts for one input call.
        ASSERT_EQ(sds_initget(0, "Exit Undo"), RTNORM);
        // Starts as 1,1 so that the zeros expected below prove the call cleared the name.
        int32_t name[2] = {1, 1};
        double pick[3] = {};
        EXPECT_EQ(sds_entsel("Select object [Exit/Undo]: ", name, pick), RTKWORD) << c.typed;
        EXPECT_EQ(last_input(), c.keyword) << c.typed;
        EXPECT_EQ(name[0], 0);
        EXPECT_EQ(name[1], 0);
    }
}

// The status is RTERROR both times, so a module has to read ERRNO to tell the two apart. The point
// 50,50 hits nothing and gives 7, the empty line is Enter and gives 52, and 5,0 lies on the line.
TEST_F(ModulePicksTest, EntselTellsAMissFromEnterByErrno) {
    drawing::ObjectId line = add_line({0, 0, 0}, {10, 0, 0});
    answers("50,50\n\n5,0\n");
    int32_t name[2];
    double pick[3];
    EXPECT_EQ(sds_entsel("Select object: ", name, pick), RTERROR);
    EXPECT_EQ(errno_var(), 7);
    EXPECT_EQ(sds_entsel("Select object: ", name, pick), RTERROR);
    EXPECT_EQ(errno_var(), 52);
    ASSERT_EQ(sds_entsel("Select object: ", name, pick), RTNORM);
    EXPECT_EQ(name[1], int32_t(line));
    EXPECT_DOUBLE_EQ(pick[0], 5);
}

// Each input call takes what sds_initget bound: the call after it asks with
// no keywords, so a keyword typed there is refused and the next line answers.
TEST_F(ModulePicksTest, InitgetBindsOnlyTheNextInputCallOfAnyKind) {
    // The entsel and nentselp cases answer with 5,0 and need something there to hit.
    add_line({0, 0, 0}, {10, 0, 0});
    const double base[3] = {0, 0, 0};
    // A name of two zeros stands for no set, so draggen runs with nothing to drag.
    int32_t none[2] = {0, 0};
    // answer is a valid reply to the call under test. The lambdas drop the values they read,
    // because the case is concerned with the status and with what the following call sees.
    struct Case {
        const char* name;
        const char* answer;
        std::function<int()> call;
    } cases[] = {
        {"getpoint", "1,1",
         [&] {
             double p[3];
             return sds_getpoint(nullptr, "Point: ", p);
         }},
        {"getint", "3",
         [] {
             int v;
             return sds_getint("Integer: ", &v);
         }},
        {"getreal", "2.5",
         [] {
             double v;
             return sds_getreal("Real: ", &v);
         }},
        {"getstring", "words",
         [] {
             char v[kResultTextSize];
             return sds_getstring(0, "String: ", v);
         }},
        {"getkword", "Exit",
         [] {
             char v[kResultTextSize];
             return sds_getkword("Keyword: ", v);
         }},
        {"getdist", "4",
         [&] {
             double v;
             return sds_getdist(base, "Distance: ", &v);
         }},
        {"getangle", "30",
         [&] {
             double v;
             return sds_getangle(base, "Angle: ", &v);
         }},
        {"entsel", "5,0",
         [] {
             int32_t n[2];
             double p[3];
             return sds_entsel("Select object: ", n, p);
         }},
        {"nentselp", "5,0",
         [] {
             int32_t n[2];
             double p[3];
             return sds_nentselp("Select object: ", n, p, 0, nullptr, nullptr);
         }},
        {"draggen", "2,2",
         [&] {
             double p[3];
             return sds_draggen(none, "Drag: ", 0, nullptr, p);
         }},
    };
    for (const Case& c : cases) {
        // For getint, "3" answers the call, "Exit" then meets sds_getpoint and is refused, and
        // "7,8" answers the repeated prompt. If the binding were still in force, sds_getpoint
        // would end with RTKWORD and p would stay 0,0.
        answers(std::string(c.answer) + "\nExit\n7,8\n");
        ASSERT_EQ(sds_initget(0, "Exit"), RTNORM);
        EXPECT_EQ(c.call(), RTNORM) << c.name;
        double p[3] = {};
        EXPECT_EQ(sds_getpoint(nullptr, "Point: ", p), RTNORM) << c.name;
        EXPECT_DOUBLE_EQ(p[0], 7) << c.name;
        EXPECT_DOUBLE_EQ(p[1], 8) << c.name;
    }
}

// A set name and an entity name never stand for each other, even where the
// numbers behind them coincide.
TEST_F(ModulePicksTest, SetNamesAndEntityNamesAreNotTakenForEachOther) {
    drawing::ObjectId line = add_line({0, 0, 0}, {10, 0, 0});
    answers("5,0\n");
    int32_t entity[2], none[2] = {0, 0}, set[2];
    double pick[3];
    ASSERT_EQ(sds_entsel("Select object: ", entity, pick), RTNORM);
    ASSERT_EQ(entity[1], int32_t(line));
    // Adding to the zero set name makes a new set that holds the entity.
    ASSERT_EQ(sds_ssadd(entity, none, set), RTNORM);
    // Enough sets that one may carry the entity's number.
    std::vector<std::array<int32_t, 2>> more(size_t(line) + 1);
    // With neither an entity nor a set given, each call makes a new empty set.
    for (auto& m : more)
        ASSERT_EQ(sds_ssadd(none, none, m.data()), RTNORM);

    // Taken for an entity name, the set's number could bring back the data of some unrelated
    // entity.
    sds_resbuf* list = sds_entget(set);
    EXPECT_EQ(list, nullptr);
    sds_relrb(list);
    list = sds_entget(entity);
    EXPECT_NE(list, nullptr);
    sds_relrb(list);

    int32_t length = -1, member[2];
    // From here to the freeing of the copy, a name of the wrong kind goes into each call, and all
    // of them must refuse it. sds_ssadd is tried both ways: an entity where the set belongs, and a
    // set where the entity belongs.
    EXPECT_EQ(sds_sslength(entity, &length), RTERROR);
    EXPECT_EQ(sds_ssname(entity, 0, member), RTERROR);
    EXPECT_EQ(sds_ssadd(entity, entity, member), RTERROR);
    EXPECT_EQ(sds_ssdel(entity, entity), RTERROR);
    EXPECT_EQ(sds_ssadd(set, none, member), RTERROR);
    EXPECT_EQ(sds_sssetfirst(entity, entity), RTERROR);
    EXPECT_EQ(sds_sssetfirst(none, entity), RTERROR);
    // sds_ssfree takes a name it may change, and entity is compared again further down, so the
    // call gets a copy.
    int32_t copy[2] = {entity[0], entity[1]};
    EXPECT_EQ(sds_ssfree(copy), RTERROR);

    // The set itself still works, and its member is the entity.
    EXPECT_EQ(sds_sslength(set, &length), RTNORM);
    EXPECT_EQ(length, 1);
    ASSERT_EQ(sds_ssname(set, 0, member), RTNORM);
    EXPECT_EQ(member[0], entity[0]);
    EXPECT_EQ(member[1], entity[1]);
    // The refused calls above must not have harmed the set. The list that comes back has to carry
    // this set's own name under RTPICKS, not the name of a copy.
    EXPECT_EQ(sds_sssetfirst(set, set), RTNORM);
    sds_resbuf *gripped = nullptr, *first = nullptr;
    EXPECT_EQ(sds_ssgetfirst(&gripped, &first), RTNORM);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->restype, RTPICKS);
    EXPECT_EQ(first->resval.rlname[0], set[0]);
    EXPECT_EQ(first->resval.rlname[1], set[1]);
    // Both lists belong to the caller and are released here.
    sds_relrb(gripped);
    sds_relrb(first);
    // The two selections are emptied while the set they were made from still exists, and the set
    // is freed after that.
    EXPECT_EQ(sds_sssetfirst(none, none), RTNORM);
    EXPECT_EQ(sds_ssfree(set), RTNORM);
}

// npts counts the points of one record, so the total needs the whole chain. An empty list gives 0.
size_t points_of(sds_dobj* list) {
    size_t n = 0;
    for (sds_dobj* o = list; o; o = o->next)
        n += size_t(o->npts);
    return n;
}

TEST_F(ModulePicksTest, DispobjsOfAnEntityThatDrawsNothingIsAnEmptyList) {
    struct Case {
        const char* type;
        const char* contents;
    } cases[] = {{"TEXT", ""}, {"TEXT", "    "}, {"MTEXT", ""}};
    for (const Case& c : cases) {
        drawing::ObjectId id = add_text(c.type, c.contents);
        // An entity name is the drawing's serial followed by the object id, the same layout that
        // sds_entsel fills in.
        int32_t name[2] = {int32_t(drawing().serial()), int32_t(id)};
        // The address 1 is a marker that is neither null nor a real list. Finding nullptr
        // afterwards proves that the call stored an empty list and did not leave the variable
        // alone.
        sds_dobj* list = reinterpret_cast<sds_dobj*>(1);
        EXPECT_EQ(sds_dispobjs(name, &list, 0), RTNORM) << c.type << " \"" << c.contents << "\"";
        EXPECT_EQ(list, nullptr);
        // If the call stored nothing, the marker is still there and must not reach the freeing
        // call.
        if (list != reinterpret_cast<sds_dobj*>(1)) sds_freedispobjs(list);
    }
}

// The expected total comes from the display runs of the same entity, so the test does not depend
// on how many points the font uses for a letter.
TEST_F(ModulePicksTest, DispobjsHandsOverEveryPointOfALongText) {
    drawing::ObjectId id = add_text("TEXT", std::string(500, 'W'));
    size_t drawn = 0;
    for (const commands::DisplayRun& run : commands::display_runs(session(), id))
        drawn += run.points.size();
    // Makes sure the text really draws more than one point for each letter on average; two empty
    // results would otherwise agree.
    ASSERT_GT(drawn, 500u);
    int32_t name[2] = {int32_t(drawing().serial()), int32_t(id)};
    sds_dobj* list = nullptr;
    ASSERT_EQ(sds_dispobjs(name, &list, 0), RTNORM);
    EXPECT_EQ(points_of(list), drawn);
    sds_freedispobjs(list);
}

// A record counts its points in 16 bits; a filled outline of more points goes
// on in further records, each starting where the one before ended.
TEST_F(ModulePicksTest, DispobjsSplitsARunTooLongForOneRecord) {
    // More than the 32767 that a signed 16-bit count can hold, and less than twice that, so two
    // records are enough.
    const size_t corners = 40000;
    drawing::GroupList g;
    // The order of the groups matters: code 10 serves first for the hatch's own point and later
    // for every corner, and its place in the list tells which is meant.
    g.emplace_back(0, "HATCH");
    g.emplace_back(8, "0");
    g.emplace_back(10, Vec3{0, 0, 0});
    g.emplace_back(210, Vec3{0, 0, 1});
    g.emplace_back(2, "SOLID");
    g.emplace_back(70, int64_t(1));
    g.emplace_back(71, int64_t(0));
    g.emplace_back(91, int64_t(1));
    g.emplace_back(92, int64_t(2));
    g.emplace_back(72, int64_t(0));
    g.emplace_back(73, int64_t(1));
    // Must equal the number of corner points appended by the loop below.
    g.emplace_back(93, int64_t(corners));
    for (size_t i = 0; i < corners; ++i) {
        // The corners lie on a circle of radius 100, about 0.0157 apart, so neighbours differ and
        // the joining point of two records can be recognized.
        double a = 2 * M_PI * double(i) / double(corners);
        g.emplace_back(10, Vec3{100 * std::cos(a), 100 * std::sin(a), 0});
    }
    g.emplace_back(97, int64_t(0));
    g.emplace_back(75, int64_t(0));
    g.emplace_back(76, int64_t(1));
    g.emplace_back(98, int64_t(0));
    std::string error;
    drawing::ObjectId id = commands::make_entity(session(), std::move(g), error);
    ASSERT_TRUE(id) << error;
    int32_t name[2] = {int32_t(drawing().serial()), int32_t(id)};
    sds_dobj* list = nullptr;
    ASSERT_EQ(sds_dispobjs(name, &list, 0), RTNORM);
    // Joins the filled records into one outline. The first point of a later record must equal the
    // last point already held and is not added again. Records of 32767 and 7234 points, for
    // example, would give 32767 + 7234 - 1 = 40000 corners.
    std::vector<Vec3> outline;
    size_t filled = 0;
    for (sds_dobj* o = list; o; o = o->next) {
        // A count that wrapped round in 16 bits could show up as a negative number here.
        ASSERT_GT(o->npts, 0);
        if (o->kind != 1) continue;
        ++filled;
        for (int i = 0; i < o->npts; ++i) {
            Vec3 p{o->pts[i][0], o->pts[i][1], o->pts[i][2]};
            if (i == 0 && !outline.empty()) {
                EXPECT_EQ(p, outline.back());
                continue;
            }
            outline.push_back(p);
        }
    }
    sds_freedispobjs(list);
    EXPECT_EQ(filled, 2u);
    ASSERT_EQ(outline.size(), corners);
    // The size alone would not notice a wrong tail, so the last corner is compared with the
    // position computed for index 39999.
    EXPECT_NEAR(outline.back().x, 100 * std::cos(2 * M_PI * double(corners - 1) / corners), 1e-9);
}

}  // namespace
}  // namespace brisk::testing

extern "C" int sds_command(int type, ...);
extern "C" int sds_ssget(const char* mode, const void* p1, const void* p2, const sds_resbuf* filter,
                         int32_t result[2]);

namespace brisk::testing {
namespace {

// A set a module made answers a host command's selection prompt.
TEST_F(HostTest, ASetSentToASelectionPromptSelectsItsMembers) {
    // This test uses HostTest directly, without the SetUp above that opens a drawing, so it opens
    // one itself.
    open();
    add_line({0, 0, 0}, {1, 0, 0});
    add_line({0, 1, 0}, {1, 1, 0});
    int32_t set[2];
    // Mode "X" without a filter takes both lines.
    ASSERT_EQ(sds_ssget("X", nullptr, nullptr, nullptr, set), sds::RTNORM);
    // The empty string is the Enter that ends the selection prompt, so ERASE finishes within this
    // call.
    EXPECT_EQ(sds_command(sds::RTSTR, "_erase", sds::RTPICKS, set, sds::RTSTR, "", sds::RTNONE),
              sds::RTNORM);
    // The walk yields a false id when no live entity is left.
    EXPECT_FALSE(drawing().first_live(drawing().entities())) << out.errors;
}

}  // namespace
}  // namespace brisk::testing
