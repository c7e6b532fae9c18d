/*
 * Paints a tree of views and layers with cairo. renderView draws a view from its presentation
 * values and goes down into its subviews, while renderLayerTree and renderLayerBody do the same
 * for layers without a view. Both keep one order: placement, shadow, clip, content, children,
 * border, then blending of the groups opened on the way, which must close in reverse. When native
 * widgets lie between drawn views, a pass walks the whole tree but paints only one band, and
 * painting() decides. Views that stay on top are set aside and drawn after the outermost view.
 */
#include "platform/ui/ViewRenderer.h"

#include <cmath>
#include <utility>

#include "platform/ui/CALayer.h"
#include "platform/ui/UIKeyCommand.h"
#include "platform/ui/UIWindow.h"

// A negative band_ paints everything. Otherwise only the matching stretch is painted: past a
// native widget with index 0 currentBand_ is 1, so a pass for band 1 paints what follows it.
bool ViewRenderer::painting() const { return band_ < 0 || currentBand_ == band_; }

void ViewRenderer::render(const UIView& view, bool asRoot) {
    // Looked up afresh for each picture, so a focus left from an earlier window is not drawn.
    focused_.reset();
    if (auto* w = dynamic_cast<const UIWindow*>(&view); w && asRoot)
        if (auto f = w->focusedView(); f && UIKeyRouting::isReachable(*f)) focused_ = f;
    renderView(view, asRoot);
}

void ViewRenderer::paintFocusRing(const UIView& view) {
    // The margin comes to 3.5: half the line's width, 1.25, and a gap of 2.25.
    constexpr double kOutset = 3, kWidth = 2.5, kMargin = kWidth / 2 + 2.25;
    // Outside the view, but a little inside what its ancestors show of the
    // screen, where the round enough corners stay clear of a panel's.
    CGRect ring = view.bounds().insetBy(-kOutset, -kOutset);
    // Each ancestor limits the ring to its bounds less the margin. For a view flush with the
    // window's left edge the ring would start at -3; it is moved to 3.5 and runs inside the view.
    // If nothing is left, no ring is drawn.
    for (auto a = view.superview(); a; a = a->superview())
        ring = ring.intersection(view.convertRectFromView(a->bounds(), a.get()).insetBy(kMargin, kMargin));
    if (ring.isEmpty()) return;
    double radius = std::max(view.layer()->cornerRadius() + kOutset, 8.0);
    // At most half the shorter side: a ring 40 by 20 around corners of 12 would want 15 and gets
    // 10.
    radius = std::min(radius, std::min(ring.width(), ring.height()) / 2);
    cairo_t* cr = ctx_.cairo();
    CGPath outline = CGPath::roundedRect(ring, radius);
    cairo_new_path(cr);
    outline.apply(cr);
    cairo_set_line_width(cr, kWidth);
    ctx_.setSource(UIColor::fromRGB(0x1565E8));
    cairo_stroke(cr);
    // A light edge inside: the ring shows on dark and blue grounds alike.
    cairo_new_path(cr);
    // Inset by 1.75, so this line of width 1 begins exactly at the inner edge of the blue one; the
    // radius shrinks by the same amount to stay parallel.
    CGPath::roundedRect(ring.insetBy(kWidth / 2 + 0.5, kWidth / 2 + 0.5), std::max(0.0, radius - kWidth / 2 - 0.5)).apply(cr);
    cairo_set_line_width(cr, 1);
    ctx_.setSource(UIColor::colorWithWhite(1, 0.9));
    cairo_stroke(cr);
}

void ViewRenderer::renderAtBounds(CALayer& layer) {
    // A view's layer goes through renderView, which also draws the subviews and drawRect. A bare
    // layer is drawn with its bounds origin at zero, without its position or transform.
    if (auto* view = layer.delegateView()) return renderView(*view, true);
    cairo_t* cr = ctx_.cairo();
    cairo_save(cr);
    cairo_translate(cr, -layer.bounds().origin.x, -layer.bounds().origin.y);
    renderLayerBody(layer);
    cairo_restore(cr);
}

void ViewRenderer::paintFade(const CALayer& layer, const CGRect& b) {
    cairo_t* cr = ctx_.cairo();
    // Takes the group the caller opened around the new content, so the two calls must pair.
    cairo_pattern_t* now = cairo_pop_group(cr);
    auto fade = layer.runningFade();
    double t = fade ? fade->progress : 1;
    // old × (1 − t) + new × t, added in a group of its own, then laid over
    // what lies below as one picture.
    cairo_push_group(cr);
    if (fade && fade->from && t < 1) {
        ctx_.saveGState();
        cairo_push_group(cr);
        ctx_.drawImage(b, *fade->from);
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, 1 - t);
        ctx_.restoreGState();
    }
    // Adding keeps opaque pictures opaque: at t = 0.25 the weights 0.75 and 0.25 sum to 1, where
    // painting one over the other would reach only about 0.81 and let the ground show through.
    // Popping the group brings the former operator back for the last paint.
    cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
    cairo_set_source(cr, now);
    cairo_paint_with_alpha(cr, t);
    cairo_pattern_destroy(now);
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
}

namespace {
void pathRounded(cairo_t* cr, const CGRect& r, double radius) {
    cairo_new_path(cr);
    CGPath::roundedRect(r, radius).apply(cr);
}
}  // namespace

void ViewRenderer::paintShadow(CALayer& layer, const CGRect& b) {
    if (layer.shadowOpacity() <= 0 || !painting()) return;
    cairo_t* cr = ctx_.cairo();
    CGPath shape = layer.shadowPath() ? *layer.shadowPath() : CGPath::roundedRect(b, layer.cornerRadius());
    UIColor c = layer.shadowColor();
    double alpha = c.alpha * layer.shadowOpacity();
    double radius = std::max(0.0, layer.shadowRadius());
    cairo_save(cr);
    cairo_translate(cr, layer.shadowOffset().width, layer.shadowOffset().height);
    // A soft edge from stacked, growing outlines (an approximation of a blur).
    int steps = std::max(1, int(std::ceil(radius)));
    for (int i = steps; i >= 1; --i) {
        double grow = radius * double(i) / steps;
        cairo_new_path(cr);
        shape.apply(cr);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        // Half of a stroke falls outside the path, so the width is twice the growth.
        cairo_set_line_width(cr, grow * 2);
        ctx_.setSource(c.colorWithAlphaComponent(alpha / (steps + 1)));
        cairo_stroke_preserve(cr);
        cairo_fill(cr);
    }
    cairo_new_path(cr);
    shape.apply(cr);
    ctx_.setSource(c.colorWithAlphaComponent(alpha / (steps + 1)));
    cairo_fill(cr);
    cairo_restore(cr);
}

void ViewRenderer::paintLayerContent(CALayer& layer, const CGRect& b, double radius) {
    if (!painting()) return;
    cairo_t* cr = ctx_.cairo();
    if (layer.backgroundColor() && layer.backgroundColor()->alpha > 0) {
        pathRounded(cr, b, radius);
        ctx_.setSource(*layer.backgroundColor());
        cairo_fill(cr);
    }
    if (auto img = layer.contents()) {
        CGRect cr01 = layer.contentsRect().intersection(CGRect(0, 0, 1, 1));
        // contentsRect is in fractions of the image: x 0.5 and width 0.5 pick the right half,
        // pixels 100 to 200 of a 200 wide image. An empty rectangle, or one outside the image,
        // means the whole image.
        if (cr01.isEmpty()) cr01 = CGRect(0, 0, 1, 1);
        CGRect src(cr01.minX() * img->width(), cr01.minY() * img->height(), cr01.width() * img->width(),
                   cr01.height() * img->height());
        ctx_.saveGState();
        if (radius > 0) {
            pathRounded(cr, b, radius);
            cairo_clip(cr);
        }
        ctx_.drawImage(b, *img, src);
        ctx_.restoreGState();
    }
    // Saved and restored so that what the layer's own drawing sets does not reach its sublayers.
    ctx_.saveGState();
    layer.drawInContext(ctx_);
    ctx_.restoreGState();
}

void ViewRenderer::paintBorder(CALayer& layer, const CGRect& b, double radius) {
    if (layer.borderWidth() <= 0 || !painting()) return;
    cairo_t* cr = ctx_.cairo();
    double w = layer.borderWidth();
    // The stroke is centred on its path, so half the width inset keeps the border inside the
    // bounds. A border of 4 on corners of 10 follows a radius of 8.
    pathRounded(cr, b.insetBy(w / 2, w / 2), std::max(0.0, radius - w / 2));
    cairo_set_line_width(cr, w);
    ctx_.setSource(layer.borderColor());
    cairo_stroke(cr);
}

void ViewRenderer::paintGroup(CALayer& layer, double alpha) {
    cairo_t* cr = ctx_.cairo();
    // Closes the group opened by the caller. This function then owns the pattern and has to
    // destroy it, also when the mask replaces it by a new one.
    cairo_pattern_t* content = cairo_pop_group(cr);
    if (auto m = layer.mask()) {
        cairo_push_group(cr);
        int savedBand = band_, savedCurrent = currentBand_;
        band_ = -1;  // the mask's shape is needed whatever the band
        // Drawn in the space of the masked layer's bounds. A mask left out because of the band
        // would be empty and wipe out the content.
        renderLayerTree(*m);
        band_ = savedBand;
        currentBand_ = savedCurrent;
        cairo_pattern_t* mask = cairo_pop_group(cr);
        cairo_push_group(cr);
        cairo_set_source(cr, content);
        // Content stays only as far as the mask is opaque; the mask's colours do not matter.
        cairo_mask(cr, mask);
        cairo_pattern_destroy(mask);
        cairo_pattern_destroy(content);
        content = cairo_pop_group(cr);
    }
    cairo_set_source(cr, content);
    cairo_paint_with_alpha(cr, alpha);
    cairo_pattern_destroy(content);
}

void ViewRenderer::renderLayerTree(CALayer& layer) {
    if (layer.isHidden() || layer.opacity() <= 0) return;
    cairo_t* cr = ctx_.cairo();
    CGRect b = layer.bounds();
    cairo_save(cr);
    CGPoint pos = layer.position();
    cairo_translate(cr, pos.x, pos.y);
    ctx_.concatCTM(layer.affineTransform());
    // The position is where the centre of the bounds lands, and the transform turns about that
    // point. Bounds of 100 by 50 at position (200, 100) put the corner at (150, 75).
    cairo_translate(cr, -(b.origin.x + b.size.width / 2), -(b.origin.y + b.size.height / 2));
    // Only in the band being painted; otherwise the old picture would be laid down again in every
    // pass.
    bool fading = painting() && layer.runningFade();
    if (fading) cairo_push_group(cr);
    renderLayerBody(layer);
    if (fading) paintFade(layer, b);
    cairo_restore(cr);
}

void ViewRenderer::renderLayerBody(CALayer& layer) {
    cairo_t* cr = ctx_.cairo();
    CGRect b = layer.bounds();
    bool group = layer.opacity() < 1 || layer.mask();
    if (group) cairo_push_group(cr);
    paintShadow(layer, b);
    if (layer.masksToBounds()) {
        pathRounded(cr, b, layer.cornerRadius());
        // Nothing in this function lifts the clip when there is no group; the caller's
        // cairo_restore does, so a caller must save first.
        cairo_clip(cr);
    }
    paintLayerContent(layer, b, layer.cornerRadius());
    // Walks a copy, in case drawing changes the list.
    for (auto& sub : std::vector(layer.sublayers())) renderLayerTree(*sub);
    paintBorder(layer, b, layer.cornerRadius());
    if (group) paintGroup(layer, layer.opacity());
}

// Keeps the superview's matrix, so the view later lands in the same place, but not the ancestors'
// clips or masks, which therefore do not cut it. The entry holds a bare pointer: the view must
// live until renderOnTop.
void ViewRenderer::deferOnTop(const UIView& view) {
    OnTop entry{&view, {}, 1};
    cairo_get_matrix(ctx_.cairo(), &entry.placement);
    for (auto a = view.superview(); a; a = a->superview()) {
        // The ancestors' groups will be closed by then, so their alphas are multiplied up: 0.5 and
        // 0.8 give 0.4. The view's own alpha is left to renderView.
        entry.alpha *= a->presentation().alpha * a->layer()->opacity();
        if (a.get() == root_) break;
    }
    onTop_.push_back(entry);
}

void ViewRenderer::renderOnTop() {
    cairo_t* cr = ctx_.cairo();
    // Emptied before drawing: each renderView below returns to depth zero and would otherwise
    // start this function again. The flag makes it draw the views instead of deferring them once
    // more.
    auto pending = std::exchange(onTop_, {});
    drawingOnTop_ = true;
    for (auto& entry : pending) {
        cairo_save(cr);
        cairo_set_matrix(cr, &entry.placement);
        if (entry.alpha < 1) cairo_push_group(cr);
        renderView(*entry.view, false);
        if (entry.alpha < 1) {
            cairo_pop_group_to_source(cr);
            cairo_paint_with_alpha(cr, entry.alpha);
        }
        cairo_restore(cr);
    }
    drawingOnTop_ = false;
}

void ViewRenderer::renderView(const UIView& view, bool asRoot) {
    CALayer& layer = *view.layer();
    // A window draws into an image whether or not it is on screen.
    if (!asRoot && (view.isHidden() || layer.isHidden())) return;
    auto p = view.presentation();
    double alpha = p.alpha * layer.opacity();
    if (alpha <= 0.0) return;
    if (!asRoot && !drawingOnTop_ && view.staysOnTop()) return deferOnTop(view);
    // Comes after all the early returns, so the count always matches the decrement below.
    if (depth_++ == 0) root_ = &view;
    cairo_t* cr = ctx_.cairo();
    CGRect b = p.bounds;
    cairo_save(cr);
    if (asRoot) {
        // The root ignores its own centre and transform and starts at the context's origin.
        cairo_translate(cr, -b.origin.x, -b.origin.y);
    } else {
        cairo_translate(cr, p.center.x, p.center.y);
        ctx_.concatCTM(p.transform);
        cairo_translate(cr, -(b.origin.x + b.size.width / 2), -(b.origin.y + b.size.height / 2));
    }
    bool fading = painting() && layer.runningFade();
    if (fading) cairo_push_group(cr);
    // The view and its subviews are blended as one picture; at alpha 0.5 a subview does not let
    // its parent show through it.
    bool group = alpha < 1 || layer.mask();
    if (group) cairo_push_group(cr);
    double radius = layer.cornerRadius();
    paintShadow(layer, b);
    if (layer.masksToBounds()) {
        pathRounded(cr, b, radius);
        cairo_clip(cr);
    }
    bool native = view.nativeWidget() != nullptr;
    if (!native) {
        if (painting() && p.backgroundColor.alpha > 0) {
            pathRounded(cr, b, radius);
            ctx_.setSource(p.backgroundColor);
            cairo_fill(cr);
        }
        paintLayerContent(layer, b, radius);
        if (painting()) {
            ctx_.saveGState();
            // Lets drawing code that asks for the current context, instead of using the argument,
            // find this one.
            UIGraphicsPushContext(&ctx_);
            const_cast<UIView&>(view).drawRect(ctx_, b);
            UIGraphicsPopContext();
            ctx_.restoreGState();
        }
        for (auto& sub : std::vector(layer.sublayers())) renderLayerTree(*sub);
    } else if (stackIndex_) {
        // The view's own content is not painted for a native widget. Its index moves the band on,
        // before the subviews, so these belong to the band above the widget.
        if (int index = stackIndex_(view); index >= 0) currentBand_ = index + 1;
    }
    for (auto& sub : std::vector(view.subviews())) renderView(*sub, false);
    paintBorder(layer, b, radius);
    if (group) paintGroup(layer, alpha);
    if (fading) paintFade(layer, b);
    cairo_restore(cr);
    // Only the outermost call gets here with depth zero, once its groups and clips are closed.
    if (--depth_ == 0 && !onTop_.empty()) renderOnTop();
    // The view's placement has been undone, so it is set up again. For a native widget the band
    // has already moved on, which puts the ring above the widget.
    if (focused_.get() == &view && painting() && !asRoot) {
        // In the superview's clip, not the view's own.
        cairo_save(cr);
        cairo_translate(cr, p.center.x, p.center.y);
        ctx_.concatCTM(p.transform);
        cairo_translate(cr, -(b.origin.x + b.size.width / 2), -(b.origin.y + b.size.height / 2));
        paintFocusRing(view);
        cairo_restore(cr);
    }
}
