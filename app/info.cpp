#include "host_app.h"

#include <map>
#include <sstream>

namespace brisk::app {

std::string describe_drawing(const drawing::Drawing& d) {
    std::ostringstream out;
    out << "File: " << (d.file_name.empty() ? "(new drawing)" : d.file_name) << "\n";
    out << "DXF version: " << drawing::acad_version_name(d.version) << "\n";
    std::map<std::string, size_t> model, paper, in_blocks;
    for (drawing::ObjectId id = d.first_live(d.entities()); id; id = d.next_live(id)) {
        const drawing::Record* r = d.get(id);
        std::string type(drawing::type_of(r->groups));
        (drawing::int_or(r->groups, 67, 0) ? paper : model)[type]++;
    }
    std::vector<std::string> block_names;
    for (uint32_t i = 0; i < d.blocks().size(); ++i) {
        const drawing::BlockDef& b = d.blocks()[i];
        if (b.life != drawing::Life::Live) continue;
        block_names.push_back(d.block_name(i));
        for (drawing::ObjectId id = d.next_live(b.begin); id && id != b.end; id = d.next_live(id))
            in_blocks[std::string(drawing::type_of(d.get(id)->groups))]++;
    }
    auto counts = [&](const char* title, const std::map<std::string, size_t>& m) {
        size_t total = 0;
        for (auto& [k, v] : m) total += v;
        out << title << ": " << total << " entities\n";
        for (auto& [k, v] : m) out << "  " << k << ": " << v << "\n";
    };
    counts("Model space", model);
    if (!paper.empty()) counts("Paper space", paper);
    counts("Block definitions", in_blocks);
    auto names = [&](const char* title, const char* table) {
        std::vector<std::string> list;
        if (const drawing::Table* t = d.table(table))
            for (drawing::ObjectId id = d.first_live(t->container); id; id = d.next_live(id))
                list.push_back(drawing::text_or(d.get(id)->groups, 2, ""));
        out << title << " (" << list.size() << "):";
        for (const std::string& n : list) out << " " << n;
        out << "\n";
    };
    names("Layers", "LAYER");
    out << "Blocks (" << block_names.size() << "):";
    for (const std::string& n : block_names) out << " " << n;
    out << "\n";
    names("Text styles", "STYLE");
    return out.str();
}

}  // namespace brisk::app
