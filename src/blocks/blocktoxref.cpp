// BLOCKTOXREF: the references of one block, nested ones too, show an
// attached external drawing instead.
#include "blocks/block_references.h"
#include "common/command_frame.h"
#include "dialogs/cdialogxref.h"
#include "host/commands.h"
#include "host/resources.h"
#include "host/sds.h"

#include <cstdio>
#include <cstring>

namespace brisk::tools {

namespace {

constexpr unsigned kPurgeKeyword = 60894;
constexpr unsigned kDoneMessage = 60897;
constexpr unsigned kFileTitle = 60962;

bool same_name(const EntityName a, const EntityName b) {
    return a[0] == b[0] && a[1] == b[1];
}

// True when `entity` is a block reference: what a successful attach leaves
// as the drawing's last entity.
bool is_reference(const EntityName entity) {
    ResultBuffer* list = sds_entget(entity);
    if (!list) return false;
    bool reference = false;
    for (ResultBuffer* node = list; node; node = node->next)
        if (node->type == 0) {
            reference = node->value.text && std::strcmp(node->value.text, "INSERT") == 0;
            break;
        }
    sds_relrb(list);
    return reference;
}

// The file name of `path` without its folders and extension.
void file_base_name(const char* path, char* out) {
    const char* start = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') start = p + 1;
    std::snprintf(out, 256, "%s", start);
    if (char* dot = std::strrchr(out, '.')) *dot = 0;
}

void convert_block_to_xref() {
    const char* old_name = XrefBlockName;
    ResultBuffer* file = sds_newrb(VT_STRING);
    if (!file) return;
    ResourceText title = load_text(kFileTitle);
    if (sds_getfiled(title.text, nullptr, "dwg", 2, file) != HOST_OK || !file->value.text) {
        sds_relrb(file);
        return;
    }
    SelectionSet references = {0, 0};
    select_block_references(old_name, references);
    char answer[256] = "";
    if (ask_purge_old_block(answer) == HOST_CANCEL) {
        sds_printf("%s", load_text(kDoneMessage).text);
        if (references[0] || references[1]) sds_ssfree(references);
        sds_relrb(file);
        return;
    }

    // Only a reference the attach itself inserted may be deleted: the last
    // entity must have changed and be a block reference. Otherwise the
    // attach failed (the host has said why) and nothing else is done.
    EntityName before = {0, 0};
    sds_entlast(before);
    Point3 origin = {0, 0, 0};
    ResultBuffer* attach =
        sds_buildlist(1, file->value.text, 10, origin, 41, 1.0, 42, 1.0, 43, 1.0, 50, 0.0, 0);
    int status = attach ? sds_xref(1, attach) : HOST_ERROR;
    if (attach) sds_relrb(attach);
    EntityName inserted = {0, 0};
    bool attached = status == HOST_OK && sds_entlast(inserted) == HOST_OK &&
                    !same_name(inserted, before) && is_reference(inserted);
    if (attached) {
        char new_name[256] = "";
        file_base_name(file->value.text, new_name);
        rename_block_references(references, old_name, new_name);
        sds_entdel(inserted);
        ResourceText purge = load_text(kPurgeKeyword);
        if (std::strcmp(answer, purge.text) == 0) purge_block(old_name);
        sds_printf("%s", load_text(kDoneMessage).text);
    }
    if (references[0] || references[1]) sds_ssfree(references);
    sds_relrb(file);
}

} // namespace

int command_blocktoxref() {
    CommandFrame frame;
    frame.open();
    intptr_t result = 0;
    {
        Cdialogxref dialog(nullptr);
        result = dialog.DoModal();
    }
    if (result == IDOK) {
        convert_block_to_xref();
    } else if (result == Cdialogxref::kPickResult) {
        char picked[256] = "";
        pick_block_reference(picked); // after Esc too: the file dialog can still cancel
        std::snprintf(XrefBlockName, sizeof XrefBlockName, "%s", picked);
        convert_block_to_xref();
    }
    return frame.close();
}

} // namespace brisk::tools
