/*
 * Works on the entity data lists the host returns for block references and block definitions.
 * Questions to the user yield a block name or a purge answer, and a selection gathers the
 * drawing's references. Renaming then rewrites group 2 in that selection and in the block table's
 * definitions. The search for nested references and the nested renaming share one walk over a
 * definition's entities. Purging belongs last, because the host purges only definitions that
 * nothing references any more.
 */
#include "blocks/block_references.h"

#include "common/entity_helpers.h"
#include "host/resources.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace brisk::tools {

char XrefBlockName[256] = "";

namespace {

constexpr unsigned kPickPrompt = 60891;
constexpr unsigned kPurgeKeyword = 60894;
constexpr unsigned kKeepKeyword = 60895;
constexpr unsigned kPurgePrompt = 60896;

// `out` must hold 256 bytes: longer text is cut to 255 characters, and null gives an empty string.
void copy_text(char* out, const char* text) {
    std::snprintf(out, 256, "%s", text ? text : "");
}

// Gives the first node with `code`, or null. The text still belongs to `list`, so callers copy it
// before sds_relrb.
const char* text_of(ResultBuffer* list, int code) {
    for (ResultBuffer* node = list; node; node = node->next)
        if (node->type == code) return node->value.text;
    return nullptr;
}

bool is_null(const int32_t* name) {
    return name[0] == 0 && name[1] == 0;
}

// Renames the reference read in `list` when it names `old_name`.
void rename_if_reference(ResultBuffer* list, const char* old_name, const char* new_name) {
    const char* type = text_of(list, 0);
    // Other entities use group 2 for other things, such as an attribute's tag, so the type is
    // tested before any name is compared.
    if (!type || std::strcmp(type, "INSERT") != 0) return;
    for (ResultBuffer* node = list; node; node = node->next) {
        if (node->type != 2) continue;
        if (node->value.text && std::strcmp(node->value.text, old_name) == 0) {
            set_node_text(node, new_name);
            sds_entmod(list);
        }
        // Only the first group 2 counts as the block name; later ones are left alone.
        return;
    }
}

// The entity a definition's walk starts from: its header entity, or else
// the first entity the record names.
void definition_start(ResultBuffer* record, EntityName current) {
    // With neither group in the record, `current` stays null and the walk visits nothing.
    current[0] = current[1] = 0;
    for (ResultBuffer* node = record; node; node = node->next)
        if (node->type == -1) {
            current[0] = node->value.name[0], current[1] = node->value.name[1];
            return;
        }
    // A record without its header entity still names its first entity.
    for (ResultBuffer* node = record; node; node = node->next)
        if (node->type == -2) {
            current[0] = node->value.name[0], current[1] = node->value.name[1];
            return;
        }
}

// Calls `visit` with each entity's data list of the definition that
// `record` describes, from its header to its ENDBLK.
template <class Visit> void walk_definition(ResultBuffer* record, Visit visit) {
    EntityName current = {0, 0};
    definition_start(record, current);
    char last_type[256] = "";
    while (std::strcmp(last_type, "ENDBLK") != 0 && !is_null(current)) {
        if (ResultBuffer* list = sds_entget(current)) {
            // The type is copied before `visit` and sds_relrb, since the loop condition still
            // needs it once the list is gone.
            copy_text(last_type, text_of(list, 0));
            visit(list);
            sds_relrb(list);
        }
        // Starts null, so the walk also ends when sds_entnext supplies no further entity.
        EntityName next = {0, 0};
        sds_entnext(current, next);
        current[0] = next[0], current[1] = next[1];
    }
}

} // namespace

// Works through a list of names instead of recursing. If A holds B and B holds C, asking for C
// from A pops A, queues B, then pops B and finds C.
bool block_reaches(const char* from, const char* block) {
    std::set<std::string> seen;
    std::vector<std::string> pending = {from};
    while (!pending.empty()) {
        std::string name = pending.back();
        pending.pop_back();
        // A block referenced many times is walked once, and definitions that refer to each other
        // cannot keep the loop running.
        if (!seen.insert(name).second) continue;
        ResultBuffer* record = sds_tblsearch("BLOCK", name.c_str(), 0);
        if (!record) continue;
        bool found = false;
        walk_definition(record, [&](ResultBuffer* list) {
            const char* type = text_of(list, 0);
            const char* inner = text_of(list, 2);
            if (!type || std::strcmp(type, "INSERT") != 0 || !inner) return;
            if (std::strcmp(inner, block) == 0) found = true;
            pending.push_back(inner);
        });
        // `found` is tested only after the whole walk, so the record is released on both outcomes.
        sds_relrb(record);
        if (found) return true;
    }
    return false;
}

int pick_block_reference(char* name) {
    char type[256] = "";
    char candidate[256] = "";
    ResourceText prompt = load_text(kPickPrompt);
    for (;;) {
        EntityName entity = {0, 0};
        Point3 pick = {0, 0, 0};
        int status = sds_entsel(prompt.text, entity, pick);
        if (status == HOST_CANCEL) {
            copy_text(name, candidate);
            return HOST_CANCEL;
        }
        // A pick that hits nothing simply asks again; only Esc or a block reference leaves the
        // loop.
        if (status != HOST_OK) continue;
        ResultBuffer* list = sds_entget(entity);
        if (!list) continue;
        copy_text(type, text_of(list, 0));
        if (const char* block = text_of(list, 2)) copy_text(candidate, block);
        sds_relrb(list);
        if (std::strcmp(type, "INSERT") == 0) {
            copy_text(name, candidate);
            return HOST_OK;
        }
    }
}

void select_block_references(const char* name, SelectionSet set) {
    set[0] = set[1] = 0;
    // The trailing 0 ends the argument list, so the entity type's group is passed as VT_ENTTYPE.
    ResultBuffer* filter = sds_buildlist(-4, "<AND", VT_ENTTYPE, "INSERT", 2, name, -4, "AND>", 0);
    // Callers decide by the null test whether there is a set to use and free, so a failed search
    // resets both halves.
    if (sds_ssget("X", nullptr, nullptr, filter, set) != HOST_OK) set[0] = set[1] = 0;
    if (filter) sds_relrb(filter);
}

int ask_purge_old_block(char* answer) {
    ResourceText purge = load_text(kPurgeKeyword);
    ResourceText keep = load_text(kKeepKeyword);
    ResourceText prompt = load_text(kPurgePrompt);
    char keywords[512] = "";
    std::strcat(keywords, purge.text);
    std::strcat(keywords, " ");
    std::strcat(keywords, keep.text);
    sds_initget(0, keywords);
    char reply[256] = "";
    int status = sds_getkword(prompt.text, reply);
    if (status == HOST_CANCEL) return HOST_CANCEL;
    if (status == HOST_NONE)
        copy_text(answer, purge.text);
    else if (status == HOST_OK)
        copy_text(answer, reply);
    else
        copy_text(answer, ""); // a failed question keeps the old definition
    // A failed question also returns HOST_OK: the caller carries on, and the empty answer does not
    // select the purge.
    return HOST_OK;
}

void rename_block_references(const SelectionSet set, const char* old_name, const char* new_name) {
    int32_t count = 0;
    // A null set skips only this pass; nested references are still renamed below.
    if (!is_null(set) && sds_sslength(set, &count) == HOST_OK) {
        for (int32_t i = 0; i < count; ++i) {
            EntityName entity = {0, 0};
            if (sds_ssname(set, i, entity) != HOST_OK) continue;
            ResultBuffer* list = sds_entget(entity);
            if (!list) continue;
            for (ResultBuffer* node = list; node; node = node->next) {
                if (node->type != 2) continue;
                // The old name is not compared here, so `set` must hold only references of
                // `old_name`, as select_block_references collects them.
                set_node_text(node, new_name);
                sds_entmod(list);
                break;
            }
            sds_relrb(list);
        }
    }
    // References nested in block definitions, at any depth: every definition
    // is walked from its header to its ENDBLK.
    for (ResultBuffer* record = sds_tblnext("BLOCK", 1); record; record = sds_tblnext("BLOCK", 0)) {
        walk_definition(record,
                        [&](ResultBuffer* list) { rename_if_reference(list, old_name, new_name); });
        sds_relrb(record);
    }
}

void purge_block(const char* name) {
    // The closing "_Y" answers the host's confirmation, so the purge does not stop to ask the
    // user.
    sds_command(VT_STRING, "_purge", VT_STRING, "_B", VT_STRING, name, VT_STRING, "_Y", VT_NONE);
}

} // namespace brisk::tools
