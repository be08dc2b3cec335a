/*
 * Turns a drawing into the text behind `brisk info`: a readable summary, a readable entity list,
 * and one JSON object for scripts. The drawing is only read, by walking its containers with
 * first_live() and next_live(), so records that are no longer live are left out. The entity list
 * and the JSON both take their rows from entity_rows() and so agree on which entities exist, while
 * the summary counts by type in a walk of its own.
 */
#include "info.h"
#include "host_app.h"

#include "render/display_list.h"
#include "render/layout.h"

#include <cstdio>

#include <map>
#include <sstream>

namespace brisk::app {

namespace {
// %g drops trailing zeros, so a sheet of 297.0 by 210.0 reads "297 x 210".
std::string paper_size(const render::LayoutInfo& L) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g x %g", L.paper_width_mm, L.paper_height_mm);
    return buf;
}
} // namespace

std::string describe_drawing(const drawing::Drawing& d) {
    std::ostringstream out;
    out << "File: " << (d.file_name.empty() ? "(new drawing)" : d.file_name) << "\n";
    out << "DXF version: " << drawing::acad_version_name(d.version) << "\n";
    std::map<std::string, size_t> model, paper, in_blocks;
    // Group 67 decides the space: nonzero counts as paper, zero or absent as model. Sub-entities
    // are counted here too, which entity_rows() skips, so this total can be higher than the JSON's
    // entity_count.
    for (drawing::ObjectId id = d.first_live(d.entities()); id; id = d.next_live(id)) {
        const drawing::Record* r = d.get(id);
        std::string type(drawing::type_of(r->groups));
        (drawing::int_or(r->groups, 67, 0) ? paper : model)[type]++;
    }
    std::vector<std::string> block_names;
    // The index is needed as well as the definition, because block_name() looks the name up by it.
    for (uint32_t i = 0; i < d.blocks().size(); ++i) {
        const drawing::BlockDef& b = d.blocks()[i];
        if (b.life != drawing::Life::Live) continue;
        block_names.push_back(d.block_name(i));
        // The begin and end records delimit the block and are not counted themselves. The test of
        // `id` also ends the walk when the live records run out before `end` is met.
        for (drawing::ObjectId id = d.next_live(b.begin); id && id != b.end; id = d.next_live(id))
            in_blocks[std::string(drawing::type_of(d.get(id)->groups))]++;
    }
    auto counts = [&](const char* title, const std::map<std::string, size_t>& m) {
        size_t total = 0;
        for (auto& [k, v] : m) total += v;
        out << title << ": " << total << (total == 1 ? " entity\n" : " entities\n");
        for (auto& [k, v] : m) out << "  " << k << ": " << v << "\n";
    };
    counts("Model space", model);
    // A drawing with nothing in paper space gets no such heading, while model space and block
    // definitions are reported even at 0.
    if (!paper.empty()) counts("Paper space", paper);
    counts("Block definitions", in_blocks);
    // A table the drawing lacks is reported like an empty one, as "Layers (0):", because the list
    // simply stays empty.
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
    std::vector<render::LayoutInfo> layouts = render::read_layouts(d);
    out << "Layouts (" << layouts.size() << "):\n";
    for (const render::LayoutInfo& L : layouts)
        out << "  " << L.name << ": " << paper_size(L) << " mm, " << L.viewports
            << (L.viewports == 1 ? " viewport\n" : " viewports\n");
    return out.str();
}

}  // namespace brisk::app

namespace brisk::app {

// The renderer's function appends to a string it is given; this wraps it for use inside an
// expression.
std::string json_string(const std::string& s) {
    std::string out;
    render::json_string(out, s);
    return out;
}

namespace {
// One listed entity, already reduced to text. `position` stays empty when the entity has no group
// 10 holding a point, and both listings then leave the position out.
struct EntityRow {
    std::string handle, type, layer, space;
    std::optional<drawing::Vec3> position;
};

std::vector<EntityRow> entity_rows(const drawing::Drawing& d) {
    std::vector<EntityRow> rows;
    for (drawing::ObjectId id = d.first_live(d.entities()); id; id = d.next_live(id)) {
        const drawing::GroupList& g = d.get(id)->groups;
        std::string type(drawing::type_of(g));
        // Sub-entities get no row of their own, so they are missing from the text list, from the
        // JSON's entities and from its entity_count.
        if (drawing::is_sub_entity(type)) continue;
        EntityRow r;
        r.handle = drawing::handle_text(d.handle_of(id));
        r.type = type;
        // An entity without group 8 is on layer "0", the DXF default.
        r.layer = drawing::text_or(g, 8, "0");
        r.space = drawing::int_or(g, 67, 0) ? "paper" : "model";
        if (const drawing::Group* p = drawing::find(g, 10); p && p->is_point())
            r.position = p->point();
        rows.push_back(std::move(r));
    }
    return rows;
}

std::string number(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}


// The names of a table's live records as a JSON array. A length above 1 means something already
// follows the "[", so a comma is due; a missing table gives "[]".
std::string json_names(const drawing::Drawing& d, const char* table) {
    std::string out = "[";
    if (const drawing::Table* t = d.table(table))
        for (drawing::ObjectId id = d.first_live(t->container); id; id = d.next_live(id))
            out += (out.size() > 1 ? ", " : "") +
                   json_string(drawing::text_or(d.get(id)->groups, 2, ""));
    return out + "]";
}
} // namespace

std::string entity_listing(const drawing::Drawing& d) {
    std::string out = "Entities:\n";
    for (const EntityRow& r : entity_rows(d)) {
        std::string line = "  #" + r.handle;
        // Pads to a column but leaves at least one blank after a long value. "  #2F" is 5
        // characters and grows to 10; "  #1234567" is already 10 and grows to 11, which pushes
        // that row's type one column right.
        line.resize(std::max<size_t>(line.size() + 1, 10), ' ');
        line += r.type;
        line.resize(std::max<size_t>(line.size() + 1, 24), ' ');
        line += "layer " + r.layer;
        if (r.space == "paper") line += "  (paper space)";
        if (r.position)
            line += "  at " + number(r.position->x) + "," + number(r.position->y) + "," +
                    number(r.position->z);
        out += line + "\n";
    }
    return out;
}

std::string describe_drawing_json(const drawing::Drawing& d, bool entities) {
    std::string out = "{\n  \"file\": " + json_string(d.file_name) +
                      ",\n  \"dxf_version\": " + json_string(drawing::acad_version_name(d.version)) +
                      ",\n";
    // The rows are built even without `entities`, since entity_count needs them.
    std::vector<EntityRow> rows = entity_rows(d);
    out += "  \"entity_count\": " + std::to_string(rows.size()) + ",\n";
    out += "  \"layers\": " + json_names(d, "LAYER") + ",\n";
    std::string blocks = "[";
    for (uint32_t i = 0; i < d.blocks().size(); ++i)
        if (d.blocks()[i].life == drawing::Life::Live)
            blocks += (blocks.size() > 1 ? ", " : "") + json_string(d.block_name(i));
    out += "  \"blocks\": " + blocks + "],\n";
    out += "  \"text_styles\": " + json_names(d, "STYLE") + ",\n";
    std::string layouts = "[";
    for (const render::LayoutInfo& L : render::read_layouts(d))
        layouts += std::string(layouts.size() > 1 ? ", " : "") +
                   "{\"name\": " + json_string(L.name) + ", \"paper_mm\": [" +
                   number(L.paper_width_mm) + ", " + number(L.paper_height_mm) +
                   "], \"viewports\": " + std::to_string(L.viewports) + "}";
    // No comma or line break is written after the layouts, because what follows depends on
    // `entities`: either the array, which brings its own comma, or the closing brace.
    out += "  \"layouts\": " + layouts + "]";
    if (entities) {
        out += ",\n  \"entities\": [";
        for (size_t i = 0; i < rows.size(); ++i) {
            const EntityRow& r = rows[i];
            out += std::string(i ? "," : "") + "\n    {\"handle\": " + json_string(r.handle) +
                   ", \"type\": " + json_string(r.type) + ", \"layer\": " + json_string(r.layer) +
                   ", \"space\": " + json_string(r.space);
            if (r.position)
                out += ", \"position\": [" + number(r.position->x) + ", " + number(r.position->y) +
                       ", " + number(r.position->z) + "]";
            out += "}";
        }
        // An empty array closes on the same line as "[]"; otherwise the bracket goes on a line
        // below the last row.
        out += rows.empty() ? "]" : "\n  ]";
    }
    return out + "\n}\n";
}

} // namespace brisk::app
