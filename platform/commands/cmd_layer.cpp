// -LAYER: layers made, made current and changed at the command line.
#include "drawing/wildcard.h"
#include "host_commands.h"
#include "properties.h"

#include <vector>

namespace brisk::commands {

namespace {
// One row per option that changes the named layers: the prompt for the
// name list and what it does to the record's groups.
struct LayerChange {
    std::string_view option;
    std::string_view names_prompt;
    int flag; // bit of group 70 set (freeze 1, lock 4), or 0
    bool set; // set the bit (else clear it)
    int on;   // 1 turn on, -1 turn off (the sign of group 62), 0 leave
};
// Rows are found by exact comparison with the keyword answer, so each option must be spelled as in
// layer_command's keyword list, capitals included ("LOck").
constexpr LayerChange kChanges[] = {
    {"ON", "Enter name list of layer(s) to turn On: ", 0, false, 1},
    {"OFF", "Enter name list of layer(s) to turn Off: ", 0, false, -1},
    {"Freeze", "Enter name list of layer(s) to freeze: ", 1, true, 0},
    {"Thaw", "Enter name list of layer(s) to thaw: ", 1, false, 0},
    {"LOck", "Enter name list of layer(s) to lock: ", 4, true, 0},
    {"Unlock", "Enter name list of layer(s) to unlock: ", 4, false, 0},
};

// Cuts the list at commas, trims blanks at both ends of each piece and drops pieces with nothing
// left; blanks inside a name stay. " A, ,B C " gives "A" and "B C".
std::vector<std::string> split_names(const std::string& list) {
    std::vector<std::string> names;
    size_t at = 0;
    while (at <= list.size()) {
        // After a closing comma the position equals the list's size; substr then gives an empty
        // piece, which is dropped, and the loop ends.
        size_t comma = list.find(',', at);
        std::string n =
            list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        size_t b = n.find_first_not_of(' ');
        if (b != std::string::npos) names.push_back(n.substr(b, n.find_last_not_of(' ') - b + 1));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return names;
}

// Layer records whose names match any pattern of the list.
std::vector<drawing::ObjectId> matching_layers(Session& s, const std::string& list) {
    // The ids are gathered into a list of their own, in table order, so callers change records
    // only after the walk over the table is over.
    std::vector<drawing::ObjectId> ids;
    std::vector<std::string> patterns = split_names(list);
    drawing::Drawing& d = s.drawing();
    if (const drawing::Table* t = d.table("LAYER"))
        for (drawing::ObjectId id = d.first_live(t->container); id; id = d.next_live(id)) {
            std::string name = drawing::text_or(d.get(id)->groups, 2, "");
            for (const std::string& p : patterns)
                if (drawing::wildcard_match(name, p, true)) {
                    ids.push_back(id);
                    // One match is enough: with the list "A,A*" layer A is still returned once, so
                    // it is changed or listed once.
                    break;
                }
        }
    return ids;
}

// Runs the change on a copy of each record's groups and hands the copy to modify, so a record is
// replaced as a whole. An empty id list changes nothing.
void change_layers(CommandContext& ctx, const std::vector<drawing::ObjectId>& ids,
                   const std::function<void(drawing::GroupList&)>& change) {
    Session& s = ctx.session;
    for (drawing::ObjectId id : ids) {
        drawing::GroupList g = s.drawing().get(id)->groups;
        change(g);
        s.drawing().modify(id, std::move(g));
    }
}

// Overwrites the group with this code where it stands, or appends one when the record has none, so
// a missing flag or color group needs no separate handling by callers.
void set_int(drawing::GroupList& g, int code, int64_t v) {
    if (drawing::Group* at = drawing::find(g, code))
        *at = drawing::Group(code, v);
    else
        g.emplace_back(code, v);
}

// The counterpart of set_int for text values, used for the linetype name in group 6.
void set_text(drawing::GroupList& g, int code, const std::string& v) {
    if (drawing::Group* at = drawing::find(g, code))
        *at = drawing::Group(code, v);
    else
        g.emplace_back(code, v);
}

// set_var decides whether the name is accepted; when it refuses, its error is printed and false
// comes back.
bool make_current(CommandContext& ctx, const std::string& name) {
    VarValue v;
    v.kind = VarValue::Kind::Text;
    v.text = name;
    std::string error;
    if (ctx.session.set_var("CLAYER", v, error)) return true;
    ctx.message(error + "\n");
    return false;
}

void list_layers(CommandContext& ctx, const std::string& pattern) {
    Session& s = ctx.session;
    std::string text = "Layer name                State         Color  Linetype\n";
    // Both sides of the comparison are put in upper case, so the current layer is marked however
    // CLAYER spells it.
    std::string current = drawing::upper(s.var_text("CLAYER"));
    for (drawing::ObjectId id : matching_layers(s, pattern)) {
        const drawing::GroupList& g = s.drawing().get(id)->groups;
        std::string name = drawing::text_or(g, 2, "");
        // A negative color means the layer is off. A record without group 62 counts as color 7 and
        // on, one without group 70 as neither frozen nor locked.
        int64_t flags = drawing::int_or(g, 70, 0), color = drawing::int_or(g, 62, 7);
        std::string row = name + (drawing::upper(name) == current ? " (current)" : "");
        // The column is 26 wide, but a longer name still gets one blank after it and pushes the
        // rest of its row to the right.
        row.resize(std::max<size_t>(row.size() + 1, 26), ' ');
        std::string state = std::string(color < 0 ? "Off" : "On") + ((flags & 1) ? " Frozen" : "") +
                            ((flags & 4) ? " Locked" : "");
        state.resize(std::max<size_t>(state.size() + 1, 14), ' ');
        std::string c = color_text(color);
        c.resize(std::max<size_t>(c.size() + 1, 7), ' ');
        text += row + state + c + drawing::text_or(g, 6, "Continuous") + "\n";
    }
    ctx.message(text);
}
} // namespace

// Each option asks its own questions and then comes back to the option prompt, also after a
// refused answer. Only an answer to that prompt that is no keyword, such as Enter, ends the
// command.
Task<void> layer_command(CommandContext& ctx) {
    Session& s = ctx.session;
    for (;;) {
        ctx.message("Current layer:  \"" + s.var_text("CLAYER") + "\"\n");
        PromptOptions o;
        o.keywords = "? Make Set New ON OFF Color Ltype Freeze Thaw LOck Unlock";
        Answer what = co_await ask_keyword(
            ctx,
            "Enter an option [?/Make/Set/New/ON/OFF/Color/Ltype/Freeze/Thaw/LOck/Unlock]: ", o);
        if (what.kind != Answer::Kind::Keyword) co_return;
        const std::string& k = what.text;
        if (k == "?") {
            Answer a = co_await ask_string(ctx, "Enter layer name(s) to list <*>: ", false);
            list_layers(ctx, a.kind == Answer::Kind::Value ? a.text : std::string("*"));
        } else if (k == "Make" || k == "Set") {
            std::string prompt = k == "Make"
                                     ? "Enter name for new layer (becomes the current layer) <"
                                     : "Enter layer name to make current <";
            Answer a = co_await ask_string(ctx, prompt + s.var_text("CLAYER") + ">: ", false);
            if (a.kind != Answer::Kind::Value) continue;
            // Set takes only a layer that exists. Both Set and Make use the answer as one whole
            // name, without splitting it at commas or matching wildcards.
            if (k == "Set" && !find_layer(s, a.text)) {
                ctx.message("Cannot find layer \"" + a.text + "\".\n");
                continue;
            }
            // The layer has to be made before CLAYER is set to its name.
            if (k == "Make") make_layer(s, a.text);
            make_current(ctx, a.text);
        } else if (k == "New") {
            Answer a = co_await ask_string(ctx, "Enter name list for new layer(s): ", false);
            if (a.kind != Answer::Kind::Value) continue;
            for (const std::string& n : split_names(a.text))
                make_layer(s, n);
        } else if (k == "Color") {
            Answer c = co_await ask_string(ctx, "Enter color name or number (1-255): ", false);
            std::optional<int> color =
                c.kind == Answer::Kind::Value ? parse_color(c.text) : std::nullopt;
            // 0 and 256 are ByBlock and ByLayer, which give a layer no color of its own; 0 could
            // not carry the on or off sign either.
            if (!color || *color == 0 || *color == 256) {
                ctx.message("Enter a color number (1-255) or a color name.\n");
                continue;
            }
            Answer names = co_await ask_string(ctx,
                                               "Enter name list of layer(s) for color " +
                                                   std::to_string(*color) + " <" +
                                                   s.var_text("CLAYER") + ">: ",
                                               false);
            // Enter stands for the current layer, whose name then goes through the same matching
            // as a typed list.
            std::string list =
                names.kind == Answer::Kind::Value ? names.text : s.var_text("CLAYER");
            int value = *color;
            change_layers(ctx, matching_layers(s, list), [value](drawing::GroupList& g) {
                // The sign holds the on or off state and must outlive the new color: a layer that
                // is off with -3 and is given 5 gets -5.
                bool off = drawing::int_or(g, 62, 7) < 0;
                set_int(g, 62, off ? -value : value);
            });
        } else if (k == "Ltype") {
            Answer lt =
                co_await ask_string(ctx, "Enter a loaded linetype name <Continuous>: ", false);
            std::string name = lt.kind == Answer::Kind::Value ? lt.text : std::string("Continuous");
            drawing::ObjectId rec = s.drawing().find_record("LTYPE", name);
            if (!rec) {
                ctx.message("Linetype \"" + name + "\" is not loaded.\n");
                continue;
            }
            // The record's own spelling replaces the typed one, so the prompt and group 6 both
            // carry the name as the linetype table has it.
            name = drawing::text_or(s.drawing().get(rec)->groups, 2, name);
            Answer names = co_await ask_string(ctx,
                                               "Enter name list of layer(s) for linetype \"" +
                                                   name + "\" <" + s.var_text("CLAYER") + ">: ",
                                               false);
            std::string list =
                names.kind == Answer::Kind::Value ? names.text : s.var_text("CLAYER");
            change_layers(ctx, matching_layers(s, list),
                          [name](drawing::GroupList& g) { set_text(g, 6, name); });
        } else {
            // The remaining options differ only in their row of kChanges, which supplies the
            // prompt and the change to make.
            const LayerChange* change = nullptr;
            for (const LayerChange& c : kChanges)
                if (c.option == k) change = &c;
            if (!change) continue;
            Answer names = co_await ask_string(ctx, change->names_prompt, false);
            if (names.kind != Answer::Kind::Value) continue;
            std::vector<drawing::ObjectId> ids = matching_layers(s, names.text);
            // The message does not leave the branch; with no ids the steps below do nothing.
            if (ids.empty()) ctx.message("No matching layer names found.\n");
            std::string current = drawing::upper(s.var_text("CLAYER"));
            // Only Freeze has flag 1 with set true, so Thaw passes by. The current layer is taken
            // out of the list with a message, and the other matches are still frozen.
            if (change->flag == 1 && change->set)
                std::erase_if(ids, [&](drawing::ObjectId id) {
                    bool is_current = drawing::upper(drawing::text_or(s.drawing().get(id)->groups,
                                                                      2, "")) == current;
                    if (is_current) ctx.message("Cannot freeze the current layer.\n");
                    return is_current;
                });
            change_layers(ctx, ids, [change](drawing::GroupList& g) {
                if (change->flag) {
                    // Only the row's own bit changes: a locked layer with flags 4 becomes 5 when
                    // frozen and 4 again when thawed.
                    int64_t f = drawing::int_or(g, 70, 0);
                    set_int(g, 70, change->set ? (f | change->flag) : (f & ~int64_t(change->flag)));
                }
                if (change->on) {
                    int64_t c = drawing::int_or(g, 62, 7);
                    // Zero has no sign to carry the off state, so 7 takes its place. Using the
                    // absolute value makes repeats harmless: OFF turns 3 into -3 and leaves -3 as
                    // it is.
                    if (c == 0) c = 7;
                    set_int(g, 62, change->on > 0 ? std::abs(c) : -std::abs(c));
                }
            });
        }
    }
}

} // namespace brisk::commands
