/*
 * Runs the case-change command: it completes a selection, asks a dialog for the option, then
 * passes each selected entity's text through convert_case. Every entity is fetched, edited in its
 * own list, written back and released before the next one is read. An incomplete selection or a
 * dialog without a choice goes straight to frame.close() with no entity touched.
 */
#include "text/tcase.h"

#include "common/command_frame.h"
#include "common/paragraph_text.h"
#include "common/pick_first.h"
#include "dialogs/cdialogcase.h"
#include "host/commands.h"
#include "host/sds.h"

#include <cstring>
#include <string>

namespace brisk::tools {

int LastCaseOption = CASE_TITLE;

namespace {

constexpr unsigned kSelectTextsMessage = 60898;

// The first group 0 settles the answer, even when its text is null.
bool is_paragraph_text(const ResultBuffer* list) {
    for (const ResultBuffer* node = list; node; node = node->next)
        if (node->type == 0) return node->value.text && std::strcmp(node->value.text, "MTEXT") == 0;
    return false;
}

// Converts the entity's text and writes the entity back, changed or not: a
// paragraph text's pieces as one text, else the first group 1.
void convert_entity(const EntityName entity, int option) {
    ResultBuffer* list = sds_entget(entity);
    if (!list) return;
    if (is_paragraph_text(list)) {
        std::string text = paragraph_contents(list);
        convert_case(text, option, true);
        set_paragraph_contents(list, text);
    } else {
        for (ResultBuffer* node = list; node; node = node->next) {
            if (node->type != 1) continue;
            if (node->value.text) {
                // Only size() bytes go back, so the terminating zero already in the node stays in
                // place.
                std::string text = node->value.text;
                convert_case(text, option, false);
                // Same length, so the host's buffer takes it as it is.
                std::memcpy(node->value.text, text.data(), text.size());
            }
            break;
        }
    }
    sds_entmod(list);
    sds_relrb(list);
}

} // namespace

int command_tcase() {
    CommandFrame frame;
    frame.echo_off();
    PickFirstSelection selection({"TEXT", "MTEXT", "ATTDEF"});
    frame.begin_undo();
    if (!selection.complete(kSelectTextsMessage)) return frame.close();

    // Zero lies outside the options 1 to 5, so a dialog result of 7, say, leaves it and ends the
    // command below.
    int option = 0;
    {
        cdialogcase dialog;
        intptr_t result = dialog.DoModal();
        if (result >= CASE_SENTENCE && result <= CASE_TOGGLE) option = static_cast<int>(result);
    }
    if (option == 0) return frame.close();

    int32_t count = selection.length();
    for (int32_t i = 0; i < count; ++i) {
        EntityName entity = {0, 0};
        // An index whose name cannot be read is passed over and the loop goes on.
        if (sds_ssname(selection.set(), i, entity) == HOST_OK) convert_entity(entity, option);
    }
    return frame.close();
}

} // namespace brisk::tools
