// A host with Brisk's own module loaded, for tests that drive the module
// the way a user does: by script lines.
#pragma once

#include "commands/editing.h"
#include "commands/session.h"
#include "host_app.h"
#include "ui/script_input.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace brisk::testing {

// Records what the host prints.
class RecordingOutput : public commands::Output {
  public:
    void print(std::string_view text) override { printed += text; }
    void error(std::string_view text) override { errors += text; }
    std::string printed, errors;
};

std::string module_path();
std::string resource_dir();

class HostTest : public ::testing::Test {
  protected:
    // Opens a new drawing (or `drawing_path`) with the module loaded.
    void open(const std::string& drawing_path = "", const std::string& trace = "");
    void TearDown() override;

    commands::Session& session() { return host->session(); }
    drawing::Drawing& drawing() { return host->session().drawing(); }

    // Runs script lines at the command line.
    void run(const std::vector<std::string>& lines);

    drawing::ObjectId add_text(const std::string& type, const std::string& contents, double x = 0,
                               double y = 0);
    drawing::ObjectId add_line(drawing::Vec3 a, drawing::Vec3 b);
    // An entity made as the interface makes it, or a failed expectation.
    drawing::ObjectId make(drawing::GroupList g);
    // A block definition `name` with its base point and entities.
    void block(const std::string& name, drawing::Vec3 base,
               std::vector<drawing::GroupList> entities);
    // The `nth` entity of type `type` in block `name`.
    drawing::ObjectId in_block(const std::string& name, const std::string& type, int nth = 0);
    std::string contents(drawing::ObjectId id);
    std::string handle(drawing::ObjectId id);

    std::unique_ptr<app::Host> host;
    RecordingOutput out;
};

} // namespace brisk::testing
