// brisk as a user runs it: exit codes and messages.
#include "temp_dir.h"
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Runs the built brisk executable through a shell and checks its exit status, the text it prints
// and the files it leaves. One helper merges both output streams into a single string; the other
// keeps them in two files, so that a test can compare standard error word for word. Scripts,
// copied drawings and outputs live in one scratch folder that the tests of a process share, so the
// tests use different file names. A typical test writes a script, runs it on the example drawing
// or a copy of it, then reads the results back.
struct Result {
    int status;
    std::string output;  // standard output and error together
};

// The arguments reach the shell unquoted, so a path with a space in it would be split in two. With
// /dev/null as input, a run that reads standard input meets its end at once instead of waiting for
// a terminal.
Result brisk(const std::string& args) {
    std::string command = std::string(BRISK_EXE) + " " + args + " 2>&1 </dev/null";
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    // The loop has read the pipe to its end by now. Closing it earlier could end a program that
    // still has text to write, and change its status.
    int status = pclose(p);
    // pclose returns a wait status, not the exit code: on Linux an exit with 2 arrives as 512, and
    // WEXITSTATUS takes the 2 out of it. A shell that did not exit normally gives -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// This is the file in the source tree itself, so a test whose run may save over its input must
// work on a copy.
std::string example() { return std::string(BRISK_SOURCE_DIR) + "/examples/plan.dxf"; }

// One folder per test process (ctest runs them side by side), removed when
// it ends.
fs::path scratch(const std::string& name) {
    // Made on the first call and kept until the process ends. With --gtest_repeat a later round
    // therefore meets the files of the earlier one, which is why tests remove or overwrite their
    // outputs before a run.
    static brisk::testing::TempDir dir("brisk-cli-test");
    return dir / name;
}

// The temporary stream is closed at the end of the statement, so the text is on disk before brisk
// starts. Binary mode and the string's own length keep zero bytes and line ends as given.
void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// A file that cannot be opened reads as empty text, so a missing output shows up as a failed
// search and not as an exception.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

struct Split {
    int status;
    std::string out, err; // standard output, standard error
};

// Runs brisk with standard input from `input` (a shell redirection target)
// and its two outputs kept apart. `before` runs first in the same shell.
Split brisk_split(const std::string& args, const std::string& input = "/dev/null",
                  const std::string& before = "") {
    // Named after the test: ctest runs the tests side by side.
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // A second run in the same test uses the same two files. The shell's > empties them first, and
    // the earlier texts are already held in the returned strings.
    fs::path out = scratch(test + ".out"), err = scratch(test + ".err");
    // `before` is pasted in with no separator, so it must end with its own, such as "& ". The
    // redirections that follow belong to brisk alone.
    std::string command = before + std::string(BRISK_EXE) + " " + args + " >" + out.string() +
                          " 2>" + err.string() + " <" + input;
    // The shell reports the status of its last command, which is brisk; a writer that `before`
    // left in the background has no part in it.
    int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read(out), read(err)};
}

// A fresh FIFO; a writer still waiting on it is let go by the destructor.
struct Fifo {
    explicit Fifo(const std::string& name) : path(scratch(name)) {
        // mkfifo fails when the name is already taken, even by another FIFO.
        fs::remove(path);
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    }
    // Opening for reading with O_NONBLOCK returns at once, writer or not. It also completes the
    // open a background writer may be blocked in; without it that process would wait forever if
    // brisk never opened the FIFO. The open needs the name, so the removal comes after it.
    ~Fifo() {
        ::close(::open(path.c_str(), O_RDONLY | O_NONBLOCK));
        fs::remove(path);
    }
    fs::path path;
};

TEST(Cli, InfoSummarisesTheExample) {
    Result r = brisk("info " + example());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("AC1032"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("TEXT"), std::string::npos);
    EXPECT_NE(r.output.find("DOORTAG"), std::string::npos);
    EXPECT_NE(r.output.find("NOTES"), std::string::npos);
}

TEST(Cli, RunChangesTheTextsAndSaves) {
    fs::path out = scratch("demo-out.dxf");
    // An output from an earlier round could otherwise satisfy the searches below without this run
    // having saved anything.
    fs::remove(out);
    Result r = brisk("run " + example() + " --script " + BRISK_SOURCE_DIR +
                     "/examples/demo.scr --output " + out.string());
    ASSERT_EQ(r.status, 0) << r.output;
    std::ifstream in(out);
    std::string saved((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(saved.find("Living Room"), std::string::npos);
    EXPECT_NE(saved.find("Kitchen And Dining"), std::string::npos);
}

TEST(Cli, FailuresAreClearAndExitNonZero) {
    fs::path bad = scratch("bad.dxf");
    write(bad, "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n 10\nnot-a-number\n  0\nENDSEC\n  0\nEOF\n");
    fs::path script = scratch("empty.scr");
    write(script, "");
    // The folder is never created, so the script itself can run but its output has nowhere to go.
    fs::path blocked = scratch("no-such-dir") / "out.dxf";
    struct Case {
        std::string args, expect;
    };
    // Each expected text names the thing at fault: the file, the place in it, the unknown command
    // or the option left out.
    const Case cases[] = {
        {"info /nonexistent/plan.dxf", "/nonexistent/plan.dxf"},
        {"info " + bad.string(), "bad.dxf:8"},
        {"run " + example() + " --script /nonexistent.scr", "/nonexistent.scr"},
        {"run " + example() + " --script " + script.string() + " --output " + blocked.string(),
         "out.dxf"},
        {"frobnicate", "unknown command"},
        {"run " + example(), "--script"},
    };
    for (const Case& c : cases) {
        Result r = brisk(c.args);
        EXPECT_NE(r.status, 0) << c.args;
        EXPECT_NE(r.output.find(c.expect), std::string::npos) << c.args << "\n" << r.output;
    }
}

TEST(Cli, PreviewIsDrawnAfterEveryCommand) {
    fs::path png = scratch("preview.png");
    fs::remove(png);
    fs::path script = scratch("preview.scr");
    // The empty line at the end answers the prompt for a further point and so ends the LINE
    // command.
    write(script, "line\n0,0\n10000,8000\n\n");
    Result r = brisk("run " + example() + " --script " + script.string() + " --preview " +
                     png.string());
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(fs::exists(png));
    std::ifstream in(png, std::ios::binary);
    char magic[8] = {};
    in.read(magic, 8);
    // A PNG file starts with one non-text byte and then the letters PNG, hence the offset of 1.
    // The buffer starts as zeros, so a file that is too short does not match.
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
}

TEST(Cli, RenderWritesPngAndSvg) {
    for (const char* ext : {".png", ".svg"}) {
        fs::path out = scratch(std::string("render") + ext);
        fs::remove(out);
        Result r = brisk("render " + example() + " " + out.string() + " --size 400x300");
        ASSERT_EQ(r.status, 0) << r.output;
        // file_size throws when the file is missing, which gtest reports as a failure; the limit
        // rules out an empty or nearly empty image.
        EXPECT_GT(fs::file_size(out), 1000u) << ext;
    }
}

// A wrong command line exits 2, a drawing that cannot be read 1.
TEST(Cli, RenderExitStatuses) {
    fs::path out = scratch("status.png");
    EXPECT_EQ(brisk("render " + example() + " " + out.string() + " --size big").status, 2);
    EXPECT_EQ(brisk("render " + example() + " " + out.string() + " --frobnicate").status, 2);
    // The two runs above name a readable drawing, so their 2 comes from the options. Here the
    // options are right and the drawing does not exist, which gives 1.
    EXPECT_EQ(brisk("render " + scratch("missing.dxf").string() + " " + out.string()).status, 1);
}

TEST(Cli, FailedSaveLeavesTheOldFileWhole) {
    fs::path target = scratch("keep.dxf");
    fs::copy_file(example(), target, fs::copy_options::overwrite_existing);
    auto before = fs::file_size(target);
    fs::path script = scratch("save-bad.scr");
    // Saving over a folder cannot work; the drawing file is left alone.
    fs::create_directories(scratch("a-folder.dxf"));
    // SAVE takes its file name from the next line of the script.
    write(script, "save\n" + scratch("a-folder.dxf").string() + "\n");
    Result r = brisk("run " + target.string() + " --script " + script.string());
    EXPECT_NE(r.output.find("Save failed"), std::string::npos) << r.output;
    EXPECT_EQ(fs::file_size(target), before);
}

TEST(Cli, DrawingsThatAreNotDxfFilesAreRefused) {
    // Nothing ever writes to this FIFO. A run that opened it for plain reading would block and
    // hang the test, so it has to be recognised by its type first.
    Fifo fifo("drawing-fifo.dxf");
    fs::path dwg = scratch("made.dwg");
    // The zero bytes are added as a counted string because a literal would end at the first of
    // them.
    write(dwg, std::string("AC1032") + std::string(128, '\0'));
    fs::path script = scratch("nothing.scr");
    write(script, "");
    struct Case {
        std::string drawing, message;
    };
    const Case cases[] = {
        {fifo.path.string(), "brisk: cannot read '" + fifo.path.string() +
                                 "': it is a pipe (FIFO), not a regular file\n"},
        {dwg.string(), "brisk: " + dwg.string() +
                           ": this is a DWG drawing, which cannot be read; save it as DXF in the "
                           "program that made it and open the DXF file\n"},
        {scratch("").string(), "it is a folder, not a file"},
    };
    for (const Case& c : cases) {
        // The script is empty, so the refusal can only concern the drawing; `info` below must
        // refuse it with the same words.
        Split r = brisk_split("run " + c.drawing + " --script " + script.string());
        EXPECT_EQ(r.status, 1) << c.drawing;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.drawing << "\n" << r.err;
        Split info = brisk_split("info " + c.drawing);
        EXPECT_EQ(info.status, 1) << c.drawing;
        EXPECT_NE(info.err.find(c.message), std::string::npos) << c.drawing << "\n" << info.err;
    }
}

TEST(Cli, ScriptsAreReadAsStreams) {
    fs::path folder = scratch("folder.scr");
    fs::create_directories(folder);
    fs::path out = scratch("stream-out.dxf");
    fs::path bom = scratch("bom.scr");
    // The literal is split because a hex escape takes every hex digit that follows: the c of
    // "circle" would otherwise become part of \xBF.
    write(bom, "\xEF\xBB\xBF"
               "circle\n0,0\n12345.5\n");
    struct Case {
        std::string script, input, message; // message "" when it runs
    };
    // /dev/zero yields bytes without end and without a line break. Named as the script it is
    // refused for being a device; as standard input it is read as a stream until the first line
    // passes 65536 bytes. The input column matters only where the script is "-".
    const Case cases[] = {
        {folder.string(), "/dev/null",
         "brisk: cannot read the script " + folder.string() + ": it is a folder, not a file\n"},
        {"/dev/zero", "/dev/null",
         "brisk: cannot read the script /dev/zero: it is a device, not a regular file\n"},
        {"-", "/dev/zero",
         "brisk: standard input:1: the line is longer than 65536 bytes; the script stops here; " +
             out.string() + " is not saved\n"},
        {bom.string(), "/dev/null", ""},
        {"-", bom.string(), ""},
    };
    for (const Case& c : cases) {
        // Removed before every case, so that neither a saved nor an absent output can be left over
        // from the case before.
        fs::remove(out);
        Split r = brisk_split(
            "run " + example() + " --script " + c.script + " --output " + out.string(), c.input);
        if (c.message.empty()) {
            EXPECT_EQ(r.status, 0) << c.script << "\n" << r.err;
            EXPECT_EQ(r.err, "") << c.script;
            EXPECT_NE(read(out).find("12345.5"), std::string::npos) << c.script;
        } else {
            EXPECT_EQ(r.status, 1) << c.script;
            EXPECT_EQ(r.err, c.message) << c.script;
            EXPECT_FALSE(fs::exists(out)) << c.script;
        }
    }
    // A FIFO is read as its writer writes.
    Fifo fifo("script.fifo");
    fs::remove(out);
    // The writer must run in the background: opening a FIFO for writing blocks until a reader
    // opens it, so without the & the shell would never get as far as starting brisk.
    Split r = brisk_split(
        "run " + example() + " --script " + fifo.path.string() + " --output " + out.string(),
        "/dev/null",
        "printf 'circle\\n0,0\\n12345.5\\n' >" + fifo.path.string() + " 2>/dev/null & ");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(read(out).find("12345.5"), std::string::npos);
}

TEST(Cli, SavesRefuseWhatIsNotARegularFile) {
    Fifo fifo("save-fifo.dxf");
    fs::path script = scratch("save-to.scr");
    // --output onto a FIFO: refused, the FIFO stays.
    write(script, "circle\n0,0\n5\n");
    Split r = brisk_split("run " + example() + " --script " + script.string() + " --output " +
                          fifo.path.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brisk: cannot save " + fifo.path.string() + ": cannot write '" +
                         fifo.path.string() + "': it is a pipe (FIFO), not a regular file\n");
    // A save that moved a finished file over the name would leave a regular file here, so the type
    // is checked as well as the message.
    EXPECT_TRUE(fs::is_fifo(fifo.path));
    // SAVE onto it from the script: the same refusal, and a failed run.
    write(script, "circle\n0,0\n5\nsave\n" + fifo.path.string() + "\n");
    r = brisk_split("run " + example() + " --script " + script.string());
    EXPECT_EQ(r.status, 1);
    // Searched for and not compared whole, because a failed SAVE is followed by further lines on
    // standard error, such as the warning about unsaved changes.
    EXPECT_NE(r.err.find("Save failed: cannot write '" + fifo.path.string() +
                         "': it is a pipe (FIFO), not a regular file\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::is_fifo(fifo.path));
    // A symbolic link is written through: the link stays, its target changes.
    fs::path target = scratch("link-target.dxf"), link = scratch("link.dxf");
    write(target, "old");
    // Removes the link and not its target; create_symlink fails if the name exists.
    fs::remove(link);
    fs::create_symlink(target, link);
    write(script, "circle\n0,0\n5\n");
    r = brisk_split("run " + example() + " --script " + script.string() + " --output " +
                    link.string());
    EXPECT_EQ(r.status, 0) << r.err;
    // Replacing the name instead of writing through it would turn the link into a regular file and
    // leave "old" in the target.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_NE(read(target).find("CIRCLE"), std::string::npos);
}

TEST(Cli, RunSaysWhenWorkIsLost) {
    fs::path input = scratch("lost-input.dxf");
    fs::copy_file(example(), input, fs::copy_options::overwrite_existing);
    const std::string original = read(input);
    fs::path script = scratch("lost.scr");
    const std::string edit = "circle\n0,0\n5\n";
    const std::string warning = "warning: the script's changes to " + input.string() +
                                " are not saved (give --output FILE, or end the script with "
                                "QSAVE)\n";
    struct Case {
        std::string script, args;
        int status;
        std::string err; // all of standard error
    };
    // An edit without a save exits 0 with the warning; a redraw changes nothing, so nothing is
    // said; a failed save gives its own message, the warning and a closing line, in that order,
    // and exits 1. In the last case the shell turns the two quotes into an empty argument.
    const Case cases[] = {
        {edit, "", 0, warning},
        {"redraw\n", "", 0, ""},
        {edit + "save\n" + scratch("").string() + "\n", "", 1,
         "Save failed: cannot write '" + scratch("").string() + "': it is a folder, not a file\n" +
             warning + "brisk: a save in the script failed; see above\n"},
        {edit, "--output \"\"", 1, "brisk: --output needs a file name\n"},
    };
    for (const Case& c : cases) {
        write(script, c.script);
        Split r =
            brisk_split("run " + input.string() + " --script " + script.string() + " " + c.args);
        EXPECT_EQ(r.status, c.status) << c.script << c.args;
        EXPECT_EQ(r.err, c.err) << c.script << c.args;
        // The input must stay byte for byte the same, which also lets every case start from the
        // same drawing.
        EXPECT_EQ(read(input), original) << c.script << c.args;
    }
    // Prompts and echo go to standard output.
    write(script, edit);
    Split r = brisk_split("run " + input.string() + " --script " + script.string());
    EXPECT_NE(r.out.find("circle"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("warning"), std::string::npos) << r.out;
}

TEST(Cli, TheOutputIsTheDrawingsFileName) {
    fs::path input = scratch("named-input.dxf");
    fs::copy_file(example(), input, fs::copy_options::overwrite_existing);
    const std::string original = read(input);
    fs::path folder = scratch("named");
    fs::create_directories(folder);
    fs::path out = folder / "named-out.dxf";
    fs::remove(out);
    fs::path script = scratch("named.scr");
    // QSAVE writes the output, never the input; DWGNAME and DWGPREFIX name it.
    write(script, "setvar\ndwgname\n\nsetvar\ndwgprefix\n\ncircle\n0,0\n5\nqsave\n");
    // The empty line after each variable name answers the prompt for a new value and keeps the old
    // one; the prompt shows that value between < and >, which is what the checks below look for.
    Split r = brisk_split("run " + input.string() + " --script " + script.string() + " --output " +
                          out.string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("DWGNAME <\"named-out.dxf\">"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("DWGPREFIX <\"" + folder.string() + "/\">"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Saved " + out.string()), std::string::npos) << r.out;
    EXPECT_EQ(read(input), original);
    EXPECT_NE(read(out).find("CIRCLE"), std::string::npos);
    // Without --output QSAVE saves the drawing itself, and nothing is lost.
    write(script, "circle\n0,0\n5\nqsave\n");
    // This run changes the input, so it has to come after the comparison with the original above.
    r = brisk_split("run " + input.string() + " --script " + script.string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(read(input), original);
}

// With the output in another folder, a drawing named relative to the input
// is still found, and the saved drawing names it so that it finds it too.
TEST(Cli, FilesBesideTheInputAreFoundWhenTheOutputGoesElsewhere) {
    // The two folders are siblings, so the way from the saved drawing to the other one is
    // ../beside.
    fs::path from = scratch("beside"), to = scratch("elsewhere");
    fs::create_directories(from);
    fs::create_directories(to);
    fs::copy_file(example(), from / "plan.dxf", fs::copy_options::overwrite_existing);
    fs::copy_file(std::string(BRISK_SOURCE_DIR) + "/examples/doortag-v2.dxf",
                  from / "doortag-v2.dxf", fs::copy_options::overwrite_existing);
    fs::path script = scratch("beside.scr");
    write(script, "blocktoxref\nchoose 60811 DOORTAG\nclick OK\ndoortag-v2.dxf\n\n");
    fs::path out = to / "plan.dxf";
    Split r = brisk_split("run " + (from / "plan.dxf").string() + " --script " + script.string() +
                          " --output " + out.string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // A DXF file gives each value a line of its own. The line breaks on both sides make sure that
    // this is the whole stored path and not the tail of a longer one.
    EXPECT_NE(read(out).find("\n../beside/doortag-v2.dxf\n"), std::string::npos);
}

}  // namespace
