// Files that are not drawings: FIFOs, devices, folders and DWG files are
// refused with a reason, never waited on or written over; a symbolic link
// is saved through to its target.
#include "drawing/drawing.h"
#include "dxf/dxf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace brisk {
namespace {

namespace fs = std::filesystem;

// Checks how the DXF reader and writer treat paths and bytes that are not plain drawing files. The
// disk tests build odd files in a folder from scratch(), pass their paths to the dxf functions and
// compare the returned text, where an empty string from a save means success. The folder name
// joins the process id and the test name, so tests running side by side do not share one, and
// leftovers under that name are removed first. The folder goes away in the last line of a test.
fs::path scratch() {
    fs::path dir = fs::temp_directory_path() /
                   ("brisk_file_kinds_" + std::to_string(::getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(DxfFileKinds, ReadRefusesWhatIsNotADrawingFile) {
    fs::path dir = scratch();
    // Nothing writes to this pipe, so a reader that opened it in the ordinary blocking way would
    // hang the test.
    ASSERT_EQ(::mkfifo((dir / "pipe.dxf").c_str(), 0600), 0);
    std::string dwg = (dir / "plan.dxf").string();
    // The DWG bytes sit under a .dxf name, so the refusal has to come from the content. The
    // temporary stream closes at the end of the statement, which puts the bytes on disk before the
    // read.
    std::ofstream(dwg, std::ios::binary) << std::string("AC1032") + std::string(64, '\0');
    struct Case {
        std::string path, message;
    };
    const Case cases[] = {
        {(dir / "pipe.dxf").string(), "cannot read '" + (dir / "pipe.dxf").string() +
                                          "': it is a pipe (FIFO), not a regular file"},
        {"/dev/null", "cannot read '/dev/null': it is a device, not a regular file"},
        {dir.string(), "cannot read '" + dir.string() + "': it is a folder, not a file"},
        {dwg, dwg + ": this is a DWG drawing, which cannot be read; save it as DXF in the program "
                    "that made it and open the DXF file"},
    };
    for (const Case& c : cases) {
        dxf::ReadResult r = dxf::read_file(c.path);
        EXPECT_FALSE(r.drawing) << c.path;
        EXPECT_EQ(r.error, c.message);
    }
    fs::remove_all(dir);
}

TEST(DxfFileKinds, DwgIsKnownByItsVersionNotByItsName) {
    for (const char* version : {"AC1015", "AC1018", "AC1032"}) {
        std::string data = std::string(version) + std::string(26, '\0');
        EXPECT_NE(dxf::read_memory(data, "x.dxf").error.find("DWG drawing"), std::string::npos)
            << version;
    }
    // A text file that happens to start with the letters stays a DXF matter.
    EXPECT_EQ(dxf::read_memory("AC1032 is no group code\n", "x.dxf").error.find("DWG"),
              std::string::npos);
}

TEST(DxfFileKinds, SaveRefusesFoldersAndFifosAndLeavesThem) {
    fs::path dir = scratch();
    ASSERT_EQ(::mkfifo((dir / "pipe.dxf").c_str(), 0600), 0);
    fs::create_directories(dir / "folder.dxf");
    // The link text is relative and resolves against the folder of the link, so it leads to the
    // pipe made above.
    fs::create_symlink("pipe.dxf", dir / "to-pipe.dxf");
    drawing::Drawing d;
    struct Case {
        fs::path target;
        std::string message;
    };
    const Case cases[] = {
        {dir / "pipe.dxf", "it is a pipe (FIFO), not a regular file"},
        {dir / "folder.dxf", "it is a folder, not a file"},
        {dir / "to-pipe.dxf", "it is a pipe (FIFO), not a regular file"},
    };
    for (const Case& c : cases) {
        std::string expected = "cannot write '" + c.target.string() + "': " + c.message;
        EXPECT_EQ(dxf::check_save_target(c.target.string()), expected);
        EXPECT_EQ(dxf::write_file(d, c.target.string()), expected);
    }
    EXPECT_TRUE(fs::is_fifo(dir / "pipe.dxf"));
    EXPECT_TRUE(fs::is_directory(dir / "folder.dxf"));
    // is_symlink looks at the link itself, so a save that had put a regular file in its place
    // would fail here.
    EXPECT_TRUE(fs::is_symlink(dir / "to-pipe.dxf"));
    // Nothing was left beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);
    fs::remove_all(dir);
}

TEST(DxfFileKinds, SaveThroughALinkReplacesItsTarget) {
    fs::path dir = scratch();
    fs::create_directories(dir / "real");
    std::ofstream(dir / "real" / "plan.dxf") << "old";
    fs::create_symlink("real/plan.dxf", dir / "link.dxf");
    // This one takes two hops: link-to-link.dxf, link.dxf, then real/plan.dxf.
    fs::create_symlink(dir / "link.dxf", dir / "link-to-link.dxf");
    drawing::Drawing d;
    for (const char* name : {"link.dxf", "link-to-link.dxf"}) {
        EXPECT_EQ(dxf::check_save_target((dir / name).string()), "");
        EXPECT_EQ(dxf::write_file(d, (dir / name).string()), "") << name;
        EXPECT_TRUE(fs::is_symlink(dir / name));
        EXPECT_EQ(slurp(dir / "real" / "plan.dxf"), dxf::write_string(d)) << name;
        // The old text goes back in, so the second link cannot pass on what the first one wrote.
        std::ofstream(dir / "real" / "plan.dxf") << "old";
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}

} // namespace
} // namespace brisk
