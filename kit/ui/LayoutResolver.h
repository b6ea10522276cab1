// Solves the constraints installed in a view's tree, one axis at a time. Every constraint is read as an
// equality; the current frames (and, for views laid out by constraints, their intrinsic sizes) are weak
// defaults that fill whatever the constraints leave open, so the answer is always complete; a view that
// translates its autoresizing mask follows its superview's new size as its mask says. A required
// constraint that contradicts the ones before it is logged with its description and left out; nothing
// crashes. Used by View::layoutIfNeeded; main thread.
#pragma once

namespace kit::ui {

class View;

class LayoutResolver {
public:
    // Sets the frames (and scroll views' content sizes) of the views below root that constraints place.
    // The root's own frame stays as it is.
    static void solve(View& root);
};

}  // namespace kit::ui
