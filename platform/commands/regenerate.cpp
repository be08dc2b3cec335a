/*
 * Brings texts into line with the groups that decide their place and rotation, and completes the
 * style table they refer to. On opening, prepare_opened_drawing adds the missing styles first and
 * then runs regenerate_texts, which picks records with may_move, lets regenerate_text work on a
 * copy of the groups and stores the copy only if it changed. Paragraphs are turned here by plain
 * geometry; single-line texts go to the session's text engine.
 */
#include "regenerate.h"

#include "geometry/coords.h"
#include "geometry/plane_map.h"
#include "text/text_engine.h"

#include <cmath>
#include <map>

namespace brisk::commands {

using drawing::Group;
using drawing::GroupList;
using drawing::ObjectId;

namespace {

bool is_text_type(std::string_view type) {
    return type == "TEXT" || type == "ATTDEF" || type == "ATTRIB" || type == "MTEXT";
}

// Whether regenerating can change the text: a justified single-line text,
// or a paragraph with a direction. Saves copying the rest.
bool may_move(const GroupList& g) {
    std::string_view type = drawing::type_of(g);
    if (type == "MTEXT") return drawing::find(g, 11) != nullptr;
    if (type != "TEXT" && type != "ATTDEF" && type != "ATTRIB") return false;
    // TEXT keeps its vertical justification in 73, the attribute types in 74. With both codes at 0
    // the insertion point alone places the text.
    return drawing::int_or(g, 72, 0) != 0 || drawing::int_or(g, type == "TEXT" ? 73 : 74, 0) != 0;
}

}  // namespace

bool align_mtext_angle(GroupList& g) {
    const Group* dir = drawing::find(g, 11);
    // A NaN must stop here: comparisons with it are false, so it would slip past both thresholds
    // below and be stored as the angle.
    if (!dir || !dir->is_point() || !geometry::is_finite(dir->point())) return false;
    drawing::Vec3 n = geometry::normalized(drawing::point_or(g, 210, {0, 0, 1}));
    drawing::Vec3 in_plane = geometry::world_to_ocs(n, dir->point());
    // A direction along the normal leaves nothing in the text's plane to measure an angle from.
    if (std::hypot(in_plane.x, in_plane.y) < 1e-12) return false;
    double degrees = geometry::degrees_in_circle(std::atan2(in_plane.y, in_plane.x) / geometry::kDegree);
    Group* angle = drawing::find(g, 50);
    if (angle && angle->is_real()) {
        double now = angle->real();
        double gap = std::fabs(geometry::degrees_in_circle(now) - degrees);
        // Angles on either side of 0 are close although their numbers are not: a gap of
        // 359.9999999995 counts as 5e-10, within the tolerance, and leaves the record alone.
        if (std::min(gap, 360 - gap) <= 1e-9) return false;
        angle->value = degrees;
        return true;
    }
    // No angle, or one that is not a number (left for the checks to report):
    // the direction alone says it, as files allow.
    return false;
}

bool regenerate_text(Session& s, GroupList& groups) {
    std::string_view type = drawing::type_of(groups);
    if (type == "MTEXT") return align_mtext_angle(groups);
    if (type == "TEXT" || type == "ATTDEF" || type == "ATTRIB")
        return s.text().update_alignment(groups);
    return false;
}

size_t regenerate_texts(Session& s, bool journal) {
    drawing::Drawing& d = s.drawing();
    size_t changed = 0;
    for (ObjectId id = 1; id <= d.record_count(); ++id) {
        const drawing::Record* r = d.get(id);
        if (r->life != drawing::Life::Live || !may_move(r->groups)) continue;
        // The stored record stays as it is until the finished copy replaces it whole.
        GroupList g = r->groups;
        if (!regenerate_text(s, g)) continue;
        ++changed;
        if (journal)
            d.modify(id, std::move(g));
        else
            d.raw_set_groups(id, std::move(g));
    }
    return changed;
}

std::vector<std::string> add_missing_text_styles(drawing::Drawing& d) {
    // Names compare as CAD programs compare them, without regard to case.
    std::map<std::string, std::string> wanted; // capitals -> the name as first written
    for (ObjectId id = 1; id <= d.record_count(); ++id) {
        const drawing::Record* r = d.get(id);
        // Only unborn records are passed over, so a text need not be live to have its style added,
        // unlike in regenerate_texts.
        if (r->life == drawing::Life::Unborn || !is_text_type(drawing::type_of(r->groups))) continue;
        const Group* style = drawing::find(r->groups, 7);
        // A text that names no style uses Standard.
        std::string name = style && style->is_text() ? style->text() : "Standard";
        // The first spelling wins: "Notes" followed by "NOTES" gives one entry, written "Notes".
        if (!name.empty()) wanted.emplace(drawing::upper(name), name);
    }
    std::vector<std::string> added;
    ObjectId standard = d.find_record("STYLE", "Standard");
    // Names come in order of their capitals. If Standard itself is missing but wanted, "ROMAN" is
    // built from the defaults below, while "TITLE" copies the Standard added just before it.
    for (const auto& [key, name] : wanted) {
        if (d.find_record("STYLE", name)) continue;
        GroupList rec;
        if (standard) {
            // Handle (5) and owner (330) belong to Standard's own record; a copied handle would
            // name two records.
            for (const Group& g : d.get(standard)->groups)
                if (g.code != 5 && g.code != 330 && g.code != 102) rec.push_back(g);
            for (Group& g : rec)
                if (g.code == 2) g.value = name;
        } else {
            rec = {Group(0, "STYLE")};
            if (d.version != drawing::DxfVersion::R12) {
                rec.emplace_back(100, "AcDbSymbolTableRecord");
                rec.emplace_back(100, "AcDbTextStyleTableRecord");
            }
            rec.emplace_back(2, name);
            rec.emplace_back(70, 0);
            rec.emplace_back(40, 0.0);
            rec.emplace_back(41, 1.0);
            rec.emplace_back(50, 0.0);
            rec.emplace_back(71, 0);
            rec.emplace_back(42, 2.5);
            rec.emplace_back(3, "txt");
            rec.emplace_back(4, "");
        }
        // Part of opening the drawing, not a change to undo; append gives
        // the record its handle and owner.
        drawing::ChangeSink* sink = d.sink();
        d.set_sink(nullptr);
        // Done while the sink is off, so a table made here goes unrecorded as well.
        drawing::Table& t = d.ensure_table("STYLE");
        d.append(t.container, std::move(rec));
        d.set_sink(sink);
        added.push_back(name);
        if (!standard && key == "STANDARD") standard = d.find_record("STYLE", name);
    }
    if (!added.empty()) d.names_changed();
    return added;
}

std::vector<std::string> prepare_opened_drawing(Session& s) {
    std::vector<std::string> warnings;
    std::vector<std::string> styles = add_missing_text_styles(s.drawing());
    // Standard is implied by the format itself; adding it is no news.
    std::erase_if(styles, [](const std::string& n) { return drawing::upper(n) == "STANDARD"; });
    if (!styles.empty()) {
        std::string list;
        for (const std::string& n : styles) list += (list.empty() ? "" : ", ") + n;
        warnings.push_back("the drawing's texts use text style" +
                           std::string(styles.size() > 1 ? "s" : "") +
                           " that its style table lacks (" + list +
                           "); added with the Standard style's settings");
    }
    // Runs after the styles are added, so the text engine meets a table that has every style the
    // texts name.
    regenerate_texts(s, false);
    return warnings;
}

}  // namespace brisk::commands
