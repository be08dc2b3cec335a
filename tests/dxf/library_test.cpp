// Real drawings that no one here wrote: Debian's librecad-data library.
#include "compare.h"
#include "dxf/dxf.h"
#include "librecad_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace brisk {
namespace {

namespace fs = std::filesystem;
const fs::path& kLibrary = brisk::testing::kLibrecadLibrary;
using brisk::testing::librecad_drawings;

// Saved copies go here, named after their place in the library.
fs::path saved_path(const fs::path& file) {
    // Slashes become underscores so that the copies fit in one flat directory: a/b.dxf is saved as
    // a_b.dxf.
    std::string rel = fs::relative(file, kLibrary).string();
    std::replace(rel.begin(), rel.end(), '/', '_');
    return fs::path(BRISK_BINARY_DIR) / "librecad_saved" / rel;
}

// Reads a drawing, writes it, reads the copy and compares the two drawings in memory, so a copy
// may differ from its original as text and still pass.
TEST(LibrecadLibrary, EveryDrawingLoadsSavesAndReadsBackTheSame) {
    auto files = librecad_drawings();
    if (files.empty()) GTEST_SKIP() << kLibrary << " is absent (Debian package librecad-data)";
    fs::create_directories(fs::path(BRISK_BINARY_DIR) / "librecad_saved");
    int failures = 0;
    for (const fs::path& file : files) {
        auto first = dxf::read_file(file.string());
        if (!first.error.empty()) {
            ADD_FAILURE() << first.error;
            // Load errors and differences share one count, and the loop stops at the 21st. They
            // are added as failures without leaving the test, so one run can show many faulty
            // drawings, whereas a failed ASSERT below ends it at once.
            if (++failures > 20) break;
            continue;
        }
        std::string out = saved_path(file).string();
        ASSERT_EQ(dxf::write_file(*first.drawing, out), "");
        auto second = dxf::read_file(out);
        ASSERT_EQ(second.error, "") << file;
        std::string diff = test::compare_drawings(*first.drawing, *second.drawing);
        if (!diff.empty()) {
            ADD_FAILURE() << file << ": " << diff;
            if (++failures > 20) break;
        }
    }
}

// A missing interpreter and a missing module both give a non-zero status, and the callers then
// skip. Python's traceback is discarded, since absence is not an error here.
bool have_ezdxf() {
    return std::system("/usr/bin/python3 -c 'import ezdxf' 2>/dev/null") == 0;
}

TEST(EzdxfAudit, NewDrawingHasNoError) {
    if (!have_ezdxf()) GTEST_SKIP() << "ezdxf is absent (Debian package python3-ezdxf)";
    drawing::Drawing fresh;
    fresh.append(fresh.entities(),
                 drawing::GroupList{drawing::Group(0, "LINE"), drawing::Group(100, "AcDbEntity"),
                                    drawing::Group(8, "0"), drawing::Group(100, "AcDbLine"),
                                    drawing::Group(10, drawing::Vec3{}),
                                    drawing::Group(11, drawing::Vec3{1, 1, 0})});
    std::string path = std::string(BRISK_BINARY_DIR) + "/new_drawing.dxf";
    ASSERT_EQ(dxf::write_file(fresh, path), "");
    std::string cmd = std::string("/usr/bin/python3 ") + BRISK_EZDXF_AUDIT + " " + path;
    // The script's verdict arrives as its exit status; zero means the file passed.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

// Drawings of every version from an independent writer: they load, read back
// the same after a save, keep their texts, and pass ezdxf's audit.
TEST(EzdxfAudit, EveryVersionRoundTrips) {
    if (!have_ezdxf()) GTEST_SKIP() << "ezdxf is absent (Debian package python3-ezdxf)";
    fs::path dir = fs::path(BRISK_BINARY_DIR) / "ezdxf_versions";
    // Clears the output of an earlier run, so that an old file cannot stand in for one the script
    // failed to make. The script has to create the directory itself.
    fs::remove_all(dir);
    std::string make = std::string("/usr/bin/python3 ") + BRISK_EZDXF_MAKE + " " + dir.string();
    ASSERT_EQ(std::system(make.c_str()), 0);
    // The name picks the file, such as ezdxf_R12.dxf, and the enum value is the version the reader
    // must find in it.
    const std::pair<const char*, drawing::DxfVersion> versions[] = {
        {"R12", drawing::DxfVersion::R12},     {"R2000", drawing::DxfVersion::R2000},
        {"R2004", drawing::DxfVersion::R2004}, {"R2007", drawing::DxfVersion::R2007},
        {"R2010", drawing::DxfVersion::R2010}, {"R2013", drawing::DxfVersion::R2013},
        {"R2018", drawing::DxfVersion::R2018}};
    std::string saved_files;
    for (auto [name, version] : versions) {
        std::string path = (dir / (std::string("ezdxf_") + name + ".dxf")).string();
        auto first = dxf::read_file(path);
        ASSERT_EQ(first.error, "") << name;
        EXPECT_TRUE(first.warnings.empty()) << name << ": " << first.warnings[0];
        EXPECT_EQ(first.drawing->version, version) << name;
        // Without this flag, a drawing whose TEXT was lost would pass, as the loop would have
        // nothing to compare.
        bool found = false;
        const drawing::Drawing& d = *first.drawing;
        for (auto id = d.first_live(d.entities()); id != drawing::kNoObject; id = d.next_live(id))
            if (drawing::type_of(d.get(id)->groups) == "TEXT") {
                // An accented Latin letter and a Cyrillic one, which no single Western code page
                // holds together. DXF is UTF-8 from R2007 on and uses code pages before that, so
                // the text must come out the same from either form of storage.
                EXPECT_EQ(drawing::text_or(d.get(id)->groups, 1, ""), "Caf\u00e9 \u0416") << name;
                found = true;
            }
        EXPECT_TRUE(found) << name;
        std::string out = (dir / (std::string("saved_") + name + ".dxf")).string();
        ASSERT_EQ(dxf::write_file(d, out), "");
        auto second = dxf::read_file(out);
        ASSERT_EQ(second.error, "") << name;
        EXPECT_EQ(test::compare_drawings(d, *second.drawing), "") << name;
        // The leading space separates the paths and also parts the first one from the script's
        // name in the command below, so one run audits all the saved files.
        saved_files += " " + out;
    }
    std::string audit = std::string("/usr/bin/python3 ") + BRISK_EZDXF_AUDIT + saved_files;
    EXPECT_EQ(std::system(audit.c_str()), 0);
}

TEST(LibrecadLibrary, EzdxfAuditFindsNoErrorInWhatWeWrite) {
    auto files = librecad_drawings();
    if (files.empty()) GTEST_SKIP() << kLibrary << " is absent (Debian package librecad-data)";
    if (!have_ezdxf()) GTEST_SKIP() << "ezdxf is absent (Debian package python3-ezdxf)";
    fs::path dir = fs::path(BRISK_BINARY_DIR) / "librecad_audit";
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Each saved file beside its original: files whose original ezdxf
    // already faults are not held against us.
    std::ofstream manifest(dir / "manifest.txt");
    for (const fs::path& file : files) {
        auto r = dxf::read_file(file.string());
        // A drawing that cannot be read ends this test here, before the audit, since the manifest
        // would be incomplete.
        ASSERT_EQ(r.error, "") << file;
        std::string rel = fs::relative(file, kLibrary).string();
        std::replace(rel.begin(), rel.end(), '/', '_');
        ASSERT_EQ(dxf::write_file(*r.drawing, (dir / rel).string()), "");
        // One line for each drawing: the original's path, a tab, then the saved copy's path.
        manifest << file.string() << '\t' << (dir / rel).string() << '\n';
    }
    // Closing flushes the buffered lines to disk; without it the script, a separate process, could
    // read a manifest that is cut short.
    manifest.close();
    std::string cmd = std::string("/usr/bin/python3 ") + BRISK_EZDXF_AUDIT + " --manifest " +
                      (dir / "manifest.txt").string();
    // One status covers the whole library, so which drawing failed has to be looked up in the
    // script's output.
    int rc = std::system(cmd.c_str());
    EXPECT_EQ(rc, 0) << "ezdxf found errors; see the output above";
}

} // namespace
} // namespace brisk
