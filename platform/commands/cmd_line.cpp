// LINE: a chain of line segments, each a LINE entity.
#include "editing.h"
#include "host_commands.h"
#include "properties.h"
#include "ucs.h"

#include <vector>

namespace brisk::commands {

// Draws a chain of segments in one prompt loop, making a separate LINE entity for each accepted
// point. Two lists carry the state, the points visited and the ids of the entities made, and Undo
// shortens both together. A segment enters the drawing as soon as its end is given, so ending the
// command or failing on a later segment leaves the earlier ones in place.
Task<void> line_command(CommandContext& ctx) {
    Session& s = ctx.session;
    Answer first = co_await ask_point(ctx, "Specify first point: ", nullptr);
    if (first.kind == Answer::Kind::None) {
        // Enter goes on from where the last line (or point) ended.
        first.point = ucs_to_world(s, s.var_point("LASTPOINT"));
        first.kind = Answer::Kind::Value;
    }
    if (first.kind != Answer::Kind::Value) co_return;
    std::vector<drawing::Vec3> points{first.point};
    std::vector<drawing::ObjectId> made;
    // At the top of each pass points has exactly one more element than made, so points.back() is
    // where the next segment starts, even after every segment is undone.
    for (;;) {
        PromptOptions o;
        o.keywords = made.size() >= 2 ? "Close Undo" : "Undo";
        std::string prompt = made.size() >= 2 ? "Specify next point or [Close/Undo]: "
                                              : "Specify next point or [Undo]: ";
        Answer a = co_await ask_point(ctx, prompt, &points.back(), o);
        if (a.kind == Answer::Kind::None) co_return;
        if (a.kind == Answer::Kind::Keyword && a.text == "Undo") {
            if (made.empty()) {
                ctx.message("All segments already undone.\n");
                continue;
            }
            erase_entity(s, made.back());
            made.pop_back();
            points.pop_back();
            continue;
        }
        // Undo was handled above, so a keyword here means Close: after A, B and C it draws C to A.
        drawing::Vec3 to = a.kind == Answer::Kind::Keyword ? points.front() : a.point;
        drawing::GroupList g;
        g.emplace_back(0, "LINE");
        g.emplace_back(8, s.var_text("CLAYER").empty() ? "0" : s.var_text("CLAYER"));
        g.emplace_back(10, points.back());
        g.emplace_back(11, to);
        apply_current_properties(s, g);
        std::string error;
        drawing::ObjectId id = make_entity(s, std::move(g), error);
        if (!id) {
            ctx.message("Cannot draw the line: " + error + "\n");
            co_return;
        }
        made.push_back(id);
        points.push_back(to);
        if (a.kind == Answer::Kind::Keyword) co_return;  // Close
    }
}

}  // namespace brisk::commands
