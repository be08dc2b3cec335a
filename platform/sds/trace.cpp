/*
 * Writes call records to one stdio stream shared by the whole process and turns call values into
 * text for them. open_trace sets the stream, trace_line appends to it and close_trace drops it;
 * while it is null, trace_line does nothing, so callers need no check first. The describe
 * functions and quote only build strings and work whether or not a trace is open.
 */
#include "trace.h"

#include "resbuf.h"

#include <cstdio>

namespace brisk::sds {

namespace {
FILE* g_trace = nullptr;
}

bool open_trace(const std::string& path, std::string& error) {
    // Releases any earlier stream; if the new open then fails, tracing is off.
    close_trace();
    g_trace = std::fopen(path.c_str(), "w");
    if (!g_trace) {
        error = "cannot write the trace file " + path;
        return false;
    }
    return true;
}

void close_trace() {
    if (g_trace) std::fclose(g_trace);
    g_trace = nullptr;
}

bool tracing() { return g_trace != nullptr; }

void trace_line(std::string_view function, std::string_view arguments, std::string_view result) {
    if (!g_trace) return;
    std::string line(function);
    line += '(';
    line += arguments;
    line += ')';
    if (!result.empty()) {
        line += " -> ";
        line += result;
    }
    line += '\n';
    // Flushing after each line keeps it on record if the process crashes in a later call.
    std::fwrite(line.data(), 1, line.size(), g_trace);
    std::fflush(g_trace);
}

std::string describe_status(int status) {
    switch (status) {
    case RTNORM: return "RTNORM";
    case RTNONE: return "RTNONE";
    case RTERROR: return "RTERROR";
    case RTCAN: return "RTCAN";
    case RTREJ: return "RTREJ";
    case RTFAIL: return "RTFAIL";
    case RTKWORD: return "RTKWORD";
    default: return std::to_string(status);
    }
}

std::string quote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        // A newline becomes a backslash and an n, so a record stays on one line.
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    out += '"';
    return out;
}

static std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

std::string describe_list(const sds_resbuf* list) {
    if (!list) return "nil";
    std::string out = "(";
    int count = 0;
    for (const sds_resbuf* rb = list; rb; rb = rb->rbnext) {
        // Ends a circular or very long chain: the 201st node prints as " ...".
        if (++count > 200) {
            out += " ...";
            break;
        }
        if (rb != list) out += ' ';
        out += '(' + std::to_string(rb->restype) + " . ";
        switch (rb_kind(rb->restype)) {
        case RbKind::Point:
            out += number(rb->resval.rpoint[0]) + "," + number(rb->resval.rpoint[1]) + "," +
                   number(rb->resval.rpoint[2]);
            break;
        case RbKind::Real: out += number(rb->resval.rreal); break;
        case RbKind::Name:
            out += "<" + std::to_string(rb->resval.rlname[0]) + ":" +
                   std::to_string(rb->resval.rlname[1]) + ">";
            break;
        case RbKind::Long: out += std::to_string(rb->resval.rlong); break;
        case RbKind::Short: out += std::to_string(rb->resval.rint); break;
        // Takes back the " . " just added, so type 5000 prints as (5000).
        case RbKind::None: out.resize(out.size() - 3); break;
        case RbKind::Text: out += rb->resval.rstring ? quote(rb->resval.rstring) : "nil"; break;
        }
        out += ')';
    }
    return out + ")";
}

}  // namespace brisk::sds
