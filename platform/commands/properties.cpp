/*
 * Turns the property words and numbers a user types into DXF group values, and puts those values
 * on entities. New entities take theirs from the session's current settings, while existing ones
 * go through a prompt loop that parses one answer, builds one group and writes it to each live
 * member of a selection set. The text parsers return nullopt for input that does not fit, and the
 * loop answers that with a message and asks again. Layers and linetypes are looked up in the
 * drawing's tables, so a property change never creates them.
 */
#include "properties.h"

#include "drawing/selection.h"
#include "editing.h"

#include <cmath>
#include <cstdlib>

namespace brisk::commands {

namespace {
// Read in both directions: parse_color accepts each name, but color_text gives back just the 0 and
// 256 ones.
constexpr std::pair<std::string_view, int> kColorNames[] = {
    {"RED", 1},     {"YELLOW", 2}, {"GREEN", 3},     {"CYAN", 4},    {"BLUE", 5},
    {"MAGENTA", 6}, {"WHITE", 7},  {"BYLAYER", 256}, {"BYBLOCK", 0},
};

// Replaces the group that find returns for `code`, or appends one, so changing a colour twice
// leaves a single 62 group.
void set_group(drawing::GroupList& g, int code, drawing::Group value) {
    if (drawing::Group* at = drawing::find(g, code))
        *at = std::move(value);
    else
        g.push_back(std::move(value));
}

// BYLAYER and BYBLOCK are accepted in any case without needing an LTYPE record.
bool known_linetype(const Session& s, const std::string& name) {
    std::string u = drawing::upper(name);
    return u == "BYLAYER" || u == "BYBLOCK" || s.drawing().find_record("LTYPE", name);
}
} // namespace

void apply_current_properties(const Session& s, drawing::GroupList& groups) {
    if (!drawing::find(groups, 8)) {
        std::string layer = s.var_text("CLAYER");
        groups.emplace_back(8, layer.empty() ? std::string("0") : layer);
    }
    // 256 is BYLAYER, which a missing 62 group already means, so it is not written; BYBLOCK (0)
    // is.
    int64_t color = s.var_int("CECOLOR", 256);
    if (!drawing::find(groups, 62) && color != 256) groups.emplace_back(62, color);
    std::string ltype = s.var_text("CELTYPE");
    if (!drawing::find(groups, 6) && !ltype.empty() && drawing::upper(ltype) != "BYLAYER")
        groups.emplace_back(6, ltype);
    // -1 is BYLAYER and is likewise left out. R12 has no group 370, so there the current weight is
    // dropped.
    int64_t weight = s.var_int("CELWEIGHT", -1);
    if (!drawing::find(groups, 370) && weight != -1 &&
        s.drawing().version != drawing::DxfVersion::R12)
        groups.emplace_back(370, weight);
}

std::optional<int> parse_color(std::string_view text) {
    std::string u = drawing::upper(text);
    for (const auto& [name, number] : kColorNames)
        if (u == name) return number;
    char* end = nullptr;
    long n = std::strtol(u.c_str(), &end, 10);
    // The whole text must be a number: "12x" stops at the x and is refused. 0 and 256 are refused
    // as digits and can be given just as BYBLOCK and BYLAYER.
    if (u.empty() || *end != 0 || n < 1 || n > 255) return std::nullopt;
    return int(n);
}

std::string color_text(int64_t color) {
    // The sign is dropped, so -7 gives "7"; colours 1 to 7 come out as digits, not names.
    if (color < 0) color = -color;
    for (const auto& [name, number] : kColorNames)
        if (number == color && (color == 0 || color == 256)) return std::string(name);
    return std::to_string(color);
}

std::optional<int> parse_lineweight(std::string_view text) {
    std::string u = drawing::upper(text);
    if (u == "BYLAYER") return -1;
    if (u == "BYBLOCK") return -2;
    if (u == "DEFAULT") return -3;
    char* end = nullptr;
    double mm = std::strtod(u.c_str(), &end);
    // Written as !(mm >= 0) so that NaN, which strtod can parse, is refused along with negatives.
    if (u.empty() || *end != 0 || !(mm >= 0) || mm > 2.11) return std::nullopt;
    // Hundredths of a millimetre: "0.25" gives 25. Rounding matters because 0.29 * 100 falls just
    // below 29 in binary and a plain cast would give 28.
    return int(std::lround(mm * 100));
}

drawing::ObjectId find_layer(const Session& s, std::string_view name) {
    return s.drawing().find_record("LAYER", name);
}

drawing::ObjectId make_layer(Session& s, const std::string& name) {
    // An existing layer is returned unchanged, which avoids a duplicate record.
    if (drawing::ObjectId id = find_layer(s, name)) return id;
    drawing::Drawing& d = s.drawing();
    drawing::Table& t = d.ensure_table("LAYER");
    drawing::GroupList rec;
    rec.emplace_back(0, "LAYER");
    // Subclass markers must come before the data groups they introduce; R12 has none.
    if (d.version != drawing::DxfVersion::R12) {
        rec.emplace_back(100, "AcDbSymbolTableRecord");
        rec.emplace_back(100, "AcDbLayerTableRecord");
    }
    rec.emplace_back(2, name);
    rec.emplace_back(70, int64_t(0));
    rec.emplace_back(62, int64_t(7));
    rec.emplace_back(6, "Continuous");
    if (d.version != drawing::DxfVersion::R12) rec.emplace_back(370, int64_t(-3));
    return d.append(t.container, std::move(rec));
}

Task<void> change_properties(CommandContext& ctx, uint32_t set) {
    Session& s = ctx.session;
    for (;;) {
        PromptOptions o;
        o.keywords = "Color LAyer LType LWeight";
        Answer what =
            co_await ask_keyword(ctx, "Enter property to change [Color/LAyer/LType/LWeight]: ", o);
        // Enter, or any other answer that is not a keyword, ends the loop.
        if (what.kind != Answer::Kind::Keyword) co_return;
        int code = 0;
        drawing::Group value(0, std::string());
        if (what.text == "Color") {
            Answer a = co_await ask_string(ctx, "Enter new color <BYLAYER>: ", false);
            // Enter takes the default, 256 (BYLAYER). A refused colour goes back to the property
            // prompt, not to this one.
            std::optional<int> c = a.kind == Answer::Kind::Value ? parse_color(a.text) : 256;
            if (!c) {
                ctx.message("Enter a color number (1-255), a color name, BYLAYER or BYBLOCK.\n");
                continue;
            }
            code = 62;
            value = drawing::Group(62, int64_t(*c));
        } else if (what.text == "LAyer") {
            std::string current = s.var_text("CLAYER");
            Answer a = co_await ask_string(ctx, "Enter new layer name <" + current + ">: ", false);
            std::string name = a.kind == Answer::Kind::Value ? a.text : current;
            drawing::ObjectId layer = find_layer(s, name);
            if (!layer) {
                ctx.message("Cannot find layer \"" + name + "\".\n");
                continue;
            }
            code = 8;
            // Stores the name as the layer record spells it: typing "walls" for a layer "Walls"
            // writes "Walls".
            value = drawing::Group(8, drawing::text_or(s.drawing().get(layer)->groups, 2, name));
        } else if (what.text == "LType") {
            Answer a = co_await ask_string(ctx, "Enter new linetype name <BYLAYER>: ", false);
            std::string name = a.kind == Answer::Kind::Value ? a.text : std::string("BYLAYER");
            if (!known_linetype(s, name)) {
                ctx.message("Linetype \"" + name + "\" is not loaded.\n");
                continue;
            }
            code = 6;
            std::string u = drawing::upper(name);
            value = drawing::Group(6, u == "BYLAYER"   ? std::string("ByLayer")
                                      : u == "BYBLOCK" ? std::string("ByBlock")
                                                       : name);
        } else {
            Answer a = co_await ask_string(ctx, "Enter new lineweight <BYLAYER>: ", false);
            std::optional<int> w = a.kind == Answer::Kind::Value ? parse_lineweight(a.text) : -1;
            if (!w) {
                ctx.message("Enter a lineweight in millimetres (0 to 2.11), BYLAYER, BYBLOCK or "
                            "DEFAULT.\n");
                continue;
            }
            code = 370;
            value = drawing::Group(370, int64_t(*w));
        }
        size_t changed = 0;
        for (size_t i = 0; i < s.sets().length(set); ++i) {
            drawing::ObjectId id = s.sets().member(set, i);
            // A set can still hold entities erased since it was made.
            if (!s.drawing().is_live(id)) continue;
            // Works on a copy, so the entity changes only through modify_entity; a failure is
            // reported and the remaining members are still tried.
            drawing::GroupList g = s.drawing().get(id)->groups;
            set_group(g, code, value);
            std::string error;
            if (modify_entity(s, id, std::move(g), error))
                ++changed;
            else
                ctx.message("Cannot change " +
                            std::string(drawing::type_of(s.drawing().get(id)->groups)) + ": " +
                            error + "\n");
        }
        (void)changed;
    }
}

} // namespace brisk::commands
