// One answer handed to a prompt: a line the user typed, or a typed value a
// module sent with sds_command.
#pragma once

#include "drawing/drawing.h"

#include <cstdint>
#include <string>

namespace brisk::commands {

struct Token {
    enum class Kind : uint8_t {
        Text,       // typed text, parsed by the prompt
        Real,       // a number sent by the module
        Integer,    // a 16- or 32-bit integer sent by the module
        Point,      // a point sent by the module (current UCS)
        Entity,     // an entity name sent by the module
        Selection,  // a selection set sent by the module
        Enter,      // empty answer
        Cancel,     // Esc
    };
    Kind kind = Kind::Enter;
    std::string text;
    double real = 0;
    bool radians = false;  // a Real of the interface's angle type, not a typed number
    int64_t integer = 0;
    drawing::Vec3 point;
    uint32_t id = 0;  // ObjectId of an entity, or a selection set id

    static Token enter() { return {}; }
    static Token cancel() {
        Token t;
        t.kind = Kind::Cancel;
        return t;
    }
    static Token of_text(std::string s) {
        Token t;
        t.kind = Kind::Text;
        t.text = std::move(s);
        return t;
    }
    // How the answer reads on a transcript.
    std::string describe() const;
};

}  // namespace brisk::commands
