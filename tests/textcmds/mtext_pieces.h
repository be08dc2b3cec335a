// Paragraph texts long enough to come in group 3 pieces and a final group 1,
// made and read back the way a DXF file holds them.
#pragma once

#include "text_fixture.h"

#include <string>
#include <vector>

namespace brisk::testing {

// An MTEXT whose contents are cut every 250 bytes, as a DXF writer cuts them.
inline drawing::ObjectId add_mtext_in_pieces(commands::Session& session, const std::string& text) {
    drawing::GroupList g;
    g.emplace_back(0, "MTEXT");
    g.emplace_back(8, "0");
    g.emplace_back(10, drawing::Vec3{0, 0, 0});
    g.emplace_back(40, 2.5);
    size_t from = 0;
    for (; text.size() - from > 250; from += 250)
        g.emplace_back(3, text.substr(from, 250));
    g.emplace_back(1, text.substr(from));
    std::string error;
    drawing::ObjectId id = commands::make_entity(session, std::move(g), error);
    EXPECT_TRUE(id) << error;
    return id;
}

// The entity's text groups 3 and 1 in order, each as "code:text".
inline std::vector<std::string> text_pieces(const drawing::GroupList& groups) {
    std::vector<std::string> out;
    for (const drawing::Group& g : groups)
        if ((g.code == 3 || g.code == 1) && g.is_text())
            out.push_back(std::to_string(g.code) + ":" + g.text());
    return out;
}

// Checks the pieces are as a DXF file holds them (full group 3 pieces of at
// most 250 bytes, none cut inside a UTF-8 character, then one group 1) and
// returns the contents they make together.
inline std::string joined_pieces(const drawing::GroupList& groups) {
    std::vector<std::string> pieces = text_pieces(groups);
    std::string text;
    for (size_t i = 0; i < pieces.size(); ++i) {
        bool last = i + 1 == pieces.size();
        std::string body = pieces[i].substr(2);
        EXPECT_EQ(pieces[i].substr(0, 2), last ? "1:" : "3:") << "piece " << i;
        EXPECT_LE(body.size(), 250u) << "piece " << i;
        if (!last) {
            EXPECT_GE(body.size(), 247u) << "piece " << i;
        }
        if (!body.empty()) {
            EXPECT_NE(static_cast<unsigned char>(body[0]) & 0xC0, 0x80) << "piece " << i;
        }
        text += body;
    }
    return text;
}

// "word001 word002 ..." with `count` words, each made by `word`.
template <class Word> std::string numbered_words(int count, Word word) {
    std::string text;
    for (int i = 1; i <= count; ++i) {
        char n[16];
        std::snprintf(n, sizeof n, "%03d", i);
        if (i > 1) text += ' ';
        text += word(std::string(n));
    }
    return text;
}

} // namespace brisk::testing
