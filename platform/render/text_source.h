// Where the renderer gets the shapes of texts: the text engine's glyph
// strokes when it is built in, else the approximate text frame.
#pragma once

#include "drawing/drawing.h"

#include <memory>
#include <string>
#include <vector>

namespace brisk::render {

struct TextStroke {
    std::vector<drawing::Vec3> points; // world coordinates of the entity
    bool filled = false;               // a contour of a filled glyph
};

// Takes a text's strokes as they are made, so that a long text is never held
// whole. The points are valid during the call only.
class TextSink {
  public:
    virtual void stroke(const drawing::Vec3* points, size_t count, bool filled) = 0;
    // Forgets the strokes taken so far: the text shows its frame instead.
    virtual void discard() = 0;

  protected:
    ~TextSink() = default;
};

class TextSource {
  public:
    explicit TextSource(const drawing::Drawing& d);
    ~TextSource();
    TextSource(const TextSource&) = delete;
    TextSource& operator=(const TextSource&) = delete;

    // Appends the strokes of a TEXT, MTEXT, ATTDEF or ATTRIB; false when
    // there is nothing to show or the entity could not be laid out.
    bool strokes(const drawing::GroupList& text, std::vector<TextStroke>& out);
    // The same strokes handed to `sink`; false when none was.
    bool strokes(const drawing::GroupList& text, TextSink& sink);
    // True when real glyphs are drawn (not frames).
    static bool has_glyphs();
    // What the fonts said since the last call (a missing font, characters
    // no font has), each said once.
    std::vector<std::string> warnings();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace brisk::render
