// TCOUNT: number texts, paragraph texts and attribute definitions, in
// selection order or sorted by the x or y of their insertion points.
#include "common/entity_helpers.h"
#include "common/command_frame.h"
#include "common/paragraph_text.h"
#include "common/pick_first.h"
#include "host/commands.h"
#include "host/resources.h"
#include "host/sds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace brisk::tools {

namespace {

constexpr unsigned kSortByX = 60864;
constexpr unsigned kSortByY = 60865;
constexpr unsigned kSelectionOrder = 60866;
constexpr unsigned kAscending = 60867;
constexpr unsigned kDescending = 60868;
constexpr unsigned kOverwrite = 60869;
constexpr unsigned kPrefix = 60870;
constexpr unsigned kSuffix = 60871;
constexpr unsigned kFindReplace = 60872;
constexpr unsigned kSortPrompt = 60873;
constexpr unsigned kDirectionPrompt = 60874;
constexpr unsigned kStartPrompt = 60875;
constexpr unsigned kIncrementPrompt = 60876;
constexpr unsigned kPlacementPrompt = 60877;
constexpr unsigned kFindPrompt = 60878;

// Remembered for the life of the module.
double StartNumber = 1.0;
double Increment = 1.0;
char SortKeyword[256] = "";
char DirectionKeyword[256] = "";
char PlacementKeyword[256] = "";
char FindString[256] = "";
bool KeywordDefaultsPending = true;

enum class Sort { Selection, X, Y };
enum class Placement { None, Overwrite, Prefix, Suffix, Find };

// Copies into a 256-byte buffer, cut at 255 characters.
void copy_text(char* target, std::string_view source) {
    size_t n = std::min<size_t>(source.size(), 255);
    std::memcpy(target, source.data(), n);
    target[n] = 0;
}

bool same(const char* answer, unsigned id) {
    ResourceText keyword = load_text(id);
    return std::strcmp(answer, keyword.text) == 0;
}

std::string keyword_list(std::initializer_list<unsigned> ids) {
    std::string list;
    for (unsigned id : ids) {
        if (!list.empty()) list += ' ';
        list += load_text(id).text;
    }
    return list;
}

// The prompt text, the default shown as text, then ">:", in one fixed buffer.
ResourceText prompt_with_default(unsigned id, const char* shown) {
    ResourceText prompt;
    copy_text(prompt.text, std::string(load_text(id).text) + shown + ">:");
    return prompt;
}

struct NumberText {
    char text[256] = "";
};

NumberText number_text(double value, int precision) {
    NumberText n;
    if (sds_rtos(value, 2, precision, n.text) != HOST_OK) n.text[0] = 0;
    return n;
}

// Answers follow one rule at every prompt: Enter takes the stored default,
// a typed answer replaces it at once, a cancel ends the dialogue. Other
// statuses store nothing and leave the answer empty.
enum class Answer { Taken, Cancelled, Other };

Answer ask_keyword(unsigned prompt_id, std::initializer_list<unsigned> keywords, char* stored,
                   char* answer) {
    std::string list = keyword_list(keywords);
    ResourceText prompt = prompt_with_default(prompt_id, stored);
    char typed[256] = "";
    sds_initget(0, list.c_str());
    int status = sds_getkword(prompt.text, typed);
    if (status == HOST_NONE) {
        copy_text(answer, stored);
    } else if (status == HOST_OK) {
        copy_text(stored, typed);
        copy_text(answer, typed);
    } else {
        answer[0] = 0;
        return status == HOST_CANCEL ? Answer::Cancelled : Answer::Other;
    }
    return Answer::Taken;
}

Answer ask_number(unsigned prompt_id, double& stored, int precision, double& answer) {
    ResourceText prompt = prompt_with_default(prompt_id, number_text(stored, precision).text);
    double typed = 0;
    int status = sds_getreal(prompt.text, &typed);
    if (status == HOST_NONE) {
        answer = stored;
    } else if (status == HOST_OK) {
        stored = typed;
        answer = typed;
    } else {
        return status == HOST_CANCEL ? Answer::Cancelled : Answer::Other;
    }
    return Answer::Taken;
}

Answer ask_find_string(char* answer) {
    ResourceText prompt = prompt_with_default(kFindPrompt, FindString);
    char typed[256] = "";
    sds_initget(0, nullptr);
    int status = sds_getstring(1, prompt.text, typed);
    // The host answers Enter with an empty string; that takes the default
    // the prompt shows (an empty marker would number nothing anyway).
    if (status == HOST_NONE || (status == HOST_OK && typed[0] == 0)) {
        copy_text(answer, FindString);
    } else if (status == HOST_OK) {
        copy_text(FindString, typed);
        copy_text(answer, typed);
    } else {
        answer[0] = 0;
        return status == HOST_CANCEL ? Answer::Cancelled : Answer::Other;
    }
    return Answer::Taken;
}

// Everything the dialogue decided for one call.
struct Numbering {
    Sort sort = Sort::Selection;
    bool descending = false;
    double start = 1.0;
    double increment = 1.0;
    Placement placement = Placement::None;
    char find[256] = "";
    int precision = 4;
};

// Runs the dialogue; false when it did not end normally.
bool ask_numbering(Numbering& n) {
    char answer[256] = "";
    if (ask_keyword(kSortPrompt, {kSortByX, kSortByY, kSelectionOrder}, SortKeyword, answer) ==
        Answer::Cancelled)
        return false;
    if (same(answer, kSortByX))
        n.sort = Sort::X;
    else if (same(answer, kSortByY))
        n.sort = Sort::Y;

    if (n.sort != Sort::Selection) {
        if (ask_keyword(kDirectionPrompt, {kAscending, kDescending}, DirectionKeyword, answer) ==
            Answer::Cancelled)
            return false;
        n.descending = same(answer, kDescending);
    }

    if (ask_number(kStartPrompt, StartNumber, n.precision, n.start) == Answer::Cancelled)
        return false;
    if (ask_number(kIncrementPrompt, Increment, n.precision, n.increment) == Answer::Cancelled)
        return false;

    if (ask_keyword(kPlacementPrompt, {kOverwrite, kPrefix, kSuffix, kFindReplace},
                    PlacementKeyword, answer) == Answer::Cancelled)
        return false;
    if (same(answer, kOverwrite))
        n.placement = Placement::Overwrite;
    else if (same(answer, kPrefix))
        n.placement = Placement::Prefix;
    else if (same(answer, kSuffix))
        n.placement = Placement::Suffix;
    else if (same(answer, kFindReplace))
        n.placement = Placement::Find;

    if (n.placement == Placement::Find && ask_find_string(n.find) == Answer::Cancelled)
        return false;
    return true;
}

// One member of the selection as it was read for ordering.
struct Member {
    int32_t index;
    double key;
};

// The order in which repeated selection of the best remaining member picks
// the readable members: strictly smaller (or, descending, greater) keys win
// and ties go to the lower index. Computed once instead of n passes. A key
// that is not a number never wins a comparison, so such a member is picked
// exactly when it is the first remaining one.
std::vector<int32_t> numbering_order(const std::vector<Member>& members, bool sorted,
                                     bool descending) {
    std::vector<int32_t> order;
    order.reserve(members.size());
    if (!sorted) {
        for (const Member& m : members)
            order.push_back(m.index);
        return order;
    }
    std::vector<size_t> by_key; // positions in `members` of comparable keys
    for (size_t i = 0; i < members.size(); ++i)
        if (!std::isnan(members[i].key)) by_key.push_back(i);
    std::stable_sort(by_key.begin(), by_key.end(), [&](size_t a, size_t b) {
        return descending ? members[a].key > members[b].key : members[a].key < members[b].key;
    });
    std::vector<bool> done(members.size(), false);
    size_t first = 0, next = 0;
    for (size_t pass = 0; pass < members.size(); ++pass) {
        while (done[first])
            ++first;
        size_t chosen = std::isnan(members[first].key) ? first : by_key[next++];
        done[chosen] = true;
        order.push_back(members[chosen].index);
    }
    return order;
}

bool read_point(const ResultBuffer* list, double& x, double& y) {
    for (const ResultBuffer* node = list; node; node = node->next) {
        if (node->type == 10) {
            x = node->value.point[0];
            y = node->value.point[1];
            return true;
        }
    }
    return false;
}

// Numbers one group's text. `current` is the number of the first paragraph
// on entry and of the last paragraph numbered on return.
std::string place_number(const std::string& old, bool paragraphs, const Numbering& n,
                         double& current) {
    static const std::string kBreak = "\\P";
    auto next_number = [&]() {
        current += n.increment;
        return std::string(number_text(current, n.precision).text);
    };
    std::string first(number_text(current, n.precision).text);

    // Splits at the breaks; TEXT and ATTDEF are one paragraph whatever they hold.
    std::vector<std::string> parts;
    if (paragraphs) {
        size_t from = 0;
        for (size_t at; (at = old.find(kBreak, from)) != std::string::npos; from = at + 2)
            parts.push_back(old.substr(from, at - from));
        parts.push_back(old.substr(from));
    } else {
        parts.push_back(old);
    }

    std::string text;
    switch (n.placement) {
    case Placement::Prefix:
        // The number goes first, then before each paragraph after a break.
        text = first + " " + parts[0];
        for (size_t i = 1; i < parts.size(); ++i)
            text += kBreak + next_number() + " " + parts[i];
        break;
    case Placement::Suffix:
        text = parts[0] + " " + first;
        for (size_t i = 1; i < parts.size(); ++i)
            text += kBreak + parts[i] + " " + next_number();
        break;
    case Placement::Overwrite:
        text = first;
        for (size_t i = 1; i < parts.size(); ++i)
            text += kBreak + next_number();
        break;
    case Placement::Find: {
        const std::string find = n.find;
        for (size_t i = 0; i < parts.size(); ++i) {
            std::string number = i == 0 ? first : next_number();
            std::string& part = parts[i];
            if (!find.empty()) {
                std::string replaced;
                size_t from = 0;
                for (size_t at; (at = part.find(find, from)) != std::string::npos;
                     from = at + find.size())
                    replaced += part.substr(from, at - from) + number;
                replaced += part.substr(from);
                part = std::move(replaced);
            }
            if (i > 0) text += kBreak;
            text += part;
        }
        break;
    }
    case Placement::None:
        text = old;
        break;
    }
    return text;
}

// Numbers one entity from `current`; on return `current` is the number of
// its last paragraph.
void number_entity(const EntityName entity, const Numbering& n, double& current) {
    ResultBuffer* list = sds_entget(entity);
    if (!list) return;
    const char* type = type_of(list);
    int target = std::strcmp(type, "ATTDEF") == 0 ? 2 : 1;
    bool paragraphs = std::strcmp(type, "MTEXT") == 0;
    if (paragraphs) {
        // All the pieces are one text: numbered as one, written back in pieces.
        set_paragraph_contents(list, place_number(paragraph_contents(list), true, n, current));
        sds_entmod(list);
        sds_relrb(list);
        return;
    }
    for (ResultBuffer* node = list; node; node = node->next) {
        if (node->type != target || !node->value.text) continue;
        set_node_text(node, place_number(node->value.text, false, n, current));
    }
    sds_entmod(list);
    sds_relrb(list);
}

void number_selection(const SelectionSet set, const Numbering& n) {
    int32_t length = 0;
    if (sds_sslength(set, &length) != HOST_OK) return;

    struct Name {
        EntityName words = {0, 0};
    };
    std::vector<Member> members;
    std::vector<Name> names(static_cast<size_t>(length));
    members.reserve(names.size());
    for (int32_t i = 0; i < length; ++i) {
        int32_t* name = names[static_cast<size_t>(i)].words;
        if (sds_ssname(set, i, name) != HOST_OK) continue;
        ResultBuffer* list = sds_entget(name);
        if (!list) continue; // never a candidate; the numbering ends before it
        double x = 0, y = 0;
        read_point(list, x, y);
        sds_relrb(list);
        members.push_back({i, n.sort == Sort::Y ? y : x});
    }

    double current = n.start;
    for (int32_t index : numbering_order(members, n.sort != Sort::Selection, n.descending)) {
        const int32_t* name = names[static_cast<size_t>(index)].words;
        sds_ssdel(name, set);
        number_entity(name, n, current);
        current += n.increment;
    }
}

} // namespace

int command_tcount() {
    if (KeywordDefaultsPending) {
        load_text(kAscending, DirectionKeyword, sizeof DirectionKeyword);
        load_text(kPrefix, PlacementKeyword, sizeof PlacementKeyword);
        load_text(kSelectionOrder, SortKeyword, sizeof SortKeyword);
        KeywordDefaultsPending = false;
    }

    CommandFrame frame;
    Numbering numbering;
    ResultBuffer precision{};
    if (sds_getvar("luprec", &precision) == HOST_OK && precision.type == VT_SHORT)
        numbering.precision = precision.value.int16;

    PickFirstSelection selection({"TEXT", "MTEXT", "ATTDEF"});
    bool selected = selection.complete(0);
    bool normal = selected && ask_numbering(numbering);

    // The undo group opens after the dialogue, whatever its outcome.
    frame.begin_undo();
    if (normal) number_selection(selection.set(), numbering);
    return frame.close();
}

} // namespace brisk::tools
