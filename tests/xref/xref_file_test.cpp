// Attaching drawings that are not regular files: refused or left out with a
// reason, never waited on.
#include "commands/session.h"
#include "commands/xref.h"
#include "drawing/drawing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace brisk {
namespace {

namespace fs = std::filesystem;

// Keeps what the session prints apart from its errors, so a test can search the error text alone.
class RecordingOutput : public commands::Output {
  public:
    void print(std::string_view text) override { printed += text; }
    void error(std::string_view text) override { errors += text; }
    std::string printed, errors;
};

// A drawing whose block "inner" is an external reference to `file`.
std::string refers_to(const std::string& file) {
    // In DXF group codes, 70 with value 4 marks the block as an external reference and 1 carries
    // its path, so `file` must sit alone on its line.
    return "  0\nSECTION\n  2\nBLOCKS\n"
           "  0\nBLOCK\n  8\n0\n  2\ninner\n 70\n4\n 10\n0\n 20\n0\n 30\n0\n  3\ninner\n  1\n" +
           file +
           "\n  0\nENDBLK\n  8\n0\n  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n  8\n0\n"
           " 10\n0\n 20\n0\n 30\n0\n 11\n1\n 21\n1\n 31\n0\n  0\nENDSEC\n  0\nEOF\n";
}

class XrefFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test runs going on at the same time out of each other's folders;
        // remove_all clears leftovers from a reused id.
        folder = fs::temp_directory_path() / ("brisk_xref_" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        // Nothing ever writes to this pipe, so a plain blocking open for reading would hang the
        // test instead of failing it.
        ASSERT_EQ(::mkfifo((folder / "pipe.dxf").c_str(), 0600), 0);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // any attach reads it.
        std::ofstream(folder / "outer.dxf") << refers_to("pipe.dxf");
        session = std::make_unique<commands::Session>(std::make_unique<drawing::Drawing>());
        // The session gets a pointer to `out`, which is declared before it and so outlives it.
        session->set_output(&out);
        // A saved drawing: the attach then follows the references for cycles.
        session->set_path((folder / "main.dxf").string());
    }
    void TearDown() override {
        session.reset();
        fs::remove_all(folder);
    }

    fs::path folder;
    RecordingOutput out;
    std::unique_ptr<commands::Session> session;
};

TEST_F(XrefFiles, AFifoIsRefusedWithoutWaiting) {
    std::string error;
    EXPECT_FALSE(commands::attach_xref(*session, "pipe.dxf", {}, 1, 1, 1, 0, error));
    EXPECT_EQ(error, "\"pipe.dxf\" cannot be attached: it is a pipe (FIFO), not a regular file");
    // A negative index means no such block: the refused attach must leave no definition behind.
    EXPECT_LT(session->drawing().find_block("pipe"), 0);
}

TEST_F(XrefFiles, ANestedFifoIsLeftOutWithAReason) {
    std::string error;
    EXPECT_TRUE(commands::attach_xref(*session, "outer.dxf", {}, 1, 1, 1, 0, error)) << error;
    EXPECT_GE(session->drawing().find_block("outer"), 0);
    // The attach itself succeeds, so the reason arrives through the session's output, with the
    // nested path given in full.
    EXPECT_NE(out.errors.find("External reference \"outer\": a drawing it refers to is left out: "
                              "cannot read '" +
                              (folder / "pipe.dxf").string() +
                              "': it is a pipe (FIFO), not a regular file"),
              std::string::npos)
        << out.errors;
}

} // namespace
} // namespace brisk
