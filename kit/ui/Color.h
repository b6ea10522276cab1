// Colours as the interface layer passes them around: red, green, blue and alpha from 0 to 1. Values;
// any thread.
#pragma once

namespace kit::ui {

struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;

    static Color rgba(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
    static Color white(double w, double a = 1) { return {w, w, w, a}; }
    static Color blackColor() { return {0, 0, 0, 1}; }
    static Color whiteColor() { return {1, 1, 1, 1}; }
    static Color clearColor() { return {0, 0, 0, 0}; }
    static Color lightGrayColor() { return {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }
    static Color grayColor() { return {0.5, 0.5, 0.5, 1}; }
    static Color darkGrayColor() { return {1.0 / 3, 1.0 / 3, 1.0 / 3, 1}; }
    static Color redColor() { return {1, 0, 0, 1}; }
    static Color blueColor() { return {0, 0, 1, 1}; }
    // The system tint of buttons.
    static Color tintColor() { return {0, 122.0 / 255, 1, 1}; }

    bool isClear() const { return alpha <= 0; }
    bool operator==(const Color&) const = default;
};

}  // namespace kit::ui
