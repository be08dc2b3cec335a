// BLOCKTOXREF and BLOCKREPLACE end to end from scripts, and the host's
// external references they rely on. Fixtures: data/make_fixtures.py.
#include "commands/xref.h"
#include "drawing/group.h"
#include "drawing/undo.h"
#include "dxf/dxf.h"
#include "host/host_fixture.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <numbers>

#include <unistd.h>

namespace brisk::testing {
namespace {

namespace fs = std::filesystem;
using drawing::ObjectId;

class BlockToolsTest : public HostTest {
  protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("brisk_blocks_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const auto& entry :
             fs::directory_iterator(fs::path(BRISK_SOURCE_DIR) / "tests/blocks/data"))
            fs::copy_file(entry.path(), folder / entry.path().filename());
        open((folder / "nested.dxf").string());
    }
    void TearDown() override {
        HostTest::TearDown();
        fs::remove_all(folder);
    }

    // Block names of the live references, by where they live: "" for model
    // space, else the containing block's name.
    std::multimap<std::string, std::string> references() {
        std::multimap<std::string, std::string> out;
        drawing::Drawing& d = drawing();
        auto scan = [&](const std::string& where, drawing::ContainerId c) {
            for (ObjectId id = d.first_live(c); id; id = d.next_live(id))
                if (drawing::type_of(d.get(id)->groups) == "INSERT")
                    out.emplace(where, drawing::text_or(d.get(id)->groups, 2, ""));
        };
        scan("", d.entities());
        for (uint32_t i = 0; i < d.blocks().size(); ++i)
            if (d.blocks()[i].life == drawing::Life::Live)
                scan(d.block_name(i), d.blocks()[i].container);
        return out;
    }

    // The first live model-space reference of `block`.
    ObjectId model_reference(const std::string& block) {
        drawing::Drawing& d = drawing();
        for (ObjectId id = d.first_live(d.entities()); id; id = d.next_live(id))
            if (drawing::type_of(d.get(id)->groups) == "INSERT" &&
                drawing::text_or(d.get(id)->groups, 2, "") == block)
                return id;
        return drawing::kNoObject;
    }

    bool has_block(const std::string& name) { return drawing().find_block(name) >= 0; }

    // Saves the drawing and runs ezdxf on it: the audit, then `check`.
    std::string ezdxf(const std::string& check) {
        std::string saved = (folder / "saved.dxf").string();
        EXPECT_EQ(dxf::write_file(drawing(), saved), "");
        std::string script = "import ezdxf\nd = ezdxf.readfile('" + saved +
                             "')\na = d.audit()\nprint(len(a.errors))\n" + check + "\n";
        std::string command = "/usr/bin/python3 -c \"" + script + "\" 2>&1";
        std::string result;
        if (FILE* p = ::popen(command.c_str(), "r")) {
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, p))
                result += buffer;
            ::pclose(p);
        }
        return result;
    }

    fs::path folder;
};

// The model-space and nested references of nested.dxf, OLD replaced by `name`.
std::multimap<std::string, std::string> expected_references(const std::string& name) {
    return {{"", name}, {"", "TOP"}, {"", "NEW"}, {"MID", name}, {"TOP", "MID"}, {"TOP", "NEW"}};
}

// After BLOCKTOXREF with part.dxf: its own block comes along.
std::multimap<std::string, std::string> xref_references() {
    auto out = expected_references("part");
    out.emplace("part", "part|BOLT");
    return out;
}

TEST_F(BlockToolsTest, BlockToXrefPointsEveryReferenceAtTheAttachedDrawing) {
    ObjectId placed = model_reference("OLD");
    drawing::GroupList before = drawing().get(placed)->groups;
    size_t model_count = 0;
    for (ObjectId id = drawing().first_live(drawing().entities()); id; id = drawing().next_live(id))
        ++model_count;
    run({"blocktoxref", "choose 60811 OLD", "click OK", "part", ""});

    EXPECT_EQ(references(), xref_references());
    // The reference the attach inserted is gone; the others kept their data.
    size_t after_count = 0;
    for (ObjectId id = drawing().first_live(drawing().entities()); id; id = drawing().next_live(id))
        ++after_count;
    EXPECT_EQ(after_count, model_count);
    const drawing::GroupList& now = drawing().get(placed)->groups;
    EXPECT_EQ(drawing::point_or(now, 10, {}), drawing::point_or(before, 10, {}));
    EXPECT_NEAR(drawing::real_or(now, 50, 0), 30.0, 1e-9);
    EXPECT_EQ(drawing::real_or(now, 41, 0), 2.0);
    // Purged at Enter.
    EXPECT_FALSE(has_block("OLD"));
    // The attribute definition tagged OLD is untouched.
    int mid = drawing().find_block("MID");
    bool tag_kept = false;
    for (ObjectId id = drawing().first_live(drawing().blocks()[mid].container); id;
         id = drawing().next_live(id))
        if (drawing::type_of(drawing().get(id)->groups) == "ATTDEF")
            tag_kept = drawing::text_or(drawing().get(id)->groups, 2, "") == "OLD";
    EXPECT_TRUE(tag_kept);

    EXPECT_EQ(ezdxf("b = d.blocks.get('part')\nprint(b.block.is_xref, b.block.dxf.xref_path)"),
              "0\nTrue part.dxf\n");

    run({"U"});
    EXPECT_EQ(references(), expected_references("OLD"));
    EXPECT_TRUE(has_block("OLD"));
    EXPECT_FALSE(has_block("part"));
}

TEST_F(BlockToolsTest, BlockToXrefKeepsTheOldDefinitionWhenAsked) {
    run({"blocktoxref", "text 60809 OLD", "click OK", "part.dxf", "No"});
    EXPECT_EQ(references(), xref_references());
    EXPECT_TRUE(has_block("OLD"));
}

TEST_F(BlockToolsTest, BlockToXrefTakesThePickedReferencesBlock) {
    // A line first (asked again), then the reference of NEW at 80,0.
    run({"blocktoxref", "click 60807", "20,0", "80,1", "part", "No"});
    EXPECT_EQ(references().count(""), 3u);
    EXPECT_EQ(model_reference("NEW"), drawing::kNoObject);
    EXPECT_NE(model_reference("part"), drawing::kNoObject);
}

struct FailedAttach {
    const char* answer;  // typed at the file prompt
    const char* message; // part of what the user is told
};

TEST_F(BlockToolsTest, AFailedAttachChangesNothing) {
    const FailedAttach rows[] = {
        {"broken", "not a DXF drawing"},        {"NEW.dxf", "ordinary block named \"NEW\""},
        {"loop", "cycle of references"},        {"part.dwg", "save it as DXF"},
        {"missing", "No file \"missing.dxf\""}, {"^C", ""},
    };
    std::string original = dxf::write_string(drawing());
    for (const FailedAttach& row : rows) {
        out.errors.clear();
        run({"blocktoxref", "text 60809 OLD", "click OK", row.answer, ""});
        EXPECT_EQ(references(), expected_references("OLD")) << row.answer;
        EXPECT_TRUE(has_block("OLD")) << row.answer;
        EXPECT_EQ(dxf::write_string(drawing()), original) << row.answer;
        EXPECT_NE(out.errors.find(row.message), std::string::npos)
            << row.answer << ": " << out.errors;
    }
}

TEST_F(BlockToolsTest, BlockReplaceReplacesNestedReferencesAndPurges) {
    run({"blockreplace", "choose 60811 OLD", "click OK", "text 60809 NEW", "click OK", ""});
    EXPECT_EQ(references(), expected_references("NEW"));
    EXPECT_FALSE(has_block("OLD"));
    EXPECT_EQ(ezdxf("print(d.blocks.get('OLD') is None)"), "0\nTrue\n");
    run({"U"});
    EXPECT_EQ(references(), expected_references("OLD"));
    EXPECT_TRUE(has_block("OLD"));
}

TEST_F(BlockToolsTest, BlockReplaceRefusesUnknownNamesAndTakesPicks) {
    // "old" differs in case only: refused, the dialog comes back; then the
    // old block is picked and the new one typed; the purge is declined.
    run({"blockreplace", "text 60809 old", "click OK", "click 60807", "10,2", "text 60809 NEW",
         "click OK", "No"});
    EXPECT_EQ(references(), expected_references("NEW"));
    EXPECT_TRUE(has_block("OLD"));
}

TEST_F(BlockToolsTest, BlockReplaceCancelChangesNothing) {
    std::string original = dxf::write_string(drawing());
    run({"blockreplace", "text 60809 OLD", "click OK", "click Cancel"});
    run({"blockreplace", "text 60809 OLD", "click OK", "text 60809 NEW", "click OK", "^C"});
    EXPECT_EQ(dxf::write_string(drawing()), original);
}

TEST_F(BlockToolsTest, BlockReplaceRefusesANewBlockThatHoldsTheOldOne) {
    // MID holds OLD, TOP holds it through MID: either would come to hold
    // itself. The refusal comes before the purge question, so the "No"
    // meant for it reaches the command line instead.
    struct Row {
        std::vector<std::string> lines;
        const char* block;
    };
    const Row rows[] = {
        {{"blockreplace", "text 60809 OLD", "click OK", "text 60809 MID", "click OK", "No"}, "MID"},
        {{"blockreplace", "text 60809 OLD", "click OK", "text 60809 TOP", "click OK", "No"}, "TOP"},
        // Both stages picked: the OLD reference, then the TOP reference.
        {{"blockreplace", "click 60807", "10,2", "click 60807", "52,5", "No"}, "TOP"},
        // MID by TOP: TOP holds MID directly.
        {{"blockreplace", "text 60809 MID", "click OK", "text 60809 TOP", "click OK", "No"}, "TOP"},
    };
    std::string original = dxf::write_string(drawing());
    for (const Row& row : rows) {
        out.printed.clear();
        run(row.lines);
        EXPECT_EQ(dxf::write_string(drawing()), original) << row.block;
        std::string message = std::string("would make \"") + row.block + "\" contain itself";
        EXPECT_NE(out.printed.find(message), std::string::npos) << out.printed;
        EXPECT_FALSE(session().journal().group_open());
    }
    // Where no cycle arises the replacement runs: TOP by MID.
    run({"blockreplace", "text 60809 TOP", "click OK", "text 60809 MID", "click OK", "No"});
    EXPECT_EQ(drawing::text_or(drawing().get(model_reference("MID"))->groups, 2, ""), "MID");
    EXPECT_EQ(model_reference("TOP"), drawing::kNoObject);
}

TEST_F(BlockToolsTest, AttachLoadsModelSpaceWithDependentNames) {
    std::string error;
    ObjectId ref = commands::attach_xref(session(), "part.dxf", {1, 2, 0}, 2, 2, 2,
                                         std::numbers::pi / 2, error);
    ASSERT_TRUE(ref) << error;
    EXPECT_EQ(session().last_entity(), ref);
    const drawing::GroupList& g = drawing().get(ref)->groups;
    EXPECT_EQ(drawing::text_or(g, 2, ""), "part");
    EXPECT_NEAR(drawing::real_or(g, 50, 0), 90.0, 1e-9); // degrees in the database
    int part = drawing().find_block("part");
    ASSERT_GE(part, 0);
    const drawing::GroupList& head = drawing().get(drawing().blocks()[part].begin)->groups;
    EXPECT_EQ(drawing::int_or(head, 70, 0) & 4, 4);
    EXPECT_EQ(drawing::text_or(head, 1, ""), "part.dxf");
    std::vector<std::string> content;
    for (ObjectId id = drawing().first_live(drawing().blocks()[part].container); id;
         id = drawing().next_live(id)) {
        const drawing::GroupList& e = drawing().get(id)->groups;
        content.push_back(std::string(drawing::type_of(e)) + " " + drawing::text_or(e, 8, ""));
    }
    // Paper space stays behind; layers and blocks of the file are dependent.
    EXPECT_EQ(content, (std::vector<std::string>{"BLOCK 0", "LINE part|WALLS", "CIRCLE 0", "TEXT 0",
                                                 "INSERT 0", "ENDBLK 0"}));
    EXPECT_TRUE(has_block("part|BOLT"));
    EXPECT_TRUE(drawing().find_record("STYLE", "part|NOTES"));
    // A second attach of the same file reuses the definition.
    size_t blocks = drawing().blocks().size();
    ObjectId again = commands::attach_xref(session(), "./part.dxf", {}, 1, 1, 1, 0, error);
    EXPECT_TRUE(again) << error;
    EXPECT_EQ(drawing().blocks().size(), blocks);
}

TEST(XrefPaths, ResolveAndName) {
    EXPECT_EQ(commands::resolve_drawing_path("/d/plan.dxf", "sub/part.dxf"), "/d/sub/part.dxf");
    EXPECT_EQ(commands::resolve_drawing_path("/d/plan.dxf", "../x.dxf"), "/x.dxf");
    EXPECT_EQ(commands::resolve_drawing_path("/d/plan.dxf", "/abs/x.dxf"), "/abs/x.dxf");
    EXPECT_EQ(commands::resolve_drawing_path("", "x.dxf"), "x.dxf");
    EXPECT_EQ(commands::xref_block_name("/a/b.c/part.v2.dxf"), "part.v2");
    EXPECT_EQ(commands::xref_block_name("C:\\plans\\wall.DXF"), "wall");
    EXPECT_TRUE(commands::is_dwg_path("a.DWG"));
    EXPECT_FALSE(commands::is_dwg_path("a.dxf"));
}

} // namespace
} // namespace brisk::testing
