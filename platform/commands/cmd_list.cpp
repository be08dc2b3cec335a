// LIST: the data of selected entities: type, handle, layer, properties and
// geometry, in the drawing's units.
#include "curve_edit.h"
#include "drawing/selection.h"
#include "geometry/curve_ops.h"
#include "host_commands.h"
#include "inquiry.h"
#include "ucs.h"

#include <cmath>

namespace brisk::commands {

namespace {
// What a group code means, by entity type where that matters.
std::string label(std::string_view type, int code) {
    bool round = type == "CIRCLE" || type == "ARC";
    bool text = type == "TEXT" || type == "MTEXT" || type == "ATTRIB" || type == "ATTDEF";
    // The type names are compared exactly, in upper case. A code without a case gets an empty
    // label, which describe() takes as the sign to leave that group out of the listing.
    switch (code) {
    case 10:
        if (type == "LINE") return "from point";
        if (round || type == "ELLIPSE") return "center point";
        if (text) return "insertion point";
        if (type == "INSERT") return "at point";
        return "point";
    case 11:
        if (type == "LINE") return "to point";
        if (type == "ELLIPSE") return "major axis";
        if (text) return "alignment point";
        return "second point";
    case 12:
        return "third point";
    case 13:
        return "fourth point";
    case 40:
        if (round) return "radius";
        if (text) return "height";
        if (type == "ELLIPSE") return "ratio";
        return "value";
    case 41:
        return type == "INSERT" ? "X scale" : "width factor";
    case 42:
        return type == "INSERT" ? "Y scale" : "bulge";
    case 43:
        return "Z scale";
    case 50:
        return type == "ARC" ? "start angle" : "rotation";
    case 51:
        return type == "ARC" ? "end angle" : "oblique angle";
    case 1:
        return "contents";
    case 2:
        return type == "INSERT" ? "block name" : "name";
    case 3:
        return "more contents";
    case 7:
        return "style";
    case 38:
        return "elevation";
    case 39:
        return "thickness";
    case 70:
        return "flags";
    case 71:
        return "flags";
    case 72:
        return "horizontal justification";
    case 73:
        return "vertical justification";
    case 90:
        return "vertex count";
    case 210:
        return "extrusion direction";
    default:
        return "";
    }
}

// Builds the text in three parts: fixed lines with defaults for absent groups, one line for each
// labelled group in stored order, and a length where the entity has a curve. The id must be live,
// since its record is read without a check; list_command tests that first.
std::string describe(Session& s, drawing::ObjectId id) {
    const drawing::GroupList& g = s.drawing().get(id)->groups;
    std::string type(drawing::type_of(g));
    std::string out = type + "  Layer: \"" + drawing::text_or(g, 8, "0") +
                      "\"  Space: " + (drawing::int_or(g, 67, 0) ? "Paper space" : "Model space") +
                      "\n";
    out += "  Handle = " + drawing::handle_text(s.drawing().handle_of(id)) + "\n";
    // An entity without a colour group reads as 256 and so shows BYLAYER. Other values than 256
    // and 0 are printed as plain numbers.
    int64_t color = drawing::int_or(g, 62, 256);
    out += "  Color: " +
           std::string(color == 256 ? "BYLAYER"
                       : color == 0 ? "BYBLOCK"
                                    : std::to_string(color)) +
           "  Linetype: " + drawing::text_or(g, 6, "BYLAYER");
    // An absent lineweight reads as -1, which gives BYLAYER in the same way.
    int64_t weight = drawing::int_or(g, 370, -1);
    out += "  Lineweight: " +
           std::string(weight == -1   ? "BYLAYER"
                       : weight == -2 ? "BYBLOCK"
                       : weight == -3 ? "DEFAULT"
                                      : std::to_string(weight)) +
           "\n";
    // A code that occurs several times gives a line each time, so an LWPOLYLINE with four 10
    // groups lists four points.
    for (const drawing::Group& gr : g) {
        std::string name = label(type, gr.code);
        if (name.empty()) continue;
        // An extrusion with no X or Y part, such as (0,0,1), is not listed.
        if (gr.code == 210 && gr.is_point() && gr.point().x == 0 && gr.point().y == 0) continue;
        out += "  " + name + ": ";
        // The order of the tests matters: codes 50 and 51 must be caught before the general real
        // case, or angles would be printed as lengths. They are stored in degrees and turned into
        // radians for angle_text, so 90 is passed as about 1.5708.
        if (gr.is_point())
            out += point_text(s, gr.point());
        else if (gr.is_text())
            out += gr.text();
        else if (gr.code == 50 || gr.code == 51)
            out += angle_text(s, gr.real() * M_PI / 180);
        else if (gr.is_real())
            out += length_text(s, gr.real());
        else if (gr.is_integer())
            out += std::to_string(gr.integer());
        out += "\n";
    }
    // Entities that entity_curve makes no curve from simply end without a length line.
    if (std::optional<geometry::Curve> c = entity_curve(s.drawing(), id)) {
        double len = geometry::length(*c);
        // A curve without a finite length gets no line either, rather than a meaningless number.
        if (std::isfinite(len))
            out += std::string("  ") + (geometry::is_closed(*c) ? "perimeter" : "length") + ": " +
                   length_text(s, len) + "\n";
    }
    return out;
}
} // namespace

Task<void> list_command(CommandContext& ctx) {
    Session& s = ctx.session;
    uint32_t set = co_await command_selection(ctx);
    if (!set) co_return;
    std::string text;
    for (size_t i = 0; i < s.sets().length(set); ++i) {
        drawing::ObjectId id = s.sets().member(set, i);
        // A set can hold entities that are no longer live; they are passed over because describe()
        // reads the record directly.
        if (s.drawing().is_live(id)) text += describe(s, id);
    }
    ctx.message(text);
}

} // namespace brisk::commands
