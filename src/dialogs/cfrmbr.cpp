/*
 * Asks for a block name in a dialog and does the work that follows once it has closed. ReplaceStep
 * picks the prompt, and OK leaves the typed name in ReplaceTypedName. CheckTypedName looks that
 * name up in the drawing's block table and writes BlockNotFoundMessage, which the next
 * OnInitDialog shows. ReplaceReferences works from ReplaceOldName and ReplaceNewName, so both must
 * be set before it is called.
 */
#include "dialogs/cfrmbr.h"

#include "blocks/block_references.h"
#include "common/entity_helpers.h"
#include "dialogs/cdialogxref.h"
#include "host/module_values.h"
#include "host/resources.h"

#include <cstdio>
#include <cstring>

namespace brisk::tools {

namespace {

constexpr unsigned kOldBlockPrompt = 60889;
constexpr unsigned kNewBlockPrompt = 60890;
constexpr unsigned kNotFoundStart = 60892;
constexpr unsigned kNotFoundEnd = 60893;
constexpr unsigned kPurgeKeyword = 60894;
constexpr unsigned kDoneMessage = 60897;

// Appends `text` to the 256-byte buffer `out`, cut to fit.
void append(char* out, const char* text) {
    size_t used = std::strlen(out);
    // The size counts the terminator: with 250 characters used, 6 bytes remain, so at most 5 more
    // characters fit.
    if (used < 255) std::snprintf(out + used, 256 - used, "%s", text);
}

} // namespace

IMPLEMENT_DYNAMIC(CFrmBR, CDialog)

BEGIN_MESSAGE_MAP(CFrmBR, CDialog)
ON_LBN_SELCHANGE(CFrmBR::kBlockList, OnListChanged)
ON_BN_CLICKED(CFrmBR::kPick, OnPickClicked)
ON_BN_CLICKED(IDOK, OnOkClicked)
END_MESSAGE_MAP()

CFrmBR::CFrmBR(CWnd* parent) : CDialog(kTemplate, parent) {}

CFrmBR::~CFrmBR() = default;

// Empty because OnInitDialog and OnOkClicked move the values by hand.
void CFrmBR::DoDataExchange(CDataExchange*) {}

bool CFrmBR::OnInitDialog() {
    text_[0] = 0;
    if (ReplaceStep == 0) {
        load_text(kOldBlockPrompt, text_, sizeof text_);
    } else if (ReplaceStep == 1) {
        load_text(kNewBlockPrompt, text_, sizeof text_);
        append(text_, ReplaceTypedName);
    }
    SetWindowTextA(this, kStepPrompt, text_);
    SetWindowTextA(this, kNotFound, BlockNotFoundMessage);
    fill_block_names(*this, kBlockList, kBlockName);
    return true;
}

void CFrmBR::OnListChanged() {
    copy_selected_block_name(*this, kBlockList, kBlockName);
}

void CFrmBR::OnPickClicked() {
    // The edit box is not read on this way out, so ReplaceTypedName keeps its earlier value.
    EndDialog(kPickResult);
}

void CFrmBR::OnOkClicked() {
    GetWindowTextA(this, kBlockName, ReplaceTypedName, sizeof ReplaceTypedName);
    EndDialog(IDOK);
    CDialog::OnOK();
}

bool CFrmBR::CheckTypedName() {
    bool found = false;
    // The 1 rewinds the block table, the 0 steps on from there.
    for (ResultBuffer* record = sds_tblnext("block", 1); record; record = sds_tblnext("block", 0)) {
        ResultBuffer* name = nullptr;
        if (!found && find_group_code(record, 2, &name) == HOST_OK && name->value.text &&
            name->value.text[0] != '*' && std::strcmp(name->value.text, ReplaceTypedName) == 0)
            found = true;
        sds_relrb(record);
    }
    // Cleared on success too, so an earlier failure's message does not show again.
    BlockNotFoundMessage[0] = 0;
    if (!found) {
        load_text(kNotFoundStart, BlockNotFoundMessage, sizeof BlockNotFoundMessage);
        append(BlockNotFoundMessage, ReplaceTypedName);
        char end[256] = "";
        load_text(kNotFoundEnd, end, sizeof end);
        append(BlockNotFoundMessage, end);
    }
    return found;
}

void CFrmBR::ReplaceReferences() {
    select_block_references(ReplaceOldName, references_);
    count_ = 0;
    if (references_[0] || references_[1]) sds_sslength(references_, &count_);
    if (ask_purge_old_block(text_) == HOST_CANCEL) {
        sds_printf("%s", load_text(kDoneMessage).text);
        if (references_[0] || references_[1]) sds_ssfree(references_);
        references_[0] = references_[1] = 0;
        return;
    }
    // Comes after the cancel exit, so a cancel changes no reference, and before the purge, because
    // a block still in use cannot be purged.
    rename_block_references(references_, ReplaceOldName, ReplaceNewName);
    char purge[256] = "";
    load_text(kPurgeKeyword, purge, sizeof purge);
    // Here text_ holds the answer from ask_purge_old_block, no longer the dialog's prompt.
    if (std::strcmp(text_, purge) == 0) purge_block(ReplaceOldName);
    ResourceText done = load_text(kDoneMessage);
    sds_printf("%s", done.text);
    if (references_[0] || references_[1]) sds_ssfree(references_);
    // Zeroed so that the member does not go on naming a freed set.
    references_[0] = references_[1] = 0;
}

} // namespace brisk::tools
