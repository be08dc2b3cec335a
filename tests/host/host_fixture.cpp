/*
 * Starts a host with the module loaded, feeds it script text and builds test entities directly in
 * the drawing. A test calls open first, since the other HostTest helpers work through the host it
 * creates. Script lines go through the command line, while entities and blocks are made by the
 * commands functions without any prompt. What the host prints after opening collects in the
 * fixture's output recorder.
 */
#include "host_fixture.h"

#include "commands/runner.h"

#include <fstream>

namespace brisk::testing {

std::string module_path() { return std::string(BRISK_BINARY_DIR) + "/lib/brisk/libbrisk_tools.so"; }
std::string resource_dir() { return std::string(BRISK_BINARY_DIR) + "/share/brisk/resources"; }

void HostTest::open(const std::string& drawing_path, const std::string& trace) {
    app::HostOptions options;
    options.module_path = module_path();
    options.resource_dir = resource_dir();
    options.trace_path = trace;
    std::string error;
    // One host at a time holds the module, as in the program.
    host.reset();
    host = app::Host::open(drawing_path, options, error);
    ASSERT_TRUE(host) << error;
    // The recorder is attached once the host exists, so text printed while opening is not in it.
    // Opening again does not clear what was recorded before.
    host->session().set_output(&out);
}

// The host keeps a pointer to out, and out is declared after host, so it would be destroyed first.
// Closing the host here ends that use in time.
void HostTest::TearDown() { host.reset(); }

void HostTest::run(const std::vector<std::string>& lines) {
    std::string text;
    // Each element becomes one input line, so an empty string is a bare Enter: "line", "0,0", ""
    // turns into "line\n0,0\n\n".
    for (const std::string& l : lines) text += l + "\n";
    ui::ScriptInput script;
    script.set_text("test.scr", text);
    script.set_output(&out);
    host->run(script);
}

drawing::ObjectId HostTest::add_text(const std::string& type, const std::string& contents, double x,
                                     double y) {
    drawing::GroupList g;
    g.emplace_back(0, type);
    g.emplace_back(8, "0");
    g.emplace_back(10, drawing::Vec3{x, y, 0});
    g.emplace_back(40, 2.5);
    g.emplace_back(1, contents);
    // An attribute definition also carries its prompt in group 3 and its tag in group 2.
    if (type == "ATTDEF") {
        g.emplace_back(3, "Prompt");
        g.emplace_back(2, "TAG");
    }
    std::string error;
    drawing::ObjectId id = commands::make_entity(session(), std::move(g), error);
    EXPECT_TRUE(id) << error;
    return id;
}

drawing::ObjectId HostTest::add_line(drawing::Vec3 a, drawing::Vec3 b) {
    drawing::GroupList g;
    g.emplace_back(0, "LINE");
    g.emplace_back(8, "0");
    g.emplace_back(10, a);
    g.emplace_back(11, b);
    std::string error;
    drawing::ObjectId id = commands::make_entity(session(), std::move(g), error);
    EXPECT_TRUE(id) << error;
    return id;
}

drawing::ObjectId HostTest::make(drawing::GroupList g) {
    std::string error;
    drawing::ObjectId id = commands::make_entity(session(), std::move(g), error);
    // An ASSERT macro cannot be used in a function that returns a value, so a failure is recorded
    // and the null id goes back to the test.
    EXPECT_TRUE(id) << error;
    return id;
}

void HostTest::block(const std::string& name, drawing::Vec3 base,
                     std::vector<drawing::GroupList> entities) {
    using drawing::Group;
    std::string error;
    drawing::GroupList header{Group(0, "BLOCK"), Group(2, name), Group(70, 0), Group(10, base)};
    ASSERT_TRUE(commands::make_block(session(), header, entities, {Group(0, "ENDBLK")}, error))
        << error;
}

// The block has to exist, since its index is used directly. The countdown runs only on entities of
// the wanted type: with LINE, TEXT, LINE and nth 1, the second LINE is returned. Running out gives
// kNoObject.
drawing::ObjectId HostTest::in_block(const std::string& name, const std::string& type, int nth) {
    const drawing::BlockDef& def = drawing().blocks()[size_t(drawing().find_block(name))];
    for (drawing::ObjectId e = drawing().first_live(def.container); e; e = drawing().next_live(e))
        if (drawing::type_of(drawing().get(e)->groups) == type && nth-- == 0) return e;
    return drawing::kNoObject;
}

std::string HostTest::contents(drawing::ObjectId id) {
    // The fallback text lets a test tell a missing group 1 from an empty string.
    return drawing::text_or(drawing().get(id)->groups, 1, "<none>");
}

// Gives the "#" form in which a script line answers a selection prompt with one particular entity.
std::string HostTest::handle(drawing::ObjectId id) {
    std::string name = "#";
    name += drawing::handle_text(drawing().handle_of(id));
    return name;
}

}  // namespace brisk::testing
