// The session host as the server starts it: a real brisk process with the
// real module, fed JSON lines on its standard input, read on its output.
#include "dxf/dxf.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace brisk::testing {
namespace {

namespace fs = std::filesystem;

// Starts the brisk executable as a child process with pipes on its standard input and output,
// sends it JSON lines and checks the messages that come back. Replies arrive as one stream: next()
// takes one line and until() drops those that do not match, so a test has to ask for messages in
// the order the host sends them. wait() closes the input, which ends the session, and returns the
// exit status. Each test works on a copy of plan.dxf in a temporary folder that is also the host's
// root.
class SessionHost {
  public:
    // If a pipe cannot be made, pid_ and both descriptors stay at -1, and the other methods have
    // no process behind them.
    SessionHost(const fs::path& root, const std::string& drawing) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            // The child's log goes to /dev/null unless BRISK_TEST_LOG is set. The child also
            // closes its copies of the parent's pipe ends: holding the write end of its own input,
            // it would never see that input end.
            int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0 && !std::getenv("BRISK_TEST_LOG")) ::dup2(null, 2);
            ::close(in[1]);
            ::close(out[0]);
            std::vector<std::string> args = {BRISK_EXE, "session-host", "--root", root.string()};
            if (!drawing.empty()) args.push_back(drawing);
            std::vector<char*> argv;
            // The pointers refer into args, so args may not change from here until execv has read
            // them.
            for (std::string& a : args)
                argv.push_back(a.data());
            // execv needs the null at the end. It returns only on failure, and _exit then leaves
            // with 127 without running the test program's exit handlers in the child.
            argv.push_back(nullptr);
            ::execv(BRISK_EXE, argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        // The parent keeps one end of each pipe. It has closed the child's ends, so its reads
        // report the end once the child is gone.
        to_ = in[1];
        from_ = out[0];
    }
    // Also reached when a failed ASSERT leaves a test early, with the host still running. The
    // child is then killed and reaped, so no process outlives the test.
    ~SessionHost() {
        close_input();
        // kill with -1 would signal every process the user may signal, so a host that never
        // started must be skipped.
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (from_ >= 0) ::close(from_);
    }

    // The newline ends the message for the host. A write that takes only part of the line counts
    // as a failure and is not continued.
    void send(const std::string& json) {
        std::string line = json + "\n";
        ASSERT_EQ(::write(to_, line.data(), line.size()), ssize_t(line.size()));
    }
    // The text is put between the quotes as it stands, so a caller must pass nothing that JSON
    // would need escaped.
    void line(const std::string& text) { send(R"({"type":"line","text":")" + text + "\"}"); }
    void close_input() {
        if (to_ >= 0) ::close(to_);
        // Marks the input as closed, so that wait() and later the destructor can both call this
        // without closing a reused descriptor.
        to_ = -1;
    }

    // The next line of the host; "" when it ended or says nothing for a
    // minute (a hang is a failure, not a wait).
    std::string next() {
        for (;;) {
            // Lines and reads do not match up: one read may bring several lines or part of one.
            // After "A\nB" arrives, A is returned and B waits in the buffer for its newline.
            size_t nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                seen_.push_back(line);
                return line;
            }
            pollfd p{from_, POLLIN, 0};
            if (::poll(&p, 1, 60000) <= 0) return "";
            char chunk[65536];
            ssize_t n = ::read(from_, chunk, sizeof chunk);
            // At the end of the output an unfinished last line is dropped, not returned.
            if (n <= 0) return "";
            buffer_.append(chunk, size_t(n));
        }
    }
    // The next message of `type` that holds `text`; "" when none comes.
    std::string until(const std::string& type, const std::string& text = "") {
        // The type must be the first key of the message, as the match is made at position 0.
        // Messages passed over are gone for later calls and remain only in seen().
        for (;;) {
            std::string l = next();
            if (l.empty()) return "";
            if (l.rfind("{\"type\":\"" + type + "\"", 0) == 0 && l.find(text) != std::string::npos)
                return l;
        }
    }
    // The exit status once the input is closed.
    int wait() {
        // Closed first, because the host ends when its input does; otherwise waitpid could block
        // for good.
        close_input();
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // The process id is free for reuse after waitpid, so the destructor must not send a signal
        // to it.
        waited_ = true;
        // A host that died from a signal has no exit status and gives -1, so a check for 0 fails
        // then too.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::vector<std::string>& seen() const { return seen_; }

  private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    bool waited_ = false;
    std::string buffer_;
    // Holds the lines until() skipped as well, for tests that look for a message which may have
    // come among others.
    std::vector<std::string> seen_;
};

// The entity record of handle `h` in a scene message.
std::string entity(const std::string& scene, const std::string& h) {
    // The closing quote belongs to the search, so handle 9 does not match 93.
    size_t at = scene.find("{\"h\":\"" + h + "\"");
    if (at == std::string::npos) return "";
    // The cut ends with the first ]} after "fills":, and the 2 takes in those two characters. This
    // holds as long as fills is the last key of the record.
    return scene.substr(at, scene.find("]}", scene.find("\"fills\":", at)) + 2 - at);
}

// Finds entity records only, by their leading "h" key, and returns them in message order. Handles
// listed under "removed" or in a highlight are not matched.
std::vector<std::string> handles_in(const std::string& text) {
    std::vector<std::string> out;
    std::regex h("\\{\"h\":\"([0-9A-F]+)\"");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), h); it != std::sregex_iterator();
         ++it)
        out.push_back((*it)[1]);
    return out;
}

class SessionHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Tests save over this copy, so the example in the source tree stays as it is.
        fs::copy_file(fs::path(BRISK_SOURCE_DIR) / "examples/plan.dxf", dir / "plan.dxf");
    }
    std::string plan() const { return (dir / "plan.dxf").string(); }
    TempDir dir{"brisk-web-session"};
};

size_t model_space_entities(const std::string& path) {
    dxf::ReadResult r = dxf::read_file(path);
    size_t n = 0;
    const drawing::Drawing& d = *r.drawing;
    for (drawing::ObjectId id = d.first_live(d.entities()); id; id = d.next_live(id)) {
        const drawing::GroupList& g = d.get(id)->groups;
        // Skips parts of other entities and those with group 67 set to 1, which lie in paper
        // space. What is left should match the records of a full scene.
        if (!drawing::is_sub_entity(drawing::type_of(g)) && drawing::int_or(g, 67, 0) != 1) ++n;
    }
    return n;
}

// Reads with next() and not until(), because the order of the three first messages is itself under
// test.
TEST_F(SessionHostTest, SaysHelloThenSendsTheWholeSceneAndTheCommandPrompt) {
    SessionHost host(dir.path(), plan());
    std::string hello = host.next();
    EXPECT_EQ(hello, R"({"type":"hello","drawing":"plan.dxf","modified":false,"version":")" +
                         std::string(BRISK_VERSION_TEXT) + "\"}");
    std::string scene = host.next();
    ASSERT_EQ(scene.rfind(R"({"type":"scene","full":true,"extents":[)", 0), 0u) << scene;
    EXPECT_EQ(handles_in(scene).size(), model_space_entities(plan()));
    EXPECT_NE(scene.find(R"({"name":"NOTES","color":"#00ff00","on":true,"frozen":false})"),
              std::string::npos);
    // The block reference is one entity with the block's geometry.
    EXPECT_NE(entity(scene, "9D").find("\"paths\":[["), std::string::npos) << entity(scene, "9D");
    std::string prompt = host.next();
    EXPECT_NE(prompt.find(R"("text":"Command: ","kind":"command")"), std::string::npos) << prompt;
    EXPECT_EQ(host.wait(), 0);
}

TEST_F(SessionHostTest, ALineDrawnAppearsAsAChangeAndUndoRemovesIt) {
    SessionHost host(dir.path(), plan());
    host.until("prompt", "Command: ");
    // Passes over the greeting and the full scene, so the next scene message is the change made by
    // the line.
    host.line("LINE");
    EXPECT_NE(host.until("prompt").find(R"("kind":"point")"), std::string::npos);
    host.line("0,0");
    host.line("10,5");
    std::string changed = host.until("scene");
    ASSERT_EQ(changed.rfind(R"({"type":"scene","full":false,"changed":[)", 0), 0u) << changed;
    std::vector<std::string> made = handles_in(changed);
    ASSERT_EQ(made.size(), 1u);
    // A path is a flat list of x and y, so the line from 0,0 to 10,5 is one path of four numbers.
    EXPECT_NE(entity(changed, made[0]).find(R"("paths":[[0,0,10,5]])"), std::string::npos)
        << changed;
    host.line("");
    // The undo is sent only after LINE has ended, so it takes back the finished command.
    host.until("prompt", "Command: ");
    host.send(R"({"type":"undo"})");
    std::string undone = host.until("scene");
    EXPECT_NE(undone.find(R"("removed":[")" + made[0] + "\"]"), std::string::npos) << undone;
    EXPECT_EQ(host.wait(), 0);
}

TEST_F(SessionHostTest, AClickAtAPointPromptSnapsToTheEndpointWithOsmode1) {
    SessionHost host(dir.path(), plan());
    // 100 drawing units over 800 pixels: the aperture (10 pixels) covers 1.25.
    host.send(R"({"type":"view","width":1000,"height":800,"x1":-10,"y1":-10,"x2":115,"y2":90})");
    // OSMODE 1 turns on the endpoint snap alone; the line drawn next provides an endpoint at 10,0.
    for (const char* l : {"SETVAR", "OSMODE", "1", "LINE", "0,0", "10,0", ""})
        host.line(l);
    host.until("scene");
    host.line("LINE");
    host.until("prompt", "Specify first point");
    // The cursor is 0.36 units from 10,0, about 3 pixels at 8 pixels per unit, and so well inside
    // the aperture.
    host.send(R"({"type":"hover","x":10.3,"y":0.2})");
    EXPECT_EQ(host.until("snap"), R"({"type":"snap","x":10,"y":0,"kind":"end"})");
    // The click sends the raw cursor position again. That the new line starts at 10,0 shows that
    // the host snaps by itself and does not rely on the client.
    host.send(R"({"type":"click","x":10.3,"y":0.2,"shift":false})");
    host.line("20,20");
    std::string changed = host.until("scene");
    EXPECT_NE(changed.find(R"("paths":[[10,0,20,20]])"), std::string::npos) << changed;
    EXPECT_EQ(host.wait(), 0);
}

TEST_F(SessionHostTest, ABoxAtSelectObjectsSelectsWhatItHolds) {
    SessionHost host(dir.path(), plan());
    for (const char* l : {"LINE", "0,0", "10,0", "", "LINE", "0,50", "10,50", ""})
        host.line(l);
    // Asking for "full":false passes over the scene sent at the start; each LINE then gives one
    // change.
    std::string first = host.until("scene", "\"full\":false");
    std::string second = host.until("scene", "\"full\":false");
    ASSERT_EQ(handles_in(first).size(), 1u);
    ASSERT_EQ(handles_in(second).size(), 1u);
    std::string low = handles_in(first)[0], high = handles_in(second)[0];
    host.line("ERASE");
    EXPECT_NE(host.until("prompt", "Select objects").find(R"("kind":"select")"), std::string::npos);
    // A window (left to right) holds the low line only; crossing from the
    // right takes the high one it cuts.
    host.send(R"({"type":"box","x1":-1,"y1":-1,"x2":11,"y2":1})");
    EXPECT_EQ(host.until("highlight", low), R"({"type":"highlight","handles":[")" + low + "\"]}");
    // x1 is greater than x2, which makes this a crossing box. It spans only x 4 to 5 of a line
    // that runs from 0 to 10, so a window would not select it.
    host.send(R"({"type":"box","x1":5,"y1":45,"x2":4,"y2":55})");
    host.until("highlight", high);
    host.line("");
    std::string erased = host.until("scene");
    EXPECT_NE(erased.find(R"("removed":[")" + low + "\",\"" + high + "\"]"), std::string::npos)
        << erased;
    EXPECT_EQ(host.wait(), 0);
}

TEST_F(SessionHostTest, TcaseOpensItsDialogAndItsOkChangesTheTexts) {
    SessionHost host(dir.path(), plan());
    // Taken from the stream first, as a later until() would discard the full scene needed for the
    // comparison.
    std::string before = host.until("scene");
    // The text is picked by its handle, 93, and the empty line ends the selection, after which the
    // dialog opens.
    for (const char* l : {"TCASE", "#93", ""})
        host.line(l);
    std::string open = host.until("dialog");
    ASSERT_EQ(open.rfind(R"({"type":"dialog","state":"open","view":{"id":60800,)", 0), 0u) << open;
    EXPECT_NE(open.find(R"({"id":60820,"kind":"radio")"), std::string::npos) << open;
    EXPECT_NE(host.until("prompt").find(R"("kind":"dialog")"), std::string::npos);
    // Choosing a radio button is answered with an update of the open dialog; the drawing changes
    // only after OK.
    host.send(R"({"type":"dialog","action":"check","id":"60820"})");
    std::string update = host.until("dialog");
    EXPECT_NE(update.find(R"("state":"update")"), std::string::npos) << update;
    host.send(R"({"type":"dialog","action":"click","id":"OK"})");
    EXPECT_EQ(host.until("dialog"), R"({"type":"dialog","state":"closed"})");
    std::string changed = host.until("scene");
    ASSERT_EQ(handles_in(changed), std::vector<std::string>{"93"}) << changed;
    // The record holds the drawn geometry, so a change of case shows up as a different record.
    EXPECT_NE(entity(changed, "93"), entity(before, "93"));
    // entity() returns "" for a handle it cannot find, which would also differ from the old
    // record.
    EXPECT_FALSE(entity(changed, "93").empty());
    EXPECT_EQ(host.wait(), 0);
}

TEST_F(SessionHostTest, ANestedPickHighlightsTheNestedEntityWhereItIsDrawn) {
    SessionHost host(dir.path(), plan());
    // Brings the door tag into view before the pick, since the pick aperture is a size in pixels.
    host.send(
        R"({"type":"view","width":1000,"height":800,"x1":6000,"y1":4000,"x2":9000,"y2":7000})");
    host.line("NCOPY");
    EXPECT_NE(host.until("prompt", "Select an object").find(R"("kind":"entity")"),
              std::string::npos);
    // The door tag's circle, inside the reference at 7400,5500.
    host.send(R"({"type":"click","x":7700,"y":5500,"shift":false})");
    std::string lit = host.until("highlight");
    // The handle is that of the entity inside the block, but the path is in drawing coordinates:
    // it starts at 7700,5500, 300 to the right of the reference's insertion point.
    EXPECT_EQ(lit.rfind(R"({"type":"highlight","handles":["9B"],"paths":[[7700,5500,)", 0), 0u)
        << lit;
    host.send(R"({"type":"cancel"})");
    // Cancelling has to clear the highlight, which is an empty list of handles rather than no
    // message.
    EXPECT_EQ(host.until("highlight"), R"({"type":"highlight","handles":[]})");
    EXPECT_EQ(host.wait(), 0);
}

TEST_F(SessionHostTest, ALayerTurnedOffSendsItsEntitiesAndUndoTurnsItOn) {
    SessionHost host(dir.path(), plan());
    std::string full = host.until("scene");
    host.until("prompt", "Command: ");
    host.send(R"({"type":"layer","name":"NOTES","on":false,"frozen":false})");
    std::string off = host.until("scene");
    // Entities on a layer turned off are sent as changed, not as removed: their records stay, with
    // empty geometry.
    EXPECT_EQ(handles_in(off), (std::vector<std::string>{"93", "94", "95", "96", "97"})) << off;
    EXPECT_NE(entity(off, "93").find(R"("paths":[],"closed":[],"fills":[])"), std::string::npos);
    EXPECT_NE(off.find(R"({"name":"NOTES","color":"#00ff00","on":false,"frozen":false})"),
              std::string::npos);
    host.send(R"({"type":"undo"})");
    std::string on = host.until("scene");
    // The record after undo must equal the first one character by character, so nothing but the
    // visibility may have changed.
    EXPECT_EQ(entity(on, "93"), entity(full, "93"));
    EXPECT_NE(on.find(R"({"name":"NOTES","color":"#00ff00","on":true,"frozen":false})"),
              std::string::npos);
    EXPECT_EQ(host.wait(), 0);
}

TEST_F(SessionHostTest, HoverWhileCopymDragsGivesTheTranslation) {
    SessionHost host(dir.path(), plan());
    // L selects the last entity, the line just drawn; the empty line ends the selection and 0,0 is
    // the base point.
    for (const char* l : {"LINE", "0,0", "10,0", "", "COPYM", "L", "", "0,0"})
        host.line(l);
    std::string prompt = host.until("prompt", "Second point");
    EXPECT_NE(prompt.find(R"("kind":"drag")"), std::string::npos) << prompt;
    host.send(R"({"type":"hover","x":5,"y":3})");
    std::string drag = host.until("drag");
    // The first four numbers are the identity and the last two the shift from the base point to
    // the cursor, 5 and 3.
    EXPECT_EQ(drag.rfind(R"({"type":"drag","matrix":[1,0,0,1,5,3],"vectors":[)", 0), 0u) << drag;
    // The rubber band from the base point to the cursor.
    EXPECT_NE(drag.find("[0,0,5,3,"), std::string::npos) << drag;
    host.send(R"({"type":"click","x":5,"y":3})");
    std::string copied = host.until("scene");
    // The same shift applied to the line from 0,0 to 10,0 gives 5,3 to 15,3.
    EXPECT_NE(copied.find(R"("paths":[[5,3,15,3]])"), std::string::npos) << copied;
    // COPYM is still running after the first copy, so it is cancelled to get back to the command
    // prompt.
    host.send(R"({"type":"cancel"})");
    host.until("prompt", "Command: ");
    EXPECT_EQ(host.wait(), 0);
}

TEST_F(SessionHostTest, OpenAndSaveAsOutsideTheRootAreRefused) {
    fs::create_directories(dir / "inside");
    // The link lies under the root but its target does not, so comparing the path text alone would
    // not be enough.
    fs::create_symlink("/etc", dir / "inside/out");
    SessionHost host(dir.path(), plan());
    host.until("prompt", "Command: ");
    // One path climbs out, one is absolute, one goes through the link and one names no file. The
    // reply has the same wording for all four.
    for (const char* path : {"../plan.dxf", "/etc/passwd", "inside/out/passwd", "missing.dxf"}) {
        SCOPED_TRACE(path);
        host.send(std::string(R"({"type":"open","path":")") + path + "\"}");
        EXPECT_NE(host.until("error").find("Cannot open"), std::string::npos);
    }
    host.send(R"({"type":"saveas","path":"inside/out/plan.dxf"})");
    EXPECT_NE(host.until("error").find("not under"), std::string::npos);
    EXPECT_FALSE(fs::exists("/etc/plan.dxf"));
    // A path under the root still works after the refusals, and the reply gives it relative to the
    // root.
    host.send(R"({"type":"saveas","path":"inside/copy.dxf"})");
    EXPECT_EQ(host.until("saved"), R"({"type":"saved","path":"inside/copy.dxf"})");
    EXPECT_TRUE(fs::exists(dir / "inside/copy.dxf"));
    // Opening a drawing greets again with a hello, now for the new file.
    host.send(R"({"type":"open","path":"plan.dxf"})");
    EXPECT_NE(host.until("hello").find(R"("drawing":"plan.dxf")"), std::string::npos);
    EXPECT_EQ(host.wait(), 0);
}

TEST_F(SessionHostTest, AnExternalReferenceOutsideTheRootIsRefused) {
    TempDir outside{"brisk-web-outside"};
    fs::copy_file(fs::path(BRISK_SOURCE_DIR) / "examples/doortag-v2.dxf",
                  outside.path() / "doortag-v2.dxf");
    fs::copy_file(fs::path(BRISK_SOURCE_DIR) / "examples/doortag-v2.dxf", dir / "doortag-v2.dxf");
    struct Case {
        std::string file;
        bool attached;
    };
    // Both files have the same contents and differ only in where they lie, so the place alone
    // decides the outcome.
    for (const Case& c : {Case{(outside.path() / "doortag-v2.dxf").string(), false},
                          Case{(dir / "doortag-v2.dxf").string(), true}}) {
        SCOPED_TRACE(c.file);
        SessionHost host(dir.path(), plan());
        host.until("prompt", "Command: ");
        host.line("BLOCKTOXREF");
        host.until("dialog");
        // Lines typed while the dialog is open work its controls: choose picks an entry of a list
        // and click presses a button.
        host.line("choose 60811 TAGSQUARE");
        host.line("click OK");
        host.until("prompt");
        host.line(c.file);
        host.line("");
        host.until("prompt", "Command: ");
        bool refused = false;
        // The refusal may come among messages that until() passed over, so all the lines read so
        // far are searched.
        for (const std::string& l : host.seen())
            if (l.find("not under") != std::string::npos) refused = true;
        EXPECT_EQ(refused, !c.attached);
        host.send(R"({"type":"save"})");
        host.until("saved");
        // The saved file is read only after the host has ended.
        EXPECT_EQ(host.wait(), 0);
        std::ifstream in(dir / "plan.dxf");
        std::string saved((std::istreambuf_iterator<char>(in)), {});
        // Looks in the saved drawing as well: the reference is there exactly when it was accepted.
        EXPECT_EQ(saved.find("doortag-v2.dxf") != std::string::npos, c.attached);
        // The save changed the drawing, so the next round starts again from the untouched example.
        fs::copy_file(fs::path(BRISK_SOURCE_DIR) / "examples/plan.dxf", dir / "plan.dxf",
                      fs::copy_options::overwrite_existing);
    }
}

TEST_F(SessionHostTest, EndingWithUnsavedChangesKeepsARecoveryFile) {
    // The session can end by a shutdown message or just by its input closing. Both must exit with
    // 0 and keep the unsaved work.
    for (bool by_message : {true, false}) {
        SCOPED_TRACE(by_message ? "shutdown" : "end of input");
        // Cleared for each round, or the file kept by the first would make the count below two.
        fs::remove_all(dir / ".brisk-recovery");
        SessionHost host(dir.path(), plan());
        for (const char* l : {"LINE", "0,0", "10,0", ""})
            host.line(l);
        host.until("scene");
        host.until("prompt", "Command: ");
        if (by_message) host.send(R"({"type":"shutdown"})");
        EXPECT_EQ(host.wait(), 0);
        std::vector<fs::path> kept;
        if (fs::exists(dir / ".brisk-recovery"))
            for (const auto& e : fs::directory_iterator(dir / ".brisk-recovery"))
                kept.push_back(e.path());
        ASSERT_EQ(kept.size(), 1u);
        // The name is the drawing's own, then eight digits and six digits.
        EXPECT_TRUE(std::regex_match(kept[0].filename().string(),
                                     std::regex("plan-[0-9]{8}-[0-9]{6}\\.dxf")));
        // The kept file has one entity more than the drawing on disk: the new line is in the
        // recovery file, and plan.dxf itself was not overwritten.
        EXPECT_EQ(model_space_entities(kept[0].string()), model_space_entities(plan()) + 1);
    }
    // Nothing unsaved: nothing kept.
    fs::remove_all(dir / ".brisk-recovery");
    SessionHost host(dir.path(), plan());
    host.until("prompt", "Command: ");
    EXPECT_EQ(host.wait(), 0);
    EXPECT_FALSE(fs::exists(dir / ".brisk-recovery"));
}

TEST_F(SessionHostTest, BadLinesGetAnErrorAndTheSessionGoesOn) {
    SessionHost host(dir.path(), plan());
    host.until("prompt", "Command: ");
    for (const char* bad : {"garbage", "{\"type\":", "[1,2]", "{\"text\":\"LINE\"}",
                            "{\"type\":\"nonsense\"}", "{\"type\":\"line\",\"text\":\"\\u12\"}",
                            "{\"type\":\"dialog\",\"action\":\"click\",\"id\":\"1\"}"}) {
        SCOPED_TRACE(bad);
        host.send(bad);
        // Asking for one error per bad line also shows that the host is still reading after the
        // one before.
        EXPECT_FALSE(host.until("error").empty());
    }
    // A click without its point answers nothing.
    host.send(R"({"type":"click","x":"a"})");
    host.line("LINE");
    EXPECT_NE(host.until("prompt").find("Specify first point"), std::string::npos);
    host.send(R"({"type":"cancel"})");
    host.until("prompt", "Command: ");
    EXPECT_EQ(host.wait(), 0);
}

} // namespace
} // namespace brisk::testing
