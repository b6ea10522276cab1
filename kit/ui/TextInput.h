// What the keyboard does to the first responder: text fields and text views take typed text, deletions
// and the Return key through this. Main thread.
#pragma once

#include <cstddef>
#include <string>

namespace kit::ui {

// A byte range of UTF-8 text (the platform's range of characters).
struct TextRange {
    size_t location = 0;
    size_t length = 0;
    bool operator==(const TextRange&) const = default;
};

enum class ReturnKeyType {
    Default = 0,
    Go = 1,
    Google = 2,
    Join = 3,
    Next = 4,
    Route = 5,
    Search = 6,
    Send = 7,
    Yahoo = 8,
    Done = 9,
    EmergencyCall = 10
};

class TextInput {
public:
    virtual ~TextInput() = default;
    virtual void insertText(const std::string& text) = 0;
    virtual void deleteBackward() = 0;
    virtual void returnKey() = 0;
    // Selects the whole text, so that the next typing or deletion replaces it. Optional.
    virtual void selectAll() {}
};

// The keyboard: sends to the first responder when it takes text; false when nothing does.
bool typeText(const std::string& text);
bool pressReturn();
bool pressDelete();
bool selectAllText();

}  // namespace kit::ui
