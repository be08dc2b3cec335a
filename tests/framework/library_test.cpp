// Loading resource libraries by file name, and strings from the current
// resource handle.
#include "framework/presenter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fw = brisk::framework;
namespace fs = std::filesystem;

namespace {

// Tests AfxLoadLibrary and AfxLoadString against resource files written on the spot. The fixture
// fills a temporary folder, makes it the resource directory and installs a module state of its
// own; a name such as texts.dll is then answered by texts.rc in that folder. Strings come through
// the resource handle of the current module state, so the tests load, set the handle and then
// read. A refused load returns null and leaves its reason in last_resource_error().
void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

// The resource folder and module state are process-wide, so both are saved here and put back in
// TearDown. The .rc files go one level below root_, which leaves room for files that lie outside
// the resource folder.
class ResourceLibraryTest : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/brisk-fw-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::create_directory(root_ / "resources");
        write_file(root_ / "resources" / "texts.rc",
                   "STRINGTABLE\nBEGIN\n  10 \"Hello world\"\n  11 \"Second\"\nEND\n");
        // Entry 11 lacks its quotes and stands on the fourth line of the file, the number the
        // error message has to give.
        write_file(root_ / "resources" / "broken.rc",
                   "STRINGTABLE\nBEGIN\n  10 \"fine\"\n  11 unquoted\nEND\n");
        saved_dir_ = fw::resource_directory();
        fw::set_resource_directory((root_ / "resources").string());
        saved_state_ = AfxSetModuleState(&state_);
    }
    void TearDown() override {
        AfxSetModuleState(saved_state_);
        fw::set_resource_directory(saved_dir_);
        fs::remove_all(root_);
    }

    fs::path root_;
    std::string saved_dir_;
    AFX_MODULE_STATE state_;
    AFX_MODULE_STATE* saved_state_ = nullptr;
};

TEST_F(ResourceLibraryTest, LoadsStringsFromCurrentResourceHandle) {
    HINSTANCE library = AfxLoadLibrary("texts.dll");
    ASSERT_NE(library, nullptr) << fw::last_resource_error();
    EXPECT_EQ(fw::last_resource_error(), "");
    AfxSetResourceHandle(library);
    EXPECT_EQ(state_.resource_handle, library);

    char buffer[64] = "junk";
    EXPECT_EQ(AfxLoadString(10, buffer, sizeof buffer), 11);
    EXPECT_STREQ(buffer, "Hello world");

    char small[6];
    EXPECT_EQ(AfxLoadString(10, small, sizeof small), 5); // cut to size - 1
    EXPECT_STREQ(small, "Hello");

    // A miss also empties the buffer, which still held "Hello world" from the first call.
    EXPECT_EQ(AfxLoadString(99, buffer, sizeof buffer), 0); // no such string
    EXPECT_STREQ(buffer, "");
    // With size 0 there is no room even for a terminator.
    EXPECT_EQ(AfxLoadString(10, buffer, 0), 0);
    EXPECT_EQ(AfxLoadString(10, nullptr, 10), 0);

    // Another module state has a resource handle of its own.
    AFX_MODULE_STATE other;
    // The call hands back the state that was current. The new one is a local variable, so state_
    // must be current again before this test returns.
    AFX_MODULE_STATE* before = AfxSetModuleState(&other);
    EXPECT_EQ(before, &state_);
    EXPECT_EQ(AfxLoadString(10, buffer, sizeof buffer), 0);
    AfxSetModuleState(&state_);
    // The handle set earlier is still in state_: "Second" has six characters.
    EXPECT_EQ(AfxLoadString(11, buffer, sizeof buffer), 6);

    EXPECT_TRUE(AfxFreeLibrary(library));
    // A released handle that is still current is not used.
    EXPECT_EQ(AfxLoadString(10, buffer, sizeof buffer), 0);
    // A second release of the same handle is answered with false.
    EXPECT_FALSE(AfxFreeLibrary(library));
    EXPECT_FALSE(AfxFreeLibrary(nullptr));
    AfxSetResourceHandle(nullptr);
}

struct RefusedName {
    const char* name;
    const char* message;
};

// Reuses the fixture, so each name is tried against a freshly made folder.
class RefusedLibraryName : public ResourceLibraryTest,
                           public testing::WithParamInterface<RefusedName> {};

TEST_P(RefusedLibraryName, IsNotLoaded) {
    // The file exists beside the resource folder, so only the refusal keeps it out.
    write_file(root_ / "texts.rc", "STRINGTABLE\nBEGIN\n 1 \"outside\"\nEND\n");
    // This file makes the "sub/" names point at something real, so a loader that accepted them
    // would succeed and fail the test.
    fs::create_directory(root_ / "resources" / "sub");
    write_file(root_ / "resources" / "sub" / "texts.rc", "STRINGTABLE\nBEGIN\n 1 \"x\"\nEND\n");
    EXPECT_EQ(AfxLoadLibrary(GetParam().name), nullptr);
    EXPECT_NE(fw::last_resource_error().find(GetParam().message), std::string::npos)
        << fw::last_resource_error();
}

// Backslash and drive colon are ordinary file name characters on Linux, but they are refused as
// well. The last name passes the name checks and fails at opening, with the .rc name in its
// message.
INSTANTIATE_TEST_SUITE_P(Names, RefusedLibraryName,
                         testing::Values(RefusedName{"../texts.dll", "directory part"},
                                         RefusedName{"sub/texts.dll", "directory part"},
                                         RefusedName{"sub\\texts.dll", "directory part"},
                                         RefusedName{"C:texts.dll", "directory part"},
                                         RefusedName{"..texts.dll", "directory part"},
                                         RefusedName{"texts.rc", "not a resource library name"},
                                         RefusedName{"texts", "not a resource library name"},
                                         RefusedName{".dll", "not a resource library name"},
                                         RefusedName{"", "no resource library name"},
                                         RefusedName{"missing.dll",
                                                     "missing.rc: cannot be opened"}));

TEST_F(ResourceLibraryTest, RefusesNullName) {
    EXPECT_EQ(AfxLoadLibrary(nullptr), nullptr);
    EXPECT_NE(fw::last_resource_error().find("no resource library name"), std::string::npos);
}

TEST_F(ResourceLibraryTest, BrokenFileIsReportedWithFileAndLine) {
    EXPECT_EQ(AfxLoadLibrary("broken.dll"), nullptr);
    std::string expected =
        "resource file " + (root_ / "resources" / "broken.rc").string() + ": line 4: ";
    // rfind with position 0 can match only at the start, so this tests the beginning of the
    // message and leaves the wording after the line number open.
    EXPECT_EQ(fw::last_resource_error().rfind(expected, 0), 0u) << fw::last_resource_error();
}

TEST_F(ResourceLibraryTest, NeverLooksInTheWorkingDirectory) {
    // The working directory holds the file; the resource folder does not.
    fs::path work = root_ / "work";
    fs::create_directory(work);
    write_file(work / "only.rc", "STRINGTABLE\nBEGIN\n 1 \"from cwd\"\nEND\n");
    // The working directory belongs to the whole process, so it is kept for restoring.
    fs::path cwd = fs::current_path();
    fs::current_path(work);
    HINSTANCE found = AfxLoadLibrary("only.dll");
    fw::set_resource_directory("");
    HINSTANCE unset = AfxLoadLibrary("only.dll");
    // Copied at once, because the next load replaces the stored message.
    std::string unset_error = fw::last_resource_error();
    fw::set_resource_directory(".");
    HINSTANCE relative = AfxLoadLibrary("only.dll");
    std::string relative_error = fw::last_resource_error();
    // Restored ahead of the expectations, and before TearDown deletes the folder the process
    // stands in.
    fs::current_path(cwd);

    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(unset, nullptr);
    EXPECT_NE(unset_error.find("resource folder is not known"), std::string::npos);
    EXPECT_EQ(relative, nullptr);
    EXPECT_NE(relative_error.find("not an absolute path"), std::string::npos);
}

TEST_F(ResourceLibraryTest, ExtensionCaseDoesNotMatter) {
    HINSTANCE library = AfxLoadLibrary("texts.DLL");
    ASSERT_NE(library, nullptr) << fw::last_resource_error();
    EXPECT_TRUE(AfxFreeLibrary(library));
}

} // namespace
