// Scripts are read as streams, line by line: files, FIFOs and standard
// input; folders and devices are refused, an endless line stops the script.
#include "temp_dir.h"
#include "ui/script_input.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using brisk::ui::ScriptInput;

// One folder per test process, removed when it ends.
fs::path scratch(const std::string& name) {
    // Made on the first call and then shared by every test of the process, so each test picks a
    // file name of its own.
    static brisk::testing::TempDir dir("brisk-script");
    return dir / name;
}

// Reads until there is no further answer. That happens at the end of the script and also on an
// error, so callers check error() afterwards. An empty line is an answer like any other and does
// not end the loop.
std::vector<std::string> answers(ScriptInput& in) {
    std::vector<std::string> out;
    while (auto line = in.read("? "))
        out.push_back(*line);
    return out;
}

TEST(ScriptInput, SkipsTheByteOrderMarkAndComments) {
    fs::path p = scratch("bom.scr");
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is opened for reading. Its last line has no line break and must still be delivered.
    std::ofstream(p, std::ios::binary) << "\xEF\xBB\xBFline\r\n; a comment\n0,0\n\n10,0";
    ScriptInput in;
    std::string error;
    ASSERT_TRUE(in.open(p.string(), error)) << error;
    EXPECT_EQ(answers(in), (std::vector<std::string>{"line", "0,0", "", "10,0"}));
    EXPECT_EQ(in.error(), "");
    EXPECT_EQ(in.where(), p.string() + ":5");
}

TEST(ScriptInput, RefusesFoldersDevicesAndMissingFiles) {
    fs::path folder = scratch("folder.scr");
    fs::create_directories(folder);
    struct Case {
        std::string path, message;
    };
    const Case cases[] = {
        {folder.string(),
         "cannot read the script " + folder.string() + ": it is a folder, not a file"},
        {"/dev/zero", "cannot read the script /dev/zero: it is a device, not a regular file"},
        {"/nonexistent.scr", "cannot read the script /nonexistent.scr: No such file or directory"},
    };
    for (const Case& c : cases) {
        ScriptInput in;
        std::string error;
        EXPECT_FALSE(in.open(c.path, error)) << c.path;
        EXPECT_EQ(error, c.message);
        // A reader whose open failed gives no answers.
        EXPECT_FALSE(in.read("? "));
    }
}

TEST(ScriptInput, AnOverlongLineStopsTheScriptWhereItIs) {
    fs::path p = scratch("long.scr");
    // One byte over the limit, followed by a good line that must not come out: the script ends at
    // the fault and does not skip it.
    std::ofstream(p, std::ios::binary)
        << "line\n0,0\n" + std::string(ScriptInput::kMaxLine + 1, 'x') + "\nnever\n";
    ScriptInput in;
    std::string error;
    ASSERT_TRUE(in.open(p.string(), error)) << error;
    EXPECT_EQ(answers(in), (std::vector<std::string>{"line", "0,0"}));
    EXPECT_EQ(in.error(), p.string() + ":3: the line is longer than " +
                              std::to_string(ScriptInput::kMaxLine) +
                              " bytes; the script stops here");
    // A line of exactly the limit is still a line.
    std::ofstream(p, std::ios::binary) << std::string(ScriptInput::kMaxLine, 'y');
    // Opening again with the same reader also clears the error of the first script, as the last
    // check shows.
    ASSERT_TRUE(in.open(p.string(), error)) << error;
    EXPECT_EQ(answers(in).at(0).size(), ScriptInput::kMaxLine);
    EXPECT_EQ(in.error(), "");
}

TEST(ScriptInput, StandardInputIsAStreamEvenAnEndlessOne) {
    // Standard input from /dev/zero: no line ever ends, so the script stops
    // at the limit instead of filling the memory.
    int saved = ::dup(STDIN_FILENO);
    // Opened before standard input is replaced, so a failure here ends the test with the real
    // input still in place.
    int zero = ::open("/dev/zero", O_RDONLY);
    ASSERT_GE(zero, 0);
    ::dup2(zero, STDIN_FILENO);
    ::close(zero);
    ScriptInput in;
    std::string error;
    // Results are only stored while standard input is replaced. A failing ASSERT would leave the
    // function at once and skip the restore, so all checks wait until after it.
    bool opened = in.open("-", error);
    bool got = opened && in.read("? ").has_value();
    std::string why = in.error();
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    ASSERT_TRUE(opened) << error;
    EXPECT_FALSE(got);
    EXPECT_EQ(why, "standard input:1: the line is longer than " +
                       std::to_string(ScriptInput::kMaxLine) + " bytes; the script stops here");
}

TEST(ScriptInput, AFifoIsReadAsTheWriterWritesIt) {
    fs::path p = scratch("script.fifo");
    // mkfifo fails if the name already exists.
    fs::remove(p);
    ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
    std::signal(SIGPIPE, SIG_IGN); // a writer left alone must not end the test
    // Opening a FIFO for writing waits until someone opens it for reading, so the writer needs its
    // own thread or the test would block itself.
    std::thread writer([&] {
        int fd = ::open(p.c_str(), O_WRONLY);
        if (fd < 0) return;
        for (const char* line : {"line\n", "0,0\n", "10,0\n", "\n"})
            if (::write(fd, line, strlen(line)) < 0) break;
        ::close(fd);
    });
    ScriptInput in;
    std::string error;
    bool opened = in.open(p.string(), error);
    std::vector<std::string> got = opened ? answers(in) : std::vector<std::string>{};
    // After a refused open the writer may still be waiting for a reader. A brief open for reading
    // lets it go on, and O_NONBLOCK keeps this thread from waiting in turn.
    if (!opened) ::close(::open(p.c_str(), O_RDONLY | O_NONBLOCK)); // frees the writer
    // Must come before the ASSERT below: leaving the function with the thread not yet joined would
    // terminate the whole process.
    writer.join();
    ASSERT_TRUE(opened) << error;
    EXPECT_EQ(got, (std::vector<std::string>{"line", "0,0", "10,0", ""}));
    EXPECT_EQ(in.error(), "");
    fs::remove(p);
}

} // namespace
