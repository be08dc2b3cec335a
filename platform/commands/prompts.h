// Asking the user for a value at the command line. Each prompt takes
// answers from its channel until one fits, refusing the others with the
// CAD message; Esc throws CommandCancelled.
#pragma once

#include "drawing/filter.h"
#include "session.h"

#include <optional>
#include <string>
#include <string_view>

namespace brisk::commands {

// What sds_initget binds to the next prompt. Prompts are coroutines, and
// their parameters are kept trivially destructible (views into text the
// caller keeps alive while it awaits): GCC 12 can destroy coroutine
// arguments of class type twice.
struct PromptOptions {
    int flags = 0;              // 1 no null, 2 no zero, 4 no negative, 128 arbitrary input
    std::string_view keywords;  // blank-separated, capital letters are the abbreviation
};

// Thrown when a prompt refuses an answer a module sent (not one the user
// typed): the module cannot answer again, so the waiting command is
// cancelled and `message` says why.
struct AnswerRefused {
    std::string message;
};

// Tells the user why `ctx`'s answer does not fit, for the prompt to ask
// again; throws AnswerRefused instead when the module sent the answer.
void refuse(CommandContext& ctx, std::string_view why);

// A number of the interface's angle type, in radians. Other numbers sent to
// an angle prompt read as typed ones, in the drawing's angle units.
Token radians_token(double radians);
bool is_radians(const Token& t);

struct Answer {
    enum class Kind { Value, None, Keyword };
    Kind kind = Kind::None;
    drawing::Vec3 point;  // points in world coordinates
    double real = 0;
    int64_t integer = 0;
    std::string text;  // keyword (full form), string, or arbitrary input
    drawing::ObjectId entity = drawing::kNoObject;
};

Task<Answer> ask_point(CommandContext& ctx, std::string_view prompt, const drawing::Vec3* base,
                       PromptOptions options = {});
Task<Answer> ask_distance(CommandContext& ctx, std::string_view prompt, const drawing::Vec3* base,
                          PromptOptions options = {});
Task<Answer> ask_angle(CommandContext& ctx, std::string_view prompt, const drawing::Vec3* base,
                       PromptOptions options = {});
Task<Answer> ask_real(CommandContext& ctx, std::string_view prompt, PromptOptions options = {});
Task<Answer> ask_integer(CommandContext& ctx, std::string_view prompt, PromptOptions options = {});
Task<Answer> ask_keyword(CommandContext& ctx, std::string_view prompt, PromptOptions options = {});
Task<Answer> ask_string(CommandContext& ctx, std::string_view prompt, bool allow_blanks);
// One entity by a pick point or #HANDLE; Value with `entity` and `point`,
// None when nothing was picked (Enter), Keyword when options allow one.
Task<Answer> ask_entity(CommandContext& ctx, std::string_view prompt, PromptOptions options = {});

// "Select objects:" until Enter. The set holds live, selectable entities
// that pass `filter` (empty: all). Returns the new set's id; it may be
// empty.
Task<uint32_t> ask_selection(CommandContext& ctx, std::string_view prompt,
                             const drawing::GroupList& filter);

// Drawing units that `pixels` cover on the screen, which shows VIEWSIZE
// drawing units over SCREENSIZE's height: the pick box, the snap aperture.
double screen_to_drawing(const Session& s, double pixels);

// Entities under the pick box at `point` (world), nearest first.
std::vector<drawing::ObjectId> pick_at(Session& s, const drawing::Vec3& point);

// Whether an entity passes a selection filter (groups it leaves out are
// read with their defaults). Compile a filter once to test many entities.
bool passes_filter(Session& s, drawing::ObjectId id, const drawing::Filter& filter);
bool passes_filter(Session& s, drawing::ObjectId id, const drawing::GroupList& filter);

}  // namespace brisk::commands
