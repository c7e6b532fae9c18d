/*
 * Plain value types in doubles, with the arithmetic that layout and drawing need. Rectangles may
 * carry negative sizes, and their accessors turn these into ordered edges, on which the hit tests,
 * intersections, unions and transforms are built. Transforms are combined through one
 * multiplication, concat, whose order of operands decides which step acts first. Operations return
 * new values and leave their operands alone, and comparisons are exact, with no tolerance for
 * rounding.
 */
#pragma once
// Points, sizes, rectangles, insets and affine transforms in points (the
// screen scale maps them to pixels when drawing).

#include <algorithm>
#include <cmath>
#include <limits>

// Constructors, not aggregates only: CGPoint(x, y) reads as the platform's
// CGPointMake does, and every compiler we build with takes it.
struct CGPoint {
    double x = 0, y = 0;
    constexpr CGPoint() = default;
    constexpr CGPoint(double x, double y) : x(x), y(y) {}
    // Exact comparison: coordinates that went through different arithmetic may differ in their
    // last bits and compare unequal, and a NaN is unequal even to itself.
    bool operator==(const CGPoint& o) const { return x == o.x && y == o.y; }
    bool operator!=(const CGPoint& o) const { return !(*this == o); }
};

struct CGSize {
    double width = 0, height = 0;
    constexpr CGSize() = default;
    constexpr CGSize(double width, double height) : width(width), height(height) {}
    bool operator==(const CGSize& o) const { return width == o.width && height == o.height; }
    bool operator!=(const CGSize& o) const { return !(*this == o); }
};

// The stored size may be negative, meaning the rectangle extends left of or above its origin. Use
// the accessors rather than the raw fields when that matters: with origin.x 10 and size.width -4,
// minX() is 6, maxX() 10, midX() 8 and width() 4.
struct CGRect {
    CGPoint origin;
    CGSize size;

    CGRect() = default;
    CGRect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    CGRect(CGPoint o, CGSize s) : origin(o), size(s) {}

    double minX() const { return std::min(origin.x, origin.x + size.width); }
    double minY() const { return std::min(origin.y, origin.y + size.height); }
    double maxX() const { return std::max(origin.x, origin.x + size.width); }
    double maxY() const { return std::max(origin.y, origin.y + size.height); }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    double width() const { return std::fabs(size.width); }
    double height() const { return std::fabs(size.height); }
    // Only a size of exactly zero is empty; a negative one still covers an area.
    bool isEmpty() const { return size.width == 0 || size.height == 0; }
    // The minimum edges are inside and the maximum edges outside, so a point on the border between
    // two adjoining rectangles belongs to just one of them.
    bool contains(CGPoint p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    // Strict comparisons: rectangles that merely share an edge do not intersect, which agrees with
    // intersection() returning an empty one for them.
    bool intersects(const CGRect& o) const {
        return minX() < o.maxX() && o.minX() < maxX() && minY() < o.maxY() && o.minY() < maxY();
    }
    // Each amount is taken off both sides, hence the doubling. Negative amounts grow the
    // rectangle: a width of 10 inset by -2 starts 2 earlier and becomes 14.
    CGRect insetBy(double dx, double dy) const {
        return CGRect(origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy);
    }
    CGRect offsetBy(double dx, double dy) const { return CGRect(origin.x + dx, origin.y + dy, size.width, size.height); }
    // Empty intersection: CGRectZero-like empty rectangle at the origin.
    CGRect intersection(const CGRect& o) const {
        double x0 = std::max(minX(), o.minX()), y0 = std::max(minY(), o.minY());
        double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
        if (x1 <= x0 || y1 <= y0) return CGRect();
        return CGRect(x0, y0, x1 - x0, y1 - y0);
    }
    // An empty rectangle adds nothing, not even its position, so a union can be built up from
    // CGRect() without being stretched to the origin. Otherwise the result has its origin at the
    // minimum corner and a positive size.
    CGRect unionWith(const CGRect& o) const {
        if (isEmpty()) return o;
        if (o.isEmpty()) return *this;
        double x0 = std::min(minX(), o.minX()), y0 = std::min(minY(), o.minY());
        return CGRect(x0, y0, std::max(maxX(), o.maxX()) - x0, std::max(maxY(), o.maxY()) - y0);
    }
    // Compares the stored fields, so two rectangles covering the same area are unequal if one is
    // held with a negative size.
    bool operator==(const CGRect& o) const { return origin == o.origin && size == o.size; }
    bool operator!=(const CGRect& o) const { return !(*this == o); }
};

inline CGRect CGRectMake(double x, double y, double w, double h) { return CGRect(x, y, w, h); }
inline CGPoint CGPointMake(double x, double y) { return CGPoint{x, y}; }
inline CGSize CGSizeMake(double w, double h) { return CGSize{w, h}; }
inline const CGRect CGRectZero{};
inline const CGPoint CGPointZero{};
inline const CGSize CGSizeZero{};
inline constexpr double CGFLOAT_MAX = std::numeric_limits<double>::max();

struct UIEdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const UIEdgeInsets& o) const {
        return top == o.top && left == o.left && bottom == o.bottom && right == o.right;
    }
    bool operator!=(const UIEdgeInsets& o) const { return !(*this == o); }
};

inline UIEdgeInsets UIEdgeInsetsMake(double t, double l, double b, double r) { return UIEdgeInsets{t, l, b, r}; }
inline const UIEdgeInsets UIEdgeInsetsZero{};
// Positive insets move the edges inward and negative ones outward. A width of 100 with left 10 and
// right 20 becomes 70, starting 10 further right. The raw origin and size are used, so left and
// top refer to the minimum edges only when the size is not negative.
inline CGRect UIEdgeInsetsInsetRect(const CGRect& r, const UIEdgeInsets& i) {
    return CGRect(r.origin.x + i.left, r.origin.y + i.top, r.size.width - i.left - i.right,
                  r.size.height - i.top - i.bottom);
}

// x' = a·x + c·y + tx, y' = b·x + d·y + ty (the platform's layout).
struct CGAffineTransform {
    // The defaults form the identity. The braced initialisers below depend on this order of
    // fields.
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static CGAffineTransform identity() { return {}; }
    static CGAffineTransform makeScale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    // The angle is in radians. A quarter turn takes (1, 0) to (0, 1), which looks clockwise where
    // y grows downwards.
    static CGAffineTransform makeRotation(double angle) {
        double cs = std::cos(angle), sn = std::sin(angle);
        return {cs, sn, -sn, cs, 0, 0};
    }
    static CGAffineTransform makeTranslation(double x, double y) { return {1, 0, 0, 1, x, y}; }

    // Exact, so a transform that only comes back to the identity through rounding, such as a
    // rotation by a full turn, may not count.
    bool isIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
    // this, then `t` (the platform's CGAffineTransformConcat(this, t)).
    CGAffineTransform concat(const CGAffineTransform& t) const {
        // Order matters. Scaling by 2 and then moving by 10 gives a = 2, tx = 10 and takes x = 3
        // to 16; moving first gives tx = 20 and takes it to 26.
        return {a * t.a + b * t.c, a * t.b + b * t.d, c * t.a + d * t.c, c * t.b + d * t.d, tx * t.a + ty * t.c + t.tx,
                tx * t.b + ty * t.d + t.ty};
    }
    // The platform's CGAffineTransformScale/Rotate/Translate: the step applies first.
    CGAffineTransform scaled(double sx, double sy) const { return makeScale(sx, sy).concat(*this); }
    CGAffineTransform rotated(double angle) const { return makeRotation(angle).concat(*this); }
    // The offset is measured in the coordinates before this transform: on a scale of 2,
    // translated(5, 0) gives tx = 10.
    CGAffineTransform translated(double x, double y) const { return makeTranslation(x, y).concat(*this); }
    // A transform that flattens the plane has no inverse and comes back unchanged, so a caller who
    // must know has to test the determinant itself. For a scale of 2 with tx = 10 the inverse has
    // a = 0.5 and tx = -5, which takes 16 back to 3.
    CGAffineTransform inverted() const {
        double det = a * d - b * c;
        if (det == 0) return *this;
        return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
    }
    CGPoint apply(CGPoint p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // A size has no position, so the translation is left out. Rotations and flips can make either
    // part negative.
    CGSize apply(CGSize s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }
    // Bounding box of the transformed rectangle.
    CGRect apply(const CGRect& r) const {
        // All four corners are needed, since after a rotation any of them may be the outermost. A
        // quarter turn takes a 4 by 2 rectangle at the origin to x from -2 to 0 and y from 0 to 4.
        // At slanted angles the box is larger than the shape, so applying the inverse to it does
        // not give back the original rectangle.
        CGPoint p[4] = {apply(CGPoint{r.minX(), r.minY()}), apply(CGPoint{r.maxX(), r.minY()}),
                        apply(CGPoint{r.minX(), r.maxY()}), apply(CGPoint{r.maxX(), r.maxY()})};
        double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
        for (auto& q : p) {
            x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
        }
        return CGRect(x0, y0, x1 - x0, y1 - y0);
    }
    bool operator==(const CGAffineTransform& o) const {
        return a == o.a && b == o.b && c == o.c && d == o.d && tx == o.tx && ty == o.ty;
    }
    bool operator!=(const CGAffineTransform& o) const { return !(*this == o); }
};

inline const CGAffineTransform CGAffineTransformIdentity{};
