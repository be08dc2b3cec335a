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
struct TextSource::Impl {
    explicit Impl(const drawing::Drawing&) {}
};
#endif

TextSource::TextSource(const drawing::Drawing& d) : impl_(std::make_unique<Impl>(d)) {}
TextSource::~TextSource() = default;

bool TextSource::has_glyphs() {
#ifdef BRISK_RENDER_TEXT_ENGINE
    return true;
#else
    return false;
#endif
}

namespace {

// The estimated frame, outlined: what a text shows when no glyphs can be had.
bool frame_strokes(const drawing::GroupList& text, std::vector<TextStroke>& out) {
    auto frame = views::approximate_text_frame(text);
    if (!frame) return false;
    TextStroke t;
    t.points.assign(frame->begin(), frame->end());
    t.points.push_back(frame->front());
    out.push_back(std::move(t));
    return true;
}

} // namespace

// The one place that decides between glyphs and frames.
bool TextSource::strokes(const drawing::GroupList& text, std::vector<TextStroke>& out) {
#ifdef BRISK_RENDER_TEXT_ENGINE
    size_t before = out.size();
    try {
        for (auto& s : impl_->engine.strokes(text)) {
            if (s.points.empty()) continue;
            // Moved, not copied: a long text's strokes are held only once.
            TextStroke t;
            t.points = std::move(s.points);
            t.filled = s.filled;
            out.push_back(std::move(t));
        }
        return out.size() > before;
    } catch (...) { // a text the engine cannot lay out still shows where it is
        out.resize(before);
        return frame_strokes(text, out);
    }
#else
    return frame_strokes(text, out);
#endif
}

} // namespace brisk::render
