// brisk batch as a user runs it: every drawing in a worker of its own, a
// failure kept to its drawing, the report, outputs never over inputs,
// strict scripts, shards, the shards spread by GNU parallel, and outputs
// laid out like the folders of the inputs.
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

using brisk::testing::TempDir;

// What one shell command left behind. The tests read a status of 0 as success, 1 as at least one
// failed drawing and 2 as a command line that was refused.
struct Result {
    int status;
    std::string output; // standard output and error together
};

// Runs the command through the shell by popen and blocks until it ends, so nothing here limits how
// long a command may take.
Result run(const std::string& command) {
    // The redirections are appended as text and bind to the last command only: in "cd X && brisk
    // ..." they apply to brisk, not to cd. Input from /dev/null gives a program that asks for
    // input an end of file instead of leaving it waiting on the terminal.
    FILE* p = popen((command + " 2>&1 </dev/null").c_str(), "r");
    std::string out;
    std::array<char, 4096> buf;
    size_t n;
    // Read up to the end of the output before pclose: closing the pipe while the command still
    // writes could end it with SIGPIPE and change its status.
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    int status = pclose(p);
    // An end by signal has no exit code. It becomes -1, which equals none of the statuses the
    // tests expect, so it cannot pass for an ordinary failure.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// A worker that crashes must die by its signal also in a sanitizer build,
// whose handler would otherwise catch the signal and exit with its report.
Result brisk(const std::string& args) {
    // The shell expands the inner part to the caller's own options and a colon, or to nothing when
    // there are none: "detect_leaks=0" becomes "detect_leaks=0:handle_segv=0", an unset variable
    // just "handle_segv=0". The setting goes through the environment, so processes that brisk
    // starts can inherit it.
    return run("ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0\" " +
               std::string(BRISK_EXE) + " " + args);
}

// Replaces a file that is already there; the folder must exist. The stream is a temporary that
// closes at the end of the statement, so the text is on disk before a command started next reads
// it.
void write(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// The whole file, byte for byte. A file that cannot be opened reads as an empty string, so a
// search for "ROOM 1" in an output that was not written fails as it should.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Source of the input copies and also the reference for "unchanged": a test compares an input with
// this file after a run to see that nothing was written to it.
const fs::path kPlan = fs::path(BRISK_SOURCE_DIR) / "examples/plan.dxf";

// Every text to upper case, then OVERKILL over everything.
const char* kCleanup = "tcase\nALL\n\ncheck UPPERCASE\nclick OK\noverkill\nALL\n\nclick OK\n";

// The record of `input` in a report, as one line of text.
std::string record_of(const std::string& report, const std::string& input) {
    // The closing quote is part of the search, so a path that is only the beginning of a longer
    // one does not match. The path must be spelled just as the report spells it, since nothing is
    // resolved or escaped here.
    size_t at = report.find("{\"input\": \"" + input + "\"");
    if (at == std::string::npos) return "";
    // The record ends before the first closing brace after its start, so this works only for
    // records without nested objects or braces in their values. With no brace at all, the rest of
    // the report is returned.
    return report.substr(at, report.find('}', at) - at);
}

// A temp folder with an "in" folder of plan copies and a script. The "out" folder is only named,
// not made, so a test that needs it beforehand has to create it.
struct Drawings {
    TempDir dir{"brisk-batch"};
    fs::path in, out, script;
    Drawings(const std::vector<std::string>& names, const std::string& script_text = kCleanup) {
        // EXPECT and not ASSERT, because a fatal assertion returns from the function, which does
        // not compile in a constructor.
        EXPECT_FALSE(dir.path().empty());
        in = dir.path() / "in";
        out = dir.path() / "out";
        script = dir.path() / "cleanup.scr";
        fs::create_directories(in);
        // copy_file throws when the target exists or its folder is missing, so names must be
        // distinct and without subfolders. A test that wants subfolders passes no names and copies
        // the files itself.
        for (const std::string& name : names)
            fs::copy_file(kPlan, in / name);
        write(script, script_text);
    }
    // Each path comes with a space before it, so the result can be put straight after other
    // arguments. The paths are not quoted for the shell and must hold no spaces.
    std::string list(const std::vector<std::string>& names) const {
        std::string s;
        for (const std::string& n : names) {
            s += ' ';
            s += (in / n).string();
        }
        return s;
    }
};

TEST(Batch, FailuresStayWithTheirDrawingAndTheReportHasEveryRecord) {
    // All four are copies of the same plan, so the contents cannot be what sets crash.dxf and
    // hang.dxf apart from the two that succeed. Only bad.dxf, written next, has contents of its
    // own.
    Drawings d({"a.dxf", "b.dxf", "crash.dxf", "hang.dxf"});
    write(d.in / "bad.dxf", "this is not a drawing\n");
    fs::path report = d.dir.path() / "report.json";
    // The failing drawings stand between and after the good ones, and three jobs share five
    // drawings, so b.dxf has to succeed although bad.dxf comes before it in the list.
    Result r =
        brisk("batch --script " + d.script.string() + " --output-dir " + d.out.string() +
              " --suffix -clean --jobs 3 --timeout 5 --report " + report.string() + " --module " +
              BATCH_TEST_MODULE + d.list({"a.dxf", "bad.dxf", "b.dxf", "crash.dxf", "hang.dxf"}));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("5 drawings: 2 done, 3 failed"), std::string::npos) << r.output;
    for (const char* name : {"a", "b"}) {
        std::string edited = read(d.out / (std::string(name) + "-clean.dxf"));
        EXPECT_NE(edited.find("ROOM 1"), std::string::npos) << name;
    }
    for (const char* name : {"bad", "crash", "hang"})
        EXPECT_FALSE(fs::exists(d.out / (std::string(name) + "-clean.dxf"))) << name;
    // With --output-dir the edits go to the copy only; the input still has the bytes of the plan.
    EXPECT_EQ(read(d.in / "a.dxf"), read(kPlan));

    std::string json = read(report);
    struct Case {
        const char* input;
        const char* status;
        const char* message;
    } cases[] = {
        {"a.dxf", "done", ""},
        {"b.dxf", "done", ""},
        {"bad.dxf", "failed", "bad.dxf"},
        {"crash.dxf", "failed", "the worker crashed (Segmentation fault)"},
        {"hang.dxf", "failed", "timed out after 5"},
    };
    // Failed drawings are held to the same record as finished ones: it names the output the
    // drawing was meant to have, such as out/crash-clean.dxf for crash.dxf, even though that file
    // must not exist.
    for (const Case& c : cases) {
        std::string record = record_of(json, (d.in / c.input).string());
        ASSERT_FALSE(record.empty()) << c.input << "\n" << json;
        EXPECT_NE(record.find(std::string("\"status\": \"") + c.status + "\""), std::string::npos)
            << record;
        // The done cases have an empty message, which is found at position 0 of any record, so
        // this check only bears on the failed ones.
        EXPECT_NE(record.find(c.message), std::string::npos) << record;
        EXPECT_NE(
            record.find("\"output\": \"" +
                        (d.out / c.input)
                            .replace_filename(fs::path(c.input).stem().string() + "-clean.dxf")
                            .string() +
                        "\""),
            std::string::npos)
            << record;
        EXPECT_NE(record.find("\"seconds\": "), std::string::npos) << record;
        // A worker that crashed or was timed out must have its memory reported too. The comma ends
        // the number, so only a plain zero matches.
        EXPECT_EQ(record.find("\"peak_memory_kb\": 0,"), std::string::npos) << record;
    }
}

TEST(Batch, NeverWritesOverAnInputUnlessInPlace) {
    Drawings d({"a.dxf", "b.dxf"});
    // This folder also has to exist for the path "other/../in/a.dxf" used below, as the system
    // looks up "other" before it goes back up.
    fs::create_directories(d.dir.path() / "other");
    fs::copy_file(kPlan, d.dir.path() / "other" / "a.dxf");
    // Same names in two folders keep apart, by their folders.
    std::string drawings =
        d.list({"a.dxf", "b.dxf"}) + " " + (d.dir.path() / "other/a.dxf").string();

    // The input folder as the output folder, and one drawing by two names.
    Result over = brisk("batch --script " + d.script.string() + " --output-dir " + d.in.string() +
                        d.list({"a.dxf", "b.dxf"}));
    // Both inputs lie directly in the input folder, so each output path would be the input itself.
    // Both are refused, and the files keep their bytes.
    EXPECT_EQ(over.status, 1);
    EXPECT_NE(over.output.find("is the input"), std::string::npos) << over.output;
    EXPECT_EQ(read(d.in / "a.dxf"), read(kPlan));
    EXPECT_EQ(read(d.in / "b.dxf"), read(kPlan));
    // The inputs now share only the temp folder, so the outputs are out/in/a.dxf, out/in/b.dxf and
    // out/other/a.dxf. The fourth path resolves to in/a.dxf and would give out/in/a.dxf again, so
    // it fails while the first three are done.
    Result twice = brisk("batch --script " + d.script.string() + " --output-dir " + d.out.string() +
                         drawings + " " + (d.dir.path() / "other/../in/a.dxf").string());
    EXPECT_EQ(twice.status, 1);
    EXPECT_NE(twice.output.find("is also the output of " + (d.in / "a.dxf").string()),
              std::string::npos)
        << twice.output;
    EXPECT_NE(twice.output.find("3 done, 1 failed"), std::string::npos) << twice.output;

    // In place, a tree stays a tree: each drawing over itself.
    Result in_place = brisk("batch --script " + d.script.string() + " --in-place" + drawings);
    EXPECT_EQ(in_place.status, 0) << in_place.output;
    EXPECT_NE(read(d.in / "b.dxf").find("ROOM 1"), std::string::npos);
    EXPECT_NE(read(d.dir.path() / "other/a.dxf").find("ROOM 1"), std::string::npos);
    // The folder layout used for --output-dir must not be applied in place: other/a.dxf goes back
    // to its own path, not to a second "other" below it.
    EXPECT_FALSE(fs::exists(d.dir.path() / "other/other"));
}

TEST(Batch, StrictScriptsFailAtTheLineThatMeetsNothing) {
    struct Case {
        const char* script;
        const char* message;
    } cases[] = {
        // TCASE finds no text on the empty layer, so its dialog never opens.
        {"tcase\nW\n-1000000,-1000000\n-999999,-999999\n\ncheck UPPERCASE\nclick OK\n",
         "cleanup.scr:6: the dialog action \"check UPPERCASE\" meets no open dialog"},
        {"line\n0,0\n1,1\n\nfrobnicate\n", "cleanup.scr:5: unknown command \"FROBNICATE\""},
    };
    for (const Case& c : cases) {
        // A fresh set for each script, so an output of the case before cannot disturb the check
        // that nothing was written.
        Drawings d({"a.dxf"}, c.script);
        Result r = brisk("batch --script " + d.script.string() + " --output-dir " + d.out.string() +
                         d.list({"a.dxf"}));
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(d.out / "a.dxf"));
        // `run` is lenient unless asked.
        Result lenient = brisk("run " + (d.in / "a.dxf").string() + " --script " +
                               d.script.string() + " --output " + (d.out / "a.dxf").string());
        // The same script and drawing that batch has just refused: without --strict the line that
        // meets nothing does not fail the run.
        EXPECT_EQ(lenient.status, 0) << lenient.output;
        Result strict = brisk("run " + (d.in / "a.dxf").string() + " --strict --script " +
                              d.script.string() + " --output " + (d.out / "b.dxf").string());
        EXPECT_EQ(strict.status, 1) << strict.output;
        EXPECT_NE(strict.output.find(c.message), std::string::npos) << strict.output;
    }
}

TEST(Batch, ShardsSplitTheListAndRefuseNonsense) {
    std::vector<std::string> names = {"a.dxf", "b.dxf", "c.dxf", "d.dxf", "e.dxf"};
    Drawings d(names);
    std::string list;
    for (const std::string& n : names)
        list += (d.in / n).string() + "\n";
    write(d.dir.path() / "list.txt", list);
    // Shards are dealt in turn, not cut into blocks: shard 2 of 2 takes the second and fourth of
    // the five names, b.dxf and d.dxf, which are indexes 1 and 3 below.
    Result r = brisk("batch --script " + d.script.string() + " --output-dir " + d.out.string() +
                     " --shard 2/2 --from-list " + (d.dir.path() / "list.txt").string());
    // Drawings left to the other shard do not count as failures.
    EXPECT_EQ(r.status, 0) << r.output;
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(fs::exists(d.out / names[i]), i % 2 == 1) << names[i];

    // A shard number must lie between 1 and the shard count, so both 3/2 and 0/2 are out of range.
    // Status 2 keeps a bad command line apart from status 1, where drawings were tried and failed.
    for (const char* args :
         {"--shard 3/2", "--shard 0/2", "--shard x", "--jobs 0", "--timeout -1", "--frobnicate"}) {
        Result bad = brisk("batch --script " + d.script.string() + " --output-dir " +
                           d.out.string() + " " + args + d.list({"a.dxf"}));
        EXPECT_EQ(bad.status, 2) << args << "\n" << bad.output;
    }
    // The script is required, and so is a place for the outputs: the second command names neither
    // --output-dir nor --in-place.
    EXPECT_EQ(brisk("batch --output-dir " + d.out.string() + d.list({"a.dxf"})).status, 2);
    EXPECT_EQ(brisk("batch --script " + d.script.string() + d.list({"a.dxf"})).status, 2);
}

// The README's form for many machines, with ":" (this machine) as the only
// login: every shard runs once, and together they do every drawing.
TEST(Batch, GnuParallelRunsTheShards) {
    if (run("command -v parallel").status != 0) GTEST_SKIP() << "GNU parallel is not installed";
    std::vector<std::string> names = {"a.dxf", "b.dxf", "c.dxf", "d.dxf", "e.dxf", "f.dxf"};
    Drawings d(names);
    write(d.dir.path() / "logins", ":\n");
    // parallel puts 1, 2 and 3 in place of each {}, both in the shard and in the report name, so
    // the shards do not write over one another's report. The first --jobs is parallel's own, the
    // second belongs to brisk. With six drawings, shard 1 does a and d, shard 2 b and e, shard 3 c
    // and f.
    std::string command =
        "parallel --will-cite --sshloginfile " + (d.dir.path() / "logins").string() + " --jobs 1 " +
        BRISK_EXE + " batch --jobs 1 --script " + d.script.string() + " --output-dir " +
        d.out.string() + " --report " + (d.dir.path() / "report-{}.json").string() +
        " --shard {}/3" + d.list(names) + " ::: 1 2 3";
    Result r = run(command);
    // parallel exits with a status other than 0 when a job fails, so 0 stands for all three
    // shards.
    EXPECT_EQ(r.status, 0) << r.output;
    for (const std::string& n : names)
        EXPECT_NE(read(d.out / n).find("ROOM 1"), std::string::npos) << n;
    for (int k = 1; k <= 3; ++k)
        EXPECT_TRUE(fs::exists(d.dir.path() / ("report-" + std::to_string(k) + ".json"))) << k;
}

// "{T}" in a case stands for the test's temp folder.
std::string at_temp(std::string text, const fs::path& temp) {
    // The search starts again from the front after each replacement, so the loop ends only because
    // the temp path itself does not contain "{T}".
    for (size_t at; (at = text.find("{T}")) != std::string::npos;)
        text.replace(at, 3, temp.string());
    return text;
}

// Paths in files and links are relative to the temp folder, and an empty cwd means that folder
// itself. The expect list is matched to inputs by index, so both must have the same length.
struct LayoutCase {
    const char* what;
    std::vector<std::string> files;                         // copies of the plan
    std::vector<std::pair<std::string, std::string>> links; // link -> target folder
    std::string cwd;                                        // where brisk runs
    std::vector<std::string> inputs;                        // as given
    std::string args;                                       // --output-dir and more
    std::vector<std::string> expect; // per input: its output, "!" and why it failed, "-" none
};

// Every case runs with a report; each input's record must name the output
// written (as the user's --output-dir spells it), or why nothing was, and no
// input may change.
void run_layout(const LayoutCase& c) {
    // Names the case in each failure message. A failed ASSERT in this function leaves only this
    // case, and the caller's loop goes on to the next.
    SCOPED_TRACE(c.what);
    TempDir temp("brisk-batch-layout");
    ASSERT_FALSE(temp.path().empty());
    const fs::path& t = temp.path();
    for (const std::string& f : c.files) {
        fs::create_directories((t / f).parent_path());
        fs::copy_file(kPlan, t / f);
    }
    // The standard call takes the target first and the link second, the reverse of the pair. The
    // files are copied before this because the folder that holds a link must already exist.
    for (const auto& link : c.links)
        fs::create_directory_symlink(t / link.second, t / link.first);
    write(t / "cleanup.scr", kCleanup);
    fs::path cwd = t / c.cwd;
    std::string list;
    for (const std::string& in : c.inputs)
        list += at_temp(in, t) + "\n";
    write(t / "list.txt", list);
    // brisk runs from the case's folder, so the script, report and list are given by absolute
    // paths; only the inputs and --output-dir may be relative. The && keeps brisk from running in
    // the wrong folder if cd fails.
    Result r = run("cd " + cwd.string() + " && " + BRISK_EXE + " batch --script " +
                   (t / "cleanup.scr").string() + " --report " + (t / "report.json").string() +
                   " --from-list " + (t / "list.txt").string() + " " + at_temp(c.args, t));
    bool all_done = true;
    std::string json = read(t / "report.json");
    for (size_t i = 0; i < c.inputs.size(); ++i) {
        std::string input = at_temp(c.inputs[i], t), want = at_temp(c.expect[i], t);
        // Looked up by the spelling in the list, so an input given as "./a/p2.dxf" must appear in
        // the report that way and not as a resolved path.
        std::string record = record_of(json, input);
        if (want == "-") { // another shard's
            EXPECT_EQ(record, "") << json;
            continue;
        }
        ASSERT_FALSE(record.empty()) << input << "\n" << json << "\n" << r.output;
        // The text after the mark only has to occur somewhere in the record, so a case may give
        // just the telling part of the message.
        if (want[0] == '!') {
            all_done = false;
            EXPECT_NE(record.find("\"status\": \"failed\""), std::string::npos) << record;
            EXPECT_NE(record.find(want.substr(1)), std::string::npos) << record;
            continue;
        }
        // One search for both fields, so they must stand side by side in this order, and the
        // output path must match to the last character: an --output-dir of "{T}/out/" gives
        // "{T}/out/p1.dxf" with a single slash.
        EXPECT_NE(record.find("\"output\": \"" + want + "\", \"status\": \"done\""),
                  std::string::npos)
            << record << "\n"
            << r.output;
        // A relative output is relative to the folder brisk ran in, not to the folder of the test
        // process.
        fs::path written = fs::path(want).is_absolute() ? fs::path(want) : cwd / want;
        EXPECT_NE(read(written).find("ROOM 1"), std::string::npos) << written;
    }
    // One refused input is enough for status 1, even when the others were written. Inputs of
    // another shard do not count.
    EXPECT_EQ(r.status, all_done ? 0 : 1) << r.output;
    for (const std::string& f : c.files)
        EXPECT_EQ(read(t / f), read(kPlan)) << f << " was written over";
}

TEST(BatchLayout, OutputsKeepTheFoldersOfTheInputs) {
    // An output is the output folder plus the input's path below the deepest folder common to all
    // inputs. From site/a, the inputs p1.dxf, ../b/p2.dxf and {T}/site/b/c/p3.dxf share {T}/site,
    // so "../../out" gets a/p1.dxf, b/p2.dxf and b/c/p3.dxf. With all inputs in one folder nothing
    // is added.
    const LayoutCase cases[] = {
        {"same names in two folders",
         {"site/a/p1.dxf", "site/b/p1.dxf"},
         {},
         "",
         {"{T}/site/a/p1.dxf", "{T}/site/b/p1.dxf"},
         "--output-dir {T}/out",
         {"{T}/out/a/p1.dxf", "{T}/out/b/p1.dxf"}},
        {"one folder of inputs lands straight in the output folder",
         {"site/a/p1.dxf", "site/a/p2.dxf"},
         {},
         "",
         {"{T}/site/a/p1.dxf", "{T}/site/a/p2.dxf"},
         "--output-dir {T}/out/",
         {"{T}/out/p1.dxf", "{T}/out/p2.dxf"}},
        {"a tree of several depths, with a suffix",
         {"site/p1.dxf", "site/a/b/c/p2.dxf", "site/a/p3.dxf"},
         {},
         "",
         {"{T}/site/a/b/c/p2.dxf", "{T}/site/p1.dxf", "{T}/site/a/p3.dxf"},
         "--output-dir {T}/out --suffix -clean",
         {"{T}/out/a/b/c/p2-clean.dxf", "{T}/out/p1-clean.dxf", "{T}/out/a/p3-clean.dxf"}},
        {"'..' is resolved before the common folder is found",
         {"site/a/p1.dxf", "site/b/p2.dxf"},
         {},
         "",
         {"{T}/site/a/../b/p2.dxf", "{T}/site/b/../a/p1.dxf"},
         "--output-dir {T}/out",
         {"{T}/out/b/p2.dxf", "{T}/out/a/p1.dxf"}},
        {"a linked folder counts as the folder it links to",
         {"site/real/p1.dxf", "site/real/p2.dxf"},
         {{"elsewhere", "site/real"}},
         "",
         {"{T}/elsewhere/p1.dxf", "{T}/site/real/p2.dxf"},
         "--output-dir {T}/out",
         {"{T}/out/p1.dxf", "{T}/out/p2.dxf"}},
        {"relative and absolute inputs, a relative output folder",
         {"site/a/p1.dxf", "site/b/p2.dxf", "site/b/c/p3.dxf"},
         {},
         "site/a",
         {"p1.dxf", "../b/p2.dxf", "{T}/site/b/c/p3.dxf"},
         "--output-dir ../../out",
         {"../../out/a/p1.dxf", "../../out/b/p2.dxf", "../../out/b/c/p3.dxf"}},
        {"relative inputs with no folder of their own",
         {"site/p1.dxf", "site/a/p2.dxf"},
         {},
         "site",
         {"p1.dxf", "./a/p2.dxf"},
         "--output-dir out",
         {"out/p1.dxf", "out/a/p2.dxf"}},
        // Each shard alone holds one folder; the layout still starts at the
        // folder common to the whole list.
        {"a shard lays out by the whole list",
         {"site/a/p1.dxf", "site/b/p1.dxf", "site/b/p2.dxf"},
         {},
         "",
         {"{T}/site/a/p1.dxf", "{T}/site/b/p1.dxf", "{T}/site/b/p2.dxf"},
         "--output-dir {T}/out --shard 2/2",
         {"-", "{T}/out/b/p1.dxf", "-"}},
    };
    for (const LayoutCase& c : cases)
        run_layout(c);
}

TEST(BatchLayout, NoOutputLandsOnAnInputOrOnAnotherOutput) {
    // Outputs are compared with the whole input list, later entries included. In the second run
    // site/a/p1.dxf would become site/clean/a/p1.dxf, which is the next input, so it is refused;
    // that input itself goes to site/clean/clean/a/p1.dxf. When several names lead to one drawing,
    // the first in the list gets the output and the others fail with a message naming it.
    const LayoutCase cases[] = {
        {"the output folder inside the input tree",
         {"site/a/p1.dxf", "site/b/p1.dxf"},
         {},
         "",
         {"{T}/site/a/p1.dxf", "{T}/site/b/p1.dxf"},
         "--output-dir {T}/site/clean",
         {"{T}/site/clean/a/p1.dxf", "{T}/site/clean/b/p1.dxf"}},
        {"the output folder is one of the input folders",
         {"site/a/p1.dxf", "site/b/p1.dxf"},
         {},
         "",
         {"{T}/site/a/p1.dxf", "{T}/site/b/p1.dxf"},
         "--output-dir {T}/site/a",
         {"{T}/site/a/a/p1.dxf", "{T}/site/a/b/p1.dxf"}},
        {"a second run over the tree, earlier outputs among the inputs",
         {"site/a/p1.dxf", "site/clean/a/p1.dxf"},
         {},
         "",
         {"{T}/site/a/p1.dxf", "{T}/site/clean/a/p1.dxf"},
         "--output-dir {T}/site/clean",
         {"!its output {T}/site/clean/a/p1.dxf is the input {T}/site/clean/a/p1.dxf",
          "{T}/site/clean/clean/a/p1.dxf"}},
        {"the tree's top as the output folder",
         {"site/p1.dxf", "site/a/p1.dxf"},
         {},
         "",
         {"{T}/site/p1.dxf", "{T}/site/a/p1.dxf"},
         "--output-dir {T}/site",
         {"!is the input {T}/site/p1.dxf", "!is the input {T}/site/a/p1.dxf"}},
        {"one drawing by two names",
         {"site/a/p1.dxf", "site/b/p2.dxf"},
         {{"site/link", "site/a"}},
         "",
         {"{T}/site/a/p1.dxf", "{T}/site/link/p1.dxf", "{T}/site/b/../a/p1.dxf",
          "{T}/site/b/p2.dxf"},
         "--output-dir {T}/out",
         {"{T}/out/a/p1.dxf", "!is also the output of {T}/site/a/p1.dxf",
          "!is also the output of {T}/site/a/p1.dxf", "{T}/out/b/p2.dxf"}},
    };
    for (const LayoutCase& c : cases)
        run_layout(c);
}

// A folder that cannot be made fails the drawings meant for it; the others go on.
TEST(BatchLayout, AFolderThatCannotBeMadeFailsItsDrawingsOnly) {
    // No names are passed, because these copies lie in subfolders that the constructor does not
    // make.
    Drawings d({});
    for (const char* f : {"a/p1.dxf", "a/p2.dxf", "b/p1.dxf"}) {
        fs::create_directories((d.in / f).parent_path());
        fs::copy_file(kPlan, d.in / f);
    }
    fs::create_directories(d.out);
    // A plain file named "a" takes the place where the folder for out/a/p1.dxf and out/a/p2.dxf is
    // needed. The output folder is made first, as write does not create folders.
    write(d.out / "a", "a file where the folder should be\n");
    fs::path report = d.dir.path() / "report.json";
    Result r = brisk("batch --script " + d.script.string() + " --output-dir " + d.out.string() +
                     " --report " + report.string() + d.list({"a/p1.dxf", "a/p2.dxf", "b/p1.dxf"}));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("3 drawings: 1 done, 2 failed"), std::string::npos) << r.output;
    std::string json = read(report);
    for (const char* f : {"a/p1.dxf", "a/p2.dxf"}) {
        std::string record = record_of(json, (d.in / f).string());
        EXPECT_NE(record.find("\"status\": \"failed\""), std::string::npos) << record;
        EXPECT_NE(
            record.find("cannot make the folder " + (d.out / "a").string() + " for its output"),
            std::string::npos)
            << record;
    }
    // The file in the way is neither removed nor replaced, and b/p1.dxf, whose folder can be made,
    // is still done.
    EXPECT_EQ(read(d.out / "a"), "a file where the folder should be\n");
    EXPECT_NE(read(d.out / "b/p1.dxf").find("ROOM 1"), std::string::npos);
}

} // namespace
