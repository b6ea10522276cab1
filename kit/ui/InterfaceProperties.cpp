/*
 * Registers the keys an interface file may set on the kit's own classes and decodes the JSON
 * values they take. A typical registration pairs a reader, which turns a value into a C++ type or
 * an error, with an apply step that calls the class's setter. The loader later finds the entry by
 * class and key and runs it on the object being built. Some decoders also serve the loader
 * directly, for frames, constraint attributes and control events.
 */
#include "kit/ui/InterfaceProperties.h"

#include <cmath>
#include <map>

#include "kit/ui/Button.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/InterfaceLoader.h"

#include "kit/base/Log.h"
#include "kit/ui/ActivityIndicatorView.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Switch.h"
#include "kit/ui/SystemPageControl.h"
#include "kit/ui/TableView.h"
#include "kit/ui/TableViewCell.h"
#include "kit/ui/TextField.h"
#include "kit/ui/TextView.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/WebView.h"
#include "kit/ui/Window.h"

namespace kit::ui {
namespace {

// Errors here share the loader's domain: code 3 is an outlet given the wrong objects, 4 a value of
// the wrong form, 5 a picture or font that cannot be found.
constexpr const char* Domain = InterfaceLoader::ErrorDomain;

// Both bounds are inclusive, and one entry that is not a number refuses the whole list. Callers
// index the result without checking because minCount guarantees the entries: rect asks for 4 to 4,
// so [10, 20, 30] fails before n[3] is read.
kit::ErrorOr<std::vector<double>> numbers(const kit::Value& value, size_t minCount, size_t maxCount) {
    const kit::Array* array = value.array();
    if (!array || array->size() < minCount || array->size() > maxCount)
        return kit::fail(Domain, 4, kit::format("expected %zu to %zu numbers", minCount, maxCount));
    std::vector<double> out;
    for (auto& v : *array) {
        auto n = v.asReal();
        if (!n) return kit::fail(Domain, 4, "expected numbers");
        out.push_back(*n);
    }
    return out;
}

kit::ErrorOr<bool> boolean(const kit::Value& value) {
    if (auto b = value.asBool()) return *b;
    return kit::fail(Domain, 4, "expected true or false");
}

// Count and enum properties are mostly read here too and cast in their apply step. The cast drops
// a fraction, so 2.7 for numberOfLines sets 2.
kit::ErrorOr<double> number(const kit::Value& value) {
    if (auto n = value.asReal()) return *n;
    return kit::fail(Domain, 4, "expected a number");
}

// The platform's line break modes, 0 (word wrap) to 5 (truncating the middle).
kit::ErrorOr<LineBreakMode> lineBreakMode(const kit::Value& value) {
    // The cast below checks nothing, so the value must be whole and in range first: 2 passes,
    // while 2.5, -1 and 6 are refused.
    auto n = value.asReal();
    if (!n || *n != std::floor(*n) || *n < 0 || *n > 5)
        return kit::fail(Domain, 4, "expected a line break mode 0 to 5");
    return static_cast<LineBreakMode>(static_cast<int>(*n));
}

kit::ErrorOr<std::string> text(const kit::Value& value) {
    if (auto s = value.asString()) return *s;
    return kit::fail(Domain, 4, "expected a text");
}

// A picture missing from the main bundle is an error, so the load stops instead of leaving the
// image out.
kit::ErrorOr<std::shared_ptr<Image>> image(const kit::Value& value) {
    KIT_TRY(const std::string name, text(value));
    auto picture = Image::imageNamed(name);
    if (!picture) return kit::fail(Domain, 5, "no picture \"" + name + "\"");
    return picture;
}

// Registers a property of T read by `read` and applied by `apply`.
template <class T, class Read, class Apply>
void property(const std::string& key, Read read, Apply apply) {
    // The reader and the apply step are copied into the stored setter, which outlives this call.
    // Subclasses find the key through the superclass search, so the cast to T& relies on the
    // runtime class chain matching the C++ one; a mismatch throws std::bad_cast.
    InterfaceLoader::addProperty(
        T::staticClass(), key,
        [read, apply](kit::Object& self, const kit::Value& value) -> kit::ErrorOr<void> {
            // Decoded first, so a bad value leaves the object as it was.
            KIT_TRY(auto decoded, read(value));
            apply(dynamic_cast<T&>(self), decoded);
            return {};
        });
}

// Per-state values of a button: {"0": value, "4": value}.
template <class Read, class Apply>
void stateProperty(const std::string& key, Read read, Apply apply) {
    // Each key is a control state in decimal: {"0": "Play", "4": "Stop"} calls apply twice, with
    // states 0 and 4. States are applied as they are decoded, so those ahead of a bad value are
    // already set when the error returns.
    InterfaceLoader::addProperty(
        Button::staticClass(), key,
        [read, apply](kit::Object& self, const kit::Value& value) -> kit::ErrorOr<void> {
            const kit::Dictionary* states = value.dictionary();
            if (!states) return kit::fail(Domain, 4, "expected values by state");
            for (auto& [state, v] : *states) {
                KIT_TRY(auto decoded, read(v));
                apply(dynamic_cast<Button&>(self), decoded, static_cast<unsigned>(std::stoul(state)));
            }
            return {};
        });
}

// The superclass search makes these keys work on subclasses of View too, unless a nearer class
// registers the same key.
void registerViewSetters() {
    property<View>("hidden", boolean, [](View& v, bool b) { v.setHidden(b); });
    property<View>("alpha", number, [](View& v, double a) { v.setAlpha(a); });
    property<View>("backgroundColor", InterfaceProperties::color,
                   [](View& v, Color c) { v.setBackgroundColor(c); });
    property<View>("tintColor", InterfaceProperties::color, [](View& v, Color c) { v.setTintColor(c); });
    property<View>("clipsToBounds", boolean, [](View& v, bool b) { v.setClipsToBounds(b); });
    property<View>("userInteractionEnabled", boolean,
                   [](View& v, bool b) { v.setUserInteractionEnabled(b); });
    property<View>("cornerRadius", number, [](View& v, double r) { v.layer().setCornerRadius(r); });
    // The file holds the enum's numeric value, so renumbering ContentMode would change what
    // existing files mean. The same holds for the other enums read as numbers.
    property<View>("contentMode", number,
                   [](View& v, double m) { v.setContentMode(static_cast<ContentMode>(m)); });
    // Flags are added into one number: bits 2 and 16 together are written 18.
    property<View>("autoresizingMask", number,
                   [](View& v, double m) { v.setAutoresizingMask(static_cast<unsigned>(m)); });
    // The value set here lasts for top-level views and for views that no constraint names;
    // installConstraints later clears the flag on the others.
    property<View>("translatesAutoresizingMaskIntoConstraints", boolean,
                   [](View& v, bool b) { v.setTranslatesAutoresizingMaskIntoConstraints(b); });
}

void registerLabelSetters() {
    property<Label>("text", text, [](Label& l, const std::string& t) { l.setText(t); });
    property<Label>("font", InterfaceProperties::font, [](Label& l, const Font& f) { l.setFont(f); });
    property<Label>("textColor", InterfaceProperties::color, [](Label& l, Color c) { l.setTextColor(c); });
    property<Label>("highlightedTextColor", InterfaceProperties::color,
                    [](Label& l, Color c) { l.setHighlightedTextColor(c); });
    property<Label>("textAlignment", number,
                    [](Label& l, double a) { l.setTextAlignment(static_cast<TextAlignment>(a)); });
    property<Label>("numberOfLines", number,
                    [](Label& l, double n) { l.setNumberOfLines(static_cast<int>(n)); });
    property<Label>("lineBreakMode", lineBreakMode, [](Label& l, LineBreakMode m) { l.setLineBreakMode(m); });
    property<Label>("adjustsFontSizeToFitWidth", boolean,
                    [](Label& l, bool b) { l.setAdjustsFontSizeToFitWidth(b); });
    property<Label>("minimumScaleFactor", number, [](Label& l, double f) { l.setMinimumScaleFactor(f); });
}

// Titles use the qualified call b.Button::setTitle, which bypasses an override in a subclass, so
// the text is stored exactly as read. The other button values go through ordinary calls.
void registerControlSetters() {
    property<Control>("enabled", boolean, [](Control& c, bool b) { c.setEnabled(b); });
    property<Control>("selected", boolean, [](Control& c, bool b) { c.setSelected(b); });
    // Titles are set as the file has them; the localising subclasses turn them into texts.
    stateProperty("titles", text,
                  [](Button& b, const std::string& t, unsigned s) { b.Button::setTitle(t, s); });
    stateProperty("titleColors", InterfaceProperties::color,
                  [](Button& b, Color c, unsigned s) { b.setTitleColor(c, s); });
    stateProperty("images", image,
                  [](Button& b, const std::shared_ptr<Image>& i, unsigned s) { b.setImage(i, s); });
    stateProperty("backgroundImages", image,
                  [](Button& b, const std::shared_ptr<Image>& i, unsigned s) { b.setBackgroundImage(i, s); });
    property<Button>("font", InterfaceProperties::font,
                     [](Button& b, const Font& f) { b.titleLabel().setFont(f); });
    property<Button>("contentEdgeInsets", InterfaceProperties::insets,
                     [](Button& b, EdgeInsets i) { b.setContentEdgeInsets(i); });
    property<Button>("titleEdgeInsets", InterfaceProperties::insets,
                     [](Button& b, EdgeInsets i) { b.setTitleEdgeInsets(i); });
    property<Button>("imageEdgeInsets", InterfaceProperties::insets,
                     [](Button& b, EdgeInsets i) { b.setImageEdgeInsets(i); });
}

void registerOtherSetters() {
    property<ImageView>("image", image, [](ImageView& v, const std::shared_ptr<Image>& i) { v.setImage(i); });
    property<ScrollView>("contentSize", InterfaceProperties::size,
                         [](ScrollView& v, Size s) { v.setContentSize(s); });
    property<ScrollView>("pagingEnabled", boolean, [](ScrollView& v, bool b) { v.setPagingEnabled(b); });
    property<ScrollView>("scrollEnabled", boolean, [](ScrollView& v, bool b) { v.setScrollEnabled(b); });
    property<TableView>("rowHeight", number, [](TableView& v, double h) { v.setRowHeight(h); });
    property<TableViewCell>("reuseIdentifier", text,
                            [](TableViewCell& c, const std::string& t) { c.setReuseIdentifier(t); });
    property<TableViewCell>("selectionStyle", number, [](TableViewCell& c, double s) {
        c.setSelectionStyle(static_cast<TableViewCellSelectionStyle>(s));
    });
    // A file can hold view controllers as well as views, and both take properties through the same
    // table.
    property<ViewController>("title", text, [](ViewController& c, const std::string& t) { c.setTitle(t); });
    property<Switch>("on", boolean, [](Switch& v, bool b) { v.setOn(b); });
    property<ActivityIndicatorView>("style", number, [](ActivityIndicatorView& v, double s) {
        v.setStyle(static_cast<ActivityIndicatorStyle>(s));
    });
    property<ActivityIndicatorView>("hidesWhenStopped", boolean,
                                    [](ActivityIndicatorView& v, bool b) { v.setHidesWhenStopped(b); });
    property<SystemPageControl>("numberOfPages", number, [](SystemPageControl& v, double n) {
        v.setNumberOfPages(static_cast<int64_t>(n));
    });
    property<TextField>("text", text, [](TextField& v, const std::string& t) { v.setText(t); });
    property<TextField>("placeholder", text, [](TextField& v, const std::string& t) { v.setPlaceholder(t); });
    property<TextField>("font", InterfaceProperties::font, [](TextField& v, const Font& f) { v.setFont(f); });
    property<TextField>("returnKeyType", number,
                        [](TextField& v, double t) { v.setReturnKeyType(static_cast<ReturnKeyType>(t)); });
    property<TextView>("text", text, [](TextView& v, const std::string& t) { v.setText(t); });
    property<TextView>("font", InterfaceProperties::font, [](TextView& v, const Font& f) { v.setFont(f); });
    property<TextView>("editable", boolean, [](TextView& v, bool b) { v.setEditable(b); });
    // With the source left out the owner is used, so outlet "view" with destination "root" makes
    // that object the view of a controller that owns the file. The typed helper refuses a
    // destination that is not a View.
    InterfaceLoader::outlet<ViewController, View>(
        ViewController::staticClass(), "view",
        [](ViewController& c, const std::shared_ptr<View>& v) { c.setView(v); });
    // A web view's delegate: any object of the file that is a web view delegate (held weakly).
    InterfaceLoader::addOutlet(
        WebView::staticClass(), "delegate",
        [](kit::Object& self, const InterfaceLoader::Objects& values) -> kit::ErrorOr<void> {
            // The cast goes from Object to the delegate interface, so it succeeds for an object
            // whose class also derives from WebViewDelegate, view or not. A wrong count and a
            // wrong type both end as null and give the same error.
            auto delegate =
                values.size() == 1 ? std::dynamic_pointer_cast<WebViewDelegate>(values[0]) : nullptr;
            if (!delegate) return kit::fail(Domain, 3, "outlet \"delegate\" takes one web view delegate");
            dynamic_cast<WebView&>(self).setDelegate(delegate);
            return {};
        });
}

}  // namespace

// The numbers are x, y, width and height: [10, 20, 300, 40] is a 300 by 40 rectangle at 10, 20.
kit::ErrorOr<Rect> InterfaceProperties::rect(const kit::Value& value) {
    KIT_TRY(const auto n, numbers(value, 4, 4));
    return Rect(n[0], n[1], n[2], n[3]);
}

kit::ErrorOr<Size> InterfaceProperties::size(const kit::Value& value) {
    KIT_TRY(const auto n, numbers(value, 2, 2));
    return Size{n[0], n[1]};
}

kit::ErrorOr<EdgeInsets> InterfaceProperties::insets(const kit::Value& value) {
    KIT_TRY(const auto n, numbers(value, 4, 4));
    return EdgeInsets{n[0], n[1], n[2], n[3]};
}

// Components are passed on unscaled, and a missing fourth one becomes 1.0: [1, 0, 0] gives
// Color{1, 0, 0, 1}.
kit::ErrorOr<Color> InterfaceProperties::color(const kit::Value& value) {
    KIT_TRY(const auto n, numbers(value, 3, 4));
    return Color{n[0], n[1], n[2], n.size() == 4 ? n[3] : 1.0};
}

// The forms are tried in order and the first match wins: {"system": 17} needs no name, and a
// "system" size beside "name" and "size" makes those two ignored. An unknown font name is an
// error; no substitute is chosen.
kit::ErrorOr<Font> InterfaceProperties::font(const kit::Value& value) {
    if (auto size = value["system"].asReal()) return Font::systemFontOfSize(*size);
    if (auto size = value["boldSystem"].asReal()) return Font::boldSystemFontOfSize(*size);
    auto name = value["name"].asString();
    auto size = value["size"].asReal();
    if (!name || !size) return kit::fail(Domain, 4, "a font needs \"name\" and \"size\" (or \"system\")");
    auto font = Font::fontWithName(*name, *size);
    if (!font) return kit::fail(Domain, 5, "unknown font \"" + *name + "\"");
    return *font;
}

// Missing and unknown names both give nullopt, and the caller decides what that means:
// installConstraints refuses it for the first attribute, and for the second only when there is a
// second view. Names match exactly, so "centerx" is unknown.
std::optional<LayoutAttribute> InterfaceProperties::attribute(const kit::Value& value) {
    static const std::map<std::string, LayoutAttribute> names = {
        {"left", LayoutAttribute::Left},         {"right", LayoutAttribute::Right},
        {"top", LayoutAttribute::Top},           {"bottom", LayoutAttribute::Bottom},
        {"leading", LayoutAttribute::Leading},   {"trailing", LayoutAttribute::Trailing},
        {"width", LayoutAttribute::Width},       {"height", LayoutAttribute::Height},
        {"centerX", LayoutAttribute::CenterX},   {"centerY", LayoutAttribute::CenterY},
        {"baseline", LayoutAttribute::Baseline},
    };
    auto name = value.asString();
    if (!name) return std::nullopt;
    auto it = names.find(*name);
    if (it == names.end()) return std::nullopt;
    return it->second;
}

// No value means touch up inside. An integer is taken as the event mask itself, which is the way
// to combine several events, and a text names a single event. Another type or an unknown name is
// an error.
kit::ErrorOr<unsigned> InterfaceProperties::controlEvents(const kit::Value& value) {
    if (value.isNull()) return unsigned{ControlEventTouchUpInside};
    if (auto n = value.asInteger()) return static_cast<unsigned>(*n);
    static const std::map<std::string, unsigned> names = {
        {"touchUpInside", ControlEventTouchUpInside},   {"touchDown", ControlEventTouchDown},
        {"valueChanged", ControlEventValueChanged},     {"editingChanged", ControlEventEditingChanged},
        {"touchUpOutside", ControlEventTouchUpOutside},
    };
    auto name = value.asString();
    if (name)
        if (auto it = names.find(*name); it != names.end()) return it->second;
    return kit::fail(Domain, 4, "unknown control events");
}

// Does its work once per process, although each load calls it. Later calls return at once, which
// keeps setters that a program has since registered in place of the kit's. The plain flag needs no
// lock as long as calls stay on the main thread, which loadNibNamed asserts.
void InterfaceProperties::registerKitSetters() {
    static bool done = false;
    if (done) return;
    done = true;
    registerViewSetters();
    registerLabelSetters();
    registerControlSetters();
    registerOtherSetters();
}

}  // namespace kit::ui
