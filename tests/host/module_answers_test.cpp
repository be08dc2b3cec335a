// Host rules as a module meets them, driven through the sds_ calls.
#include "commands/ucs.h"
#include "geometry/vec.h"
#include "host_fixture.h"
#include "sds/sds_abi.h"

#include <cmath>
#include <functional>

extern "C" {
// Arguments come as a type code followed by its value, and RTNONE closes the list. The compiler
// cannot check the pairs, so each value passed must have the C type that its code announces.
int sds_command(int type, ...);
int sds_getvar(const char* name, sds_resbuf* result);
int sds_setvar(const char* name, const sds_resbuf* value);
}

namespace brisk::testing {
namespace {

using namespace brisk::sds;
using drawing::Vec3;

// Sends answers to waiting commands in two ways: in the argument list of sds_command, as a module
// does, or typed, through a script installed as the session's input. A refusal has different
// results in the two cases, which is why the tests keep them apart.
class ModuleAnswersTest : public HostTest {
  protected:
    void SetUp() override { open(); }
    // Uses EXPECT because an ASSERT macro cannot return from a function with a result. After a
    // failed read the zeroed buffer gives 0, the same value as "no command waiting", so the
    // expectation is what reveals the failure.
    int cmdactive() {
        sds_resbuf rb{};
        EXPECT_EQ(sds_getvar("CMDACTIVE", &rb), RTNORM);
        return rb.resval.rint;
    }
    Vec3 point_var(const char* name) {
        sds_resbuf rb{};
        EXPECT_EQ(sds_getvar(name, &rb), RTNORM);
        return {rb.resval.rpoint[0], rb.resval.rpoint[1], rb.resval.rpoint[2]};
    }
    // Keeps the order of the entity walk, which the tests rely on when they take index 0 for the
    // line made first.
    std::vector<drawing::ObjectId> lines() {
        std::vector<drawing::ObjectId> out;
        for (auto id = drawing().first_live(drawing().entities()); id; id = drawing().next_live(id))
            if (drawing::type_of(drawing().get(id)->groups) == "LINE") out.push_back(id);
        return out;
    }
    // In a LINE, code 10 is the start point and 11 the end point.
    Vec3 end(drawing::ObjectId id, int code) {
        return drawing::point_or(drawing().get(id)->groups, code, {});
    }
    // The session receives the script's address, so the script is a fixture member and lives on
    // after this call returns.
    void answers(const std::string& text) {
        script.set_text("answers.scr", text);
        session().set_input(&script);
    }
    ui::ScriptInput script;
};

// Turned coordinates pass through sine and cosine, where the cosine of 90 degrees comes out near
// 6e-17 instead of 0, so exact comparison would fail.
void expect_near(const Vec3& a, const Vec3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-9);
    EXPECT_NEAR(a.y, b.y, 1e-9);
    EXPECT_NEAR(a.z, b.z, 1e-9);
}

// Starts a command and leaves it waiting, so that the refused answer of each
// case comes in a call of its own.
TEST_F(ModuleAnswersTest, RefusedAnswerFromTheModuleCancelsTheWaitingCommand) {
    double p[3] = {3, 4, 0};
    // start must leave the command at the prompt that the case names, and refused then sends one
    // answer of the wrong kind. message is a part of the expected text, not the whole of it.
    struct Case {
        const char* name;
        std::function<int()> start, refused;
        const char* message;
    };
    const Case cases[] = {
        {"text at a point prompt", [] { return sds_command(RTSTR, "_line", RTNONE); },
         [] { return sds_command(RTSTR, "abc", RTNONE); }, "Invalid point."},
        {"real at a point prompt", [] { return sds_command(RTSTR, "_line", RTNONE); },
         [] { return sds_command(RTREAL, 3.0, RTNONE); }, "Point or option keyword required."},
        {"text at an angle prompt", [] { return sds_command(RTSTR, "_ucs", RTSTR, "_z", RTNONE); },
         [] { return sds_command(RTSTR, "xyz", RTNONE); }, "Requires valid numeric angle"},
        {"point at an integer prompt", [] { return sds_command(RTSTR, "_undo", RTNONE); },
         [&] { return sds_command(RT3DPOINT, p, RTNONE); }, "Requires an integer value"},
        {"unknown entity at a selection prompt",
         [] { return sds_command(RTSTR, "_erase", RTNONE); },
         [] { return sds_command(RTSTR, "#FFFF0", RTNONE); }, "No entity has the handle"},
        {"a command's own refusal: closing a polyline of one point",
         [] { return sds_command(RTSTR, "_pline", RTSTR, "0,0", RTNONE); },
         [] { return sds_command(RTSTR, "_c", RTNONE); }, "Cannot close"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Output gathers from case to case, so a message left by an earlier case could otherwise
        // satisfy the search below.
        out.errors.clear();
        out.printed.clear();
        ASSERT_EQ(c.start(), RTNORM);
        // Without a waiting command the refused answer would be read as the start of a new one, so
        // the case stops here if the prompt is not open.
        ASSERT_EQ(cmdactive(), 33);
        EXPECT_EQ(c.refused(), RTERROR);
        EXPECT_EQ(cmdactive(), 0);
        EXPECT_NE((out.errors + out.printed).find(c.message), std::string::npos)
            << out.errors << out.printed;
        // The next call starts fresh: UNDO runs rather than being read as an answer.
        EXPECT_EQ(sds_command(RTSTR, "_undo", RTSTR, "_e", RTNONE), RTNORM);
        EXPECT_EQ(cmdactive(), 0);
    }
}

// "nonsense" arrives at the second point prompt. If the call went on after it, "1,1" would
// complete a line from 0,0, so the empty list shows that the remaining answers were dropped.
TEST_F(ModuleAnswersTest, RefusedAnswerStopsTheRestOfTheCall) {
    EXPECT_EQ(sds_command(RTSTR, "_line", RTSTR, "0,0", RTSTR, "nonsense", RTSTR, "1,1", RTSTR, "",
                          RTNONE),
              RTERROR);
    EXPECT_EQ(cmdactive(), 0);
    EXPECT_TRUE(lines().empty());
    // The same call without the bad answer succeeds, which also shows that nothing of the
    // cancelled command is left over.
    EXPECT_EQ(sds_command(RTSTR, "_line", RTSTR, "0,0", RTSTR, "1,1", RTSTR, "", RTNONE), RTNORM);
    EXPECT_EQ(lines().size(), 1u);
}

// The lone backslash hands the prompt to the typed input. The script holds nothing but the refused
// "abc", so the command is still waiting when the call returns, and the next call supplies the
// point.
TEST_F(ModuleAnswersTest, RefusedAnswerTypedAtAPauseIsAskedAgain) {
    answers("abc\n");
    EXPECT_EQ(sds_command(RTSTR, "_line", RTSTR, "0,0", RTSTR, "\\", RTNONE), RTNORM);
    EXPECT_EQ(cmdactive(), 33);
    EXPECT_NE(out.printed.find("Point or option keyword required."), std::string::npos)
        << out.printed;
    EXPECT_EQ(sds_command(RTSTR, "3,4", RTSTR, "", RTNONE), RTNORM);
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(end(lines()[0], 11), (Vec3{3, 4, 0}));
}

// Here no module call is involved: "abc" is passed over at the second point prompt and "3,4"
// answers the repeated prompt.
TEST_F(ModuleAnswersTest, RefusedAnswerTypedInAScriptIsAskedAgain) {
    run({"_line", "0,0", "abc", "3,4", ""});
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(end(lines()[0], 11), (Vec3{3, 4, 0}));
    EXPECT_NE(out.printed.find("Point or option keyword required."), std::string::npos)
        << out.printed;
}

// UCS "z" turns the UCS by the angle its prompt reads; UCSXDIR shows it.
TEST_F(ModuleAnswersTest, ValuesSentToAnAnglePromptKeepTheirKind) {
    struct Case {
        const char* name;
        int aunits;
        int type;
        double value;
        double degrees;
    };
    // A real is read in the units AUNITS selects, so 100 grads make 90 degrees. RTANG stays in
    // radians: 0.5 gives about 28.65 degrees even with AUNITS at 2, where a reading in grads would
    // give 0.45.
    const Case cases[] = {
        {"real in degrees", 0, RTREAL, 30.0, 30},
        {"real in grads", 2, RTREAL, 100.0, 90},
        {"real in radians", 3, RTREAL, 0.5, 0.5 * 180 / geometry::kPi},
        {"real in deg/min/sec", 1, RTREAL, 45.0, 45},
        {"angle type is radians", 0, RTANG, 1.5707963267948966, 90},
        {"angle type ignores AUNITS", 2, RTANG, 0.5, 0.5 * 180 / geometry::kPi},
        {"short in degrees", 0, RTSHORT, 60, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each turn starts from the current UCS, so without the return to world the first two
        // cases would add up to 120 degrees.
        ASSERT_EQ(sds_command(RTSTR, "_ucs", RTSTR, "_w", RTNONE), RTNORM);
        sds_resbuf units{};
        units.restype = RTSHORT;
        units.resval.rint = int16_t(c.aunits);
        ASSERT_EQ(sds_setvar("AUNITS", &units), RTNORM);
        // A variadic call converts nothing to the type the code announces, so the short needs an
        // int argument of its own and cannot share the branch that passes a double.
        int status = c.type == RTSHORT
                         ? sds_command(RTSTR, "_ucs", RTSTR, "_z", RTSHORT, int(c.value), RTNONE)
                         : sds_command(RTSTR, "_ucs", RTSTR, "_z", c.type, c.value, RTNONE);
        EXPECT_EQ(status, RTNORM);
        EXPECT_EQ(cmdactive(), 0);
        // Turning the world axes about z by a puts the x axis at (cos a, sin a, 0); 90 degrees
        // gives 0,1,0 within the tolerance.
        double a = c.degrees * geometry::kPi / 180;
        expect_near(point_var("UCSXDIR"), {std::cos(a), std::sin(a), 0});
    }
}

TEST_F(ModuleAnswersTest, PointsSentAreInTheCurrentUcs) {
    double origin[3] = {10, 20, 5};
    // The origin is moved before the turn. In the opposite order 10,20,5 would be read in the
    // turned UCS and land at world -20,10,5.
    ASSERT_EQ(sds_command(RTSTR, "_ucs", RT3DPOINT, origin, RTNONE), RTNORM);
    ASSERT_EQ(sds_command(RTSTR, "_ucs", RTSTR, "_z", RTANG, geometry::kPi / 2, RTNONE), RTNORM);
    sds_resbuf elevation{};
    elevation.restype = RTREAL;
    elevation.resval.rreal = 2;
    ASSERT_EQ(sds_setvar("ELEVATION", &elevation), RTNORM);

    // RT3DPOINT keeps the z sent with it, here 3 and 6. RTPOINT uses x and y alone and takes its z
    // from ELEVATION, so the same arrays give z 2 in the second call.
    double p[3] = {1, 2, 3}, q[3] = {4, 5, 6};
    ASSERT_EQ(sds_command(RTSTR, "_line", RT3DPOINT, p, RT3DPOINT, q, RTSTR, "", RTNONE), RTNORM);
    ASSERT_EQ(sds_command(RTSTR, "_line", RTPOINT, p, RTPOINT, q, RTSTR, "", RTNONE), RTNORM);
    auto made = lines();
    ASSERT_EQ(made.size(), 2u);
    // UCS x runs along world y, UCS y along world -x.
    auto world = [](Vec3 u) { return Vec3{10 - u.y, 20 + u.x, 5 + u.z}; };
    // UCS 1,2,3 becomes world 10-2, 20+1, 5+3, which is 8,21,8. The RTPOINT line starts at 8,21,7
    // instead, because its z is 2.
    expect_near(end(made[0], 10), world({1, 2, 3}));
    expect_near(end(made[0], 11), world({4, 5, 6}));
    expect_near(end(made[1], 10), world({1, 2, 2}));
    expect_near(end(made[1], 11), world({4, 5, 2}));
}

} // namespace
} // namespace brisk::testing
