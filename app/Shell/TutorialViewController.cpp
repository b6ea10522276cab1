/*
 * Shows a tutorial as a row of picture pages in a scroll view, each with a text box laid over it
 * and with page dots below. viewDidLoad decides whether the iTunes version must be asked for, and
 * replaceElemetnsFromIndex then pairs picture names with texts and builds the pages. Picture
 * names, texts and placements all depend on that decision, so it must come first. A tap on the
 * choice page rebuilds the later pages for the chosen version and scrolls on. Scrolling updates
 * the dots, and a change of dot scrolls the pages.
 */
#include "app/Shell/TutorialViewController.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "app/Shell/BaseViewControllerWithCustomHeader.h"
#include "app/Shell/LocalizedText.h"
#include "app/Shell/SwipeConstraints.h"
#include "kit/base/Log.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/Device.h"
#include "kit/runtime/Class.h"
#include "kit/ui/Action.h"
#include "kit/ui/Image.h"
#include "kit/ui/InterfaceLoader.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/PanGestureRecognizer.h"
#include "kit/ui/Screen.h"
#include "kit/ui/TapGestureRecognizer.h"

namespace tunavo {

using kit::ui::AttributedString;
using kit::ui::Color;
using kit::ui::ImageView;
using kit::ui::LayoutAttribute;
using kit::ui::LayoutConstraint;
using kit::ui::View;

namespace {

// ---- texts ---------------------------------------------------------------------------------------------

constexpr const char* Marker = "%@";
constexpr const char* RegularFontName = "HelveticaNeue-Light";
constexpr const char* BoldFontName = "HelveticaNeue-Bold";
constexpr double TabletTextSize = 28;
constexpr double PhoneTextSize = 15;
constexpr double SmallPhoneTextSize = 14;
// Screens up to and including this height get the smaller text and the tighter line spacing.
constexpr double SmallPhoneHeight = 480;
constexpr double SmallPhoneLineHeightMultiple = 0.9;
constexpr double RegularGrey = 0.4;
// Systems below this version get the extra page that asks for the iTunes version; from 9.0 on the
// page is left out.
constexpr const char* TutorialFirstModernSystem = "9.0";

struct BoldPart {
    const char* text;
    bool lookedUp;  // a key of the string table rather than a text used as it stands
};

// The bold parts must stand in the order of the key's markers, since they are filled in from left
// to right. The key itself is looked up in the string table, so a translation has to keep its
// markers in that same order.
struct PageText {
    const char* key;
    std::vector<BoldPart> boldParts;
    bool versionChoice = false;  // exists only while the user picks the iTunes version
};

// In page-text order. The first text is styled by searching its bold parts, the others by their markers.
const std::vector<PageText>& pageTexts() {
    // Built once, on the first call. The list has 11 texts, or 10 in use when the version choice
    // is left out, and page numbers elsewhere count on this order.
    static const std::vector<PageText> texts{
        {"You are about to set ringtones for your device and you will need a PC or Mac with iTunes.\n\nWe "
         "would love "
         "to make things easier, but it's the only way that is technically possible on your device and we "
         "can't "
         "change it.",
         {{"iTunes", false}, {"Mac", false}, {"PC", true}}},
        {"Connect your device\nand open %@", {{"iTunes", false}}},
        {"Choose your %@ version", {{"iTunes", false}}, true},
        {"Go to %@\nand select %@", {{"iTunes -> Preferences", false}, {"Tones", false}}},
        {"Select your device\nand click on “%@” tab", {{"Apps", false}}},
        {"Scroll down to %@\nand select %@", {{"“File Sharing”", false}, {"Tunavo", true}}},
        {"Select ringtones and click %@\nto save ringtones to %@",
         {{"“Save to…”", false}, {"desktop", true}}},
        {"Double click %@\non desktop", {{"selected ringtones", true}}},
        {"Select %@ tab\nthen check %@\nand %@ in iTunes",
         {{"“Tones”", false}, {"“Sync Tones”", false}, {"“All tones”", false}}},
        {"Sync your device by clicking %@\nat the bottom right", {{"Apply", false}}},
        {"Go to %@ on the device\nto assign new ringtones", {{"Sounds", false}}},
    };
    return texts;
}

// The text as built so far, with one bold flag per byte, so that each step works on the current text.
struct StyledText {
    std::string text;
    // Must stay as long as the text: a step that changes the text's length has to change the flags
    // at the same place. Offsets are bytes, so a curly quote takes up several flags.
    std::vector<bool> bold;
};

// Replaces one marker per part. In "Go to %@\nand select %@" the first marker is at 6; putting in
// the 21 bytes of "iTunes -> Preferences" moves the second from 20 to 39, which the next search
// finds because it reads the changed text. Spare parts are ignored and spare markers stay visible.
void fillMarkers(StyledText& styled, const std::vector<std::string>& parts) {
    for (const std::string& part : parts) {
        size_t at = styled.text.find(Marker);
        if (at == std::string::npos) return;
        styled.text.replace(at, 2, part);
        // The two flags of the marker go and one set flag per inserted byte comes in, which keeps
        // flags and text aligned.
        styled.bold.erase(styled.bold.begin() + at, styled.bold.begin() + at + 2);
        styled.bold.insert(styled.bold.begin() + at, part.size(), true);
    }
}

// Leaves the text as it is and only sets flags, so the parts may come in any order. Later
// occurrences of a part stay regular.
void markFirstOccurrences(StyledText& styled, const std::vector<std::string>& parts) {
    for (const std::string& part : parts) {
        size_t at = styled.text.find(part);
        if (at == std::string::npos) return;  // the pass ends at the first part not found
        std::fill(styled.bold.begin() + at, styled.bold.begin() + at + part.size(), true);
    }
}

bool isTablet() {
    return kit::Device::current().idiom() == kit::InterfaceIdiom::Pad;
}

// A tablet gets 28 whatever its height. A phone gets 14 at a height of 480 and 15 at 568.
double textSize() {
    if (isTablet()) return TabletTextSize;
    return kit::ui::Screen::mainScreen().bounds().height() <= SmallPhoneHeight ? SmallPhoneTextSize
                                                                               : PhoneTextSize;
}

// A missing font costs only the typeface: the text keeps its size and is still shown, though
// regular and bold may then look alike.
kit::ui::Font namedFont(const char* name, double size) {
    if (auto font = kit::ui::Font::fontWithName(name, size)) return *font;
    kit::logf("TutorialViewController: no font %s; the system font stands in", name);
    return kit::ui::Font::systemFontOfSize(size);
}

// ---- pages ---------------------------------------------------------------------------------------------

constexpr const char* PictureNameFormat = "tutorial_%i_%s%s";
constexpr const char* TabletWord = "ipad";
constexpr const char* PhoneWord = "iphone";
constexpr const char* NewerSuffix = "_new";
constexpr int NewerPictureCount = 10;
constexpr int OlderPictureCount = 11;
// The picture belonging to the version choice; its number is passed over when that page is not
// shown.
constexpr int SkippedChoicePicture = 3;
constexpr int LastPicture = 11;
constexpr double TextBoxCornerRadius = 5;
constexpr double LabelInset = 5;
constexpr double TabletTextMargin = 80;
constexpr double PhoneTextMargin = 25;
constexpr double ScreenEdgeMargin = 10;
constexpr const char* ScrollToNextPageSelector = "scrollToNextPage";

// Phone text boxes: L is always 25, R is -10 (-L on page 1); V by the screen's longer side.
constexpr double PhoneLeft = 25;
constexpr double DefaultRight = -10;
// The fallback comes first in the initialisers below: {20, 50, 50, 50} means 20 for any unlisted
// screen and 50 for the three listed ones. Sides are compared exactly, so a side of 480 or 812
// takes the fallback.
struct PhoneOffsets {
    double other, h568, h667, h736;
    double forSide(double side) const {
        if (side == 568) return h568;
        if (side == 667) return h667;
        if (side == 736) return h736;
        return other;
    }
};
constexpr PhoneOffsets PhoneFirstPage{30, 30, 40, 40};
constexpr PhoneOffsets PhoneUpperPage{20, 50, 50, 50};
// Negative offsets are measured from the picture's bottom edge, so -130 starts the box 130 points
// above it.
constexpr PhoneOffsets PhoneLowerPage{-80, -110, -130, -150};
constexpr PhoneOffsets PhoneTonesPage{-100, -130, -150, -170};

using Placement = TutorialViewController::TextPlacement;
// The values are: measured from the top or not, left offset, right offset, vertical offset. A
// negative right offset moves the box's right edge inwards from the picture's.
constexpr Placement TabletFirstPage{true, 45, -10, 50};
constexpr Placement TabletSecondPage{true, 80, -80, 35};
constexpr Placement TabletChoicePage{true, 0, -10, 35};
constexpr Placement TabletLowerPage{false, 80, -10, -190};
// This page's text has three lines where the other lower pages have two, and its box starts 35
// points higher.
constexpr Placement TabletTonesPage{false, 80, -10, -225};

// Gives the same result in portrait and landscape, so the offset table needs one entry per screen
// size.
double longerScreenSide() {
    auto bounds = kit::ui::Screen::mainScreen().bounds();
    return std::max(bounds.width(), bounds.height());
}

void addFormat(View& view, const std::string& format,
               const std::map<std::string, std::shared_ptr<View>>& views) {
    addVisualFormatConstraints(view, format, {}, views);
}

// Reads as first = second + constant. With Top, Bottom and -130, the first view's top lies 130
// points above the second view's bottom.
std::shared_ptr<LayoutConstraint> edge(const std::shared_ptr<View>& first, LayoutAttribute firstAttribute,
                                       const std::shared_ptr<View>& second, LayoutAttribute secondAttribute,
                                       double constant = 0) {
    return LayoutConstraint::constraintWithItem(first, firstAttribute, kit::ui::LayoutRelation::Equal, second,
                                                secondAttribute, 1, constant);
}

// The nearest view holding both items: where an activated constraint is installed.
View* commonAncestor(const LayoutConstraint& constraint) {
    // A constraint with a single item belongs on that item. With two, the walk goes up from the
    // first until a view is the second item or contains it, so the first hit is the nearest. Views
    // in separate trees give null.
    auto first = constraint.firstItem();
    auto second = constraint.secondItem();
    if (!first) return nullptr;
    if (!second) return first.get();
    for (View* v = first.get(); v; v = v->superview())
        if (second.get() == v || second->isDescendantOfView(v)) return v;
    return nullptr;
}

void setActive(const std::shared_ptr<LayoutConstraint>& constraint, bool active) {
    // Makes repeated calls harmless, and ensures that the removal below only runs for a constraint
    // that is installed somewhere.
    if (active == constraint->isActive()) return;
    if (!active) {
        constraint->installedView()->removeConstraint(constraint);
    } else if (View* holder = commonAncestor(*constraint)) {
        holder->addConstraint(constraint);
    }
}

template <class T>
void keepBelow(std::vector<T>& list, size_t from) {
    // The size test matters because resize also lengthens. A constraint list shorter than from
    // would be padded with null pointers, which setActive would then dereference.
    if (list.size() > from) list.resize(from);
}

// Removes the constraints on `holder` that name the view or one of its subviews, so that a dropped page
// leaves no constraint behind naming a view that is gone.
void dropConstraintsNaming(View& holder, const View& gone) {
    // Matches are gathered first and removed together, so the holder's constraints are not changed
    // while the loop goes through them.
    std::vector<std::shared_ptr<LayoutConstraint>> stale;
    for (const auto& constraint : holder.constraints()) {
        bool names = constraint->involves(&gone);
        // Looks one level down only, which is enough for a page: a text box holds its label
        // directly, and a picture has no subviews added here.
        for (const auto& subview : gone.subviews()) names = names || constraint->involves(subview.get());
        if (names) stale.push_back(constraint);
    }
    holder.removeConstraints(stale);
}

// The cast is unchecked. It holds because the action using it is registered on this class alone.
TutorialViewController& tutorialScreen(kit::Object& self) {
    return static_cast<TutorialViewController&>(self);
}

// Connects the interface file to the class: the outlet and action names must match those in the
// file. An outlet that is absent there leaves its member unset, which viewDidLoad tests for.
void registerTutorial(const kit::runtime::Class& cls) {
    using Self = TutorialViewController;
    kit::ui::InterfaceLoader::outlet<Self, kit::ui::ScrollView>(
        cls, "tutorial", [](Self& s, const std::shared_ptr<kit::ui::ScrollView>& v) { s.setTutorial(v); });
    kit::ui::InterfaceLoader::outlet<Self, View>(
        cls, "headerView", [](Self& s, const std::shared_ptr<View>& v) { s.setHeaderView(v); });
    kit::ui::addAction(cls, "back", [](kit::Object& self, kit::Object*) { tutorialScreen(self).back(); });
}

}  // namespace

KIT_DEFINE_CLASS_WITH_METHODS(TutorialViewController, "TutorialViewController", registerTutorial)

TutorialViewController::~TutorialViewController() {
    // Withdraws the delayed scroll that chooseItunes queues under this object's address, so that
    // no entry outlives the screen.
    kit::RunLoop::main().cancelPerforms(this);
}

// The screen must already be owned by a shared pointer, so this is not for use in a constructor or
// destructor.
std::shared_ptr<TutorialViewController> TutorialViewController::sharedSelf() {
    return std::static_pointer_cast<TutorialViewController>(shared_from_this());
}

// ---- texts ---------------------------------------------------------------------------------------------

std::vector<AttributedString> TutorialViewController::createStrings() const {
    // Positions in the result shift by one after the version choice when that text is skipped. The
    // first text is never the skipped one, so the flag is always cleared by the text that is
    // searched for its bold parts.
    std::vector<AttributedString> strings;
    bool first = true;
    for (const PageText& page : pageTexts()) {
        if (page.versionChoice && !m_iTunesVersionCheck) continue;
        std::vector<std::string> parts;
        for (const BoldPart& part : page.boldParts)
            parts.push_back(part.lookedUp ? localizedText(part.text) : part.text);
        strings.push_back(attributeStringWithMainString(localizedText(page.key), parts, !first));
        first = false;
    }
    return strings;
}

AttributedString TutorialViewController::attributeStringWithMainString(
    const std::string& mainString, const std::vector<std::string>& boldParts) const {
    return attributeStringWithMainString(mainString, boldParts, true);
}

AttributedString TutorialViewController::attributeStringWithMainString(
    const std::string& mainString, const std::vector<std::string>& boldParts, bool isCustomFormat) const {
    StyledText styled{mainString, std::vector<bool>(mainString.size(), false)};
    if (isCustomFormat)
        fillMarkers(styled, boldParts);
    else
        markFirstOccurrences(styled, boldParts);

    double size = textSize();
    kit::ui::TextAttributes regular{namedFont(RegularFontName, size), Color::white(RegularGrey),
                                    std::nullopt};
    if (kit::ui::Screen::mainScreen().bounds().height() <= SmallPhoneHeight)
        regular.lineHeightMultiple = SmallPhoneLineHeightMultiple;
    AttributedString result(styled.text, regular);
    kit::ui::Font bold = namedFont(BoldFontName, size);
    // Turns the flags into runs so that each bold stretch is styled once. For flags 0 0 1 1 1 0
    // the run starts at 2 and ends before 5, giving a call with start 2 and length 3, and the scan
    // goes on at 5.
    for (size_t start = 0; start < styled.bold.size();) {
        if (!styled.bold[start]) {
            ++start;
            continue;
        }
        size_t end = start;
        while (end < styled.bold.size() && styled.bold[end]) ++end;
        result.setFont(bold, start, end - start);
        result.setForegroundColor(Color::blackColor(), start, end - start);
        start = end;
    }
    return result;
}

// ---- pictures and pages ----------------------------------------------------------------------------------

std::vector<std::string> TutorialViewController::imagesArrayForNew(bool isNew) const {
    // Gives the names in page order. For newer iTunes with the choice page they carry the numbers
    // 1, 2, 3, then 4 to 9 with the suffix, then 11 without it: 10 names. For older iTunes they
    // run from 1 to 11 without a suffix. Without the choice page, number 3 is missing and each
    // list is one shorter.
    const int count = isNew ? NewerPictureCount : OlderPictureCount;
    const char* device = isTablet() ? TabletWord : PhoneWord;
    std::vector<std::string> names;
    for (int n = 1; n <= count; ++n) {
        // Moves the loop variable itself, so 4 is used in this round and the next round goes on
        // with 5.
        if (!m_iTunesVersionCheck && n == SkippedChoicePicture) n = SkippedChoicePicture + 1;
        const char* suffix = "";
        if (isNew && n == count) {
            // The newer set has no picture 10: its last round jumps to the closing picture shared
            // with the older set. This also ends the loop, as 11 is past the count.
            n = LastPicture;
        } else if (isNew && n > SkippedChoicePicture) {
            suffix = NewerSuffix;
        }
        names.push_back(kit::format(PictureNameFormat, n, device, suffix));
    }
    return names;
}

size_t TutorialViewController::tonesPage() const {
    // Finds the page whose text is about the “Tones” tab. With the choice page and older iTunes it
    // is 1 + 7 - 0 = 8, that text's index in pageTexts. Newer iTunes has one page fewer before it,
    // so it is 7, or 6 without the choice page.
    return (m_iTunesVersionCheck ? 1 : 0) + 7 - (m_builtForNewItunes ? 1 : 0);
}

TutorialViewController::TextPlacement TutorialViewController::textPlacementForPage(size_t page) const {
    // Takes the page number, not the text's position; the two differ on the later pages for newer
    // iTunes. The result also depends on the version last built for.
    const bool upper = page < upperPageCount();
    const bool tones = page == tonesPage();
    if (isTablet()) {
        if (page == 0) return TabletFirstPage;
        if (page == 1) return TabletSecondPage;
        if (upper) return TabletChoicePage;
        return tones ? TabletTonesPage : TabletLowerPage;
    }
    const double side = longerScreenSide();
    const double right = page == 1 ? -PhoneLeft : DefaultRight;
    if (page == 0) return {true, PhoneLeft, right, PhoneFirstPage.forSide(side)};
    if (upper) return {true, PhoneLeft, right, PhoneUpperPage.forSide(side)};
    // On a screen with a longer side of 667, a lower page gets 25, -10 and -130 from the bottom,
    // and the “Tones” page gets -150.
    return {false, PhoneLeft, right, (tones ? PhoneTonesPage : PhoneLowerPage).forSide(side)};
}

void TutorialViewController::viewDidLoad() {
    TNVBaseViewController::viewDidLoad();
    // Must be set before any page is built, because names, texts, placements and the tap areas all
    // read it.
    m_iTunesVersionCheck = systemVersionIsBelow(TutorialFirstModernSystem);
    m_landscapeConstraints.clear();
    m_portraitConstraints.clear();
    m_imageViewsArray.clear();
    if (m_headerView && interfaceLanguageIsRightToLeft()) swipeLeadingAndTralling(*m_headerView);
    // Created before the pages, so that replaceElemetnsFromIndex can tell it how many there are.
    m_pageController = PageControl::create();
    // Both delegates are weak: the screen holds the control and the scroll view, and strong
    // references back would keep all of them alive.
    m_pageController->setDelegate(kit::Weak<PageControlDelegate>(sharedSelf()));
    if (!m_tutorial) {
        kit::logf(
            "TutorialViewController: the interface file has no \"tutorial\" scroll view; no pages are shown");
        addPageControl();
        return;
    }
    m_tutorial->setDelegate(kit::Weak<kit::ui::ScrollViewDelegate>(sharedSelf()));
    if (m_tutorial->superview() == view().get())
        view()->bringSubviewToFront(m_tutorial.get());
    else
        view()->addSubview(m_tutorial);
    // The first build assumes newer iTunes. If the choice page is shown, a tap there may replace
    // the later pages.
    replaceElemetnsFromIndex(0, true);
    // Added after the scroll view has its place in the view order, so the dots are drawn over the
    // pages.
    addPageControl();
}

void TutorialViewController::addPageControl() {
    // Needed for views placed by constraints; otherwise the frame would be turned into constraints
    // that conflict with those added here.
    m_pageController->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_pageController->setCurrentPage(0);
    m_pageController->setDotColorCurrentPage(Color::blackColor());
    m_pageController->setDotColorOtherPage(Color::grayColor());
    view()->addSubview(m_pageController);
    view()->addConstraint(edge(m_pageController, LayoutAttribute::CenterX, view(), LayoutAttribute::CenterX));
    addFormat(*view(), "V:[pageController]|", {{"pageController", m_pageController}});
}

// Pinning all four edges to the scroll view lets the container's size set the scrollable area. The
// pages inside give it that size, for example 10 pages of 320 points make 3200.
void TutorialViewController::makeContainer() {
    m_scrollContainerView = View::create();
    m_scrollContainerView->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_tutorial->addSubview(m_scrollContainerView);
    addFormat(*m_tutorial, "V:|[container]|", {{"container", m_scrollContainerView}});
    addFormat(*m_tutorial, "H:|[container]|", {{"container", m_scrollContainerView}});
}

// Keeps the pages before from and builds the rest again. The value must not exceed the number of
// pages present, because addPage appends and list positions have to match page numbers.
void TutorialViewController::replaceElemetnsFromIndex(size_t from, bool forNewItunes) {
    if (!m_tutorial) return;
    if (!m_scrollContainerView) makeContainer();
    // Set before the pages are added, since tonesPage reads it while the text boxes are being
    // placed.
    m_builtForNewItunes = forNewItunes;
    const std::vector<std::string> names = imagesArrayForNew(forNewItunes);
    // Views are detached while the lists still hold them; shortening the lists first would lose
    // track of what to remove.
    for (size_t i = from; i < m_imageViewsArray.size(); ++i) dropPageView(*m_imageViewsArray[i]);
    for (size_t i = from; i < m_labelViewArray.size(); ++i) dropPageView(*m_labelViewArray[i]);
    keepBelow(m_imageViewsArray, from);
    keepBelow(m_labelViewArray, from);
    keepBelow(m_portraitConstraints, from);
    keepBelow(m_landscapeConstraints, from);

    // The last page that was kept, to whose right edge the first new page is attached; null when
    // building from the start.
    std::shared_ptr<ImageView> previous = m_imageViewsArray.empty() ? nullptr : m_imageViewsArray.back();
    const std::vector<AttributedString> texts = createStrings();
    for (size_t i = from; i < names.size(); ++i) {
        // Newer iTunes leaves out one text, the one at upperPageCount(), so later pages read one
        // further on. With 10 pictures and 11 texts, page 9 takes text 10.
        size_t position = forNewItunes && i >= upperPageCount() ? i + 1 : i;
        if (position >= texts.size()) {
            kit::logf("TutorialViewController: page %zu has no text", i);
            position = texts.size() - 1;
        }
        addPage(i, names[i], texts[position], position, i + 1 == names.size(), previous);
        previous = m_imageViewsArray.back();
    }
    if (interfaceLanguageIsRightToLeft()) swipeLeadingAndTralling(*m_scrollContainerView);
    // The count can change with the choice: with the choice page shown, newer iTunes has 10 pages
    // and older has 11.
    if (m_pageController) m_pageController->setNumberOfPages(static_cast<int32_t>(m_imageViewsArray.size()));
    m_tutorial->invalidateIntrinsicContentSize();
}

void TutorialViewController::dropPageView(View& page) {
    // A page's constraints live in two places: position and size on the scroll view, the label's
    // insets on the screen's view. Both are cleared before the page leaves the view tree.
    dropConstraintsNaming(*m_tutorial, page);
    dropConstraintsNaming(*view(), page);
    page.removeFromSuperview();
}

void TutorialViewController::addPage(size_t page, const std::string& pictureName,
                                     const AttributedString& text, size_t textPosition, bool last,
                                     const std::shared_ptr<ImageView>& previous) {
    auto picture = ImageView::createWithImage(kit::ui::Image::imageNamed(pictureName));
    picture->setTranslatesAutoresizingMaskIntoConstraints(false);
    picture->setContentMode(kit::ui::ContentMode::ScaleAspectFit);
    picture->setBackgroundColor(Color::whiteColor());
    picture->setClipsToBounds(true);
    m_imageViewsArray.push_back(picture);
    m_scrollContainerView->addSubview(picture);
    // The tap areas go directly into the scroll view, above the container, so the text box added
    // below does not cover them.
    if (page == ChoicePage && m_iTunesVersionCheck) addButtonsToImageView(picture);

    std::map<std::string, std::shared_ptr<View>> views{{"imgView", picture}, {"tutorial", m_tutorial}};
    if (previous) views["lastImageView"] = previous;
    // Chains the pages from left to right, each as wide as the scroll view. The first starts with
    // "H:|", a middle one with "H:[lastImageView]", and the last adds a closing "|", which fixes
    // the container's width.
    std::string format =
        kit::format("H:%s[imgView(==tutorial)]%s", previous ? "[lastImageView]" : "|", last ? "|" : "");
    addFormat(*m_tutorial, format, views);
    addFormat(*m_tutorial, "V:|[imgView(==tutorial)]", views);

    const bool centred = textPosition == ChoicePage && m_iTunesVersionCheck;
    auto box = addTextBox(text, centred);
    placeTextBox(page, box, picture);
}

std::shared_ptr<View> TutorialViewController::addTextBox(const AttributedString& text, bool centred) {
    auto box = View::create();
    box->setClipsToBounds(false);
    box->setBackgroundColor(Color::clearColor());
    box->layer().setCornerRadius(TextBoxCornerRadius);
    box->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_scrollContainerView->addSubview(box);
    m_labelViewArray.push_back(box);

    auto label = kit::ui::Label::create();
    // Zero means no limit, so a long translation wraps onto as many lines as it needs.
    label->setNumberOfLines(0);
    label->setClipsToBounds(false);
    label->setBackgroundColor(Color::clearColor());
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    double screenWidth = kit::ui::Screen::mainScreen().bounds().width();
    // Auto Layout needs a wrapping width to work out the label's height. On a 320-point phone it
    // is 320 - 10 - 25 - 10 = 275, on a 768-point tablet 668.
    label->setPreferredMaxLayoutWidth(screenWidth - ScreenEdgeMargin -
                                      (isTablet() ? TabletTextMargin : PhoneTextMargin) - ScreenEdgeMargin);
    box->addSubview(label);
    std::string inset = kit::format("%g", LabelInset);
    // The bars stand for the box, the label's superview. The insets fix the box's height from the
    // label's, as placeTextBox sets only its top and sides.
    addFormat(*view(), "H:|-" + inset + "-[label]-" + inset + "-|", {{"label", label}});
    addFormat(*view(), "V:|-" + inset + "-[label]-" + inset + "-|", {{"label", label}});
    label->setAttributedText(text);
    if (centred) label->setTextAlignment(kit::ui::TextAlignment::Center);
    return box;
}

void TutorialViewController::placeTextBox(size_t page, const std::shared_ptr<View>& box,
                                          const std::shared_ptr<ImageView>& picture) {
    TextPlacement placement = textPlacementForPage(page);
    m_tutorial->addConstraint(
        edge(box, LayoutAttribute::Left, picture, LayoutAttribute::Left, placement.left));
    m_tutorial->addConstraint(
        edge(box, LayoutAttribute::Right, picture, LayoutAttribute::Right, placement.right));
    m_tutorial->addConstraint(edge(box, LayoutAttribute::Top, picture,
                                   placement.fromTop ? LayoutAttribute::Top : LayoutAttribute::Bottom,
                                   placement.vertical));
}

// ---- version choice --------------------------------------------------------------------------------------

void TutorialViewController::addButtonsToImageView(const std::shared_ptr<ImageView>& imageView) {
    auto left = View::create();
    auto right = View::create();
    // The tap handler is kept by views inside the screen's own scroll view, so a strong pointer
    // here would keep the screen alive for good.
    std::weak_ptr<TutorialViewController> weak = sharedSelf();
    for (const auto& half : {left, right}) {
        half->setTranslatesAutoresizingMaskIntoConstraints(false);
        half->setBackgroundColor(Color::clearColor());
        m_tutorial->addSubview(half);
        auto tap = kit::ui::TapGestureRecognizer::create();
        tap->addTarget(this, [weak](kit::ui::GestureRecognizer& recognizer) {
            if (auto self = weak.lock()) self->chooseItunes(recognizer);
        });
        tap->setDelaysTouchesBegan(true);
        // A tap counts only once the scroll view's pan has failed, so a swipe that begins on one
        // of the halves turns the page instead of choosing a version.
        tap->requireGestureRecognizerToFail(std::static_pointer_cast<kit::ui::GestureRecognizer>(
            m_tutorial->panGestureRecognizer().shared_from_this()));
        half->addGestureRecognizer(tap);
    }
    // The tag carries the answer to chooseItunes: 1 on the right half means newer iTunes, and the
    // left half keeps 0 for older.
    right->setTag(1);
    for (auto attribute : {LayoutAttribute::Left, LayoutAttribute::Top, LayoutAttribute::Bottom})
        m_tutorial->addConstraint(edge(left, attribute, imageView, attribute));
    for (auto attribute : {LayoutAttribute::Right, LayoutAttribute::Top, LayoutAttribute::Bottom})
        m_tutorial->addConstraint(edge(right, attribute, imageView, attribute));
    // Equal widths, together with the outer edges pinned above, split the picture in the middle:
    // 160 points each on a 320-point page.
    addFormat(*m_tutorial, "H:[leftControl(==rightControl)][rightControl]",
              {{"leftControl", left}, {"rightControl", right}, {"imageView", imageView}});
}

void TutorialViewController::chooseItunes(kit::Object& sender) {
    // A choice made while the pages are moving is ignored, so they are not replaced in the middle
    // of a scroll.
    if (!m_tutorial || m_tutorial->isDragging() || m_tutorial->isDecelerating()) return;
    int64_t tag = 0;
    // Accepts a recognizer, whose view holds the tag, or a tagged view itself. Any other sender
    // leaves the tag at 0 and so counts as older iTunes.
    if (auto* recognizer = dynamic_cast<kit::ui::GestureRecognizer*>(&sender)) {
        if (recognizer->view()) tag = recognizer->view()->tag();
    } else if (auto* senderView = dynamic_cast<View*>(&sender)) {
        tag = senderView->tag();
    }
    replaceElemetnsFromIndex(FirstRebuiltPage, tag != 0);
    // Forces the layout at once: the new pictures have no proper frames before it, and
    // scrollToNextPage reads its target from one.
    view()->setNeedsLayout();
    view()->layoutIfNeeded();
    scrollToNextPage();
    std::weak_ptr<TutorialViewController> weak = sharedSelf();
    // Repeats the scroll on a later pass of the run loop, after the current event is done. It is
    // queued under this object so that the destructor can cancel it.
    kit::RunLoop::main().performAfterDelay(0, this, ScrollToNextPageSelector, [weak] {
        if (auto self = weak.lock()) self->scrollToNextPage();
    });
}

void TutorialViewController::scrollToNextPage() {
    if (!m_tutorial || m_imageViewsArray.size() <= FirstRebuiltPage) return;
    // The picture's origin can serve as the offset because the container starts at the origin of
    // the scrollable area.
    m_tutorial->setContentOffset(m_imageViewsArray[FirstRebuiltPage]->frame().origin, true);
}

// ---- size classes, navigation, paging ------------------------------------------------------------------

void TutorialViewController::willTransitionToTraitCollection(const kit::ui::TraitCollection& collection) {
    // Compact height, as on a phone in landscape, selects the landscape set. Any other value, an
    // unspecified one included, selects the portrait set.
    const bool compact = collection.verticalSizeClass == kit::ui::SizeClass::Compact;
    for (auto& constraint : m_portraitConstraints) setActive(constraint, !compact);
    for (auto& constraint : m_landscapeConstraints) setActive(constraint, compact);
    TNVBaseViewController::willTransitionToTraitCollection(collection);
}

void TutorialViewController::didReceiveMemoryWarning() {
    TNVBaseViewController::didReceiveMemoryWarning();
}

void TutorialViewController::back() {
    auto* navigation = navigationController();
    if (!navigation) return;
    // Returns to the themes list when it is on the stack, skipping the screens between; a subclass
    // of it matches too. If the class or such a screen is not found, only this screen is popped.
    if (const kit::runtime::Class* themesList = kit::runtime::classNamed(ThemesListClassName)) {
        for (const auto& screen : navigation->viewControllers()) {
            if (screen->isKindOfClass(*themesList)) {
                navigation->popToViewController(screen.get(), true);
                return;
            }
        }
    }
    navigation->popViewControllerAnimated(true);
}

void TutorialViewController::scrollViewDidScroll(kit::ui::ScrollView& scrollView) {
    if (!m_pageController) return;
    // Picks the page nearest to the offset, changing over at the halfway point. With a width of
    // 320, an offset of 470 gives floor(0.97) + 1 = 1 and an offset of 500 gives floor(1.06) + 1 =
    // 2.
    const float x = static_cast<float>(scrollView.contentOffset().x);
    const float width = static_cast<float>(scrollView.frame().width());
    const float quotient = (x - width * 0.5f) / width;
    // A scroll view not yet laid out has no width: the quotient is infinite or not a number and names no
    // page, so the dots keep theirs.
    if (!std::isfinite(quotient)) return;
    // The clamp also keeps the conversion to an integer defined, which it would not be for a float
    // beyond the integer's range.
    const float page =
        std::clamp(std::floor(quotient) + 1, -1.0f, static_cast<float>(m_pageController->numberOfPages()));
    m_pageController->setCurrentPage(static_cast<int32_t>(page));
}

void TutorialViewController::pageControlPageDidChange(PageControl& control) {
    if (!m_tutorial) return;
    kit::ui::Rect frame = m_tutorial->frame();
    double width = frame.width();
    // Works because each page is exactly as wide as the scroll view: page 3 at 320 points starts
    // at 960. The animated scroll then reports back through scrollViewDidScroll.
    m_tutorial->scrollRectToVisible({{width * control.currentPage(), frame.minY()}, {width, frame.height()}},
                                    true);
}

}  // namespace tunavo
