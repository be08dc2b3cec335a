#include "common/paragraph_text.h"

#include "common/entity_helpers.h"

#include <cstring>
#include <vector>

namespace brisk::tools {

namespace {

bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The pieces `text` is written in: group 3 pieces, the last one for group 1.
std::vector<std::string> cut_into_pieces(const std::string& text) {
    std::vector<std::string> pieces;
    size_t from = 0;
    while (text.size() - from > kParagraphPieceSize) {
        size_t cut = from + kParagraphPieceSize;
        // Back up to the start of a UTF-8 character (at most three bytes, so
        // a run of other high bytes still gives a piece).
        for (int back = 0; back < 3 && cut > from + 1 && is_continuation(text[cut]); ++back)
            --cut;
        if (is_continuation(text[cut])) cut = from + kParagraphPieceSize;
        pieces.push_back(text.substr(from, cut - from));
        from = cut;
    }
    pieces.push_back(text.substr(from));
    return pieces;
}

} // namespace

std::string paragraph_contents(const ResultBuffer* list) {
    std::string text;
    const ResultBuffer* last = nullptr;
    for (const ResultBuffer* node = list; node; node = node->next) {
        if (node->type == 3 && node->value.text) text += node->value.text;
        if (node->type == 1 && !last) last = node;
    }
    if (last && last->value.text) text += last->value.text;
    return text;
}

bool set_paragraph_contents(ResultBuffer* list, const std::string& text) {
    if (!list) return false;
    std::vector<std::string> pieces = cut_into_pieces(text);

    // The new nodes, all made before the list is touched.
    std::vector<ResultBuffer*> made;
    for (size_t i = 0; i < pieces.size(); ++i) {
        ResultBuffer* node = sds_newrb(i + 1 < pieces.size() ? 3 : 1);
        char* copy = node ? host_copy(pieces[i]) : nullptr;
        if (!copy) {
            if (node) sds_relrb(node);
            for (ResultBuffer* done : made)
                sds_relrb(done);
            return false;
        }
        node->value.text = copy;
        made.push_back(node);
    }
    for (size_t i = 0; i + 1 < made.size(); ++i)
        made[i]->next = made[i + 1];

    // Unlink the old text nodes, remembering the node before the first of
    // them; the list's head is never one (it is the entity's name or type).
    ResultBuffer* at = nullptr;
    bool one_seen = false;
    for (ResultBuffer* prev = list; prev->next;) {
        ResultBuffer* node = prev->next;
        if (node->type != 3 && (node->type != 1 || one_seen)) {
            prev = node;
            continue;
        }
        if (node->type == 1) one_seen = true;
        if (!at) at = prev;
        prev->next = node->next;
        node->next = nullptr;
        sds_relrb(node);
    }
    if (!at) { // no text group: the contents go at the end
        at = list;
        while (at->next)
            at = at->next;
    }
    made.back()->next = at->next;
    at->next = made.front();
    return true;
}

} // namespace brisk::tools
