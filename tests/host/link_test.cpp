// The link between host and module: loading, registration, dispatch by
// function code, unloading.
#include "drawing/selection.h"
#include "drawing/undo.h"
#include "host_fixture.h"
#include "sds/sds_abi.h"
#include "temp_dir.h"

#include <filesystem>
#include <fstream>

namespace brisk::testing {
namespace {

// The position in this list is the function code the module registers for the name, counted from
// 0, so the order matters: c:tcase is 14. A new command also changes the counts and code limits in
// the tests below.
const char* kNames[] = {"c:textfit", "c:txtexp",       "c:txt2mtxt", "c:ncopy",   "c:btrim",
                        "c:bextend", "c:torient",      "c:tcircle",  "c:tcount",  "c:blockreplace",
                        "c:mocoro",  "c:copym",        "c:exoffset", "c:tjust",   "c:tcase",
                        "c:blocktoxref", "c:clipit",   "c:overkill"};

class LinkTest : public HostTest {
  protected:
    // Opens a host without its module, so that a test can set up the link, such as its
    // defun_filter, before the names are registered.
    void open_unloaded() {
        app::HostOptions options;
        options.resource_dir = resource_dir();
        options.load_module = false;
        std::string error;
        host = app::Host::open("", options, error);
        ASSERT_TRUE(host) << error;
        host->session().set_output(&out);
    }
};

TEST_F(LinkTest, LoadRegistersTheEighteenCommandsByIndex) {
    open();
    const auto& f = host->link().functions();
    ASSERT_EQ(f.size(), 18u);
    for (int i = 0; i < 18; ++i) {
        ASSERT_TRUE(f.count(kNames[i])) << kNames[i];
        EXPECT_EQ(f.at(kNames[i]), i) << kNames[i];
    }
    // The lookup ignores case and returns the registered name, or an empty string when there is
    // none.
    EXPECT_EQ(host->link().find_command("TCASE"), "c:tcase");
    EXPECT_EQ(host->link().find_command("_tcase"), "");  // prefixes are the command line's
}

TEST_F(LinkTest, RegistrationStopsAtTheFirstRefusedName) {
    open_unloaded();
    int calls = 0;
    // The filter accepts five names and refuses the sixth, c:bextend at index 5. The five before
    // it stay registered although the load as a whole fails.
    host->link().defun_filter = [&](const std::string&, int) { return ++calls != 6; };
    std::string error;
    EXPECT_FALSE(host->link().load(module_path(), error));
    EXPECT_EQ(calls, 6);  // the seventh name is never tried
    const auto& f = host->link().functions();
    EXPECT_EQ(f.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(f.count(kNames[i])) << kNames[i];
    EXPECT_FALSE(f.count("c:bextend"));
}

TEST_F(LinkTest, UnknownFunctionCodesFailAndTheLoopGoesOn) {
    open();
    // Valid codes run from 0 to 17, so 18 is the first one past the end and -1 lies just below the
    // start.
    for (int code : {18, -1, 1000}) {
        // Cleared on each round, so a message left by the code before cannot satisfy the check.
        out.errors.clear();
        EXPECT_EQ(host->link().call_code(code), sds::RSERR) << code;
        EXPECT_NE(out.errors.find("Received nonexistent function code."), std::string::npos);
    }
    // Any other request is answered with a plain result and does nothing.
    EXPECT_EQ(host->link().request(14), sds::RSRSLT);
    // The module still answers a real call.
    EXPECT_EQ(host->link().call_code(0), sds::RSRSLT);
}

TEST_F(LinkTest, EscapeNotificationReachesTheModuleSafely) {
    open();
    host->link().notify_escape();  // a key the module only records
    // Cancels TCASE at its first prompt; calling the same command by its code 14 afterwards shows
    // that the module still answers.
    run({"tcase", "^C"});
    EXPECT_EQ(host->link().call_code(14), sds::RSRSLT);
}

TEST_F(LinkTest, UnloadAndLoadAgainStartsFresh) {
    open();
    // Only the module goes away here; the host and its drawing stay open, and the same link loads
    // it again.
    host->link().unload();
    EXPECT_FALSE(host->link().loaded());
    std::string error;
    ASSERT_TRUE(host->link().load(module_path(), error)) << error;
    EXPECT_EQ(host->link().functions().size(), 18u);
}

TEST_F(LinkTest, MissingModuleIsReported) {
    app::HostOptions options;
    options.module_path = "/nonexistent/libnothing.so";
    std::string error;
    // A local host is used because opening is expected to fail, which leaves the fixture's own
    // host empty for TearDown.
    auto h = app::Host::open("", options, error);
    EXPECT_FALSE(h);
    EXPECT_NE(error.find("/nonexistent/libnothing.so"), std::string::npos) << error;
}

TEST_F(LinkTest, MissingResourcesAreReportedAndCommandsStillEnd) {
    TempDir folder("brisk-no-resources");
    std::filesystem::path empty = folder.path();
    app::HostOptions options;
    options.module_path = module_path();
    options.resource_dir = empty.string();
    std::string error;
    host = app::Host::open("", options, error);
    // An empty resource folder does not stop the module from loading; the lack shows only when a
    // command wants its dialog.
    ASSERT_TRUE(host) << error;
    host->session().set_output(&out);
    add_text("TEXT", "abc");
    // The selection is answered as usual, and the last line is the answer for the dialog. The
    // checks below then look at the state a command must restore however it ends: CMDECHO back at
    // 1 and no undo group left open.
    run({"tcase", "ALL", "", "click OK"});
    // No dialog template: nothing changes, and the command closes its frame.
    EXPECT_EQ(session().var_int("CMDECHO"), 1);
    EXPECT_FALSE(session().journal().group_open());
}

}  // namespace
}  // namespace brisk::testing
