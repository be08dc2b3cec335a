/*
 * Turns a text entity into strokes, with the text engine when its header is found at compile time
 * and with an outlined frame otherwise. Both strokes() overloads meet in the sink version; the
 * vector one wraps its output in a VectorSink. If the engine throws halfway, the sink is told to
 * discard what it took before it gets the frame, so that half a text and its frame are not shown
 * together.
 */
#include "text_source.h"

#include "drawing/views/entity_shape.h"

#if __has_include("text/text_engine.h")
#include "text/text_engine.h"
#define BRISK_RENDER_TEXT_ENGINE 1
#endif

namespace brisk::render {

#ifdef BRISK_RENDER_TEXT_ENGINE
struct TextSource::Impl {
    explicit Impl(const drawing::Drawing& d) : engine(d) {}
    text::TextEngine engine;
};
#else
// With no engine there is nothing to hold; the same constructor lets TextSource be built alike in
// both builds.
struct TextSource::Impl {
    explicit Impl(const drawing::Drawing&) {}
};
#endif

TextSource::TextSource(const drawing::Drawing& d) : impl_(std::make_unique<Impl>(d)) {}
TextSource::~TextSource() = default;

std::vector<std::string> TextSource::warnings() {
#ifdef BRISK_RENDER_TEXT_ENGINE
    return impl_->engine.warnings();
#else
    return {};
#endif
}

bool TextSource::has_glyphs() {
#ifdef BRISK_RENDER_TEXT_ENGINE
    return true;
#else
    return false;
#endif
}

namespace {

// The estimated frame, outlined: what a text shows when no glyphs can be had.
bool frame_strokes(const drawing::GroupList& text, TextSink& sink) {
    auto frame = views::approximate_text_frame(text);
    if (!frame) return false;
    // The first corner comes again as the fifth point, which closes the outline.
    drawing::Vec3 outline[5] = {(*frame)[0], (*frame)[1], (*frame)[2], (*frame)[3], (*frame)[0]};
    sink.stroke(outline, 5, false);
    return true;
}

struct VectorSink final : TextSink {
    explicit VectorSink(std::vector<TextStroke>& o) : out(o), before(o.size()) {}
    void stroke(const drawing::Vec3* p, size_t n, bool filled) override {
        TextStroke t;
        t.points.assign(p, p + n);
        t.filled = filled;
        out.push_back(std::move(t));
    }
    void discard() override { out.resize(before); }
    std::vector<TextStroke>& out;
    // Length of the vector before this text. discard() cuts back to it, so strokes of earlier
    // texts stay.
    size_t before;
};

} // namespace

bool TextSource::strokes(const drawing::GroupList& text, std::vector<TextStroke>& out) {
    VectorSink sink(out);
    return strokes(text, sink);
}

// The one place that decides between glyphs and frames.
bool TextSource::strokes(const drawing::GroupList& text, TextSink& sink) {
#ifdef BRISK_RENDER_TEXT_ENGINE
    bool any = false;
    try {
        impl_->engine.each_stroke(text, [&](const drawing::Vec3* p, size_t n, bool filled) {
            if (n == 0) return;
            sink.stroke(p, n, filled);
            any = true;
        });
        return any;
    } catch (...) { // a text the engine cannot lay out still shows where it is
        sink.discard();
        return frame_strokes(text, sink);
    }
#else
    return frame_strokes(text, sink);
#endif
}

} // namespace brisk::render
