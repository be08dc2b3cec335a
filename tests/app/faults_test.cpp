// Faults a hostile run of the host found: work that grew with the square of
// a polyline's vertices, messages that said nothing or said it wrongly.
#include "dxf/dxf.h"
#include "host_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace brisk::testing {
namespace {

using drawing::Group;
using drawing::GroupList;

// Drives commands inside the test process and checks the resulting entities, the wording of
// messages and the files a save leaves behind. The fixture tests open a session first, add
// entities straight to the drawing, and then feed commands as lines of text that refer to those
// entities by handle. The save test does without the fixture: it reads a drawing, plants temporary
// files beside the target and looks at which of them survive a write.
class FaultsTest : public HostTest {
  protected:
    void SetUp() override { open(); }

    // Uses EXPECT because gtest's ASSERT macros return without a value and so cannot stand in a
    // function that returns one. After a failure the caller gets an id that tests as false.
    drawing::ObjectId add(GroupList g) {
        std::string error;
        drawing::ObjectId id = commands::make_entity(session(), std::move(g), error);
        EXPECT_TRUE(id) << error;
        return id;
    }
};

// Each segment once copied the polyline's common groups by scanning all of
// its groups: 400k vertices took a quarter of an hour.
TEST_F(FaultsTest, ExplodingAPolylineOfManyVerticesTakesEachSegmentOnce) {
    const int n = 400000;
    // Group 70 is 0, so the polyline is open and its n vertices make n - 1 segments.
    GroupList g{Group(0, "LWPOLYLINE"), Group(8, "walls"), Group(62, 3), Group(90, n),
                Group(70, 0)};
    for (int i = 0; i < n; ++i) {
        g.emplace_back(10, drawing::Vec3{double(i), double(i % 2), 0});
        // A bulge belongs to the vertex before it and bends the segment that starts there.
        // Vertices 0, 4, ... 399996 get one; the last vertex, 399999, does not, so all 100000
        // bulges become arcs.
        if (i % 4 == 0) g.emplace_back(42, 0.25);
    }
    drawing::ObjectId pline = add(std::move(g));
    run({"explode", handle(pline), ""});
    size_t lines = 0, arcs = 0;
    drawing::ObjectId last = drawing::kNoObject;
    // The walk visits live entities only and leaves `last` on the final one, which should be the
    // piece made from the last segment.
    for (auto id = drawing().first_live(drawing().entities()); id; id = drawing().next_live(id)) {
        std::string_view type = drawing::type_of(drawing().get(id)->groups);
        lines += type == "LINE";
        arcs += type == "ARC";
        last = id;
    }
    EXPECT_EQ(lines + arcs, size_t(n - 1));
    EXPECT_EQ(arcs, size_t(n / 4));
    ASSERT_TRUE(last);
    const GroupList& piece = drawing().get(last)->groups;
    EXPECT_EQ(drawing::text_or(piece, 8, ""), "walls");
    EXPECT_EQ(drawing::int_or(piece, 62, 0), 3);
    // The last segment starts at vertex 399998, which has no bulge, so it is a line and has an end
    // point in group 11. That end is vertex 399999, an odd number, hence y = 1.
    EXPECT_EQ(drawing::point_or(piece, 11, {}), (drawing::Vec3{double(n - 1), 1, 0}));
}

TEST_F(FaultsTest, MessagesSayWhatWentWrongInPlainWords) {
    drawing::ObjectId pline =
        add({Group(0, "LWPOLYLINE"), Group(8, "0"), Group(90, 2), Group(70, 0),
             Group(10, drawing::Vec3{0, 0, 0}), Group(10, drawing::Vec3{1, 1, 0})});
    drawing::ObjectId arc = add({Group(0, "ARC"), Group(8, "0"), Group(10, drawing::Vec3{0, 0, 0}),
                                 Group(40, 1.0), Group(50, 0.0), Group(51, 90.0)});
    drawing::ObjectId text = add_text("TEXT", "hello");
    struct Case {
        std::vector<std::string> lines;
        // `not_said` holds the poor wording: a reason left empty before the full stop, the wrong
        // article, or a complaint about a control.
        std::string said, not_said;
    } cases[] = {
        {{"scale", handle(pline), "", "0,0", "1e308"},
         "Cannot change LWPOLYLINE " + handle(pline) +
             ": the transform is too large or too small for it.",
         ": ."},
        {{"explode", handle(arc), ""}, "does not break up an ARC", "a ARC"},
        {{"tcase", handle(text), "", "frobnicate", "click Cancel"},
         "unknown dialog action \"frobnicate\"",
         "no control"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, or the text of an earlier one could satisfy or spoil the
        // searches.
        out.printed.clear();
        out.errors.clear();
        run(c.lines);
        std::string all = out.printed + out.errors;
        EXPECT_NE(all.find(c.said), std::string::npos) << c.said << "\n" << all;
        EXPECT_EQ(all.find(c.not_said), std::string::npos) << c.not_said << "\n" << all;
    }
}

// A save that is killed leaves its temporary file; the next save of the same
// drawing removes it, and leaves the one of a save still running elsewhere.
TEST(SaveTest, TheNextSaveRemovesTheTempFilesOfKilledSaves) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "brisk-save-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so the pattern must be a writable
    // string.
    ASSERT_TRUE(::mkdtemp(pattern.data()));
    fs::path dir = pattern;
    fs::path target = dir / "plan.dxf";
    auto opened = dxf::read_file(std::string(BRISK_SOURCE_DIR) + "/examples/plan.dxf");
    ASSERT_TRUE(opened.drawing) << opened.error;

    pid_t child = ::fork();
    // _exit skips the exit handlers and buffered output the child inherited from the test program.
    // The parent then has to wait for it, because an ended child keeps its process id until it is
    // collected.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0); // its process id now names no process
    auto temp_of = [&](pid_t pid, const char* tail) {
        return dir / (".plan.dxf.brisk-save-" + std::to_string(pid) + "-" + tail);
    };
    // The parent process is alive while the test runs, so its id stands for a save still under
    // way. With id 4242 the first name would be .plan.dxf.brisk-save-4242-k1ll3d.
    fs::path killed = temp_of(child, "k1ll3d"), running = temp_of(::getppid(), "runnin");
    fs::path other = dir / ".other.dxf.brisk-save-1-xxxxxx";
    for (const fs::path& p : {killed, running, other})
        std::ofstream(p) << "half a drawing";

    ASSERT_EQ(dxf::write_file(*opened.drawing, target.string()), "");
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(fs::exists(other)); // another drawing's
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir))
        left.push_back(e.path().filename().string());
    // A directory is listed in no fixed order. Comparing the full sorted list also shows that the
    // save left no temporary file of its own.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{other.filename().string(),
                                              running.filename().string(), "plan.dxf"}));
    fs::remove_all(dir);
}

} // namespace
} // namespace brisk::testing
