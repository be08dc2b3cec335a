// UCS: set the current user coordinate system (origin, three points, a
// turn about z, world) and keep named ones in the UCS table.
#include "drawing/wildcard.h"
#include "geometry/vec.h"
#include "host_commands.h"
#include "ucs.h"

#include <cmath>

namespace brisk::commands {

namespace {

using drawing::Vec3;

// Keeps the current coordinate system in four session variables: origin, x direction, y direction
// and name. The command reads them as a frame, asks for an option, and the options that change the
// frame write it back through one setter. Named systems are records in the drawing's UCS table,
// which saving, restoring and deleting work on. A frame changed by hand has an empty name, since
// it no longer matches a record.
void set_point_var(Session& s, std::string_view name, const Vec3& p) {
    VarValue v;
    v.kind = VarValue::Kind::Point3;
    v.point = p;
    s.set_var_internal(name, v);
}

// Origin, axes and name are written together so that the name cannot outlive the frame it belongs
// to. Callers pass unit, perpendicular axes; nothing is normalised here.
void set_ucs(Session& s, const Vec3& origin, const Vec3& x, const Vec3& y, std::string_view name) {
    set_point_var(s, "UCSORG", origin);
    set_point_var(s, "UCSXDIR", x);
    set_point_var(s, "UCSYDIR", y);
    VarValue n;
    n.kind = VarValue::Kind::Text;
    n.text = std::string(name);
    s.set_var_internal("UCSNAME", n);
}

drawing::GroupList ucs_record(Session& s, const std::string& name, const UcsFrame& f) {
    drawing::GroupList g;
    g.emplace_back(0, "UCS");
    // R12 has no subclass markers, so these groups are written for later versions only.
    if (s.drawing().version != drawing::DxfVersion::R12) {
        g.emplace_back(100, "AcDbSymbolTableRecord");
        g.emplace_back(100, "AcDbUCSTableRecord");
    }
    g.emplace_back(2, name);
    g.emplace_back(70, 0);
    g.emplace_back(10, f.origin);
    g.emplace_back(11, f.x);
    g.emplace_back(12, f.y);
    if (s.drawing().version != drawing::DxfVersion::R12) {
        g.emplace_back(79, 0);
        g.emplace_back(146, 0.0);
    }
    return g;
}

// Accepts 1 to 255 bytes and refuses the listed punctuation.
bool valid_name(const std::string& name) {
    if (name.empty() || name.size() > 255) return false;
    for (char c : name)
        if (std::string_view("<>/\\\":;?*|,=`").find(c) != std::string_view::npos) return false;
    return true;
}

// Writes the current frame under a name, replacing a record of that name if there is one, and then
// makes the name current. The frame itself does not change.
Task<void> save_ucs(CommandContext& ctx) {
    Session& s = ctx.session;
    Answer a = co_await ask_string(ctx, "Enter name to save current UCS: ", false);
    std::string name = a.text;
    if (name.empty()) co_return;
    if (!valid_name(name)) {
        ctx.message("Invalid UCS name \"" + name + "\".\n");
        co_return;
    }
    drawing::Drawing& d = s.drawing();
    drawing::GroupList rec = ucs_record(s, name, current_ucs(s));
    if (drawing::ObjectId old = d.find_record("UCS", name)) {
        // Keep the record's handle and owner.
        drawing::GroupList groups = d.get(old)->groups;
        // The type group must stay first, so the result runs: type, kept handle and owner, then
        // the rest of the new record.
        drawing::GroupList merged{rec.front()};
        for (const drawing::Group& g : groups)
            if (g.code == 5 || g.code == 330) merged.push_back(g);
        merged.insert(merged.end(), rec.begin() + 1, rec.end());
        d.modify(old, std::move(merged));
    } else {
        d.append(d.ensure_table("UCS").container, std::move(rec));
        // A new record changes the set of names, so the drawing is told.
        d.names_changed();
    }
    VarValue n;
    n.kind = VarValue::Kind::Text;
    n.text = name;
    s.set_var_internal("UCSNAME", n);
}

Task<void> restore_ucs(CommandContext& ctx) {
    Session& s = ctx.session;
    Answer a = co_await ask_string(ctx, "Enter name of UCS to restore: ", false);
    std::string name = a.text;
    if (name.empty()) co_return;
    drawing::ObjectId id = s.drawing().find_record("UCS", name);
    if (!id) {
        ctx.message("Cannot find UCS \"" + name + "\".\n");
        co_return;
    }
    const drawing::GroupList& g = s.drawing().get(id)->groups;
    // A record without axes gets the world directions. The name comes from the record, so its
    // stored spelling is used, not the typed one.
    set_ucs(s, drawing::point_or(g, 10, {}), drawing::point_or(g, 11, {1, 0, 0}),
            drawing::point_or(g, 12, {0, 1, 0}), drawing::text_or(g, 2, name));
}

Task<void> delete_ucs(CommandContext& ctx) {
    Session& s = ctx.session;
    Answer a = co_await ask_string(ctx, "Enter UCS name(s) to delete <none>: ", false);
    std::string pattern = a.text;
    if (pattern.empty()) co_return;
    drawing::Drawing& d = s.drawing();
    const drawing::Table* t = d.table("UCS");
    // Matches are collected first and erased afterwards, so the walk over live records is not
    // disturbed by the erasing.
    std::vector<drawing::ObjectId> doomed;
    drawing::WildcardPattern match(pattern, true);
    if (t)
        for (drawing::ObjectId id = d.first_live(t->container); id; id = d.next_live(id))
            if (match.matches(drawing::text_or(d.get(id)->groups, 2, ""))) doomed.push_back(id);
    if (doomed.empty()) {
        ctx.message("No matching UCS found.\n");
        co_return;
    }
    for (drawing::ObjectId id : doomed) {
        std::string name = drawing::text_or(d.get(id)->groups, 2, "");
        d.set_life(id, drawing::Life::Erased);
        // Deleting the current system clears its name only; origin and axes stay in force as an
        // unnamed frame.
        if (drawing::iequals(name, s.var_text("UCSNAME"))) {
            VarValue n;
            n.kind = VarValue::Kind::Text;
            s.set_var_internal("UCSNAME", n);
        }
    }
    d.names_changed();
    ctx.message(doomed.size() == 1 ? std::string("Deleted 1 UCS.\n")
                                   : "Deleted " + std::to_string(doomed.size()) + " UCSs.\n");
}

Task<void> three_point_ucs(CommandContext& ctx) {
    Session& s = ctx.session;
    UcsFrame f = current_ucs(s);
    Answer o = co_await ask_point(ctx, "Specify new origin point <0,0,0>: ", nullptr);
    Vec3 origin = o.kind == Answer::Kind::Value ? o.point : f.origin;
    Answer px =
        co_await ask_point(ctx, "Specify point on positive portion of X-axis <keep>: ", &origin);
    // A point equal to the origin gives a zero vector here, which the plane test below refuses.
    Vec3 x =
        px.kind == Answer::Kind::Value ? geometry::normalized(px.point - origin, {0, 0, 0}) : f.x;
    Answer py = co_await ask_point(
        ctx, "Specify point on positive-Y portion of the UCS XY plane <keep>: ", &origin);
    // Enter keeps the XY plane's normal where it can.
    Vec3 ydir = py.kind == Answer::Kind::Value ? py.point - origin : geometry::cross(f.z, x);
    Vec3 z = geometry::cross(x, ydir);
    // The cross product's length is the length of ydir times the sine of the angle to x, so the
    // limit is relative and works at any drawing size. A zero ydir fails as well, because 0 > 0 is
    // false.
    if (!(geometry::length(x) > 0) || !(geometry::length(z) > 1e-12 * geometry::length(ydir))) {
        ctx.message("The points do not define a plane: the UCS is unchanged.\n");
        co_return;
    }
    // Squares the y axis to x: with x (1,0,0) and ydir (3,4,0), z points along (0,0,1) and y
    // becomes (0,1,0).
    Vec3 y = geometry::normalized(geometry::cross(geometry::normalized(z), x));
    set_ucs(s, origin, x, y, "");
}

Task<void> z_ucs(CommandContext& ctx) {
    Session& s = ctx.session;
    Answer a = co_await ask_angle(ctx, "Specify rotation angle about Z axis <90>: ", nullptr);
    double angle = a.kind == Answer::Kind::Value ? a.real : geometry::kPi / 2;
    UcsFrame f = current_ucs(s);
    double c = std::cos(angle), sn = std::sin(angle);
    // Turns both axes within their own plane, so they stay perpendicular and z is kept. At 90
    // degrees the new x is the old y, and the new y is the old x reversed.
    set_ucs(s, f.origin, f.x * c + f.y * sn, f.y * c - f.x * sn, "");
}

} // namespace

Task<void> ucs_command(CommandContext& ctx) {
    Session& s = ctx.session;
    std::string name = s.var_text("UCSNAME");
    UcsFrame f = current_ucs(s);
    // Exact comparison: a frame that is off by rounding shows as *NO NAME*.
    bool world = f.origin == Vec3{} && f.x == Vec3{1, 0, 0} && f.y == Vec3{0, 1, 0};
    std::string shown = !name.empty() ? name : world ? "*WORLD*" : "*NO NAME*";
    const std::string current = "Current ucs name:  " + shown + "\n";
    ctx.message(current);
    PromptOptions o;
    o.keywords = "Save Restore Delete 3point World Z";
    Answer a = co_await ask_point(
        ctx, "Specify origin of UCS or [Save/Restore/Delete/3point/World/Z] <World>: ", nullptr, o);
    if (a.kind == Answer::Kind::Value) {
        // Picking a point moves the origin and keeps the axes.
        set_ucs(s, a.point, f.x, f.y, "");
    } else if (a.kind == Answer::Kind::None || a.text == "World") {
        set_ucs(s, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, "");
    } else if (a.text == "Save") {
        co_await save_ucs(ctx);
    } else if (a.text == "Restore") {
        co_await restore_ucs(ctx);
    } else if (a.text == "Delete") {
        co_await delete_ucs(ctx);
    } else if (a.text == "3point") {
        co_await three_point_ucs(ctx);
    } else if (a.text == "Z") {
        co_await z_ucs(ctx);
    }
}

} // namespace brisk::commands
