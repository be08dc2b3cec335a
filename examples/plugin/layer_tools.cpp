// A small sds_ plug-in: LAYERCOUNT prints how many entities each layer
// holds, STAMP writes a text at a point. The host calls SDS_EntryPoint once,
// and the plug-in answers its requests until it is unloaded.
#include <afx.h>
#include <sds.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

AFX_MODULE_STATE plugin_state; // ours, so the host's resource handle stays the host's
char startup_text[512] = "";

// The value of group `code` in an entity's list, or null.
const ResultBuffer* group(const ResultBuffer* list, int code) {
    for (; list; list = list->next)
        if (list->type == code) return list;
    return nullptr;
}

int layer_count() {
    std::map<std::string, int> counts;
    EntityName entity = {0, 0}; // no entity yet: entnext starts at the first
    EntityName next;
    int total = 0;
    while (sds_entnext(entity, next) == HOST_OK) {
        std::memcpy(entity, next, sizeof entity);
        ResultBuffer* list = sds_entget(entity);
        if (!list) break;
        const ResultBuffer* layer = group(list, 8);
        ++counts[layer && layer->value.text ? layer->value.text : "0"];
        ++total;
        sds_relrb(list);
    }
    for (const auto& [layer, count] : counts)
        sds_printf("%s: %d %s\n", layer.c_str(), count, count == 1 ? "entity" : "entities");
    sds_printf("%d %s on %d %s.\n", total, total == 1 ? "entity" : "entities", int(counts.size()),
               counts.size() == 1 ? "layer" : "layers");
    return HOST_OK;
}

int stamp() {
    Point3 at;
    if (sds_getpoint(nullptr, "Insertion point: ", at) != HOST_OK) return HOST_OK;
    char text[256];
    if (sds_getstring(1, "Text: ", text) != HOST_OK || !*text) return HOST_OK;
    double height = 2.5;
    ResultBuffer size;
    if (sds_getvar("TEXTSIZE", &size) == HOST_OK && size.type == VT_REAL && size.value.real > 0)
        height = size.value.real;
    // Group 0 is VT_ENTTYPE here: a type of 0 ends the list.
    ResultBuffer* list = sds_buildlist(VT_ENTTYPE, "TEXT", 10, at, 40, height, 1, text, 0);
    if (!list) return HOST_ERROR;
    if (sds_entmake(list) != HOST_OK) sds_printf("The text could not be made.\n");
    sds_relrb(list);
    return HOST_OK;
}

struct Command {
    const char* name;
    int (*handler)();
};
const Command commands[] = {{"c:layercount", layer_count}, {"c:stamp", stamp}};
constexpr int command_count = sizeof commands / sizeof commands[0];

[[noreturn]] void serve() {
    char* arguments[] = {startup_text};
    sds_init(1, arguments);
    int16_t reply = REPLY_RESULT;
    for (;;) {
        int request = sds_link(reply);
        reply = REPLY_RESULT;
        if (request < 0) sds_exit(-1); // the host has closed the link
        if (request == REQ_LOAD) {
            for (int code = 0; code < command_count; ++code)
                if (!sds_defun(commands[code].name, int16_t(code))) reply = REPLY_ERROR;
        } else if (request == REQ_CALL) {
            int code = sds_getfuncode();
            if (code < 0 || code >= command_count) {
                sds_fail("No such function in layer_tools.");
                reply = REPLY_ERROR;
                continue;
            }
            ResultBuffer* arguments_list = sds_getargs();
            int status = commands[code].handler();
            sds_relrb(arguments_list);
            if (status != HOST_OK) reply = REPLY_ERROR;
        }
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) void SDS_EntryPoint() {
    AfxSetModuleState(&plugin_state);
    int32_t unused1 = 0, unused2 = 0;
    SDS_GetGlobals(startup_text, &unused1, &unused2);
    serve();
}
