// Host services called the way a module calls them, for behaviour no
// built tool exercises yet: resumable commands, pauses, temporary vectors
// and dragging.
#include "commands/runner.h"
#include "host_fixture.h"
#include "sds/sds_abi.h"

extern "C" {
// Arguments come in pairs, a type code and then its value, and RTNONE ends the list. The function
// is variadic, so the compiler checks neither the pairing nor the end mark.
int sds_command(int type, ...);
int sds_getvar(const char* name, sds_resbuf* result);
int sds_grdraw(const double from[3], const double to[3], int color, int highlight);
int sds_redraw(const int32_t entity[2], int mode);
int sds_draggen(const int32_t set[2], const char* prompt, int cursor, sds_drag_fn callback,
                double result[3]);
}

namespace brisk::testing {
namespace {

using namespace brisk::sds;

class SdsCallsTest : public HostTest {
  protected:
    void SetUp() override { open(); }
    int cmdactive() {
        sds_resbuf rb{};
        EXPECT_EQ(sds_getvar("CMDACTIVE", &rb), RTNORM);
        return rb.resval.rint;
    }
    // Walks the live entities only, so an erased line would not be counted.
    size_t lines() {
        size_t n = 0;
        for (auto id = drawing().first_live(drawing().entities()); id; id = drawing().next_live(id))
            n += drawing::type_of(drawing().get(id)->groups) == "LINE";
        return n;
    }
    // The user's answers for pauses and prompts.
    void answers(const std::string& text) {
        script.set_text("answers.scr", text);
        session().set_input(&script);
    }
    // The session is given a pointer to this reader, so it is a member of the fixture and not a
    // local of answers().
    ui::ScriptInput script;
};

TEST_F(SdsCallsTest, CommandWaitingWhenValuesRunOutGoesOnWithTheNextCall) {
    double a[3] = {0, 0, 0}, b[3] = {5, 5, 0};
    EXPECT_EQ(sds_command(RTSTR, "_.line", RT3DPOINT, a, RTNONE), RTNORM);
    // Not zero: LINE has its first point and is still waiting for the next one when the call
    // returns.
    EXPECT_EQ(cmdactive(), 33);
    EXPECT_EQ(lines(), 0u);
    // This list starts with a point and no command name, so it answers the prompt left open by the
    // first call.
    EXPECT_EQ(sds_command(RT3DPOINT, b, RTSTR, "", RTNONE), RTNORM);
    EXPECT_EQ(cmdactive(), 0);
    EXPECT_EQ(lines(), 1u);
}

TEST_F(SdsCallsTest, PauseHandsOneAnswerToTheUser) {
    answers("3,4\n");
    // The C++ literal "\\" is a single backslash, which stands for a pause. LINE gets 0,0 from the
    // list, takes 3,4 from the script at the pause, and then goes on with the rest of the list.
    EXPECT_EQ(sds_command(RTSTR, "_line", RTSTR, "0,0", RTSTR, "\\", RTSTR, "", RTNONE), RTNORM);
    ASSERT_EQ(lines(), 1u);
    auto id = drawing().first_live(drawing().entities());
    EXPECT_EQ(drawing::point_or(drawing().get(id)->groups, 11, {}), (drawing::Vec3{3, 4, 0}));
}

TEST_F(SdsCallsTest, EscAtAPauseCancelsAndReportsAnError) {
    // The script line ^C plays the part of the Esc key.
    answers("^C\n");
    EXPECT_EQ(sds_command(RTSTR, "_line", RTSTR, "0,0", RTSTR, "\\", RTNONE), RTERROR);
    // The cancelled LINE must not stay active, or the next call would feed its words to that
    // command.
    EXPECT_EQ(cmdactive(), 0);
    EXPECT_EQ(sds_command(RTSTR, "_frobnicate", RTNONE), RTERROR);
}

TEST_F(SdsCallsTest, CmdechoDecidesWhetherPromptsOfSentCommandsShow) {
    for (int echo : {0, 1}) {
        // Emptied in each round, so text printed in an earlier round cannot satisfy the search
        // below.
        out.printed.clear();
        EXPECT_EQ(sds_command(RTSTR, "_setvar", RTSTR, "cmdecho", RTSHORT, echo, RTNONE), RTNORM);
        EXPECT_EQ(sds_command(RTSTR, "_line", RTSTR, "0,0", RTSTR, "1,1", RTSTR, "", RTNONE),
                  RTNORM);
        bool shown = out.printed.find("Specify first point") != std::string::npos;
        EXPECT_EQ(shown, echo == 1) << out.printed;
    }
}

TEST_F(SdsCallsTest, TemporaryVectorsLastUntilTheNextRedraw) {
    double a[3] = {0, 0, 0}, b[3] = {1, 2, 0};
    EXPECT_EQ(sds_grdraw(a, b, 1, 0), RTNORM);
    EXPECT_EQ(sds_grdraw(b, a, 3, 1), RTNORM);
    EXPECT_EQ(session().temp_vectors.size(), 2u);
    EXPECT_EQ(session().temp_vectors[0].color, 1);
    // A pair of zeros names no entity. With mode 0 the call drops the whole list of vectors.
    int32_t none[2] = {0, 0};
    EXPECT_EQ(sds_redraw(none, 0), RTNORM);
    EXPECT_TRUE(session().temp_vectors.empty());
}

int moved_callback(double point[3], double matrix[4][4]) {
    point[0] += 10;  // the callback may move the point
    matrix[0][3] = point[0];
    return RTNORM;
}

TEST_F(SdsCallsTest, DragHandsTheUsersPointToTheCallbackAndReturnsIt) {
    // Each drag takes one line: the first gets 1,2 and the second gets ^C. The callback adds 10 to
    // x, so the result is 11,2 and not the point as typed.
    answers("1,2\n^C\n");
    double result[3] = {};
    int32_t none[2] = {0, 0};
    EXPECT_EQ(sds_draggen(none, "Drag: ", 0, moved_callback, result), RTNORM);
    EXPECT_DOUBLE_EQ(result[0], 11);
    EXPECT_DOUBLE_EQ(result[1], 2);
    EXPECT_EQ(sds_draggen(none, "Drag: ", 0, moved_callback, result), RTCAN);
}

}  // namespace
}  // namespace brisk::testing
